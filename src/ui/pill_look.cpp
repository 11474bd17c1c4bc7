#include "ui/pill_look.h"

namespace sorrelvox::ui {

std::string_view to_string(PlashkaLook look) {
  return look == PlashkaLook::RECORDING ? "recording" : "transcribing";
}

Rgb accent_of(PlashkaLook look) {
  return look == PlashkaLook::RECORDING ? Rgb{232, 17, 35} : Rgb{142, 205, 245};
}

std::string_view label_of(PlashkaLook look) {
  return look == PlashkaLook::RECORDING ? "Запись" : "Расшифровка…";
}

PillPosition pill_position(int display_width, int display_height) {
  // Floor division: a display narrower than the pill still gets a defined x.
  const int spare = display_width - PILL_WIDTH;
  const int x = spare >= 0 ? spare / 2 : -((-spare + 1) / 2);
  return {x, display_height - PILL_HEIGHT - PILL_BOTTOM_GAP};
}

}  // namespace sorrelvox::ui
