/*
 * Writes samples with encode_flac and reads the files back to show that nothing is lost, left over
 * or half written. The encoder goes through a temporary file beside the target and then renames
 * it, and the tests look at that from several sides: folder listings, replaced files, failures and
 * a simulated power cut. Test samples come from a seeded generator, so an expected clip can be
 * produced again instead of being stored.
 */
#include "core/audio/encode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <set>

#include "core/audio/audio_test_files.h"
#include "support/common/power_cut_disk.h"
#include "support/common/temp_dir.h"

namespace sorrelvox {
namespace {

namespace fs = std::filesystem;
using audio_test::read_sound_file;
using test::TempDir;

// The same n and seed give the same samples within a run. Values cover the whole 16-bit range, so
// the narrowing cast changes none of them.
std::vector<std::int16_t> noise(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> value(-32768, 32767);
  std::vector<std::int16_t> out(n);
  for (auto& s : out)
    s = static_cast<std::int16_t>(value(random));
  return out;
}

// Returns bare names, without descending into subfolders. The order is unspecified, so lists of
// several entries need an unordered comparison.
std::vector<fs::path> folder_entries(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder))
    out.push_back(entry.path().filename());
  return out;
}

TEST(EncodeFlac, WritesSixteenBitMonoFlacThatReadsBackExactly) {
  TempDir temp;
  struct Case {
    std::string name;
    std::vector<std::int16_t> samples;
    int sample_rate;
  };
  // The cases include an uneven length of 48017 samples, both ends of the 16-bit range and a clip
  // of a single sample. Each name also becomes a file name.
  std::vector<Case> cases = {
      {"full-scale noise", noise(16000 * 3 + 17, 1), 16000},
      {"extremes", {-32768, 32767, 0, -1, 1, -32768}, 16000},
      {"one sample", {1234}, 16000},
      {"another rate", noise(4410, 2), 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = temp.path() / (c.name + ".flac");
    EXPECT_EQ(encode_flac(c.samples, path, c.sample_rate), path);
    const auto back = read_sound_file(path);
    EXPECT_EQ(back.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    EXPECT_EQ(back.channels, 1);
    EXPECT_EQ(back.sample_rate, c.sample_rate);
    // FLAC is lossless, so the comparison is exact rather than within a tolerance.
    EXPECT_EQ(back.samples, c.samples);
  }
}

TEST(EncodeFlac, CreatesMissingFoldersAndLeavesNoTemporaryFile) {
  TempDir temp;
  const fs::path path = temp.path() / "local" / "Sorrelvox" / "audio" / "clip.flac";
  encode_flac(noise(1600, 3), path);
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_THAT(folder_entries(path.parent_path()), ::testing::ElementsAre(fs::path("clip.flac")));
  // An existing folder is fine too.
  encode_flac(noise(1600, 4), path.parent_path() / "second.flac");
  EXPECT_EQ(read_sound_file(path.parent_path() / "second.flac").samples, noise(1600, 4));
}

TEST(EncodeFlac, ReplacesAnOlderFileWhole) {
  TempDir temp;
  const fs::path path = temp.path() / "clip.flac";
  encode_flac(noise(32000, 5), path);
  // The newer clip is much shorter, 800 samples against 32000, so any remainder of the old one
  // would show in the comparison.
  encode_flac(noise(800, 6), path);
  EXPECT_EQ(read_sound_file(path).samples, noise(800, 6));
}

TEST(EncodeFlac, TemporaryNameIsBesideTheTarget) {
  const fs::path target = fs::path("audio") / "x.flac";
  // Staying in the target's folder keeps the rename within one file system, where it can replace
  // the file in one step. The process id keeps two processes from sharing a temporary file.
  EXPECT_EQ(temporary_path_for(target),
            fs::path("audio") / ("x.flac.tmp-" + std::to_string(getpid())));
}

TEST(EncodeFlac, FailureRaisesAndLeavesNothingBehind) {
  TempDir temp;
  // A file where a folder should be.
  const fs::path blocker = temp.path() / "not-a-folder";
  std::ofstream(blocker) << "x";
  EXPECT_THROW(encode_flac(noise(100, 7), blocker / "clip.flac"), EncodeError);

  // A folder where the file should be: the rename cannot replace it.
  const fs::path occupied = temp.path() / "occupied.flac";
  fs::create_directory(occupied);
  fs::create_directory(occupied / "inside");
  EXPECT_THROW(encode_flac(noise(100, 8), occupied), EncodeError);
  EXPECT_TRUE(fs::is_directory(occupied));

  // The failed rename had its temporary file in this folder, so the listing also proves that it
  // was removed.
  EXPECT_THAT(folder_entries(temp.path()),
              ::testing::UnorderedElementsAre(fs::path("not-a-folder"), fs::path("occupied.flac")));
  // Unusable arguments raise std::invalid_argument, unlike the file system failures above, which
  // raise EncodeError.
  EXPECT_THROW(encode_flac(noise(100, 9), temp.path() / "rate.flac", 0), std::invalid_argument);
  EXPECT_THROW(encode_flac(std::vector<std::int16_t>{}, temp.path() / "empty.flac"),
               std::invalid_argument);
}

TEST(EncodeFlac, AClipSurvivesAPowerCutWholeOnceItIsInPlace) {
  TempDir temp;
  test::PowerCutDisk disk;
  const fs::path path = temp.path() / "audio" / "0f3c.flac";
  const std::vector<std::int16_t> samples = noise(48000, 11);
  std::set<std::size_t> sizes_seen;
  // Records how large the clip would be if power failed at that moment. Moments at which the name
  // does not exist yet are skipped, since having no clip is acceptable and a partial one is not.
  disk.after_each = [&] {
    const auto files = disk.after_power_cut();
    if (const auto it = files.find(path); it != files.end()) sizes_seen.insert(it->second.size());
  };
  EXPECT_EQ(encode_flac(samples, path, SAMPLE_RATE_HZ, disk), path);
  disk.after_each = nullptr;

  const std::string kept = disk.after_power_cut().at(path);
  // The set must hold exactly one size. An empty set, meaning the clip was never seen in place,
  // fails too.
  EXPECT_EQ(sizes_seen, std::set<std::size_t>{kept.size()})
      << "at no moment does the clip's name stand for fewer bytes";
  // The bytes a power cut keeps are the whole clip.
  const fs::path copy = temp.path() / "copy.flac";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(copy, std::ios::binary) << kept;
  const auto sound = read_sound_file(copy);
  EXPECT_EQ(sound.samples, samples);
  EXPECT_EQ(sound.sample_rate, SAMPLE_RATE_HZ);
}

// Samples of another type do not compile, so nothing can be written from them.
template <class T>
concept Encodable = requires(const T& samples, const fs::path& path) {
  encode_flac(samples, path);
};
// The positive case guards the two below: a concept that failed for some other reason, such as a
// changed signature, would make them pass without meaning anything.
static_assert(Encodable<std::vector<std::int16_t>>);
static_assert(!Encodable<std::vector<float>>);
static_assert(!Encodable<std::vector<double>>);

}  // namespace
}  // namespace sorrelvox
