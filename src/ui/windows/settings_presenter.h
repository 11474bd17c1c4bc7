#pragma once

// The settings window's behaviour apart from its widgets: the seven pages
// filled from the core's replies, and every change sent as its verb, a
// configuration change as a patch of exactly one key. The window keeps no
// settings of its own: what it shows is the core's last answer.
//
// Thread rule: GUI thread only. Failure form: nothing throws for any reply
// content; refusals end as a status bar line (and, for the dictionary, a
// reload of the core's list).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/message.h"
#include "ui/window_link.h"

namespace sorrelvox::ui {

// Fixed lists, in the order the controls show them.
inline constexpr std::array<std::string_view, 7> SETTINGS_SECTIONS = {
    "settings.section.general", "settings.section.bindings", "settings.section.mic",
    "settings.section.sounds",  "settings.section.stt",      "settings.section.dictionary",
    "settings.section.about"};
struct ActionTitle {
  std::string_view action, title;
};
inline constexpr std::array<ActionTitle, 5> SETTINGS_ACTIONS = {{
    {"ptt", "settings.binding.ptt"},
    {"toggle", "settings.binding.toggle"},
    {"paste_last", "settings.binding.paste"},
    {"copy_last", "settings.binding.copy"},
    {"window", "settings.binding.window"},
}};
inline constexpr std::array<std::string_view, 5> CUE_PRESETS = {"classic", "soft", "bright", "deep",
                                                                "chirp"};
inline constexpr std::array<std::string_view, 3> PREVIEW_CUES = {"start", "stop", "clipboard"};
inline constexpr std::array<std::string_view, 2> DICTATION_LANGUAGES = {"ru", "en"};
inline constexpr std::array<std::string_view, 3> PROGRAM_LANGUAGES = {"auto", "ru", "en"};
inline constexpr std::array<std::string_view, 2> RULE_TYPES = {"normalize", "replace"};

// One dictionary rule as the window keeps it.
struct Rule {
  std::string type = "normalize";
  std::string pat;
  std::string repl;
  bool enabled = true;
  bool operator==(const Rule&) const = default;
};

// One block of the bindings page.
struct BindingBlock {
  std::string action;
  std::string title;
  std::vector<std::string> labels;  // one per stored combination
  bool remove_enabled = true;       // false: the tooltip settings.binding.last
  bool add_enabled = true;          // false: the tooltip settings.binding.full
  bool operator==(const BindingBlock&) const = default;
};

// One line of the dictionary list: the four columns.
struct RuleItem {
  std::string type, heard, written, enabled;
  bool operator==(const RuleItem&) const = default;
};

// The widgets, as the presenter sees them.
class SettingsView {
 public:
  virtual ~SettingsView() = default;
  virtual void set_status(const std::string& text) = 0;
  // General page.
  virtual void set_autostart(bool checked, bool enabled) = 0;
  virtual void set_autostart_hint(const std::string& text) = 0;
  virtual void set_ui_language(int index) = 0;
  // Bindings page.
  virtual void show_bindings(const std::vector<BindingBlock>& blocks) = 0;
  // Microphone page.
  virtual void set_devices(const std::vector<std::string>& entries, int selection) = 0;
  virtual void set_mic_test_enabled(bool enabled) = 0;
  // Sounds page.
  virtual void set_preset(int index) = 0;
  virtual void set_volume(int percent) = 0;  // the slider
  virtual void set_volume_text(const std::string& text) = 0;
  virtual void set_cue_checks(bool start, bool stop) = 0;
  virtual void set_preview_enabled(bool start, bool stop, bool clipboard) = 0;
  // Transcription page.
  virtual void set_language(int index) = 0;
  virtual void set_key_badge(const std::string& text) = 0;
  virtual void set_polish(bool checked) = 0;
  virtual void set_model(const std::string& text) = 0;
  // Dictionary page.
  virtual void show_rules(const std::vector<RuleItem>& items) = 0;
  virtual std::optional<std::size_t> selected_rule() const = 0;
  // Modal dialogs. The rule dialog: nullopt when cancelled.
  virtual std::optional<Rule> ask_rule(const std::optional<Rule>& given) = 0;
  // The capture dialog: the error code it ended with, if any.
  virtual std::optional<std::string> run_capture(const std::string& action,
                                                 std::optional<int> slot) = 0;
  virtual void run_key_dialog() = 0;
  virtual bool confirm_clear() = 0;
  // About page.
  virtual void open_logs_folder() = 0;
  virtual void open_wizard() = 0;
};

class SettingsPresenter {
 public:
  SettingsPresenter(UiController& controller, SettingsView& view);
  ~SettingsPresenter();
  SettingsPresenter(const SettingsPresenter&) = delete;
  SettingsPresenter& operator=(const SettingsPresenter&) = delete;

