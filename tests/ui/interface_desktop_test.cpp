// The interface process end to end on a desktop with a window manager: the
// real program on the real pipe against a stand-in core, driven through the
// keyboard and the mouse as a user would. The assertions are on what reached
// the core, the clipboard, a test window and the exported file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/ipc/protocol.h"
#include "support/common/child_process.h"
#include "support/x11/test_desktop.h"
#include "support/x11/text_window.h"
#include "ui/support/window_manager.h"

namespace sorrelvox::ui {
namespace {

using namespace std::chrono_literals;
using ipc::Message;

constexpr auto DEADLINE = 15s;

std::string program(const char* relative) {
  return std::string(SORRELVOX_BINARY_DIR) + "/" + relative;
}

std::optional<std::string> xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return x11test::run_and_capture(args, {}, DEADLINE);
}

// The stand-in core and the interface it serves.
class Session {
 public:
  explicit Session(const std::string& language) {
    auto& desktop = x11test::TestDesktop::get();
    test::ensure_window_manager();
    const auto run = desktop.scratch() / "run";
    pipe_ = (run / ("ui-e2e-" + language)).string();
    core_ = std::make_unique<x11test::Child>(x11test::Child::Options{
        {program("tests/support/ui/sv_ui_test_core"), pipe_, "30", language},
        desktop.child_env(),
        true,
        true});
    expect_line("READY");
    interface_ = std::make_unique<x11test::Child>(x11test::Child::Options{
        {program("sorrelvox"), "--ui", pipe_, "-"}, desktop.child_env(), false, false});
    await([](const Message& m) { return m.value("type", "") == "get_config"; });
  }

  ~Session() { finish(); }

  // Stops the stand-in core; the interface ends with it. Its exit status.
  std::optional<int> finish() {
    core_->close_stdin();
    return interface_->wait(DEADLINE);
  }

  void push(const Message& message) { core_->write_stdin("PUSH " + message.dump() + "\n"); }

  // The next message from the interface that `matches`; earlier ones are
  // passed over.
  Message await(const std::function<bool(const Message&)>& matches) {
    const auto deadline = std::chrono::steady_clock::now() + DEADLINE;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto line = core_->read_line(DEADLINE);
      if (!line) break;
      if (line->rfind("GOT ", 0) != 0) continue;
      Message message = Message::parse(line->substr(4));
      if (matches(message)) return message;
    }
    throw std::runtime_error("the interface did not send the awaited message");
  }
  Message await_type(const std::string& type) {
    return await([&](const Message& m) { return m.value("type", "") == type; });
  }

  x11test::Child& interface() { return *interface_; }

 private:
  void expect_line(const std::string& expected) {
    const auto line = core_->read_line(DEADLINE);
    ASSERT_EQ(line.value_or("(nothing)"), expected);
  }

  std::string pipe_;
  std::unique_ptr<x11test::Child> core_;
  std::unique_ptr<x11test::Child> interface_;
};

// The window whose title begins with `title`, once it is mapped.
Window window_titled(const std::string& title) {
  auto display = test::open_display();
  const Window found = test::wait_for_window_named(display.get(), title, DEADLINE);
  if (found == None) throw std::runtime_error("no window titled " + title);
  return found;
}

std::string clipboard_text() {
  return x11test::run_and_capture({"xclip", "-selection", "clipboard", "-o"}, {}, DEADLINE)
      .value_or("");
}

void click(Window window, int x, int y) {
  xdotool({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)});
  xdotool({"click", "1"});
}

