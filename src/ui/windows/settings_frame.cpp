/*
 * Builds the settings window, a list of sections beside a book with one page for each, and carries
 * out what the SettingsPresenter asks of it. Control events go to the presenter as plain indexes,
 * flags and strings, and the presenter answers through the setters in the second half. The pages
 * are built before the presenter exists, so their handlers look presenter_ up only when an event
 * arrives. The window decides nothing about the settings themselves. Dialogs for rules, hotkeys
 * and the key run modally on top of it and hand back at most a value or an error.
 */
#include "ui/windows/settings_frame.h"

#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <filesystem>

#include "platform/folders.h"
#include "ui/chrome.h"
#include "ui/windows/hotkey_capture_dialog.h"
#include "ui/windows/key_dialog.h"
#include "ui/windows/rule_dialog.h"
#include "ui/windows/wx_text.h"
#include "version.h"

namespace sorrelvox::ui {

namespace {

constexpr int BORDER = 8;
// Used when a hint is built and again when the autostart hint is rewritten, so that both wrap at
// the same width.
constexpr int HINT_WRAP = 280;
constexpr int NOTE_WRAP = 560;
constexpr int CONTROL_GAP = 12;

// The hint under a row's label, or null.
struct Row {
  wxSizer* sizer;
  wxStaticText* hint;
};

// A setting row: the label with its hint on the left, taking the free width;
// the control, if any, on the right, 12 px from it.
Row add_row(wxWindow* page, wxSizer* column, const wxString& label, const wxString& hint,
            wxWindow* control = nullptr, wxSizer* control_sizer = nullptr) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  auto* block = new wxBoxSizer(wxVERTICAL);
  block->Add(new wxStaticText(page, wxID_ANY, label), 0);
  wxStaticText* hint_text = nullptr;
  // An empty hint creates no widget and leaves Row::hint null, so only a row built with a hint may
  // have it rewritten later.
  if (!hint.empty()) {
    hint_text = paragraph(page, hint, HINT_WRAP, true);
    block->Add(hint_text, 0, wxTOP, 2);
  }
  row->Add(block, 1, wxALIGN_CENTER_VERTICAL);
  // A lone control comes as `control`, a group of several as `control_sizer`; the callers pass one
  // or the other.
  if (control != nullptr) row->Add(control, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, CONTROL_GAP);
  if (control_sizer != nullptr)
    row->Add(control_sizer, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, CONTROL_GAP);
  column->Add(row, 0, wxEXPAND | wxALL, BORDER);
  return Row{row, hint_text};
}

// The order of `keys` is the order of the entries, and so fixes the index the presenter gets for
// each.
wxArrayString labels(std::initializer_list<std::string> keys) {
  wxArrayString out;
  for (const std::string& key : keys)
    out.Add(tr(key));
  return out;
}

}  // namespace

SettingsFrame::SettingsFrame(UiController& controller, std::function<void()> open_wizard)
    : wxFrame(nullptr, wxID_ANY, tr("settings.title"), wxDefaultPosition, wxSize(840, 560)),
      controller_(controller),
      open_wizard_(std::move(open_wizard)) {
  CreateStatusBar(1);
  auto* panel = new wxPanel(this);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  wxArrayString sections;
  // The order of SETTINGS_SECTIONS has to match the order of the AddPage calls below: show_section
  // uses one index for both the list and the book.
  for (std::string_view key : SETTINGS_SECTIONS)
    sections.Add(tr(key));
  sections_ =
      new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, sections, wxLB_SINGLE);
  sections_->SetSelection(0);
  row->Add(sections_, 0, wxEXPAND | wxALL, BORDER);
  book_ = new wxSimplebook(panel, wxID_ANY);
  // A wxSimplebook draws no tabs, so the pages need no titles; the list on the left does the
  // switching.
  book_->AddPage(build_general(book_), wxEmptyString, true);
  book_->AddPage(build_bindings(book_), wxEmptyString);
  book_->AddPage(build_mic(book_), wxEmptyString);
  book_->AddPage(build_sounds(book_), wxEmptyString);
  book_->AddPage(build_stt(book_), wxEmptyString);
  book_->AddPage(build_dictionary(book_), wxEmptyString);
  book_->AddPage(build_about(book_), wxEmptyString);
  row->Add(book_, 1, wxEXPAND | wxALL, BORDER);
  panel->SetSizer(row);
  sections_->Bind(wxEVT_LISTBOX,
                  [this](wxCommandEvent&) { show_section(sections_->GetSelection()); });

  dress(*this);
  // Created only now because it works on the widgets the page builders made. Setting values in
  // those builders sends no events, so no handler has run before this point.
  presenter_ = std::make_unique<SettingsPresenter>(controller, static_cast<SettingsView&>(*this));
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) {
    // The presenter is told while the widgets are still there; Destroy then deletes the frame once
    // its pending events are handled.
    presenter_->on_close();
    Destroy();
  });
  // Comes last, so that calls back into the view find the widgets, the handlers and presenter_ in
  // place.
  presenter_->start();
}

