#pragma once

// Small helpers the windows share for their texts on the toolkit: looked-up
// labels, grey hints and wrapped paragraphs.
//
// Thread rule: GUI thread only.

#include <wx/settings.h>
#include <wx/stattext.h>

#include <string>
#include <string_view>

#include "i18n/translate.h"

namespace sorrelvox::ui {

inline wxString tr(std::string_view key) {
  return wxString::FromUTF8(i18n::t(key));
}
inline wxString utf8(const std::string& text) {
  return wxString::FromUTF8(text);
}

// A static text wrapped at `width` px, grey when `grey`, bold when `bold`.
inline wxStaticText* paragraph(wxWindow* parent, const wxString& text, int width, bool grey = false,
                               bool bold = false) {
  auto* label = new wxStaticText(parent, wxID_ANY, text);
  if (grey) label->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  if (bold) label->SetFont(label->GetFont().Bold());
  if (width > 0) label->Wrap(width);
  return label;
}

// Sets a new text and wraps it again: a new text drops the earlier breaks.
inline void rewrap(wxStaticText* label, const wxString& text, int width) {
  label->SetLabel(text);
  label->Wrap(width);
}

}  // namespace sorrelvox::ui
