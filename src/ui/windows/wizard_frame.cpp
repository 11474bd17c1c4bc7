/*
 * Builds the wizard's window from wx widgets and passes what the user does to the WizardPresenter,
 * which answers through the private WizardView methods. The constructor makes the widgets first,
 * then the presenter, then the button handlers, and starts the presenter last, since starting
 * already writes to the widgets. Page numbers in the book are the presenter's step numbers.
 * Closing goes through the presenter too, which ends its own work before it asks for the window's
 * destruction. A change of program language replaces the whole window by a new one on the same
 * step.
 */
#include "ui/windows/wizard_frame.h"

#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "platform/clock.h"
#include "ui/chrome.h"
#include "ui/windows/hotkey_capture_dialog.h"
#include "ui/windows/key_dialog.h"
#include "ui/windows/wx_text.h"

namespace sorrelvox::ui {

namespace {

// The width at which page texts wrap. It fits inside the 720 wide frame: the book has a margin of
// 16 on each side, which leaves at most 688.
constexpr int WRAP = 620;
constexpr int GAP = 12;

// The order is a contract with the presenter, which reads index 0 as ru and 1 as en for both
// dictation and program language. Swapping the lines would store the wrong language.
wxArrayString language_labels() {
  wxArrayString out;
  out.Add(tr("language.ru"));
  out.Add(tr("language.en"));
  return out;
}

}  // namespace

WizardFrame::WizardFrame(UiController& controller, wxWindow* parent, int start_step,
                         WizardState state)
    : wxFrame(parent, wxID_ANY, tr("wizard.title"), wxDefaultPosition, wxSize(720, 560)),
      controller_(controller),
      initial_(std::move(state)) {
  panel_ = new wxPanel(this);
  auto* column = new wxBoxSizer(wxVERTICAL);

  auto* header = new wxBoxSizer(wxHORIZONTAL);
  title_ = new wxStaticText(panel_, wxID_ANY, wxEmptyString);
  wxFont font = title_->GetFont();
  font.SetPointSize(font.GetPointSize() + 4);
  title_->SetFont(font.Bold());
  header->Add(title_, 1, wxALIGN_CENTER_VERTICAL);
  header_language_ =
      new wxChoice(panel_, wxID_ANY, wxDefaultPosition, wxDefaultSize, language_labels());
  header_language_->SetSelection(0);
  header->Add(header_language_, 0, wxALIGN_CENTER_VERTICAL);
  column->Add(header, 0, wxEXPAND | wxALL, 16);

  // Pages are added in step order, because show_step selects a page by the step number. A page put
  // elsewhere would appear under another step's title.
  book_ = new wxSimplebook(panel_, wxID_ANY);
  book_->AddPage(page_mic(book_), wxEmptyString, true);
  book_->AddPage(page_languages(book_), wxEmptyString);
  book_->AddPage(page_hotkey(book_), wxEmptyString);
  book_->AddPage(page_driver(book_), wxEmptyString);
  book_->AddPage(page_stt(book_), wxEmptyString);
  book_->AddPage(page_key(book_), wxEmptyString);
  book_->AddPage(page_test(book_), wxEmptyString);
  column->Add(book_, 1, wxEXPAND | wxLEFT | wxRIGHT, 16);

  auto* footer = new wxBoxSizer(wxHORIZONTAL);
  counter_ = new wxStaticText(panel_, wxID_ANY, wxEmptyString);
  footer->Add(counter_, 0, wxALIGN_CENTER_VERTICAL);
  footer->AddStretchSpacer();
  auto* later = new wxButton(panel_, wxID_ANY, tr("wizard.later"));
  back_ = new wxButton(panel_, wxID_ANY, tr("common.back"));
  next_ = new wxButton(panel_, wxID_ANY, tr("common.next"));
  footer->Add(later, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  footer->Add(back_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  footer->Add(next_, 0, wxALIGN_CENTER_VERTICAL);
  column->Add(footer, 0, wxEXPAND | wxALL, 16);
  panel_->SetSizer(column);

  dress(*this);
  // The cast is needed because WizardView is a private base: make_unique passes the reference on
  // from outside the class, where the conversion is not allowed. The presenter is also given
  // timer_, which must outlive it.
  presenter_ = std::make_unique<WizardPresenter>(
      controller, static_cast<WizardView&>(*this), timer_,
      WizardPresenter::Clock{[] { return platform::system_clock().wall_ms(); }}, start_step,
      initial_);

  later->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter_->on_later(); });
  back_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter_->on_back(); });
  next_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter_->on_next(); });
  header_language_->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
    presenter_->on_program_language(event.GetSelection());
  });
  // The event is not skipped, so wx does not destroy the frame by itself; that happens in
  // close_window, once the presenter has let go of its link and timer.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { presenter_->on_close(); });
  presenter_->start();
}

