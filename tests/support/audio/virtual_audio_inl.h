/*
 * Calls a condition about every 5 ms until it holds or time runs out, then lets one last call
 * decide.
 */
#pragma once

#include <thread>

namespace sorrelvox::test_audio {

template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // Even a zero timeout calls `done` twice before giving up.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace sorrelvox::test_audio
