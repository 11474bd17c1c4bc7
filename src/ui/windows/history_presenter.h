#pragma once

// The history window's behaviour apart from its widgets: searching through
// the core, the page it holds, the local filters, insert, copy and export,
// and the footer with its sticky answers. The widgets sit behind
// HistoryView, so all of it runs without a display.
//
// Thread rule: GUI thread only. Failure form: nothing throws for any reply
// content; every outcome ends as a footer line.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/message.h"
#include "ui/refresh_timer.h"
#include "ui/window_link.h"
#include "ui/windows/history_rules.h"

namespace sorrelvox::ui {

// One row of a search reply as the window keeps it.
struct HistoryRow {
  Message id;  // the core's row id as it came (an integer in practice)
  std::int64_t created_at = 0;
  std::string text;
  std::optional<std::string> status;
  std::optional<std::string> error_code;
  std::optional<std::string> target_app;
};

// One list item: the four columns.
struct HistoryItem {
  std::string time, text, app, status;
  bool operator==(const HistoryItem&) const = default;
};

// The save dialog's answer.
struct ExportChoice {
  std::string path;
  int file_type = 0;
};

// The widgets, as the presenter sees them.
class HistoryView {
 public:
  virtual ~HistoryView() = default;
  virtual std::string search_text() const = 0;
  virtual int filter_index() const = 0;
  virtual std::optional<std::size_t> selected_item() const = 0;
  virtual std::optional<std::size_t> top_item() const = 0;
  // Replaces the list's items; nothing is selected afterwards.
  virtual void show_items(const std::vector<HistoryItem>& items) = 0;
  virtual void select_item(std::size_t index) = 0;
  virtual void scroll_to_item(std::size_t index) = 0;
  virtual void set_footer(const std::string& text) = 0;
  // Puts `text` on the clipboard as plain text; false when it cannot be
  // opened.
  virtual bool copy_text(const std::string& text) = 0;
  // Runs the save dialog; nullopt when cancelled.
  virtual std::optional<ExportChoice> ask_export_path() = 0;
};

class HistoryPresenter {
 public:
  struct Clock {
    std::function<std::int64_t()> now_ms;
    UtcOffset offset;
  };

  HistoryPresenter(UiController& controller, HistoryView& view, RefreshTimer& timer, Clock clock);
  ~HistoryPresenter();
  HistoryPresenter(const HistoryPresenter&) = delete;
  HistoryPresenter& operator=(const HistoryPresenter&) = delete;

  // Takes the two seats and starts the first load.
  void start();

  // Widget events.
  void on_find();
  void on_filter_changed();
  void on_insert();
  void on_copy();
  void on_export();
  // The window is closing: seats given up, timer stopped, replies dropped.
  void on_close();

  const std::vector<HistoryRow>& rows() const { return rows_; }
  const std::vector<std::size_t>& view_rows() const { return view_; }
  std::optional<std::int64_t> total() const { return total_; }
  bool sticky() const { return sticky_; }

 private:
  void load(bool quiet);
  void on_search_reply(const Message& reply);
  void refill(bool quiet);
  void on_history_changed();
  void on_history_cleared();
  void set_footer(const std::string& text, bool sticky);
  const HistoryRow* selected_row() const;
  std::string filter_key() const;

  WindowLink link_;
  HistoryView& view_widgets_;
  RefreshTimer& timer_;
  Clock clock_;
  std::vector<HistoryRow> rows_;
  std::vector<std::size_t> view_;   // indexes into rows_, in list order
  std::vector<Message> shown_ids_;  // the ids of the list's items
  std::optional<std::int64_t> total_;
  std::deque<bool> quiet_queue_;
  bool sticky_ = false;
};

// The rows of a search reply's `rows`; entries that are not maps are
// skipped, absent fields read as empty.
std::vector<HistoryRow> rows_from_reply(const Message& result);

}  // namespace sorrelvox::ui
