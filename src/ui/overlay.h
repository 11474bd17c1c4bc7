#pragma once

// Plashka, the status pill: an always-on-top, click-through, never
// activated rounded badge near the bottom of the primary display, showing
// "recording" while the dictation button is held and "transcribing" from
// release until the text lands.
//
// Thread rule: GUI thread only; built once, right after the application
// object exists. Failure form: a native call the system refuses leaves the
// pill as the system draws it; nothing throws.

#include <wx/font.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include <optional>

#include "ui/pill_look.h"

namespace sorrelvox::ui {

class Plashka final : public PillSurface {
 public:
  // Builds the hidden pill.
  Plashka();
  ~Plashka() override;
  Plashka(const Plashka&) = delete;
  Plashka& operator=(const Plashka&) = delete;

  void show(PlashkaLook look) override;
  void hide() override;
  // Destroys the window; called once, at the end of the process.
  void destroy();

  // For tests and screenshots.
  wxFrame* frame() const { return frame_.get(); }
  std::optional<PlashkaLook> look() const { return look_; }
  bool shown() const { return shown_; }

 private:
  void place();
  void paint();

  wxWeakRef<wxFrame> frame_;
  wxFont font_;
  std::optional<PlashkaLook> look_;
  bool shown_ = false;
};

}  // namespace sorrelvox::ui
