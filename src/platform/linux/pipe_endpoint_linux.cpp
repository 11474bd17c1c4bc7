// The core's pipe as a Unix-domain socket in a folder private to the user.
// The name is claimed by an flock on a lock file beside the socket, held for
// the listener's life, so two cores starting together cannot both take over
// a stale socket file; a socket that still answers a connect is never taken.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/pipe_endpoint.h"

namespace sorrelvox::platform {
namespace {

[[noreturn]] void raise_errno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void close_fd(std::intptr_t fd) noexcept {
  ::close(static_cast<int>(fd));
}

// Keeps a descriptor closed on every path.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

sockaddr_un address_of(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    throw std::system_error(ENAMETOOLONG, std::generic_category(), "socket path " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

int new_socket() {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) raise_errno("socket");
  return fd;
}

// 0 on success, otherwise the errno of a non-blocking connect.
int connect_to(int fd, const std::string& path) {
  const sockaddr_un address = address_of(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  return errno;
}

std::string session_part() {
  const char* session = std::getenv("XDG_SESSION_ID");
  if (session == nullptr || *session == '\0') session = std::getenv("DISPLAY");
  std::string out = session != nullptr ? session : "";
  // Outside text becomes part of a path: nothing but plain name characters.
  for (char& c : out) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) c = '_';
  }
  return out.empty() ? "0" : out;
}

void check_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) raise_errno("mkdir");
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) raise_errno("lstat");
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    throw PipeFolderUnsafe(folder);
  }
}

std::optional<ucred> peer_credentials(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials;
}

}  // namespace

std::string default_pipe_name() {
  const std::string uid = std::to_string(::getuid());
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::filesystem::path folder =
      runtime != nullptr && *runtime == '/'
          ? std::filesystem::path(runtime)
          : std::filesystem::temp_directory_path() / ("sorrelvox-" + uid);
  return (folder / ("sorrelvox-" + uid + "-" + session_part())).string();
}

struct PipeListener::State {
  Fd lock;
  Fd listener;
  ino_t socket_inode = 0;
};

PipeListener::PipeListener(std::string name)
    : name_(std::move(name)), state_(std::make_unique<State>()) {
  const std::filesystem::path path(name_);
  check_private_folder(path.parent_path().empty() ? "." : path.parent_path());

  state_->lock.reset(
      ::open((name_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (state_->lock.get() < 0) raise_errno("open lock file");
  if (::flock(state_->lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) throw PipeBusy(name_);
    raise_errno("flock");
  }

  state_->listener.reset(new_socket());
  const sockaddr_un address = address_of(name_);
  const auto bind_once = [&] {
    return ::bind(state_->listener.get(), reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) == 0;
  };
  if (!bind_once()) {
    if (errno != EADDRINUSE) raise_errno("bind");
    // Someone left the name behind. Only a socket of ours that refuses a
    // connect is stale; anything else still serves or squats.
    Fd probe(new_socket());
    const int refused = connect_to(probe.get(), name_);
    struct stat info {};
    const bool ours =
        ::lstat(name_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::getuid();
    if (refused != ECONNREFUSED || !ours) throw PipeBusy(name_);
    if (::unlink(name_.c_str()) != 0) raise_errno("unlink stale socket");
    if (!bind_once()) raise_errno("bind");
  }
  struct stat info {};
  if (::lstat(name_.c_str(), &info) == 0) state_->socket_inode = info.st_ino;
  if (::listen(state_->listener.get(), 4) != 0) raise_errno("listen");
}

PipeListener::~PipeListener() {
  state_->listener.reset();
  // Only the file this listener made goes; the lock is released after it.
  struct stat info {};
  if (::lstat(name_.c_str(), &info) == 0 && info.st_ino == state_->socket_inode) {
    ::unlink(name_.c_str());
  }
}

std::optional<PipeHandle> PipeListener::accept(const PipeEvent& stop) {
  for (;;) {
    pollfd entries[2] = {{static_cast<int>(stop.native()), POLLIN, 0},
                         {state_->listener.get(), POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) {
      if (errno == EINTR) continue;
      raise_errno("poll");
    }
    if (entries[0].revents != 0) return std::nullopt;
    const int client = ::accept4(state_->listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) return PipeHandle(client, close_fd);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) {
      continue;
    }
    raise_errno("accept");
  }
}

bool peer_is_this_user(const PipeHandle& handle) {
  const auto credentials = peer_credentials(static_cast<int>(handle.native()));
  return credentials.has_value() && credentials->uid == ::getuid();
}

std::variant<PipeHandle, PipeOpenFailure> try_open_pipe(const std::string& name) {
  Fd fd(new_socket());
  switch (connect_to(fd.get(), name)) {
    case 0:
      return PipeHandle(fd.release(), close_fd);
    case ENOENT:
    case ECONNREFUSED:
    case ENOTDIR:
      return PipeOpenFailure::not_found;
    case EAGAIN:
      return PipeOpenFailure::busy;
    default:
      raise_errno("connect");
  }
}

void wait_for_pipe(const std::string&, int timeout_ms) noexcept {
  // No wait-for-instance call exists for sockets; the backlog admits the
  // client once the listener takes it.
  ::poll(nullptr, 0, std::max(0, timeout_ms));
}

std::filesystem::path pipe_server_image(const PipeHandle& handle) {
  const auto credentials = peer_credentials(static_cast<int>(handle.native()));
  if (!credentials.has_value()) raise_errno("SO_PEERCRED");
  return std::filesystem::read_symlink("/proc/" + std::to_string(credentials->pid) + "/exe");
}

bool same_executable(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error) && !error) return true;
  const auto left = std::filesystem::weakly_canonical(a, error);
  if (error) return false;
  const auto right = std::filesystem::weakly_canonical(b, error);
  return !error && left == right;
}

}  // namespace sorrelvox::platform
