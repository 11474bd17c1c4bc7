// The pill on a real X desktop with a window manager: it shows where it
// should, never takes the focus from the application being dictated into,
// and lets clicks through to the window beneath it.

// Google Test and wx come before the X headers, whose macros (None, Bool)
// would break them.
// clang-format off
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "support/x11/test_desktop.h"
#include "support/x11/text_window.h"
#include "ui/overlay.h"
#include "ui/support/window_manager.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// clang-format on

namespace sorrelvox::ui {
namespace {

using namespace std::chrono_literals;
using test::DisplayHandle;

// The toolkit, started once for the test process on the test desktop.
class ToolkitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    x11test::TestDesktop::get();
    test::ensure_window_manager();
    static char name[] = "sv_ui_pill_desktop_test";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    wxApp::SetInstance(new wxApp());
    ASSERT_TRUE(wxEntryStart(argc, argv));
    wxTheApp->CallOnInit();
  }
  void TearDown() override {
    wxTheApp->OnExit();
    wxEntryCleanup();
  }
};
const auto* const toolkit = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

Window xid_of(const Plashka& pill) {
  GtkWidget* widget = GTK_WIDGET(pill.frame()->GetHandle());
  return GDK_WINDOW_XID(gtk_widget_get_window(widget));
}

// Lets the toolkit handle what is pending until `condition` holds.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  return test::wait_until(
      [&] {
        wxTheApp->Yield(true);
        return condition();
      },
      timeout);
}

// Who has the focus: the window manager's active window, and the top-level
// window that holds the X input focus (the application may move the focus
// between its own inner windows as it likes).
struct Focus {
  Window active;
  Window input_owner;
  bool operator==(const Focus&) const = default;
};

Focus focus_now(Display* display) {
  Window input = None;
  int revert = 0;
  XGetInputFocus(display, &input, &revert);
  return {test::active_window(display), test::top_level_of(display, input)};
}

// A plain window under the pill's place that reports the clicks it gets.
class ClickTarget {
 public:
  ClickTarget(Display* display, int x, int y, int width, int height) : display_(display) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.event_mask = ButtonPressMask | StructureNotifyMask;
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    window_ = XCreateWindow(display, DefaultRootWindow(display), x, y, width, height, 0,
                            CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWEventMask | CWBackPixel, &attributes);
    XMapRaised(display, window_);
    XSync(display, False);
  }
  ~ClickTarget() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }
  Window window() const { return window_; }
  // Waits for a button press on this window.
  bool wait_for_press(std::chrono::milliseconds timeout) {
    return test::wait_until(
        [&] {
          XEvent event;
          while (XCheckTypedWindowEvent(display_, window_, ButtonPress, &event))
            return true;
          return false;
        },
        timeout);
  }

 private:
  Display* display_;
  Window window_;
};

TEST(PillOnTheDesktop, ShowsInPlaceWithoutTakingTheFocusAndPassesClicksThrough) {
  DisplayHandle display = test::open_display();
  x11test::TextWindow application;
  ASSERT_TRUE(test::activate(display.get(), static_cast<Window>(application.window()), 10s));
  ASSERT_TRUE(application.focus());
  const Focus before = focus_now(display.get());

  const int screen_width = DisplayWidth(display.get(), DefaultScreen(display.get()));
  const int screen_height = DisplayHeight(display.get(), DefaultScreen(display.get()));
  const PillPosition at = pill_position(screen_width, screen_height);
  ClickTarget beneath(display.get(), at.x - 20, at.y - 20, PILL_WIDTH + 40, PILL_HEIGHT + 40);

  Plashka pill;
  const Window pill_window = xid_of(pill);
  for (PlashkaLook look :
       {PlashkaLook::RECORDING, PlashkaLook::RECORDING, PlashkaLook::TRANSCRIBING}) {
    pill.show(look);
    ASSERT_TRUE(pump_until([&] { return test::is_viewable(display.get(), pill_window); }, 5s));
    // One more round trip through the toolkit and the server, so that a
    // focus change that the mapping caused would be in by now.
    wxTheApp->Yield(true);
    XSync(display.get(), False);
    EXPECT_EQ(focus_now(display.get()), before) << to_string(look);
  }

  Window child = None;
  int x = 0;
  int y = 0;
  XTranslateCoordinates(display.get(), pill_window, DefaultRootWindow(display.get()), 0, 0, &x, &y,
                        &child);
  EXPECT_EQ(x, at.x);
  EXPECT_EQ(y, at.y);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display.get(), pill_window, &attributes);
  EXPECT_EQ(attributes.width, PILL_WIDTH);
  EXPECT_EQ(attributes.height, PILL_HEIGHT);

  // The pill is above the target, and a click on its middle lands beneath.
  // Nothing of the pill takes pointer input.
  int input_rectangles = -1;
  int ordering = 0;
  XRectangle* rectangles =
      XShapeGetRectangles(display.get(), pill_window, ShapeInput, &input_rectangles, &ordering);
  if (rectangles != nullptr) XFree(rectangles);
  EXPECT_EQ(input_rectangles, 0);
  ASSERT_TRUE(test::stacked_above(display.get(), pill_window, beneath.window()));
  XTestFakeMotionEvent(display.get(), DefaultScreen(display.get()), at.x + PILL_WIDTH / 2,
                       at.y + PILL_HEIGHT / 2, CurrentTime);
  XTestFakeButtonEvent(display.get(), 1, True, CurrentTime);
  XTestFakeButtonEvent(display.get(), 1, False, CurrentTime);
  XFlush(display.get());
  EXPECT_TRUE(beneath.wait_for_press(5s));
  wxTheApp->Yield(true);
  XSync(display.get(), False);
  EXPECT_EQ(focus_now(display.get()), before);

  pill.hide();
  EXPECT_TRUE(pump_until([&] { return !test::is_viewable(display.get(), pill_window); }, 5s));
  pill.destroy();
}

}  // namespace
}  // namespace sorrelvox::ui
