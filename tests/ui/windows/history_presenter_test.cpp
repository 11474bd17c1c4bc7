/*
 * Tests the history window's logic without widgets, clock or core: the presenter talks to a view
 * made of plain values, a timer fired by hand and a fake core whose replies the test supplies. The
 * fixture starts the presenter, so one search is already waiting when a test body begins, and most
 * tests answer it first. Searches come from the user or, quietly, from the timer after a change
 * push; the two differ in what they may do to the footer. A sticky footer line, left by an action
 * such as copy or export, outlives quiet refreshes but not the user's next search.
 */
#include "ui/windows/history_presenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "i18n/translate.h"
#include "ui/support/fake_core.h"

namespace sorrelvox::ui {
namespace {

using test::FakeCore;
using test::FakePill;
using ::testing::ElementsAre;

// The widgets as plain values.
class FakeView final : public HistoryView {
 public:
  std::string search_text() const override { return search; }
  int filter_index() const override { return filter; }
  std::optional<std::size_t> selected_item() const override { return selected; }
  std::optional<std::size_t> top_item() const override { return top; }
  // Refilling drops the selection and puts the first row on top, so the presenter must read both
  // before calling this and restore them afterwards.
  void show_items(const std::vector<HistoryItem>& shown) override {
    items = shown;
    selected.reset();
    top = shown.empty() ? std::nullopt : std::optional<std::size_t>(0);
  }
  void select_item(std::size_t index) override { selected = index; }
  void scroll_to_item(std::size_t index) override { scrolled_to = index; }
  void set_footer(const std::string& text) override { footer = text; }
  // A refused copy leaves the old clipboard text in place, as when another program holds the
  // clipboard.
  bool copy_text(const std::string& text) override {
    if (!clipboard_free) return false;
    clipboard = text;
    return true;
  }
  std::optional<ExportChoice> ask_export_path() override { return export_choice; }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& item : items)
      out.push_back(item.text);
    return out;
  }

  std::string search;
  int filter = 0;
  std::optional<std::size_t> selected;
  std::optional<std::size_t> top;
  std::optional<std::size_t> scrolled_to;
  std::vector<HistoryItem> items;
  std::string footer;
  bool clipboard_free = true;
  std::string clipboard;
  std::optional<ExportChoice> export_choice;
};

// The test fires the timer itself: no time passes in these tests.
class FakeTimer final : public RefreshTimer {
 public:
  bool running() const override { return static_cast<bool>(fire_); }
  void start(int ms, std::function<void()> fire) override {
    last_ms = ms;
    ++starts;
    fire_ = std::move(fire);
  }
  void stop() override { fire_ = nullptr; }
  // The callback is taken out before it runs, so running() is already false inside it and a
  // restart from there is not wiped. A second elapse() without a new start does nothing.
  void elapse() {
    auto fire = std::move(fire_);
    fire_ = nullptr;
    if (fire) fire();
  }
  int last_ms = 0;
  int starts = 0;

 private:
  std::function<void()> fire_;
};

// The time is the same instant as the fixture's clock, so the rows count as today's and are
// labelled by hour and minute alone.
Message row(std::int64_t id, const std::string& text, const Message& status) {
  return {{"id", id},
          {"created_at", 1797588330000},
          {"text", text},
          {"status", status},
          {"error_code", nullptr},
          {"target_app", "notepad.exe"},
          {"duration_ms", 1200},
          {"retry_count", 0}};
}

// The total is a Message rather than a number because a text search answers with null there.
Message page(std::vector<Message> rows, const Message& total) {
  return {{"rows", rows}, {"total", total}};
}

class HistoryPresenterTest : public ::testing::Test {
 protected:
  // The clock stands still at one instant with a zero offset to UTC, which makes the time labels
  // independent of the machine. The core is attached before start(), which sends the first search.
  HistoryPresenterTest() {
    i18n::set_language("en");
    core.attach(controller);
    presenter = std::make_unique<HistoryPresenter>(
        controller, view, timer,
        HistoryPresenter::Clock{[] { return std::int64_t{1797588330000}; },
                                [](std::int64_t) { return std::int64_t{0}; }});
    presenter->start();
  }
  // The presenter goes first, while the language, view, timer and controller it works with are
  // still as it knew them.
  ~HistoryPresenterTest() override {
    presenter.reset();
    i18n::set_language("ru");
  }

