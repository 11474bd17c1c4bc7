// The whole core as the process runs it, in this test process: the input
// hook on the test desktop, the virtual microphone, the speech stand-in over
// HTTPS, history.db and core.log in a temporary folder, and a text window of
// another process. The key chord comes from XTest, as a keyboard sends it.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ipc/messages.h"
#include "core/ipc/raw_peer.h"
#include "core/startup/core_process.h"
#include "core/store/db.h"
#include "core/store/history.h"
#include "support/audio/virtual_audio.h"
#include "support/common/temp_dir.h"
#include "support/stt/https_stand_in.h"
#include "support/x11/test_desktop.h"
#include "support/x11/text_window.h"
#include "xtest_keyboard.h"

namespace sorrelvox {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* API_KEY = "gsk_core_process_e2e_4b8d2f61";
constexpr const char* SPOKEN = "the hook thread carries this dictation home";

// The console lines the core prints, for a test to wait on.
class Console {
 public:
  void print(const std::string& line) {
    const std::lock_guard guard(mutex_);
    lines_.push_back(line);
    changed_.notify_all();
  }
  bool wait_for_prefix(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (const auto& line : lines_)
        if (line.rfind(prefix, 0) == 0) return true;
      return false;
    });
  }
  std::vector<std::string> lines() const {
    const std::lock_guard guard(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Reads frames until a state_changed with `state` arrives; false at the end
// of the channel or when nothing comes in time.
bool wait_for_state(ipc::test::RawPeer& peer, const std::string& state) {
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<ipc::Message> message;
    try {
      message = peer.next(1000);
    } catch (const std::exception&) {
      continue;  // nothing within the second
    }
    if (!message) return false;
    if (ipc::message_type(*message) == "state_changed" && message->value("state", "") == state) {
      return true;
    }
  }
  return false;
}

// Reads frames until one of `type` arrives; nullopt at the end of the
// channel or when nothing comes in time.
std::optional<ipc::Message> wait_for_type(ipc::test::RawPeer& peer, const std::string& type,
                                          std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::optional<ipc::Message> message;
    try {
      message = peer.next(200);
    } catch (const std::exception&) {
      continue;
    }
    if (!message) return std::nullopt;
    if (ipc::message_type(*message) == type) return message;
  }
  return std::nullopt;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The core in this process: its folders under `home`, no tray, no console,
// the interface a program that ends at once.
CoreProcessOptions in_process(const fs::path& home, Console& console) {
  CoreProcessOptions options;
  options.core.folders = platform::UserFolders{home / "local", home / "roaming"};
  options.core.key_source = [] { return std::optional<std::string>(API_KEY); };
  options.ui.pipe_name = (home / "core.sock").string();
  options.ui.ui_argv = std::vector<std::string>{"/bin/true"};
  options.make_shell = [] { return std::unique_ptr<platform::DesktopShell>(); };
  options.console = false;
  options.print = [&console](const std::string& line) { console.print(line); };
  return options;
}

TEST(CoreDictationEndToEnd, AHookThatCannotBeInstalledEndsTheStartWithThree) {
  x11test::TestDesktop::get();
  test::TempDir home;
  test_audio::VirtualAudio audio;
  audio.install();
  Console console;
  CoreProcessOptions options = in_process(home.path(), console);
  options.make_hook_backend = []() -> std::unique_ptr<platform::InputHookBackend> {
    throw std::runtime_error("the keyboard is grabbed by another client");
  };
  EXPECT_EQ(run_core_process(std::move(options)), CORE_EXIT_NO_HOOK);
  EXPECT_TRUE(
      console.wait_for_prefix("хук не установился: the keyboard is grabbed by another client", 0s));
}

TEST(CoreDictationEndToEnd, HoldingTheBoundChordTypesTheWordsIntoTheFocusedWindow) {
  x11test::TestDesktop::get();
  test::TempDir home;
  test_audio::VirtualAudio audio;
  audio.add_microphone(
      {.name = "vmic",
       .source = audio.write_raw("voice.raw", test_audio::tone(220.0, 60'000, 9000.0))});
  audio.set_default("vmic", std::nullopt).install();
  test::HttpsStandIn service;
  service.script({test::StandInReply::text(SPOKEN)});

  x11test::TextWindow window;
  ASSERT_TRUE(window.focus());

  Console console;
  CoreProcessOptions options = in_process(home.path(), console);
  options.core.endpoint = service.endpoint();

  std::packaged_task<int()> task([&options] { return run_core_process(std::move(options)); });
  std::future<int> exit_code = task.get_future();
  std::thread core(std::move(task));
  // However the test ends, the core is asked to end and then joined.
  struct Join {
    std::thread& thread;
    std::future<int>& exit_code;
    std::string pipe;
    ~Join() {
      if (exit_code.valid() && exit_code.wait_for(0s) != std::future_status::ready) {
        try {
          ipc::test::RawPeer last(pipe);
          last.handshake();
          last.send(ipc::Message{{"type", "shutdown"}});
        } catch (const std::exception&) {
        }
        if (exit_code.wait_for(30s) != std::future_status::ready) std::abort();
      }
      if (thread.joinable()) thread.join();
    }
  } join{core, exit_code, (home.path() / "core.sock").string()};

  ASSERT_TRUE(console.wait_for_prefix("ядро запущено", 30s))
      << (console.lines().empty() ? "<nothing printed>" : console.lines().back());
  ipc::test::RawPeer peer((home.path() / "core.sock").string());
  peer.handshake();

  x11test::XTestKeyboard keyboard;
  // The server's auto-repeat of a held key reaches the hook as release and
  // press pairs, each a dictation of its own; this test holds one chord.
  keyboard.set_repeat(XK_d, false);
  struct Repeat {
    x11test::XTestKeyboard& keyboard;
    ~Repeat() { keyboard.set_repeat(XK_d, true); }
  } repeat{keyboard};
  keyboard.key(XK_Control_L, true);
  keyboard.key(XK_Alt_L, true);
  keyboard.key(XK_d, true);
  const bool recording = wait_for_state(peer, "recording");
  if (recording) std::this_thread::sleep_for(900ms);  // the words being spoken
  keyboard.key(XK_d, false);
  keyboard.key(XK_Alt_L, false);
  keyboard.key(XK_Control_L, false);
  EXPECT_TRUE(recording) << "the chord never started a recording";

  EXPECT_TRUE(window.wait_for_text(SPOKEN, 20s)) << "window holds: " << window.text();
  // The row is written once delivery has been judged.
  EXPECT_TRUE(wait_for_state(peer, "idle"));

  peer.send(ipc::Message{{"type", "shutdown"}});
  ASSERT_EQ(exit_code.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(exit_code.get(), CORE_EXIT_OK);
  core.join();

  db::Connection db = db::connect_read_only(home.path() / "local" / "history.db");
  const std::vector<HistoryRow> rows = HistoryStore(db).recent(10);
  std::string described;
  for (const HistoryRow& row : rows) {
    described += std::string(to_string(row.delivery_status)) + " " +
                 std::to_string(row.duration_ms) + "ms " +
                 (row.text_final ? row.text_final->value() : "<no text>") + "; ";
  }
  ASSERT_EQ(rows.size(), 1u) << described;
  // Without an accessibility bus the paste cannot be confirmed.
  EXPECT_TRUE(rows[0].delivery_status == DeliveryStatus::INSERTED ||
              rows[0].delivery_status == DeliveryStatus::VERIFY_IMPOSSIBLE)
      << to_string(rows[0].delivery_status);
  ASSERT_TRUE(rows[0].text_final.has_value());
  EXPECT_EQ(rows[0].text_final->value(), SPOKEN);

  const std::string log = file_text(home.path() / "local" / "logs" / "core.log");
  EXPECT_FALSE(log.empty());
  EXPECT_EQ(log.find("carries this dictation"), std::string::npos) << "the words reached the log";
  EXPECT_EQ(log.find(API_KEY), std::string::npos) << "the key reached the log";
}

}  // namespace
}  // namespace sorrelvox

namespace sorrelvox {
namespace {

TEST(CoreDictationEndToEnd, TheCaptureVerbTakesTheNextChordFromTheHookAndStoresIt) {
  x11test::TestDesktop::get();
  test::TempDir home;
  test_audio::VirtualAudio audio;
  audio.install();
  Console console;
  CoreProcessOptions options = in_process(home.path(), console);
  std::packaged_task<int()> task([&options] { return run_core_process(std::move(options)); });
  std::future<int> exit_code = task.get_future();
  std::thread core(std::move(task));

  ASSERT_TRUE(console.wait_for_prefix("ядро запущено", 30s));
  {
    ipc::test::RawPeer peer((home.path() / "core.sock").string());
    peer.handshake();
    peer.send(ipc::Message{{"type", "capture_hotkey_start"}, {"id", 7}, {"action", "copy_last"}});
    const auto answer = wait_for_type(peer, "reply", 10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value("id", 0), 7);
    EXPECT_FALSE(answer->contains("error")) << answer->dump();

    // The keyboard grab follows the capture on the hook thread; the chord is
    // pressed again until the capture reports it.
    x11test::XTestKeyboard keyboard;
    std::optional<ipc::Message> captured;
    for (int attempt = 0; attempt < 50 && !captured; ++attempt) {
      keyboard.key(XK_Control_L, true);
      keyboard.key(XK_Shift_L, true);
      keyboard.key(XK_k, true);
      keyboard.key(XK_k, false);
      keyboard.key(XK_Shift_L, false);
      keyboard.key(XK_Control_L, false);
      captured = wait_for_type(peer, "hotkey_captured", 200ms);
    }
    ASSERT_TRUE(captured) << "no hotkey_captured push";
    EXPECT_EQ(captured->value("action", ""), "copy_last");
    const std::string binding = captured->value("binding", "");
    EXPECT_NE(binding.find("ctrl"), std::string::npos) << captured->dump();
    EXPECT_NE(binding.find("shift"), std::string::npos) << captured->dump();
    // Saved before it was taken over.
    EXPECT_NE(file_text(home.path() / "roaming" / "config.json").find(binding), std::string::npos);
    peer.send(ipc::Message{{"type", "shutdown"}});
  }
  ASSERT_EQ(exit_code.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(exit_code.get(), CORE_EXIT_OK);
  core.join();
}

}  // namespace
}  // namespace sorrelvox
