#include "core/tray/notice_text.h"

namespace sorrelvox {

namespace {

// The byte length of the UTF-8 sequence starting at `lead`, 1 for a byte
// that cannot start one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

}  // namespace

std::string cut_to_utf16_units(std::string_view text, std::size_t max_units) {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = sequence_length(static_cast<unsigned char>(text[at]));
    if (at + length > text.size()) length = 1;
    const std::size_t needs = length == 4 ? 2 : 1;
    if (units + needs > max_units) break;
    units += needs;
    at += length;
  }
  return std::string(text.substr(0, at));
}

}  // namespace sorrelvox
