#pragma once

// The sentence shown for a microphone probe's result, in the current
// language: the device and level when it worked, else the failure line of
// its code (an unknown code reads as a busy device). Pure over the probe map;
// never throws.

#include <string>

#include "ui/message.h"

namespace sorrelvox::ui {

std::string mic_line(const Message& result);

}  // namespace sorrelvox::ui
