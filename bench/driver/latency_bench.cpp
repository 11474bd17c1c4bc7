// Our own share of a dictation's latency, end to end on the real parts: a
// ten-second clip from the virtual microphone, the stand-in service answering
// at once, the X11 clipboard and the paste into a window of another process.
// Measured from the release to the paste's return, minus the fixed 200 ms
// capture tail, and split into trim, encode, row write, request, dictionary,
// the transcript's row write, clipboard write and paste (the paste includes
// its verification).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "core_rig.h"
#include "support/common/temp_dir.h"
#include "support/x11/text_window.h"

namespace sorrelvox {
namespace {

using Clock = std::chrono::steady_clock;
using e2e::CoreRig;

// Microseconds spent in each stage of the current dictation.
struct Split {
  // Atomic because the benchmark thread polls and reads these fields while other threads do the
  // work. Each is a running sum rather than a last value, so two calls of one stage in a dictation
  // add up.
  std::atomic<std::int64_t> stop_us{0}, trim_us{0}, encode_us{0}, row_us{0}, request_us{0},
      dictionary_us{0}, text_row_us{0}, clipboard_us{0}, paste_us{0};
  // A point on the steady clock, unlike the durations above. Zero means no paste has returned yet,
  // and the benchmark waits for it to change.
  std::atomic<std::int64_t> pasted_at_us{0};
  // Has to run before each press: the stages only add to their fields, and a stamp left over from
  // the previous dictation would end the wait for the next paste at once.
  void reset() {
    for (auto* f : {&stop_us, &trim_us, &encode_us, &row_us, &request_us, &dictionary_us,
                    &text_row_us, &clipboard_us, &paste_us, &pasted_at_us})
      f->store(0);
  }
};

// The value has no meaning alone, only as a difference. The release and the paste stamp both come
// from here, so they can be subtracted.
std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
      .count();
}

// Runs `fn`, hands back its result by value and adds the elapsed time to `into`. The adding is
// done by a local's destructor, so it also happens when `fn` throws.
template <class F>
auto timed(std::atomic<std::int64_t>& into, F&& fn) {
  const auto start = now_us();
  struct Add {
    std::atomic<std::int64_t>& into;
    std::int64_t start;
    ~Add() { into += now_us() - start; }
  } add{into, start};
  // The result is built before `add` is destroyed, so the time covers making it as well. A call of
  // 300 us after one of 200 us leaves 500 in the field.
  return fn();
}

// Owns the real session and times its stop alone. That time contains the capture tail, which the
// benchmark subtracts later.
class TimedSession final : public CaptureSessionPort {
 public:
  TimedSession(std::unique_ptr<CaptureSessionPort> inner, Split& split)
      : inner_(std::move(inner)), split_(split) {}
  std::optional<ErrorCode> start() override { return inner_->start(); }
  Samples stop() override {
    return timed(split_.stop_us, [&] { return inner_->stop(); });
  }
  void cancel() override { inner_->cancel(); }

 private:
  std::unique_ptr<CaptureSessionPort> inner_;
  Split& split_;
};

// Two separate writes are timed: the new row into `row_us` and the transcript into `text_row_us`.
// The other calls pass straight through, so a status change made before the paste shows in the
// total but in no stage.
class TimedHistory final : public HistoryPort {
 public:
  TimedHistory(std::shared_ptr<HistoryPort> inner, Split& split)
      : inner_(std::move(inner)), split_(split) {}
  std::int64_t add(const NewDictationRow& row) override {
    return timed(split_.row_us, [&] { return inner_->add(row); });
  }
  void set_status(std::int64_t id, DeliveryStatus s, std::int64_t now,
                  std::optional<ErrorCode> code) override {
    inner_->set_status(id, s, now, code);
  }
  void record_transcription(std::int64_t id, const ProviderText& r, const Transcript& t) override {
    timed(split_.text_row_us, [&] {
      inner_->record_transcription(id, r, t);
      return 0;
    });
  }
  void increment_retry(std::int64_t id) override { inner_->increment_retry(id); }
  std::vector<UnfinishedRow> pending_at_startup() override { return inner_->pending_at_startup(); }
  std::vector<std::filesystem::path> cleanup(std::int64_t now, std::int64_t m) override {
    return inner_->cleanup(now, m);
  }
  std::vector<std::filesystem::path> evict_over_cap(std::int64_t r, std::int64_t b) override {
    return inner_->evict_over_cap(r, b);
  }

