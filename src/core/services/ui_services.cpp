/*
 * Answers the interface's requests: handle picks a method by the request's kind, and the method
 * checks its fields, calls a collaborator and wraps the outcome as a result or an error code.
 * Quick verbs return their reply, while slow or driver-bound ones return nullopt and let a job
 * send it later. Posted jobs use this object directly and need it alive when they run. Background
 * jobs hold only the shared outbox, which the destructor closes.
 */
#include "core/services/ui_services.h"

#include <exception>

#include "core/hooks/binding_wire.h"
#include "core/ipc/messages.h"
#include "core/services/config_patch.h"
#include "core/services/request_args.h"

namespace sorrelvox::services {
namespace {

// A binding list the rules refuse, with the refusal's code.
struct BindingRefused {
  std::string code;
};

// Wraps one value in a map: the key "stored" with true gives {"stored": true}.
Json result_of(std::string_view key, Json value) {
  Json result = Json::object();
  result[std::string(key)] = std::move(value);
  return result;
}

}  // namespace

// Members are initialised in the order they are declared, so d_ must stay declared before reader_:
// deps has been moved from by then, and the path is read from d_.
UiServices::UiServices(Deps deps)
    : d_(std::move(deps)),
      log_(log::get_logger("sorrelvox.services")),
      outbox_(std::make_shared<Outbox>()),
      reader_(d_.db_path) {
  // The outbox keeps its own copy, so a background job can reply without touching d_.
  outbox_->send = d_.send;
}

UiServices::~UiServices() {
  // deliver holds this mutex while it sends, so destruction waits for a reply in progress. After
  // open turns false no later job calls send, though the outbox itself lives until the last job
  // drops it.
  const std::lock_guard guard(outbox_->mutex);
  outbox_->open = false;
}

void UiServices::Outbox::deliver(const Id& id, Answer a) {
  const std::lock_guard guard(mutex);
  // The lock is held through send, which is what makes the destructor wait. The id is tested
  // before the dereference because answer gives nullopt without one.
  if (open && id && send) send(*answer(id, std::move(a)));
}

std::optional<Json> UiServices::answer(const Id& id, Answer a) {
  if (!id) return std::nullopt;
  // A non-empty error wins over any result; an empty error is what marks success.
  if (!a.error.empty()) return ipc::reply(*id, std::nullopt, a.error);
  return ipc::reply(*id, std::move(a.result));
}

void UiServices::send_later(const Id& id, Answer a) const {
  // The job's work is already done here; without an id or a send function only the reply is
  // dropped.
  if (!id || !d_.send) return;
  d_.send(*answer(id, std::move(a)));
}

// False means that there is no driver queue and nothing was posted, so the caller must answer
// itself. After true the job owns the reply, and answering again would send two.
bool UiServices::post(const Id& id, std::string_view verb, std::function<Answer()> job) {
  if (!d_.post_job) return false;
  // verb is captured as a view, so its characters must outlive the job; a string literal does.
  d_.post_job([this, id, verb, job = std::move(job)] {
    Answer a;
    try {
      // Catching here keeps a failing job's exception out of the thread that runs it, and the
      // request still gets an answer.
      a = job();
    } catch (...) {
      log_.exception("service job %s failed", verb);
      a = {std::nullopt, "internal_error"};
    }
    send_later(id, std::move(a));
  });
  return true;
}

// Same contract as post, but for the worker pool, and a refused submission also gives false.
bool UiServices::background(const Id& id, std::string_view verb, std::function<Answer()> job) {
  if (!d_.submit_background) return false;
  try {
    // The job holds only what it was given and the outbox: it may still run
    // while the core tears this object down.
    d_.submit_background([outbox = outbox_, log = &log_, id, verb, job = std::move(job)] {
      Answer a;
      try {
        a = job();
      } catch (...) {
        log->exception("background job %s failed", verb);
        a = {std::nullopt, "internal_error"};
      }
      outbox->deliver(id, std::move(a));
    });
  } catch (...) {
    // The pool is shut down: the core is on its way out.
    return false;
  }
  return true;
}

std::optional<Json> UiServices::handle(std::string_view kind, const Json& message) {
  const Id id = request_id(message);
  if (kind == "history_search") return history_search(id, message);
  if (kind == "history_export") return history_export(id, message);
  if (kind == "history_insert") return history_insert(id, message);
  if (kind == "history_clear") return history_clear(id);
  if (kind == "get_config") return get_config(id);
  if (kind == "set_config") return set_config(id, message);
  if (kind == "set_bindings") return set_bindings(id, message);
  if (kind == "dictionary_get") return dictionary_get(id);
  if (kind == "dictionary_set") return dictionary_set(id, message);
  if (kind == "mic_probe") return mic_probe(id);
  if (kind == "set_key") return set_key(id, message);
  if (kind == "test_key") return test_key(id);
  if (kind == "audio_devices") return audio_devices(id);
  if (kind == "cue_test") return cue_test(id, message);
  if (kind == "autostart_get") return autostart_get(id);
  if (kind == "autostart_set") return autostart_set(id, message);
  // The collaborator is part of the condition, so without it these two kinds fall through to
  // "unimplemented".
  if ((kind == "capture_hotkey_start" || kind == "capture_hotkey_stop") && d_.hotkey_capture) {
    return d_.hotkey_capture(kind, message);
  }
  return answer(id, {std::nullopt, "unimplemented"});
}

// ---- Settings ---------------------------------------------------------------

Json UiServices::view_of(const Config& config) {
  // Only whether a key exists enters the view, never the key. Without the collaborators the view
  // says no key and "ru".
  const bool has_key = d_.has_groq_key && d_.has_groq_key();
  const std::string effective =
      d_.resolve_ui_language ? d_.resolve_ui_language(config.ui_language) : "ru";
  return config_view(config, has_key, effective);
}

// Needs d_.config to be set: get_config tests it first, and any other caller must do the same.
Json UiServices::current_view() {
  return view_of(d_.config->snapshot());
}

void UiServices::config_changed() {
  // Posts the collaborator itself as the job, with no reply of its own, so the request is answered
  // without waiting for the driver to take the settings. If either function is missing the step is
  // skipped.
  if (d_.post_job && d_.apply_config_to_deps) d_.post_job(d_.apply_config_to_deps);
}

std::optional<Json> UiServices::get_config(const Id& id) {
  if (d_.config == nullptr) return answer(id, {std::nullopt, "unavailable"});
  return answer(id, {result_of("config", current_view()), {}});
}

std::optional<Json> UiServices::set_config(const Id& id, const Json& m) {
  if (d_.config == nullptr) return answer(id, {std::nullopt, "unavailable"});
  const Json* patch = member(m, "patch");
  // Holds the refused key, or an empty text when there is no patch. nullopt therefore also proves
  // that patch is not null, which the update below relies on.
  const auto refused = patch == nullptr ? std::optional<std::string>("") : patch_refusal(*patch);
  if (refused) {
    log_.warning("set_config rejected key %r", *refused);
    return answer(id, {std::nullopt, "bad_patch"});
  }
  // A failed save changes nothing and escapes: the server answers
  // internal_error.
  const Config now = d_.config->update([&](Config& c) { apply_patch(c, *patch); });
  config_changed();
  // Built from the record update returned, not from a new snapshot, so the reply shows the outcome
  // of this change.
  return answer(id, {result_of("config", view_of(now)), {}});
}

std::optional<Json> UiServices::set_bindings(const Id& id, const Json& m) {
  if (d_.config == nullptr) return answer(id, {std::nullopt, "unavailable"});
  const std::string* action = text_value(member(m, "action"));
  // Checked before the name serves as a key of c.bindings, where operator[] would create an entry
  // for an unknown action.
  if (action == nullptr || !action_from_string(*action)) {
    log_.warning("set_bindings refused for %s: %s", action ? *action : "?", "bad_action");
    return answer(id, {std::nullopt, "bad_action"});
  }
  const Json* given = member(m, "bindings");
  // Absent bindings become a JSON null, which is left to validate_bindings to judge.
  const nlohmann::json texts = given != nullptr ? nlohmann::json(*given) : nlohmann::json();
  Config now;
  try {
    now = d_.config->update([&](Config& c) {
      // Validated inside the update, against the record being changed, so the check and the write
      // see the same bindings. The throw leaves before c is touched, and the catch below turns it
      // into the reply.
      if (const auto code = validate_bindings(*action, texts, &c.bindings)) {
        throw BindingRefused{std::string(*code)};
      }
      std::vector<std::string> canonical;
      // parse_binding is dereferenced without a test, relying on validate_bindings having accepted
      // the texts, so this loop must stay after the check. The parsed form is stored, not the text
      // as sent.
      for (const auto& text : texts)
        canonical.push_back(parse_binding(text)->text());
      c.bindings[*action] = std::move(canonical);
    });
  } catch (const BindingRefused& refusal) {
    log_.warning("set_bindings refused for %s: %s", *action, refusal.code);
    return answer(id, {std::nullopt, refusal.code});
  }
  config_changed();
  return answer(id, {result_of("config", view_of(now)), {}});
}

std::optional<Json> UiServices::dictionary_get(const Id& id) {
  if (!d_.current_dictionary) return answer(id, {std::nullopt, "unavailable"});
  Json rules = Json::array();
  // A null dictionary is answered with an empty list, not an error. The pointer held here keeps
  // the rules alive if the dictionary is swapped during the loop.
  if (const auto dictionary = d_.current_dictionary()) {
    for (const Rule& rule : dictionary->rules())
      rules.push_back(rule_json(rule));
  }
  return answer(id, {result_of("rules", std::move(rules)), {}});
}

std::optional<Json> UiServices::dictionary_set(const Id& id, const Json& m) {
  auto rules = rules_arg(m);
  if (!rules) return answer(id, {std::nullopt, "bad_rules"});
  if (!d_.swap_dictionary || !d_.save_dictionary) return answer(id, {std::nullopt, "unavailable"});
  // Taken before the rules are moved into the dictionary on the next line.
  const auto count = static_cast<std::int64_t>(rules->size());
  // Built once and const, so the swap and the save work on the same rules.
  auto dictionary = std::make_shared<const Dictionary>(std::move(*rules));
  const bool posted = post(id, "dictionary_set", [this, dictionary, count]() -> Answer {
    // Swapped first, so the next transcription uses it even if saving fails.
    d_.swap_dictionary(dictionary);
    try {
      d_.save_dictionary(*dictionary);
    } catch (...) {
      log_.exception("dictionary save failed");
      // The new rules are already in use at this point; the code tells the interface that only
      // saving them failed.
      return {std::nullopt, "save_failed"};
    }
    return {result_of("count", count), {}};
  });
  if (!posted) return answer(id, {std::nullopt, "unavailable"});
  // Tells the server that no reply is due now; the posted job sends it.
  return std::nullopt;
}

std::optional<Json> UiServices::mic_probe(const Id& id) {
  if (!d_.probe_microphone) return answer(id, {std::nullopt, "unavailable"});
  // The job copies the probe function and the logger's address instead of capturing this, because
  // it may run after this object is gone.
  const bool queued =
      background(id, "mic_probe", [probe = d_.probe_microphone, log = &log_]() -> Answer {
        try {
          return {probe(), {}};
        } catch (...) {
          log->exception("microphone probe failed");
          // A throwing probe is reported as a normal result with ok false, so the catch in
          // background, which would answer "internal_error", is not reached.
          Json failed = Json::object();
          failed["ok"] = false;
          failed["code"] = "mic_busy";
          failed["device"] = nullptr;
          failed["inputs"] = Json::array();
          failed["level"] = 0;
          return {std::move(failed), {}};
        }
      });
  if (!queued) return answer(id, {std::nullopt, "unavailable"});
  return std::nullopt;
}

std::optional<Json> UiServices::set_key(const Id& id, const Json& m) {
  const std::optional<std::string> key = key_arg(m);
  if (!key) return answer(id, {std::nullopt, "bad_key"});
  if (!d_.write_groq_key) return answer(id, {std::nullopt, "unavailable"});
  try {
    // Runs on the read thread, so the reply is sent after the store has accepted or refused the
    // key.
    d_.write_groq_key(*key);
  } catch (...) {
    // Type and place only: a store's message is not trusted to leave the key out.
    log_.exception("storing the API key failed");
    return answer(id, {std::nullopt, "store_failed"});
  }
  // Records the event only; the key must stay out of this line.
  log_.info("api key stored");
  return answer(id, {result_of("stored", true), {}});
}

std::optional<Json> UiServices::test_key(const Id& id) {
  if (!d_.check_groq_key) return answer(id, {std::nullopt, "unavailable"});
  const bool queued =
      background(id, "test_key", [check = d_.check_groq_key, log = &log_]() -> Answer {
        std::string status;
        try {
          status = check();
        } catch (...) {
          log->exception("key check failed");
          // A check that throws counts as a "network" status, so the interface gets a result and
          // not an error.
          status = "network";
        }
        return {result_of("status", status), {}};
      });
  if (!queued) return answer(id, {std::nullopt, "unavailable"});
  return std::nullopt;
}

std::optional<Json> UiServices::audio_devices(const Id& id) {
  if (!d_.list_input_devices) return answer(id, {std::nullopt, "unavailable"});
  return answer(id, {result_of("inputs", Json(d_.list_input_devices())), {}});
}

std::optional<Json> UiServices::cue_test(const Id& id, const Json& m) {
  const auto cue = cue_kind_arg(m);
  if (!cue) return answer(id, {std::nullopt, "bad_cue"});
  if (!d_.play_cue) return answer(id, {std::nullopt, "unavailable"});
  // The cue is copied into the job, and "ok" is sent only after play_cue has returned on the
  // driver thread.
  const bool posted = post(id, "cue_test", [this, kind = *cue]() -> Answer {
    d_.play_cue(kind);
    return {result_of("ok", true), {}};
  });
  if (!posted) return answer(id, {std::nullopt, "unavailable"});
  return std::nullopt;
}

std::optional<Json> UiServices::autostart_get(const Id& id) {
  if (d_.autostart == nullptr) return answer(id, {std::nullopt, "unavailable"});
  // as_wire supplies the whole result map, so result_of is not needed.
  return answer(id, {Json(as_wire(d_.autostart->state())), {}});
}

std::optional<Json> UiServices::autostart_set(const Id& id, const Json& m) {
  const Json* enabled = member(m, "enabled");
  // Tested before the switch is looked up, so a malformed request gets "bad_value" either way. A
  // number such as 1 is refused too.
  if (enabled == nullptr || !enabled->is_boolean()) return answer(id, {std::nullopt, "bad_value"});
  if (d_.autostart == nullptr) return answer(id, {std::nullopt, "unavailable"});
  const bool wanted = enabled->get<bool>();
  // The reply carries the state set_enabled returned, not the wish; the log line shows both in
  // case they differ.
  const AutostartState state = d_.autostart->set_enabled(wanted);
  log_.info("autostart set to %s → %s", wanted, state.enabled());
  return answer(id, {Json(as_wire(state)), {}});
}

}  // namespace sorrelvox::services
