/*
 * Translates between the driver's clip and outcome types and those of a speech-to-text provider. A
 * clip becomes an audio reference and options, the provider is called once, and its answer or its
 * TranscriptionError becomes the outcome. Trying again is left to the caller, guided by the retry
 * kind.
 */
#include "core/wiring/stt_adapters.h"

#include "core/stt/prompt.h"

namespace sorrelvox {

RetryKind retry_kind_for(RetryAdvice advice) {
  switch (advice) {
    case RetryAdvice::NEVER:
      return RetryKind::NEVER;
    case RetryAdvice::ENQUEUE:
      return RetryKind::ENQUEUE;
    case RetryAdvice::AFTER_DELAY:
      return RetryKind::AFTER_DELAY;
    case RetryAdvice::BACKOFF:
      return RetryKind::BACKOFF;
  }
  // Reached only by a value that no case names; without it the function would end without a
  // result.
  return RetryKind::BACKOFF;
}

ProviderOutcome ProviderAdapter::transcribe(const ClipRequest& clip) {
  const AudioClip audio{.path = clip.clip_path, .duration_ms = clip.duration_ms};
  const TranscriptionOptions options{.language = clip.language,
                                     .prompt = build_prompt(clip.prompt_terms, clip.language)};
  try {
    // Not const, so that the strings below can be moved out instead of copied.
    TranscriptionResult result = provider_->transcribe(audio, options);
    return ProviderText{.text = std::move(result.text),
                        .language = std::move(result.language),
                        .provider_id = std::move(result.provider_id),
                        .billed_seconds = result.billed_seconds,
                        .latency_ms = result.latency_ms};
  } catch (const TranscriptionError& e) {
    return ProviderFailure{
        .code = e.code(), .retry = retry_kind_for(e.advice()), .retry_after_s = e.retry_after_s()};
  }
}

}  // namespace sorrelvox