 private:
  std::shared_ptr<HistoryPort> inner_;
  Split& split_;
};

class TimedProvider final : public ProviderPort {
 public:
  TimedProvider(std::shared_ptr<ProviderPort> inner, Split& split)
      : inner_(std::move(inner)), split_(split) {}
  ProviderOutcome transcribe(const ClipRequest& clip) override {
    return timed(split_.request_us, [&] { return inner_->transcribe(clip); });
  }

 private:
  std::shared_ptr<ProviderPort> inner_;
  Split& split_;
};

// `apply` is const and still records its time: `split_` is a reference, and constness of the
// object does not reach what it refers to.
class TimedDictionary final : public DictionaryPort {
 public:
  TimedDictionary(std::shared_ptr<const DictionaryPort> inner, Split& split)
      : inner_(std::move(inner)), split_(split) {}
  Transcript apply(const Transcript& text) const override {
    return timed(split_.dictionary_us, [&] { return inner_->apply(text); });
  }
  std::vector<std::string> prompt_terms() const override { return inner_->prompt_terms(); }

 private:
  std::shared_ptr<const DictionaryPort> inner_;
  Split& split_;
};

// Only the write counts as clipboard time; a restore is forwarded untimed.
class TimedClipboard final : public ClipboardPort {
 public:
  TimedClipboard(std::shared_ptr<ClipboardPort> inner, Split& split)
      : inner_(std::move(inner)), split_(split) {}
  std::shared_ptr<const ClipboardToken> write(const Transcript& text) override {
    return timed(split_.clipboard_us, [&] { return inner_->write(text); });
  }
  RestoreOutcome restore(const ClipboardToken& token) override { return inner_->restore(token); }

 private:
  std::shared_ptr<ClipboardPort> inner_;
  Split& split_;
};

// Text preparation and the verifiable test go through untimed, so `paste_us` is the insert alone.
class TimedInserter final : public InserterPort {
 public:
  TimedInserter(std::shared_ptr<InserterPort> inner, Split& split)
      : inner_(std::move(inner)), split_(split) {}
  Transcript prepare_text(const std::optional<Target>& t, const Transcript& text) const override {
    return inner_->prepare_text(t, text);
  }
  bool verifiable(const std::optional<Target>& t) const override { return inner_->verifiable(t); }
  DeliveryReport insert(const Target& target, const ClipboardToken& token,
                        const Transcript& text) override {
    DeliveryReport report =
        timed(split_.paste_us, [&] { return inner_->insert(target, token, text); });
    // Stamped after `timed` has added to `paste_us`, so a thread that sees a nonzero stamp also
    // sees the full paste time. What the driver does after the insert falls outside the total.
    split_.pasted_at_us = now_us();
    return report;
  }

