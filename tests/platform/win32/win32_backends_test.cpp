// The Windows backends behind the platform seams, run for real: under Wine
// in the build, on Windows itself when run there. Wine gives them a desktop
// on the test run's Xvfb.
// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/clipboard.h"
#include "platform/document_reader.h"
#include "platform/error_mode.h"
#include "platform/focus.h"
#include "platform/folders.h"
#include "platform/input.h"
#include "platform/secret_store.h"
#include "support/common/child_process.h"
#include "support/common/temp_dir.h"

namespace sorrelvox::platform {
namespace {

// Wine's ntdll exports this function and the one in Windows does not, so its presence tells the
// two apart.
bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// One session as the clipboard logic above the seam runs it.
void write_clipboard(ClipboardAccess& clipboard, const std::string& text, bool excluded) {
  // ASSERT_TRUE leaves only this helper; the calling test goes on, with the failure recorded.
  ASSERT_TRUE(clipboard.try_open());
  // Emptying comes before writing because it is what makes the window that opened the clipboard
  // its owner.
  clipboard.empty();
  clipboard.set_text(text, excluded);
  clipboard.close();
}

TEST(Win32Clipboard, TextGoesRoundWithItsMarkAndMovesTheSequenceNumber) {
  const auto clipboard = open_system_clipboard();
  struct Case {
    std::string text;
    bool excluded;
  };
  // The texts go beyond ASCII, and the key sign needs two UTF-16 units, so a faulty conversion in
  // either direction would show. The marked case stands between unmarked ones, so a mark that
  // outlived its text would be noticed in the third.
  const Case cases[] = {{"Привет, мир", false}, {"secret 🔑 hunter2", true}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::uint32_t before = clipboard->sequence_number();
    write_clipboard(*clipboard, c.text, c.excluded);
    EXPECT_NE(clipboard->sequence_number(), before);
    // The program's own window owns what it wrote: with a null owner the
    // write would have failed.
    EXPECT_NE(GetClipboardOwner(), nullptr);

    // Reading happens in a session of its own, after the write was closed, so it sees what any
    // other program would see.
    ASSERT_TRUE(clipboard->try_open());
    EXPECT_EQ(clipboard->read_text(), c.text);
    EXPECT_EQ(clipboard->is_excluded_from_history(), c.excluded);
    clipboard->close();
  }
}

TEST(Win32Clipboard, AClipboardHeldElsewhereIsRefusedUntilReleased) {
  const auto clipboard = open_system_clipboard();
  // Takes the clipboard directly through the Win32 API, without the object under test, which must
  // then report refusal instead of waiting or throwing.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(clipboard->try_open()) << "another window holds the clipboard";
  CloseClipboard();
  ASSERT_TRUE(clipboard->try_open());
  clipboard->close();
}

TEST(Win32CredentialManager, SecretsGoRoundAndAreRemoved) {
  SecretStore& store = system_secret_store();
  // The process id keeps the entry apart from those of other test runs.
  const std::string target = "Sorrelvox/test-" + std::to_string(GetCurrentProcessId());
  EXPECT_EQ(store.read(target), std::nullopt);
  for (const std::string& secret :
       std::vector<std::string>{"gsk_0123456789abcdef", "ключ с пробелами 🔑", ""}) {
    // From the second round on, the write replaces an entry that already exists.
    store.write(target, secret);
    EXPECT_EQ(store.read(target), secret);
  }
  store.remove(target);
  EXPECT_EQ(store.read(target), std::nullopt);
  EXPECT_NO_THROW(store.remove(target)) << "removing what is gone counts as removed";
  // These two bytes are not valid UTF-8, so the store must refuse them instead of saving something
  // altered.
  EXPECT_THROW(store.write(target, "\xff\xfe"), std::invalid_argument);
}

// A visible top-level window of this process, for the probes.
class TestWindow {
 public:
  TestWindow() {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = DefWindowProcW;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = L"SorrelvoxProbeTest";
    // The class stays registered for the whole process. When a second TestWindow is built,
    // registering fails because the name is taken, and the window is created from the class
    // already there.
    RegisterClassExW(&description);
    window_ =
        CreateWindowExW(0, L"SorrelvoxProbeTest", L"probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10,
                        10, 200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(window_);
    // Handles the messages that creating and activating the window left in the queue, so the
    // probes meet a settled window.
    pump();
  }
  ~TestWindow() { DestroyWindow(window_); }
  HWND get() const { return window_; }
  // A window handle is a pointer type; it goes through an integer of pointer size before the cast
  // to WindowId.
  WindowId id() const { return static_cast<WindowId>(reinterpret_cast<std::intptr_t>(window_)); }
  static void pump() {
    MSG message;
    // PeekMessageW returns at once when the queue is empty, so this drains what is waiting and
    // never blocks.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }

 private:
  HWND window_ = nullptr;
};

TEST(Win32WindowProbe, NamesTheWindowItsProcessAndItsImage) {
  TestWindow window;
  ASSERT_NE(window.get(), nullptr);
  const auto probe = open_window_probe();
  EXPECT_EQ(probe->own_pid(), static_cast<std::int64_t>(GetCurrentProcessId()));
  EXPECT_EQ(probe->window_pid(window.id()), probe->own_pid());
  EXPECT_EQ(probe->class_name(window.id()), "SorrelvoxProbeTest");
  const auto image = probe->process_image_path(probe->own_pid());
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(image->ends_with("win32_backends_test.exe")) << *image;
  // Whether the test runs elevated is not fixed, so either answer passes as long as there is one.
  EXPECT_EQ(probe->probe_elevation(probe->own_pid()) == ElevationProbe::UNKNOWN, false);
  EXPECT_FALSE(probe->is_password_control(std::nullopt, window.id()));
  // 0 is no window, and the probe answers with nothing instead of failing.
  EXPECT_EQ(probe->class_name(0), std::nullopt);
}

TEST(Win32SyntheticInput, ModifiersReadUpAtRestAndTheirKeysCanBeSent) {
  const auto input = open_synthetic_input();
  EXPECT_FALSE(input->modifiers_down());
  TestWindow window;
  // A key that changes no text and no modifier state.
  const KeyEvent press[] = {{VK_F24, true}, {VK_F24, false}};
  EXPECT_NO_THROW(input->send_keys(press));
  // Lets the sent key pass through the test window's queue before the modifiers are read again.
  TestWindow::pump();
  EXPECT_FALSE(input->modifiers_down());
}

TEST(Win32DocumentReader, ReadsThroughUiAutomation) {
  if (under_wine()) {
    GTEST_SKIP()
        << "Wine registers no CUIAutomation class; the reader is compile- and link-checked "
           "here and runs on Windows";
  }
  TestWindow window;
  const auto reader = open_document_access();
  // A bare window has no text pattern: nothing to read, and no failure.
  EXPECT_EQ(reader->read(window.id(), false), std::nullopt);
}

TEST(Win32Folders, BothFoldersSitUnderTheUsersAppDataFolders) {
  const UserFolders folders = user_folders();
  EXPECT_EQ(folders.local.filename(), "Sorrelvox");
  EXPECT_EQ(folders.roaming.filename(), "Sorrelvox");
  EXPECT_NE(folders.local, folders.roaming);
  // Only the parent folders have to exist; the program's own folders may not have been created
  // yet.
  EXPECT_TRUE(std::filesystem::is_directory(folders.local.parent_path()));
  EXPECT_TRUE(std::filesystem::is_directory(folders.roaming.parent_path()));
}

TEST(Win32AtomicFile, ReplacesWholeFilesAndLeavesNoStagingFile) {
  test::TempDir dir;
  const auto target = dir / "config.json";
  for (const std::string& contents :
       std::vector<std::string>{"{\"a\": 1}\r\n", "{}", std::string(100000, 'x')}) {
    replace_file_atomically(target, contents);
    EXPECT_EQ(test::read_text(target), contents);
  }
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++entries;
  // The target is the only entry allowed; a staging file left behind would make it 2.
  EXPECT_EQ(entries, 1);
}

TEST(Win32ErrorMode, NoFaultDialogsOnceSuppressed) {
  ASSERT_TRUE(suppress_crash_dumps());
  const UINT mode = GetErrorMode();
  // The flags are tested one by one because the process may have other error mode bits set.
  EXPECT_NE(mode & SEM_FAILCRITICALERRORS, 0u);
  EXPECT_NE(mode & SEM_NOGPFAULTERRORBOX, 0u);
}

}  // namespace
}  // namespace sorrelvox::platform