  // Returns a copy of the newest search, so a request kept by a test is not affected by later
  // ones. Something must have been sent, since the result is dereferenced unchecked.
  Message last_search() { return *core.last_of_type("history_search"); }
  std::size_t searches() { return core.of_type("history_search").size(); }
  void answer_search(Message result) { core.answer(last_search(), std::move(result)); }

  // One row each for the delivered, clipboard and waiting filters, and none for "other". The total
  // of 340 is larger than the page so that the footer's two numbers cannot be mixed up.
  Message three_rows() {
    return page({row(3, "three", "inserted"), row(2, "two", "left_on_clipboard"),
                 row(1, "one", "pending_retry")},
                340);
  }

  FakePill pill;
  UiController controller{pill, 100};
  FakeCore core;
  FakeView view;
  FakeTimer timer;
  std::unique_ptr<HistoryPresenter> presenter;
};

// The two hundreds in the request are different things: the page limit, and the first id, which
// the fixture's controller starts at 100.
TEST_F(HistoryPresenterTest, FirstLoadAsksForOnePageAndShowsThePageLine) {
  EXPECT_EQ(last_search().dump(), R"({"type":"history_search","query":"","limit":100,"id":100})");
  answer_search(three_rows());
  EXPECT_THAT(view.texts(), ElementsAre("three", "two", "one"));
  EXPECT_EQ(view.items[0], (HistoryItem{"10:05", "three", "notepad", "Inserted"}));
  EXPECT_EQ(view.footer, "3 shown · 340 records · text is kept forever");
  EXPECT_FALSE(presenter->sticky());
}

TEST_F(HistoryPresenterTest, SearchTrimsTheQueryAndATextSearchShowsTheFoundLine) {
  answer_search(three_rows());
  view.search = "  \t ";
  presenter->on_find();
  EXPECT_EQ(last_search()["query"], "");
  view.search = "  hello world \n";
  presenter->on_find();
  EXPECT_EQ(last_search()["query"], "hello world");
  // The filter is set after the request went out but before the reply, so it has to be read when
  // the rows arrive.
  view.filter = 2;  // clipboard
  answer_search(page({row(9, "a", "withheld"), row(8, "b", "inserted")}, nullptr));
  EXPECT_THAT(view.texts(), ElementsAre("a"));
  // Two rows came back and the clipboard filter keeps only the withheld one, hence 1. With a null
  // total the footer names the page limit instead of a record count.
  EXPECT_EQ(view.footer, "Found: 1 (first 100)");
}

// Index 4 gives an empty list because none of the three rows falls under "other". The shown count
// follows the filter while the total stays at the core's 340.
TEST_F(HistoryPresenterTest, FiltersWorkOnTheReceivedPageWithoutARequest) {
  answer_search(three_rows());
  const std::size_t before = core.sent.size();
  const std::vector<std::pair<int, std::vector<std::string>>> cases = {
      {1, {"three"}}, {2, {"two"}}, {3, {"one"}}, {4, {}}, {0, {"three", "two", "one"}}};
  for (const auto& [filter, expected] : cases) {
    view.filter = filter;
    presenter->on_filter_changed();
    EXPECT_EQ(view.texts(), expected) << filter;
  }
  EXPECT_EQ(core.sent.size(), before);
  view.filter = 2;
  presenter->on_filter_changed();
  EXPECT_EQ(view.footer, "1 shown · 340 records · text is kept forever");
}

// Both failures keep the list. The user's own search reports the failure in a line that is not
// sticky, while the search started by the timer leaves the footer as it was.
TEST_F(HistoryPresenterTest, AFailedSearchKeepsTheListAndSaysSoUnlessQuiet) {
  answer_search(three_rows());
  presenter->on_find();
  core.fail(last_search(), "internal_error");
  EXPECT_EQ(view.footer, "The search did not answer — try again");
  EXPECT_FALSE(presenter->sticky());
  EXPECT_EQ(view.texts().size(), 3u);

  view.footer = "untouched";
  core.push({{"type", "history_changed"}});
  timer.elapse();
  core.fail(last_search(), "internal_error");
  EXPECT_EQ(view.footer, "untouched");
}

// A push only restarts the 400 ms wait; the request goes out when the timer fires. The second
// elapse() finds no callback, so the count stays at one more than before.
TEST_F(HistoryPresenterTest, ABurstOfChangesEndsInOneQuietSearch) {
  answer_search(three_rows());
  const std::size_t before = searches();
  for (int i = 0; i < 3; ++i)
    core.push({{"type", "history_changed"}});
  EXPECT_EQ(timer.starts, 3);  // each push restarts the one timer
  EXPECT_EQ(timer.last_ms, 400);
  EXPECT_EQ(searches(), before);
  timer.elapse();
  EXPECT_EQ(searches(), before + 1);
  timer.elapse();
  EXPECT_EQ(searches(), before + 1);
}