SettingsFrame::~SettingsFrame() {
  // The presenter goes first: it still talks to the widgets.
  presenter_.reset();
}

void SettingsFrame::show_section(int section) {
  // Covers the -1 a list box reports for no selection as well as an index past the last page: both
  // show the first section.
  if (section < 0 || section >= static_cast<int>(book_->GetPageCount())) section = 0;
  sections_->SetSelection(section);
  // ChangeSelection switches the page without sending page events, unlike SetSelection.
  book_->ChangeSelection(static_cast<std::size_t>(section));
}

// --- pages ----------------------------------------------------------------------

wxWindow* SettingsFrame::build_general(wxWindow* book) {
  auto* page = new wxPanel(book);
  auto* column = new wxBoxSizer(wxVERTICAL);
  autostart_ = new wxCheckBox(page, wxID_ANY, wxEmptyString);
  autostart_->Disable();  // until the core says
  // The hint is kept because set_autostart_hint replaces its text later.
  autostart_hint_ =
      add_row(page, column, tr("settings.autostart"), tr("settings.autostart.hint"), autostart_)
          .hint;
  // Entry 0 is the automatic choice and the languages follow. on_ui_language and set_ui_language
  // both speak in these indexes.
  ui_language_ = new wxChoice(page, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              labels({"settings.ui_language.auto", "language.ru", "language.en"}));
  ui_language_->SetSelection(0);
  add_row(page, column, tr("settings.ui_language"), tr("settings.ui_language.hint"), ui_language_);
  // Checked, disabled and without a handler: this row only informs, and no member keeps the box.
  auto* pill = new wxCheckBox(page, wxID_ANY, wxEmptyString);
  pill->SetValue(true);
  pill->Disable();
  add_row(page, column, tr("settings.plashka"), tr("settings.plashka.hint"), pill);
  page->SetSizer(column);

  autostart_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
    presenter_->on_autostart_toggled(event.IsChecked());
  });
  ui_language_->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
    presenter_->on_ui_language(event.GetSelection());
  });
  return page;
}

wxWindow* SettingsFrame::build_bindings(wxWindow* book) {
  bindings_page_ =
      new wxScrolledWindow(book, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL);
  // A wxScrolledWindow does not scroll until it has a rate: none sideways, 12 pixels a step
  // downwards.
  bindings_page_->SetScrollRate(0, 12);
  auto* column = new wxBoxSizer(wxVERTICAL);
  blocks_ = new wxPanel(bindings_page_);
  blocks_->SetSizer(new wxBoxSizer(wxVERTICAL));
  column->Add(blocks_, 0, wxEXPAND);
  column->Add(paragraph(bindings_page_, tr("settings.binding.note"), NOTE_WRAP, true), 0, wxALL,
              BORDER);
  bindings_page_->SetSizer(column);
  return bindings_page_;
}

