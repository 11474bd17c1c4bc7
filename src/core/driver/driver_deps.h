#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/driver/driver_ports.h"
#include "core/hooks/binding.h"
#include "core/hooks/edges.h"
#include "core/hooks/snapshot.h"
#include "core/machine/states.h"
#include "core/machine/target.h"

namespace sorrelvox {

// The bindings the driver starts with: the table of the default bindings.
std::shared_ptr<const BindingTable> default_binding_table();

// The driver's injected collaborators. A mutable record: start-up fills it,
// assigns the optional callables later, and replaces `language`,
// `max_hold_ms`, `retention_minutes`, `bindings` and `dictionary` at run time,
// always on the driver thread (as a service job). The driver reads the current
// field every time it needs one. An unset collaborator makes the effect that
// needs it fail (logged); an unset optional callable is skipped.
struct DriverDeps {
  std::shared_ptr<HistoryPort> store;
  std::shared_ptr<CleanupGatePort> gate;
  // Called on worker threads.
  std::shared_ptr<ProviderPort> provider;
  std::shared_ptr<const DictionaryPort> dictionary;
  std::shared_ptr<ClipboardPort> clipboard;
  std::shared_ptr<InserterPort> inserter;
  CaptureFactory capture_factory;
  // The focused window now; nullopt when there is none.
  std::function<std::optional<Target>()> capture_target;
  std::function<void(Cue)> play_cue;
  std::function<void(ErrorCode)> notify;
  std::function<TrimOutcome(const Samples&)> trim;
  // Writes the samples as a FLAC file, creating the folder when missing.
  std::function<void(const Samples&, const std::filesystem::path&)> encode;
  // A fresh random UUID in canonical text form, for clip file names.
  std::function<std::string()> new_clip_id;
  std::filesystem::path audio_dir;
  // Hands a snapshot to the hook thread; must not block.
  std::function<void(std::shared_ptr<const HookSnapshot>)> set_hook_snapshot;
  // Asks the hook thread to reinstall its hooks; must not block.
  std::function<void()> request_hook_reinstall;
  // Runs a job on the transcription worker pool and returns at once.
  std::function<void(std::function<void()>)> submit_transcription;
  std::string language = "ru";
  std::int64_t max_hold_ms = 300000;
  std::int64_t retention_minutes = 60;
  std::int64_t audio_cap_rows = 500;
  std::int64_t audio_cap_bytes = 2147483648;
  std::shared_ptr<const BindingTable> bindings = default_binding_table();
  // The one-shot hotkey actions and the hotkey capture. They run on the hook
  // thread and must only enqueue; assign them before the hook thread starts.
  std::function<void(Action)> on_action;
  std::function<void(EdgeEvent kind, KeyCode code, int mods)> on_capture;
  // Called after every machine step.
  std::function<void(const State&)> publish_state;
  // Called after every successful history write.
  std::function<void()> history_changed;
  // Monotonic milliseconds, truncated.
  std::function<std::int64_t()> now_ms;
  // Unix time in milliseconds, truncated.
  std::function<std::int64_t()> wall_ms;

  // The system clocks for now_ms and wall_ms.
  DriverDeps();
};

}  // namespace sorrelvox