WizardFrame::~WizardFrame() {
  presenter_.reset();
}

void WizardFrame::show_or_build(UiController& controller) {
  for (wxWindow* window : wxTopLevelWindows) {
    auto* wizard = dynamic_cast<WizardFrame*>(window);
    // Destroy only queues a frame for deletion, so a wizard closed a moment ago can still be in
    // the list. Raising it would show a window about to vanish.
    if (wizard == nullptr || wizard->IsBeingDeleted() || wxPendingDelete.Member(wizard)) continue;
    wizard->Show();
    if (wizard->IsIconized()) wizard->Iconize(false);
    wizard->Raise();
    return;
  }
  // No pointer is kept: wx deletes the frame after its Destroy call, and later calls find it
  // through the list of top-level windows.
  auto* wizard = new WizardFrame(controller, nullptr);
  wizard->Show();
  wizard->Raise();
}

// --- pages ----------------------------------------------------------------------

wxWindow* WizardFrame::page_mic(wxWindow* book) {
  auto* page = new wxPanel(book);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(paragraph(page, tr("wizard.mic.body"), WRAP), 0, wxBOTTOM, GAP);
  mic_test_ = new wxButton(page, wxID_ANY, tr("wizard.mic.check"));
  column->Add(mic_test_, 0, wxBOTTOM, GAP);
  mic_line_ = paragraph(page, wxEmptyString, WRAP);
  column->Add(mic_line_, 0, wxEXPAND | wxBOTTOM, GAP);
  privacy_ = new wxButton(page, wxID_ANY, tr("wizard.mic.settings"));
  privacy_->Hide();
  column->Add(privacy_, 0);
  page->SetSizer(column);
  // presenter_ is still null while the pages are built; the handlers read it only when an event
  // arrives.
  mic_test_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter_->on_mic_test(); });
  privacy_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { presenter_->on_privacy(); });
  return page;
}

wxWindow* WizardFrame::page_languages(wxWindow* book) {
  auto* page = new wxPanel(book);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(paragraph(page, tr("wizard.language.body"), WRAP), 0, wxBOTTOM, GAP);
  auto* grid = new wxFlexGridSizer(2, 10, 12);
  grid->Add(new wxStaticText(page, wxID_ANY, tr("wizard.language.dictation")), 0,
            wxALIGN_CENTER_VERTICAL);
  dictation_ = new wxChoice(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, language_labels());
  // A provisional choice until the configuration reply sets the real one; the same holds for
  // program_ below.
  dictation_->SetSelection(0);
  grid->Add(dictation_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(new wxStaticText(page, wxID_ANY, tr("wizard.language.ui")), 0, wxALIGN_CENTER_VERTICAL);
  program_ = new wxChoice(page, wxID_ANY, wxDefaultPosition, wxDefaultSize, language_labels());
  program_->SetSelection(0);
  grid->Add(program_, 0, wxALIGN_CENTER_VERTICAL);
  column->Add(grid, 0);
  page->SetSizer(column);
  dictation_->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
    presenter_->on_dictation_language(event.GetSelection());
  });
  program_->Bind(wxEVT_CHOICE, [this](wxCommandEvent& event) {
    presenter_->on_program_language(event.GetSelection());
  });
  return page;
}

