#pragma once

// RuleDialog: one dictionary rule's type, heard and written texts and its
// switch. OK with an empty heard or written text (after trimming) says so and
// stays open.
//
// Thread rule: GUI thread only.

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <optional>

#include "ui/windows/settings_presenter.h"

namespace sorrelvox::ui {

class RuleDialog final : public wxDialog {
 public:
  RuleDialog(wxWindow* parent, const std::optional<Rule>& given);
  // The dialog's rule; meaningful after OK.
  const Rule& rule() const { return rule_; }

 private:
  wxChoice* type_ = nullptr;
  wxTextCtrl* pat_ = nullptr;
  wxTextCtrl* repl_ = nullptr;
  wxCheckBox* enabled_ = nullptr;
  Rule rule_;
};

}  // namespace sorrelvox::ui
