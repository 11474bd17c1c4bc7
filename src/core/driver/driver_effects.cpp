// How the driver performs each effect. Everything here runs on the driver
// thread, except the body of the transcription job, which runs on a worker.

#include <stdexcept>
#include <type_traits>

#include "core/driver/driver.h"
#include "core/driver/driver_support.h"

namespace sorrelvox {
using driver_support::is_blank;
using driver_support::required;

// Language and prompt terms are read at the moment of the call and copied into the request, so a
// job that carries it to a worker needs nothing more from deps_. The retry track builds its
// requests here too.
ClipRequest Driver::clip_request(const std::filesystem::path& clip,
                                 std::int64_t duration_ms) const {
  ClipRequest request{.clip_path = clip, .duration_ms = duration_ms, .language = deps_.language};
  if (deps_.dictionary) request.prompt_terms = deps_.dictionary->prompt_terms();
  return request;
}

// Routes one effect to the method that carries it out. `cause` is the event that led to the
// effect; only write_history looks at it, to pick the status a finished insert reported.
void Driver::perform(const Effect& effect, const Event& cause) {
  std::visit(
      [this, &cause](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, fx::StartCapture>) {
          start_capture(e.seq);
        } else if constexpr (std::is_same_v<E, fx::StopCapture>) {
          stop_capture(e.seq);
        } else if constexpr (std::is_same_v<E, fx::CancelCapture>) {
          cancel_capture(e.seq);
        } else if constexpr (std::is_same_v<E, fx::PersistAudio>) {
          persist_audio(e.seq);
        } else if constexpr (std::is_same_v<E, fx::WriteHistory>) {
          write_history(e.seq, e.status, cause);
        } else if constexpr (std::is_same_v<E, fx::Transcribe>) {
          transcribe(e.seq);
        } else if constexpr (std::is_same_v<E, fx::WriteClipboard>) {
          write_clipboard(e.seq);
        } else if constexpr (std::is_same_v<E, fx::Insert>) {
          insert(e.seq);
        } else if constexpr (std::is_same_v<E, fx::PlayCue>) {
          if (deps_.play_cue) deps_.play_cue(e.kind);
        } else if constexpr (std::is_same_v<E, fx::Notify>) {
          if (deps_.notify) deps_.notify(e.code);
        } else if constexpr (std::is_same_v<E, fx::EnqueueRetry>) {
          enqueue_retry(e.seq);
        } else if constexpr (std::is_same_v<E, fx::ReinstallHook>) {
          if (deps_.request_hook_reinstall) deps_.request_hook_reinstall();
        } else if constexpr (std::is_same_v<E, fx::SetSuppression>) {
          // The hook sees it at the snapshot push that ends this dispatch.
          suppression_ = e.on;
        } else {
          // An effect type added to the variant without a branch of its own lands here and stops
          // the build, instead of being taken for a shutdown.
          static_assert(std::is_same_v<E, fx::Shutdown>);
          shutdown_ = true;
        }
      },
      effect);
}

void Driver::start_capture(Seq seq) {
  DictationState& rec = record_for(seq);
  // Starts out as a failure: a missing factory, a null session or an exception all end as
  // MIC_BUSY, and only a start() that answers nullopt clears it.
  std::optional<ErrorCode> failure = ErrorCode::MIC_BUSY;
  try {
    if (deps_.capture_factory) {
      // Both callbacks run on the audio thread, so they only post an event and leave the record
      // alone.
      rec.session = deps_.capture_factory([this] { post(ev::CaptureStarted{}); },
                                          [this](ErrorCode code) { post(ev::MicError{code}); });
    }
    if (rec.session) failure = rec.session->start();
  } catch (...) {
    failure = ErrorCode::MIC_BUSY;
  }
  if (!failure) return;
  log_.warning("capture failed to open: %s", to_string(*failure));
  post(ev::MicError{*failure});
}

void Driver::stop_capture(Seq seq) {
  DictationState* rec = find_record(seq);
  if (!rec || !rec->session) return;
  // Taking the session out of the record first means a second stop or a late cancel finds none,
  // and the stream object is destroyed on return even if stop() throws.
  std::unique_ptr<CaptureSessionPort> session = std::move(rec->session);
  rec->samples = session->stop();
}

void Driver::cancel_capture(Seq seq) {
  DictationState* rec = find_record(seq);
  if (!rec || !rec->session) return;
  std::unique_ptr<CaptureSessionPort> session = std::move(rec->session);
  session->cancel();
}

