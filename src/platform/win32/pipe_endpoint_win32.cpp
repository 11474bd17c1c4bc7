// The core's named pipe: one instance, first instance only, an access list
// of the user and LocalSystem, remote clients refused. The client opens it
// at identification level and proves the serving executable.

// clang-format off
#include <windows.h>
#include <psapi.h>
#include <sddl.h>
// clang-format on

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/pipe_endpoint.h"
#include "platform/win32/wide_text.h"

namespace sorrelvox::platform {
namespace {

constexpr DWORD PIPE_BUFFER_BYTES = 65536;

[[noreturn]] void raise_last_error(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

HANDLE as_handle(std::intptr_t native) {
  return reinterpret_cast<HANDLE>(native);
}

void close_handle(std::intptr_t native) noexcept {
  CloseHandle(as_handle(native));
}

// The server's end is the pipe instance itself: hanging up disconnects the
// client so the same instance can accept the next one.
void disconnect_client(std::intptr_t native) noexcept {
  DisconnectNamedPipe(as_handle(native));
}

// The user SID of this process's token, as a self-relative copy.
std::vector<unsigned char> token_user_sid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
    raise_last_error("OpenProcessToken");
  const win32::OwnedHandle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    raise_last_error("GetTokenInformation");
  }
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  std::vector<unsigned char> copy(GetLengthSid(sid));
  if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) raise_last_error("CopySid");
  return copy;
}

std::wstring sid_text(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) raise_last_error("ConvertSidToStringSidW");
  std::wstring out(text);
  LocalFree(text);
  return out;
}

// The access list of the pipe: the signed-in user and LocalSystem, read and
// write; nobody else, Everyone and anonymous logons included.
struct PipeSecurity {
  std::vector<unsigned char> user = token_user_sid();
  std::vector<unsigned char> system = std::vector<unsigned char>(SECURITY_MAX_SID_SIZE);
  std::vector<unsigned char> acl;
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{};

  PipeSecurity() {
    DWORD system_size = static_cast<DWORD>(system.size());
    if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, system.data(), &system_size)) {
      raise_last_error("CreateWellKnownSid");
    }
    const DWORD ace = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
    acl.resize(sizeof(ACL) + ace + GetLengthSid(user.data()) + ace + GetLengthSid(system.data()));
    PACL list = reinterpret_cast<PACL>(acl.data());
    if (!InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(list, ACL_REVISION, GENERIC_READ | GENERIC_WRITE, user.data()) ||
        !AddAccessAllowedAce(list, ACL_REVISION, GENERIC_READ | GENERIC_WRITE, system.data())) {
      raise_last_error("access list");
    }
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE)) {
      raise_last_error("security descriptor");
    }
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = FALSE;
  }
};

// The path in its final form: links followed, absolute.
std::wstring final_path(const std::filesystem::path& path) {
  HANDLE raw = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (raw != INVALID_HANDLE_VALUE) {
    const win32::OwnedHandle file(raw);
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
      const DWORD length = GetFinalPathNameByHandleW(
          file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), VOLUME_NAME_DOS);
      if (length == 0) break;
      if (length < buffer.size()) return std::wstring(buffer.data(), length);
      buffer.resize(length + 1);
    }
  }
  std::error_code error;
  return std::filesystem::weakly_canonical(path, error).wstring();
}

std::wstring windows_form(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  // GetFinalPathNameByHandleW answers in the \\?\ form.
  if (path.rfind(L"\\\\?\\", 0) == 0) path.erase(0, 4);
  return path;
}

}  // namespace

std::string default_pipe_name() {
  const std::vector<unsigned char> sid = token_user_sid();
  DWORD session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
    raise_last_error("ProcessIdToSessionId");
  const std::wstring name = L"\\\\.\\pipe\\sorrelvox-" +
                            sid_text(const_cast<unsigned char*>(sid.data())) + L"-" +
                            std::to_wstring(session);
  return win32::narrow(name.data(), name.size());
}

struct PipeListener::State {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  HANDLE accept_event = nullptr;

  ~State() {
    if (accept_event != nullptr) CloseHandle(accept_event);
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  }
};

