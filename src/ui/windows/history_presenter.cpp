/*
 * Holds one page of search results and a filtered view of it, and turns user actions and core
 * pushes into requests and footer lines. load() sends a search, on_search_reply() stores the page
 * and refill() filters it into the list; a filter change runs refill() alone and asks the core for
 * nothing. refill() rebuilds view_ and shown_ids_ together in list order: the first maps a list
 * position to rows_, the second remembers which ids are on screen. Any change to rows_ must be
 * followed by refill(), or view_ would index the wrong page.
 */
#include "ui/windows/history_presenter.h"

#include <utility>

#include "i18n/translate.h"
#include "ui/messages.h"

namespace sorrelvox::ui {

namespace {

using i18n::t;

// For " hi " first is 1 and last is 2, so two characters are kept. Text of blanks alone becomes
// empty and searches like an empty field.
std::string trimmed(const std::string& text) {
  constexpr const char* blanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::optional<std::string> optional_text(const Message& row, const char* key) {
  return text_field(row, key);
}

}  // namespace

std::vector<HistoryRow> rows_from_reply(const Message& result) {
  std::vector<HistoryRow> rows;
  const auto list = result.find("rows");
  if (list == result.end() || !list->is_array()) return rows;
  for (const Message& entry : *list) {
    if (!entry.is_object()) continue;
    HistoryRow row;
    if (const auto id = entry.find("id"); id != entry.end()) row.id = *id;
    row.created_at = integer_field(entry, "created_at").value_or(0);
    row.text = text_field(entry, "text").value_or("");
    row.status = optional_text(entry, "status");
    row.error_code = optional_text(entry, "error_code");
    row.target_app = optional_text(entry, "target_app");
    rows.push_back(std::move(row));
  }
  return rows;
}

HistoryPresenter::HistoryPresenter(UiController& controller, HistoryView& view, RefreshTimer& timer,
                                   Clock clock)
    : link_(controller), view_widgets_(view), timer_(timer), clock_(std::move(clock)) {}

HistoryPresenter::~HistoryPresenter() {
  on_close();
}

void HistoryPresenter::start() {
  // Seats are taken before the first search goes out, so a change pushed while its reply is
  // pending still leads to a refresh.
  link_.take(link_.controller().on_history_changed, [this] { on_history_changed(); });
  link_.take(link_.controller().on_history_cleared, [this] { on_history_cleared(); });
  load(false);
}

// Runs on the window's close event and again from the destructor; the second run finds the link
// already closed and no releases left.
void HistoryPresenter::on_close() {
  link_.close();
  timer_.stop();
}

void HistoryPresenter::on_find() {
  load(false);
}

void HistoryPresenter::on_filter_changed() {
  refill(false);
}

void HistoryPresenter::load(bool quiet) {
  if (!link_.is_open()) return;
  // A reply is matched to its flag by order alone, so each request adds exactly one. A find
  // followed by a debounced refresh queues false, true, and the first reply takes the false. This
  // relies on replies arriving in the order of their requests.
  quiet_queue_.push_back(quiet);
  if (!quiet) sticky_ = false;
  link_.request(msg::history_search(trimmed(view_widgets_.search_text()), HISTORY_PAGE),
                [this](const Message& reply) { on_search_reply(reply); });
}

void HistoryPresenter::on_search_reply(const Message& reply) {
  bool quiet = false;
  if (!quiet_queue_.empty()) {
    quiet = quiet_queue_.front();
    quiet_queue_.pop_front();
  }
  // On failure the old page stays in the list. A background refresh fails silently, as the user
  // did not ask for it.
  if (is_error_reply(reply)) {
    if (!quiet) set_footer(t("history.footer.search_failed"), false);
    return;
  }
  const Message result = object_field(reply, "result");
  rows_ = rows_from_reply(result);
  total_ = integer_field(result, "total");
  refill(quiet);
}

std::string HistoryPresenter::filter_key() const {
  const int index = view_widgets_.filter_index();
  // A negative index means that nothing is selected; it falls back to the first key, as does one
  // past the end.
  if (index < 0 || index >= static_cast<int>(FILTER_KEYS.size()))
    return std::string(FILTER_KEYS[0]);
  return std::string(FILTER_KEYS[static_cast<std::size_t>(index)]);
}

// Ids are used because positions shift: with ids 7, 6, 5 shown and 6 selected, a new page 8, 7, 6,
// 5 selects position 2 instead of 1.
void HistoryPresenter::refill(bool quiet) {
  // What to keep in sight: the selected row, else the row at the top. Read
  // from the ids shown, since `rows_` may already hold the new page.
  std::optional<Message> kept_id;
  std::optional<Message> anchor_id;
  if (const auto selected = view_widgets_.selected_item();
      selected && *selected < shown_ids_.size()) {
    kept_id = shown_ids_[*selected];
  } else if (const auto top = view_widgets_.top_item(); top && *top < shown_ids_.size()) {
    anchor_id = shown_ids_[*top];
  }

  const std::string key = filter_key();
  // Read once, so that all time labels of one fill are measured from the same moment.
  const std::int64_t now = clock_.now_ms();
  view_.clear();
  shown_ids_.clear();
  std::vector<HistoryItem> items;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const HistoryRow& row = rows_[i];
    if (!matches_filter(row.status, key)) continue;
    view_.push_back(i);
    shown_ids_.push_back(row.id);
    items.push_back(HistoryItem{time_label(row.created_at, now, clock_.offset), row.text,
                                app_label(row.target_app),
                                status_label(row.status, row.error_code)});
  }
  view_widgets_.show_items(items);

