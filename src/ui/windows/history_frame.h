#pragma once

// HistoryFrame: the window in which the user finds, re-inserts, copies and
// exports past dictations. The widgets only; what they do is the
// HistoryPresenter's.
//
// Thread rule: GUI thread only.

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>

#include "ui/frame_slot.h"
#include "ui/windows/history_presenter.h"

namespace sorrelvox::ui {

class HistoryFrame final : public wxFrame, private HistoryView {
 public:
  // Builds the window (hidden), dresses it, takes its seats and starts the
  // first load.
  explicit HistoryFrame(UiController& controller);
  ~HistoryFrame() override;

  HistoryPresenter& presenter() { return *presenter_; }

 private:
  // HistoryView
  std::string search_text() const override;
  int filter_index() const override;
  std::optional<std::size_t> selected_item() const override;
  std::optional<std::size_t> top_item() const override;
  void show_items(const std::vector<HistoryItem>& items) override;
  void select_item(std::size_t index) override;
  void scroll_to_item(std::size_t index) override;
  void set_footer(const std::string& text) override;
  bool copy_text(const std::string& text) override;
  std::optional<ExportChoice> ask_export_path() override;

  void build();
  void fit_columns();

  wxTextCtrl* search_ = nullptr;
  wxChoice* filter_ = nullptr;
  wxListCtrl* list_ = nullptr;
  wxStaticText* footer_ = nullptr;
  WxRefreshTimer timer_;
  std::unique_ptr<HistoryPresenter> presenter_;
};

}  // namespace sorrelvox::ui