PipeListener::PipeListener(std::string name)
    : name_(std::move(name)), state_(std::make_unique<State>()) {
  PipeSecurity security;
  const std::wstring wide = win32::widen(name_);
  state_->pipe = CreateNamedPipeW(
      wide.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      PIPE_BUFFER_BYTES, PIPE_BUFFER_BYTES, 0, &security.attributes);
  if (state_->pipe == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED || error == ERROR_PIPE_BUSY) throw PipeBusy(name_);
    throw std::system_error(static_cast<int>(error), std::system_category(), "CreateNamedPipeW");
  }
  state_->accept_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (state_->accept_event == nullptr) raise_last_error("CreateEventW");
}

PipeListener::~PipeListener() = default;

std::optional<PipeHandle> PipeListener::accept(const PipeEvent& stop) {
  OVERLAPPED overlapped{};
  overlapped.hEvent = state_->accept_event;
  ResetEvent(state_->accept_event);
  const auto connected = [&] {
    return PipeHandle(reinterpret_cast<std::intptr_t>(state_->pipe), disconnect_client);
  };
  // A failed accept leaves the instance disconnected, or every later
  // ConnectNamedPipe would fail the same way (a client that came and went
  // before the call leaves ERROR_NO_DATA behind).
  const auto fail = [&](DWORD error, const char* what) -> std::optional<PipeHandle> {
    DisconnectNamedPipe(state_->pipe);
    if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE) {
      throw PipeClosed("accept: winerror " + std::to_string(error));
    }
    throw std::system_error(static_cast<int>(error), std::system_category(), what);
  };
  if (!ConnectNamedPipe(state_->pipe, &overlapped)) {
    const DWORD error = GetLastError();
    if (error == ERROR_PIPE_CONNECTED) return connected();
    if (error != ERROR_IO_PENDING) return fail(error, "ConnectNamedPipe");
  }
  HANDLE handles[2] = {reinterpret_cast<HANDLE>(stop.native()), state_->accept_event};
  const DWORD result = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  DWORD ignored = 0;
  if (result != WAIT_OBJECT_0 + 1) {
    const DWORD error = GetLastError();
    CancelIoEx(state_->pipe, &overlapped);
    GetOverlappedResult(state_->pipe, &overlapped, &ignored, TRUE);
    if (result == WAIT_OBJECT_0) return std::nullopt;
    return fail(error, "WaitForMultipleObjects");
  }
  if (!GetOverlappedResult(state_->pipe, &overlapped, &ignored, FALSE)) {
    const DWORD error = GetLastError();
    DisconnectNamedPipe(state_->pipe);
    throw PipeClosed("accept: winerror " + std::to_string(error));
  }
  return connected();
}

bool peer_is_this_user(const PipeHandle&) {
  return true;
}

std::variant<PipeHandle, PipeOpenFailure> try_open_pipe(const std::string& name) {
  const std::wstring wide = win32::widen(name);
  HANDLE handle =
      CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    return PipeHandle(reinterpret_cast<std::intptr_t>(handle), close_handle);
  }
  const DWORD error = GetLastError();
  if (error == ERROR_PIPE_BUSY) return PipeOpenFailure::busy;
  if (error == ERROR_FILE_NOT_FOUND) return PipeOpenFailure::not_found;
  throw std::system_error(static_cast<int>(error), std::system_category(), "CreateFileW");
}

void wait_for_pipe(const std::string& name, int timeout_ms) noexcept {
  const std::wstring wide = win32::widen(name);
  WaitNamedPipeW(wide.c_str(), static_cast<DWORD>(std::max(0, timeout_ms)));
}

std::filesystem::path pipe_server_image(const PipeHandle& handle) {
  ULONG pid = 0;
  if (!GetNamedPipeServerProcessId(as_handle(handle.native()), &pid)) {
    raise_last_error("GetNamedPipeServerProcessId");
  }
  HANDLE raw = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (raw == nullptr) raise_last_error("OpenProcess");
  const win32::OwnedHandle process(raw);
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameExW(process.get(), nullptr, buffer.data(),
                                              static_cast<DWORD>(buffer.size()));
    if (length == 0) raise_last_error("GetModuleFileNameExW");
    if (length < buffer.size() - 1 || buffer.size() >= 32768) {
      return std::filesystem::path(std::wstring(buffer.data(), length));
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool same_executable(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::wstring left = windows_form(final_path(a));
  const std::wstring right = windows_form(final_path(b));
  if (left.empty() || right.empty()) return false;
  return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                              static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace sorrelvox::platform
