/*
 * Builds the switch for the platform it is compiled on and hands ownership to the caller. On
 * Windows the executable path, the account name and the registry are gathered here and passed to
 * RunKeyAutostart; elsewhere the folder and the executable go to DesktopEntryAutostart.
 */
#include "core/autostart/default_autostart.h"

#include <cstdlib>

#include "platform/executable_path.h"

#ifdef _WIN32
#include "core/autostart/autostart_rules.h"
#include "core/autostart/run_key_autostart.h"
#include "platform/user_registry.h"
#else
#include "core/autostart/desktop_entry_autostart.h"
#endif

namespace sorrelvox {

#ifdef _WIN32

namespace {

// The switch and the registry it reads, as one owner.
class WindowsAutostart final : public AutostartSwitch {
 public:
  WindowsAutostart(std::optional<std::string> exe, std::string principal)
      : registry_(platform::open_user_registry()),
        switch_(*registry_, TaskScheduler(), std::move(exe), std::move(principal)) {}
  AutostartState state() override { return switch_.state(); }
  AutostartState set_enabled(bool enabled) override { return switch_.set_enabled(enabled); }

 private:
  // Must stay declared before switch_, which keeps a reference to the registry. Members are built
  // in this order and destroyed in reverse, so the registry exists for the whole life of the
  // switch.
  std::unique_ptr<platform::UserRegistry> registry_;
  RunKeyAutostart switch_;
};

}  // namespace

std::unique_ptr<AutostartSwitch> make_default_autostart(const std::filesystem::path&) {
  const auto exe = platform::running_executable();
  // getenv answers null for an unset variable, and building a std::string from null is undefined,
  // hence the explicit nullopt. The same reason lies behind the empty fallback for USERNAME below.
  const auto env = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  };
  const char* user = std::getenv("USERNAME");
  return std::make_unique<WindowsAutostart>(
      exe ? std::optional<std::string>(exe->string()) : std::nullopt,
      principal_account(env, user != nullptr ? user : ""));
}

#else

std::unique_ptr<AutostartSwitch> make_default_autostart(const std::filesystem::path& config_home) {
  return std::make_unique<DesktopEntryAutostart>(config_home / "autostart",
                                                 platform::running_executable());
}

#endif

}  // namespace sorrelvox