// Copying makes its footer line sticky. The refresh that follows brings a new list and a new total
// of 341, yet neither may replace that line.
TEST_F(HistoryPresenterTest, AQuietRefreshLeavesAStickyLineButUpdatesTheList) {
  answer_search(three_rows());
  view.selected = 1;
  presenter->on_copy();
  EXPECT_EQ(view.clipboard, "two");
  EXPECT_EQ(view.footer, "Copied — press Ctrl+V.");
  core.push({{"type", "history_changed"}});
  timer.elapse();
  answer_search(page(
      {row(4, "four", "inserted"), row(3, "three", "inserted"), row(2, "two", "left_on_clipboard")},
      341));
  EXPECT_THAT(view.texts(), ElementsAre("four", "three", "two"));
  EXPECT_EQ(view.footer, "Copied — press Ctrl+V.");
  // The view cleared its selection when it was refilled, so this value was set by the presenter:
  // the new record "four" pushed "two" from index 1 to 2.
  EXPECT_EQ(view.selected, 2u);  // "two" stays selected where it moved to
  EXPECT_EQ(view.scrolled_to, 2u);

  presenter->on_find();  // the user's own search clears the sticky line
  answer_search(three_rows());
  EXPECT_EQ(view.footer, "3 shown · 340 records · text is kept forever");
}

// Two searches are open at once, and each must keep its own quiet flag. With a single shared flag,
// the user's later search would make the earlier quiet failure speak up.
TEST_F(HistoryPresenterTest, RepliesArePairedWithTheirSearchesByOrder) {
  answer_search(three_rows());
  view.footer = "before";
  core.push({{"type", "history_changed"}});
  timer.elapse();        // a quiet search first
  presenter->on_find();  // then one of the user's
  const auto pending = core.of_type("history_search");
  core.fail(pending[pending.size() - 2], "internal_error");
  EXPECT_EQ(view.footer, "before");  // the quiet one fails silently
  core.fail(pending.back(), "internal_error");
  EXPECT_EQ(view.footer, "The search did not answer — try again");
}

// The record at the top is followed, not its index: "f" arrives in front, so "d" moves from 1 to 2
// and the view scrolls there. No selection is invented on the way.
TEST_F(HistoryPresenterTest, WithoutASelectionTheTopRowStaysInView) {
  answer_search(
      page({row(5, "e", "inserted"), row(4, "d", "inserted"), row(3, "c", "inserted")}, 5));
  view.top = 1;  // "d" at the top of the visible part
  presenter->on_find();
  answer_search(
      page({row(6, "f", "inserted"), row(5, "e", "inserted"), row(4, "d", "inserted")}, 6));
  EXPECT_EQ(view.scrolled_to, 2u);
  EXPECT_FALSE(view.selected.has_value());
}

TEST_F(HistoryPresenterTest, InsertSendsTheSelectedRowAndShowsTheOutcome) {
  answer_search(three_rows());
  presenter->on_insert();
  EXPECT_EQ(view.footer, "Select a record");
  EXPECT_TRUE(presenter->sticky());
  EXPECT_TRUE(core.of_type("history_insert").empty());

  view.filter = 3;  // waiting: only row 1 shown
  presenter->on_filter_changed();
  view.selected = 0;
  presenter->on_insert();
  const Message insert = *core.last_of_type("history_insert");
  // The selected index is 0 but the id sent is 1: the index counts within the filtered list and is
  // turned into the record's own id.
  EXPECT_EQ(insert["row_id"], 1);
  core.answer(insert, {{"status", "focus_lost"}});
  EXPECT_EQ(view.footer, i18n::t("outcome.focus_lost"));
  EXPECT_TRUE(presenter->sticky());

  presenter->on_insert();
  // An error reply gets a general line whatever its code, unlike the outcome statuses above, which
  // have texts of their own.
  core.fail(*core.last_of_type("history_insert"), "not_found");
  EXPECT_EQ(view.footer, "The insert failed — the text can still be copied");
}

// Both refusals are sticky footer lines, the missing selection being checked before the clipboard
// is tried.
TEST_F(HistoryPresenterTest, CopyNeedsASelectionAndAFreeClipboard) {
  answer_search(three_rows());
  presenter->on_copy();
  EXPECT_EQ(view.footer, "Select a record");
  view.selected = 0;
  view.clipboard_free = false;
  presenter->on_copy();
  EXPECT_EQ(view.footer, "Another app owns the clipboard — try again");
  EXPECT_TRUE(presenter->sticky());
}

