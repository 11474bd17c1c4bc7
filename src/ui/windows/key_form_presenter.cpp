/*
 * Saves a key in two steps: `set_key` stores it, and only a good reply to that sends `test_key`.
 * Save is disabled when the first request goes out and enabled again at whichever reply ends the
 * sequence. Each step puts its own line in the form's status.
 */
#include "ui/windows/key_form_presenter.h"

#include <utility>

#include "i18n/translate.h"
#include "ui/windows/text_trim.h"

namespace sorrelvox::ui {

using i18n::t;

KeyFormPresenter::KeyFormPresenter(UiController& controller, KeyFormView& view,
                                   std::function<void()> on_stored)
    : link_(controller), view_(view), on_stored_(std::move(on_stored)) {}

void KeyFormPresenter::on_save() {
  Message request = Message::object();
  request["type"] = "set_key";
  request["key"] = trim_blanks(view_.key_text());
  // Looks at the trimmed key inside the request by reference, so the check makes no further copy.
  // A field of blanks alone sends nothing.
  if (request["key"].get_ref<const std::string&>().empty()) {
    view_.set_key_status(t("wizard.key.empty"));
    return;
  }
  view_.set_save_enabled(false);
  view_.set_key_status(t("wizard.key.checking"));
  link_.request(std::move(request), [this](const Message& reply) { on_set_key_reply(reply); });
}

void KeyFormPresenter::on_set_key_reply(const Message& reply) {
  if (is_error_reply(reply)) {
    // The field is not cleared on this path, so the user can try again without retyping.
    view_.set_save_enabled(true);
    view_.set_key_status(t("wizard.key.failed"));
    return;
  }
  // Runs before the test is sent: a key counts as stored even if the test then fails.
  if (on_stored_) on_stored_();
  view_.clear_key();
  Message test = Message::object();
  test["type"] = "test_key";
  link_.request(std::move(test), [this](const Message& answer) { on_test_key_reply(answer); });
}

void KeyFormPresenter::on_test_key_reply(const Message& reply) {
  view_.set_save_enabled(true);
  if (is_error_reply(reply)) {
    view_.set_key_status(t("wizard.key.network"));
    return;
  }
  // A missing status reads as an empty string and, like an unknown one, ends in the last branch
  // with the network line.
  const std::string status = text_field(object_field(reply, "result"), "status").value_or("");
  if (status == "ok") {
    view_.set_key_status(t("wizard.key.ok"));
  } else if (status == "invalid") {
    view_.set_key_status(t("wizard.key.invalid"));
  } else if (status == "no_key") {
    view_.set_key_status(t("wizard.key.empty"));
  } else {
    view_.set_key_status(t("wizard.key.network"));
  }
}

}  // namespace sorrelvox::ui
