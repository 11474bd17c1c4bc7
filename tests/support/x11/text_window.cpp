/*
 * Drives a separate text window program over a line protocol on its stdin and stdout, and offers
 * helpers that inspect or change windows, focus and clipboard ownership through X connections of
 * their own. Commands go to the child, and await() reads lines until the expected answer. On the
 * way note() picks up focus and text reports, so focused_ and last_text_ are only as fresh as the
 * last line read. Construction waits for the READY line and then finds the window by process id.
 */
#include "support/x11/text_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <climits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/x11/hex.h"
#include "support/x11/test_desktop.h"

namespace sorrelvox::x11test {
namespace {

using Clock = std::chrono::steady_clock;

struct DisplayCloser {
  void operator()(Display* d) const {
    if (d != nullptr) XCloseDisplay(d);
  }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr open_display() {
  DisplayPtr display(XOpenDisplay(TestDesktop::get().display().c_str()));
  if (!display) throw std::runtime_error("the test desktop cannot be reached");
  return display;
}

std::optional<long> cardinal(Display* d, Window w, Atom name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, name, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  std::optional<long> value;
  // Xlib hands format 32 data over as an array of long, even where long has 64 bits, so the cast
  // must not be to a 32-bit type.
  if (format == 32 && count == 1) value = *reinterpret_cast<long*>(data);
  XFree(data);
  return value;
}

// Errors from windows that vanish while the test looks at them are expected.
int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

std::optional<Window> search(Display* d, Window at, Atom pid_atom, long pid) {
  XWindowAttributes attributes;
  // An unmapped window of the same process can carry the same id, so a match must also be
  // viewable. A missing property gives nullopt, which never equals `pid`; the search then goes on
  // depth first through the children.
  if (XGetWindowAttributes(d, at, &attributes) && attributes.map_state == IsViewable &&
      cardinal(d, at, pid_atom) == pid) {
    return at;
  }
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, at, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i)
    found = search(d, children[i], pid_atom, pid);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

std::optional<std::int64_t> find_window_of(int pid, std::chrono::milliseconds timeout) {
  auto display = open_display();
  auto previous = XSetErrorHandler(ignore_errors);
  const Atom pid_atom = XInternAtom(display.get(), "_NET_WM_PID", False);
  const auto deadline = Clock::now() + timeout;
  std::optional<std::int64_t> found;
  while (!found && Clock::now() < deadline) {
    if (auto w = search(display.get(), DefaultRootWindow(display.get()), pid_atom, pid)) {
      found = static_cast<std::int64_t>(*w);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The handler applies to the whole process. Syncing first makes errors still on their way reach
  // ignore_errors() before the previous handler is back.
  XSync(display.get(), False);
  XSetErrorHandler(previous);
  return found;
}

void set_input_focus(std::int64_t window) {
  auto display = open_display();
  XRaiseWindow(display.get(), static_cast<Window>(window));
  XSetInputFocus(display.get(), static_cast<Window>(window), RevertToParent, CurrentTime);
  XSync(display.get(), False);
}

std::int64_t input_focus_window() {
  auto display = open_display();
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display.get(), &focus, &revert);
  // Not necessarily a window: X also answers 0 for no focus and 1 for focus that follows the
  // pointer.
  return static_cast<std::int64_t>(focus);
}

void set_wm_class(std::int64_t window, const std::string& instance, const std::string& klass) {
  auto display = open_display();
  std::string res_name = instance;
  std::string res_class = klass;
  XClassHint hint{res_name.data(), res_class.data()};
  XSetClassHint(display.get(), static_cast<Window>(window), &hint);
  XSync(display.get(), False);
}

std::int64_t clipboard_owner(const std::string& selection) {
  auto display = open_display();
  const Atom atom = XInternAtom(display.get(), selection.c_str(), False);
  return static_cast<std::int64_t>(XGetSelectionOwner(display.get(), atom));
}

bool wait_clipboard_owner_change(std::int64_t not_this, std::chrono::milliseconds timeout,
                                 const std::string& selection) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    const auto owner = clipboard_owner(selection);
    // An unowned selection (0) does not count as a change, so a gap between one owner and the next
    // is waited out.
    if (owner != 0 && owner != not_this) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

MuteClipboardOwner::MuteClipboardOwner()
    : display_(XOpenDisplay(TestDesktop::get().display().c_str())) {
  auto* d = static_cast<Display*>(display_);
  if (d == nullptr) throw std::runtime_error("the test desktop cannot be reached");
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // Nothing here reads events from this connection, so a client asking for the clipboard's content
  // gets no reply. The ownership lasts until the destructor closes the connection, which destroys
  // the window.
  XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), w, CurrentTime);
  XSync(d, False);
}

MuteClipboardOwner::~MuteClipboardOwner() {
  XCloseDisplay(static_cast<Display*>(display_));
}

TextWindow::TextWindow() : TextWindow(Options{}) {}

TextWindow::TextWindow(Options options)
    : child_([&] {
        auto& desktop = TestDesktop::get();
        std::vector<std::string> argv{SV_TEST_TEXTWIN_PATH, "--title", options.title};
        if (options.password) argv.push_back("--password");
        if (options.multiline) argv.push_back("--multiline");
        if (!options.text.empty()) {
          argv.push_back("--text");
          argv.push_back(to_hex(options.text));
        }
        return Child::Options{argv,
                              desktop.child_env(),
                              true,
                              true,
                              (desktop.scratch() / "textwin.log").string(),
                              std::nullopt};
      }()) {
  // Set before the first await(), which may already read a newer TEXT report that must not be
  // overwritten.
  last_text_ = options.text;
  if (!await("READY", TIMEOUT)) throw std::runtime_error("the test window did not come up");
  // The child runs without the supervisor, so pid() is the window program's own id, the one
  // search() compares with the window's property.
  const auto found = find_window_of(child_.pid(), TIMEOUT);
  if (!found) throw std::runtime_error("the test window is not on the display");
  window_ = *found;
}

TextWindow::~TextWindow() {
  child_.write_stdin("QUIT\n");
  child_.close_stdin();
  // QUIT and end of file ask it to leave; after two seconds without an exit, stop() ends it by
  // signal.
  if (!child_.wait(std::chrono::milliseconds(2000))) child_.stop();
}

void TextWindow::note(const std::string& line) {
  if (line == "FOCUSED") focused_ = true;
  if (line == "BLURRED") focused_ = false;
  // "TEXT 6869" gives "hi" and "TEXT -" an empty text; 5 is the length of the prefix.
  if (line.rfind("TEXT ", 0) == 0) last_text_ = from_hex(line.substr(5));
}

std::optional<std::string> TextWindow::await(const std::string& prefix,
                                             std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = child_.read_line(left);
    if (!line) return std::nullopt;
    // Lines other than the awaited one are consumed too, so each must pass through note() or its
    // report is lost.
    note(*line);
    if (line->rfind(prefix, 0) == 0) return line;
  }
}

bool TextWindow::focus() {
  // The answer comes after every focus report the window made before it, so
  // `focused_` is current once it is read.
  child_.write_stdin("FOCUS\n");
  await("VALUE", TIMEOUT);
  set_input_focus(window_);
  const auto deadline = Clock::now() + TIMEOUT;
  while (!focused_ && Clock::now() < deadline) {
    // Another client can take the focus away again, so the request is repeated after each 500 ms
    // without a FOCUSED line, until TIMEOUT has passed.
    if (!await("FOCUSED", std::chrono::milliseconds(500))) set_input_focus(window_);
  }
  return focused_;
}

std::string TextWindow::text() {
  child_.write_stdin("GET\n");
  const auto line = await("VALUE ", TIMEOUT);
  if (!line) throw std::runtime_error("the test window stopped answering");
  return from_hex(line->substr(6));
}

TextWindow::State TextWindow::state() {
  child_.write_stdin("STATE\n");
  const auto line = await("STATE ", TIMEOUT);
  if (!line) throw std::runtime_error("the test window stopped answering");
  // "STATE 6869 2 0 2" reads as "hi" with the caret at 2 and 0 to 2 selected. An empty text comes
  // as "-", so the first field is still there for >> to read.
  std::istringstream in(line->substr(6));
  std::string hex;
  State state;
  in >> hex >> state.caret >> state.selection_from >> state.selection_to;
  state.text = from_hex(hex);
  return state;
}

void TextWindow::set_text(const std::string& text) {
  child_.write_stdin("SET " + to_hex(text) + "\n");
  // The answer must be read although it is not used: left in the stream, it would be taken by the
  // next text() for its own. set_caret() and select() wait for the same reason.
  await("VALUE ", TIMEOUT);
}

void TextWindow::set_caret(long at) {
  child_.write_stdin("CARET " + std::to_string(at) + "\n");
  await("VALUE ", TIMEOUT);
}

void TextWindow::select(long from, long to) {
  child_.write_stdin("SELECT " + std::to_string(from) + " " + std::to_string(to) + "\n");
  await("VALUE ", TIMEOUT);
}

bool TextWindow::wait_for_text(const std::string& expected, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (last_text_ != expected) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // When no matching report comes in time, the window is asked once directly, since a VALUE
    // answer does not update last_text_. That question can take up to TIMEOUT more and throws if
    // it stays unanswered.
    if (left.count() <= 0 || !await("TEXT ", left)) return text() == expected;
  }
  return true;
}

}  // namespace sorrelvox::x11test
