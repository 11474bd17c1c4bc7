/*
 * Builds the key form and the dialog that holds it alone. Save and the Enter key both lead to the
 * presenter, which reads the field and reports back through the small view methods below. The
 * widgets hold the only state here besides the wrap width.
 */
#include "ui/windows/key_dialog.h"

#include <wx/sizer.h>
#include <wx/utils.h>

#include "ui/chrome.h"
#include "ui/windows/wx_text.h"

namespace sorrelvox::ui {

KeyForm::KeyForm(wxWindow* parent, UiController& controller, int wrap_width,
                 std::function<void()> on_stored)
    : wxPanel(parent), wrap_width_(wrap_width) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(paragraph(this, tr("wizard.key.body"), wrap_width), 0, wxBOTTOM, 8);
  auto* open = new wxButton(this, wxID_ANY, tr("wizard.key.open"));
  column->Add(open, 0, wxBOTTOM, 10);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, tr("wizard.key.field")), 0,
           wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  // Without wxTE_PROCESS_ENTER the field would not send the wxEVT_TEXT_ENTER that is bound below.
  field_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(320, -1),
                          wxTE_PASSWORD | wxTE_PROCESS_ENTER);
  row->Add(field_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  save_ = new wxButton(this, wxID_ANY, tr("wizard.key.save"));
  row->Add(save_, 0, wxALIGN_CENTER_VERTICAL);
  column->Add(row, 0, wxEXPAND | wxBOTTOM, 8);
  // Starts empty; show_status fills it later at the same wrap width.
  status_ = paragraph(this, wxEmptyString, wrap_width);
  column->Add(status_, 0, wxEXPAND | wxBOTTOM, 8);
  column->Add(paragraph(this, tr("wizard.key.privacy"), wrap_width, true), 0);
  SetSizer(column);

  // Created after the widgets because it works on them through the view. KeyFormView is a private
  // base, so the cast has to be made inside the class.
  presenter_ = std::make_unique<KeyFormPresenter>(controller, static_cast<KeyFormView&>(*this),
                                                  std::move(on_stored));
  open->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { wxLaunchDefaultBrowser(KEY_CONSOLE_URL); });
  save_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter_->on_save(); });
  field_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { presenter_->on_save(); });
}

KeyForm::~KeyForm() {
  // Lets the presenter go while the field, button and status line still exist; the base class
  // deletes the child windows afterwards.
  presenter_.reset();
}

void KeyForm::show_status(const wxString& text) {
  rewrap(status_, text, wrap_width_);
  // A new text may take another number of lines, so the form is laid out again.
  Layout();
}

std::string KeyForm::key_text() const {
  return field_->GetValue().utf8_string();
}

void KeyForm::clear_key() {
  field_->Clear();
}

void KeyForm::set_save_enabled(bool enabled) {
  save_->Enable(enabled);
}

void KeyForm::set_key_status(const std::string& text) {
  show_status(utf8(text));
}

KeyDialog::KeyDialog(UiController& controller, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, tr("wizard.key.title")) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  // No on_stored callback: the presenter checks for an empty one before calling it.
  column->Add(new KeyForm(this, controller, 520, nullptr), 1, wxEXPAND | wxALL, 14);
  // Needs no handler, since wxDialog itself closes on a wxID_CANCEL button.
  column->Add(new wxButton(this, wxID_CANCEL, tr("common.close")), 0, wxALIGN_RIGHT | wxALL, 10);
  SetSizerAndFit(column);
  CentreOnParent();
  dress(*this);
}

}  // namespace sorrelvox::ui
