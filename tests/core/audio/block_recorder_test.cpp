/*
 * Feeds BlockRecorder known blocks and checks what take_all() returns, how the sample count moves
 * and when the start notification fires. The blocks are ramps of consecutive values, so a lost,
 * repeated or swapped sample shows up as a mismatch. The last test moves the appending to a second
 * thread while the main one waits and counts.
 */
#include "core/audio/block_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sorrelvox {
namespace {

std::vector<std::int16_t> ramp(std::int16_t from, std::size_t n) {
  std::vector<std::int16_t> out(n);
  std::iota(out.begin(), out.end(), from);
  return out;
}

TEST(BlockRecorder, JoinsBlocksInArrivalOrderAndStartsOnce) {
  int started = 0;
  BlockRecorder recorder([&] { ++started; });
  EXPECT_FALSE(recorder.started());
  recorder.append({});  // an empty block is not a start
  EXPECT_EQ(started, 0);
  const auto first = ramp(0, 160);
  const auto second = ramp(160, 160);
  recorder.append(first);
  recorder.append(second);
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(recorder.started());
  EXPECT_EQ(recorder.take_all(), ramp(0, 320));
  EXPECT_TRUE(recorder.take_all().empty()) << "taking empties the recorder";
  recorder.append(first);
  EXPECT_EQ(started, 1) << "the start fires once per session";
}

TEST(BlockRecorder, KeepsEverySampleAcrossChunksAndBeyondTheReserve) {
  BlockRecorder recorder(nullptr, 1000);  // far less than what arrives
  std::vector<std::int16_t> expected;
  for (int block = 0; block < 500; ++block) {
    // Lengths run from 97 to 109, so block edges fall at uneven offsets, and 500 blocks bring at
    // least 48,500 samples against a reserve of 1000.
    const auto samples = ramp(static_cast<std::int16_t>(block), 97 + block % 13);
    recorder.append(samples);
    expected.insert(expected.end(), samples.begin(), samples.end());
  }
  EXPECT_EQ(recorder.sample_count(), expected.size());
  EXPECT_EQ(recorder.take_all(), expected);
}

TEST(BlockRecorder, ClearDiscards) {
  BlockRecorder recorder(nullptr);
  recorder.append(ramp(0, 100));
  recorder.clear();
  EXPECT_EQ(recorder.sample_count(), 0u);
  EXPECT_TRUE(recorder.take_all().empty());
}

TEST(BlockRecorder, AThrowingStartNotificationIsContained) {
  BlockRecorder recorder([] { throw std::runtime_error("boom"); });
  recorder.append(ramp(0, 10));
  EXPECT_TRUE(recorder.start_notification_failed());
  // The failed notification must cost no audio: both the block that triggered it and this later
  // one are expected back.
  recorder.append(ramp(10, 10));
  EXPECT_EQ(recorder.take_all(), ramp(0, 20));
}

// The audio thread appends while the owner waits for the start and reads the
// count; everything arrives, in order, and the wait sees the start.
TEST(BlockRecorder, AppendsFromAnotherThreadAreSafe) {
  std::atomic<int> started{0};
  BlockRecorder recorder([&] { ++started; });
  // Nothing has been appended yet, so this wait has to run out and answer false.
  EXPECT_FALSE(recorder.wait_started(std::chrono::milliseconds(1)));
  std::thread audio([&] {
    for (int block = 0; block < 2000; ++block)
      recorder.append(ramp(static_cast<std::int16_t>(block % 100), 64));
  });
  EXPECT_TRUE(recorder.wait_started(std::chrono::seconds(10)));
  // Polls the count while the other thread is still appending, up to 128,000 samples.
  while (recorder.sample_count() < 2000u * 64u)
    std::this_thread::yield();
  audio.join();
  const auto all = recorder.take_all();
  ASSERT_EQ(all.size(), 2000u * 64u);
  for (int block = 0; block < 2000; ++block) {
    // Checks the first sample of each block: block 250 begins at index 16,000 and must hold 50.
    ASSERT_EQ(all[static_cast<std::size_t>(block) * 64], block % 100) << block;
  }
  EXPECT_EQ(started, 1);
}

}  // namespace
}  // namespace sorrelvox
