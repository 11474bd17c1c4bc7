/*
 * Checks that a registry keeps one window per name: it builds a window when none is alive, raises
 * it both after building and when it is still open, and can replace all live windows in one pass.
 * Each fake window writes its build, raise and destroy steps into the fixture's journal, and the
 * tests compare that journal in order. A test closes a window as the user would by clearing its
 * flag in the fixture's map.
 */
#include "ui/window_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sorrelvox::ui {
namespace {

using ::testing::ElementsAre;

// A window that writes what happens to it into a shared journal.
class JournalWindow final : public RegisteredWindow {
 public:
  JournalWindow(std::string name, std::vector<std::string>& journal, bool& alive)
      : name_(std::move(name)), journal_(journal), alive_(alive) {
    alive_ = true;
    journal_.push_back("build " + name_);
  }
  bool alive() const override { return alive_; }
  void show_and_raise() override { journal_.push_back("raise " + name_); }
  void destroy() override {
    alive_ = false;
    journal_.push_back("destroy " + name_);
  }

 private:
  std::string name_;
  std::vector<std::string>& journal_;
  bool& alive_;
};

class RegistryTest : public ::testing::Test {
 protected:
  // The flag is looked up when the builder runs; std::map keeps the reference valid while other
  // names are inserted.
  WindowRegistry::Builder builder(const std::string& name) {
    return [this, name] { return std::make_unique<JournalWindow>(name, journal, alive[name]); };
  }
  void open(const std::string& name) { registry.raise_or_build(name, builder(name)); }

  WindowRegistry registry;
  std::vector<std::string> journal;
  std::map<std::string, bool> alive;
};

TEST_F(RegistryTest, OpeningAnOpenWindowRaisesItAndAClosedOneIsBuiltAfresh) {
  open("history");
  open("history");
  alive["history"] = false;  // the user closed it
  open("history");
  EXPECT_THAT(journal, ElementsAre("build history", "raise history", "raise history",
                                   "build history", "raise history"));
}

TEST_F(RegistryTest, RebuildReplacesTheLiveWindowsInTheOrderFirstOpened) {
  open("settings");
  open("history");
  open("settings");  // raising does not move it
  journal.clear();
  registry.rebuild_alive();
  EXPECT_THAT(journal, ElementsAre("destroy settings", "destroy history", "build settings",
                                   "raise settings", "build history", "raise history"));

  // A closed window is neither destroyed nor built again, and its name leaves the alive list.
  alive["settings"] = false;
  journal.clear();
  registry.rebuild_alive();
  EXPECT_THAT(journal, ElementsAre("destroy history", "build history", "raise history"));
  EXPECT_THAT(registry.alive_names(), ElementsAre("history"));
}

}  // namespace
}  // namespace sorrelvox::ui
