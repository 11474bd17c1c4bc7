/*
 * Brings up a private bus and a keyring daemon in a temporary folder, then points this process at
 * that bus. start() works in a fixed order, since the keyring needs the address the bus prints,
 * and then polls until an item can be stored. A failure leaves its reason in `failure_`, and
 * stop() clears away whatever had been started. The test environment holds the one session between
 * SetUp and TearDown.
 */
#include "secrets/secret_service.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

extern char** environ;

namespace sorrelvox::test {
namespace {

using Clock = std::chrono::steady_clock;
// One deadline covers both the wait for the bus address and the wait for the keyring, not 15
// seconds for each.
constexpr auto START_TIMEOUT = std::chrono::seconds(15);
constexpr auto STOP_TIMEOUT = std::chrono::seconds(3);
constexpr const char* KEYRING_PASSWORD = "test";

// Returns the pointer by reference so that SetUp can fill it and TearDown can empty it; it is null
// before and after.
std::unique_ptr<SecretServiceSession>& current() {
  static std::unique_ptr<SecretServiceSession> session;
  return session;
}

// The process environment with some names replaced and some removed.
std::vector<std::string> child_environment(const std::vector<std::string>& set,
                                           const std::vector<std::string>& unset) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string item(*entry);
    // Names are compared without their values: with "HOME=/tmp/x" in `set`, an inherited
    // "HOME=/home/me" is dropped here and the new entry is added at the end. The child so gets no
    // second, conflicting HOME.
    const std::string name = item.substr(0, item.find('='));
    bool replaced = false;
    for (const auto& s : set)
      replaced |= s.substr(0, s.find('=')) == name;
    for (const auto& u : unset)
      replaced |= u == name;
    if (!replaced) out.push_back(item);
  }
  out.insert(out.end(), set.begin(), set.end());
  return out;
}

// The pointers lead into the strings of `items`, which must outlive the result and stay unchanged.
// The closing null marks the end of the array for execve.
std::vector<char*> c_strings(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& item : items)
    out.push_back(item.data());
  out.push_back(nullptr);
  return out;
}

// The full path of a program found on PATH, or "" when there is none.
std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    // With PATH "/a:/b" this tries /a first, then /b. On the last entry `colon` is npos, so substr
    // takes all that is left and the loop ends below.
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// Starts `argv` with the given stdin and stdout descriptors (-1: /dev/null).
// The child is ended with this process, however it ends, so a crashed test
// leaves no daemon behind.
pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env, int in_fd, int out_fd) {
  // The lookup and both pointer arrays are finished before fork. Another thread may hold the
  // allocator's lock at that moment, and a child that allocated memory could then hang.
  const std::string program = find_program(argv[0]);
  if (program.empty()) return -1;
  auto args = c_strings(argv);
  auto envp = c_strings(env);
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  // Taken before fork so the child can tell whether its parent died before the death signal was
  // set up; in that case no signal would come, and it exits by itself.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    // The copies made by dup2 do not carry the close-on-exec flag, so they survive execve while
    // the original pipe ends are closed.
    dup2(in_fd >= 0 ? in_fd : null_fd, 0);
    dup2(out_fd >= 0 ? out_fd : null_fd, 1);
    dup2(null_fd, 2);
    execve(program.c_str(), args.data(), envp.data());
    _exit(127);
  }
  if (null_fd >= 0) close(null_fd);
  return pid;
}

// Also collects the child's exit status, after which the system may reuse the pid. Once this has
// returned true, the caller must not signal or wait for that pid again.
bool exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