TEST(InterfaceOnTheDesktop, HistoryIsSearchedInsertedCopiedIntoAWindowAndExported) {
  Session session("en");
  x11test::TextWindow target;
  auto display = test::open_display();

  session.push({{"type", "open_window"}, {"window", "history"}});
  const Message first = session.await_type("history_search");
  EXPECT_EQ(first["query"], "");
  EXPECT_EQ(first["limit"], 100);
  const Window window = window_titled("History");
  ASSERT_TRUE(test::activate(display.get(), window, DEADLINE));

  // The interface logs each reply it takes in (the configuration, the first
  // page, then each search's answer): the list is filled once it is logged.
  const auto ui_log =
      x11test::TestDesktop::get().scratch() / "home/.local/share/Sorrelvox/logs/ui.log";
  const auto replies = [&] {
    const std::string log = sorrelvox::test::read_text(ui_log);
    std::size_t count = 0;
    for (auto at = log.find("core message reply"); at != std::string::npos;
         at = log.find("core message reply", at + 1)) {
      ++count;
    }
    return count;
  };
  ASSERT_TRUE(test::wait_until([&] { return replies() >= 2; }, DEADLINE));

  // Search on Enter: the search field has the focus when the window opens.
  xdotool({"type", "--delay", "20", "  parser "});
  xdotool({"key", "Return"});
  const Message search = session.await_type("history_search");
  EXPECT_EQ(search["query"], "parser");  // trimmed
  ASSERT_TRUE(test::wait_until([&] { return replies() >= 3; }, DEADLINE));

  // Activating the top row (a double click) inserts it: the newest row that
  // mentions the parser is row 27 of the stand-in's 30.
  xdotool({"mousemove", "--window", std::to_string(window), "300", "95"});
  xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
  const Message insert = session.await_type("history_insert");
  EXPECT_EQ(insert["row_id"], 27);

  // Copy, then paste into another application's window.
  xdotool({"key", "Tab", "Tab", "space"});  // list → Insert → Copy
  const std::string expected = "The build is green again after the fix in the parser.";
  ASSERT_TRUE(test::wait_until([&] { return clipboard_text() == expected; }, DEADLINE));
  ASSERT_TRUE(test::activate(display.get(), static_cast<Window>(target.window()), DEADLINE));
  ASSERT_TRUE(target.focus());
  xdotool({"key", "ctrl+v"});
  EXPECT_TRUE(target.wait_for_text(expected, DEADLINE));

  // Export: the save dialog's name field takes a path without an extension;
  // the first file type (text) appends it.
  const auto folder = x11test::TestDesktop::get().scratch() / "exports";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(test::activate(display.get(), window, DEADLINE));
  click(window, 60, 25);                           // the search field
  xdotool({"key", "Tab", "Tab", "Tab", "space"});  // filter → Find → Export
  const Window dialog = window_titled("Export history");
  ASSERT_TRUE(test::wait_for_focus_in(display.get(), dialog, DEADLINE));
  xdotool({"key", "ctrl+a"});
  xdotool({"type", "--delay", "20", (folder / "dictations").string()});
  xdotool({"key", "Return"});
  const Message exported = session.await_type("history_export");
  EXPECT_EQ(exported["format"], "txt");
  EXPECT_EQ(exported["path"], (folder / "dictations.txt").string());
  EXPECT_TRUE(test::wait_until([&] { return std::filesystem::exists(folder / "dictations.txt"); },
                               DEADLINE));
}

TEST(InterfaceOnTheDesktop, ServesTheTrayMenuAndEndsWithTheCore) {
  Session session("ru");
  session.push({{"type", "open_window"}, {"window", "history"}});
  session.await_type("history_search");
  window_titled("История");  // in the core's language
  session.push({{"type", "menu_command"}, {"command", 202}});
  EXPECT_EQ(session.await_type("toggle_dictation")["enabled"], false);
  session.push({{"type", "state_changed"}, {"state", "stopped"}, {"queue_len", 0}});
  EXPECT_EQ(session.await_type("menu_model")["items"][3]["checked"], false);
  session.push({{"type", "menu_command"}, {"command", 209}});
  session.await_type("shutdown");
  // The core going away ends the interface normally, windows and all.
  EXPECT_EQ(session.finish(), 0);
}

TEST(InterfaceOnTheDesktop, NoCoreMeansExitStatusTwo) {
  auto& desktop = x11test::TestDesktop::get();
  x11test::Child interface(x11test::Child::Options{
      {program("sorrelvox"), "--ui", (desktop.scratch() / "run" / "nobody").string(), "-"},
      desktop.child_env(),
      false,
      false});
  EXPECT_EQ(interface.wait(DEADLINE), 2);
}

}  // namespace
}  // namespace sorrelvox::ui
