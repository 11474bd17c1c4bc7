#pragma once

// SettingsFrame: the window in which the user changes what the core lets
// the user change, one page per section. The widgets only; what they do is
// the SettingsPresenter's.
//
// Thread rule: GUI thread only.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/scrolwin.h>
#include <wx/simplebook.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <array>
#include <functional>
#include <memory>

#include "ui/windows/settings_presenter.h"

namespace sorrelvox::ui {

class SettingsFrame final : public wxFrame, private SettingsView {
 public:
  // Builds the window (hidden), dresses it, takes its seat and refreshes.
  // `open_wizard` shows a live first-run wizard or builds one.
  SettingsFrame(UiController& controller, std::function<void()> open_wizard);
  ~SettingsFrame() override;

  // Shows the page of `section` (0 to 6).
  void show_section(int section);

 private:
  // SettingsView
  void set_status(const std::string& text) override;
  void set_autostart(bool checked, bool enabled) override;
  void set_autostart_hint(const std::string& text) override;
  void set_ui_language(int index) override;
  void show_bindings(const std::vector<BindingBlock>& blocks) override;
  void set_devices(const std::vector<std::string>& entries, int selection) override;
  void set_mic_test_enabled(bool enabled) override;
  void set_preset(int index) override;
  void set_volume(int percent) override;
  void set_volume_text(const std::string& text) override;
  void set_cue_checks(bool start, bool stop) override;
  void set_preview_enabled(bool start, bool stop, bool clipboard) override;
  void set_language(int index) override;
  void set_key_badge(const std::string& text) override;
  void set_polish(bool checked) override;
  void set_model(const std::string& text) override;
  void show_rules(const std::vector<RuleItem>& items) override;
  std::optional<std::size_t> selected_rule() const override;
  std::optional<Rule> ask_rule(const std::optional<Rule>& given) override;
  std::optional<std::string> run_capture(const std::string& action,
                                         std::optional<int> slot) override;
  void run_key_dialog() override;
  bool confirm_clear() override;
  void open_logs_folder() override;
  void open_wizard() override;

  wxWindow* build_general(wxWindow* book);
  wxWindow* build_bindings(wxWindow* book);
  wxWindow* build_mic(wxWindow* book);
  wxWindow* build_sounds(wxWindow* book);
  wxWindow* build_stt(wxWindow* book);
  wxWindow* build_dictionary(wxWindow* book);
  wxWindow* build_about(wxWindow* book);

  UiController& controller_;
  std::function<void()> open_wizard_;
  wxListBox* sections_ = nullptr;
  wxSimplebook* book_ = nullptr;
  // General
  wxCheckBox* autostart_ = nullptr;
  wxStaticText* autostart_hint_ = nullptr;
  wxChoice* ui_language_ = nullptr;
  // Bindings
  wxScrolledWindow* bindings_page_ = nullptr;
  wxPanel* blocks_ = nullptr;
  // Microphone
  wxPanel* mic_page_ = nullptr;
  wxChoice* device_ = nullptr;
  wxButton* mic_test_ = nullptr;
  // Sounds
  wxChoice* preset_ = nullptr;
  wxSlider* volume_ = nullptr;
  wxStaticText* volume_text_ = nullptr;
  wxCheckBox* cue_start_ = nullptr;
  wxCheckBox* cue_stop_ = nullptr;
  std::array<wxButton*, 3> previews_{};
  // Transcription
  wxChoice* language_ = nullptr;
  wxStaticText* key_badge_ = nullptr;
  wxCheckBox* polish_ = nullptr;
  wxStaticText* model_ = nullptr;
  // Dictionary
  wxListCtrl* rules_ = nullptr;

  std::unique_ptr<SettingsPresenter> presenter_;
};

}  // namespace sorrelvox::ui