wxWindow* WizardFrame::page_hotkey(wxWindow* book) {
  auto* page = new wxPanel(book);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(paragraph(page, tr("wizard.hotkey.body"), WRAP), 0, wxBOTTOM, GAP);
  const std::string empty = i18n::t("wizard.hotkey.empty");
  // Slot 0 is the primary combination and slot 1 the fallback, in the order of the ptt list in the
  // configuration. Both lines start with the wizard.hotkey.empty text.
  for (int slot = 0; slot < 2; ++slot) {
    auto* line = new wxStaticText(
        page, wxID_ANY,
        utf8(i18n::t(slot == 0 ? "wizard.hotkey.primary" : "wizard.hotkey.fallback",
                     {{"key", empty}})));
    line->SetFont(line->GetFont().Bold());
    (slot == 0 ? primary_ : fallback_) = line;
    column->Add(line, 0, wxBOTTOM, 6);
    auto* assign = new wxButton(page, wxID_ANY, tr("wizard.hotkey.change"));
    column->Add(assign, 0, wxBOTTOM, GAP);
    assign->Bind(wxEVT_BUTTON, [this, slot](wxCommandEvent&) {
      // Put off until the click's handler has returned, so the capture dialog does not run inside
      // the button event.
      CallAfter([this, slot] { presenter_->on_assign(slot); });
    });
  }
  column->Add(paragraph(page, tr("wizard.hotkey.warning"), WRAP, false, true), 0, wxBOTTOM, GAP);
  column->Add(paragraph(page, tr("wizard.hotkey.note"), WRAP), 0);
  page->SetSizer(column);
  return page;
}

wxWindow* WizardFrame::page_driver(wxWindow* book) {
  auto* page = new wxPanel(book);
  auto* column = new wxBoxSizer(wxVERTICAL);
  for (const char* key : {"wizard.driver.body", "wizard.driver.why", "wizard.driver.how"})
    column->Add(paragraph(page, tr(key), WRAP), 0, wxBOTTOM, 10);
  auto* done = new wxCheckBox(page, wxID_ANY, tr("wizard.driver.done"));
  // Read from initial_ since no presenter exists yet. After a rebuild this brings back the tick
  // set in the previous window.
  done->SetValue(initial_.driver_done);
  column->Add(done, 0, wxBOTTOM, 10);
  column->Add(paragraph(page, tr("wizard.driver.optional"), WRAP, true), 0);
  page->SetSizer(column);
  done->Bind(wxEVT_CHECKBOX,
             [this](wxCommandEvent& event) { presenter_->on_driver_done(event.IsChecked()); });
  return page;
}

wxWindow* WizardFrame::page_stt(wxWindow* book) {
  auto* page = new wxPanel(book);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(paragraph(page, tr("wizard.stt.warning"), WRAP, false, true), 0, wxBOTTOM, GAP);
  column->Add(paragraph(page, tr("wizard.stt.body"), WRAP), 0);
  page->SetSizer(column);
  return page;
}

wxWindow* WizardFrame::page_key(wxWindow* book) {
  auto* page = new wxPanel(book);
  auto* column = new wxBoxSizer(wxVERTICAL);
  key_form_ = new KeyForm(page, controller_, WRAP, [this] { presenter_->on_key_stored(); });
  column->Add(key_form_, 1, wxEXPAND);
  page->SetSizer(column);
  return page;
}

wxWindow* WizardFrame::page_test(wxWindow* book) {
  auto* page = new wxPanel(book);
  auto* column = new wxBoxSizer(wxVERTICAL);
  test_body_ =
      paragraph(page, utf8(i18n::t("wizard.test.body", {{"key", i18n::t("common.dash")}})), WRAP);
  column->Add(test_body_, 0, wxBOTTOM, GAP);
  test_status_ = paragraph(page, tr("wizard.test.waiting"), WRAP, false, true);
  column->Add(test_status_, 0, wxEXPAND | wxBOTTOM, GAP);
  // Left unset here: reaching this step makes the presenter ask for the autostart state, and the
  // reply sets the box or disables it.
  autostart_ = new wxCheckBox(page, wxID_ANY, tr("wizard.test.autostart"));
  column->Add(autostart_, 0, wxBOTTOM, GAP);
  column->Add(paragraph(page, tr("wizard.test.tray"), WRAP, true), 0);
  page->SetSizer(column);
  autostart_->Bind(wxEVT_CHECKBOX,
                   [this](wxCommandEvent& event) { presenter_->on_autostart(event.IsChecked()); });
  return page;
}

