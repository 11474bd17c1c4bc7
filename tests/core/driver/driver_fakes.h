/*
 * Lets a test run whole dictations without a microphone, a network or the real clipboard.
 * DriverRig binds the driver's ports and callbacks to the fakes and keeps hold of them, so a test
 * scripts an answer, dispatches events and reads back what was recorded. Usually record_once()
 * leaves a job in the pool, and finish_transcriptions() runs it and drains what it posted. Time
 * stands still until advance() moves the clock and pumps the timers. Answers and failures must
 * therefore be set before the step that meets them.
 */
#pragma once

// In-memory collaborators for driver tests: a hand-driven clock, a capture
// session that opens and records on command, a store, gate, provider,
// clipboard and inserter that remember what they were asked, and a worker
// pool whose jobs the test runs when it chooses.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/driver/driver.h"
#include "support/common/temp_dir.h"

namespace sorrelvox::machine_test {

// Serves both now_ms and wall_ms of the driver. The two readings start at different values but
// move together, so the gap between them stays constant.
struct FakeClock {
  std::int64_t now = 1'000'000;
  std::int64_t wall = 1'700'000'000'000;
  void advance(std::int64_t ms) {
    now += ms;
    wall += ms;
  }
};

// Kept apart from the session because the driver asks the factory for sessions and owns them. The
// counts here add up over all sessions of a rig and can be read after a session is gone.
struct CaptureLog {
  int opened = 0;
  int stopped = 0;
  int cancelled = 0;
  // While set, start() returns this code and opened is not increased.
  std::optional<ErrorCode> fail_start;
  bool throw_on_stop = false;
  // What stop() returns, however long the test held the key: the hold time does not change the
  // audio.
  Samples recorded = Samples(16000, 100);
};

// Holds only a reference to the log, which must outlive it. In DriverRig the log is declared
// before the driver and so is destroyed after it.
class FakeSession final : public CaptureSessionPort {
 public:
  explicit FakeSession(CaptureLog& log) : log_(log) {}
  std::optional<ErrorCode> start() override {
    if (log_.fail_start) return log_.fail_start;
    ++log_.opened;
    return std::nullopt;
  }
  Samples stop() override {
    // Throws before counting, so stopped tells how many stops really returned samples.
    if (log_.throw_on_stop) throw std::runtime_error("device gone");
    ++log_.stopped;
    return log_.recorded;
  }
  void cancel() override { ++log_.cancelled; }

 private:
  CaptureLog& log_;
};

class FakeStore final : public HistoryPort {
 public:
  // One set_status() call without its third argument, which the fake ignores. Equality by value
  // lets a test compare a whole write at once.
  struct StatusWrite {
    std::int64_t row_id;
    DeliveryStatus status;
    std::optional<ErrorCode> code;
    bool operator==(const StatusWrite&) const = default;
  };
  std::vector<NewDictationRow> added;
  std::vector<StatusWrite> moved;
  std::vector<std::int64_t> transcribed_rows;
  std::vector<std::string> final_texts;
  std::vector<std::int64_t> retried_rows;
  std::vector<UnfinishedRow> pending;
  std::vector<std::filesystem::path> released_by_cleanup;
  std::vector<std::filesystem::path> released_by_cap;
  int cleanups = 0;
  int evictions = 0;
  // Makes add(), set_status() and record_transcription() throw before they record anything. The
  // other methods keep working.
  bool fail_writes = false;

