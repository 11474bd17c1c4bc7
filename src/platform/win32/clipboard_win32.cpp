// The clipboard seam over the Win32 clipboard.

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <memory>

#include "platform/clipboard.h"
#include "platform/win32/wide_text.h"

namespace sorrelvox::platform {
namespace {

using win32::narrow;
using win32::widen;

// The registered format whose presence marks contents as kept away from
// clipboard monitors; password managers put it on their secrets.
constexpr const wchar_t* MONITOR_EXCLUSION_FORMAT = L"ExcludeClipboardContentFromMonitorProcessing";

// The registered formats that keep a text out of the clipboard history
// (Win+V) and the cloud clipboard; each needs a real 4-byte zero block.
constexpr const wchar_t* EXCLUSION_FORMATS[] = {
    MONITOR_EXCLUSION_FORMAT,
    L"CanIncludeInClipboardHistory",
    L"CanUploadToCloudClipboard",
};

// A movable global block holding `size` bytes copied from `data` (zeros when
// null). Owned until handed to SetClipboardData.
class GlobalBlock {
 public:
  GlobalBlock(const void* data, std::size_t size)
      : block_(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size)) {
    if (block_ == nullptr) throw ClipboardError("GlobalAlloc failed");
    if (data != nullptr) {
      void* target = GlobalLock(block_);
      if (target == nullptr) {
        GlobalFree(block_);
        throw ClipboardError("GlobalLock failed");
      }
      std::memcpy(target, data, size);
      GlobalUnlock(block_);
    }
  }
  GlobalBlock(const GlobalBlock&) = delete;
  GlobalBlock& operator=(const GlobalBlock&) = delete;
  ~GlobalBlock() {
    if (block_ != nullptr) GlobalFree(block_);
  }
  // Gives the block to the clipboard, which owns it from then on.
  void hand_over(UINT format) {
    if (SetClipboardData(format, block_) == nullptr)
      throw ClipboardError("SetClipboardData failed");
    block_ = nullptr;
  }

 private:
  HGLOBAL block_;
};

// GlobalLock of a clipboard block, unlocked on every path.
class LockedBlock {
 public:
  explicit LockedBlock(HANDLE block) : block_(block), data_(GlobalLock(block)) {}
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;
  ~LockedBlock() {
    if (data_ != nullptr) GlobalUnlock(block_);
  }
  const void* data() const { return data_; }
  std::size_t size() const { return GlobalSize(block_); }

 private:
  HANDLE block_;
  void* data_;
};

// The window the clipboard is opened with. EmptyClipboard makes the window
// that opened the clipboard its owner, and SetClipboardData fails when that
// is null, so the clipboard is never opened without one. A message-only
// window of the thread that makes the clipboard (the driver thread, before
// its loop) serves: it needs no message loop, since nothing is rendered
// late, and it exists whether or not the tray's window does.
class OwnerWindow {
 public:
  OwnerWindow() {
    static const ATOM window_class = [] {
      WNDCLASSEXW description{};
      description.cbSize = sizeof description;
      description.lpfnWndProc = DefWindowProcW;
      description.hInstance = GetModuleHandleW(nullptr);
      description.lpszClassName = CLASS_NAME;
      return RegisterClassExW(&description);
    }();
    if (window_class == 0) throw ClipboardError("RegisterClassExW failed");
    window_ = CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) throw ClipboardError("CreateWindowExW failed");
  }
  OwnerWindow(const OwnerWindow&) = delete;
  OwnerWindow& operator=(const OwnerWindow&) = delete;
  ~OwnerWindow() { DestroyWindow(window_); }

  HWND get() const noexcept { return window_; }

 private:
  static constexpr const wchar_t* CLASS_NAME = L"SorrelvoxClipboardOwner";
  HWND window_ = nullptr;
};

class Win32Clipboard final : public ClipboardAccess {
 public:
  bool try_open() override { return OpenClipboard(owner_.get()) != 0; }

  void close() noexcept override { CloseClipboard(); }

  std::uint32_t sequence_number() override { return GetClipboardSequenceNumber(); }

  std::optional<std::string> read_text() override {
    // One explicit format; enumerating would make delayed-rendering owners
    // render, and a hung owner would hang us.
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
    HANDLE block = GetClipboardData(CF_UNICODETEXT);
    if (block == nullptr) throw ClipboardError("GetClipboardData failed");
    LockedBlock locked(block);
    if (locked.data() == nullptr) throw ClipboardError("GlobalLock failed");
    const auto* wide = static_cast<const wchar_t*>(locked.data());
    // Never read past the block, even without its terminating null.
    const std::size_t length = wcsnlen(wide, locked.size() / sizeof(wchar_t));
    return narrow(wide, length);
  }

  bool is_excluded_from_history() noexcept override {
    // A presence check of one named format: nothing is rendered or enumerated.
    const UINT format = RegisterClipboardFormatW(MONITOR_EXCLUSION_FORMAT);
    return format != 0 && IsClipboardFormatAvailable(format) != 0;
  }

  void empty() override {
    if (!EmptyClipboard()) throw ClipboardError("EmptyClipboard failed");
  }

  void set_text(std::string_view utf8, bool exclude_from_history) override {
    const std::wstring wide = widen(utf8);
    GlobalBlock text(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    text.hand_over(CF_UNICODETEXT);
    if (!exclude_from_history) return;
    for (const wchar_t* name : EXCLUSION_FORMATS) {
      const UINT format = RegisterClipboardFormatW(name);
      if (format == 0) throw ClipboardError("RegisterClipboardFormatW failed");
      GlobalBlock zero(nullptr, sizeof(DWORD));
      zero.hand_over(format);
    }
  }

 private:
  OwnerWindow owner_;
};

}  // namespace

std::unique_ptr<ClipboardAccess> open_system_clipboard() {
  return std::make_unique<Win32Clipboard>();
}

}  // namespace sorrelvox::platform
