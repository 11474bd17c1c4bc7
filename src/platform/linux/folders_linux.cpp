/*
 * Looks up the user's folders by the XDG rules, from environment variables.
 */
#include "platform/folders.h"

namespace sorrelvox::platform {

UserFolders user_folders() {
  return xdg_user_folders(getenv_nonempty);
}

}  // namespace sorrelvox::platform
