#pragma once

// The window chrome: the few places where an ordinary window's look follows
// the system (its light or dark mode, the user-interface face, the window
// icon). Everything else is native controls as the system draws them.
//
// Thread rule: GUI thread only. Failure form: a refused native call leaves
// the window as the system draws it by default; nothing throws.

#include <wx/icon.h>
#include <wx/window.h>

#include <optional>
#include <string>
#include <string_view>

namespace sorrelvox::ui {

// `preferred` if that face is installed, else `fallback`: a face that is not
// installed is never handed to the toolkit, which would substitute another
// silently.
std::string resolve_face(std::string_view preferred, std::string_view fallback);

// Whether the system is in its dark look now.
bool system_is_dark();

// The window icon "sorrelvox.ico" beside the executable; nullopt when it is
// missing or does not load.
std::optional<wxIcon> app_icon();

// Applies the chrome to a fully built window; returns whether the system is
// dark.
bool dress(wxWindow& window);

}  // namespace sorrelvox::ui
