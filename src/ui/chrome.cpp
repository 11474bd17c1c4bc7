/*
 * Gives a window the application's look: icon, interface font, title bar, Mica backdrop and, when
 * the system is dark, dark colours for its whole tree of controls. The steps depend on the Windows
 * build and the system's appearance, both read anew at each call. Colours go only to controls that
 * exist at that moment, so a window is dressed after its children have been built.
 */
#include "ui/chrome.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/filename.h>
#include <wx/fontenum.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/settings.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "platform/overlay.h"
#include "ui/chrome_rules.h"

namespace sorrelvox::ui {

namespace {

const wxColour DARK_PANEL(32, 32, 32);
const wxColour DARK_INPUT(36, 36, 36);
const wxColour DARK_TEXT(255, 255, 255);

// Walks the tree depth first and colours each child by its control type; the window passed in is
// left to the caller.
void paint_dark(wxWindow& window) {
  for (wxWindow* child : window.GetChildren()) {
    if (auto* list = dynamic_cast<wxListCtrl*>(child)) {
      // Switches the parts that the system's theme draws, which the two colour calls do not reach.
      platform::apply_explorer_theme(list->GetHandle(), true);
      list->SetBackgroundColour(DARK_INPUT);
      list->SetForegroundColour(DARK_TEXT);
    } else if (auto* box = dynamic_cast<wxListBox*>(child)) {
      platform::apply_explorer_theme(box->GetHandle(), true);
      box->SetBackgroundColour(DARK_PANEL);
      box->SetForegroundColour(DARK_TEXT);
    } else if (dynamic_cast<wxTextCtrl*>(child) != nullptr) {
      child->SetBackgroundColour(DARK_INPUT);
      child->SetForegroundColour(DARK_TEXT);
    } else if (dynamic_cast<wxButton*>(child) != nullptr ||
               dynamic_cast<wxChoice*>(child) != nullptr) {
      // Buttons and choices keep the system's light look.
    } else {
      child->SetBackgroundColour(DARK_PANEL);
      child->SetForegroundColour(DARK_TEXT);
    }
    // Runs for every child, including those that kept their own colours, so controls nested in
    // panels are reached too.
    paint_dark(*child);
  }
}

}  // namespace

// Checks only the preferred face. The fallback is returned untested, which is why dress() checks
// the result again before using it.
std::string resolve_face(std::string_view preferred, std::string_view fallback) {
  const wxString face = wxString::FromUTF8(std::string(preferred));
  if (wxFontEnumerator::IsValidFacename(face)) return std::string(preferred);
  return std::string(fallback);
}

bool system_is_dark() {
  return wxSystemSettings::GetAppearance().IsDark();
}

std::optional<wxIcon> app_icon() {
  const wxFileName beside(wxStandardPaths::Get().GetExecutablePath());
  const wxString path = beside.GetPathWithSep() + "sorrelvox.ico";
  if (!wxFileName::FileExists(path)) return std::nullopt;
  wxLogNull quiet;  // a file that does not load is no error worth a dialog
  wxIcon icon;
  // A missing or unreadable icon gives nullopt, and the window keeps the icon it had.
  if (!icon.LoadFile(path, wxBITMAP_TYPE_ICO) || !icon.IsOk()) return std::nullopt;
  return icon;
}

// Returns whether the dark look was applied, so the caller can match what it draws itself.
bool dress(wxWindow& window) {
  if (auto* top = dynamic_cast<wxTopLevelWindow*>(&window)) {
    if (const auto icon = app_icon()) top->SetIcon(*icon);
  }
  const int build = platform::windows_build();
  const bool dark = system_is_dark();
  const std::string face = resolve_face(preferred_ui_font(build), FALLBACK_UI_FONT);
  // Only a face the system has; elsewhere the toolkit's own face stays.
  if (wxFontEnumerator::IsValidFacename(wxString::FromUTF8(face))) {
    // Starts from the window's current font so that only the face changes and the size and weight
    // stay.
    wxFont font = window.GetFont();
    font.SetFaceName(wxString::FromUTF8(face));
    window.SetFont(font);
  }
  // Called in light mode too, with the flag false; the colours further down are touched only in
  // dark mode.
  platform::apply_dark_titlebar(window.GetHandle(), dark, build);
  platform::apply_mica(window.GetHandle(), build);
  if (dark) {
    window.SetBackgroundColour(DARK_PANEL);
    window.SetForegroundColour(DARK_TEXT);
    paint_dark(window);
    window.Refresh();
  }
  return dark;
}

}  // namespace sorrelvox::ui
