// Binding texts and the wire form from any bytes: a readable text survives
// its canonical round trip, and whatever map is stored comes out of
// normalisation valid, stable, and with a working push-to-talk binding.
#include <algorithm>
#include <set>

#include "core/hooks/binding_wire.h"
#include "fuzz_support.h"
#include "json/bounded_parse.h"

namespace {

using namespace sorrelvox;

// Text that does not parse is a valid outcome and ends the check; the promises below hold only for
// text that was accepted.
void check_text_round_trip(std::string_view text) {
  const std::optional<Binding> binding = parse_binding(std::string_view(text));
  if (!binding) return;
  const std::string canonical = binding->text();
  const std::optional<Binding> again = parse_binding(std::string_view(canonical));
  fuzz::check(again && *again == *binding, "the canonical text reads back as the same binding");
  fuzz::check(again->text() == canonical, "the canonical text is a fixed point");
  fuzz::check(!binding->display().empty(), "every binding has a human form");
}

void check_normalized(const WireBindings& wire) {
  // Shared by all actions, so a binding is caught when it repeats within one action as well as
  // across two.
  std::set<Binding> seen;
  for (const Action action : ACTIONS) {
    const auto it = wire.find(to_string(action));
    fuzz::check(it != wire.end(), "every action is present");
    fuzz::check(it->second.size() <= MAX_PER_ACTION, "at most four bindings an action");
    for (const std::string& text : it->second) {
      const std::optional<Binding> binding = parse_binding(std::string_view(text));
      fuzz::check(binding && binding->text() == text, "entries are readable and canonical");
      fuzz::check(!binding_refusal(*binding), "no refused binding is stored");
      fuzz::check(seen.insert(*binding).second, "no binding on two actions");
    }
    // The validator returns something only when it objects. It gets the whole map too, so it
    // judges each list next to the other actions' bindings.
    fuzz::check(!validate_bindings(to_string(action), it->second, &wire),
                "the validator accepts what normalisation keeps");
  }
  fuzz::check(!wire.at("ptt").empty(), "push-to-talk keeps a binding");
  // Feeds the result back in without a legacy code: a second pass must change nothing.
  fuzz::check(normalize_bindings(nlohmann::json(wire), std::nullopt) == wire,
              "normalisation is stable");
  const BindingTable table = table_from_wire(wire);
  for (const Action action : ACTIONS) {
    // Compares counts only, which would show an entry lost on the way into the table.
    fuzz::check(table.for_action(action).size() == wire.at(std::string(to_string(action))).size(),
                "the table holds what the map holds");
  }
}

}  // namespace

// Splits the input in three: a binding text up to a newline, one byte for the legacy code, and the
// rest as JSON. The order of the reads is the input format, so changing it gives saved inputs a
// new meaning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  check_text_round_trip(in.piece('\n'));
  const std::uint8_t legacy = in.byte();
  // Even bytes mean no legacy code. Odd ones spread from 1 * 37 - 100 = -63 to 255 * 37 - 100 =
  // 9335, so negative and large codes both occur.
  const std::optional<std::int64_t> ptt_code =
      legacy % 2 == 0 ? std::nullopt : std::optional<std::int64_t>(legacy * 37 - 100);
  const std::optional<nlohmann::json> raw = parse_outside_json(in.rest());
  // Bytes that are not accepted as JSON become a null value, so normalisation has to produce a
  // valid map from nothing as well.
  check_normalized(normalize_bindings(raw ? *raw : nlohmann::json(), ptt_code));
  return 0;
}
