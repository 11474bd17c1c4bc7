/*
 * Checks the XML document that describes the scheduled task, the parser that reads such a document
 * back, and the decoding of the tool's raw bytes into UTF-8. Builder and parser are tested
 * together by a round trip and separately against fixed text, so an error made alike in both still
 * shows. The parser tests cover answers the builder would not write, such as absent elements,
 * another namespace or plain error text. The decoder tests give the same kinds of text in several
 * encodings.
 */
#include "core/autostart_task/task_xml.h"

#include <gtest/gtest.h>

#include "core/autostart_task/tool_output.h"
#include "support/log/capture.h"

namespace sorrelvox {
namespace {

// Returns what lies between the first open and the next close after it. A missing open gives a
// marker text, so a failed comparison shows the cause. If close is missing, the length is larger
// than what is left and substr returns the rest of the text.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const auto start = text.find(open);
  if (start == std::string::npos) return "<missing>";
  const auto end = text.find(close, start + open.size());
  return text.substr(start + open.size(), end - start - open.size());
}

TEST(TaskXml, DocumentLayout) {
  const std::string xml = task_xml(R"(C:\Program Files\Sorrelvox\sorrelvox.exe)", R"(HOME\ann)");
  // With start position 0, rfind can match only at the very beginning, so this checks the prefix
  // without searching the document.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<Task version=\"1.2\" "
                      "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\r\n",
                      0),
            0u);
  EXPECT_TRUE(xml.ends_with("</Task>\r\n"));
  // Every line ends in CR LF, none in a bare LF.
  for (std::size_t at = xml.find('\n'); at != std::string::npos; at = xml.find('\n', at + 1)) {
    // Guards the index at - 1 in the next line against a line feed as the first character.
    ASSERT_GT(at, 0u);
    EXPECT_EQ(xml[at - 1], '\r');
  }
  EXPECT_NE(xml.find("\r\n      <UserId>HOME\\ann</UserId>\r\n"), std::string::npos);
  EXPECT_NE(xml.find("\r\n  <Settings>\r\n    <DisallowStartIfOnBatteries>false<"),
            std::string::npos);
  // PT0S is a duration of zero, which the Task Scheduler takes as no time limit, so a program that
  // runs for days is not stopped.
  EXPECT_EQ(between(xml, "<ExecutionTimeLimit>", "<"), "PT0S");
  EXPECT_EQ(between(xml, "<RunLevel>", "<"), "HighestAvailable");
  EXPECT_EQ(between(xml, "<Command>", "<"), R"(C:\Program Files\Sorrelvox\sorrelvox.exe)");
  EXPECT_EQ(between(xml, "<WorkingDirectory>", "<"), R"(C:\Program Files\Sorrelvox)");
  EXPECT_EQ(between(xml, "<Description>", "<"), "Запуск Sorrelvox при входе в Windows");
  // The order of a task Windows wrote itself.
  std::size_t last = 0;
  // Each element has to be found further on than the one before it. The first match is used, so
  // the list names elements by where they first occur.
  for (const char* element :
       {"<RegistrationInfo>", "<Principals>", "<LogonType>", "<Settings>",
        "<StopIfGoingOnBatteries>", "<Priority>", "<IdleSettings>", "<RestartOnIdle>", "<Triggers>",
        "<LogonTrigger>", "<Actions Context=\"Author\">", "<Exec>", "<WorkingDirectory>"}) {
    const auto at = xml.find(element);
    ASSERT_NE(at, std::string::npos) << element;
    EXPECT_GT(at, last) << element;
    last = at;
  }
}

