// The interface against the real core: a core assembled from its real parts
// (store, services, pipe server, interface launcher, X11 clipboard and
// insert ladder) in this process, on a desktop with a window manager. The
// core launches the real interface itself; the test then works the history
// window with the mouse and the keyboard and checks what the core did: the
// row it put on the clipboard reaches a test window, and the file it
// exported holds the history.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "core/ui_link/ui_link.h"
#include "platform/folders.h"
#include "support/audio/virtual_audio.h"
#include "support/common/child_process.h"
#include "support/common/temp_dir.h"
#include "support/x11/test_desktop.h"
#include "support/x11/text_window.h"
#include "ui/support/window_manager.h"

namespace sorrelvox {
namespace {

using namespace std::chrono_literals;
using ipc::Message;

constexpr auto DEADLINE = 20s;
constexpr std::int64_t NOON = 1714564800000;  // 2024-05-01T12:00:00Z

// The key store, in memory: nothing here transcribes.
class MemorySecrets final : public platform::SecretStore {
 public:
  std::optional<std::string> read(const std::string& target) override {
    const auto it = secrets_.find(target);
    return it == secrets_.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void write(const std::string& target, std::string_view secret) override {
    secrets_[target] = std::string(secret);
  }
  void remove(const std::string& target) override { secrets_.erase(target); }

 private:
  std::map<std::string, std::string> secrets_;
};

std::optional<std::string> xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return x11test::run_and_capture(args, {}, DEADLINE);
}

class RealCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x11test::TestDesktop::get();
    ui::test::ensure_window_manager();
    audio.install();  // PortAudio sees a private ALSA setup only
    // The interface the core launches inherits this environment.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);

    // A user past the first-run wizard: only the history window opens.
    std::filesystem::create_directories(dir / "roaming");
    std::ofstream(dir / "roaming" / "config.json") << R"({"wizard_done": true})";
    CoreOptions options;
    options.folders = platform::UserFolders{dir / "local", dir / "roaming"};
    options.start_logging = true;
    options.secret_store = &secrets;
    core = std::make_unique<Core>(std::move(options));
    seed();

    UiLinkOptions link_options;
    link_options.pipe_name = (x11test::TestDesktop::get().scratch() / "run" / "core.sock").string();
    link_options.ui_argv = std::vector<std::string>{
        std::string(SORRELVOX_BINARY_DIR) + "/sorrelvox", "--ui", *link_options.pipe_name, "-"};
    link_options.resolve_ui_language = [](std::string_view) { return std::string("ru"); };
    link = std::make_unique<UiLink>(*core, std::move(link_options));
    link->start();
    loop = std::thread([this] { core->run(); });
  }

  void TearDown() override {
    if (link) link->stop();
    if (loop.joinable()) {
      core->driver().post(ev::Exit{});
      loop.join();
    }
    link.reset();
    core.reset();
  }

  void seed() {
    const char* texts[] = {"первая диктовка", "второй, текст second", "третья запись"};
    for (int i = 0; i < 3; ++i) {
      NewHistoryRow row;
      row.seq = i + 1;
      row.created_at = NOON + i * 1000;
      row.now = row.created_at;
      row.duration_ms = 1000;
      row.status = DeliveryStatus::INSERTED;
      row.target_app = "kate";
      const std::int64_t id = core->store().add(row);
      core->store().record_transcription(
          id, {Transcript(texts[i]), Transcript(texts[i]), "ru", "groq", 1.0, 5});
    }
  }

  test::TempDir dir;
  test_audio::VirtualAudio audio;
  MemorySecrets secrets;
  std::unique_ptr<Core> core;
  std::unique_ptr<UiLink> link;
  std::thread loop;
};

TEST_F(RealCoreTest, HistoryWindowSearchesInsertsAndExportsThroughTheCore) {
  x11test::TextWindow target;
  auto display = ui::test::open_display();

  link->ui_host().ensure_running();
  ASSERT_TRUE(ui::test::wait_until([&] { return link->server().connected(); }, DEADLINE));
  link->server().send(ipc::open_window("history"));
  const Window window = ui::test::wait_for_window_named(display.get(), "История", DEADLINE);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(ui::test::activate(display.get(), window, DEADLINE));

  // A text search, then the top row activated: the one row found. The
  // interface logs each reply it takes in: the configuration, the first
  // page, then the search's answer.
  const auto ui_log = platform::user_folders().local / "logs" / "ui.log";
  const auto replies = [&] {
    const std::string log = test::read_text(ui_log);
    std::size_t count = 0;
    for (auto at = log.find("core message reply"); at != std::string::npos;
         at = log.find("core message reply", at + 1)) {
      ++count;
    }
    return count;
  };
  ASSERT_TRUE(ui::test::wait_until([&] { return replies() >= 2; }, DEADLINE));
  // (ASCII: xdotool types Cyrillic through a remapped keymap, losing keys.)
  xdotool({"type", "--delay", "20", "second"});
  xdotool({"key", "Return"});
  ASSERT_TRUE(ui::test::wait_until([&] { return replies() >= 3; }, DEADLINE));
  xdotool({"mousemove", "--window", std::to_string(window), "300", "95"});
  xdotool({"click", "--repeat", "2", "--delay", "80", "1"});

  // Before any dictation in this run the core leaves the row on the
  // clipboard; from there it goes into another application.
  const auto clipboard = [] {
    return x11test::run_and_capture({"xclip", "-selection", "clipboard", "-o"}, {}, DEADLINE)
        .value_or("");
  };
  ASSERT_TRUE(ui::test::wait_until([&] { return clipboard() == "второй, текст second"; }, DEADLINE))
      << "clipboard: " << clipboard() << "\n"
      << test::read_text(ui_log) << test::read_text(dir / "local" / "logs" / "core.log");
  ASSERT_TRUE(ui::test::activate(display.get(), static_cast<Window>(target.window()), DEADLINE));
  ASSERT_TRUE(target.focus());
  xdotool({"key", "ctrl+v"});
  EXPECT_TRUE(target.wait_for_text("второй, текст second", DEADLINE));

  // Export through the save dialog; the core writes the file.
  const auto exported = dir / "export" / "history";  // ASCII, for xdotool
  std::filesystem::create_directories(exported.parent_path());
  ASSERT_TRUE(ui::test::activate(display.get(), window, DEADLINE));
  xdotool({"mousemove", "--window", std::to_string(window), "60", "25"});
  xdotool({"click", "1"});
  xdotool({"key", "Tab", "Tab", "Tab", "space"});
  const Window dialog = ui::test::wait_for_window_named(display.get(), "Экспорт истории", DEADLINE);
  ASSERT_NE(dialog, 0u);
  ASSERT_TRUE(ui::test::wait_for_focus_in(display.get(), dialog, DEADLINE));
  xdotool({"key", "ctrl+a"});
  xdotool({"type", "--delay", "20", exported.string()});
  xdotool({"key", "Return"});
  const auto file = exported.parent_path() / "history.txt";
  ASSERT_TRUE(ui::test::wait_until([&] { return std::filesystem::exists(file); }, DEADLINE));
  ASSERT_TRUE(ui::test::wait_until(
      [&] {
        const std::string text = test::read_text(file);
        return text.find("первая диктовка") != std::string::npos &&
               text.find("третья запись") != std::string::npos;
      },
      DEADLINE));
}

}  // namespace
}  // namespace sorrelvox
