// The crash test's child: records one dictation whose transcription never
// comes back into the folder it is given, says "ready <pid>", and waits to be
// killed. A program of its own, so it never shows up as a test.

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "core_rig.h"

int main(int argc, char** argv) {
  using namespace sorrelvox;
  using namespace std::chrono_literals;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  e2e::CoreRig rig({.folder = argv[1], .service = nullptr, .desktop = false});
  rig.start();
  rig.dictate(900ms);
  if (!rig.wait_status(1, DeliveryStatus::PENDING_TRANSCRIBE, 15s)) return 3;
  std::printf("ready %d\n", static_cast<int>(::getpid()));
  std::fflush(stdout);
  // Killed long before this; an orphan still goes away.
  std::this_thread::sleep_for(60s);
  return 4;
}
