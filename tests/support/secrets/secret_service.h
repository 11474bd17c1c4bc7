#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace sorrelvox::test {

// A private Secret Service for tests: a D-Bus session bus of its own and a
// gnome-keyring-daemon whose login keyring is unlocked with a fixed test
// password, both in a temporary HOME, never the user's. While it runs, the
// process's DBUS_SESSION_BUS_ADDRESS points at that bus, so libsecret talks
// to it. Start it before libsecret is first used; stop it only when nothing
// uses libsecret any more.
class SecretServiceSession {
 public:
  // Starts both daemons and waits (at most a few seconds) until the keyring
  // stores items. Never throws: see available().
  SecretServiceSession();
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;
  ~SecretServiceSession();

  bool available() const noexcept { return available_; }
  // Why the service could not be started ("" when it runs).
  const std::string& failure() const noexcept { return failure_; }
  const std::string& bus_address() const noexcept { return bus_address_; }

 private:
  bool start();
  void stop() noexcept;

  std::filesystem::path home_;
  std::string bus_address_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
  bool exported_ = false;  // the process environment points at our bus
  bool available_ = false;
  std::string failure_;
};

// Runs one SecretServiceSession around every test of the executable.
// Register it once per test executable:
//   ::testing::AddGlobalTestEnvironment(new SecretServiceEnvironment);
class SecretServiceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  // The running session, or nullptr outside the environment.
  static const SecretServiceSession* session() noexcept;
};

}  // namespace sorrelvox::test

// Skips the current test, with the reason, when no Secret Service runs.
#define SORRELVOX_REQUIRE_SECRET_SERVICE()                                            \
  do {                                                                                \
    const auto* sv_session_ = ::sorrelvox::test::SecretServiceEnvironment::session(); \
    if (sv_session_ == nullptr || !sv_session_->available()) {                        \
      GTEST_SKIP() << "no Secret Service could be started for this test: "            \
                   << (sv_session_ == nullptr ? "environment not registered"          \
                                              : sv_session_->failure());              \
    }                                                                                 \
  } while (false)
