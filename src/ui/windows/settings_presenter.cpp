/*
 * Carries settings between the core and a SettingsView: replies fill the view, and user actions
 * become requests sent over link_. A change is sent first, and the copies config_ and rules_ are
 * replaced only from what a reply brings back, so the widgets end up showing what the core
 * reports. start() hooks device updates and calls refresh(), whose four requests are answered one
 * by one, each filling its own part. The device page needs both config_ and devices_, so it is
 * refilled whenever either is replaced. The free functions convert between messages, list
 * positions and shown texts.
 */
#include "ui/windows/settings_presenter.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "i18n/translate.h"
#include "ui/windows/binding_label.h"
#include "ui/windows/mic_line.h"
#include "ui/windows/text_trim.h"

namespace sorrelvox::ui {

namespace {

using i18n::t;

// At this many bindings fill_bindings turns off the add button of the action's block.
constexpr std::size_t MAX_PER_ACTION = 4;

// An action named here can't lose its last binding through the view, because fill_bindings
// disables its remove button.
bool is_required(std::string_view action) {
  return action == "ptt";
}

// Gives the list position of a stored code. A missing or unknown code gives 0, so the choice shows
// its first entry rather than no selection.
template <std::size_t N>
int index_in(const std::array<std::string_view, N>& list, const std::optional<std::string>& code) {
  if (!code) return 0;
  const auto found = std::find(list.begin(), list.end(), *code);
  return found == list.end() ? 0 : static_cast<int>(found - list.begin());
}

Message typed(const char* type) {
  Message message = Message::object();
  message["type"] = type;
  return message;
}

// The texts of a list; other entries are skipped.
std::vector<std::string> texts_of(const Message& list) {
  // Skipped entries close the gap: ["a", 3, "b"] gives two texts, with "b" at position 1. Anything
  // but an array gives an empty list.
  std::vector<std::string> texts;
  if (!list.is_array()) return texts;
  for (const Message& entry : list) {
    if (entry.is_string()) texts.push_back(entry.get<std::string>());
  }
  return texts;
}

// Both fill_bindings and on_binding_remove read through this function, so a slot number from the
// view means the same position in both.
std::vector<std::string> binding_texts(const Message& config, std::string_view action) {
  // Kept in a local because the iterator below points into it.
  const Message bindings = object_field(config, "bindings");
  const auto list = bindings.find(action);
  if (list == bindings.end()) return {};
  return texts_of(*list);
}

}  // namespace

// Entries that aren't objects are dropped, and missing fields get defaults: {"pat": "a"} becomes
// an enabled rule with empty type and replacement.
std::vector<Rule> rules_from_list(const Message& list) {
  std::vector<Rule> rules;
  if (!list.is_array()) return rules;
  for (const Message& entry : list) {
    if (!entry.is_object()) continue;
    Rule rule;
    rule.type = text_field(entry, "type").value_or("");
    rule.pat = text_field(entry, "pat").value_or("");
    rule.repl = text_field(entry, "repl").value_or("");
    rule.enabled = bool_field(entry, "enabled").value_or(true);
    rules.push_back(std::move(rule));
  }
  return rules;
}

// Writes all four fields of each rule, so a default filled in by rules_from_list becomes explicit
// once the list is sent back.
Message rules_to_list(const std::vector<Rule>& rules) {
  Message list = Message::array();
  for (const Rule& rule : rules) {
    Message entry = Message::object();
    entry["type"] = rule.type;
    entry["pat"] = rule.pat;
    entry["repl"] = rule.repl;
    entry["enabled"] = rule.enabled;
    list.push_back(std::move(entry));
  }
  return list;
}

RuleItem rule_item(const Rule& rule) {
  // Only a known type has a translation key to build; an unknown one is shown as its raw text, so
  // the rule still appears in the list.
  const bool known = std::find(RULE_TYPES.begin(), RULE_TYPES.end(), rule.type) != RULE_TYPES.end();
  return RuleItem{known ? t("settings.rule.type." + rule.type) : rule.type, rule.pat, rule.repl,
                  rule.enabled ? "✓" : "—"};
}

std::optional<Rule> rule_from_fields(int type_index, const std::string& pat,
                                     const std::string& repl, bool enabled) {
  Rule rule;
  // Keeps the index inside RULE_TYPES: -1, which wxWidgets uses for no selection, becomes 0, and 5
  // becomes 1.
  const auto index = static_cast<std::size_t>(std::clamp(type_index, 0, 1));
  rule.type = std::string(RULE_TYPES[index]);
  rule.pat = trim_blanks(pat);
  rule.repl = trim_blanks(repl);
  rule.enabled = enabled;
  // Tested after trimming, so a field holding only blanks also counts as empty and yields no rule.
  if (rule.pat.empty() || rule.repl.empty()) return std::nullopt;
  return rule;
}

// Turns a stored fraction into a slider value: 0.125 gives 12.5 and then 12, and 1.7 is held to
// 100. A value that isn't a number gives full volume.
int volume_percent(const Message& value) {
  if (!value.is_number()) return 100;
  const double scaled = value.get<double>() * 100.0;
  // Must come before the cast, since converting NaN to int is undefined. A huge number that
  // overflows to infinity also ends here.
  if (!std::isfinite(scaled)) return 100;
  // nearbyint rounds halves to the even neighbour in the default mode.
  return static_cast<int>(std::clamp(std::nearbyint(scaled), 0.0, 100.0));
}

// Builds the shown entries and the names behind them. Entry 0 is the system default and has no
// name in `selectable`, so entry n stands for selectable[n - 1].
DeviceChoice device_choice(const std::vector<std::string>& names,
                           const std::optional<std::string>& chosen) {
  DeviceChoice choice;
  choice.selectable = names;
  choice.entries.push_back(t("common.system_default"));
  for (const std::string& name : names)
    choice.entries.push_back(name);
  if (!chosen) return choice;
  const auto found = std::find(names.begin(), names.end(), *chosen);
  if (found != names.end()) {
    // The extra 1 skips the system default: with names A and B, a chosen B is found at 1 and
    // selected as entry 2.
    choice.selection = static_cast<int>(found - names.begin()) + 1;
    return choice;
  }
  // An absent device stays chosen and visible, never silently replaced.
  choice.entries.push_back(t("settings.mic.unavailable", {{"device", *chosen}}));
  choice.selectable.push_back(*chosen);
  // Read after the push, so it points at the entry just added: with A and B present and C chosen,
  // `selectable` has three names and the selection is 3.
  choice.selection = static_cast<int>(choice.selectable.size());
  return choice;
}

SettingsPresenter::SettingsPresenter(UiController& controller, SettingsView& view)
    : link_(controller), view_(view) {}

// The handlers given to link_ capture `this`, so the link is closed before the members go.
// on_close() may have run already, so closing twice has to be harmless.
SettingsPresenter::~SettingsPresenter() {
  on_close();
}

void SettingsPresenter::start() {
  // The hook receives the bare array of inputs, unlike the audio_devices reply, which wraps it in
  // result.inputs.
  link_.take(link_.controller().on_devices, [this](const Message& inputs) {
    devices_ = texts_of(inputs);
    fill_devices();
  });
  // Sets the preview buttons from the current flags, before any configuration has arrived.
  fill_previews();
  refresh();
}

void SettingsPresenter::on_close() {
  link_.close();
}

// For messages that need nothing but a type; those with further fields are built with typed() and
// sent through link_ directly.
void SettingsPresenter::request(const char* type,
                                void (SettingsPresenter::*handler)(const Message&)) {
  link_.request(typed(type), [this, handler](const Message& reply) { (this->*handler)(reply); });
}

// Nothing here relies on the order of the replies. If the devices come before the configuration,
// fill_devices() runs again once the chosen name is known.
void SettingsPresenter::refresh() {
  request("get_config", &SettingsPresenter::on_config_reply);
  request("dictionary_get", &SettingsPresenter::on_rules_reply);
  request("autostart_get", &SettingsPresenter::on_autostart_reply);
  request("audio_devices", &SettingsPresenter::on_devices_reply);
}

// --- configuration ----------------------------------------------------------

void SettingsPresenter::send_patch(const std::string& key, Message value) {
  // A patch holds a single key, so one change doesn't send back other settings from a config_ that
  // may be out of date.
  Message message = typed("set_config");
  Message patch = Message::object();
  patch[key] = std::move(value);
  message["patch"] = std::move(patch);
  // Noted now as a flag, because the reply handler runs after `key`, a reference, may be gone.
  const bool language = key == "ui_language";
  link_.request(std::move(message), [this, language](const Message& reply) {
    if (language) {
      on_language_reply(reply);
    } else {
      on_config_reply(reply);
    }
  });
}

void SettingsPresenter::on_config_reply(const Message& reply) {
  // On an error config_ stays as it was and the widgets aren't refilled; only the status text
  // changes.
  if (is_error_reply(reply)) {
    view_.set_status(t("settings.rejected"));
    return;
  }
  // Replaces the whole copy rather than merging, so a reply handled here has to carry the full
  // configuration and not just the patched key.
  config_ = object_field(object_field(reply, "result"), "config");
  fill_from_config();
}

void SettingsPresenter::on_language_reply(const Message& reply) {
  // Runs first because it stores the new configuration, from which the effective language is read
  // below.
  on_config_reply(reply);
  if (is_error_reply(reply)) return;
  const auto effective = text_field(config_, "ui_language_effective");
  // The controller rebuilds this window: nothing of it may be touched after.
  if (effective) link_.controller().apply_language(*effective);
}

void SettingsPresenter::fill_from_config() {
  view_.set_language(index_in(DICTATION_LANGUAGES, text_field(config_, "language")));
  view_.set_ui_language(index_in(PROGRAM_LANGUAGES, text_field(config_, "ui_language")));
  view_.set_polish(bool_field(config_, "polish_enabled").value_or(false));
  view_.set_model(text_field(config_, "groq_model").value_or(t("common.dash")));
  view_.set_key_badge(bool_field(config_, "has_groq_key").value_or(false)
                          ? t("settings.key.saved")
                          : t("settings.key.missing"));
  fill_bindings();
  view_.set_preset(index_in(CUE_PRESETS, text_field(config_, "cue_preset")));
  const auto volume = config_.find("cue_volume");
  // A missing volume is passed on as a null message, which volume_percent turns into 100.
  const int percent = volume_percent(volume == config_.end() ? Message() : *volume);
  view_.set_volume(percent);
  view_.set_volume_text(t("settings.sounds.volume.value", {{"percent", percent}}));
  // Only a stored false turns the cue off. A missing value differs from false too, so it counts as
  // on.
  cue_start_ = bool_field(config_, "cue_start_enabled") != std::optional<bool>(false);
  cue_stop_ = bool_field(config_, "cue_stop_enabled") != std::optional<bool>(false);
  view_.set_cue_checks(cue_start_, cue_stop_);
  fill_previews();
  fill_devices();
}

void SettingsPresenter::on_ui_language(int index) {
  // Rejects -1, the wxWidgets value for no selection, as well as positions past the list.
  if (index < 0 || index >= static_cast<int>(PROGRAM_LANGUAGES.size())) return;
  send_patch("ui_language", std::string(PROGRAM_LANGUAGES[static_cast<std::size_t>(index)]));
}

void SettingsPresenter::on_language(int index) {
  if (index < 0 || index >= static_cast<int>(DICTATION_LANGUAGES.size())) return;
  send_patch("language", std::string(DICTATION_LANGUAGES[static_cast<std::size_t>(index)]));
}

void SettingsPresenter::on_polish(bool checked) {
  send_patch("polish_enabled", checked);
}

void SettingsPresenter::on_key_replace() {
  view_.run_key_dialog();
  refresh();
}

// --- autostart ----------------------------------------------------------------

void SettingsPresenter::on_autostart_toggled(bool enabled) {
  Message message = typed("autostart_set");
  message["enabled"] = enabled;
  // The answer goes through the same handler as autostart_get, so the checkbox takes the state
  // reported in the reply, whatever the user clicked.
  link_.request(std::move(message), [this](const Message& reply) { on_autostart_reply(reply); });
}

void SettingsPresenter::on_autostart_reply(const Message& reply) {
  if (is_error_reply(reply)) {
    // With the state unknown, the checkbox is both cleared and disabled.
    view_.set_autostart(false, false);
    return;
  }
  const Message state = object_field(reply, "result");
  const bool available = bool_field(state, "available").value_or(false);
  view_.set_autostart(bool_field(state, "enabled").value_or(false), available);
  // Unavailable is tested first, so its hint wins when both conditions are reported.
  if (!available) {
    view_.set_autostart_hint(t("settings.autostart.unavailable"));
  } else if (bool_field(state, "disabled_by_windows").value_or(false)) {
    view_.set_autostart_hint(t("settings.autostart.disabled_by_windows"));
  } else {
    view_.set_autostart_hint(t("settings.autostart.hint"));
  }
}

// --- bindings -------------------------------------------------------------------

void SettingsPresenter::fill_bindings() {
  std::vector<BindingBlock> blocks;
  for (const ActionTitle& entry : SETTINGS_ACTIONS) {
    BindingBlock block;
    block.action = std::string(entry.action);
    block.title = t(entry.title);
    const auto texts = binding_texts(config_, entry.action);
    for (const std::string& text : texts)
      block.labels.push_back(binding_label(text));
    // For "ptt", one binding or none disables removal and two allow it; for other actions this is
    // true whatever the count.
    block.remove_enabled = !(is_required(entry.action) && texts.size() <= 1);
    block.add_enabled = texts.size() < MAX_PER_ACTION;
    blocks.push_back(std::move(block));
  }
  view_.show_bindings(blocks);
}

void SettingsPresenter::on_binding_change(const std::string& action, int slot) {
  capture(action, slot);
}

void SettingsPresenter::on_binding_add(const std::string& action) {
  capture(action, std::nullopt);
}

void SettingsPresenter::capture(const std::string& action, std::optional<int> slot) {
  const auto error = view_.run_capture(action, slot);
  // The window may have been closed while the capture ran; then neither the status nor a refresh
  // may follow.
  if (!link_.is_open()) return;
  if (error) view_.set_status(t("capture.error." + *error));
  // The core stored the combination itself if it was accepted.
  refresh();
}

void SettingsPresenter::on_binding_remove(const std::string& action, int slot) {
  auto texts = binding_texts(config_, action);
  // The slot comes from labels drawn earlier, so it is checked against the bindings held now.
  if (slot < 0 || static_cast<std::size_t>(slot) >= texts.size()) return;
  texts.erase(texts.begin() + slot);
  Message message = typed("set_bindings");
  message["action"] = action;
  // The whole remaining list is sent, not the slot: removing slot 1 from a, b, c sends a, c.
  message["bindings"] = texts;
  link_.request(std::move(message), [this](const Message& reply) { on_bindings_reply(reply); });
}

void SettingsPresenter::on_bindings_reply(const Message& reply) {
  // An error code given as text gets its own message, using the same keys as a capture error.
  // Other replies, including other kinds of error, go on to on_config_reply.
  if (const auto error = text_field(reply, "error")) {
    view_.set_status(t("capture.error." + *error));
    return;
  }
  on_config_reply(reply);
}

// --- microphone -----------------------------------------------------------------

void SettingsPresenter::fill_devices() {
  const auto choice = device_choice(devices_, text_field(config_, "audio_input_device"));
  // Kept in step with the entries given to the view, because on_device looks the chosen index up
  // here.
  selectable_ = choice.selectable;
  view_.set_devices(choice.entries, choice.selection);
}

void SettingsPresenter::on_devices_reply(const Message& reply) {
  // The last known list stays on show when the query fails.
  if (is_error_reply(reply)) return;
  const Message result = object_field(reply, "result");
  const auto inputs = result.find("inputs");
  devices_ = inputs == result.end() ? std::vector<std::string>{} : texts_of(*inputs);
  fill_devices();
}

void SettingsPresenter::on_device(int index) {
  // Entry 0 and negative indexes send null, meaning no named device. Entry 1 sends selectable_[0],
  // and an index past the end sends nothing.
  if (index <= 0) {
    send_patch("audio_input_device", nullptr);
  } else if (static_cast<std::size_t>(index) <= selectable_.size()) {
    send_patch("audio_input_device", selectable_[static_cast<std::size_t>(index) - 1]);
  }
}

void SettingsPresenter::on_mic_test() {
  // Stays disabled until on_probe_reply, so a second probe can't be started from the button
  // meanwhile.
  view_.set_mic_test_enabled(false);
  view_.set_status(t("settings.mic.checking"));
  request("mic_probe", &SettingsPresenter::on_probe_reply);
}

void SettingsPresenter::on_probe_reply(const Message& reply) {
  // Done before the error check so that a failed probe also gives the button back.
  view_.set_mic_test_enabled(true);
  if (is_error_reply(reply)) {
    view_.set_status(t("settings.rejected"));
    return;
  }
  view_.set_status(mic_line(object_field(reply, "result")));
}

// --- sounds ---------------------------------------------------------------------

void SettingsPresenter::on_preset(int index) {
  if (index < 0 || index >= static_cast<int>(CUE_PRESETS.size())) return;
  send_patch("cue_preset", std::string(CUE_PRESETS[static_cast<std::size_t>(index)]));
}

// Updates only the text while the slider moves; the patch waits for on_volume_released, so a drag
// doesn't send a request per step.
void SettingsPresenter::on_volume_moved(int value) {
  view_.set_volume_text(
      t("settings.sounds.volume.value", {{"percent", std::clamp(value, 0, 100)}}));
}

void SettingsPresenter::on_volume_released(int value) {
  const int percent = std::clamp(value, 0, 100);
  view_.set_volume_text(t("settings.sounds.volume.value", {{"percent", percent}}));
  // Stored as a fraction: 35 is sent as 0.35, which volume_percent turns back into 35.
  send_patch("cue_volume", percent / 100.0);
}

void SettingsPresenter::on_cue_start(bool checked) {
  // Set before the reply so the preview button follows the checkbox at once; the next
  // configuration reply overwrites it.
  cue_start_ = checked;
  fill_previews();
  send_patch("cue_start_enabled", checked);
}

void SettingsPresenter::on_cue_stop(bool checked) {
  cue_stop_ = checked;
  fill_previews();
  send_patch("cue_stop_enabled", checked);
}

void SettingsPresenter::fill_previews() {
  // The clipboard preview has no checkbox behind it, so it is always enabled.
  view_.set_preview_enabled(cue_start_, cue_stop_, true);
}

void SettingsPresenter::on_preview(std::string_view kind) {
  Message message = typed("cue_test");
  message["kind"] = std::string(kind);
  link_.request(std::move(message), [this](const Message& reply) {
    if (is_error_reply(reply)) view_.set_status(t("settings.rejected"));
  });
}

// --- dictionary -----------------------------------------------------------------

void SettingsPresenter::fill_rules() {
  std::vector<RuleItem> items;
  for (const Rule& rule : rules_)
    items.push_back(rule_item(rule));
  view_.show_rules(items);
}

void SettingsPresenter::on_rules_reply(const Message& reply) {
  if (is_error_reply(reply)) {
    view_.set_status(t("settings.rule.rejected"));
    request("dictionary_get", &SettingsPresenter::on_rules_reply);
    return;
  }
  const Message result = object_field(reply, "result");
  const auto rules = result.find("rules");
  if (rules == result.end()) {
    // The success of dictionary_set carries only a count: read the list back.
    request("dictionary_get", &SettingsPresenter::on_rules_reply);
    return;
  }
  // Positions in rules_ match the rows shown, since fill_rules makes one item per rule in the same
  // order; selected_rule() relies on that.
  rules_ = rules_from_list(*rules);
  fill_rules();
}

// Sends the complete list, so adding, editing, deleting and toggling all share this one request
// and its reply handler.
void SettingsPresenter::send_rules(const std::vector<Rule>& rules) {
  Message message = typed("dictionary_set");
  message["rules"] = rules_to_list(rules);
  link_.request(std::move(message), [this](const Message& reply) { on_rules_reply(reply); });
}

void SettingsPresenter::on_rule_add() {
  const auto rule = view_.ask_rule(std::nullopt);
  if (!rule || !link_.is_open()) return;
  // The change is made on a copy, so rules_ keeps matching the rows on show until the list is read
  // back.
  auto rules = rules_;
  rules.push_back(*rule);
  send_rules(rules);
}

void SettingsPresenter::on_rule_edit() {
  const auto selected = view_.selected_rule();
  if (!selected || *selected >= rules_.size()) return;
  const auto rule = view_.ask_rule(rules_[*selected]);
  // The link and the index are checked again because the window may close, or a reply may shorten
  // rules_, while the rule is being asked for.
  if (!rule || !link_.is_open() || *selected >= rules_.size()) return;
  auto rules = rules_;
  rules[*selected] = *rule;
  send_rules(rules);
}

void SettingsPresenter::on_rule_delete() {
  const auto selected = view_.selected_rule();
  if (!selected || *selected >= rules_.size()) return;
  auto rules = rules_;
  rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(*selected));
  send_rules(rules);
}

