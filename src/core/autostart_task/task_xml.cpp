/*
 * Produces the task document for schtasks.exe and reads such a document back into a TaskInfo.
 * Writing goes line by line through Writer, with the caller's strings escaped first. Reading feeds
 * the text to expat, whose callbacks drive a TaskReader: start and end keep a stack of element
 * names, and the text collected between them is interpreted when an element closes. finish() must
 * come last, and only after a successful parse.
 */
#include "core/autostart_task/task_xml.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "log/log.h"

namespace sorrelvox {

namespace {

log::Logger& logger() {
  static log::Logger& instance = log::get_logger("sorrelvox.autostart.task");
  return instance;
}

constexpr std::string_view CRLF = "\r\n";

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    // Only ASCII letters change, independent of the locale, which is enough for the fixed words
    // compared here.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c);
  });
  return out;
}

// Collects the document with two blanks of indent per depth and CRLF line ends. It escapes
// nothing, so text from outside must pass through xml_escape before it gets here.
class Writer {
 public:
  void line(int depth, std::string_view text) {
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
    out_ += text;
    out_ += CRLF;
  }
  void leaf(int depth, std::string_view name, std::string_view text) {
    line(depth, "<" + std::string(name) + ">" + std::string(text) + "</" + std::string(name) + ">");
  }
  // Callers wrap string literals in std::string_view because of this overload: a bare literal
  // would convert to bool in preference to string_view and be written as "true".
  void leaf(int depth, std::string_view name, bool value) {
    leaf(depth, name, value ? std::string_view("true") : std::string_view("false"));
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// Element paths below the root, in the task namespace; expat reports
// namespaced names as "namespace|local".
class TaskReader {
 public:
  TaskInfo info;

  void start(std::string_view name) {
    path_.push_back(local_name(name));
    // Drops the white space that stood between the parent's tag and this one.
    text_.clear();
  }
  // Expat may deliver the text of one element in several pieces, so it is appended, not assigned.
  void text(std::string_view chunk) { text_ += chunk; }
  void end() {
    // The full path tells equal names apart: Settings/Enabled is the task's own switch, while
    // Triggers/LogonTrigger/Enabled is ignored.
    const std::string joined = joined_path();
    if (joined == "Settings/Enabled") {
      // Only an explicit "false" disables the task; a document without this element reads as
      // enabled.
      if (lower(trim(text_)) == "false") disabled_ = true;
    } else if (joined == "Principals/Principal/RunLevel") {
      info.elevated = trim(text_) == "HighestAvailable";
    } else if (joined == "Actions/Exec/Command") {
      // With several Exec actions, the last command is the one kept.
      info.command = std::string(trim(text_));
    }
    path_.pop_back();
    text_.clear();
  }
  void finish() {
    info.exists = true;
    info.enabled = !disabled_;
  }

 private:
  // Below the root, whatever its name. Names outside the task namespace
  // never match a path.
  static std::string local_name(std::string_view name) {
    const auto bar = name.find('|');
    // The "?" cannot begin an XML element name, so a marked name equals none of the paths above,
    // yet it still takes its place on the stack for end() to pop.
    if (bar == std::string_view::npos) return "?" + std::string(name);
    if (name.substr(0, bar) != TASK_NAMESPACE) return "?" + std::string(name.substr(bar + 1));
    return std::string(name.substr(bar + 1));
  }
  std::string joined_path() const {
    std::string out;
    // Starts at 1 to leave out the root, so closing the root itself gives an empty path that
    // matches nothing.
    for (std::size_t i = 1; i < path_.size(); ++i) {
      const auto& part = path_[i];
      if (!out.empty()) out += '/';
      out += part;
    }
    return out;
  }

  std::vector<std::string> path_;
  std::string text_;
  bool disabled_ = false;
};

// Drops a leading declaration: it names UTF-16 while the text is decoded.
std::string_view without_declaration(std::string_view text) {
  text = trim(text);
  if (lower(text.substr(0, 5)) == "<?xml") {
    const auto end = text.find("?>");
    // A declaration that is never closed leaves no body, which parse_task_xml then reports as a
    // failed parse.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
  }
  return trim(text);
}

}  // namespace

// Escapes what element text needs: "A&B" becomes "A&amp;B". Quotes stay as they are, so the result
// is not fit for an attribute value.
std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

// "C:\Apps\x.exe" gives "C:\Apps", and a bare "x.exe" gives an empty string. Roots keep their
// slash: "/x" gives "/", and "C:\x.exe", with its slash at index 2, gives the first three
// characters, because "C:" alone would mean the current folder on that drive.
std::string folder_of(std::string_view exe) {
  const auto slash = exe.find_last_of("\\/");
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return std::string(exe.substr(0, 1));
  // "C:\\x.exe" keeps its drive's root.
  if (slash == 2 && exe[1] == ':') return std::string(exe.substr(0, 3));
  return std::string(exe.substr(0, slash));
}

std::string task_xml(std::string_view exe, std::string_view user, std::string_view working_dir,
                     bool elevated) {
  const std::string dir = xml_escape(working_dir.empty() ? folder_of(exe) : working_dir);
  const std::string who = xml_escape(user);
  Writer w;
  // The returned string is still UTF-8; the declaration becomes true once task_file_bytes has
  // converted it, so the two must change together.
  w.line(0, R"(<?xml version="1.0" encoding="UTF-16"?>)");
  // The reader accepts names in this namespace only, so both sides use the same constant.
  w.line(0, "<Task version=\"1.2\" xmlns=\"" + std::string(TASK_NAMESPACE) + "\">");
  w.line(1, "<RegistrationInfo>");
  w.leaf(2, "Author", std::string_view("Sorrelvox"));
  w.leaf(2, "Description", std::string_view("Запуск Sorrelvox при входе в Windows"));
  w.line(1, "</RegistrationInfo>");
  w.line(1, "<Principals>");
  w.line(2, R"(<Principal id="Author">)");
  w.leaf(3, "UserId", who);
  // Uses the user's interactive session, so no password has to be stored with the task.
  w.leaf(3, "LogonType", std::string_view("InteractiveToken"));
  w.leaf(3, "RunLevel", std::string_view(elevated ? "HighestAvailable" : "LeastPrivilege"));
  w.line(2, "</Principal>");
  w.line(1, "</Principals>");
  w.line(1, "<Settings>");
  // These two are written out because Task Scheduler would otherwise hold back or stop the task on
  // battery power.
  w.leaf(2, "DisallowStartIfOnBatteries", false);
  w.leaf(2, "StopIfGoingOnBatteries", false);
  // A duration of zero means no time limit; leaving the element out would bring back the default
  // of 72 hours.
  w.leaf(2, "ExecutionTimeLimit", std::string_view("PT0S"));
  // A second start is ignored while the task's first instance still runs.
  w.leaf(2, "MultipleInstancesPolicy", std::string_view("IgnoreNew"));
  w.leaf(2, "StartWhenAvailable", false);
  w.leaf(2, "RunOnlyIfNetworkAvailable", false);
  w.leaf(2, "AllowHardTerminate", true);
  w.leaf(2, "AllowStartOnDemand", true);
  w.leaf(2, "Enabled", true);
  w.leaf(2, "Hidden", false);
  w.leaf(2, "RunOnlyIfIdle", false);
  w.leaf(2, "WakeToRun", false);
  w.leaf(2, "Priority", std::string_view("7"));
  w.line(2, "<IdleSettings>");
  w.leaf(3, "StopOnIdleEnd", false);
  w.leaf(3, "RestartOnIdle", false);
  w.line(2, "</IdleSettings>");
  w.line(1, "</Settings>");
  w.line(1, "<Triggers>");
  w.line(2, "<LogonTrigger>");
  w.leaf(3, "Enabled", true);
  // Limits the trigger to this account; without it, the logon of any user would fire the task.
  w.leaf(3, "UserId", who);
  w.line(2, "</LogonTrigger>");
  w.line(1, "</Triggers>");
  // Context must equal the id of the Principal above, since that link decides the account and
  // rights the action runs with.
  w.line(1, R"(<Actions Context="Author">)");
  w.line(2, "<Exec>");
  w.leaf(3, "Command", xml_escape(exe));
  w.leaf(3, "WorkingDirectory", dir);
  w.line(2, "</Exec>");
  w.line(1, "</Actions>");
  w.line(0, "</Task>");
  return w.take();
}

TaskInfo parse_task_xml(std::string_view text) {
  // Empty output is answered without a warning, unlike text that fails to parse.
  if (trim(text).empty()) return TASK_ABSENT;
  const std::string_view body = without_declaration(text);

  // The '|' separator is what local_name splits on. The unique_ptr frees the parser on each way
  // out.
  const std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
      XML_ParserCreateNS("UTF-8", '|'), &XML_ParserFree);
  if (!parser) return TASK_ABSENT;
  TaskReader reader;
  // The callbacks capture nothing, as expat takes plain function pointers, and so reach the reader
  // through this pointer. It must outlive the XML_Parse call.
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(
      parser.get(),
      [](void* data, const XML_Char* name, const XML_Char**) {
        static_cast<TaskReader*>(data)->start(name);
      },
      [](void* data, const XML_Char*) { static_cast<TaskReader*>(data)->end(); });
  XML_SetCharacterDataHandler(parser.get(), [](void* data, const XML_Char* chunk, int length) {
    static_cast<TaskReader*>(data)->text(std::string_view(chunk, static_cast<std::size_t>(length)));
  });
  // XML_TRUE marks the text as complete, so a document that was cut off is an error. Whatever the
  // reader had gathered by then is discarded.
  if (body.empty() || XML_Parse(parser.get(), body.data(), static_cast<int>(body.size()),
                                XML_TRUE) != XML_STATUS_OK) {
    logger().warning("the scheduler's answer did not parse as a task");
    return TASK_ABSENT;
  }
  // Sets exists and enabled only now, so a partly read document cannot pass for a registered task.
  reader.finish();
  return reader.info;
}

}  // namespace sorrelvox
