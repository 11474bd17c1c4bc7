/*
 * Runs a program to its end without a console window and captures its standard output and exit
 * code. The child reads from and sends its errors to the null device. A failure before the child
 * runs returns the result without setting started.
 */
#include <windows.h>

#include "platform/command_runner.h"
#include "platform/win32/wide_text.h"

namespace sorrelvox::platform {

namespace {

// One argument quoted the way CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& arg) {
  // An empty argument still needs quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes are special only before a quote. Two of them before a quote come out as five,
    // then the quote; before a letter they stay two.
    if (c == L'"')
      out.append(slashes * 2 + 1, L'\\');
    else
      out.append(slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // The closing quote follows, so trailing backslashes are doubled to keep them from escaping it.
  out.append(slashes * 2, L'\\');
  out += L'"';
  return out;
}

struct Handle {
  HANDLE value = nullptr;
  ~Handle() {
    if (value != nullptr && value != INVALID_HANDLE_VALUE) CloseHandle(value);
  }
};

}  // namespace

CapturedRun run_captured(const std::vector<std::string>& args) {
  CapturedRun result;
  if (args.empty()) return result;
  std::wstring command_line;
  for (const auto& arg : args) {
    if (!command_line.empty()) command_line += L' ';
    command_line += quoted(win32::widen(arg));
  }

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle read_end;
  Handle write_end;
  if (!CreatePipe(&read_end.value, &write_end.value, &inherit, 0)) return result;
  // Both ends were created inheritable; the child needs only the write end.
  SetHandleInformation(read_end.value, HANDLE_FLAG_INHERIT, 0);
  Handle null_device{CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                 nullptr)};

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device.value;
  startup.hStdOutput = write_end.value;
  startup.hStdError = null_device.value;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &process)) {
    return result;
  }
  Handle process_handle{process.hProcess};
  Handle thread_handle{process.hThread};
  // ReadFile reports the end only once all write handles are closed, so ours must go before the
  // loop. Clearing the value prevents a second close.
  CloseHandle(write_end.value);
  write_end.value = nullptr;
  result.started = true;

  std::uint8_t buffer[4096];
  DWORD got = 0;
  while (ReadFile(read_end.value, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    result.output.insert(result.output.end(), buffer, buffer + got);
  }
  // Waiting comes after draining: a child blocked on a full pipe would never exit.
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace sorrelvox::platform
