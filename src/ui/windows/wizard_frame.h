#pragma once

// WizardFrame: the first-run wizard, seven steps one page at a time. The
// widgets only; what they do is the WizardPresenter's.
//
// Thread rule: GUI thread only.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/simplebook.h>
#include <wx/stattext.h>

#include <memory>

#include "ui/frame_slot.h"
#include "ui/windows/wizard_presenter.h"

namespace sorrelvox::ui {

class KeyForm;

class WizardFrame final : public wxFrame, private WizardView {
 public:
  // Builds the window (hidden) on `start_step` (clamped to 0..6) with
  // `state`, dresses it and asks for the configuration.
  WizardFrame(UiController& controller, wxWindow* parent, int start_step = 0,
              WizardState state = {});
  ~WizardFrame() override;

  WizardPresenter& presenter() { return *presenter_; }

  // A live wizard among the process's top-level windows, raised; else a new
  // one, shown and raised.
  static void show_or_build(UiController& controller);

 private:
  // WizardView
  void show_step(int step, const std::string& title, const std::string& counter, bool back_enabled,
                 const std::string& next_label) override;
  void set_mic_line(const std::string& text) override;
  void set_mic_test_enabled(bool enabled) override;
  void set_privacy_visible(bool visible) override;
  void set_dictation_language(int index) override;
  void set_program_language(int index) override;
  void set_hotkey_lines(const std::string& primary, const std::string& fallback) override;
  void set_test_body(const std::string& text) override;
  void set_test_status(const std::string& text) override;
  void set_key_stored_note(const std::string& text) override;
  void set_autostart(bool checked, bool enabled) override;
  void relayout() override;
  void run_capture(int slot) override;
  void show_done(const std::string& body) override;
  void open_privacy_settings() override;
  void close_window() override;
  void rebuild(int step, const WizardState& state) override;

  wxWindow* page_mic(wxWindow* book);
  wxWindow* page_languages(wxWindow* book);
  wxWindow* page_hotkey(wxWindow* book);
  wxWindow* page_driver(wxWindow* book);
  wxWindow* page_stt(wxWindow* book);
  wxWindow* page_key(wxWindow* book);
  wxWindow* page_test(wxWindow* book);

  UiController& controller_;
  WizardState initial_;
  wxPanel* panel_ = nullptr;
  wxStaticText* title_ = nullptr;
  wxChoice* header_language_ = nullptr;
  wxSimplebook* book_ = nullptr;
  wxStaticText* counter_ = nullptr;
  wxButton* back_ = nullptr;
  wxButton* next_ = nullptr;
  wxButton* mic_test_ = nullptr;
  wxStaticText* mic_line_ = nullptr;
  wxButton* privacy_ = nullptr;
  wxChoice* dictation_ = nullptr;
  wxChoice* program_ = nullptr;
  wxStaticText* primary_ = nullptr;
  wxStaticText* fallback_ = nullptr;
  KeyForm* key_form_ = nullptr;
  wxStaticText* test_body_ = nullptr;
  wxStaticText* test_status_ = nullptr;
  wxCheckBox* autostart_ = nullptr;
  WxRefreshTimer timer_;
  std::unique_ptr<WizardPresenter> presenter_;
};

}  // namespace sorrelvox::ui
