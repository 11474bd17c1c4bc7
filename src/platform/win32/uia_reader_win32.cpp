// The document reader over UI Automation's TextPattern, read only.
//
// COM is initialised on the thread that first reads (the driver thread, the
// only caller) as a single-threaded apartment, and every object stays there.
// When UI Automation cannot be created the reader is dead for the rest of
// the run: every read answers "unknown" at once.

// windows.h must come first. The client header is included on its own: the
// uiautomation.h umbrella also pulls in the core provider API, which nothing
// here uses and which some SDK versions cannot compile as C++.
// clang-format off
#include <windows.h>
#include <oleauto.h>
#include <uiautomationclient.h>
// clang-format on

#include <memory>
#include <utility>

#include "platform/desktop_log.h"
#include "platform/document_reader.h"
#include "platform/win32/wide_text.h"

namespace sorrelvox::platform {
namespace {

using win32::narrow;
using win32::window_handle;

// A COM interface pointer, released on every path.
template <class T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Com(Com&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  Com& operator=(Com&& other) noexcept {
    reset();
    ptr_ = std::exchange(other.ptr_, nullptr);
    return *this;
  }
  ~Com() { reset(); }
  void reset() {
    if (ptr_ != nullptr) ptr_->Release();
    ptr_ = nullptr;
  }
  T** out() {
    reset();
    return &ptr_;
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

// A BSTR, freed on every path.
class Bstr {
 public:
  Bstr() = default;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(value_); }
  BSTR* out() {
    SysFreeString(value_);
    value_ = nullptr;
    return &value_;
  }
  std::string utf8() const { return narrow(value_, value_ == nullptr ? 0 : SysStringLen(value_)); }

 private:
  BSTR value_ = nullptr;
};

std::size_t code_points(const std::string& utf8) {
  std::size_t count = 0;
  for (unsigned char c : utf8)
    count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

std::optional<std::string> range_text(IUIAutomationTextRange* range) {
  Bstr text;
  if (FAILED(range->GetText(-1, text.out()))) return std::nullopt;
  return text.utf8();
}

class UiaDocumentAccess final : public DocumentAccess {
 public:
  ~UiaDocumentAccess() override {
    automation_.reset();
    if (com_initialised_) CoUninitialize();
  }

  std::optional<DocumentText> read(WindowId window, bool with_selection) override {
    if (!ready()) return std::nullopt;
    Com<IUIAutomationTextPattern> pattern = text_pattern_of(window_handle(window));
    if (!pattern) return std::nullopt;
    Com<IUIAutomationTextRange> document;
    if (FAILED(pattern->get_DocumentRange(document.out())) || !document) return std::nullopt;
    auto text = range_text(document.get());
    if (!text) return std::nullopt;
    DocumentText result{std::move(*text), std::nullopt};
    if (with_selection) result.selection_start = selection_start(pattern.get(), document.get());
    return result;
  }

 private:
  bool ready() {
    if (dead_) return false;
    if (automation_) return true;
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    com_initialised_ = SUCCEEDED(init);
    const HRESULT created =
        CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_INPROC_SERVER, IID_IUIAutomation,
                         reinterpret_cast<void**>(automation_.out()));
    if (FAILED(created) || !automation_) {
      dead_ = true;
      desktop_log::warning("UIA unavailable; verification disabled for this run");
      return false;
    }
    return true;
  }

  // The first of the element itself, its first Document descendant and its
  // first Edit descendant that offers the TextPattern.
  Com<IUIAutomationTextPattern> text_pattern_of(HWND window) {
    Com<IUIAutomationElement> element;
    if (FAILED(automation_->ElementFromHandle(window, element.out())) || !element) return {};
    if (auto pattern = pattern_of(element.get())) return pattern;
    for (CONTROLTYPEID type : {UIA_DocumentControlTypeId, UIA_EditControlTypeId}) {
      Com<IUIAutomationElement> descendant = first_descendant(element.get(), type);
      if (!descendant) continue;
      if (auto pattern = pattern_of(descendant.get())) return pattern;
    }
    return {};
  }

  Com<IUIAutomationElement> first_descendant(IUIAutomationElement* root, CONTROLTYPEID type) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = type;
    Com<IUIAutomationCondition> condition;
    Com<IUIAutomationElement> found;
    if (SUCCEEDED(automation_->CreatePropertyCondition(UIA_ControlTypePropertyId, value,
                                                       condition.out()))) {
      if (FAILED(root->FindFirst(TreeScope_Descendants, condition.get(), found.out()))) {
        found.reset();
      }
    }
    VariantClear(&value);
    return found;
  }

  static Com<IUIAutomationTextPattern> pattern_of(IUIAutomationElement* element) {
    Com<IUnknown> unknown;
    Com<IUIAutomationTextPattern> pattern;
    if (FAILED(element->GetCurrentPattern(UIA_TextPatternId, unknown.out())) || !unknown) {
      return {};
    }
    if (FAILED(unknown->QueryInterface(IID_IUIAutomationTextPattern,
                                       reinterpret_cast<void**>(pattern.out())))) {
      return {};
    }
    return pattern;
  }

  // The length of the text before the first selection range's start, in
  // code points; a failure leaves the caret unknown but keeps the text.
  static std::optional<std::size_t> selection_start(IUIAutomationTextPattern* pattern,
                                                    IUIAutomationTextRange* document) {
    Com<IUIAutomationTextRangeArray> selection;
    if (FAILED(pattern->GetSelection(selection.out())) || !selection) return std::nullopt;
    int count = 0;
    if (FAILED(selection->get_Length(&count)) || count <= 0) return std::nullopt;
    Com<IUIAutomationTextRange> first;
    if (FAILED(selection->GetElement(0, first.out())) || !first) return std::nullopt;
    Com<IUIAutomationTextRange> before;
    if (FAILED(document->Clone(before.out())) || !before) return std::nullopt;
    if (FAILED(before->MoveEndpointByRange(TextPatternRangeEndpoint_End, first.get(),
                                           TextPatternRangeEndpoint_Start))) {
      return std::nullopt;
    }
    const auto prefix = range_text(before.get());
    if (!prefix) return std::nullopt;
    return code_points(*prefix);
  }

  Com<IUIAutomation> automation_;
  bool com_initialised_ = false;
  bool dead_ = false;
};

}  // namespace

std::unique_ptr<DocumentAccess> open_document_access() {
  return std::make_unique<UiaDocumentAccess>();
}

}  // namespace sorrelvox::platform
