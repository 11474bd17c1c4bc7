/*
 * Lays out the prompt, hint and Cancel button, and passes the user's wish to stop on to a
 * presenter that does the talking with the core. The constructor already starts the capture, so
 * finish can be called before the dialog is shown; run copes with both orders.
 */
#include "ui/windows/hotkey_capture_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "ui/chrome.h"
#include "ui/windows/wx_text.h"

namespace sorrelvox::ui {

HotkeyCaptureDialog::HotkeyCaptureDialog(UiController& controller, wxWindow* parent,
                                         const std::string& action, std::optional<int> slot)
    : wxDialog(parent, wxID_ANY, tr("capture.title")) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  auto* prompt = new wxStaticText(this, wxID_ANY, tr("capture.prompt." + action));
  wxFont font = prompt->GetFont();
  font.SetPointSize(font.GetPointSize() + 2);
  prompt->SetFont(font.Bold());
  prompt->Wrap(460);
  column->Add(prompt, 0, wxALL, 18);
  column->Add(paragraph(this, tr("capture.hint"), 0, true), 0, wxLEFT | wxRIGHT | wxBOTTOM, 18);
  auto* cancel = new wxButton(this, wxID_CANCEL, tr("common.cancel"));
  column->Add(cancel, 0, wxALIGN_RIGHT | wxALL, 10);
  SetSizerAndFit(column);
  CentreOnParent();

  // Made after the widgets and started last, once the handlers are bound. The cast is written here
  // because HotkeyCaptureView is a private base, which make_unique could not convert to.
  presenter_ = std::make_unique<HotkeyCapturePresenter>(
      controller, static_cast<HotkeyCaptureView&>(*this), action, slot);
  cancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter_->on_cancel(); });
  // The event is not skipped, so the close box ends the dialog through the presenter, which first
  // tells the core to stop.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { presenter_->on_cancel(); });
  dress(*this);
  presenter_->start();
}

HotkeyCaptureDialog::~HotkeyCaptureDialog() = default;

int HotkeyCaptureDialog::run() {
  // Once there is an outcome the presenter ignores on_cancel, so a dialog shown now could no
  // longer be closed.
  if (presenter_->outcome()) return GetReturnCode();
  return ShowModal();
}

void HotkeyCaptureDialog::finish(CaptureOutcome outcome) {
  const int code = outcome == CaptureOutcome::OK ? wxID_OK : wxID_CANCEL;
  // EndModal is valid only inside the modal loop. Before it, the code is kept for run to return.
  if (IsModal()) {
    EndModal(code);
  } else {
    SetReturnCode(code);
    Hide();
  }
}

}  // namespace sorrelvox::ui
