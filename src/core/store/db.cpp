/*
 * Opens SQLite connections to a database file, either to read and write or to read only. Both
 * kinds get the busy timeout straight after opening, so later statements wait for a lock instead
 * of failing at once. The read-only kind names its file by URI, because mode=ro is a query
 * parameter that SQLite reads only in that form.
 */
#include "core/store/db.h"

#include <sqlite3.h>

namespace sorrelvox::db {
namespace {

void apply_common_settings(Connection& conn) {
  sqlite3_busy_timeout(conn.handle(), BUSY_TIMEOUT_MS);
}

// Slash and colon pass too, which keeps folder separators and the drive letter intact.
bool is_unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
}

}  // namespace

std::string file_uri(const std::filesystem::path& path, std::string_view query) {
  const std::filesystem::path absolute = std::filesystem::absolute(path).lexically_normal();
  const std::u8string generic = absolute.generic_u8string();
  std::string uri = "file:";
  // A drive-letter path ("C:/...") needs the empty authority form.
  if (absolute.has_root_name()) uri += "///";
  static constexpr char HEX[] = "0123456789ABCDEF";
  // Escapes byte by byte: a space becomes %20 and a two-byte letter two escapes. A ? or # in a
  // file name is escaped as well, so it cannot end the path early.
  for (char8_t ch : generic) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += HEX[c >> 4];
      uri += HEX[c & 0x0f];
    }
  }
  if (!query.empty()) {
    uri += '?';
    uri += query;
  }
  return uri;
}

Connection connect(const std::filesystem::path& path) {
  const std::u8string name = path.u8string();
  Connection conn = Connection::open(std::string(name.begin(), name.end()),
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  apply_common_settings(conn);
  // Freed pages are overwritten with zeros, so deleted history does not
  // linger in the file's free space.
  conn.exec_script("PRAGMA secure_delete = ON");
  return conn;
}

Connection connect_read_only(const std::filesystem::path& path) {
  Connection conn =
      Connection::open(file_uri(path, "mode=ro"), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  apply_common_settings(conn);
  return conn;
}

}  // namespace sorrelvox::db
