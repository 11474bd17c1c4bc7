#pragma once

// The key form's behaviour apart from its widgets, shared by the wizard's key
// step and the settings window's key dialog: store the typed key through the
// core, then have the core test it. The key exists only in the password
// field and in the one `set_key` request: nothing here keeps a copy, the
// field is emptied once the core has stored it, and it is never logged.
//
// Thread rule: GUI thread only. Failure form: nothing throws for any reply;
// every outcome ends as a status line with the Save button enabled again.

#include <functional>
#include <string>

#include "ui/window_link.h"

namespace sorrelvox::ui {

class KeyFormView {
 public:
  virtual ~KeyFormView() = default;
  virtual std::string key_text() const = 0;
  virtual void clear_key() = 0;
  virtual void set_save_enabled(bool enabled) = 0;
  virtual void set_key_status(const std::string& text) = 0;
};

class KeyFormPresenter {
 public:
  // `on_stored` runs once the core has stored a key (the wizard marks that it
  // has one); it may be empty.
  KeyFormPresenter(UiController& controller, KeyFormView& view, std::function<void()> on_stored);
  KeyFormPresenter(const KeyFormPresenter&) = delete;
  KeyFormPresenter& operator=(const KeyFormPresenter&) = delete;

  // Save and check.
  void on_save();
  // The form goes: replies still on their way are dropped.
  void on_close() { link_.close(); }

 private:
  void on_set_key_reply(const Message& reply);
  void on_test_key_reply(const Message& reply);

  WindowLink link_;
  KeyFormView& view_;
  std::function<void()> on_stored_;
};

}  // namespace sorrelvox::ui
