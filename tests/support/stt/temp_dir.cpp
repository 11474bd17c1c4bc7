/*
 * Creates a unique temporary folder and deletes it with its contents on destruction.
 */
#include "support/stt/temp_dir.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace sorrelvox::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sorrelvox-test-XXXXXX").string();
  // Overwrites the X's in place, so pattern becomes the real path.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // A failed removal must not throw from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace sorrelvox::test
