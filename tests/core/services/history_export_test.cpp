/*
 * Checks the history export from record to file: how timestamps and the three formats are
 * rendered, which destination paths are accepted, and how the file is replaced. Path checking has
 * two stages, a purely textual one that takes the path style as an argument and one that looks at
 * the real file system. The rendering tests compare whole strings, so a change in spacing, quoting
 * or line endings shows up.
 */
#include "core/services/history_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/services/export_path.h"
#include "platform/atomic_file.h"
#include "support/common/child_process.h"
#include "support/common/temp_dir.h"

namespace sorrelvox::services {
namespace {

namespace fs = std::filesystem;

// 2024-05-01T12:00:00Z
constexpr std::int64_t NOON = 1714564800000;

// A fraction is written with six digits although the input is in milliseconds, so 250 becomes
// .250000. The value -1 needs rounding down: it is 999 ms into the last second of 1969, whereas
// plain integer division would give second 0 with a remainder of -1. The last value falls on a
// leap day in a century year that is divisible by 400.
TEST(ExportTimestamp, IsoUtcWithMicrosecondsOnlyForAFraction) {
  EXPECT_EQ(export_timestamp(NOON), "2024-05-01T12:00:00+00:00");
  EXPECT_EQ(export_timestamp(NOON + 250), "2024-05-01T12:00:00.250000+00:00");
  EXPECT_EQ(export_timestamp(NOON + 1), "2024-05-01T12:00:00.001000+00:00");
  EXPECT_EQ(export_timestamp(0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(export_timestamp(-1), "1969-12-31T23:59:59.999000+00:00");
  EXPECT_EQ(export_timestamp(951782400000), "2000-02-29T00:00:00+00:00");
}

// The second record packs the awkward cases together: a time with a fraction, an empty target_app,
// a line break and double quotes.
std::vector<ExportRecord> two_records() {
  return {{NOON, "inserted", "winword.exe", "Привет, мир"},
          {NOON + 1500, "left_on_clipboard", "", "line one\nsaid \"hi\""}};
}

TEST(RenderExport, JsonArrayIndentedByTwoWithCharactersAsThemselves) {
  EXPECT_EQ(render_export(ExportFormat::JSON, {}), "[]");
  EXPECT_EQ(render_export(ExportFormat::JSON, two_records()),
            "[\n"
            "  {\n"
            "    \"created_at\": \"2024-05-01T12:00:00+00:00\",\n"
            "    \"status\": \"inserted\",\n"
            "    \"target_app\": \"winword.exe\",\n"
            "    \"text\": \"Привет, мир\"\n"
            "  },\n"
            "  {\n"
            "    \"created_at\": \"2024-05-01T12:00:01.500000+00:00\",\n"
            "    \"status\": \"left_on_clipboard\",\n"
            "    \"target_app\": \"\",\n"
            "    \"text\": \"line one\\nsaid \\\"hi\\\"\"\n"
            "  }\n"
            "]");
}

// The comma forces quotes around the first text, while the empty target_app stays a bare empty
// field. In the second text each inner quote is doubled and the line break stays a lone LF; CRLF
// ends records only. A lone carriage return, as in x\ry, is also enough to require quotes.
TEST(RenderExport, CsvQuotesOnlyWhatNeedsItAndEndsEveryLineWithCrLf) {
  EXPECT_EQ(render_export(ExportFormat::CSV, {}), "created_at,status,target_app,text\r\n");
  EXPECT_EQ(
      render_export(ExportFormat::CSV, two_records()),
      "created_at,status,target_app,text\r\n"
      "2024-05-01T12:00:00+00:00,inserted,winword.exe,\"Привет, мир\"\r\n"
      "2024-05-01T12:00:01.500000+00:00,left_on_clipboard,,\"line one\nsaid \"\"hi\"\"\"\r\n");
  const std::vector<ExportRecord> cr = {{NOON, "inserted", "a,b", "x\ry"}};
  EXPECT_EQ(render_export(ExportFormat::CSV, cr),
            "created_at,status,target_app,text\r\n"
            "2024-05-01T12:00:00+00:00,inserted,\"a,b\",\"x\ry\"\r\n");
}

// Each block ends with its own newline, and one more goes between blocks but not after the last.
// An empty target_app leaves two spaces before the status.
TEST(RenderExport, TxtBlocksSeparatedByAnEmptyLine) {
  EXPECT_EQ(render_export(ExportFormat::TXT, {}), "");
  EXPECT_EQ(render_export(ExportFormat::TXT, two_records()),
            "[2024-05-01T12:00:00+00:00] winword.exe (inserted)\n"
            "Привет, мир\n"
            "\n"
            "[2024-05-01T12:00:01.500000+00:00]  (left_on_clipboard)\n"
            "line one\nsaid \"hi\"\n");
}

TEST(RenderExport, NoByteOrderMark) {
  for (const auto format : {ExportFormat::CSV, ExportFormat::TXT, ExportFormat::JSON}) {
    const std::string out = render_export(format, two_records());
    // rfind with position 0 can match only at the very start, so this is a prefix test; a mark
    // further in would not count.
    EXPECT_NE(out.rfind("\xEF\xBB\xBF", 0), 0u) << to_string(format);
  }
}

struct PathCase {
  const char* path;
  ExportFormat format;
  // Passed in rather than taken from the host, so both sets of rules are tested on every platform.
  PathStyle style;
  bool ok;
};

TEST(ExportPathText, AbsoluteLocalPathsWithTheFormatsExtension) {
  using F = ExportFormat;
  constexpr auto W = PathStyle::WINDOWS;
  constexpr auto P = PathStyle::POSIX;
  // The extension must fit the format but may be in any case, and a bare .csv with no name before
  // it is refused. Dots matter only as a whole path component: a..b.json passes, while a .. folder
  // does not.
  const PathCase cases[] = {
      {R"(C:\Users\me\history.csv)", F::CSV, W, true},
      {R"(c:/Users/me/history.JSON)", F::JSON, W, true},
      {R"(D:\notes.Txt)", F::TXT, W, true},
      {R"(C:\Users\me\history.csv)", F::JSON, W, false},
      {R"(\\server\share\history.csv)", F::CSV, W, false},
      {R"(\\?\C:\history.csv)", F::CSV, W, false},
      {R"(//server/share/history.csv)", F::CSV, W, false},
      {R"(C:history.csv)", F::CSV, W, false},
      {R"(history.csv)", F::CSV, W, false},
      {R"(\history.csv)", F::CSV, W, false},
      {R"(CC:\history.csv)", F::CSV, W, false},
      {R"(1:\history.csv)", F::CSV, W, false},
      {R"(C:\Users\..\Windows\history.csv)", F::CSV, W, false},
      {R"(C:\Users\.\history.csv)", F::CSV, W, false},
      {R"(C:\Users\history.csv\)", F::CSV, W, false},
      {R"(C:\Users\.csv)", F::CSV, W, false},
      {R"(C:\Users\historycsv)", F::CSV, W, false},
      {R"(C:\)", F::CSV, W, false},
      {"/home/me/history.csv", F::CSV, P, true},
      {"/home/me/History.CSV", F::CSV, P, true},
      {"/home/me/my history.txt", F::TXT, P, true},
      {"/home/me/a..b.json", F::JSON, P, true},
      {"/home/me/history.csv", F::TXT, P, false},
      {"home/me/history.csv", F::CSV, P, false},
      {"./history.csv", F::CSV, P, false},
      {"//server/history.csv", F::CSV, P, false},
      {"/home/me/../.ssh/history.csv", F::CSV, P, false},
      {"/home/me/./history.csv", F::CSV, P, false},
      {"/home/me/..", F::CSV, P, false},
      {"/home/me/history.csv/", F::CSV, P, false},
      {"C:\\history.csv", F::CSV, P, false},
      {"", F::CSV, P, false},
      {"   ", F::CSV, P, false},
      {"/", F::CSV, P, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(export_path_text_ok(c.path, c.format, c.style), c.ok) << c.path;
  }
  // The length of 21 is given because the constructor would otherwise stop at the NUL and leave
  // /home/me/hist, which would be refused merely for lacking the extension.
  const std::string with_nul("/home/me/hist\0ory.csv", 21);
  EXPECT_FALSE(export_path_text_ok(with_nul, ExportFormat::CSV, PathStyle::POSIX));
}

TEST(CheckedExportPath, RefusesMissingFoldersNonFilesAndLinks) {
  test::TempDir dir;
  fs::create_directory(dir / "sub");
  { std::ofstream(dir / "old.csv") << "old"; }
  { std::ofstream(dir / "elsewhere.csv") << "precious"; }
  fs::create_symlink(dir / "elsewhere.csv", dir / "link.csv");
  fs::create_symlink(dir / "nowhere.csv", dir / "dangling.csv");
  fs::create_directory(dir / "folder.csv");
  fs::create_symlink(dir / "sub", dir / "linked_sub");

  // Only the last component may not be a link: linked_sub/new.csv passes, link.csv does not.
  // dangling.csv is the subtle case, since a check that follows links would see a missing file,
  // just as for new.csv.
  const auto ok = [&](const fs::path& p) {
    return checked_export_path(p.string(), ExportFormat::CSV).has_value();
  };
  EXPECT_TRUE(ok(dir / "new.csv"));
  EXPECT_TRUE(ok(dir / "old.csv"));
  EXPECT_TRUE(ok(dir / "sub" / "new.csv"));
  EXPECT_TRUE(ok(dir / "linked_sub" / "new.csv"));
  EXPECT_FALSE(ok(dir / "missing" / "new.csv"));
  EXPECT_FALSE(ok(dir / "old.csv" / "new.csv"));
  EXPECT_FALSE(ok(dir / "link.csv"));
  EXPECT_FALSE(ok(dir / "dangling.csv"));
  EXPECT_FALSE(ok(dir / "folder.csv"));
  EXPECT_EQ(test::read_text(dir / "elsewhere.csv"), "precious");
}

TEST(AtomicReplace, NeverWritesThroughALinkPlantedAtTheStagingName) {
  test::TempDir dir;
  { std::ofstream(dir / "victim.txt") << "precious"; }
  const fs::path target = dir / "export.csv";
  // This relies on atomic_temp_path giving the same name for the same target each time; otherwise
  // the link would not lie in the way of the write.
  fs::create_symlink(dir / "victim.txt", platform::atomic_temp_path(target));
  platform::replace_file_atomically(target, "new contents");
  EXPECT_EQ(test::read_text(dir / "victim.txt"), "precious");
  EXPECT_EQ(test::read_text(target), "new contents");
  // symlink_status looks at the link itself, so a link left behind would be noticed even if its
  // target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(platform::atomic_temp_path(target))));
}

}  // namespace
}  // namespace sorrelvox::services