// Turns the recorded samples into a FLAC clip and fills in is_empty, duration_ms and clip_path,
// which write_history and transcribe read afterwards.
void Driver::persist_audio(Seq seq) {
  DictationState* rec = find_record(seq);
  if (!rec) return;
  if (!rec->samples || rec->samples->empty()) {
    // Nothing was recorded, so no file is written and clip_path stays unset; transcribe then
    // answers ClipEmpty without calling the provider.
    rec->is_empty = true;
    rec->duration_ms = 0;
    return;
  }
  if (!deps_.trim || !deps_.encode || !deps_.new_clip_id) {
    throw std::logic_error("audio persistence is not wired");
  }
  TrimOutcome kept = deps_.trim(*rec->samples);
  rec->is_empty = kept.is_empty;
  // Measures the trimmed clip, not the raw recording. Multiplying before the integer division
  // keeps fractions of a second: one and a half times SAMPLE_RATE_HZ samples give 1500, where
  // dividing first would give 1000.
  rec->duration_ms = static_cast<std::int64_t>(kept.samples.size()) * 1000 /
                     static_cast<std::int64_t>(SAMPLE_RATE_HZ);
  const std::filesystem::path path = deps_.audio_dir / (deps_.new_clip_id() + ".flac");
  deps_.encode(kept.samples, path);
  // Set only once encode has returned, so a failed write leaves no path to a clip that may not
  // exist, and the samples are still held.
  rec->clip_path = path;
  // The recording is durable now; the samples are no longer needed.
  rec->samples.reset();
}

// The first successful write for a dictation adds its row and keeps the id; later ones update that
// row. After an insert, the status the inserter reported replaces the one passed in.
void Driver::write_history(Seq seq, DeliveryStatus status, const Event& cause) {
  DictationState& rec = record_for(seq);
  std::optional<ErrorCode> error_code;
  // The event carries just a code, so the full failure comes from the record. A refused clipboard
  // write, for example, ends as WITHHELD with CLIPBOARD_BUSY.
  if (std::holds_alternative<ev::InsertFailed>(cause) && rec.last_insert_failure) {
    status = rec.last_insert_failure->status;
    error_code = rec.last_insert_failure->code;
  }
  if (std::holds_alternative<ev::InsertOk>(cause) && rec.last_insert_status) {
    status = *rec.last_insert_status;
    // The cue is kept for targets where a paste can never be confirmed; an unconfirmed paste into
    // a verifiable target stays silent.
    if (status == DeliveryStatus::VERIFY_IMPOSSIBLE && deps_.inserter &&
        !deps_.inserter->verifiable(rec.target) && deps_.play_cue) {
      deps_.play_cue(Cue::CLIPBOARD);
    }
  }
  // Two readers depend on these flags: enqueue_retry skips a cancelled record, and the worker
  // drops a text that arrives for an abandoned slot. A provider call already under way is not
  // interrupted.
  if (status == DeliveryStatus::CANCELLED) {
    rec.cancelled = true;
    if (rec.transcription) rec.transcription->abandoned = true;
  }
  try {
    HistoryPort& store = required(deps_.store, "no history store");
    // If add throws, row_id stays empty, so a later write for the same dictation tries to add the
    // row again.
    if (!rec.row_id) {
      NewDictationRow row{.seq = seq,
                          .created_at = rec.pressed_wall_ms,
                          .now = deps_.wall_ms(),
                          .duration_ms = rec.duration_ms,
                          .status = status,
                          .audio_path = rec.clip_path};
      if (rec.target) {
        row.target_app = rec.target->process_name;
        row.target_window_cls = rec.target->window_class;
      }
      rec.row_id = store.add(row);
    } else {
      store.set_status(*rec.row_id, status, deps_.wall_ms(), error_code);
    }
  } catch (...) {
    log_.exception("history write failed for seq %d", seq);
    dispatch(ev::HistoryWriteFailed{seq});
    return;
  }
  notify_history_changed();
}

// Swallows listener errors, so a caller that has just written a row does not mistake them for a
// failed write.
void Driver::notify_history_changed() {
  if (!deps_.history_changed) return;
  try {
    deps_.history_changed();
  } catch (...) {
    // The row is already safe.
    log_.exception("history_changed notification failed");
  }
}

