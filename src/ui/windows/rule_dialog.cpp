/*
 * Shows one dictionary rule for editing, or an empty one to add. The fields are filled once, in
 * the constructor, and read back only when OK is pressed; rule_from_fields then either gives a
 * whole rule, which ends the dialog, or nothing, which keeps it open.
 */
#include "ui/windows/rule_dialog.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>

#include "ui/chrome.h"
#include "ui/windows/wx_text.h"

namespace sorrelvox::ui {

RuleDialog::RuleDialog(wxWindow* parent, const std::optional<Rule>& given)
    : wxDialog(parent, wxID_ANY, tr("settings.rule.dialog")) {
  auto* grid = new wxFlexGridSizer(2, 8, 8);
  grid->AddGrowableCol(1, 1);
  const auto label = [&](const char* key) {
    grid->Add(new wxStaticText(this, wxID_ANY, tr(key)), 0, wxALIGN_CENTER_VERTICAL);
  };
  wxArrayString types;
  // The choice lists the types in the order of RULE_TYPES, so a selected index is also the
  // position in that table. rule_from_fields is given this index.
  for (std::string_view code : RULE_TYPES)
    types.Add(tr("settings.rule.type." + std::string(code)));
  label("settings.rule.type");
  type_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, types);
  // end() stands both for no given rule and for a type not in the table; either one selects the
  // first entry.
  const auto known =
      given ? std::find(RULE_TYPES.begin(), RULE_TYPES.end(), given->type) : RULE_TYPES.end();
  type_->SetSelection(known == RULE_TYPES.end() ? 0 : static_cast<int>(known - RULE_TYPES.begin()));
  grid->Add(type_, 0, wxEXPAND);
  label("settings.rule.heard_field");
  pat_ = new wxTextCtrl(this, wxID_ANY, given ? utf8(given->pat) : wxString(), wxDefaultPosition,
                        wxSize(260, -1));
  grid->Add(pat_, 0, wxEXPAND);
  label("settings.rule.written");
  repl_ = new wxTextCtrl(this, wxID_ANY, given ? utf8(given->repl) : wxString());
  grid->Add(repl_, 0, wxEXPAND);
  label("settings.rule.enabled_field");
  enabled_ = new wxCheckBox(this, wxID_ANY, wxEmptyString);
  // A new rule starts switched on.
  enabled_->SetValue(given ? given->enabled : true);
  grid->Add(enabled_, 0, wxALIGN_CENTER_VERTICAL);

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid, 1, wxEXPAND | wxALL, 12);
  column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 8);
  SetSizerAndFit(column);
  CentreOnParent();

  // Bound on the dialog for wxID_OK and not skipped, so it replaces the toolkit's own OK handling:
  // the dialog closes with OK only through the EndModal below.
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        const auto rule = rule_from_fields(type_->GetSelection(), pat_->GetValue().utf8_string(),
                                           repl_->GetValue().utf8_string(), enabled_->GetValue());
        if (!rule) {
          wxMessageBox(tr("settings.rule.incomplete"), tr("settings.rule.dialog"),
                       wxOK | wxICON_WARNING, this);
          return;
        }
        // Stored before the modal loop ends, because the caller reads rule() as soon as ShowModal
        // returns.
        rule_ = *rule;
        EndModal(wxID_OK);
      },
      wxID_OK);
  dress(*this);
}

}  // namespace sorrelvox::ui
