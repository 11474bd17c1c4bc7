// GoogleTest and the JSON reader come before Xlib, whose macros (None,
// Bool) they would trip over.
// clang-format off
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/tray/tray_icon_pixels.h"
#include "platform/linux/desktop_notifications.h"
#include "platform/linux/shell_loop.h"
#include "platform/linux/tray_pixels_x11.h"
#include "platform/linux/x11_tray_host.h"
#include "support/shell/shell_doubles.h"
#include "support/x11/test_desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace sorrelvox::platform::linux_shell {
namespace {

using namespace std::chrono_literals;
using shelltest::wait_until;

// The host is later given a TrayState cast to an index, so the looks must stand in the order of
// the enum values.
std::vector<TrayPixels> all_looks() {
  std::vector<TrayPixels> images;
  for (const TrayState state : TRAY_STATES)
    images.push_back(draw_tray_icon(state, false).argb);
  return images;
}

// The test's own view of the display.
class Viewer {
 public:
  // Opens a connection of its own to the display named by DISPLAY, so the checks read the state
  // held by the X server and not what the host believes.
  Viewer() : display_(XOpenDisplay(nullptr)) {}
  ~Viewer() { XCloseDisplay(display_); }
  Display* display() const { return display_; }

  Window parent_of(Window window) const {
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return None;
    // Xlib allocates the list of children even though only the parent is wanted, so it has to be
    // freed here.
    if (children != nullptr) XFree(children);
    return parent;
  }
  // Docking reparents the icon into a window of the tray, so an embedded icon no longer has the
  // root window as its parent.
  bool embedded(Window window) const {
    return window != None && parent_of(window) != DefaultRootWindow(display_);
  }
  // The window's top-left corner and size on the screen.
  XWindowAttributes attributes(Window window) const {
    XWindowAttributes a{};
    XGetWindowAttributes(display_, window, &a);
    return a;
  }
  std::pair<int, int> origin(Window window) const {
    int x = 0, y = 0;
    Window child = None;
    // The x and y in the window attributes are relative to the parent, which for a docked icon is
    // the tray. Translating the point 0,0 to the root window gives screen coordinates.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return {x, y};
  }
  // Counts the pixels of the window whose colour is near `rgb`.
  int pixels_near(Window window, std::uint32_t rgb) const {
    const auto a = attributes(window);
    XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    // -1 keeps a failed capture apart from a window without matching pixels, so a check for
    // exactly 0 does not pass by accident.
    if (image == nullptr) return -1;
    int count = 0;
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        const int dr = static_cast<int>((p >> 16) & 0xFF) - static_cast<int>((rgb >> 16) & 0xFF);
        const int dg = static_cast<int>((p >> 8) & 0xFF) - static_cast<int>((rgb >> 8) & 0xFF);
        const int db = static_cast<int>(p & 0xFF) - static_cast<int>(rgb & 0xFF);
        // The distance is the sum of the three channel differences. For 0xE81123, a pixel 0xE01828
        // differs by 8 + 7 + 5 = 20 and counts, while 0x0078D7 differs by 232 + 103 + 180 = 515
        // and does not.
        if (std::abs(dr) + std::abs(dg) + std::abs(db) < 40) ++count;
      }
    }
    XDestroyImage(image);
    return count;
  }
  // XTest feeds the events through the server like real input. The pointer moves first, because
  // the press goes to whatever lies under it, and the flush is needed since no reply is awaited.
  void click(int x, int y, unsigned button) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XFlush(display_);
  }
  void key(const char* name) {
    // `name` is a keysym name such as "Return"; it is mapped to the key code of the current
    // keyboard layout, because XTest takes key codes.
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(name));
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
  }

 private:
  Display* display_;
};

class X11TrayTest : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, so the desktop is there when the Viewer member
  // opens the display.
  static void SetUpTestSuite() { x11test::TestDesktop::get(); }

  void SetUp() override {
    host = std::make_unique<X11TrayHost>(loop, notifications);
    host->set_callbacks({
        .on_click = [this] { ++clicks; },
        .on_activate = {},
        .on_menu =
            [this](int x, int y) {
              menu_at_x = x;
              menu_at_y = y;
            },
    });
    host->set_images(all_looks());
  }
  // The host goes first, while everything its callbacks write to still exists. The atomics are
  // declared after `host`, so plain member destruction would end them before it.
  void TearDown() override { host.reset(); }

  void screenshot(const std::string& name) {
    const std::string path = std::string(SORRELVOX_BINARY_DIR) + "/" + name;
    const std::string command = "import -window root " + path + " 2>/dev/null";
    // import comes from ImageMagick; if it is absent or fails, the exit status is not 0 and the
    // test fails.
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  ShellLoop loop;
  DesktopNotifications notifications;
  std::unique_ptr<X11TrayHost> host;
  Viewer viewer;
  // The callbacks run outside the test thread, which polls these values, so they are atomic. A
  // coordinate of -1 means that no menu was asked for yet.
  std::atomic<int> clicks{0};
  std::atomic<int> menu_at_x{-1};
  std::atomic<int> menu_at_y{-1};
};

