/*
 * Shows one lane of a track's values under the bars, either note velocities, the song's tempo or
 * one controller, and edits it with mouse strokes. FillBarRects turns events into rectangles
 * relative to each bar, carrying the running level from bar to bar in m_running; DrawAll joins
 * them into lines. A press opens an undo step, moves edit through VelocityStroke, SetTempoAt,
 * SetControllerAt and DeleteRange, and the release closes the step. Vertical model positions run
 * from 0 at the top to 127, so a value v of a velocity or controller lane lies at 127 - v.
 */
#include <QFontMetrics>
#include "midieditor/TimeModes.h"
#include "midieditor/views/MidiControllersView.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

#include "base/StringTable.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"

namespace cant::midieditor {

namespace {

constexpr int32_t kNoteOn = 0x90;
constexpr int32_t kControlChange = 0xB0;
constexpr UINT kStrEditTempo = 63503;
constexpr UINT kStrChangeControllerValue = 44147;
int Trunc(double v) { return static_cast<int>(v); }
int ClampValue(int v) { return std::clamp(v, 0, 127); }

// The value a controller event shows in the lane: the high 7 bits of 14-bit controllers,
// the low 7 bits of 32-63, else the stored value.
int LaneValue(const CMidiControlEvent* e) {
  const int c = e->GetController();
  // A stored 12800 shows as 100; SetControllerAt shifts the other way when it writes.
  if (c >= 0 && c <= 31) return e->GetValue() >> 7;
  if (c >= 32 && c <= 63) return e->GetValue() & 0x7F;
  return e->GetValue();
}

// A lane entry whose own drawing is left to the view.
class CMidiControllerRect : public CMidiRect {
 public:
  using CMidiRect::CMidiRect;
  void Draw(QPainter&, double, double, bool) const override {}
};

}  // namespace

// The data values 255 and 254 name the two lanes that are not controllers. Other data is a
// controller number added to the string base, so controller 7 reads string 33007.
std::string CMidiControllersView::ItemText(int data) {
  if (data == 255) return cant::LoadString(33128);
  if (data == 254) return cant::LoadString(33129);
  return cant::LoadString(33000 + static_cast<uint32_t>(data));
}

int CMidiControllersView::ScaleStep(int range, int pixels) {
  // The number of units that 15 pixels cover, so that labels stay at least that far apart. A range
  // of 128 on 100 pixels needs 19.2, rounded up to 20, and gets step 20; 280 on 200 pixels needs
  // 21 and gets step 50.
  const int needed = pixels > 0 ? static_cast<int>(std::ceil(static_cast<double>(range) / pixels * 15)) : 100;
  for (int step : {1, 2, 5, 10, 20, 50, 100})
    if (step >= needed) return step;
  return 100;
}

CMidiControllersView::CMidiControllersView(QWidget* parent) : CMidiTrackViewBase(parent) {
  m_hz = 0.25;
  m_vz = 1.0;
  m_vzMin = 0.01;
  m_background = Rgb(255, 255, 255);
  SetMargins(100, GetTopMargin());
  m_chooser = new QComboBox(this);
  m_chooser->setObjectName(QString::number(kChooserId));
  m_chooser->addItem(QString::fromStdString(ItemText(255)), 255);
  m_chooser->addItem(QString::fromStdString(ItemText(254)), 254);
  // After the two special entries controller n sits at index n + 1. The lane number is that index,
  // which is why the code compares GetController() + 1 with m_lane.
  for (int n = 1; n <= 127; ++n) m_chooser->addItem(QString::fromStdString(ItemText(n)), n);
  m_chooser->setGeometry(0, 0, GetLeftMargin(), GetTopMargin());
  // Connected after the filling, so that the first addItem, which makes row 0 current, does not
  // start a layout.
  connect(m_chooser, &QComboBox::currentIndexChanged, this, [this](int index) { SetLane(std::max(0, index)); });
}

void CMidiControllersView::SetLane(int lane) {
  m_lane = lane;
  // Moving the chooser calls SetLane again through its signal; m_lane is already set and the index
  // then matches, so the recursion ends there.
  if (m_chooser->currentIndex() != lane) m_chooser->setCurrentIndex(lane);
  RebuildLayout();
  Invalidate();
}

CMidiMeasure* CMidiControllersView::GetSystemMeasure(CMidiSystem* system, int) const {
  return m_track && system ? system->GetMeasureOfTrack(m_track) : nullptr;
}

// Tempo changes live on the song's tempo track; the sequencer plays only those.
CMidiMeasure* CMidiControllersView::TempoMeasure(CMidiSystem* system) const {
  CMidi* midi = GetMidi();
  CMidiTrack* tempo = midi ? midi->GetTempoTrack() : nullptr;
  // Where the tempo track has no measure in this system, or the song has no tempo track, the
  // system's first measure stands in. The system itself must not be null.
  CMidiMeasure* m = tempo ? system->GetMeasureOfTrack(tempo) : nullptr;
  return m ? m : system->GetFirstMeasure();
}

void CMidiControllersView::RebuildLayout() {
  // The level drawn before any change is met: 120 for the tempo, 85 for a controller. A controller
  // lane with no change at all stays a flat line at 85.
  m_running = m_lane == kTempoLane ? 120 : 85;
  m_seenChange = false;
  // Must be emptied before the base class lays out the bars: FillBarRects appends one entry per
  // call, and DrawAll looks them up by bar index.
  m_barEnd.clear();
  CMidiViewBase::RebuildLayout();
}

void CMidiControllersView::FillBarRects(CMidiMeasureRect& bar, CMidiMeasure* measure, int) {
  CMidiSystem* system = measure->GetSystem();
  const int32_t width = bar.Width();
  // Turns event times, which count from the system's start, into distances from the bar's left
  // edge. If the bar starts 480 ticks into its system, an event at 600 lies at 120.
  const int32_t barOffset = bar.left - (system ? system->GetStartTicks() : 0);
  if (m_lane == kVelocityLane) {
    const int mode = ValueSetOfTimeMode(m_timeMode);
    for (CMidiTrackEvent* e : measure->GetEvents()) {
      if (e->GetStatus() != kNoteOn || !CanEditEvent(e)) continue;
      auto* note = dynamic_cast<CMidiNote*>(e);
      if (!note || note->GetTiePrevious()) continue;
      const int32_t d = EventTimeForMode(e, m_timeMode) - barOffset;
      if (d < 0) continue;
      if (d >= width || note->GetDurationOfMode(mode) < 1) break;
      auto* rect = new CMidiControllerRect(note);
      // One tick is added on either side of the note's start, so the start is left + 1, as DrawAll
      // and VelocityStroke read it. Velocity 100 gives a top of 27; the bottom is always 128.
      rect->SetRect(d - 1, 127 - note->GetVelocityOfMode(mode), d + 1, 128);
      bar.AddRect(rect);
    }
    // Not used for velocities, but keeps m_barEnd in step with the bars.
    m_barEnd.push_back(0);
    return;
  }
  CMidiMeasure* source = m_lane == kTempoLane ? (system ? TempoMeasure(system) : nullptr) : measure;
  int32_t previous = 0;
  const auto y = [this](int value) { return m_lane == kTempoLane ? TempoToY(value) : 127 - value; };
  if (!source) {
    m_barEnd.push_back(y(m_running));
    return;
  }
  for (CMidiTrackEvent* e : source->GetEvents()) {
    int value = 0;
    if (m_lane == kTempoLane) {
      auto* tempo = dynamic_cast<CMidiTempo*>(e);
      if (!tempo || !CanEditEvent(e)) continue;
      value = tempo->GetBpm();
    } else {
      if (e->GetStatus() != kControlChange || !CanEditEvent(e)) continue;
      auto* control = dynamic_cast<CMidiControlEvent*>(e);
      if (!control || control->GetController() + 1 != m_lane) continue;
      value = LaneValue(control);
    }
    const int32_t d = EventTimeForMode(e, m_timeMode) - barOffset;
    if (d < 0) continue;
    if (d > width) break;
    // A controller lane starts at its first change's own value.
    if (!m_seenChange && m_lane != kTempoLane) m_running = value;
    m_seenChange = true;
    auto* rect = new CMidiControllerRect(e);
    // A flat piece from the previous change up to this one, at the level that held until now; the
    // event belongs to its right end. With a controller's first value 100 at 480 and then 40 at
    // 960, the pieces are 0 to 480 and 480 to 960, both at y 27, and the bar ends at y 87.
    rect->SetRect(previous, y(m_running), d, y(m_running));
    bar.AddRect(rect);
    previous = d;
    m_running = value;
  }
  m_barEnd.push_back(y(m_running));
}

void CMidiControllersView::FitVertically() {
  const int data = GetClientRect().Height() - GetTopMargin();
  // Makes the 128 positions fill the height below the top margin: 256 pixels give a zoom of 2.
  if (data > 0) SetVerticalZoom(data / 128.0);
}

void CMidiControllersView::resizeEvent(QResizeEvent* e) {
  CMidiViewBase::resizeEvent(e);
  FitVertically();
  UpdateScrollSizes();
}

void CMidiControllersView::OnUpdate(CView* sender, intptr_t hint, void* object) {
  // Playback and track list hints do not change the pane's size or margins, so they skip the refit
  // and go straight to the base class.
  if (m_track && hint != kHintPlayHighlight && hint != kHintPlayTime && hint != kHintBeforeTrackRemoval &&
      hint != kHintAfterTrackRemoval && hint != kHintTrackInserted) {
    m_chooser->setGeometry(0, 0, GetLeftMargin(), std::max(1, GetTopMargin()));
    FitVertically();
  }
  CMidiTrackViewBase::OnUpdate(sender, hint, object);
}

// ---- Drawing ------------------------------------------------------------------------------------

void CMidiControllersView::DrawAll(QPainter& dc) {
  CMidiViewBase::DrawAll(dc);
  if (m_rows.empty() || m_rows[0].empty()) return;
  const CPoint s = GetScrollPosition();
  // Set before the translation, so the clip stays fixed in the window while the lane scrolls
  // beneath it.
  dc.setClipRect(GetLeftMargin(), GetTopMargin(), GetClientRect().Width(), GetClientRect().Height());
  dc.translate(GetLeftMargin() - s.x, GetTopMargin() - s.y);
  const BarList& bars = m_rows[0];
  for (size_t i = 0; i < bars.size(); ++i) {
    const CMidiMeasureRect& bar = *bars[i];
    const int a = Trunc(bar.left * m_hz), b = Trunc(bar.right * m_hz);
    const auto px = [&](int x) { return a + Trunc(x * m_hz); };
    const auto py = [this](int y) { return Trunc(y * m_vz); };
    const auto& rects = bar.GetRects();
    if (m_lane == kVelocityLane) {
      dc.setPen(QPen(QColor(0, 170, 0), 3));
      for (const CMidiRect* r : rects) dc.drawLine(px(r->left + 1), py(r->top), px(r->left + 1), py(r->bottom));
      continue;
    }
    dc.setPen(QPen(QColor(255, 128, 0), 3));
    const int end = i < m_barEnd.size() ? m_barEnd[i] : 0;
    // No change in this bar: the level carried in from earlier bars runs straight through.
    if (rects.empty()) {
      dc.drawLine(a, py(end), b, py(end));
      continue;
    }
    for (size_t k = 0; k < rects.size(); ++k) {
      const CMidiRect* r = rects[k];
      dc.drawLine(px(r->left), py(r->top), px(r->right), py(r->bottom));
      // The vertical step at a change leads to the level of the next piece, or after the last
      // change to the level the bar ends on.
      const int next = k + 1 < rects.size() ? rects[k + 1]->top : end;
      dc.drawLine(px(r->right), py(r->bottom), px(r->right), py(next));
    }
    dc.drawLine(px(rects.back()->right), py(end), b, py(end));
  }
  dc.setClipping(false);
  dc.resetTransform();
}

void CMidiControllersView::DrawRowHeader(QPainter& dc, int top, int bottom, int) {
  const int w = GetLeftMargin();
  dc.setPen(QPen(Qt::black, 1));
  dc.drawLine(0, bottom, w - 1, bottom);
  // Label fonts are given by their character cell: 18 pixels from the top of the tallest
  // letter to the bottom of the deepest, so that "127" fits its 25-pixel place.
  QFont font = dc.font();
  font.setPixelSize(18);
  // Scales the size down by the ratio of wanted to real cell height: a cell of 24 pixels gives 18
  // * 18 / 24 = 13.
  if (const int cell = QFontMetrics(font).height(); cell > 18) font.setPixelSize(std::max(1, 18 * 18 / cell));
  const int low = m_lane == kTempoLane ? 20 : 0;
  const int high = m_lane == kTempoLane ? 300 : 128;
  // The widest label (three digits) fits its place whole in any font.
  if (const int needed = QFontMetrics(font).horizontalAdvance(QString::number(high - 1)); needed > 25)
    font.setPixelSize(std::max(1, font.pixelSize() * 25 / needed));
  dc.setFont(font);
  const int range = high - low, h = bottom - top;
  if (h <= 0) return;
  const int step = ScaleStep(range, h);
  // Starts at the first multiple of the step not below the low end. For the tempo on 200 pixels
  // the step is 50, so (20 + 49) / 50 * 50 = 50 is the first label, drawn 21 pixels above the
  // bottom.
  for (int t = (low + step - 1) / step * step; t < high; t += step) {
    const int y = bottom - Trunc(static_cast<double>(t - low) / range * h);
    dc.drawLine(0, y, w - 30, y);
    const QRect place(w - 30, y - 10, 25, 20);
    dc.drawText(place, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                dc.fontMetrics().elidedText(QString::number(t), Qt::ElideRight, place.width()));
  }
}

// ---- Strokes -------------------------------------------------------------------------------------

CPoint CMidiControllersView::ToModel(CPoint client) const {
  // A stroke may leave the pane, so the time is held at 0 or later and the height within 0 to 127.
  const CPoint m = ClientToModel(client.x, client.y);
  return {std::max(0, m.x), ClampValue(m.y)};
}

const CMidiMeasureRect* CMidiControllersView::BarAt(int32_t time) const {
  if (m_rows.empty()) return nullptr;
  // The right edge is excluded, so a time on a bar line belongs to the bar that starts there.
  for (const auto& bar : m_rows[0])
    if (bar->left <= time && time < bar->right) return bar.get();
  return nullptr;
}

void CMidiControllersView::SetTempoAt(int32_t time, int y) {
  const CMidiMeasureRect* bar = BarAt(time);
  CMidiMeasure* measure = bar ? bar->GetMeasure() : nullptr;
  CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
  CCantorelle4Doc* doc = GetMidiDocument();
  if (!system || !doc) return;
  CMidiMeasure* tempoMeasure = TempoMeasure(system);
  if (!tempoMeasure) return;
  const int32_t offset = time - system->GetStartTicks();
  const int32_t micro = BpmToMicroseconds(YToTempo(ClampValue(y)));
  CMidiTempo* found = nullptr;
  for (CMidiTrackEvent* e : tempoMeasure->GetEvents()) {
    // Relies on the events being in time order. Of several tempo events at the same offset the
    // last one is taken.
    if (e->GetTime() > offset) break;
    if (auto* t = dynamic_cast<CMidiTempo*>(e); t && e->GetTime() == offset) found = t;
  }
  // Changing the event already there avoids a second tempo at the same time when a stroke passes
  // it again.
  if (found) found->ChangeTempo(doc->GetTransaction(), micro);
  else InsertTempoEvent(doc->GetTransaction(), tempoMeasure, offset, micro);
  doc->UpdateAllViews(nullptr, kHintModel);
}

void CMidiControllersView::SetControllerAt(int32_t time, int y) {
  const CMidiMeasureRect* bar = BarAt(time);
  CMidiMeasure* measure = bar ? bar->GetMeasure() : nullptr;
  CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
  CCantorelle4Doc* doc = GetMidiDocument();
  if (!system || !doc || m_lane < 2) return;
  const int controller = m_lane - 1;
  const int32_t tick = time - system->GetStartTicks();
  int value = 127 - ClampValue(y);
  // Controllers up to 31 are stored as 14-bit values, so a lane value of 100 is written as 12800
  // with its low 7 bits zero.
  if (controller <= 31) value <<= 7;
  CMidiInstrument* instrument = m_track->GetInstrument();
  // The track's own instrument comes first, then the one in force at the song time, not at the
  // tick within the system. With neither, nothing is written. The caller must have made sure of
  // m_track, as OnLButtonDown does.
  if (!instrument) instrument = m_track->GetInstrumentAt(time);
  if (!instrument) return;
  CMidiControlEvent* found = nullptr;
  for (CMidiTrackEvent* e : measure->GetEvents()) {
    if (e->GetTime() > tick) break;
    if (auto* c = dynamic_cast<CMidiControlEvent*>(e); c && e->GetTime() == tick && c->GetController() == controller)
      found = c;
  }
  if (found) found->ChangeValue(doc->GetTransaction(), controller, value);
  else InsertControlEvent(doc->GetTransaction(), measure, instrument, tick, controller, value);
  doc->UpdateAllViews(nullptr, kHintModel);
}

void CMidiControllersView::VelocityStroke(CPoint a, CPoint b) {
  // Without this the interpolation below would divide by zero.
  if (a.x == b.x) return;
  if (a.x > b.x) std::swap(a, b);
  CMidiMeasureRect* bar = const_cast<CMidiMeasureRect*>(BarAt(b.x));
  CCantorelle4Doc* doc = GetMidiDocument();
  if (!bar || !doc) return;
  for (CMidiRect* r : bar->GetRects()) {
    const int32_t s = r->left + 1 + bar->left;
    if (s < a.x || s > b.x) continue;
    auto* note = dynamic_cast<CMidiNote*>(r->GetEvent());
    if (!note) continue;
    // The height on the straight line between the two stroke points at the note's start. From
    // (100, 20) to (200, 60), a note at 150 gets y 40 and so velocity 87.
    const int y = a.y + (b.y - a.y) * (s - a.x) / (b.x - a.x);
    m_hover = r;
    note->ChangeVelocity(doc->GetTransaction(), ClampValue(127 - y));
    // No update goes out during a velocity stroke, so the rectangle is moved by hand and the
    // repaint shows the new height.
    r->top = y;
  }
  Invalidate();
}

// Deletes the lane's events later than `after` and up to and including `upTo`, so a value just
// written at the left end of a stroke survives. Returns whether there were any; telling the views
// is left to the caller.
bool CMidiControllersView::DeleteRange(int32_t after, int32_t upTo) {
  CCantorelle4Doc* doc = GetMidiDocument();
  if (m_rows.empty() || !doc) return false;
  std::vector<CMidiTrackEvent*> doomed;
  for (const auto& bar : m_rows[0]) {
    if (bar->right <= after || bar->left > upTo) continue;
    CMidiMeasure* measure = bar->GetMeasure();
    CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
    if (!system) continue;
    CMidiMeasure* source = m_lane == kTempoLane ? TempoMeasure(system) : measure;
    for (CMidiTrackEvent* e : source->GetEvents()) {
      const int32_t t = system->GetStartTicks() + e->GetTime();
      // The bar's own limits are tested too, so that an event is collected once even if several
      // bars draw on the same measure.
      if (t <= after || t > upTo || t < bar->left || t >= bar->right) continue;
      if (m_lane == kTempoLane ? dynamic_cast<CMidiTempo*>(e) != nullptr
                               : (dynamic_cast<CMidiControlEvent*>(e) &&
                                  static_cast<CMidiControlEvent*>(e)->GetController() + 1 == m_lane))
        doomed.push_back(e);
    }
  }
  // Deleted after the search, so that no event list changes while it is being walked.
  for (CMidiTrackEvent* e : doomed) e->Delete(doc->GetTransaction());
  return !doomed.empty();
}

void CMidiControllersView::OnLButtonDown(CPoint p) {
  CCantorelle4Doc* doc = GetMidiDocument();
  // The margins and time mode 0 are not for drawing; the base class handles those presses.
  if (m_timeMode == 0 || p.x <= GetLeftMargin() || p.y <= GetTopMargin() || !doc) {
    CMidiViewBase::OnLButtonDown(p);
    return;
  }
  if (!m_track || m_track->IsConductor()) return;
  const CPoint m = ToModel(p);
  CUndoTransaction* t = doc->GetTransaction();
  if (m_lane == kVelocityLane) {
    // This level stays open until OnLButtonUp, which makes the whole stroke one undo step. In the
    // velocity lane the press alone changes nothing.
    t->Begin(kStrChangeNoteVelocity);
  } else if (m_lane == kTempoLane) {
    t->Begin(kStrEditTempo);
    // A tempo stroke keeps the height of the press: moving sideways stretches that tempo, whatever
    // height the mouse reaches.
    m_pressValue = m.y;
    SetTempoAt(m.x, m.y);
  } else {
    t->Begin(kStrChangeControllerValue);
    SetControllerAt(m.x, m.y);
  }
  m_stroke = true;
  m_lastStroke = p;
}

void CMidiControllersView::OnMouseMove(UINT flags, CPoint p) {
  CMidiViewBase::OnMouseMove(flags, p);
  if (!m_stroke) return;
  CCantorelle4Doc* doc = GetMidiDocument();
  CPoint a = ToModel(m_lastStroke), b = ToModel(p);
  if (m_lane == kVelocityLane) {
    VelocityStroke(a, b);
  } else if (a.x != b.x) {
    if (m_lane == kTempoLane) {
      if (a.x < b.x) {
        // Dragging right removes the changes passed over, so the pressed tempo holds further. No
        // setter follows to refresh the views, hence the update here.
        if (DeleteRange(a.x, b.x) && doc) doc->UpdateAllViews(nullptr, kHintModel);
      } else {
        // Dragging left moves the change along with the mouse: going from 960 to 480 deletes the
        // tempo at 960 and writes it again at 480.
        DeleteRange(b.x, a.x);
        SetTempoAt(b.x, m_pressValue);
      }
    } else {
      const CPoint& l = a.x < b.x ? a : b;
      const CPoint& r = a.x < b.x ? b : a;
      // The piece is cleared before its right end gets a value, whichever way the mouse went. From
      // 480 to 600, the change at 480 stays, those after it go, and 600 gets the new one.
      DeleteRange(l.x, r.x);
      SetControllerAt(r.x, r.y);
    }
  }
  // Kept in window pixels and converted again at the next move, so each move handles just the
  // piece since the last one.
  m_lastStroke = p;
}

void CMidiControllersView::OnLButtonUp(CPoint p) {
  if (!m_stroke) {
    CMidiViewBase::OnLButtonUp(p);
    return;
  }
  m_stroke = false;
  CCantorelle4Doc* doc = GetMidiDocument();
  // Only the level the press opened is closed.
  if (doc && doc->GetTransaction() && doc->GetTransaction()->IsOpen()) doc->GetTransaction()->End();
  // For a velocity stroke this is the first notice the views get of the new values.
  if (doc) doc->UpdateAllViews(nullptr, kHintModel);
}

}  // namespace cant::midieditor
