/*
 * Fills printf-style messages by translating each directive into an fmt specification.
 * format_message copies literal text, lets parse_directive read what follows a '%', and passes the
 * result with the next argument to render, which picks a text, integer, float or character path.
 * The argument's captured type decides what is printed: a value that does not suit its directive
 * falls back to text instead of failing. Directives without an argument stay as written, and
 * leftover arguments are listed at the end.
 */
#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "log/log.h"
#include "log/text_forms.h"

namespace sorrelvox::log {
namespace {

// One parsed printf directive, without its leading '%'.
struct Directive {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alternate = false;
  bool zero = false;
  // A view into the format string, as is the precision, so a Directive must not outlive that
  // string. A missing precision is nullopt while a bare '.' gives an empty view, which fmt_spec
  // turns into 0.
  std::string_view width;
  std::optional<std::string_view> precision;
  char conversion = 0;
};

constexpr std::string_view CONVERSIONS = "srdiuxXofFeEgGc";
constexpr std::string_view LENGTH_MODIFIERS = "hlLqjzt";
constexpr std::size_t MAX_FIELD_DIGITS = 3;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Parses the directive starting after '%' at `pos`; advances `pos` past it.
// nullopt when the text is not a directive this formatter knows.
std::optional<Directive> parse_directive(std::string_view format, std::size_t& pos) {
  // For "%08.3f" this yields zero set, width "8", precision "3" and conversion 'f'. On failure pos
  // stays at the character that stopped the parse, so the caller prints the part before it and
  // scans on from there: "%5q" comes out as "%5" and then a literal "q".
  Directive d;
  for (; pos < format.size(); ++pos) {
    const char c = format[pos];
    if (c == '-')
      d.left = true;
    else if (c == '+')
      d.plus = true;
    else if (c == ' ')
      d.space = true;
    else if (c == '#')
      d.alternate = true;
    else if (c == '0')
      d.zero = true;
    else
      break;
  }
  const std::size_t width_start = pos;
  while (pos < format.size() && is_digit(format[pos]))
    ++pos;
  d.width = format.substr(width_start, pos - width_start);
  if (pos < format.size() && format[pos] == '.') {
    const std::size_t precision_start = ++pos;
    while (pos < format.size() && is_digit(format[pos]))
      ++pos;
    d.precision = format.substr(precision_start, pos - precision_start);
  }
  // Length modifiers are skipped because the argument already carries its own type; "%lld" and
  // "%d" give the same result.
  while (pos < format.size() && LENGTH_MODIFIERS.find(format[pos]) != std::string_view::npos) {
    ++pos;
  }
  if (pos >= format.size() || CONVERSIONS.find(format[pos]) == std::string_view::npos) {
    return std::nullopt;
  }
  // A width or precision of thousands would make one log call pad or print
  // without end; no message needs one.
  if (d.width.size() > MAX_FIELD_DIGITS ||
      (d.precision && d.precision->size() > MAX_FIELD_DIGITS)) {
    return std::nullopt;
  }
  d.conversion = format[pos++];
  return d;
}

enum class Kind { TEXT, INTEGER, FLOAT };

// The fmt specification for a directive: "{:<08.3f}" and the like.
std::string fmt_spec(const Directive& d, Kind kind, char type) {
  // "%-8.2f" becomes "{:<8.2f}" and "%5s" becomes "{:>5s}". Text needs the explicit '>' because
  // fmt aligns strings to the left by default, where printf aligns them to the right.
  std::string spec = "{:";
  if (d.left)
    spec += '<';
  else if (kind == Kind::TEXT && !d.width.empty())
    spec += '>';
  if (kind != Kind::TEXT) {
    if (d.plus)
      spec += '+';
    else if (d.space)
      spec += ' ';
    if (d.alternate) spec += '#';
    // As in printf, '-' overrides '0'.
    if (d.zero && !d.left) spec += '0';
  }
  spec += d.width;
  // fmt rejects a precision on integers, so it is dropped for them.
  if (d.precision && kind != Kind::INTEGER) {
    spec += '.';
    spec += d.precision->empty() ? std::string_view("0") : *d.precision;
  }
  if (type != 0) spec += type;
  spec += '}';
  return spec;
}

// If fmt rejects the specification, the value is still printed, without width, sign or base.
template <class T>
std::string apply(const Directive& d, Kind kind, char type, const T& value) {
  try {
    return fmt::format(fmt::runtime(fmt_spec(d, kind, type)), value);
  } catch (const fmt::format_error&) {
    return fmt::format("{}", value);
  }
}

// Doubles are cut toward zero, so 3.9 gives 3. An unsigned value yields nullopt; render_integer
// deals with those before it calls this.
std::optional<std::int64_t> as_integer(const Arg::Value& value) {
  if (auto* v = std::get_if<std::int64_t>(&value)) return *v;
  if (auto* v = std::get_if<bool>(&value)) return *v ? 1 : 0;
  if (auto* v = std::get_if<double>(&value)) {
    if (!std::isfinite(*v)) return std::nullopt;
    // Converting a double outside the int64 range is undefined behaviour. The limit lies just
    // inside the range's end of about 9.223e18.
    if (*v >= 9.2e18 || *v <= -9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(*v);
  }
  return std::nullopt;
}

std::optional<double> as_float(const Arg::Value& value) {
  if (auto* v = std::get_if<double>(&value)) return *v;
  if (auto* v = std::get_if<std::int64_t>(&value)) return static_cast<double>(*v);
  if (auto* v = std::get_if<std::uint64_t>(&value)) return static_cast<double>(*v);
  if (auto* v = std::get_if<bool>(&value)) return *v ? 1.0 : 0.0;
  return std::nullopt;
}

// Quoting comes before padding, so a width counts the quotation marks as well. Only string values
// are quoted.
std::string render_text(const Directive& d, const Arg& arg, bool quoted) {
  std::string text;
  if (auto view = arg.text()) {
    text = quoted ? quoted_text(*view) : std::string(*view);
  } else {
    text = plain_text(arg);
  }
  if (d.width.empty() && !d.precision) return text;
  return apply(d, Kind::TEXT, 's', text);
}

std::string render_integer(const Directive& d, const Arg& arg, char type) {
  const auto& value = arg.value();
  // Unsigned values keep their own type, so those above the int64 maximum print in full.
  if (auto* u = std::get_if<std::uint64_t>(&value)) return apply(d, Kind::INTEGER, type, *u);
  if (auto* p = std::get_if<const void*>(&value)) {
    return apply(d, Kind::INTEGER, type, reinterpret_cast<std::uintptr_t>(*p));
  }
  // Negative numbers keep their sign in every base: -255 with %x prints "-ff", not the two's
  // complement form that C would print.
  if (auto i = as_integer(value)) return apply(d, Kind::INTEGER, type, *i);
  // Text given to a numeric directive keeps only width and precision: "abc" with "%05d" is padded
  // with spaces to "  abc".
  return render_text(d, arg, false);
}

std::string render_float(const Directive& d, const Arg& arg, char type) {
  if (auto f = as_float(arg.value())) return apply(d, Kind::FLOAT, type, *f);
  return render_text(d, arg, false);
}

std::string render_char(const Directive& d, const Arg& arg) {
  const auto code = as_integer(arg.value());
  // 0x10FFFF is the last Unicode code point. Strings also take this branch, and make_arg captures
  // a char as a string of one character.
  if (!code || *code < 0 || *code > 0x10FFFF) return render_text(d, arg, false);
  return render_text(d, Arg(utf8_encode(static_cast<char32_t>(*code))), false);
}

std::string render(const Directive& d, const Arg& arg) {
  // Must stay ahead of the switch so that no conversion, width or precision is applied to a
  // sensitive argument.
  if (arg.is_sensitive()) return std::string(REDACTED);
  switch (d.conversion) {
    case 's':
      return render_text(d, arg, false);
    case 'r':
      return render_text(d, arg, true);
    case 'd':
    case 'i':
    case 'u':
      return render_integer(d, arg, 'd');
    case 'x':
      return render_integer(d, arg, 'x');
    case 'X':
      return render_integer(d, arg, 'X');
    case 'o':
      return render_integer(d, arg, 'o');
    case 'c':
      return render_char(d, arg);
    // parse_directive admits only letters from CONVERSIONS, so what remains here is f, F, e, E, g
    // or G, which fmt takes unchanged as types.
    default:
      return render_float(d, arg, d.conversion);
  }
}

}  // namespace

std::optional<std::string_view> Arg::text() const noexcept {
  if (auto* view = std::get_if<std::string_view>(&value_)) return *view;
  // The view points into this Arg and is valid only while the Arg lives unchanged.
  if (auto* owned = std::get_if<std::string>(&value_)) return std::string_view(*owned);
  return std::nullopt;
}

std::string format_message(std::string_view format, std::span<const Arg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  std::size_t next_arg = 0;
  std::size_t pos = 0;
  while (pos < format.size()) {
    const std::size_t percent = format.find('%', pos);
    // Without a further '%', percent is npos and the length is huge; substr clamps it to the rest
    // of the format.
    out.append(format.substr(pos, percent - pos));
    if (percent == std::string_view::npos) break;
    pos = percent + 1;
    if (pos < format.size() && format[pos] == '%') {
      out += '%';
      ++pos;
      continue;
    }
    const auto directive = parse_directive(format, pos);
    // A rejected directive consumes no argument, so the next valid one gets it. With the single
    // argument 3, "%d of %d" gives "3 of %d".
    if (!directive || next_arg >= args.size()) {
      // Unknown or unfed directives stay visible as written.
      out.append(format.substr(percent, pos - percent));
      continue;
    }
    out += render(*directive, args[next_arg++]);
  }
  if (next_arg < args.size()) {
    out += " [unused:";
    for (; next_arg < args.size(); ++next_arg) {
      out += ' ';
      out += args[next_arg].is_sensitive() ? std::string(REDACTED) : quoted_form(args[next_arg]);
    }
    out += ']';
  }
  return out;
}

}  // namespace sorrelvox::log