// --- WizardView -----------------------------------------------------------------

void WizardFrame::show_step(int step, const std::string& title, const std::string& counter,
                            bool back_enabled, const std::string& next_label) {
  // ChangeSelection, unlike SetSelection, sends no page events. The presenter has clamped the
  // step, so the index exists.
  book_->ChangeSelection(static_cast<std::size_t>(step));
  title_->SetLabel(utf8(title));
  counter_->SetLabel(utf8(counter));
  back_->Enable(back_enabled);
  next_->SetLabel(utf8(next_label));
  relayout();
}

void WizardFrame::set_mic_line(const std::string& text) {
  rewrap(mic_line_, utf8(text), WRAP);
}

void WizardFrame::set_mic_test_enabled(bool enabled) {
  mic_test_->Enable(enabled);
}

void WizardFrame::set_privacy_visible(bool visible) {
  // Showing or hiding does not move the other widgets by itself; the presenter has the window laid
  // out again afterwards.
  privacy_->Show(visible);
}

void WizardFrame::set_dictation_language(int index) {
  dictation_->SetSelection(index);
}

void WizardFrame::set_program_language(int index) {
  // Setting a selection in code raises no choice event, so this does not send the setting back to
  // the core.
  header_language_->SetSelection(index);
  program_->SetSelection(index);
}

void WizardFrame::set_hotkey_lines(const std::string& primary, const std::string& fallback) {
  primary_->SetLabel(utf8(primary));
  fallback_->SetLabel(utf8(fallback));
}

void WizardFrame::set_test_body(const std::string& text) {
  rewrap(test_body_, utf8(text), WRAP);
}

void WizardFrame::set_test_status(const std::string& text) {
  rewrap(test_status_, utf8(text), WRAP);
}

void WizardFrame::set_key_stored_note(const std::string& text) {
  key_form_->show_status(utf8(text));
}

void WizardFrame::set_autostart(bool checked, bool enabled) {
  autostart_->SetValue(checked);
  autostart_->Enable(enabled);
}

void WizardFrame::relayout() {
  // Every page, not just the visible one: a configuration reply rewrites lines on the hotkey and
  // test pages while another step is showing.
  for (std::size_t i = 0; i < book_->GetPageCount(); ++i)
    book_->GetPage(i)->Layout();
  panel_->Layout();
}

void WizardFrame::run_capture(int slot) {
  // No result is handed back: on_assign requests the configuration again after this returns and
  // redraws both lines from it.
  HotkeyCaptureDialog dialog(controller_, this, "ptt", slot);
  dialog.run();
}

void WizardFrame::show_done(const std::string& body) {
  wxMessageBox(utf8(body), tr("wizard.done.title"), wxOK | wxICON_INFORMATION, this);
}

void WizardFrame::open_privacy_settings() {
#ifdef __WXMSW__
  wxLaunchDefaultApplication("ms-settings:privacy-microphone");
#endif
}

void WizardFrame::close_window() {
  // Deletion of a frame is deferred, so the presenter method that called this can still return
  // into a live object.
  Destroy();
}

void WizardFrame::rebuild(int step, const WizardState& state) {
  // Labels are translated when the widgets are built, so a new language needs a new window. state
  // refers to the old presenter's member, and the new frame takes a copy.
  auto* fresh = new WizardFrame(controller_, GetParent(), step, state);
  fresh->SetPosition(GetPosition());
  fresh->Show();
  fresh->Raise();
  Destroy();
}

}  // namespace sorrelvox::ui
