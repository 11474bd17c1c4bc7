/*
 * Turns a log record into text and decides whether a handler takes it. A handler accepts a record
 * only when its filters all pass it, so one without filters takes everything. format_record builds
 * the head line from time, level, logger and Record::text, then adds lines for a failure.
 */
#include "log/record.h"

#include <algorithm>

#include "log/text_forms.h"
#include "log/timestamp.h"

namespace sorrelvox::log {

bool Record::carries_sensitive() const noexcept {
  return message.is_sensitive() ||
         std::any_of(args.begin(), args.end(), [](const Arg& arg) { return arg.is_sensitive(); });
}

std::string Record::text() const {
  std::string raw;
  if (auto format = message.text()) {
    // Like printf-style logging elsewhere: without arguments the message is
    // taken as it is, so "100%" needs no doubling.
    raw = args.empty() ? std::string(*format) : format_message(*format, args);
  } else {
    // A message that is not text is rendered first; with arguments, that rendering is the format
    // string.
    raw = plain_text(message);
    if (!args.empty()) raw = format_message(raw, args);
  }
  return printable_line(raw);
}

void Handler::add_filter(std::shared_ptr<const Filter> filter) {
  // Null is dropped here because accepts calls through each stored pointer.
  if (filter) filters_.push_back(std::move(filter));
}

bool Handler::accepts(const Record& record) const {
  return std::all_of(filters_.begin(), filters_.end(),
                     [&record](const auto& filter) { return filter->passes(record); });
}

std::string format_record(const Record& record) {
  char stamp[TIMESTAMP_CHARS];
  format_timestamp(record.wall_ms, utc_offset_at(record.wall_ms), stamp);
  std::string out(stamp, TIMESTAMP_CHARS);
  out += ' ';
  out += to_string(record.level);
  out += ' ';
  out += record.logger;
  out += ' ';
  out += record.text();
  out += "\r\n";
  if (const Failure* failure = record.failure) {
    out += "  ";
    out += printable_line(failure->type);
    out += " at ";
    out += printable_line(failure->where());
    out += "\r\n";
    // Frame 0 is already printed by where(), so three frames give two lines here and an empty list
    // gives none.
    for (std::size_t i = 1; i < failure->frames.size(); ++i) {
      out += "    called from ";
      out += printable_line(failure->frames[i]);
      out += "\r\n";
    }
  }
  return out;
}

}  // namespace sorrelvox::log
