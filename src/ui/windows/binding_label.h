#pragma once

// The human form of a stored combination text ("ctrl+alt+z" is shown as
// "Ctrl + Alt + Z", "mouse4" as "Mouse 4"). A text that does not parse is
// shown as it is, so that the user can see and replace it. Shared by the
// settings window and the first-run wizard. Pure; never throws.

#include <string>
#include <string_view>

namespace sorrelvox::ui {

std::string binding_label(std::string_view text);

}  // namespace sorrelvox::ui
