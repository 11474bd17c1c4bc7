#pragma once

// HotkeyCaptureDialog: the modal face of the core's live capture of one slot
// of one action. The widgets only; what they do is the
// HotkeyCapturePresenter's. ShowModal answers wxID_OK when a combination was
// stored, wxID_CANCEL otherwise; `error` then says why, if the core said.
//
// Thread rule: GUI thread only.

#include <wx/dialog.h>

#include <memory>
#include <optional>
#include <string>

#include "ui/windows/hotkey_capture_presenter.h"

namespace sorrelvox::ui {

class HotkeyCaptureDialog final : public wxDialog, private HotkeyCaptureView {
 public:
  // Builds the dialog, dresses it, takes the seat and sends the start.
  HotkeyCaptureDialog(UiController& controller, wxWindow* parent, const std::string& action,
                      std::optional<int> slot);
  ~HotkeyCaptureDialog() override;

  // ShowModal, unless the capture ended before the dialog was shown.
  int run();
  std::optional<std::string> error() const { return presenter_->error(); }

 private:
  void finish(CaptureOutcome outcome) override;

  std::unique_ptr<HotkeyCapturePresenter> presenter_;
};

}  // namespace sorrelvox::ui
