/*
 * Translates between virtual-key codes and X keysyms. Letters, digits and F1 to F24 are contiguous
 * in both numberings and are computed by offset; the other keys come from one table that
 * keysym_for_vk searches by code and vk_for_keysym by keysym. The two are not exact inverses: code
 * 16 gives XK_Shift_L, which comes back as 160, and XK_KP_Enter becomes 13, which is sent as
 * XK_Return.
 */
#include "platform/linux/x11_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <iterator>

namespace sorrelvox::platform::x11 {
namespace {

// One table row; several rows may share a code or a keysym, so row order decides which match a
// search returns.
struct Pair {
  std::uint16_t vk;
  unsigned long keysym;
};

// One row per key; where several keysyms mean one key (Alt and Meta), the
// first row of a virtual-key code is the one sent.
constexpr Pair TABLE[] = {
    {8, XK_BackSpace},
    {9, XK_Tab},
    {9, XK_ISO_Left_Tab},
    {13, XK_Return},
    {13, XK_KP_Enter},
    {16, XK_Shift_L},
    {17, XK_Control_L},
    {18, XK_Alt_L},
    {19, XK_Pause},
    {20, XK_Caps_Lock},
    {27, XK_Escape},
    {32, XK_space},
    {33, XK_Prior},
    {34, XK_Next},
    {35, XK_End},
    {36, XK_Home},
    {37, XK_Left},
    {38, XK_Up},
    {39, XK_Right},
    {40, XK_Down},
    {44, XK_Print},
    {45, XK_Insert},
    {46, XK_Delete},
    {91, XK_Super_L},
    {92, XK_Super_R},
    {93, XK_Menu},
    {96, XK_KP_0},
    {97, XK_KP_1},
    {98, XK_KP_2},
    {99, XK_KP_3},
    {100, XK_KP_4},
    {101, XK_KP_5},
    {102, XK_KP_6},
    {103, XK_KP_7},
    {104, XK_KP_8},
    {105, XK_KP_9},
    {106, XK_KP_Multiply},
    {107, XK_KP_Add},
    {109, XK_KP_Subtract},
    {110, XK_KP_Decimal},
    {111, XK_KP_Divide},
    {144, XK_Num_Lock},
    {145, XK_Scroll_Lock},
    {160, XK_Shift_L},
    {161, XK_Shift_R},
    {162, XK_Control_L},
    {163, XK_Control_R},
    {164, XK_Alt_L},
    {164, XK_Meta_L},
    {165, XK_Alt_R},
    {165, XK_Meta_R},
    {165, XK_ISO_Level3_Shift},
    {166, XF86XK_Back},
    {167, XF86XK_Forward},
    {168, XF86XK_Refresh},
    {169, XF86XK_Stop},
    {170, XF86XK_Search},
    {171, XF86XK_Favorites},
    {172, XF86XK_HomePage},
    {173, XF86XK_AudioMute},
    {174, XF86XK_AudioLowerVolume},
    {175, XF86XK_AudioRaiseVolume},
    {176, XF86XK_AudioNext},
    {177, XF86XK_AudioPrev},
    {178, XF86XK_AudioStop},
    {179, XF86XK_AudioPlay},
    {180, XF86XK_Mail},
    {186, XK_semicolon},
    {187, XK_equal},
    {188, XK_comma},
    {189, XK_minus},
    {190, XK_period},
    {191, XK_slash},
    {192, XK_grave},
    {219, XK_bracketleft},
    {220, XK_backslash},
    {221, XK_bracketright},
    {222, XK_apostrophe},
};

}  // namespace

// Letters yield the lower-case keysym, so a capital needs Shift as a separate key. Function keys
// count from 112: 116 gives XK_F1 + 4, which is XK_F5.
unsigned long keysym_for_vk(std::uint16_t vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 112 && vk <= 135) return XK_F1 + (vk - 112);
  for (const Pair& pair : TABLE) {
    if (pair.vk == vk) return pair.keysym;
  }
  return 0;
}

// Both cases of a letter give the same code: XK_c and XK_C both become 67.
std::uint16_t vk_for_keysym(unsigned long keysym) {
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<std::uint16_t>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<std::uint16_t>('A' + (keysym - XK_A));
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<std::uint16_t>('0' + (keysym - XK_0));
  if (keysym >= XK_F1 && keysym <= XK_F24)
    return static_cast<std::uint16_t>(112 + (keysym - XK_F1));
  // The generic modifier codes are for sending; a key that goes down is
  // always a left or right one.
  for (const Pair& pair : TABLE) {
    // Skipping codes 16 to 18 lets the search run on to the sided rows: XK_Alt_L is passed over at
    // 18 and found at 164.
    if (pair.keysym == keysym && !(pair.vk >= 16 && pair.vk <= 18)) return pair.vk;
  }
  return 0;
}

}  // namespace sorrelvox::platform::x11
