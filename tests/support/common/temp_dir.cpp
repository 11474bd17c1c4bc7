/*
 * Creates a fresh folder under the system's temporary directory and deletes it, contents included,
 * on destruction. Creating the folder is itself the test that its name is new, so two tests
 * running at once do not end up sharing one.
 */
#include "support/common/temp_dir.h"

#include <stdlib.h>

#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace sorrelvox::test {

#ifdef _WIN32
// The C runtime has no mkdtemp: random names until one is new.
TempDir::TempDir() {
  std::random_device random;
  constexpr std::string_view LETTERS = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "sorrelvox-test-";
    for (int i = 0; i < 8; ++i)
      name += LETTERS[random() % LETTERS.size()];
    const std::filesystem::path candidate = std::filesystem::temp_directory_path() / name;
    // False means the name is already taken, so the next attempt draws another; other errors
    // throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no fresh temporary folder");
}
#else
TempDir::TempDir() {
  // mkdtemp overwrites the six X's in place, so it needs a writable string, which then holds the
  // real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "sorrelvox-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
}
#endif

TempDir::~TempDir() {
  // The overloads that take an error code do not throw on a failed removal, which in a destructor
  // would end the process.
  std::error_code ignored;
  // Give back permissions a test may have taken away, then remove.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace sorrelvox::test
