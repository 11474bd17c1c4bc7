// The delivery path's pure work, and the own-input check that runs inside
// the input hook's time budget.

#include <benchmark/benchmark.h>

#include <string>

#include "core/insert/apprules.h"
#include "core/insert/verify.h"
#include "platform/own_input.h"

namespace sorrelvox {
namespace {

std::string dictation(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i)
    text += "a line of dictated text, number " + std::to_string(i) + "\r\n";
  return text;
}

void BM_PrepareTextForTerminal(benchmark::State& state) {
  const std::string text = dictation(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(prepare_text(text, MODERN_TERMINAL_RULE));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PrepareTextForTerminal)->Arg(1)->Arg(100)->Arg(10000);

void BM_RuleLookup(benchmark::State& state) {
  const std::optional<std::string> process = "WindowsTerminal.exe";
  const std::optional<std::string> klass = "Chrome_WidgetWin_1";
  for (auto _ : state)
    benchmark::DoNotOptimize(rule_for(process, klass));
}
BENCHMARK(BM_RuleLookup);

// One poll of the verification loop over a document of the given size.
void BM_VerifyPollRead(benchmark::State& state) {
  const std::string document =
      normalize_newlines(dictation(static_cast<std::size_t>(state.range(0))));
  const std::string needle = "number 7\n";
  for (auto _ : state) {
    benchmark::DoNotOptimize(count_occurrences(normalize_newlines(document), needle, 0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document.size()));
}
BENCHMARK(BM_VerifyPollRead)->Arg(10)->Arg(1000)->Arg(100000);

// What the hook pays per injected key: claiming a note among a full ring.
void BM_LedgerClaim(benchmark::State& state) {
  platform::OwnInputLedger ledger;
  std::int64_t now = 1'000'000;
  for (auto _ : state) {
    ledger.note_sent(55, true, now);
    benchmark::DoNotOptimize(ledger.claim(55, true, now));
    ++now;
  }
}
BENCHMARK(BM_LedgerClaim);

// And for a foreign key, which matches nothing: the whole ring is scanned.
void BM_LedgerMiss(benchmark::State& state) {
  platform::OwnInputLedger ledger;
  for (std::uint32_t i = 0; i < platform::OwnInputLedger::SLOTS; ++i)
    ledger.note_sent(i, true, 0);
  for (auto _ : state)
    benchmark::DoNotOptimize(ledger.claim(200, false, 10));
}
BENCHMARK(BM_LedgerMiss);

}  // namespace
}  // namespace sorrelvox

BENCHMARK_MAIN();
