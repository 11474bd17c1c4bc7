// The retry track: dictations whose transcription failed are tried again on
// a ladder of delays, and a text that finally arrives is written to the
// history only, never pasted, since the window it was meant for has long
// moved on. The track never talks to the machine: its provider calls run on
// the worker pool and come back as service jobs, so every store write stays
// on the driver thread.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/driver/driver.h"
#include "core/driver/driver_support.h"

namespace sorrelvox {
namespace {

using driver_support::is_blank;
using driver_support::required;

constexpr std::size_t LAST_RUNG = RETRY_LADDER_S.size() - 1;
// Attempts after which a clip the service keeps failing is given up.
constexpr int MAX_BACKOFF_ATTEMPTS = 5;

std::int64_t seconds_to_ms(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return 0;
  return static_cast<std::int64_t>(seconds * 1000.0);
}

bool clip_exists(const std::optional<std::filesystem::path>& clip) {
  if (!clip) return false;
  std::error_code ec;
  return std::filesystem::exists(*clip, ec);
}

}  // namespace

void Driver::enqueue_retry(Seq seq) {
  const DictationState* rec = find_record(seq);
  if (!rec || !rec->row_id || rec->cancelled) return;
  if (retrying_.contains(*rec->row_id)) return;
  schedule_retry(
      std::make_shared<RetryItem>(RetryItem{
          .row_id = *rec->row_id, .clip_path = rec->clip_path, .duration_ms = rec->duration_ms}),
      false);
}

std::size_t Driver::enqueue_startup_pending() {
  const std::vector<UnfinishedRow> rows =
      required(deps_.store, "no history store").pending_at_startup();
  // A queue left behind is evidence of an outage the gate cannot remember
  // across a restart: cleanup starts paused.
  if (!rows.empty() && deps_.gate) deps_.gate->network_lost();
  std::size_t queued = 0;
  for (const UnfinishedRow& row : rows) {
    if (retrying_.contains(row.id)) continue;
    schedule_retry(
        std::make_shared<RetryItem>(RetryItem{
            .row_id = row.id, .clip_path = row.audio_path, .duration_ms = row.duration_ms}),
        true);
    ++queued;
  }
  return queued;
}

void Driver::schedule_retry(std::shared_ptr<RetryItem> item, bool immediate) {
  if (retrying_.insert(item->row_id).second) {
    log_.info("row %d joined the retry track", item->row_id);
  }
  const std::int64_t delay_ms =
      immediate ? 0
                : seconds_to_ms(RETRY_LADDER_S[std::min<std::size_t>(
                      static_cast<std::size_t>(std::max(item->attempts, 0)), LAST_RUNG)]);
  schedule_retry_at(std::move(item), deps_.now_ms() + delay_ms);
}

void Driver::schedule_retry_at(std::shared_ptr<RetryItem> item, std::int64_t when_ms) {
  scheduler_.at(when_ms, [this, item = std::move(item)] { run_retry(item); });
}

void Driver::run_retry(const std::shared_ptr<RetryItem>& item) {
  if (!clip_exists(item->clip_path)) {
    give_up(*item, ErrorCode::PROVIDER_ERROR, false);
    return;
  }
  ClipRequest request = clip_request(*item->clip_path, item->duration_ms);
  std::shared_ptr<ProviderPort> provider = deps_.provider;
  auto job = [this, item, request = std::move(request), provider] {
    ProviderOutcome outcome;
    try {
      outcome = required(provider, "no transcription provider").transcribe(request);
    } catch (...) {
      log_.exception("retry job failed for row %d", item->row_id);
      outcome = ProviderFailure{.code = ErrorCode::PROVIDER_ERROR, .retry = RetryKind::BACKOFF};
    }
    post_job([this, item, outcome = std::move(outcome)] {
      if (const auto* text = std::get_if<ProviderText>(&outcome)) {
        retry_succeeded(item, *text);
      } else {
        retry_failed(item, std::get<ProviderFailure>(outcome));
      }
    });
  };
  try {
    submit_transcription(std::move(job));
  } catch (...) {
    // The item would otherwise sit in the retrying set for good.
    log_.exception("retry job failed for row %d", item->row_id);
    retry_failed(item,
                 ProviderFailure{.code = ErrorCode::PROVIDER_ERROR, .retry = RetryKind::BACKOFF});
  }
}

void Driver::retry_succeeded(const std::shared_ptr<RetryItem>& item, const ProviderText& result) {
  retrying_.erase(item->row_id);
  if (deps_.gate) deps_.gate->transcribe_succeeded(deps_.now_ms());
  const Transcript final_text =
      deps_.dictionary ? deps_.dictionary->apply(result.text) : result.text;
  HistoryPort& store = required(deps_.store, "no history store");
  store.record_transcription(item->row_id, result, final_text);
  store.increment_retry(item->row_id);
  const DeliveryStatus status =
      is_blank(final_text) ? DeliveryStatus::EMPTY : DeliveryStatus::WITHHELD;
  store.set_status(item->row_id, status, deps_.wall_ms(), std::nullopt);
  log_.info("row %d transcribed on the retry track", item->row_id);
  notify_history_changed();
}

void Driver::retry_failed(const std::shared_ptr<RetryItem>& item, const ProviderFailure& failure) {
  ++item->attempts;
  if (failure.retry == RetryKind::NEVER) {
    give_up(*item, failure.code, true);
    return;
  }
  if (deps_.gate) deps_.gate->network_lost();
  if (failure.retry == RetryKind::BACKOFF && item->attempts >= MAX_BACKOFF_ATTEMPTS) {
    give_up(*item, failure.code, true);
    return;
  }
  if (failure.retry == RetryKind::AFTER_DELAY && failure.retry_after_s) {
    schedule_retry_at(item, deps_.now_ms() + seconds_to_ms(*failure.retry_after_s));
    return;
  }
  schedule_retry(item, false);
}

void Driver::give_up(const RetryItem& item, ErrorCode code, bool tell_user) {
  // Out of the set first: a store failure below must not keep the history
  // looking busy for the rest of the run.
  retrying_.erase(item.row_id);
  log_.warning("retry track gave up row %d: %s", item.row_id, to_string(code));
  try {
    required(deps_.store, "no history store")
        .set_status(item.row_id, DeliveryStatus::TRANSCRIBE_FAILED, deps_.wall_ms(), code);
    notify_history_changed();
  } catch (...) {
    // The row stays pending and is found again at the next start.
    log_.exception("history write failed for row %d", item.row_id);
  }
  if (tell_user && deps_.notify) deps_.notify(code);
}

}  // namespace sorrelvox
