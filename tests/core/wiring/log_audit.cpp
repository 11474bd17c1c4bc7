// Every end-to-end test process writes its log into a folder of its own;
// when the process ends, each file is searched for everything the tests
// forbade (the key and every transcript they used).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core_rig.h"
#include "log/log.h"

namespace sorrelvox::e2e {
namespace {

class LogAudit final : public testing::Environment {
 public:
  void SetUp() override { log::configure_logging(log_folder()); }
  void TearDown() override {
    log::shutdown_logging();
    for (const auto& entry : std::filesystem::directory_iterator(log_folder())) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      for (const std::string& secret : forbidden_in_logs()) {
        EXPECT_EQ(text.str().find(secret), std::string::npos)
            << entry.path().filename() << " holds a forbidden text";
      }
    }
  }
};

[[maybe_unused]] testing::Environment* const log_audit =
    testing::AddGlobalTestEnvironment(new LogAudit);

}  // namespace
}  // namespace sorrelvox::e2e