// Builds the request on the driver thread and hands the slow provider call to a worker. The answer
// comes back as ClipEmpty, TranscribeOk or NetworkError; an abandoned slot whose text arrives gets
// no event.
void Driver::transcribe(Seq seq) {
  DictationState* rec = find_record(seq);
  if (!rec) return;
  if (rec->is_empty || !rec->clip_path) {
    post(ev::ClipEmpty{seq});
    return;
  }
  ClipRequest request = clip_request(*rec->clip_path, rec->duration_ms);
  // The worker uses the dictionary current now; a later swap does not race it.
  std::shared_ptr<const DictionaryPort> dictionary = deps_.dictionary;
  // Record and job share the slot, so the worker never touches the record and its result has a
  // place to go even if the record is gone. It is stored before the job is submitted so that a
  // cancel can reach it.
  auto slot = std::make_shared<TranscriptionSlot>();
  rec->transcription = slot;
  std::shared_ptr<ProviderPort> provider = deps_.provider;
  auto job = [this, seq, request = std::move(request), provider, dictionary, slot] {
    ProviderOutcome outcome;
    try {
      outcome = required(provider, "no transcription provider").transcribe(request);
    } catch (...) {
      log_.exception("transcription job failed for seq %d", seq);
      post(ev::NetworkError{seq, ErrorCode::PROVIDER_ERROR});
      return;
    }
    if (const auto* failure = std::get_if<ProviderFailure>(&outcome)) {
      post(ev::NetworkError{seq, failure->code});
      return;
    }
    try {
      if (slot->abandoned) return;
      auto& result = std::get<ProviderText>(outcome);
      Transcript final_text = dictionary ? dictionary->apply(result.text) : result.text;
      // Must be worked out before final_text is moved into the slot, because its content cannot be
      // relied on afterwards.
      const bool blank = is_blank(final_text);
      // Both values go in before the event is posted, since write_clipboard reads them back on the
      // driver thread.
      slot->result = std::move(result);
      slot->text = std::move(final_text);
      if (blank) {
        post(ev::ClipEmpty{seq});
      } else {
        post(ev::TranscribeOk{seq});
      }
    } catch (...) {
      log_.exception("transcription result handling failed for seq %d", seq);
      post(ev::NetworkError{seq, ErrorCode::PROVIDER_ERROR});
    }
  };
  try {
    submit_transcription(std::move(job));
  } catch (...) {
    // Without a job nothing would ever answer, and the machine would wait in
    // Finalizing for good: the clip goes the way of a failed request instead.
    log_.exception("transcription job failed for seq %d", seq);
    post(ev::NetworkError{seq, ErrorCode::PROVIDER_ERROR});
  }
}

// Saves the transcription to the history first, then puts the text on the clipboard. On failure it
// leaves snapshot unset and a failure in the record, and insert() turns that pair into
// InsertFailed.
void Driver::write_clipboard(Seq seq) {
  DictationState* rec = find_record(seq);
  if (!rec || !rec->transcription || !rec->transcription->text) return;
  const Transcript& final_text = *rec->transcription->text;
  if (rec->transcription->result && rec->row_id) {
    try {
      required(deps_.store, "no history store")
          .record_transcription(*rec->row_id, *rec->transcription->result, final_text);
      notify_history_changed();
    } catch (...) {
      // The clipboard still gets the text, so the words are not lost.
      log_.exception("history write failed for seq %d", seq);
    }
  }
  // The history gets final_text, while the clipboard gets the form prepared for the target. That
  // form is kept because insert() must hand the inserter the same text that was written.
  rec->pasted_text =
      deps_.inserter ? deps_.inserter->prepare_text(rec->target, final_text) : final_text;
  try {
    rec->snapshot = required(deps_.clipboard, "no clipboard").write(*rec->pasted_text);
  } catch (...) {
    // Nobody can tell whether our text is on the board: nothing is pasted,
    // and the row says the text is in the history only.
    rec->last_insert_failure = DeliveryFailure{ErrorCode::CLIPBOARD_BUSY, DeliveryStatus::WITHHELD,
                                               "clipboard write failed"};
    throw;
  }
  if (!rec->snapshot) {
    log_.warning("clipboard write refused for seq %d; delivery withheld", seq);
    rec->last_insert_failure =
        DeliveryFailure{ErrorCode::CLIPBOARD_BUSY, DeliveryStatus::WITHHELD, "clipboard busy"};
  }
}

