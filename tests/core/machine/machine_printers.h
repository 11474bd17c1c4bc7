/*
 * Each printer writes the value's name followed by the fields that tell two values apart.
 * GoogleTest finds a PrintTo through the namespace of its argument, so the overloads sit beside
 * the types they print, and the describe functions reuse them for messages that tests build
 * themselves.
 */
#pragma once

// Readable failure messages for the machine's values in GoogleTest output.

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>

#include "core/machine/step.h"

namespace sorrelvox {

inline std::string describe_hwnd(const Hwnd& hwnd) {
  return hwnd ? std::to_string(*hwnd) : std::string("null");
}

// False unless the specialization below matches and T is one of the variant's alternatives. It
// keeps the PrintTo templates from accepting unrelated types.
template <typename T, typename Variant>
inline constexpr bool is_alternative_of = false;
template <typename T, typename... Ts>
inline constexpr bool is_alternative_of<T, std::variant<Ts...>> = (std::is_same_v<T, Ts> || ...);

namespace fx {
inline void print_effect(const Effect& effect, std::ostream* os) {
  *os << effect_name(effect);
  std::visit(
      [os](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // The order of the branches matters: WriteHistory also has a seq, so the general seq
        // branch at the end would take it and lose the status. An effect that fits no branch
        // prints its name alone.
        if constexpr (std::is_same_v<E, WriteHistory>) {
          *os << "(" << e.seq << ", " << to_string(e.status) << ")";
        } else if constexpr (std::is_same_v<E, PlayCue>) {
          *os << "(" << to_string(e.kind) << ")";
        } else if constexpr (std::is_same_v<E, Notify>) {
          *os << "(" << to_string(e.code) << ")";
        } else if constexpr (std::is_same_v<E, SetSuppression>) {
          *os << "(" << (e.on ? "true" : "false") << ")";
        } else if constexpr (requires { e.seq; }) {
          *os << "(" << e.seq << ")";
        }
      },
      effect);
}
// GoogleTest prints a variant through its alternative, found here by ADL.
template <typename T>
requires is_alternative_of<T, Effect>
void PrintTo(const T& effect, std::ostream* os) {
  print_effect(effect, os);
}
}  // namespace fx

namespace ev {
template <typename T>
requires is_alternative_of<T, Event>
void PrintTo(const T& e, std::ostream* os) {
  // The name and seq helpers take the whole variant, so the single alternative is wrapped once for
  // both.
  const Event event = e;
  *os << event_name(event);
  if (auto seq = event_seq(event)) *os << "(" << *seq << ")";
}
}  // namespace ev

inline std::string describe(const Event& event) {
  std::ostringstream out;
  std::visit([&out](const auto& e) { ev::PrintTo(e, &out); }, event);
  return out.str();
}

// Flags appear only when they differ from the defaults: an enabled state gets no mark, and an
// active dictation shows withheld when deliver is false.
inline void PrintTo(const State& s, std::ostream* os) {
  *os << "{" << phase_name(s.phase) << (s.enabled ? "" : " disabled")
      << (s.pending_release ? " pending_release" : "") << " next_seq=" << s.next_seq;
  if (s.active) {
    *os << " active={seq=" << s.active->seq
        << " started_at=" << (s.active->started_at ? std::to_string(*s.active->started_at) : "null")
        << " hwnd=" << describe_hwnd(s.active->target_hwnd) << (s.active->toggle ? " toggle" : "")
        << (s.active->deliver ? "" : " withheld") << "}";
  }
  *os << " queue=[";
  for (const QueuedPress& q : s.queue) {
    *os << " {seq=" << q.seq << " hwnd=" << describe_hwnd(q.target_hwnd)
        << (q.toggle ? " toggle" : "") << (q.released ? " released" : "") << "}";
  }
  *os << " ]}";
}

inline std::string describe(const State& s) {
  std::ostringstream out;
  PrintTo(s, &out);
  return out.str();
}

}  // namespace sorrelvox