  const std::optional<Message>& wanted = kept_id ? kept_id : anchor_id;
  // A null id identifies no row: it would match the first other row whose id is null.
  if (wanted && !wanted->is_null()) {
    for (std::size_t i = 0; i < shown_ids_.size(); ++i) {
      if (shown_ids_[i] != *wanted) continue;
      // A row that was merely at the top is scrolled into sight but not selected. If the wanted
      // row is gone or filtered out, the list stays as show_items() left it.
      if (kept_id) view_widgets_.select_item(i);
      view_widgets_.scroll_to_item(i);
      break;
    }
  }

  // Only the footer is held back here; the list has already been refreshed. An answer such as the
  // one after copying thus outlives background refreshes.
  if (quiet && sticky_) return;
  const auto shown = static_cast<std::int64_t>(view_.size());
  // Tests whether a total is known, not whether it is above zero: after a clear it is 0 and this
  // branch still applies.
  if (total_) {
    set_footer(t("history.footer.page", {{"shown", shown}, {"total", *total_}}), false);
  } else {
    set_footer(t("history.footer.found", {{"shown", shown}, {"page", HISTORY_PAGE}}), false);
  }
}

void HistoryPresenter::on_history_changed() {
  if (!link_.is_open()) return;
  // A burst of pushes (one dictation changes its row several times) ends in
  // one search, the debounce time after the last push.
  timer_.start(HISTORY_REFRESH_DEBOUNCE_MS, [this] { load(true); });
}

void HistoryPresenter::on_history_cleared() {
  rows_.clear();
  total_ = 0;
  // refill() writes an ordinary footer line, so the sticky one has to be set after it.
  refill(false);
  set_footer(t("history.footer.cleared"), true);
}

void HistoryPresenter::set_footer(const std::string& text, bool sticky) {
  view_widgets_.set_footer(text);
  sticky_ = sticky;
}

// List positions go through view_, since the filter hides rows: with view_ holding 0 and 3,
// position 1 means rows_[3]. The pointer is valid only until rows_ changes, so it must not be kept
// for a reply handler.
const HistoryRow* HistoryPresenter::selected_row() const {
  const auto selected = view_widgets_.selected_item();
  if (!selected || *selected >= view_.size()) return nullptr;
  return &rows_[view_[*selected]];
}

void HistoryPresenter::on_insert() {
  const HistoryRow* row = selected_row();
  if (row == nullptr) {
    set_footer(t("history.footer.select"), true);
    return;
  }
  // The handler captures no row, because a refresh may replace the page before the reply arrives.
  link_.request(msg::history_insert(row->id), [this](const Message& reply) {
    if (is_error_reply(reply)) {
      set_footer(t("history.footer.insert_failed"), true);
    } else {
      set_footer(insert_outcome_line(text_field(object_field(reply, "result"), "status")), true);
    }
  });
}

void HistoryPresenter::on_copy() {
  const HistoryRow* row = selected_row();
  if (row == nullptr) {
    set_footer(t("history.footer.select"), true);
    return;
  }
  const bool copied = view_widgets_.copy_text(row->text);
  set_footer(t(copied ? "history.footer.copied" : "history.footer.clipboard_busy"), true);
}

void HistoryPresenter::on_export() {
  const std::optional<ExportChoice> choice = view_widgets_.ask_export_path();
  // Cancelling the dialog leaves the footer as it was.
  if (!choice) return;
  const std::string_view format = export_format(choice->file_type);
  const std::string path = export_path(choice->path, format);
  // The request carries only the format and path, so neither the search text nor the local filter
  // narrows what is asked for.
  link_.request(msg::history_export(std::string(format), path), [this](const Message& reply) {
    if (is_error_reply(reply)) {
      set_footer(t("history.footer.export_failed"), true);
      return;
    }
    // A reply without a row count is reported as 0 rows.
    const std::int64_t rows = integer_field(object_field(reply, "result"), "rows").value_or(0);
    set_footer(t("history.footer.exported", {{"rows", rows}}), true);
  });
}

}  // namespace sorrelvox::ui
