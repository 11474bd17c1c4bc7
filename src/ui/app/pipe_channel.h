#pragma once

// The channel over the core's pipe, as the interface process uses it.

#include "ui/app/core_channel.h"

namespace sorrelvox::ui {

ChannelFactory pipe_channel_factory();

}  // namespace sorrelvox::ui