TEST(TaskXml, EscapesPathsAndHonoursTheOptions) {
  // The third argument replaces the folder derived from the program path, and the false asks for a
  // task without raised rights.
  const std::string xml = task_xml(R"(C:\R&D <x>\s.exe)", "me", R"(D:\work & play)", false);
  EXPECT_EQ(between(xml, "<Command>", "</"), R"(C:\R&amp;D &lt;x&gt;\s.exe)");
  EXPECT_EQ(between(xml, "<WorkingDirectory>", "</"), R"(D:\work &amp; play)");
  EXPECT_EQ(between(xml, "<RunLevel>", "<"), "LeastPrivilege");
  // Only the characters that matter in element text are replaced; both kinds of quote stay as they
  // are.
  EXPECT_EQ(xml_escape(R"(a"'&)"), R"(a"'&amp;)");
  // At the root of a drive the backslash is kept, because C: alone means the current folder on
  // that drive. An ordinary folder such as /opt gets no trailing separator.
  EXPECT_EQ(folder_of(R"(C:\s.exe)"), R"(C:\)");
  EXPECT_EQ(folder_of("/opt/s"), "/opt");
}

TEST(ParseTaskXml, ReadsWhatTheBuilderWrote) {
  // The ampersand is escaped by the builder and must come back as a single character.
  const TaskInfo info = parse_task_xml(task_xml(R"(C:\A&B\s.exe)", "me"));
  EXPECT_EQ(info, (TaskInfo{true, true, true, R"(C:\A&B\s.exe)"}));
  EXPECT_TRUE(info.starts_at_logon());
  EXPECT_FALSE(parse_task_xml(task_xml("x", "me", {}, false)).elevated);
}

// The declaration is written as <?XML and names UTF-16 although the string holds single bytes. The
// cases below expect the parser to accept both, since the text has already been decoded when it
// gets there.
std::string task(const std::string& settings, const std::string& principal,
                 const std::string& actions) {
  return "<?XML version=\"1.0\" encoding=\"UTF-16\"?>\n<Task version=\"1.2\" "
         "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">" +
         settings + principal + actions + "</Task>";
}

TEST(ParseTaskXml, Cases) {
  struct Case {
    std::string name;
    std::string text;
    TaskInfo expected;
  };
  const std::string principal =
      "<Principals><Principal><RunLevel>HighestAvailable</RunLevel></Principal></Principals>";
  const std::string exec = "<Actions><Exec><Command>  C:\\s.exe </Command></Exec></Actions>";
  // Missing elements have defaults: no Enabled means enabled, and no RunLevel means not elevated.
  // False is recognised in any letter case and with blanks around it, while the run level must
  // match exactly. An empty Command gives an empty string, which differs from no Command at all.
  // In the foreign namespace the Enabled element is not seen, so the task still reads as enabled.
  // Blank text means there is no task.
  const Case cases[] = {
      {"disabled in any case",
       task("<Settings><Enabled> FaLsE </Enabled></Settings>", principal, exec),
       {true, false, true, "C:\\s.exe"}},
      {"no settings", task("", principal, exec), {true, true, true, "C:\\s.exe"}},
      {"run level in other case",
       task("",
            "<Principals><Principal><RunLevel>highestavailable</RunLevel></Principal></Principals>",
            exec),
       {true, true, false, "C:\\s.exe"}},
      {"empty command",
       task("", "", "<Actions><Exec><Command/></Exec></Actions>"),
       {true, true, false, ""}},
      {"no command", task("", "", ""), {true, true, false, std::nullopt}},
      {"other namespace",
       "<Task xmlns=\"urn:other\"><Settings><Enabled>false</Enabled></Settings></Task>",
       {true, true, false, std::nullopt}},
      {"blank", "  \r\n ", TASK_ABSENT},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_task_xml(c.text), c.expected) << c.name;
}

TEST(ParseTaskXml, TextThatIsNotXmlIsAbsentWithOneWarning) {
  log::ScopedCapture capture(log::Level::INFO);
  EXPECT_EQ(parse_task_xml("ERROR: The system cannot find the file specified."), TASK_ABSENT);
  EXPECT_EQ(parse_task_xml("<Task><unclosed></Task>"), TASK_ABSENT);
  // Two bad inputs, plain text and unbalanced tags, leave exactly two messages, one for each.
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>(2, "the scheduler's answer did not parse as a task")));
}

// Taking int lets character literals and hex numbers stand in one list; each value is cut down to
// its low byte.
std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (const int v : values)
    out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST(DecodeToolOutput, EachEncodingTheToolWrites) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> input;
    std::string expected;
  };
  // Ж is U+0416, so its bytes are 16 04 in little-endian and 04 16 in big-endian order. The pair
  // D83C DFA4 joins to U+1F3A4, four bytes in UTF-8. A surrogate without its partner becomes the
  // replacement character, and the letter after it survives. That expected text is split in two
  // because a following "a" would be read as one more hex digit of the escape. Without a mark,
  // zero bytes after the letters point to UTF-16; other input is tried as UTF-8 before the
  // Cyrillic code pages.
  const Case cases[] = {
      {"utf-16le with mark", bytes({0xFF, 0xFE, '<', 0, 0x16, 0x04, '>', 0}), "<Ж>"},
      {"utf-16be with mark", bytes({0xFE, 0xFF, 0, '<', 0x04, 0x16, 0, '>'}), "<Ж>"},
      {"utf-16le without mark", bytes({'O', 0, 'K', 0}), "OK"},
      {"utf-16 surrogate pair", bytes({0xFF, 0xFE, 0x3C, 0xD8, 0xA4, 0xDF}), "\xF0\x9F\x8E\xA4"},
      {"utf-16 lone surrogate", bytes({0xFF, 0xFE, 0x3C, 0xD8, 'a', 0}),
       "\xEF\xBF\xBD"
       "a"},
      {"utf-8", bytes({0xD0, 0x96, '!'}), "Ж!"},
      // "ОШИБКА" in Windows-1251.
      {"windows-1251", bytes({0xCE, 0xD8, 0xC8, 0xC1, 0xCA, 0xC0}), "ОШИБКА"},
      // 0x98 is undefined in Windows-1251; code page 866 reads "Ш" "ц".
      {"cp866", bytes({0x98, 0xE6}), "Шц"},
      {"ascii", bytes({'S', 'U', 'C', 'C', 'E', 'S', 'S'}), "SUCCESS"},
      {"empty", {}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_tool_output(c.input), c.expected) << c.name;
}

}  // namespace
}  // namespace sorrelvox
