#pragma once

// The key form on the toolkit (KeyForm, a panel the wizard's key step and the
// key dialog share) and KeyDialog, the form alone in a modal dialog for the
// settings window. The widgets only; what they do is the KeyFormPresenter's.
//
// Thread rule: GUI thread only.

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <functional>
#include <memory>

#include "ui/windows/key_form_presenter.h"

namespace sorrelvox::ui {

// The console page where the provider's keys are made.
inline constexpr const char* KEY_CONSOLE_URL = "https://console.groq.com/keys";

class KeyForm final : public wxPanel, private KeyFormView {
 public:
  KeyForm(wxWindow* parent, UiController& controller, int wrap_width,
          std::function<void()> on_stored);
  ~KeyForm() override;

  // The status paragraph, for the wizard's "a key is already saved" note.
  void show_status(const wxString& text);

 private:
  std::string key_text() const override;
  void clear_key() override;
  void set_save_enabled(bool enabled) override;
  void set_key_status(const std::string& text) override;

  int wrap_width_;
  wxTextCtrl* field_ = nullptr;
  wxButton* save_ = nullptr;
  wxStaticText* status_ = nullptr;
  std::unique_ptr<KeyFormPresenter> presenter_;
};

class KeyDialog final : public wxDialog {
 public:
  KeyDialog(UiController& controller, wxWindow* parent);
};

}  // namespace sorrelvox::ui