TEST_F(X11TrayTest, DocksDrawsTheLookAndComesBackWithANewTray) {
  {
    // No tray yet: nothing is shown, nothing fails.
    EXPECT_FALSE(host->add(static_cast<std::size_t>(TrayState::IDLE), "Sorrelvox — ready"));
  }
  shelltest::TrayManager tray;
  // The manager's announcement docks the icon that was asked for.
  ASSERT_TRUE(host->wait_for_docks(1, 10s));
  const Window icon = host->window();
  ASSERT_TRUE(viewer.embedded(icon));

  EXPECT_EQ(viewer.attributes(icon).map_state, IsViewable);
  ASSERT_TRUE(
      host->modify(static_cast<std::size_t>(TrayState::RECORDING), "Sorrelvox — recording"));
  // Drawing happens some time after modify() returns, so the test polls the window. Asking for
  // more than 20 matching pixels rules out a few stray ones.
  ASSERT_TRUE(wait_until([&] { return viewer.pixels_near(icon, 0xE81123) > 20; }, 5s));
  screenshot("tray-recording.png");
  ASSERT_TRUE(host->modify(static_cast<std::size_t>(TrayState::TRANSCRIBING), "t"));
  ASSERT_TRUE(wait_until([&] { return viewer.pixels_near(icon, 0x0078D7) > 20; }, 5s));
  // No recording colour may be left: the new look replaces the old one instead of being painted
  // over it.
  EXPECT_EQ(viewer.pixels_near(icon, 0xE81123), 0);

  // The tray restarts: the icon leaves with it and docks into the new one
  // with the last look.
  tray.stop();
  ASSERT_TRUE(wait_until([&] { return host->window() == 0; }, 10s));
  shelltest::TrayManager again;
  ASSERT_TRUE(host->wait_for_docks(2, 10s));
  // The first icon's window went away with the old tray, so the id has to be read again.
  const Window second = host->window();
  ASSERT_TRUE(viewer.embedded(second));
  ASSERT_TRUE(wait_until([&] { return viewer.pixels_near(second, 0x0078D7) > 20; }, 5s));
  screenshot("tray-after-restart.png");

  host->remove();
  EXPECT_EQ(host->window(), 0u);
  EXPECT_FALSE(host->modify(0, "x"));
}

TEST_F(X11TrayTest, ClicksAndTheMenuRequestReachTheCallbacks) {
  shelltest::TrayManager tray;
  // With a tray already running, add() docks before it returns, so window() can be read at once.
  ASSERT_TRUE(host->add(0, "Sorrelvox — ready"));
  const Window icon = host->window();
  const auto [x, y] = viewer.origin(icon);
  viewer.click(x + 8, y + 8, 1);
  viewer.click(x + 8, y + 8, 1);
  ASSERT_TRUE(wait_until([&] { return clicks.load() == 2; }, 5s));
  viewer.click(x + 10, y + 12, 3);
  ASSERT_TRUE(wait_until([&] { return menu_at_x.load() >= 0; }, 5s));
  // The menu callback gets screen coordinates of the pointer, not offsets inside the icon.
  EXPECT_EQ(menu_at_x.load(), x + 10);
  EXPECT_EQ(menu_at_y.load(), y + 12);
  // The right button must not have been counted as a click as well.
  EXPECT_EQ(clicks.load(), 2);
}

