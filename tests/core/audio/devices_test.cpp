/*
 * Tests how an input device is chosen and how the device list is read, frozen and reloaded. The
 * first tests use plain data; the rest set up virtual devices, install them and then create a
 * PortAudioLibrary, which sees only what was installed when it initialised. A reload refreshes
 * that list, but it is refused while a probe holds its claim or a stream is open, so several tests
 * make the same reload call before and after the obstacle is gone. A playing cue is the exception,
 * since the reload can stop it when given the player.
 */
#include "core/audio/devices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "core/audio/capture.h"
#include "core/audio/cue_player.h"
#include "support/audio/virtual_audio.h"

namespace sorrelvox {
namespace {

using namespace std::chrono_literals;
using test_audio::eventually;
using test_audio::VirtualAudio;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

using Names = std::vector<std::string>;

TEST(ResolveInputDevice, PrefersTheRankingThenTheCurrentChoiceThenTheDefault) {
  struct Case {
    std::string name;
    Names ranking;
    Names available;
    std::optional<std::string> current;
    std::optional<std::string> expected;
  };
  // The first ranked name that is available wins, then the current choice if it is available. An
  // empty result means neither was found and leaves the default to be used. Case and trailing
  // spaces count, so neither "usb" nor "USB " matches "USB".
  const std::vector<Case> cases = {
      {"first ranked device present", {"Headset", "USB"}, {"USB", "Realtek"}, "Realtek", "USB"},
      {"ranking order wins over list order", {"B", "A"}, {"A", "B"}, std::nullopt, "B"},
      {"empty ranking, current present", {}, {"Realtek"}, "Realtek", "Realtek"},
      {"empty ranking, current gone", {}, {"USB"}, "Realtek", std::nullopt},
      {"nothing ranked is present, current present",
       {"Headset"},
       {"Realtek"},
       "Realtek",
       "Realtek"},
      {"nothing present at all", {"Headset"}, {}, "Headset", std::nullopt},
      {"no preference", {}, {"USB"}, std::nullopt, std::nullopt},
      {"names compare exactly", {"usb", "USB "}, {"USB"}, "realtek", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_input_device(c.ranking, c.available, c.current), c.expected) << c.name;
  }
}

AudioDeviceInfo device(std::string name, int inputs, int outputs = 0) {
  AudioDeviceInfo info;
  info.name = std::move(name);
  info.max_input_channels = inputs;
  info.max_output_channels = outputs;
  return info;
}

TEST(InputNames, AreTrimmedDeduplicatedAndInputsOnly) {
  // Names that are blank after trimming are dropped, and so is "Speakers" with its 0 input
  // channels, while "Line In" stays because it has inputs as well as outputs. Duplicates are found
  // after trimming and keep the place of their first appearance.
  const std::vector<AudioDeviceInfo> devices = {
      device("Mic ", 1),        device("Mic", 2),        device("  ", 1), device("Speakers", 0, 2),
      device("\tHeadset\n", 1), device("Line In", 2, 2), device("", 1),   device("Headset", 1),
  };
  EXPECT_THAT(input_names_of(devices), ElementsAre("Mic", "Headset", "Line In"));
  // Only the ends are trimmed; the space inside the name stays.
  EXPECT_EQ(trimmed_device_name(" \t a b \r\n"), "a b");
}

class DevicesTest : public ::testing::Test {
 protected:
  // The sound file is named after the microphone, so names must differ within a test; "Mic" and
  // "Mic " do. Call install() afterwards, before the library is created or reloaded.
  void add_mic(const std::string& name) {
    audio_.add_microphone(
        {.name = name,
         .source = audio_.write_raw(name + ".raw", test_audio::tone(300, 2000, 0.3))});
  }