wxWindow* SettingsFrame::build_mic(wxWindow* book) {
  mic_page_ = new wxPanel(book);
  auto* column = new wxBoxSizer(wxVERTICAL);
  device_ = new wxChoice(mic_page_, wxID_ANY);
  // The only entry until set_devices brings the full list.
  device_->Append(tr("common.system_default"));
  device_->SetSelection(0);
  mic_test_ = new wxButton(mic_page_, wxID_ANY, tr("settings.mic.check"));
  auto* controls = new wxBoxSizer(wxHORIZONTAL);
  controls->Add(device_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  controls->Add(mic_test_, 0, wxALIGN_CENTER_VERTICAL);
  add_row(mic_page_, column, tr("settings.mic.device"), tr("settings.mic.hint"), nullptr, controls);
  column->Add(paragraph(mic_page_, tr("settings.mic.ranked"), NOTE_WRAP, true), 0, wxALL, BORDER);
  mic_page_->SetSizer(column);

  device_->Bind(wxEVT_CHOICE,
                [this](wxCommandEvent& event) { presenter_->on_device(event.GetSelection()); });
  mic_test_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter_->on_mic_test(); });
  return mic_page_;
}

wxWindow* SettingsFrame::build_sounds(wxWindow* book) {
  auto* page = new wxPanel(book);
  auto* column = new wxBoxSizer(wxVERTICAL);
  wxArrayString presets;
  // Entries follow CUE_PRESETS, so the index passed to on_preset is a position in that table.
  for (std::string_view code : CUE_PRESETS)
    presets.Add(tr("settings.sounds.preset." + std::string(code)));
  preset_ = new wxChoice(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, presets);
  preset_->SetSelection(0);
  add_row(page, column, tr("settings.sounds.preset"), tr("settings.sounds.preset.hint"), preset_);

  volume_ = new wxSlider(page, wxID_ANY, 100, 0, 100, wxDefaultPosition, wxSize(180, -1));
  volume_text_ = new wxStaticText(page, wxID_ANY, tr("settings.sounds.volume.value"));
  // Shows the same 100 the slider starts at; from here on the text changes only through
  // set_volume_text.
  volume_text_->SetLabel(utf8(i18n::t("settings.sounds.volume.value", {{"percent", 100}})));
  auto* volume = new wxBoxSizer(wxHORIZONTAL);
  volume->Add(volume_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  volume->Add(volume_text_, 0, wxALIGN_CENTER_VERTICAL);
  add_row(page, column, tr("settings.sounds.volume"), tr("settings.sounds.volume.hint"), nullptr,
          volume);

  cue_start_ = new wxCheckBox(page, wxID_ANY, wxEmptyString);
  cue_start_->SetValue(true);
  add_row(page, column, tr("settings.sounds.start"), tr("settings.sounds.start.hint"), cue_start_);
  cue_stop_ = new wxCheckBox(page, wxID_ANY, wxEmptyString);
  cue_stop_->SetValue(true);
  add_row(page, column, tr("settings.sounds.stop"), tr("settings.sounds.stop.hint"), cue_stop_);

  auto* previews = new wxBoxSizer(wxHORIZONTAL);
  // Position matters: set_preview_enabled addresses the buttons by number as start, stop and
  // clipboard, so PREVIEW_CUES has to keep that order.
  for (std::size_t i = 0; i < PREVIEW_CUES.size(); ++i) {
    // A string of its own, which the handler copies and keeps after the loop has ended.
    const std::string kind(PREVIEW_CUES[i]);
    previews_[i] = new wxButton(page, wxID_ANY, tr("settings.sounds.preview." + kind));
    previews->Add(previews_[i], 0, wxALIGN_CENTER_VERTICAL | (i > 0 ? wxLEFT : 0), 6);
    previews_[i]->Bind(wxEVT_BUTTON,
                       [this, kind](wxCommandEvent&) { presenter_->on_preview(kind); });
  }
  add_row(page, column, tr("settings.sounds.preview"), tr("settings.sounds.preview.hint"), nullptr,
          previews);
  column->Add(paragraph(page, tr("settings.sounds.note"), NOTE_WRAP, true), 0, wxALL, BORDER);
  page->SetSizer(column);

  preset_->Bind(wxEVT_CHOICE,
                [this](wxCommandEvent& event) { presenter_->on_preset(event.GetSelection()); });
  // wxEVT_SLIDER arrives while the thumb moves and wxEVT_SCROLL_CHANGED when the change is done,
  // so the presenter can tell passing values from the final one.
  volume_->Bind(wxEVT_SLIDER,
                [this](wxCommandEvent& event) { presenter_->on_volume_moved(event.GetInt()); });
  volume_->Bind(wxEVT_SCROLL_CHANGED, [this](wxScrollEvent& event) {
    presenter_->on_volume_released(event.GetPosition());
  });
  cue_start_->Bind(wxEVT_CHECKBOX,
                   [this](wxCommandEvent& event) { presenter_->on_cue_start(event.IsChecked()); });
  cue_stop_->Bind(wxEVT_CHECKBOX,
                  [this](wxCommandEvent& event) { presenter_->on_cue_stop(event.IsChecked()); });
  return page;
}

wxWindow* SettingsFrame::build_stt(wxWindow* book) {
  auto* page = new wxPanel(book);
  auto* column = new wxBoxSizer(wxVERTICAL);
  // The index passed to on_language follows this order: 0 for "language.ru", 1 for "language.en".
  language_ = new wxChoice(page, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                           labels({"language.ru", "language.en"}));
  language_->SetSelection(0);
  add_row(page, column, tr("settings.language"), tr("settings.language.hint"), language_);

  // A dash stands here until set_key_badge says more.
  key_badge_ = new wxStaticText(page, wxID_ANY, tr("common.dash"));
  key_badge_->SetFont(key_badge_->GetFont().Bold());
  auto* replace = new wxButton(page, wxID_ANY, tr("settings.key.replace"));
  auto* key = new wxBoxSizer(wxHORIZONTAL);
  key->Add(key_badge_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  key->Add(replace, 0, wxALIGN_CENTER_VERTICAL);
  add_row(page, column, tr("settings.key"), tr("settings.key.hint"), nullptr, key);

  polish_ = new wxCheckBox(page, wxID_ANY, wxEmptyString);
  add_row(page, column, tr("settings.polish"), tr("settings.polish.hint"), polish_);
  // A text in the place of a control: the model is shown here but cannot be changed.
  model_ = new wxStaticText(page, wxID_ANY, tr("common.dash"));
  add_row(page, column, tr("settings.model"), tr("settings.model.hint"), model_);
  page->SetSizer(column);

  language_->Bind(wxEVT_CHOICE,
                  [this](wxCommandEvent& event) { presenter_->on_language(event.GetSelection()); });
  replace->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter_->on_key_replace(); });
  polish_->Bind(wxEVT_CHECKBOX,
                [this](wxCommandEvent& event) { presenter_->on_polish(event.IsChecked()); });
  return page;
}