  // Takes the devices seat and refreshes.
  void start();
  // get_config, dictionary_get, autostart_get, audio_devices, in this order.
  void refresh();
  void on_close();

  // General page.
  void on_autostart_toggled(bool enabled);
  void on_ui_language(int index);
  // Bindings page.
  void on_binding_change(const std::string& action, int slot);
  void on_binding_add(const std::string& action);
  void on_binding_remove(const std::string& action, int slot);
  // Microphone page.
  void on_device(int index);
  void on_mic_test();
  // Sounds page.
  void on_preset(int index);
  void on_volume_moved(int value);
  void on_volume_released(int value);
  void on_cue_start(bool checked);
  void on_cue_stop(bool checked);
  void on_preview(std::string_view kind);
  // Transcription page.
  void on_language(int index);
  void on_polish(bool checked);
  void on_key_replace();
  // Dictionary page.
  void on_rule_add();
  void on_rule_edit();
  void on_rule_delete();
  void on_rule_toggle();
  // About page.
  void on_open_logs();
  void on_run_wizard();
  void on_clear();

  const Message& config() const { return config_; }
  const std::vector<Rule>& rules() const { return rules_; }
  const std::vector<std::string>& selectable() const { return selectable_; }

 private:
  void send_patch(const std::string& key, Message value);
  void on_config_reply(const Message& reply);
  void on_language_reply(const Message& reply);
  void on_bindings_reply(const Message& reply);
  void on_rules_reply(const Message& reply);
  void on_autostart_reply(const Message& reply);
  void on_devices_reply(const Message& reply);
  void on_probe_reply(const Message& reply);
  void on_clear_reply(const Message& reply);
  void fill_from_config();
  void fill_bindings();
  void fill_devices();
  void fill_rules();
  void fill_previews();
  void capture(const std::string& action, std::optional<int> slot);
  void send_rules(const std::vector<Rule>& rules);
  void request(const char* type, void (SettingsPresenter::*handler)(const Message&));

  WindowLink link_;
  SettingsView& view_;
  Message config_ = Message::object();
  std::vector<Rule> rules_;
  std::vector<std::string> devices_;
  std::vector<std::string> selectable_;
  bool cue_start_ = true;
  bool cue_stop_ = true;
};

// The rules of a `rules` list; entries that are not maps are skipped.
std::vector<Rule> rules_from_list(const Message& list);
Message rules_to_list(const std::vector<Rule>& rules);
// The list line of a rule.
RuleItem rule_item(const Rule& rule);
// The rule dialog's answer from its fields: nullopt when the trimmed heard
// or written text is empty (the dialog then says settings.rule.incomplete).
std::optional<Rule> rule_from_fields(int type_index, const std::string& pat,
                                     const std::string& repl, bool enabled);
// The slider position for a `cue_volume`: value × 100, halves to the even
// neighbour, kept within 0..100; 100 when the value is not a number.
int volume_percent(const Message& value);
// The entries of the device choice and its selection (see fill_devices).
struct DeviceChoice {
  std::vector<std::string> entries;
  std::vector<std::string> selectable;
  int selection = 0;
};
DeviceChoice device_choice(const std::vector<std::string>& names,
                           const std::optional<std::string>& chosen);

}  // namespace sorrelvox::ui
