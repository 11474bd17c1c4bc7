/*
 * Builds the history window's widgets and carries out the presenter's HistoryView calls on them.
 * Widget events go to the presenter, which reads the search text, filter and selection back
 * through the view and answers with new items, a selection or a footer line. List positions link
 * the two sides: item n of the list is element n of the last show_items() call. build() has to run
 * before the presenter starts, because the first load already reads the search field.
 */
#include "ui/windows/history_frame.h"

#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <algorithm>

#include "i18n/translate.h"
#include "platform/clock.h"
#include "platform/local_time.h"
#include "ui/chrome.h"

namespace sorrelvox::ui {

namespace {

wxString tr(std::string_view key) {
  return wxString::FromUTF8(i18n::t(key));
}
// Text that is not valid UTF-8 comes out as an empty string.
wxString utf8(const std::string& text) {
  return wxString::FromUTF8(text);
}

constexpr int GAP = 8;
constexpr int BORDER = 10;
constexpr int TIME_WIDTH = 90;
constexpr int TEXT_WIDTH = 420;
constexpr int APP_WIDTH = 110;
constexpr int STATUS_WIDTH = 160;
constexpr int MIN_TEXT_WIDTH = 200;
constexpr int CELL_PADDING = 16;

}  // namespace

HistoryFrame::HistoryFrame(UiController& controller)
    : wxFrame(nullptr, wxID_ANY, tr("history.title"), wxDefaultPosition, wxSize(840, 520)) {
  build();
  dress(*this);
  // The cast is made here because HistoryView is a private base: code inside make_unique could not
  // do the conversion itself.
  presenter_ = std::make_unique<HistoryPresenter>(
      controller, static_cast<HistoryView&>(*this), timer_,
      HistoryPresenter::Clock{[] { return platform::system_clock().wall_ms(); },
                              [](std::int64_t unix_s) { return platform::utc_offset_s(unix_s); }});
  // The presenter is closed first, since Destroy() on a frame only schedules the deletion and the
  // object lives on for a while; no reply or timer should reach it then.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    presenter_->on_close();
    Destroy();
  });
  presenter_->start();
}

HistoryFrame::~HistoryFrame() {
  // The presenter goes first: it still talks to the widgets and the timer.
  presenter_.reset();
}

void HistoryFrame::build() {
  // Parent windows own their children and the panel owns its sizer, so the raw pointers here are
  // never deleted by hand.
  auto* panel = new wxPanel(this);
  auto* column = new wxBoxSizer(wxVERTICAL);

  auto* tools = new wxBoxSizer(wxHORIZONTAL);
  // Without wxTE_PROCESS_ENTER the field would not send the wxEVT_TEXT_ENTER bound below.
  search_ = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(300, -1),
                           wxTE_PROCESS_ENTER);
  search_->SetHint(tr("history.search.hint"));
  wxArrayString filters;
  // Added in FILTER_KEYS order, because the presenter uses the selected index directly as an index
  // into that array.
  for (std::string_view key : FILTER_KEYS)
    filters.Add(tr("history.filter." + std::string(key)));
  filter_ = new wxChoice(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, filters);
  // A new wxChoice has nothing selected. Setting the selection from code sends no wxEVT_CHOICE.
  filter_->SetSelection(0);
  auto* find = new wxButton(panel, wxID_ANY, tr("history.find"));
  auto* export_button = new wxButton(panel, wxID_ANY, tr("history.export"));
  tools->Add(search_, 0, wxALIGN_CENTER_VERTICAL);
  tools->Add(filter_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, GAP);
  tools->AddStretchSpacer();
  tools->Add(find, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, GAP);
  tools->Add(export_button, 0, wxALIGN_CENTER_VERTICAL);
  column->Add(tools, 0, wxEXPAND | wxALL, BORDER);

  list_ = new wxListCtrl(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                         wxLC_REPORT | wxLC_SINGLE_SEL);
  // The order of these calls fixes the column numbers 0 to 3 that show_items() and fit_columns()
  // use.
  list_->AppendColumn(tr("history.column.time"), wxLIST_FORMAT_LEFT, TIME_WIDTH);
  list_->AppendColumn(tr("history.column.text"), wxLIST_FORMAT_LEFT, TEXT_WIDTH);
  list_->AppendColumn(tr("history.column.app"), wxLIST_FORMAT_LEFT, APP_WIDTH);
  list_->AppendColumn(tr("history.column.status"), wxLIST_FORMAT_LEFT, STATUS_WIDTH);
  // Skip() lets the list handle the resize itself; the fit is queued until after this event, when
  // the new client size is in force.
  list_->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    CallAfter([this] { fit_columns(); });
  });
  column->Add(list_, 1, wxEXPAND | wxLEFT | wxRIGHT, BORDER);

  auto* actions = new wxBoxSizer(wxHORIZONTAL);
  auto* insert = new wxButton(panel, wxID_ANY, tr("history.insert"));
  auto* copy = new wxButton(panel, wxID_ANY, tr("history.copy"));
  // The label keeps the width the sizer gives it whatever its text, and a long line ends in an
  // ellipsis; set_footer() puts the full text in the tooltip.
  footer_ = new wxStaticText(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxST_NO_AUTORESIZE | wxALIGN_RIGHT | wxST_ELLIPSIZE_END);
  actions->Add(insert, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, GAP);
  actions->Add(copy, 0, wxALIGN_CENTER_VERTICAL);
  actions->AddSpacer(GAP);
  actions->Add(footer_, 1, wxALIGN_CENTER_VERTICAL);
  column->Add(actions, 0, wxEXPAND | wxALL, BORDER);
  panel->SetSizer(column);

  // The handlers look up presenter_ when an event arrives, not when they are bound: it is still
  // null while build() runs.
  search_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { presenter_->on_find(); });
  find->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter_->on_find(); });
  filter_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { presenter_->on_filter_changed(); });
  export_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter_->on_export(); });
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { presenter_->on_insert(); });
  insert->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter_->on_insert(); });
  copy->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter_->on_copy(); });
  search_->SetFocus();
}