wxWindow* SettingsFrame::build_dictionary(wxWindow* book) {
  auto* page = new wxPanel(book);
  auto* column = new wxBoxSizer(wxVERTICAL);
  // Single selection, so that selected_rule has at most one answer.
  rules_ = new wxListCtrl(page, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                          wxLC_REPORT | wxLC_SINGLE_SEL);
  rules_->AppendColumn(tr("settings.rule.type"), wxLIST_FORMAT_LEFT, 110);
  rules_->AppendColumn(tr("settings.rule.heard"), wxLIST_FORMAT_LEFT, 220);
  rules_->AppendColumn(tr("settings.rule.written"), wxLIST_FORMAT_LEFT, 180);
  rules_->AppendColumn(tr("settings.rule.enabled"), wxLIST_FORMAT_LEFT, 60);
  column->Add(rules_, 1, wxEXPAND | wxALL, BORDER);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  // Pairs each button's label with the presenter method it calls, so one loop can build and bind
  // them all.
  const std::array<std::pair<const char*, void (SettingsPresenter::*)()>, 4> actions = {{
      {"settings.rule.add", &SettingsPresenter::on_rule_add},
      {"settings.rule.edit", &SettingsPresenter::on_rule_edit},
      {"settings.rule.delete", &SettingsPresenter::on_rule_delete},
      {"settings.rule.toggle", &SettingsPresenter::on_rule_toggle},
  }};
  for (std::size_t i = 0; i < actions.size(); ++i) {
    auto* button = new wxButton(page, wxID_ANY, tr(actions[i].first));
    buttons->Add(button, 0, i > 0 ? wxLEFT : 0, 8);
    // Copied out and captured by value, because `actions` is gone by the time a button is pressed.
    const auto handler = actions[i].second;
    button->Bind(wxEVT_BUTTON, [this, handler](wxCommandEvent&) { ((*presenter_).*handler)(); });
  }
  column->Add(buttons, 0, wxLEFT | wxRIGHT | wxBOTTOM, BORDER);
  page->SetSizer(column);
  // Double-clicking a row, or pressing Enter on it, does the same as the Edit button.
  rules_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { presenter_->on_rule_edit(); });
  return page;
}

