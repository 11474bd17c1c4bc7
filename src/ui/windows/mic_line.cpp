/*
 * Picks the sentence for a microphone probe, with a default for each field that may be missing.
 */
#include "ui/windows/mic_line.h"

#include "i18n/translate.h"

namespace sorrelvox::ui {

std::string mic_line(const Message& result) {
  using i18n::t;
  // A result without "ok" counts as a failure.
  if (bool_field(result, "ok").value_or(false)) {
    std::string device = text_field(result, "device").value_or("");
    // A missing device name and an empty one both show as the system default.
    if (device.empty()) device = t("common.system_default");
    const std::int64_t level = integer_field(result, "level").value_or(0);
    return t("wizard.mic.ok", {{"device", device}}) + "  " +
           t("wizard.mic.level", {{"level", level}});
  }
  const std::string code = text_field(result, "code").value_or("");
  if (code == "mic_denied") return t("wizard.mic.denied");
  if (code == "no_device") return t("wizard.mic.none");
  if (code == "no_frames") return t("wizard.mic.silent");
  return t("wizard.mic.busy");  // mic_busy, recording, and any other code
}

}  // namespace sorrelvox::ui
