/*
 * Checks how a paste is judged, by comparing a snapshot of the document taken before it with fresh
 * reads afterwards. The fixture gives the verifier scripted reads and a fake clock, so the
 * expected polling times are exact. Text counts as inserted when it occurs more often past the old
 * caret than it did in the snapshot. A document still unchanged at the deadline means a failed
 * paste, while a failed read or some other change leaves the question open. Newline folding,
 * counting and caret conversion are then checked by themselves.
 */
#include "core/insert/verify.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/insert/case_name.h"
#include "core/insert/fake_document_reader.h"

namespace sorrelvox {
namespace {

using testing_support::FakeDocumentReader;
using testing_support::FakeTime;
using Reads = std::deque<FakeDocumentReader::Answer>;

// Members are built in declaration order and destroyed in reverse, so the reader, clock and
// counter that the verifier's initialiser captures must stand above it.
class VerifierTest : public testing::Test {
 protected:
  // Stays with the fixture while the factory hands out an object that forwards to it, so tests can
  // script answers and read counters here after the verifier exists.
  FakeDocumentReader reader;
  FakeTime time;
  int factory_calls = 0;
  // The last braces set an 800 ms deadline and a steady pause of 10 ms between polls, both
  // measured on the fake clock.
  InsertVerifier verifier{[this]() -> std::unique_ptr<DocumentReader> {
                            ++factory_calls;
                            return testing_support::forward_to(reader)();
                          },
                          {800, 10, time.clock(), time.sleep()}};
};

struct VerifyCase {
  const char* name;
  DocSnapshot baseline;
  std::string text;
  // Answers in the order the polls receive them. An empty optional is a failed read and Throw is
  // one that raises; when polling outlasts the list, the last answer has to keep serving.
  Reads reads;
  VerifyOutcome outcome;
};

// WithParamInterface is mixed in because VerifierTest already derives from testing::Test;
// TestWithParam would bring in that base a second time.
class VerifyLoop : public VerifierTest, public testing::WithParamInterface<VerifyCase> {};

// The window number 42 matters only in being neither absent nor 0, since both of those end the
// call before a read.
TEST_P(VerifyLoop, AnswersFromTheDocumentPastTheCaret) {
  const auto& c = GetParam();
  reader.reads = c.reads;
  EXPECT_EQ(verifier.verify(42, c.text, c.baseline), c.outcome);
}

// Six bytes long: caret 3 splits it into abc and def, and caret 6 is its end.
const std::string S = "abcdef";

// In already_present_after_caret, "xy" occurs once past offset 0 in the baseline and twice in the
// read, and 2 against 1 proves the paste; merely finding the text would not. In selection_replaced
// both texts are 6 bytes long, so length cannot decide. With an unknown caret the whole text is
// counted, again 1 against 2. Caret 99 must be brought back into the text, because counting from
// 99 would find nothing before or after.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyLoop,
    testing::Values(VerifyCase{"pasted_at_caret",
                               {S, 3},
                               "xy",
                               Reads{std::optional<std::string>("abcxydef")},
                               VerifyOutcome::INSERTED},
                    VerifyCase{"shows_after_a_few_polls",
                               {S, 3},
                               "xy",
                               Reads{std::optional<std::string>(S), std::optional<std::string>(S),
                                     std::optional<std::string>("abcxydef")},
                               VerifyOutcome::INSERTED},
                    VerifyCase{"already_present_after_caret",
                               {"ab xy cd", 0},
                               "xy",
                               Reads{std::optional<std::string>("ab xy cd xy")},
                               VerifyOutcome::INSERTED},
                    VerifyCase{"present_before_caret_only_does_not_count",
                               {"xy abc", 3},
                               "xy",
                               Reads{std::optional<std::string>("xy abc")},
                               VerifyOutcome::PASTE_FAILED},
                    VerifyCase{"unchanged_until_deadline",
                               {S, 3},
                               "xy",
                               Reads{std::optional<std::string>(S)},
                               VerifyOutcome::PASTE_FAILED},
                    VerifyCase{"changed_by_something_else",
                               {S, 3},
                               "xy",
                               Reads{std::optional<std::string>("abcdefgh")},
                               VerifyOutcome::VERIFY_IMPOSSIBLE},
                    VerifyCase{"read_fails_midway",
                               {S, 3},
                               "xy",
                               Reads{std::optional<std::string>(S), std::optional<std::string>()},
                               VerifyOutcome::VERIFY_IMPOSSIBLE},
                    VerifyCase{"read_throws_midway",
                               {S, 3},
                               "xy",
                               Reads{std::optional<std::string>(S), FakeDocumentReader::Throw{}},
                               VerifyOutcome::VERIFY_IMPOSSIBLE},
                    VerifyCase{"crlf_text_cr_document",
                               {"ab", 2},
                               "x\r\ny",
                               Reads{std::optional<std::string>(normalize_newlines("abx\ry"))},
                               VerifyOutcome::INSERTED},
                    VerifyCase{"selection_replaced",
                               {S, 3},
                               "XYZ",
                               Reads{std::optional<std::string>("abcXYZ")},
                               VerifyOutcome::INSERTED},
                    VerifyCase{"caret_unknown_judges_whole_document",
                               {"xy", std::nullopt},
                               "xy",
                               Reads{std::optional<std::string>("xyxy")},
                               VerifyOutcome::INSERTED},
                    VerifyCase{"blanks_are_a_needle",
                               {S, 6},
                               "   ",
                               Reads{std::optional<std::string>(S + "   ")},
                               VerifyOutcome::INSERTED},
                    VerifyCase{"empty_text",
                               {S, 3},
                               "",
                               Reads{std::optional<std::string>(S)},
                               VerifyOutcome::VERIFY_IMPOSSIBLE},
                    VerifyCase{"caret_past_end",
                               {S, 99},
                               "xy",
                               Reads{std::optional<std::string>(S + "xy")},
                               VerifyOutcome::INSERTED}),
    testing_support::CaseName());

TEST_F(VerifierTest, TheDeadlineIs800MillisecondsPolledSoonAfterTheChordThenEvery10) {
  reader.reads = Reads{std::optional<std::string>(S)};
  const auto start = time.now_ms;
  EXPECT_EQ(verifier.verify(42, "xy", DocSnapshot{S, 3}), VerifyOutcome::PASTE_FAILED);
  EXPECT_EQ(time.now_ms - start, 800);
  // Reads at 0, 1, 3 and 7 ms, then every 10 ms from 17 to 797, the last at 800.
  std::vector<std::int64_t> pauses = {1, 2, 4};
  // The early pauses end at 1 + 2 + 4 = 7 ms, and 7 + 79 * 10 = 797. Only 3 ms remain, so the last
  // pause is shortened to put the final read on the deadline and not 7 ms beyond it.
  pauses.insert(pauses.end(), 79, 10);
  pauses.push_back(3);
  EXPECT_EQ(time.pauses, pauses);
  EXPECT_EQ(reader.document_reads, 84);  // one at once, then one after each pause
}

TEST_F(VerifierTest, TextThatShowsWithinMillisecondsIsSeenWithoutATenMillisecondWait) {
  reader.reads = Reads{std::optional<std::string>(S), std::optional<std::string>(S),
                       std::optional<std::string>("abcxydef")};
  const auto start = time.now_ms;
  EXPECT_EQ(verifier.verify(42, "xy", DocSnapshot{S, 3}), VerifyOutcome::INSERTED);
  // The third read holds the text and falls at 1 + 2 = 3 ms; steady pauses of 10 would have
  // reached it only at 20.
  EXPECT_EQ(time.now_ms - start, 3);
}

// Without a baseline there is nothing to compare with, and a window of 0 is treated like an absent
// one.
TEST_F(VerifierTest, AnAbsentBaselineOrWindowDecidesWithoutReading) {
  EXPECT_EQ(verifier.verify(42, "xy", std::nullopt), VerifyOutcome::VERIFY_IMPOSSIBLE);
  EXPECT_EQ(verifier.verify(std::nullopt, "xy", DocSnapshot{S, 0}),
            VerifyOutcome::VERIFY_IMPOSSIBLE);
  EXPECT_EQ(verifier.verify(0, "xy", DocSnapshot{S, 0}), VerifyOutcome::VERIFY_IMPOSSIBLE);
  EXPECT_EQ(reader.document_reads, 0);
  EXPECT_EQ(verifier.baseline(std::nullopt), std::nullopt);
  EXPECT_EQ(verifier.baseline(0), std::nullopt);
  EXPECT_EQ(reader.baseline_reads, 0);
}

TEST_F(VerifierTest, BaselineComesFromTheReaderAndAFailureIsAbsent) {
  reader.baseline_answer = DocSnapshot{S, 2};
  EXPECT_EQ(verifier.baseline(7), (DocSnapshot{S, 2}));
  EXPECT_EQ(reader.last_hwnd, 7);
  // An exception while taking the snapshot stays inside baseline(), and the resulting nullopt
  // later makes verify() answer VERIFY_IMPOSSIBLE.
  reader.baseline_throws = true;
  EXPECT_EQ(verifier.baseline(7), std::nullopt);
  EXPECT_EQ(factory_calls, 1);  // made once, on first use
}

TEST(VerifierWithoutReader, AFactoryThatGivesNothingMakesEveryAnswerImpossible) {
  int calls = 0;
  InsertVerifier verifier([&calls]() -> std::unique_ptr<DocumentReader> {
    ++calls;
    throw std::runtime_error("no accessibility");
  });
  EXPECT_EQ(verifier.baseline(5), std::nullopt);
  // Window and baseline are both usable here, so the missing reader alone decides the outcome.
  EXPECT_EQ(verifier.verify(5, "a", DocSnapshot{"", 0}), VerifyOutcome::VERIFY_IMPOSSIBLE);
  EXPECT_EQ(verifier.baseline(5), std::nullopt);
  EXPECT_EQ(calls, 1);  // never retried in the same run
}

TEST(Normalisation, OnlyLineEndsChange) {
  EXPECT_EQ(normalize_newlines("a\r\nb\rc\nd"), "a\nb\nc\nd");
  // The first CR has no LF after it and becomes a newline of its own; the CR LF pair then becomes
  // one more.
  EXPECT_EQ(normalize_newlines("\r\r\n"), "\n\n");
  EXPECT_EQ(normalize_newlines("a\tb  c\u00a0"), "a\tb  c\u00a0");
}

TEST(Occurrences, CountsNonOverlappingFromAnOffset) {
  // A match is skipped whole, so the hits are at 0 and 2, and the overlapping one at 1 does not
  // count.
  EXPECT_EQ(count_occurrences("aaaa", "aa", 0), 2u);
  EXPECT_EQ(count_occurrences("aaaa", "aa", 1), 1u);
  EXPECT_EQ(count_occurrences("xyxy", "xy", 4), 0u);
  // An offset beyond the end gives 0 and must not throw.
  EXPECT_EQ(count_occurrences("xy", "xy", 9), 0u);
  // An empty needle matches at each position without moving the search forward, so it needs its
  // own answer of 0.
  EXPECT_EQ(count_occurrences("xy", "", 0), 0u);
}

TEST(AccessibleText, TheCodePointCaretBecomesAByteOffsetOfTheNormalisedText) {
  // "é" is two bytes; the CR LF before the caret shrinks to one byte.
  const platform::DocumentText raw{"é\r\nab|cd", 5};
  // The 5 code points before the caret are é, CR, LF, a and b. After folding they take 2 + 1 + 1 +
  // 1 = 5 bytes, which lands on the bar.
  const DocSnapshot snapshot = doc_snapshot_from(raw);
  EXPECT_EQ(snapshot.text, "é\nab|cd");
  ASSERT_TRUE(snapshot.caret_offset);
  EXPECT_EQ(snapshot.text.substr(*snapshot.caret_offset), "|cd");
  EXPECT_EQ(doc_snapshot_from({"abc", std::nullopt}).caret_offset, std::nullopt);
  // A caret beyond the text is clamped to its end, 3 bytes in.
  EXPECT_EQ(doc_snapshot_from({"abc", 50}).caret_offset, 3u);
}

TEST(VerifyOutcomeNames, AreTheStableValues) {
  // The spellings are compared exactly, so renaming an enumerator must not change its string.
  EXPECT_EQ(to_string(VerifyOutcome::INSERTED), "inserted");
  EXPECT_EQ(to_string(VerifyOutcome::VERIFY_IMPOSSIBLE), "verify_impossible");
  EXPECT_EQ(to_string(VerifyOutcome::PASTE_FAILED), "paste_failed");
}

}  // namespace
}  // namespace sorrelvox