wxWindow* SettingsFrame::build_about(wxWindow* book) {
  auto* page = new wxPanel(book);
  auto* column = new wxBoxSizer(wxVERTICAL);
  add_row(page, column, utf8(i18n::t("settings.about.version", {{"version", VERSION}})),
          tr("settings.about.repo"));
  // Adds a row with one button. The helper captures by reference and is used only within this
  // method, but the click handler keeps its own copy of `handler`, since it lives as long as the
  // button.
  const auto button_row = [&](const char* label, const char* hint, const char* text,
                              void (SettingsPresenter::*handler)()) {
    auto* button = new wxButton(page, wxID_ANY, tr(text));
    add_row(page, column, tr(label), tr(hint), button);
    button->Bind(wxEVT_BUTTON, [this, handler](wxCommandEvent&) { ((*presenter_).*handler)(); });
  };
  button_row("settings.about.logs", "settings.about.logs.hint", "settings.about.logs.open",
             &SettingsPresenter::on_open_logs);
  button_row("settings.about.wizard", "settings.about.wizard.hint", "settings.about.wizard.run",
             &SettingsPresenter::on_run_wizard);
  button_row("settings.about.data", "settings.about.data.hint", "settings.about.data.clear",
             &SettingsPresenter::on_clear);
  page->SetSizer(column);
  return page;
}

// --- SettingsView ---------------------------------------------------------------

void SettingsFrame::set_status(const std::string& text) {
  SetStatusText(utf8(text));
}

void SettingsFrame::set_autostart(bool checked, bool enabled) {
  // SetValue sends no checkbox event, so a state set from here does not come back as
  // on_autostart_toggled.
  autostart_->SetValue(checked);
  autostart_->Enable(enabled);
}

void SettingsFrame::set_autostart_hint(const std::string& text) {
  rewrap(autostart_hint_, utf8(text), HINT_WRAP);
  // The new hint may take more or fewer lines, which moves the rows below it.
  autostart_hint_->GetParent()->Layout();
}

void SettingsFrame::set_ui_language(int index) {
  ui_language_->SetSelection(index);
}