 private:
  std::shared_ptr<InserterPort> inner_;
  Split& split_;
};

// Replaces each collaborator by a timing wrapper around the one already there. The lambdas copy
// the old function into `inner` before the assignment overwrites it; reading it through `d` at
// call time would make the wrapper call itself. The wrappers keep a reference to `split`, which
// must outlive them.
void instrument(DriverDeps& d, Split& split) {
  d.capture_factory = [inner = d.capture_factory, &split](auto on_started, auto on_error) {
    return std::make_unique<TimedSession>(inner(std::move(on_started), std::move(on_error)), split);
  };
  d.trim = [inner = d.trim, &split](const Samples& s) {
    return timed(split.trim_us, [&] { return inner(s); });
  };
  d.encode = [inner = d.encode, &split](const Samples& s, const std::filesystem::path& p) {
    timed(split.encode_us, [&] {
      inner(s, p);
      return 0;
    });
  };
  d.store = std::make_shared<TimedHistory>(d.store, split);
  d.provider = std::make_shared<TimedProvider>(d.provider, split);
  d.dictionary = std::make_shared<TimedDictionary>(d.dictionary, split);
  d.clipboard = std::make_shared<TimedClipboard>(d.clipboard, split);
  d.inserter = std::make_shared<TimedInserter>(d.inserter, split);
}

// Takes a copy, so sorting leaves the caller's order alone. Nine values give index 4, the fifth
// smallest; an even count gives the upper of the middle two. 12,500 us comes back as 12.5, and no
// values as 0.
double median_ms(std::vector<std::int64_t> us) {
  std::sort(us.begin(), us.end());
  return us.empty() ? 0.0 : static_cast<double>(us[us.size() / 2]) / 1000.0;
}

// Dictations that count towards the medians; the loop makes one more, ten in all, and the service
// is given a reply for each.
constexpr int RUNS = 9;
constexpr double MIC_SPEED = 10.0;  // a ten-second clip in one second
// Has to match the tail the capture really waits, since it is taken off both the total and the
// stop time.
constexpr std::int64_t TAIL_US = 200'000;

void BM_ReleaseToPasted(benchmark::State& bench) {
  test::TempDir folder;
  test::HttpsStandIn service;
  std::vector<test::StandInReply> replies;
  for (int i = 0; i < RUNS + 1; ++i)
    replies.push_back(test::StandInReply::text("Ten seconds of speech."));
  service.script(replies);
  // Declared before the rig, and so destroyed after it, because the wrappers inside the rig write
  // here.
  Split split;
  x11test::TextWindow window;
  CoreRig rig({.folder = folder.path(),
               .service = &service,
               .mic_speed = MIC_SPEED,
               .customize = [&split](DriverDeps& d) { instrument(d, split); }});
  rig.start();

  std::map<std::string, std::vector<std::int64_t>> samples;
  for (auto _ : bench) {
    for (int run = 0; run < RUNS + 1; ++run) {
      window.set_text("");
      if (!window.focus()) bench.SkipWithError("the test window did not take the focus");
      split.reset();
      rig.driver().post(ev::PressPTT{});
      if (!rig.wait_phase(Phase::Recording, std::chrono::seconds(10))) {
        bench.SkipWithError("the recording never started");
        return;
      }
      // Eight seconds at ten times real time, plus the tail: a ten-second clip.
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      // Taken before the post, so the hand-off to the driver is part of the total.
      const std::int64_t released = now_us();
      rig.driver().post(ev::ReleasePTT{});
      // The stamp shows that the paste returned; the wait for Idle then lets the driver finish, so
      // the next press does not land in a dictation still under way.
      if (!e2e::eventually([&] { return split.pasted_at_us.load() != 0; },
                           std::chrono::seconds(15)) ||
          !rig.wait_phase(Phase::Idle, std::chrono::seconds(10))) {
        bench.SkipWithError("the dictation was not delivered");
        return;
      }
      if (run == 0) continue;  // the first pays the connection set-up
      // With a release at 1,000,000 and a paste at 1,230,000 the total is 230,000 us. Less the
      // tail that is 30 ms of our own, and with 18,000 us in the paste, 12 ms without it. The
      // stages need not add up to this, as untimed calls and hand-offs lie between them.
      const std::int64_t total = split.pasted_at_us - released;
      samples["p50_ours_ms"].push_back(total - TAIL_US);
      samples["p50_ours_without_paste_ms"].push_back(total - TAIL_US - split.paste_us);
      samples["p50_stop_beyond_tail_ms"].push_back(split.stop_us - TAIL_US);
      samples["p50_trim_ms"].push_back(split.trim_us);
      samples["p50_encode_ms"].push_back(split.encode_us);
      samples["p50_row_ms"].push_back(split.row_us);
      samples["p50_request_ms"].push_back(split.request_us);
      samples["p50_dictionary_ms"].push_back(split.dictionary_us);
      samples["p50_text_row_ms"].push_back(split.text_row_us);
      samples["p50_clipboard_ms"].push_back(split.clipboard_us);
      samples["p50_paste_ms"].push_back(split.paste_us);
      bench.SetIterationTime(static_cast<double>(total - TAIL_US) / 1e6);
    }
  }
  // Each counter is a median of its own, so the figures shown together may come from different
  // dictations.
  for (const auto& [name, values] : samples)
    bench.counters[name] = median_ms(values);
  bench.counters["runs"] = RUNS;
  // The stored duration shows whether the clip really came out near ten seconds; without rows the
  // counter is left out.
  const auto rows = rig.rows();
  if (!rows.empty()) bench.counters["clip_ms"] = static_cast<double>(rows[0].duration_ms);
  rig.stop();
}
// One iteration, because the body itself repeats the dictation and the scripted replies cover a
// single pass.
BENCHMARK(BM_ReleaseToPasted)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorrelvox

BENCHMARK_MAIN();
