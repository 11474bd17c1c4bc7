#pragma once

#include <memory>

#include "core/driver/driver_ports.h"
#include "core/stt/base.h"
#include "core/stt/errors.h"
#include "core/text/dictionary.h"

namespace sorrelvox {

RetryKind retry_kind_for(RetryAdvice advice);

// The driver's provider port over a speech-to-text provider: a
// TranscriptionError becomes a failure with its code and advice; anything
// else propagates, and the driver treats it as unclassified.
class ProviderAdapter final : public ProviderPort {
 public:
  explicit ProviderAdapter(std::shared_ptr<TranscriptionProvider> provider)
      : provider_(std::move(provider)) {}
  ProviderOutcome transcribe(const ClipRequest& clip) override;

 private:
  std::shared_ptr<TranscriptionProvider> provider_;
};

// One immutable dictionary; a new rule set is a new adapter.
class DictionaryAdapter final : public DictionaryPort {
 public:
  explicit DictionaryAdapter(std::shared_ptr<const Dictionary> dictionary)
      : dictionary_(std::move(dictionary)) {}
  Transcript apply(const Transcript& text) const override { return dictionary_->apply(text); }
  std::vector<std::string> prompt_terms() const override { return dictionary_->prompt_terms(); }

 private:
  std::shared_ptr<const Dictionary> dictionary_;
};

}  // namespace sorrelvox
