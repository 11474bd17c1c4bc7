// Child programs of a Windows test, which runs under Wine: the children are
// the host's own programs (python3, openssl), started through Wine's support
// for Unix executables.
//
// Wine gives a Unix child only sockets and files as standard handles (its
// pipes have no Unix side) and hands back no process handle. So the child's
// stdin and stdout are one loopback TCP connection, and a small python3 shim
// first makes that socket blocking again (Wine keeps its sockets
// non-blocking), then reports the child's Unix process id and becomes the
// program. Arguments that are Windows paths are passed as the Unix paths
// Wine maps them to.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
// clang-format on

#include <cctype>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "support/common/child_process.h"

namespace sorrelvox::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds START_TIMEOUT{20};
constexpr std::uintptr_t NO_SOCKET = ~std::uintptr_t{0};

// exec <program> <args...>: the program, after its process id on one line.
// run <log> <seconds> <program> <args...>: runs it to the end with its output
// in the log, then writes its exit status (or "timeout", "cannot start").
constexpr const char* SHIM =
    "import os, subprocess, sys\n"
    "os.set_blocking(0, True)\n"
    "os.set_blocking(1, True)\n"
    "if sys.argv[1] == 'exec':\n"
    "    sys.stdout.write('%d\\n' % os.getpid())\n"
    "    sys.stdout.flush()\n"
    "    os.execvp(sys.argv[2], sys.argv[2:])\n"
    "try:\n"
    "    with open(sys.argv[2], 'ab') as log:\n"
    "        r = subprocess.run(sys.argv[4:], stdin=subprocess.DEVNULL, stdout=log,\n"
    "                           stderr=log, timeout=float(sys.argv[3])).returncode\n"
    "except subprocess.TimeoutExpired:\n"
    "    r = 'timeout'\n"
    "except OSError:\n"
    "    r = 'cannot start'\n"
    "sys.stdout.write('%s\\n' % r)\n"
    "sys.stdout.flush()\n";

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Wine's own path mapping, exported by its kernel32.
using UnixNameOf = char*(CDECL*)(const wchar_t*);
using DosNameOf = wchar_t*(CDECL*)(const char*);

template <class Function>
Function wine_export(const char* name) {
  auto* address = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name);
  if (address == nullptr) {
    throw std::runtime_error(
        "the tests' child programs are host programs: run the tests under Wine");
  }
  return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

bool is_windows_path(const std::string& arg) {
  return arg.size() >= 3 && std::isalpha(static_cast<unsigned char>(arg[0])) && arg[1] == ':' &&
         (arg[2] == '\\' || arg[2] == '/');
}

std::string unix_argument(const std::string& arg) {
  if (!is_windows_path(arg)) return arg;
  static const auto unix_name_of = wine_export<UnixNameOf>("wine_get_unix_file_name");
  char* name = unix_name_of(wide(arg).c_str());
  if (name == nullptr) throw std::runtime_error("no Unix path for " + arg);
  std::string out(name);
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

std::wstring python_program() {
  static const auto dos_name_of = wine_export<DosNameOf>("wine_get_dos_file_name");
  wchar_t* name = dos_name_of("/usr/bin/python3");
  if (name == nullptr) throw std::runtime_error("no /usr/bin/python3 on the host");
  std::wstring out(name);
  HeapFree(GetProcessHeap(), 0, name);
  return out;
}

// One argument as CommandLineToArgvW (and Wine, for a Unix child) reads it.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

void start_winsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  });
}

struct Socket {
  SOCKET s = INVALID_SOCKET;
  Socket() = default;
  explicit Socket(SOCKET value) : s(value) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
  SOCKET release() { return std::exchange(s, INVALID_SOCKET); }
};