void SettingsPresenter::on_rule_toggle() {
  const auto selected = view_.selected_rule();
  if (!selected || *selected >= rules_.size()) return;
  auto rules = rules_;
  rules[*selected].enabled = !rules[*selected].enabled;
  send_rules(rules);
}

// --- about ----------------------------------------------------------------------

void SettingsPresenter::on_open_logs() {
  view_.open_logs_folder();
}

void SettingsPresenter::on_run_wizard() {
  view_.open_wizard();
}

void SettingsPresenter::on_clear() {
  // The link is tested after the question, since the window may have been closed while it was
  // open.
  if (!view_.confirm_clear() || !link_.is_open()) return;
  request("history_clear", &SettingsPresenter::on_clear_reply);
}

void SettingsPresenter::on_clear_reply(const Message& reply) {
  if (const auto error = text_field(reply, "error")) {
    // Only "busy" has its own text; any other code gets the general failure message.
    view_.set_status(*error == "busy" ? t("clear.busy") : t("clear.failed"));
    return;
  }
  // Catches errors that carry no text code, which would otherwise be reported as a success with
  // zero counts.
  if (is_error_reply(reply)) {
    view_.set_status(t("clear.failed"));
    return;
  }
  const Message result = object_field(reply, "result");
  view_.set_status(t("clear.done", {{"rows", integer_field(result, "rows").value_or(0)},
                                    {"files", integer_field(result, "files").value_or(0)}}));
}

}  // namespace sorrelvox::ui