void terminate(pid_t pid) noexcept {
  // A pid of -1 means the daemon was not started; kill() would take it as every process this user
  // may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto deadline = Clock::now() + STOP_TIMEOUT;
  while (Clock::now() < deadline) {
    if (exited(pid)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // SIGKILL cannot be caught, so the blocking wait that follows collects the child instead of
  // leaving a zombie.
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

// Reads one line from `fd`, waiting until `deadline`.
std::string read_line(int fd, Clock::time_point deadline) {
  // Reads one byte at a time so that nothing after the newline is taken from the pipe. At end of
  // input, on an error or at the deadline it returns what has arrived so far, which may be empty
  // or part of a line.
  std::string line;
  while (Clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A negative timeout would make poll wait without limit, so a deadline that has just passed
    // counts as 0.
    if (poll(&p, 1, static_cast<int>(left > 0 ? left : 0)) <= 0) break;
    char c = 0;
    if (read(fd, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

// Static, so the returned address stays valid. The entry with a null name ends the attribute list.
const SecretSchema* probe_schema() {
  static const SecretSchema schema = {
      "org.sorrelvox.TestProbe",
      SECRET_SCHEMA_NONE,
      {{"probe", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

// Whether the keyring answers: an item can be stored and cleared.
bool keyring_answers(std::string& failure) {
  // Storing an item exercises the bus, the service and the unlocked default collection at once.
  // Only a store error sets `failure`; an error while clearing the probe is dropped.
  GError* error = nullptr;
  const gboolean stored =
      secret_password_store_sync(probe_schema(), SECRET_COLLECTION_DEFAULT, "probe", "probe",
                                 nullptr, &error, "probe", "1", static_cast<const char*>(nullptr));
  if (error != nullptr) {
    failure = error->message != nullptr ? error->message : "store failed";
    g_error_free(error);
    return false;
  }
  secret_password_clear_sync(probe_schema(), nullptr, &error, "probe", "1",
                             static_cast<const char*>(nullptr));
  if (error != nullptr) g_error_free(error);
  return stored != FALSE;
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  // The stream is flushed and closed on return, so a daemon started afterwards finds the whole
  // text.
  std::ofstream out(path);
  out << text;
}

}  // namespace

SecretServiceSession::SecretServiceSession() {
  // The filesystem calls in start() can throw; their message becomes the failure text, which keeps
  // the constructor's promise not to throw.
  try {
    available_ = start();
  } catch (const std::exception& error) {
    failure_ = error.what();
    available_ = false;
  }
  if (!available_) stop();
}

SecretServiceSession::~SecretServiceSession() {
  stop();
}

bool SecretServiceSession::start() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "sorrelvox-keyring-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    failure_ = "no temporary folder";
    return false;
  }
  home_ = pattern;
  const auto runtime = home_ / "run";
  std::filesystem::create_directories(runtime);
  // Replaces the whole mode, leaving access to the owner alone as XDG_RUNTIME_DIR requires.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

  // A bus of our own that activates nothing: only our keyring serves it.
  const auto config = home_ / "bus.conf";
  write_file(config,
             "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
             "<busconfig>\n  <type>session</type>\n  <keep_umask/>\n"
             "  <listen>unix:dir=" +
                 runtime.string() +
                 "</listen>\n"
                 "  <auth>EXTERNAL</auth>\n"
                 "  <policy context=\"default\">\n"
                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                 "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                 "  </policy>\n</busconfig>\n");

  const auto deadline = Clock::now() + START_TIMEOUT;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    failure_ = "no pipe";
    return false;
  }
  bus_pid_ = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile",
                    "--print-address"},
                   child_environment({}, {}), -1, out[1]);
  // While this process held a write end, the death of the daemon would not show as end of input,
  // and read_line would wait until the deadline.
  close(out[1]);
  if (bus_pid_ < 0) {
    close(out[0]);
    failure_ = "dbus-daemon could not be started (is the dbus package installed?)";
    return false;
  }
  // The configuration names only a folder to listen in, so the socket's actual address is known
  // only from this line.
  bus_address_ = read_line(out[0], deadline);
  close(out[0]);
  if (bus_address_.empty()) {
    failure_ = "dbus-daemon printed no address";
    return false;
  }

  int in[2];
  // Close-on-exec matters here: a keyring that inherited the write end would keep its own input
  // open and never see the end of it.
  if (pipe2(in, O_CLOEXEC) != 0) {
    failure_ = "no pipe";
    return false;
  }
  keyring_pid_ =
      spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
            child_environment({"HOME=" + home_.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                               "XDG_DATA_HOME=" + (home_ / "data").string(),
                               "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                               "DBUS_SESSION_BUS_ADDRESS=" + bus_address_},
                              {"DISPLAY", "WAYLAND_DISPLAY", "GNOME_KEYRING_CONTROL"}),
            in[0], -1);
  close(in[0]);
  if (keyring_pid_ < 0) {
    close(in[1]);
    failure_ = "gnome-keyring-daemon could not be started (is gnome-keyring installed?)";
    return false;
  }
  // The unlock password is read up to end of input.
  const std::size_t length = std::strlen(KEYRING_PASSWORD);
  // A few bytes fit in the pipe's buffer, so the write does not wait for the daemon to read.
  const bool written = write(in[1], KEYRING_PASSWORD, length) == static_cast<ssize_t>(length);
  close(in[1]);
  if (!written) {
    failure_ = "the keyring took no password";
    return false;
  }

  // From here on, libsecret in this process talks to our bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
  // Tells stop() that a shared bus connection may exist by now and has to be let go.
  exported_ = true;
  std::string last;
  while (Clock::now() < deadline) {
    if (exited(keyring_pid_)) {
      // exited() has already collected this child, so the pid is forgotten before stop() could
      // signal it.
      keyring_pid_ = -1;
      failure_ = "gnome-keyring-daemon exited during start-up";
      return false;
    }
    if (keyring_answers(last)) return true;
    // Before the keyring owns its name, the service is simply absent; a
    // fresh proxy is needed to see it appear.
    secret_service_disconnect();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  failure_ = "the keyring did not answer in time: " + last;
  return false;
}

void SecretServiceSession::stop() noexcept {
  if (exported_) {
    // The shared session connection would end the process when the bus
    // goes away; let go of it first.
    secret_service_disconnect();
    GError* error = nullptr;
    // Returns a new reference to the process-wide shared connection, so the flag set below applies
    // to the one other users hold; the reference is given back at the end.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error != nullptr) g_error_free(error);
    if (bus != nullptr) {
      g_dbus_connection_set_exit_on_close(bus, FALSE);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
  }
  // The keyring goes before the bus it is connected to. Resetting each pid, and clearing the
  // folder below, lets the destructor call stop() again after a failed start without effect.
  terminate(keyring_pid_);
  keyring_pid_ = -1;
  terminate(bus_pid_);
  bus_pid_ = -1;
  if (!home_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
    home_.clear();
  }
  bus_address_.clear();
  exported_ = false;
}

void SecretServiceEnvironment::SetUp() {
  // A session that failed to start is kept too, so that skipped tests can print its reason.
  current() = std::make_unique<SecretServiceSession>();
}

void SecretServiceEnvironment::TearDown() {
  current().reset();
}

const SecretServiceSession* SecretServiceEnvironment::session() noexcept {
  return current().get();
}

}  // namespace sorrelvox::test
