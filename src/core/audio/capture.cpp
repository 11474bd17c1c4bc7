/*
 * Records from a chosen input device by wiring a PortAudio callback stream to a shared
 * BlockRecorder. start() resolves the device, opens the stream and hands it the recorder as
 * callback context; from then on the audio thread appends blocks on its own. stop() and cancel()
 * close the stream first and touch the samples afterwards. PortAudio errors raised while opening
 * or starting become CaptureError, while trouble on the audio thread is kept as flags and logged
 * once the stream has been closed.
 */
#include "core/audio/capture.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "core/audio/devices.h"
#include "log/log.h"
#include "unicode/ascii.h"

namespace sorrelvox {

namespace {

log::Logger& logger() {
  return log::get_logger("sorrelvox.audio");
}

std::string lower_case(std::string_view text) {
  return unicode::ascii_lower(text);
}

// Audio thread: one copy and one append, nothing else.
int record_block(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                 PaStreamCallbackFlags, void* user) {
  // The stream is opened with one channel, so a frame is one sample and the frame count is the
  // span's length; more channels would need a multiplication here. Without input the block is
  // skipped and the stream goes on.
  if (input != nullptr) {
    static_cast<BlockRecorder*>(user)->append({static_cast<const std::int16_t*>(input), frames});
  }
  return paContinue;
}

CaptureError open_failure(const PortAudioError& error) {
  return CaptureError(capture_error_code(error.what()), error.what());
}

}  // namespace

ErrorCode capture_error_code(std::string_view library_message) {
  const std::string text = lower_case(library_message);
  // The text is already lower case, so "Access is Denied" matches by its two words, in either
  // order.
  const bool denied =
      text.find("0x80070005") != std::string::npos ||
      (text.find("access") != std::string::npos && text.find("denied") != std::string::npos);
  return denied ? ErrorCode::MIC_DENIED : ErrorCode::MIC_BUSY;
}

CaptureSession::CaptureSession(PortAudioLibrary& library, CaptureOptions options)
    : library_(library),
      options_(std::move(options)),
      recorder_(std::make_shared<BlockRecorder>(options_.on_started)) {}

CaptureSession::~CaptureSession() {
  close_stream();
}

AudioDeviceInfo CaptureSession::resolve_device() const {
  if (std::holds_alternative<std::monostate>(options_.device)) {
    auto device = library_.default_input();
    if (!device) throw CaptureError(ErrorCode::MIC_BUSY, "there is no default input device");
    return *device;
  }
  const auto devices = library_.devices();
  const auto found = std::ranges::find_if(devices, [this](const AudioDeviceInfo& d) {
    // Output-only devices are passed over first, so an index or name that fits one of them cannot
    // select it. When several inputs share a name, the first in library order wins.
    if (d.max_input_channels < 1) return false;
    if (const int* index = std::get_if<int>(&options_.device)) return d.index == *index;
    return trimmed_device_name(d.name) ==
           trimmed_device_name(std::get<std::string>(options_.device));
  });
  if (found == devices.end())
    throw CaptureError(ErrorCode::MIC_BUSY, "the input device is not present");
  return *found;
}

void CaptureSession::start() {
  if (stream_.is_open()) throw std::logic_error("the capture session is already recording");
  const AudioDeviceInfo device = resolve_device();
  StreamRequest request;
  request.device = device.index;
  request.input = true;
  request.sample_rate = options_.sample_rate;
  request.channels = CHANNEL_COUNT;
  // The high latency gives larger buffers, which tolerate a late callback better; a recording has
  // no need of a quick response.
  request.suggested_latency_s = device.default_high_input_latency_s;
  request.callback = &record_block;
  request.context = recorder_;
  try {
    AudioStream stream = open_stream(library_, request);
    // A stream that fails to start is closed when `stream` goes away.
    stream.start();
    // stream_ is set only after a successful start, so a failed attempt leaves the session closed.
    stream_ = std::move(stream);
  } catch (const PortAudioError& error) {
    throw open_failure(error);
  }
}

Samples CaptureSession::stop(int tail_ms) {
  // The stream keeps recording meanwhile.
  if (tail_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(tail_ms));
  // Closed before the samples are taken, so that the blocks of the tail are in the result. If
  // closing times out, the stream still shares ownership of the recorder, and a late callback
  // finds it alive.
  close_stream();
  Samples samples = recorder_->take_all();
  report_recorder_trouble();
  return samples;
}

void CaptureSession::cancel() {
  close_stream();
  recorder_->clear();
  report_recorder_trouble();
}

void CaptureSession::close_stream() noexcept {
  if (!stream_.is_open()) return;
  if (!stream_.close(CloseMode::STOP)) {
    logger().error("the capture stream did not close; keeping what was recorded");
  }
}

// The audio thread must not log, so it only sets flags; they are read here, on the owner's thread.
void CaptureSession::report_recorder_trouble() noexcept {
  if (recorder_->start_notification_failed())
    logger().error("the capture start notification failed");
  if (recorder_->dropped_samples()) logger().error("capture ran out of memory and dropped audio");
}

}  // namespace sorrelvox