// Without a chosen path no request is sent. Index 1 selects csv, and the extension is added
// because the path has none.
TEST_F(HistoryPresenterTest, ExportAppendsTheChosenFormatAndReportsTheRows) {
  answer_search(three_rows());
  presenter->on_export();  // cancelled
  EXPECT_TRUE(core.of_type("history_export").empty());

  view.export_choice = ExportChoice{"/home/u/dictations", 1};
  presenter->on_export();
  const Message request = *core.last_of_type("history_export");
  EXPECT_EQ(request["format"], "csv");
  EXPECT_EQ(request["path"], "/home/u/dictations.csv");
  core.answer(request, {{"rows", 340}});
  EXPECT_EQ(view.footer, "Records exported: 340");
  EXPECT_TRUE(presenter->sticky());

  // Index 2 is json, and ".JSON" already counts as that extension, so the path goes out unchanged.
  view.export_choice = ExportChoice{"/home/u/ALL.JSON", 2};
  presenter->on_export();
  EXPECT_EQ(core.last_of_type("history_export")->at("path"), "/home/u/ALL.JSON");
  core.fail(*core.last_of_type("history_export"), "bad_path");
  EXPECT_EQ(view.footer, "Export failed — check the path and try again");
  presenter->on_export();
  // A success without a row count is reported as 0 rather than as a failure.
  core.answer(*core.last_of_type("history_export"), Message::object());
  EXPECT_EQ(view.footer, "Records exported: 0");
}

// The push empties the list at once, with no search. Its line must also survive the quiet refresh
// that follows, which would otherwise show an ordinary count.
TEST_F(HistoryPresenterTest, ClearedEmptiesTheListAndStaysUntilTheUserActs) {
  answer_search(three_rows());
  core.push({{"type", "history_cleared"}});
  EXPECT_TRUE(view.items.empty());
  EXPECT_EQ(presenter->total(), 0);
  EXPECT_EQ(view.footer, "History cleared.");
  core.push({{"type", "history_changed"}});
  timer.elapse();
  answer_search(page({}, 0));
  EXPECT_EQ(view.footer, "History cleared.");
}

// The window closes with a search unanswered and the timer running. Closing must stop the timer,
// forget the reply and free the seats, since any of them could otherwise call into a window that
// is gone. The three rows still in the view show that neither the empty page nor the cleared push
// got through.
TEST_F(HistoryPresenterTest, AClosedWindowDropsItsRepliesAndGivesUpItsSeats) {
  answer_search(three_rows());
  presenter->on_find();
  const Message pending = last_search();
  core.push({{"type", "history_changed"}});
  presenter->on_close();
  EXPECT_FALSE(timer.running());
  view.footer = "closed";
  core.answer(pending, page({}, 0));
  core.push({{"type", "history_changed"}});
  core.push({{"type", "history_cleared"}});
  EXPECT_EQ(view.footer, "closed");
  EXPECT_EQ(view.texts().size(), 3u);
  EXPECT_FALSE(controller.on_history_changed.taken());
  EXPECT_EQ(controller.pending_replies(), 0u);
}

TEST_F(HistoryPresenterTest, OddRowsAreShownNotDropped) {
  answer_search(
      page({Message("not a row"),
            {{"id", 7},
             {"text", nullptr},
             {"status", "transcribe_failed"},
             {"error_code", "network_down"}},
            {{"id", 8}, {"text", "x"}, {"status", "new_status"}, {"target_app", nullptr}}},
           2));
  // The plain string is not an object and gets no row; the two objects do, however many of their
  // fields are missing or null.
  ASSERT_EQ(view.items.size(), 2u);
  // Without a created_at the label is that of time 0 at offset zero, the first of January; the
  // null text becomes empty and the missing app a dash.
  EXPECT_EQ(view.items[0],
            (HistoryItem{"01.01 00:00", "", "—", "Transcription error \u00b7 network_down"}));
  EXPECT_EQ(view.items[1].status, "new_status");
  // Filter 4 is "other", which takes in failures and statuses the interface does not know, so an
  // unknown status can still be found.
  view.filter = 4;
  presenter->on_filter_changed();
  EXPECT_EQ(view.items.size(), 2u);
}

}  // namespace
}  // namespace sorrelvox::ui
