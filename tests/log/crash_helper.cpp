// A small program that fails in the ways the crash guards must report. Run
// by crash_guards_test as: log_crash_helper <log folder> <mode> [role].
// The comments "site:<mode>" mark the lines the reports must name.
#include <sys/resource.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"

namespace {

constexpr const char* SECRET = "SECRET-gsk_live_0123456789";

[[noreturn]] void throw_secret() {
  throw std::runtime_error(std::string("bad header: Authorization: Bearer ") +
                           SECRET);  // site:thread-throw
}

void write_to_bad_address() {
  volatile std::uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 7;  // site:segv
}

int run(const std::string& mode, const std::string& role) {
  using namespace sorrelvox;
  if (mode == "thread-throw") {
    std::thread([] {
      log::set_thread_name("sorrelvox-test-worker");
      throw_secret();
    }).join();
  } else if (mode == "unnamed-thread-throw") {
    std::thread([] {
      throw std::logic_error(SECRET);  // site:unnamed-thread-throw
    }).join();
  } else if (mode == "main-throw") {
    const std::vector<int> empty;
    return empty.at(3);  // site:main-throw
  } else if (mode == "twice") {
    log::install_crash_guards(role);
    throw std::domain_error(SECRET);  // site:twice
  } else if (mode == "segv") {
    std::thread([] {
      log::set_thread_name("sorrelvox-test-worker");
      write_to_bad_address();
    }).join();
  } else if (mode == "abort") {
    std::abort();  // site:abort
  } else if (mode == "caught") {
    std::thread([] {
      log::set_thread_name("sorrelvox-test-worker");
      try {
        throw std::out_of_range(SECRET);  // site:caught
      } catch (...) {
        log::log_unhandled_exception();
      }
    }).join();
    log::get_logger("sorrelvox.main").info("still running");
    return 0;
  } else if (mode == "core-limit") {
    rlimit limit{};
    getrlimit(RLIMIT_CORE, &limit);
    std::printf("%llu\n", static_cast<unsigned long long>(limit.rlim_cur));
    return 0;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[2];
  const std::string role = argc > 3 ? argv[3] : "core";
  sorrelvox::log::configure_logging(argv[1]);

  // A thread that exists before the guards do, and fails after.
  std::atomic<bool> go{false};
  std::thread early;
  if (mode == "early-thread-throw") {
    early = std::thread([&go] {
      sorrelvox::log::set_thread_name("sorrelvox-early");
      while (!go.load())
        std::this_thread::yield();
      throw std::runtime_error(SECRET);  // site:early-thread-throw
    });
  }
  sorrelvox::log::install_crash_guards(role);
  if (early.joinable()) {
    go.store(true);
    early.join();
    return 0;
  }
  return run(mode, role);
}