// Starts the shim with `args` and hands back this side of its connection.
SOCKET start_shim(const std::vector<std::string>& args) {
  start_winsock();
  Socket listener(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0));
  if (listener.s == INVALID_SOCKET) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bind(listener.s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.s, 1) != 0 ||
      getsockname(listener.s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on the loopback interface");
  }
  Socket child_end(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0));
  if (child_end.s == INVALID_SOCKET ||
      connect(child_end.s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throw std::runtime_error("cannot connect on the loopback interface");
  }
  Socket own_end(accept(listener.s, nullptr, nullptr));
  if (own_end.s == INVALID_SOCKET) throw std::runtime_error("accept failed");
  SetHandleInformation(reinterpret_cast<HANDLE>(own_end.s), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(reinterpret_cast<HANDLE>(child_end.s), HANDLE_FLAG_INHERIT,
                       HANDLE_FLAG_INHERIT);

  std::wstring command = quoted(python_program()) + L" -c " + quoted(wide(SHIM));
  for (const std::string& arg : args)
    command += L" " + quoted(wide(unix_argument(arg)));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = reinterpret_cast<HANDLE>(child_end.s);
  startup.hStdOutput = reinterpret_cast<HANDLE>(child_end.s);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    throw std::runtime_error("cannot start python3 through Wine");
  }
  // A Unix child comes back without handles; close any there are.
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  return own_end.release();
}

// Waits for data or the end of the stream, up to the deadline.
bool readable(SOCKET s, Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return false;
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval wait{static_cast<long>(left / 1000), static_cast<long>(left % 1000 * 1000)};
  return select(0, &set, nullptr, nullptr, &wait) > 0;
}

// The next line from the connection; throws when none comes in time.
std::string next_line(SOCKET s, std::string& buffer, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const std::size_t newline = buffer.find('\n');
    if (newline != std::string::npos) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      return line;
    }
    if (Clock::now() >= deadline)
      throw std::runtime_error("the child process did not answer in time");
    if (!readable(s, deadline)) continue;
    char chunk[4096];
    const int n = recv(s, chunk, sizeof chunk, 0);
    if (n <= 0) throw std::runtime_error("the child process closed its output");
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  std::vector<std::string> args{"exec"};
  args.insert(args.end(), argv.begin(), argv.end());
  connection_ = start_shim(args);
  try {
    unix_pid_ = std::stoll(next_line(connection_, buffer_, START_TIMEOUT));
  } catch (...) {
    closesocket(connection_);
    connection_ = NO_SOCKET;
    throw;
  }
}

ChildProcess::~ChildProcess() {
  stop(std::chrono::milliseconds(2000));
}

void ChildProcess::write_line(const std::string& line) {
  const std::string data = line + "\n";
  std::size_t written = 0;
  while (written < data.size()) {
    const int n =
        send(connection_, data.data() + written, static_cast<int>(data.size() - written), 0);
    if (n <= 0) throw std::runtime_error("the child process no longer reads its input");
    written += static_cast<std::size_t>(n);
  }
}

std::string ChildProcess::read_line(std::chrono::milliseconds timeout) {
  return next_line(connection_, buffer_, timeout);
}

// The child's end shows as the end of its output. Its exit status does not
// reach a Windows process: a child that ended by itself reports 0.
std::optional<int> ChildProcess::stop(std::chrono::milliseconds grace) {
  if (connection_ == NO_SOCKET) return std::nullopt;
  shutdown(connection_, SD_SEND);
  const auto deadline = Clock::now() + grace;
  bool ended = false;
  while (!ended && readable(connection_, deadline)) {
    char chunk[4096];
    ended = recv(connection_, chunk, sizeof chunk, 0) <= 0;
  }
  closesocket(connection_);
  connection_ = NO_SOCKET;
  if (ended) return 0;
  try {
    run_program({"kill", "-KILL", std::to_string(unix_pid_)}, "NUL", std::chrono::seconds(10));
  } catch (const std::exception&) {
    // Gone in the meantime.
  }
  return std::nullopt;
}

void run_program(const std::vector<std::string>& argv, const std::filesystem::path& log_file,
                 std::chrono::milliseconds timeout) {
  const std::string log = log_file == "NUL" ? "/dev/null" : log_file.string();
  std::vector<std::string> args{"run", log,
                                std::to_string(std::chrono::duration<double>(timeout).count())};
  args.insert(args.end(), argv.begin(), argv.end());
  const SOCKET connection = start_shim(args);
  std::string buffer;
  std::string status;
  try {
    status = next_line(connection, buffer, timeout + START_TIMEOUT);
  } catch (...) {
    closesocket(connection);
    throw;
  }
  closesocket(connection);
  if (status == "timeout") throw std::runtime_error(argv[0] + " did not finish in time");
  if (status != "0") throw std::runtime_error(argv[0] + " failed: " + read_text(log_file));
}

}  // namespace sorrelvox::test
