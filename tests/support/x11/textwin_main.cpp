// A small window with one text field, for the desktop tests. It reports on
// stdout, one line each:
//   READY <pid>            shown
//   FOCUSED / BLURRED      the field gained / lost the keyboard focus
//   TEXT <hex>             the field's text changed (UTF-8, hex-encoded)
//   VALUE <hex>            answer to GET
//   STATE <hex> <caret> <from> <to>   answer to STATE (positions in characters)
// and obeys commands on stdin: GET, STATE, SET <hex>, CARET <n>,
// SELECT <from> <to>, FOCUS, QUIT. End of stdin closes the window.
// Options: --password, --multiline, --text <hex>, --title <text>.

#include <gtk/gtk.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "support/x11/hex.h"

namespace {

using sorrelvox::x11test::from_hex;
using sorrelvox::x11test::to_hex;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string utf8(const wxString& text) {
  const wxScopedCharBuffer buffer = text.utf8_str();
  return std::string(buffer.data(), buffer.length());
}

class Frame : public wxFrame {
 public:
  Frame(const wxString& title, long style, const std::string& initial)
      : wxFrame(nullptr, wxID_ANY, title, wxPoint(20, 20), wxSize(480, 200)) {
    auto* panel = new wxPanel(this);
    text_ = new wxTextCtrl(panel, wxID_ANY, wxString::FromUTF8(initial), wxDefaultPosition,
                           wxDefaultSize, style);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(text_, 1, wxEXPAND | wxALL, 8);
    panel->SetSizer(sizer);
    text_->Bind(wxEVT_TEXT,
                [this](wxCommandEvent&) { say("TEXT " + to_hex(utf8(text_->GetValue()))); });
    text_->Bind(wxEVT_SET_FOCUS, [](wxFocusEvent& e) {
      say("FOCUSED");
      e.Skip();
    });
    text_->Bind(wxEVT_KILL_FOCUS, [](wxFocusEvent& e) {
      say("BLURRED");
      e.Skip();
    });
  }

  void command(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "GET") {
      say("VALUE " + to_hex(utf8(text_->GetValue())));
    } else if (verb == "STATE") {
      long from = 0;
      long to = 0;
      text_->GetSelection(&from, &to);
      say("STATE " + to_hex(utf8(text_->GetValue())) + " " +
          std::to_string(text_->GetInsertionPoint()) + " " + std::to_string(from) + " " +
          std::to_string(to));
    } else if (verb == "SET") {
      std::string hex;
      in >> hex;
      text_->ChangeValue(wxString::FromUTF8(from_hex(hex)));
      say("VALUE " + to_hex(utf8(text_->GetValue())));
    } else if (verb == "CARET") {
      long at = 0;
      in >> at;
      text_->SetInsertionPoint(at);
      say("VALUE " + to_hex(utf8(text_->GetValue())));
    } else if (verb == "SELECT") {
      long from = 0;
      long to = 0;
      in >> from >> to;
      text_->SetSelection(from, to);
      say("VALUE " + to_hex(utf8(text_->GetValue())));
    } else if (verb == "FOCUS") {
      Raise();
      text_->SetFocus();
      say("VALUE " + to_hex(utf8(text_->GetValue())));
    } else if (verb == "QUIT") {
      Close(true);
    }
  }

  void focus_field() { text_->SetFocus(); }

 private:
  wxTextCtrl* text_;
};

class App : public wxApp {
 public:
  bool OnInit() override {
    // GTK selects a whole entry whenever the program focuses it, so a test
    // that focuses the field again would see the next paste replace
    // everything. The field keeps its caret, as after a click.
    g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", FALSE, nullptr);
    long style = 0;
    std::string initial;
    wxString title = "sorrelvox test window";
    for (int i = 1; i < argc; ++i) {
      const std::string arg = utf8(argv[i]);
      if (arg == "--password") style |= wxTE_PASSWORD;
      if (arg == "--multiline") style |= wxTE_MULTILINE;
      if (arg == "--text" && i + 1 < argc) initial = from_hex(utf8(argv[++i]));
      if (arg == "--title" && i + 1 < argc) title = argv[++i];
    }
    frame_ = new Frame(title, style, initial);
    frame_->Show();
    frame_->focus_field();
    CallAfter([] { say("READY " + std::to_string(getpid())); });
    std::thread([this] {
      std::string line;
      while (std::getline(std::cin, line)) {
        CallAfter([this, line] { frame_->command(line); });
      }
      CallAfter([this] { frame_->Close(true); });
    }).detach();
    return true;
  }

 private:
  Frame* frame_ = nullptr;
};

}  // namespace

wxIMPLEMENT_APP(App);