  // The id comes from the size after the push: the first row gets 101, the second 102. A failed
  // add leaves no row and uses up no id.
  std::int64_t add(const NewDictationRow& row) override {
    if (fail_writes) throw std::runtime_error("disk full");
    added.push_back(row);
    return 100 + static_cast<std::int64_t>(added.size());
  }
  void set_status(std::int64_t row_id, DeliveryStatus status, std::int64_t,
                  std::optional<ErrorCode> code) override {
    if (fail_writes) throw std::runtime_error("disk full");
    moved.push_back({row_id, status, code});
  }
  // Both lists grow together, so equal indexes belong to the same transcription.
  void record_transcription(std::int64_t row_id, const ProviderText&,
                            const Transcript& text_final) override {
    if (fail_writes) throw std::runtime_error("disk full");
    transcribed_rows.push_back(row_id);
    final_texts.push_back(text_final.value());
  }
  void increment_retry(std::int64_t row_id) override { retried_rows.push_back(row_id); }
  std::vector<UnfinishedRow> pending_at_startup() override { return pending; }
  // Returns a copy and keeps the list, so repeated calls hand out the same paths until the test
  // changes them.
  std::vector<std::filesystem::path> cleanup(std::int64_t, std::int64_t) override {
    ++cleanups;
    return released_by_cleanup;
  }
  std::vector<std::filesystem::path> evict_over_cap(std::int64_t, std::int64_t) override {
    ++evictions;
    return released_by_cap;
  }
  // The status writes to one row, in order.
  std::vector<DeliveryStatus> statuses_of(std::int64_t row_id) const {
    std::vector<DeliveryStatus> out;
    for (const StatusWrite& w : moved)
      if (w.row_id == row_id) out.push_back(w.status);
    return out;
  }
};

// Counts what the driver reports and answers should_run() from open, whatever time it is given.
class FakeGate final : public CleanupGatePort {
 public:
  int succeeded = 0;
  int lost = 0;
  int asked = 0;
  bool open = false;
  void transcribe_succeeded(std::int64_t) override { ++succeeded; }
  void network_lost() override { ++lost; }
  bool should_run(std::int64_t) override {
    ++asked;
    return open;
  }
};

class FakeProvider final : public ProviderPort {
 public:
  std::string text = "hello world";
  // Answers given before the plain text, oldest first.
  std::deque<ProviderOutcome> script;
  std::vector<ClipRequest> requests;
  // Notes the request before choosing an answer, so attempts that are scripted to fail appear in
  // requests too.
  ProviderOutcome transcribe(const ClipRequest& clip) override {
    requests.push_back(clip);
    if (!script.empty()) {
      // Moved out first, because pop_front() destroys the element.
      ProviderOutcome next = std::move(script.front());
      script.pop_front();
      return next;
    }
    return ProviderText{.text = Transcript(text), .provider_id = "fake"};
  }
};

// Whole-text replacements; the prompt names one term.
class FakeDictionary final : public DictionaryPort {
 public:
  // Keyed by the complete text: an entry for "hello" leaves "hello world" untouched.
  std::map<std::string, std::string> whole;
  Transcript apply(const Transcript& text) const override {
    auto it = whole.find(text.value());
    return it == whole.end() ? text : Transcript(it->second);
  }
  std::vector<std::string> prompt_terms() const override { return {"Sorrelvox"}; }
};

inline ProviderFailure failure(ErrorCode code, RetryKind retry,
                               std::optional<double> after_s = std::nullopt) {
  return ProviderFailure{.code = code, .retry = retry, .retry_after_s = after_s};
}

struct FakeToken final : ClipboardToken {
  // The value of writes when the token was made, starting at 1. A token built directly by a test
  // keeps 0.
  int id = 0;
};

// Stores no text. Tests judge it by how many writes and restores were made.
class FakeClipboard final : public ClipboardPort {
 public:
  int writes = 0;
  int restores = 0;
  bool busy = false;
  // Restore answers, oldest first; DONE once they run out.
  std::deque<RestoreOutcome> restore_script;
  std::shared_ptr<const ClipboardToken> write(const Transcript&) override {
    // A refusal is a null token and is not counted in writes.
    if (busy) return nullptr;
    auto token = std::make_shared<FakeToken>();
    token->id = ++writes;
    return token;
  }
  RestoreOutcome restore(const ClipboardToken&) override {
    // Counted before the answer is picked, so a BUSY attempt counts as well.
    ++restores;
    if (restore_script.empty()) return RestoreOutcome::DONE;
    const RestoreOutcome next = restore_script.front();
    restore_script.pop_front();
    return next;
  }
};

class FakeInserter final : public InserterPort {
 public:
  // The target of each insert() call, including calls that then report a failure.
  std::vector<std::int64_t> pasted_into;
  // Not used up by insert(): the same report is given until the test changes it. Empty means a
  // plain ok.
  std::optional<DeliveryReport> next;
  bool can_verify = true;
  std::vector<std::string> pasted_texts;
  // The brackets make prepared text recognisable in pasted_texts.
  Transcript prepare_text(const std::optional<Target>&, const Transcript& text) const override {
    return Transcript("[" + text.value() + "]");
  }
  bool verifiable(const std::optional<Target>&) const override { return can_verify; }
  DeliveryReport insert(const Target& target, const ClipboardToken&,
                        const Transcript& text) override {
    pasted_into.push_back(target.hwnd);
    pasted_texts.push_back(text.value());
    return next.value_or(DeliveryReport{.ok = true});
  }
};

// Whether a captured log holds exactly this line.
inline bool contains(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// All fields follow from the handle, so window(20) is "app20.exe" with class "Cls20" and a test
// can tell windows apart by any of them.
inline Target window(std::int64_t hwnd) {
  return Target{.hwnd = hwnd,
                .process_name = "app" + std::to_string(hwnd) + ".exe",
                .window_class = "Cls" + std::to_string(hwnd)};
}

// A driver wired to the fakes. Everything runs on the test's thread.
struct DriverRig {
  // Declared first and so destroyed last, after the driver that was given a path inside it.
  test::TempDir audio_dir;
  FakeClock clock;
  CaptureLog capture;
  std::shared_ptr<FakeStore> store = std::make_shared<FakeStore>();
  std::shared_ptr<FakeGate> gate = std::make_shared<FakeGate>();
  std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<FakeInserter> inserter = std::make_shared<FakeInserter>();
  std::shared_ptr<FakeDictionary> dictionary = std::make_shared<FakeDictionary>();
  // Read afresh at each capture_target call. Changing it between two events is how a test moves
  // the focus.
  std::optional<Target> focused = window(500);
  std::vector<Cue> cues;
  std::vector<ErrorCode> notices;
  std::vector<std::shared_ptr<const HookSnapshot>> snapshots;
  std::vector<State> published;
  std::deque<std::function<void()>> pool;
  std::vector<std::filesystem::path> encoded;
  int reinstalls = 0;
  int history_notices = 0;
  bool fail_encode = false;
  std::function<TrimOutcome(const Samples&)> trim = [](const Samples& s) {
    return TrimOutcome{s, false};
  };
  // Declared last, so it is destroyed before the members that its callbacks reach through the rig.
  std::unique_ptr<Driver> driver;

  // Built in the body, when all members exist, because deps() copies the shared pointers to the
  // fakes.
  DriverRig() { driver = std::make_unique<Driver>(deps()); }
  // The pool goes before the driver, as in the core: jobs never run are
  // dropped first.
  ~DriverRig() { pool.clear(); }

  // Most callbacks capture this, so the rig must stay where it was built. Its unique_ptr member
  // and its own destructor already rule out copying and moving.
  DriverDeps deps() {
    DriverDeps d;
    d.store = store;
    d.gate = gate;
    d.provider = provider;
    d.clipboard = clipboard;
    d.inserter = inserter;
    d.dictionary = dictionary;
    // Both callbacks are dropped, so a fake session reports nothing by itself. The test has to
    // dispatch CaptureStarted or MicError.
    d.capture_factory = [this](std::function<void()>, std::function<void(ErrorCode)>) {
      return std::make_unique<FakeSession>(capture);
    };
    d.capture_target = [this] { return focused; };
    d.play_cue = [this](Cue cue) { cues.push_back(cue); };
    d.notify = [this](ErrorCode code) { notices.push_back(code); };
    // Calls through the member instead of copying it, so a trim assigned after construction still
    // takes effect.
    d.trim = [this](const Samples& s) { return trim(s); };
    // Writes the sample count as text in place of audio. A failure throws before the file system
    // is touched, and a path is listed only once its file is written.
    d.encode = [this](const Samples& samples, const std::filesystem::path& p) {
      if (fail_encode) throw std::runtime_error("disk full");
      std::filesystem::create_directories(p.parent_path());
      std::ofstream(p) << samples.size();
      encoded.push_back(p);
    };
    // The counter lives inside the lambda and gives "clip-1", "clip-2" and so on.
    d.new_clip_id = [n = 0]() mutable { return "clip-" + std::to_string(++n); };
    d.audio_dir = audio_dir.path() / "audio";
    d.set_hook_snapshot = [this](std::shared_ptr<const HookSnapshot> s) {
      snapshots.push_back(std::move(s));
    };
    d.request_hook_reinstall = [this] { ++reinstalls; };
    d.submit_transcription = [this](std::function<void()> job) { pool.push_back(std::move(job)); };
    d.publish_state = [this](const State& s) { published.push_back(s); };
    d.history_changed = [this] { ++history_notices; };
    d.now_ms = [this] { return clock.now; };
    d.wall_ms = [this] { return clock.wall; };
    return d;
  }

  // Refers to the driver's current state, which the next step replaces. Copy it to compare before
  // and after a dispatch.
  const State& state() const { return *driver->state(); }
  void dispatch(const Event& e) { driver->dispatch(e); }
  void drain() { driver->drain(); }
  // The clock moves first, so a timer due exactly at the new time is seen as due. Timers are
  // pumped once per call, after the whole jump.
  void advance(std::int64_t ms) {
    clock.advance(ms);
    driver->pump_timers();
  }
  // Runs the transcription jobs submitted so far, then what they posted.
  void finish_transcriptions() {
    // Tests the pool again after each job, so one submitted by a running job is run too. A job
    // submitted by the drain below waits for the next call.
    while (!pool.empty()) {
      auto job = std::move(pool.front());
      pool.pop_front();
      job();
    }
    drain();
  }
  // Press, first frame and release of a push-to-talk dictation.
  void record_once(std::int64_t hold_ms = 1000) {
    dispatch(ev::PressPTT{});
    // Leaves 100 ms between the press and the first frame, before the hold time begins.
    advance(100);
    dispatch(ev::CaptureStarted{});
    advance(hold_ms);
    dispatch(ev::ReleasePTT{});
  }
};

}  // namespace sorrelvox::machine_test