TEST_F(X11TrayTest, TheMenuReturnsTheChosenCommandOrNothing) {
  shelltest::TrayManager tray;
  ASSERT_TRUE(host->add(0, "Sorrelvox — ready"));
  const std::vector<TrayMenuItem> items = {{1, "Open Sorrelvox", false, true, true},
                                           {},
                                           {2, "Dictation on", true, true, false},
                                           {3, "Unavailable", false, false, false},
                                           {4, "Выход", false, true, false}};
  // The menu opens with nothing selected. Down, Down goes to item 1, then over the empty entry to
  // item 2; Up wraps to the last item, 4; Escape closes the menu, and show_menu() returns 0.
  for (const auto& [keys, expected] : std::vector<std::pair<std::vector<const char*>, int>>{
           {{"Down", "Down", "Return"}, 2}, {{"Up", "Return"}, 4}, {{"Down", "Escape"}, 0}}) {
    // show_menu() blocks until the menu closes, so it runs on its own thread and the test can
    // type. -1 differs from 0, which means nothing was chosen.
    std::atomic<int> chosen{-1};
    std::thread menu([&] { chosen = host->show_menu(items, 200, 100); });
    // The menu holds the keyboard once it is up.
    ASSERT_TRUE(wait_until(
        [&] {
          Window focus = None;
          int revert = 0;
          XGetInputFocus(viewer.display(), &focus, &revert);
          // A trial grab from the test's own connection: AlreadyGrabbed means another client, the
          // menu, holds the keyboard. A grab that succeeds is given back at once and synced, or it
          // would keep the menu from taking the keyboard. Keys sent earlier would miss the menu.
          int grab = XGrabKeyboard(viewer.display(), DefaultRootWindow(viewer.display()), False,
                                   GrabModeAsync, GrabModeAsync, CurrentTime);
          if (grab == GrabSuccess) XUngrabKeyboard(viewer.display(), CurrentTime);
          XSync(viewer.display(), False);
          return grab == AlreadyGrabbed;
        },
        5s));
    if (expected == 2) screenshot("tray-menu.png");
    for (const char* key : keys)
      viewer.key(key);
    menu.join();
    EXPECT_EQ(chosen.load(), expected);
  }
}

TEST(Notifications, BalloonsGoToTheNotificationServiceAndReplaceEachOther) {
  x11test::TestDesktop::get();
  shelltest::BusDouble service("notifications");
  DesktopNotifications notifications;
  ASSERT_TRUE(
      notifications.notify("Paste failed", "Ctrl+V <or> Ctrl+Alt+Z & more", BalloonLevel::FAILURE));
  ASSERT_TRUE(notifications.notify("No connection", "Saved", BalloonLevel::WARNING));
  const auto first = service.expect("notify ");
  const auto second = service.expect("notify ");
  ASSERT_TRUE(first && second);
  // The double reports each call as "notify " followed by JSON, so dropping 7 characters leaves
  // the JSON text.
  const auto a = nlohmann::json::parse(first->substr(7));
  const auto b = nlohmann::json::parse(second->substr(7));
  EXPECT_EQ(a["app"], "Sorrelvox");
  EXPECT_EQ(a["summary"], "Paste failed");
  // Notification bodies may carry markup, so the special characters must arrive escaped to be
  // shown as typed.
  EXPECT_EQ(a["body"], "Ctrl+V &lt;or&gt; Ctrl+Alt+Z &amp; more");
  EXPECT_EQ(a["icon"], "dialog-error");
  EXPECT_EQ(a["hints"]["suppress-sound"], true);
  EXPECT_EQ(a["replaces"], 0);
  EXPECT_EQ(b["replaces"], 1);  // the previous balloon's id
  EXPECT_EQ(b["icon"], "dialog-warning");
}

TEST(TrayPixelsX11, FittingKeepsThePictureAndBlendsOverTheTray) {
  const TrayPixels recording = draw_tray_icon(TrayState::RECORDING, false).argb;
  // At the size it was drawn in, the picture must come back pixel for pixel.
  const auto same = fit_tray_pixels(recording, 32, 32);
  EXPECT_TRUE(std::equal(same.begin(), same.end(), recording.begin()));
  const auto small = fit_tray_pixels(recording, 24, 16);
  ASSERT_EQ(small.size(), 24u * 16u);
  EXPECT_EQ(small[0], 0u);  // the square sits in the middle: the corner is empty
  // Full opacity gives the source colour and zero opacity the background. White at alpha 0x60 over
  // black gives 255 * 0x60 / 255 = 0x60 in each channel.
  EXPECT_EQ(blend_over(0xFFE81123, 0x000000), 0xE81123u);
  EXPECT_EQ(blend_over(0x00E81123, 0x123456), 0x123456u);
  EXPECT_EQ(blend_over(0x60FFFFFF, 0x000000), 0x606060u);
  // Each colour channel is scaled by alpha: red 0xFF at alpha 0x80 becomes 0x80, and alpha itself
  // stays.
  EXPECT_EQ(premultiplied(0x80FF0000), 0x80800000u);
}

}  // namespace
}  // namespace sorrelvox::platform::linux_shell