void SettingsFrame::show_bindings(const std::vector<BindingBlock>& blocks) {
  // A fresh panel each time: the old one may hold the button whose press is
  // being handled, so it goes only once that is over.
  wxPanel* old = blocks_;
  blocks_ = new wxPanel(bindings_page_);
  auto* column = new wxBoxSizer(wxVERTICAL);
  for (const BindingBlock& block : blocks) {
    auto* title = new wxStaticText(blocks_, wxID_ANY, utf8(block.title));
    title->SetFont(title->GetFont().Bold());
    column->Add(title, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    // The position in `labels` is the slot number that on_binding_change and on_binding_remove
    // receive.
    for (std::size_t slot = 0; slot < block.labels.size(); ++slot) {
      auto* line = new wxBoxSizer(wxHORIZONTAL);
      line->Add(new wxStaticText(blocks_, wxID_ANY, utf8(block.labels[slot]), wxDefaultPosition,
                                 wxSize(180, -1)),
                0, wxALIGN_CENTER_VERTICAL);
      auto* change = new wxButton(blocks_, wxID_ANY, tr("common.change"));
      line->Add(change, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
      auto* remove = new wxButton(blocks_, wxID_ANY, tr("settings.binding.remove"),
                                  wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
      if (!block.remove_enabled) {
        remove->Disable();
        remove->SetToolTip(tr("settings.binding.last"));
      }
      line->Add(remove, 0, wxALIGN_CENTER_VERTICAL);
      column->Add(line, 0, wxLEFT | wxTOP, 12);
      // Copies for the handlers: `block` belongs to the caller's vector, which need not outlive
      // this call, while the buttons do.
      const std::string action = block.action;
      const int index = static_cast<int>(slot);
      change->Bind(wxEVT_BUTTON, [this, action, index](wxCommandEvent&) {
        // Put off until the click has been handled, so the presenter's work does not run inside
        // the button's own event.
        CallAfter([this, action, index] { presenter_->on_binding_change(action, index); });
      });
      // Called directly. If the presenter answers with show_bindings, this button's panel is only
      // hidden at first and destroyed later, so the handler can still return into it.
      remove->Bind(wxEVT_BUTTON, [this, action, index](wxCommandEvent&) {
        presenter_->on_binding_remove(action, index);
      });
    }
    // An action without bindings gets a line saying so, and the Add button below it remains.
    if (block.labels.empty()) {
      column->Add(paragraph(blocks_, tr("settings.binding.none"), 0, true), 0,
                  wxLEFT | wxRIGHT | wxTOP, 20);
    }
    auto* add = new wxButton(blocks_, wxID_ANY, tr("settings.binding.add"));
    if (!block.add_enabled) {
      add->Disable();
      add->SetToolTip(tr("settings.binding.full"));
    }
    column->Add(add, 0, wxLEFT | wxTOP | wxBOTTOM, 20);
    // Needed again here, as the copy above ends with the body of the slot loop.
    const std::string action = block.action;
    add->Bind(wxEVT_BUTTON, [this, action](wxCommandEvent&) {
      CallAfter([this, action] { presenter_->on_binding_add(action); });
    });
  }
  blocks_->SetSizer(column);
  // Puts the new panel in the old one's place, above the note. The sizer only lets go of the old
  // panel and does not delete it.
  bindings_page_->GetSizer()->Replace(old, blocks_);
  // The old panel is still a child of the page until it is destroyed, and would otherwise be drawn
  // together with the new one.
  old->Hide();
  CallAfter([old] { old->Destroy(); });
  bindings_page_->Layout();
  // Recomputes the scrollable size, as the new list may be longer or shorter than the last.
  bindings_page_->FitInside();
}

void SettingsFrame::set_devices(const std::vector<std::string>& entries, int selection) {
  // Removes the system default entry as well, so `entries` has to bring its own; `selection`
  // counts within `entries`.
  device_->Clear();
  for (const std::string& entry : entries)
    device_->Append(utf8(entry));
  device_->SetSelection(selection);
  // The best size is cached. Without dropping it, the box would keep the width worked out for the
  // earlier names.
  device_->InvalidateBestSize();
  device_->SetSize(device_->GetBestSize());
  mic_page_->Layout();
}

void SettingsFrame::set_mic_test_enabled(bool enabled) {
  mic_test_->Enable(enabled);
}

void SettingsFrame::set_preset(int index) {
  preset_->SetSelection(index);
}

void SettingsFrame::set_volume(int percent) {
  // Moves the thumb without sending a slider event, so the percent beside it has to be set through
  // set_volume_text.
  volume_->SetValue(percent);
}

void SettingsFrame::set_volume_text(const std::string& text) {
  volume_text_->SetLabel(utf8(text));
  // The label's width changes with its text, so the row is laid out again.
  volume_text_->GetParent()->Layout();
}

void SettingsFrame::set_cue_checks(bool start, bool stop) {
  cue_start_->SetValue(start);
  cue_stop_->SetValue(stop);
}

void SettingsFrame::set_preview_enabled(bool start, bool stop, bool clipboard) {
  // The numbers are positions in PREVIEW_CUES, as used when the buttons were built.
  previews_[0]->Enable(start);
  previews_[1]->Enable(stop);
  previews_[2]->Enable(clipboard);
}

void SettingsFrame::set_language(int index) {
  language_->SetSelection(index);
}

void SettingsFrame::set_key_badge(const std::string& text) {
  key_badge_->SetLabel(utf8(text));
  key_badge_->GetParent()->Layout();
}

void SettingsFrame::set_polish(bool checked) {
  polish_->SetValue(checked);
}

void SettingsFrame::set_model(const std::string& text) {
  model_->SetLabel(utf8(text));
  model_->GetParent()->Layout();
}

void SettingsFrame::show_rules(const std::vector<RuleItem>& items) {
  // Holds back repainting while the list is emptied and refilled. Each Freeze needs its Thaw, so
  // there must be no early return in between.
  rules_->Freeze();
  rules_->DeleteAllItems();
  long index = 0;
  for (const RuleItem& item : items) {
    // Rows go in at the end in the order of `items`, so a row number is also the position of its
    // rule, which selected_rule relies on. Columns 1 to 3 follow the order set in
    // build_dictionary. The selection is lost with the old rows.
    const long row = rules_->InsertItem(index++, utf8(item.type));
    rules_->SetItem(row, 1, utf8(item.heard));
    rules_->SetItem(row, 2, utf8(item.written));
    rules_->SetItem(row, 3, utf8(item.enabled));
  }
  rules_->Thaw();
}

std::optional<std::size_t> SettingsFrame::selected_rule() const {
  // Starting from -1 makes the search include the first row; the answer is -1 when nothing is
  // selected.
  const long item = rules_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (item < 0) return std::nullopt;
  return static_cast<std::size_t>(item);
}

// Gives nothing when the dialog is cancelled. Otherwise the rule is returned as a copy, because
// the dialog ends with this call.
std::optional<Rule> SettingsFrame::ask_rule(const std::optional<Rule>& given) {
  RuleDialog dialog(this, given);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return dialog.rule();
}

// Hands back only an error code. The return code of run is not passed on, and a Cancel by the user
// gives nothing, since the presenter then holds no frame from the core.
std::optional<std::string> SettingsFrame::run_capture(const std::string& action,
                                                      std::optional<int> slot) {
  HotkeyCaptureDialog dialog(controller_, this, action, slot);
  dialog.run();
  return dialog.error();
}

void SettingsFrame::run_key_dialog() {
  KeyDialog dialog(controller_, this);
  // The return code says nothing of use: the form has already sent its requests to the core by the
  // time the dialog closes.
  dialog.ShowModal();
}

bool SettingsFrame::confirm_clear() {
  // No is the default button, so pressing Enter without thinking does not clear the data.
  wxMessageDialog dialog(this, tr("clear.body") + "\n\n" + tr("clear.stays"), tr("clear.title"),
                         wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
  dialog.SetYesNoLabels(tr("clear.confirm"), tr("common.cancel"));
  // Anything but an explicit yes, closing the box included, counts as a refusal.
  return dialog.ShowModal() == wxID_YES;
}

void SettingsFrame::open_logs_folder() {
  std::error_code error;
  const auto folder = platform::user_folders().local / "logs";
  // The overload with an error code does not throw. A folder that is missing or cannot be examined
  // gives false, and then nothing is opened.
  if (!std::filesystem::is_directory(folder, error)) return;
  wxLaunchDefaultApplication(wxString(folder.native()));
}

void SettingsFrame::open_wizard() {
  // Calling an empty std::function would throw, so a window made without a wizard callback does
  // nothing here.
  if (open_wizard_) open_wizard_();
}

}  // namespace sorrelvox::ui
