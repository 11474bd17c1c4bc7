// Synthetic keyboard input through SendInput, tagged with the program's mark.

#include <windows.h>

#include <vector>

#include "platform/input.h"

namespace sorrelvox::platform {
namespace {

// SendInput injects nothing when given a record of the wrong size; the full
// record is 40 bytes on 64-bit Windows (the union is as large as MOUSEINPUT).
static_assert(sizeof(void*) != 8 || sizeof(INPUT) == 40);

constexpr int MODIFIER_VKS[] = {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN};

class Win32SyntheticInput final : public SyntheticInput {
 public:
  void send_keys(std::span<const KeyEvent> events) override {
    std::vector<INPUT> inputs(events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      INPUT& input = inputs[i];
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = events[i].vk;
      input.ki.wScan = 0;
      // By virtual key, never KEYEVENTF_SCANCODE: paste under any layout.
      input.ki.dwFlags = events[i].down ? 0 : KEYEVENTF_KEYUP;
      input.ki.time = 0;
      input.ki.dwExtraInfo = static_cast<ULONG_PTR>(SELF_MARK);
    }
    // The return value is not consulted: the verifier judges the effect.
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }

  bool modifiers_down() override {
    for (int vk : MODIFIER_VKS) {
      if ((GetAsyncKeyState(vk) & 0x8000) != 0) return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<SyntheticInput> open_synthetic_input() {
  return std::make_unique<Win32SyntheticInput>();
}

}  // namespace sorrelvox::platform