std::string HistoryFrame::search_text() const {
  return search_->GetValue().utf8_string();
}

int HistoryFrame::filter_index() const {
  return filter_->GetSelection();
}

std::optional<std::size_t> HistoryFrame::selected_item() const {
  const long item = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (item < 0) return std::nullopt;
  return static_cast<std::size_t>(item);
}

std::optional<std::size_t> HistoryFrame::top_item() const {
  // An empty list is answered here, so that a top index of 0 is not taken for a real row.
  if (list_->GetItemCount() == 0) return std::nullopt;
  const long top = list_->GetTopItem();
  if (top < 0) return std::nullopt;
  return static_cast<std::size_t>(top);
}

void HistoryFrame::show_items(const std::vector<HistoryItem>& items) {
  list_->Freeze();
  // This drops the selection and scroll position too, which is why the presenter reads both before
  // calling and restores them afterwards.
  list_->DeleteAllItems();
  long index = 0;
  for (const HistoryItem& item : items) {
    const long row = list_->InsertItem(index++, utf8(item.time));
    // Only the list shows the one-line form; copying uses the full text in the presenter's rows.
    list_->SetItem(row, 1, utf8(one_line(item.text)));
    list_->SetItem(row, 2, utf8(item.app));
    list_->SetItem(row, 3, utf8(item.status));
  }
  // Fitted while still frozen, so the new rows and widths appear in one repaint.
  fit_columns();
  list_->Thaw();
}

// With a client width of 800 and short status labels, the text column gets 800 - 90 - 110 - 160 =
// 440. A label measuring 180 widens the status column to 196 and leaves 404. If less than 200 is
// left, the text column stays at 200.
void HistoryFrame::fit_columns() {
  // A status label that would be cut off widens its column; the text column
  // takes what the others leave, so nothing runs past the list's edge.
  int status_width = STATUS_WIDTH;
  for (long row = 0; row < list_->GetItemCount(); ++row) {
    const int width = list_->GetTextExtent(list_->GetItemText(row, 3)).GetWidth() + CELL_PADDING;
    status_width = std::max(status_width, width);
  }
  const int room = list_->GetClientSize().GetWidth() - TIME_WIDTH - APP_WIDTH - status_width;
  list_->SetColumnWidth(3, status_width);
  list_->SetColumnWidth(1, std::max(MIN_TEXT_WIDTH, room));
}

void HistoryFrame::select_item(std::size_t index) {
  const long item = static_cast<long>(index);
  // The first argument gives the new state and the second the mask of bits to change. Focus moves
  // along with the selection so that the arrow keys continue from this row.
  list_->SetItemState(item, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                      wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

void HistoryFrame::scroll_to_item(std::size_t index) {
  list_->EnsureVisible(static_cast<long>(index));
}

void HistoryFrame::set_footer(const std::string& text) {
  footer_->SetLabel(utf8(text));
  footer_->SetToolTip(utf8(text));
}

bool HistoryFrame::copy_text(const std::string& text) {
  wxClipboard* clipboard = wxTheClipboard;
  // The clipboard is shared by all programs, so opening it can fail while another one holds it;
  // the presenter then reports it as busy.
  if (!clipboard->Open()) return false;
  // The clipboard takes ownership of the data object, so it is not deleted here.
  clipboard->SetData(new wxTextDataObject(utf8(text)));
  clipboard->Close();
  return true;
}

std::optional<ExportChoice> HistoryFrame::ask_export_path() {
  wxFileDialog dialog(this, tr("history.export.dialog"), wxEmptyString, tr("history.export.file"),
                      tr("history.export.wildcard"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  // The filter index is zero-based and follows the wildcard's order; the presenter derives the
  // export format from it.
  return ExportChoice{dialog.GetPath().utf8_string(), dialog.GetFilterIndex()};
}

}  // namespace sorrelvox::ui
