/*
 * Draws the small pill that stays on top while dictation records or transcribes. The constructor
 * builds a borderless frame, gives it its native style and shape and picks the font; show stores
 * the look, places the frame, repaints and reveals it, and paint draws whatever look_ holds. After
 * destroy frame_ is null, which turns later calls to show, hide and destroy into no-ops.
 */
#include "ui/overlay.h"

#include <wx/dcbuffer.h>
#include <wx/display.h>
#include <wx/fontenum.h>
#include <wx/graphics.h>

#include <memory>

#include "platform/overlay.h"
#include "ui/chrome.h"
#include "ui/chrome_rules.h"

namespace sorrelvox::ui {

namespace {

wxColour colour(Rgb rgb) {
  return wxColour(rgb.r, rgb.g, rgb.b);
}

}  // namespace

Plashka::Plashka() {
  frame_ = new wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition,
                       wxSize(PILL_WIDTH, PILL_HEIGHT),
                       wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP | wxBORDER_NONE | wxFRAME_TOOL_WINDOW);
  // wxAutoBufferedPaintDC in paint requires this style; it also keeps the background from being
  // erased first, which would flicker.
  frame_->SetBackgroundStyle(wxBG_STYLE_PAINT);
  frame_->SetClientSize(PILL_WIDTH, PILL_HEIGHT);
  frame_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { paint(); });
  platform::apply_overlay_styles(frame_->GetHandle(), PILL_ALPHA);
  platform::set_pill_shape(frame_->GetHandle(), PILL_WIDTH, PILL_HEIGHT);
  place();
  // resolve_face does not promise that the fallback is installed, hence the second check below.
  const std::string face =
      resolve_face(preferred_ui_font(platform::windows_build()), FALLBACK_UI_FONT);
  font_ = wxFont(wxFontInfo(PILL_FONT_POINTS));
  // Only a face the system has; elsewhere the toolkit's own face stays.
  if (wxFontEnumerator::IsValidFacename(wxString::FromUTF8(face))) {
    font_.SetFaceName(wxString::FromUTF8(face));
  }
}

Plashka::~Plashka() {
  destroy();
}

void Plashka::destroy() {
  if (frame_ == nullptr) return;
  frame_->Destroy();
  // The toolkit may delete a top-level window only at idle time, so the pointer is cleared at
  // once.
  frame_ = nullptr;
}

void Plashka::place() {
  // The full primary display, not its work area: the taskbar does not move
  // the pill.
  const wxRect screen = wxDisplay(0u).GetGeometry();
  const PillPosition at = pill_position(screen.GetWidth(), screen.GetHeight());
  // pill_position is given only the size of the display, so the display's own origin is added
  // here.
  frame_->SetPosition(wxPoint(screen.GetX() + at.x, screen.GetY() + at.y));
}

void Plashka::show(PlashkaLook look) {
  if (frame_ == nullptr) return;
  look_ = look;
  // Placed anew on each show, so a changed display size is picked up.
  place();
  // Repainted before it becomes visible, so that it never shows a stale look.
  frame_->Refresh();
  frame_->Update();
  platform::show_without_activation(frame_->GetHandle());
  frame_->Refresh();
  shown_ = true;
}

void Plashka::hide() {
  if (frame_ == nullptr) return;
  platform::hide_overlay(frame_->GetHandle());
  shown_ = false;
}

void Plashka::paint() {
  wxAutoBufferedPaintDC dc(frame_);
  std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(dc));
  if (!gc) return;
  const wxSize size = frame_->GetClientSize();
  gc->SetPen(*wxTRANSPARENT_PEN);
  gc->SetBrush(wxBrush(colour(PILL_FILL)));
  gc->DrawRectangle(0, 0, size.GetWidth(), size.GetHeight());
  // Until the first show there is no look, and only the fill is painted.
  if (!look_) return;

  const double cy = size.GetHeight() / 2.0;
  const wxColour accent = colour(accent_of(*look_));
  // Width of the mark on the left, dot or bullets; the label starts after it, so it shifts with
  // the mark.
  double lead = 0;
  if (*look_ == PlashkaLook::RECORDING) {
    const double diameter = 2.0 * PILL_DOT_RADIUS;
    gc->SetBrush(wxBrush(accent));
    gc->DrawEllipse(PILL_PADDING_LEFT, cy - PILL_DOT_RADIUS, diameter, diameter);
    lead = diameter;
  } else {
    const wxString dots = wxString::FromUTF8("•••");
    gc->SetFont(font_, accent);
    double width = 0;
    double height = 0;
    gc->GetTextExtent(dots, &width, &height);
    gc->DrawText(dots, PILL_PADDING_LEFT, cy - height / 2);
    lead = width;
  }
  const wxString label = wxString::FromUTF8(std::string(label_of(*look_)));
  gc->SetFont(font_, colour(PILL_TEXT));
  double width = 0;
  double height = 0;
  gc->GetTextExtent(label, &width, &height);
  // Text is drawn from its top edge, so half its height is taken off the middle: text 16 high in a
  // pill 40 high would start at 12.
  gc->DrawText(label, PILL_PADDING_LEFT + lead + PILL_LEAD_GAP, cy - height / 2);
}

}  // namespace sorrelvox::ui
