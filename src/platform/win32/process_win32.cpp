#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <system_error>

#include "platform/process.h"
#include "platform/win32/wide_text.h"

namespace sorrelvox::platform {
namespace {

[[noreturn]] void fail(DWORD error, const char* what) {
  throw std::system_error(static_cast<int>(error), std::system_category(), what);
}

// One argument quoted so that CommandLineToArgvW gives it back unchanged:
// backslashes are literal except before a quote, where they are doubled.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

class Win32Child final : public ChildProcess {
 public:
  Win32Child(HANDLE process, DWORD pid) : process_(process), pid_(pid) {}
  ~Win32Child() override { CloseHandle(process_); }
  Win32Child(const Win32Child&) = delete;
  Win32Child& operator=(const Win32Child&) = delete;

  std::int64_t pid() const noexcept override { return pid_; }

  bool running() noexcept override { return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

  bool wait_exit(std::int64_t timeout_ms) noexcept override {
    const DWORD wait = timeout_ms <= 0 ? 0 : static_cast<DWORD>(timeout_ms);
    return WaitForSingleObject(process_, wait) == WAIT_OBJECT_0;
  }

  void kill() override {
    if (!running()) return;
    if (!TerminateProcess(process_, 1)) {
      const DWORD error = GetLastError();
      if (running()) fail(error, "TerminateProcess");
    }
    WaitForSingleObject(process_, 5000);
  }

 private:
  HANDLE process_;
  DWORD pid_;
};

}  // namespace

std::unique_ptr<ChildProcess> spawn_process(const std::vector<std::string>& argv) {
  if (argv.empty()) fail(ERROR_INVALID_PARAMETER, "spawn: no program");
  const std::wstring program = win32::widen(argv[0]);
  std::wstring line;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line += L' ';
    append_quoted(line, win32::widen(argv[i]));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // The program is named explicitly: nothing is looked up on the search path.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info)) {
    fail(GetLastError(), "CreateProcessW");
  }
  CloseHandle(info.hThread);
  return std::make_unique<Win32Child>(info.hProcess, info.dwProcessId);
}

std::filesystem::path current_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) fail(GetLastError(), "GetModuleFileNameW");
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace sorrelvox::platform
