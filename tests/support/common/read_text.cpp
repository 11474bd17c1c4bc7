/*
 * Reads a whole file as raw bytes; one that cannot be opened gives an empty string.
 */
#include <fstream>

#include "support/common/child_process.h"

namespace sorrelvox::test {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string out;
  char chunk[4096];
  // The last, shorter chunk makes read() fail but still counts in gcount(): 5000 bytes arrive as
  // 4096 and 904.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    out.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  return out;
}

}  // namespace sorrelvox::test