// For a known record, ends the delivery with InsertOk or InsertFailed. The outcome is stored in
// the record before the event is posted, because write_history reads it when that event is the
// cause.
void Driver::insert(Seq seq) {
  DictationState* rec = find_record(seq);
  if (!rec) return;
  if (!rec->target || !rec->snapshot || !rec->pasted_text) {
    // A failure left by write_clipboard is the real reason and is kept: a busy clipboard stays
    // CLIPBOARD_BUSY, and FOCUS_LOST is used only when nothing was recorded earlier.
    if (!rec->last_insert_failure) {
      rec->last_insert_failure =
          DeliveryFailure{ErrorCode::FOCUS_LOST, DeliveryStatus::FOCUS_LOST, "no target captured"};
    }
    post(ev::InsertFailed{seq, rec->last_insert_failure->code});
    return;
  }
  DeliveryReport report;
  try {
    report = required(deps_.inserter, "no inserter")
                 .insert(*rec->target, *rec->snapshot, *rec->pasted_text);
  } catch (...) {
    // A failed ladder must still end the delivery, or the machine would wait
    // in Delivering for good; the text stays on the clipboard.
    log_.exception("insert failed for seq %d", seq);
    report = DeliveryReport{
        .ok = false,
        .failure = DeliveryFailure{ErrorCode::PASTE_FAILED, DeliveryStatus::LEFT_ON_CLIPBOARD,
                                   "insert ladder failed"}};
  }
  if (report.ok) {
    rec->last_insert_status = report.status;
    // Only a successful paste books a restore; after a failure the board is left as it is, so the
    // user can still paste a text that reached it.
    schedule_restore(rec->snapshot, 0);
    post(ev::InsertOk{seq});
    return;
  }
  rec->last_insert_failure = report.failure.value_or(
      DeliveryFailure{ErrorCode::PASTE_FAILED, DeliveryStatus::LEFT_ON_CLIPBOARD, "unspecified"});
  post(ev::InsertFailed{seq, rec->last_insert_failure->code});
}

// Restoring at once would race the target's handling of the paste; a busy
// board is tried again later, and nothing escapes the timer.
void Driver::schedule_restore(std::shared_ptr<const ClipboardToken> token, std::size_t attempt) {
  // Counts restores that are booked but have not run. Each run takes itself off before trying, and
  // a rebooking adds one again.
  ++pending_restores_;
  // Each delay counts from the booking, not from the paste: with a busy board the tries come about
  // 300, 1000 and 3000 ms after the insert.
  scheduler_.at(deps_.now_ms() + RESTORE_LADDER_MS[attempt], [this, token, attempt] {
    --pending_restores_;
    try {
      if (required(deps_.clipboard, "no clipboard").restore(*token) == RestoreOutcome::DONE) {
        return;
      }
      // Attempts 0 and 1 book the next rung; attempt 2 is the last and gives up. Only a busy board
      // is retried, an exception ends the restore.
      if (attempt + 1 < RESTORE_LADDER_MS.size()) {
        schedule_restore(token, attempt + 1);
      } else {
        log_.warning("clipboard restore abandoned: the board stayed busy");
      }
    } catch (...) {
      log_.exception("clipboard restore failed");
    }
  });
}

// Books a single run; the rhythm comes from housekeeping() calling this again each time.
void Driver::schedule_housekeeping() {
  scheduler_.at(deps_.now_ms() + HOUSEKEEPING_INTERVAL_MS, [this] { housekeeping(); });
}

void Driver::housekeeping() {
  // The next run is booked first, so a failure below never stops the rhythm.
  schedule_housekeeping();
  if (!deps_.gate || !deps_.gate->should_run(deps_.now_ms())) return;
  HistoryPort& store = required(deps_.store, "no history store");
  // Expired audio goes first, so the row and byte caps have to evict only from what retention left
  // behind.
  const auto released = store.cleanup(deps_.wall_ms(), deps_.retention_minutes);
  if (!released.empty()) log_.info("cleanup released %d audio files", released.size());
  const auto evicted = store.evict_over_cap(deps_.audio_cap_rows, deps_.audio_cap_bytes);
  // Ordinary cleanup is merely logged, while an eviction forced by the caps also notifies the
  // user.
  if (!evicted.empty()) {
    log_.warning("retention cap evicted %d audio files", evicted.size());
    if (deps_.notify) deps_.notify(ErrorCode::PROVIDER_ERROR);
  }
}

}  // namespace sorrelvox