  VirtualAudio audio_;
};

TEST_F(DevicesTest, ListsThePresentInputsTrimmedAndOnce) {
  add_mic("Desk Mic");
  add_mic("Mic ");
  add_mic("Mic");
  audio_.add_speaker({.name = "Speakers", .sink = audio_.home() / "played.raw"});
  audio_.set_default("Desk Mic", "Speakers").install();
  PortAudioLibrary library;

  const Names names = input_device_names(library);
  EXPECT_THAT(names, Contains("Desk Mic"));
  // "Mic " and "Mic" were added as two devices and must collapse into one name.
  EXPECT_EQ(std::ranges::count(names, "Mic"), 1);
  EXPECT_THAT(names, Not(Contains("Mic ")));
  EXPECT_THAT(names, Not(Contains("Speakers")));

  const auto fallback = default_input_device(library);
  ASSERT_TRUE(fallback.has_value());
  EXPECT_GT(fallback->max_input_channels, 0);
}

TEST_F(DevicesTest, NoDefaultInputWhenThereIsNoMicrophone) {
  audio_.add_speaker({.name = "Speakers", .sink = audio_.home() / "played.raw"});
  audio_.set_default(std::nullopt, "Speakers").install();
  PortAudioLibrary library;
  // The installed speaker must not be offered as an input, even though it is the default output.
  EXPECT_FALSE(default_input_device(library).has_value());
  EXPECT_TRUE(input_device_names(library).empty());
}

// PortAudio freezes its list at initialisation; a headset plugged in later
// shows up only after a reload.
TEST_F(DevicesTest, AReloadShowsDevicesPluggedInSince) {
  add_mic("Desk Mic");
  audio_.set_default("Desk Mic", std::nullopt).install();
  PortAudioLibrary library;
  // Confirms the starting point, so that the name's later appearance can only come from the
  // reload.
  ASSERT_THAT(input_device_names(library), Not(Contains("Headset")));

  add_mic("Headset");
  audio_.install();
  EXPECT_THAT(input_device_names(library), Not(Contains("Headset"))) << "the list is frozen";
  // No cue player is passed, so there is no playback for the reload to stop.
  EXPECT_TRUE(reload_portaudio(library, nullptr));
  EXPECT_THAT(input_device_names(library), Contains("Headset"));
  EXPECT_TRUE(library.is_ready());

  // The reloaded library records as before.
  CaptureSession session(library, {.device = std::string("Headset")});
  session.start();
  // Waiting for the recording to start keeps the non-empty check below from racing with the
  // stream's opening.
  EXPECT_TRUE(session.wait_started(5s));
  EXPECT_FALSE(session.stop(0).empty());
}

TEST_F(DevicesTest, AProbeKeepsTheReloadOutAndTheListUntouched) {
  add_mic("Desk Mic");
  audio_.set_default("Desk Mic", std::nullopt).install();
  PortAudioLibrary library;
  add_mic("Headset");
  audio_.install();

  {
    // The claim lives for this block only; its destructor gives the library back before the checks
    // after the closing brace.
    ProbeClaim claim = library.hold_for_probe();
    ASSERT_TRUE(claim.claimed());
    EXPECT_TRUE(library.probe_active());
    // The short limit bounds the wait for the claim. Refusal is reported as false, not as an
    // exception.
    EXPECT_FALSE(reload_portaudio(library, nullptr, 100ms));
    EXPECT_THAT(input_device_names(library), Not(Contains("Headset")));
    EXPECT_FALSE(library.hold_for_probe(20ms).claimed()) << "a second probe must wait its turn";
  }
  EXPECT_FALSE(library.probe_active());
  // The same call as inside the block, so the claim alone was what held it back.
  EXPECT_TRUE(reload_portaudio(library, nullptr, 100ms));
  EXPECT_THAT(input_device_names(library), Contains("Headset"));
}

TEST_F(DevicesTest, AProbeDuringAReloadIsNotClaimed) {
  add_mic("Desk Mic");
  audio_.set_default("Desk Mic", std::nullopt).install();
  PortAudioLibrary library;

  // Two signals fix the order of the threads: entered says the reload has reached its callback,
  // and release lets it go on.
  std::promise<void> entered;
  std::promise<void> release;
  // The future is declared after the promises and so is destroyed first, and its destructor waits
  // for the thread. If the assertion below returns early, the lambda's references therefore stay
  // valid, and the 10 s limit inside ends the wait.
  auto reloading = std::async(std::launch::async, [&] {
    return library.reload(1s, [&] {
      entered.set_value();
      release.get_future().wait_for(10s);
    });
  });
  ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
  ProbeClaim claim = library.hold_for_probe(50ms);
  EXPECT_FALSE(claim.claimed());
  EXPECT_FALSE(library.probe_active());
  release.set_value();
  // The refused probe must not have disturbed the reload, which still succeeds.
  EXPECT_TRUE(reloading.get());
}

TEST_F(DevicesTest, LeavingAProbeByAnExceptionReleasesTheClaim) {
  add_mic("Desk Mic");
  audio_.set_default("Desk Mic", std::nullopt).install();
  PortAudioLibrary library;
  try {
    ProbeClaim claim = library.hold_for_probe();
    ASSERT_TRUE(claim);
    // Unwinding destroys the claim before the handler is entered, so the checks below see its
    // effect.
    throw std::runtime_error("probe failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(library.probe_active());
  // This claim is a temporary and ends with the statement, which leaves the library free for the
  // next one.
  EXPECT_TRUE(library.hold_for_probe(20ms).claimed());

  ProbeClaim moved = library.hold_for_probe(20ms);
  // Moving hands the single claim over. The source must end up empty, or two objects would each
  // believe they hold the library.
  ProbeClaim target = std::move(moved);
  EXPECT_FALSE(moved.claimed());
  EXPECT_TRUE(target.claimed());
  target.release();
  EXPECT_FALSE(library.probe_active());
}

// Unloading the library under a running callback would take the process
// down: the reload refuses while any stream is open.
TEST_F(DevicesTest, TheReloadRefusesWhileAStreamIsOpen) {
  add_mic("Desk Mic");
  audio_.set_default("Desk Mic", std::nullopt).install();
  PortAudioLibrary library;

  CaptureSession session(library);
  session.start();
  ASSERT_TRUE(session.wait_started(5s));
  EXPECT_FALSE(reload_portaudio(library, nullptr, 100ms));
  // Stopping the session also closes its stream, which is why the reload that follows goes
  // through.
  EXPECT_FALSE(session.stop(0).empty()) << "the recording was not disturbed";
  EXPECT_TRUE(reload_portaudio(library, nullptr, 100ms));
}

TEST_F(DevicesTest, TheReloadStopsAPlayingCueFirst) {
  add_mic("Desk Mic");
  const test_audio::Speaker speaker{
      .name = "Speakers", .sink = audio_.home() / "played.raw", .speed = 0.25};
  audio_.add_speaker(speaker);
  audio_.set_default("Desk Mic", "Speakers").install();
  PortAudioLibrary library;
  CuePlayer cues(library);

  cues.play_cue(Cue::ERROR);
  // The reload has to meet a cue whose stream is open; otherwise there would be nothing for it to
  // stop.
  ASSERT_TRUE(eventually([&] { return library.open_stream_count() == 1; }, 5s));
  // Passing the player makes the difference here: an open stream would otherwise make the reload
  // refuse.
  EXPECT_TRUE(reload_portaudio(library, &cues));
  EXPECT_EQ(library.open_stream_count(), 0);

  // Cues play again on the reloaded library.
  std::filesystem::remove(speaker.sink);
  cues.play_cue(Cue::WARN);
  // The old recording was deleted above, so any sound found now was played through the reloaded
  // library.
  ASSERT_TRUE(eventually([&] { return !audio_.played(speaker).empty(); }, 5s));
  EXPECT_TRUE(cues.wait_idle(10s));
}

TEST(PortAudioLibraryOwner, OnlyOneOwnerAtATime) {
  VirtualAudio audio;
  audio.install();
  {
    PortAudioLibrary first;
    // The second owner is refused by an exception from its constructor while the first is alive;
    // leaving the block frees the place.
    EXPECT_THROW(PortAudioLibrary second, std::logic_error);
  }
  PortAudioLibrary again;  // the first owner is gone
  EXPECT_TRUE(again.is_ready());
}

}  // namespace
}  // namespace sorrelvox
