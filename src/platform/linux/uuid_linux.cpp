/*
 * Returns a random UUID as 36 lower-case characters; the buffer's 37th byte is the terminator.
 */
#include <uuid/uuid.h>

#include "platform/uuid.h"

namespace sorrelvox::platform {

std::string new_uuid_text() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text);
}

}  // namespace sorrelvox::platform
