/*
 * Lays one track of a part out as note bars on 128 pitch rows, with a keyboard in the left margin
 * and program changes in a strip above. RebuildLayout turns the model's events into rectangles;
 * painting, hovering and hit testing then work on those rectangles. A press picks a drag kind from
 * what lies under the pointer, the moves update the shared drag fields, and the release commits
 * the edit or drops it. Edits go through the document's undo transaction and end with an update of
 * all views. For a track tied to a score staff the result is also carried into the notation.
 */
#include "midieditor/views/MidiPianoRoll.h"
#include "midieditor/TimeModes.h"

#include <QFontMetrics>
#include <QPainter>
#include <QSignalBlocker>
#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "app/framework/MDIChildWnd.h"
#include "base/PropertiesOwner.h"
#include "midieditor/eventlist/MidiParamEditors.h"
#include "midieditor/frames/MidiFrame.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPlayer.h"
#include "playback/TimerBinding.h"
#include "playback/record/MidiRecorder.h"
#include "app/framework/CommandIds.h"
#include "midi/model/ModelSeams.h"
#include "midi/file/MidiClipboard.h"
#include "midi/toscore/MidiQuantizer.h"
#include "midi/toscore/ScoreFromMidiEdits.h"
#include "midieditor/dialogs/TrackSettings.h"
#include "view/commands/MidiDocuments.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"

namespace cant::midieditor {

namespace {

// GetStatus is compared with these as a whole, so they are the MIDI status values with the channel
// bits at zero.
constexpr int32_t kNoteOn = 0x90;
constexpr int32_t kProgramChange = 0xC0;
// Pitch 127 thus has its centre at 32640 - 127 * 256 = 128, the middle of row 0; higher pitches
// lie at smaller y.
constexpr int32_t kCentreBase = 32640;  // 127.5 rows of 256 units
constexpr int32_t kNewNoteVelocity = 85;

// Bar and row edges go through this same truncation on their way to pixels, so the end of one and
// the start of the next land on the same pixel.
int Trunc(double v) { return static_cast<int>(v); }
int ClampMidiValue(int v) { return std::clamp(v, 0, 127); }
bool IsBlackKey(int n) {
  // The second modulo keeps negative input in 0..11: -1 gives 11, a white key.
  const int k = ((n % 12) + 12) % 12;
  return k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
}
// The model's value sets: 0 the notated one, 1 the played one.

CMidiPlayback* Playback() { return CMidiPlayback::Get(false); }

}  // namespace

// The margins are set before the combo is placed, because PlaceChannelCombo takes its size from
// them. The combo stays empty until a track is shown, when FillChannelCombo knows whether to list
// voices or channels.
CMidiPianoRoll::CMidiPianoRoll(QWidget* parent) : CMidiTrackViewBase(parent) {
  SetMargins(100, GetTopMargin());
  m_hz = 0.25;
  m_vz = 0.1;
  m_vzMin = 0.02;
  m_channelCombo = new CColorCombo(this);
  m_channelCombo->setObjectName(QString::number(kChannelComboId));
  connect(m_channelCombo, &QComboBox::currentIndexChanged, this, [this](int index) { OnChannelChosen(index); });
  PlaceChannelCombo();
  MapRollCommands();
}

// Keeps the chosen index, counted from 0, for new notes and program changes. A negative index,
// which Qt reports for no selection, is turned into the first entry; setting it on the combo can
// raise the signal again, and that nested call stores the same 0.
void CMidiPianoRoll::OnChannelChosen(int index) {
  if (index < 0) {
    index = 0;
    if (m_channelCombo && m_channelCombo->count() > 0) m_channelCombo->setCurrentIndex(0);
  }
  m_channel = index;
  // An armed view records on the chosen voice or channel.
  CMidi* midi = GetMidi();
  // The player is only peeked at; without a player or a recorder the choice just stays in
  // m_channel.
  auto* player = midi ? dynamic_cast<CMidiPlayer*>(midi->PeekPlayer()) : nullptr;
  CMidiRecorder* recorder = player ? player->GetRecorder() : nullptr;
  if (m_track && recorder && IsArmed()) recorder->SetTrackOption(m_track, m_channel);
}

// Fits the combo into the corner above the keyboard, two pixels short of the top margin but at
// least one pixel high. It has to run again whenever a margin changes.
void CMidiPianoRoll::PlaceChannelCombo() {
  if (!m_channelCombo) return;
  m_channelCombo->setGeometry(0, 0, GetLeftMargin(), std::max(1, GetTopMargin() - 2));
  m_channelCombo->show();
}

// The base class stores the margin first, since the placement reads it back.
void CMidiPianoRoll::SetTopMargin(int pixels) {
  CMidiTrackViewBase::SetTopMargin(pixels);
  PlaceChannelCombo();
}

void CMidiPianoRoll::SetLeftMargin(int pixels) {
  CMidiTrackViewBase::SetLeftMargin(pixels);
  PlaceChannelCombo();
}

// Lists 4 voices for a track with a score staff and 16 channels otherwise, so it must run again
// for each newly shown track.
void CMidiPianoRoll::FillChannelCombo() {
  if (!m_channelCombo) return;
  // Clearing and refilling change the current index; with the signals blocked, OnChannelChosen
  // does not run and m_channel keeps the user's choice.
  const QSignalBlocker block(m_channelCombo);
  m_channelCombo->setUpdatesEnabled(false);
  m_channelCombo->clear();
  const bool voices = m_track && m_track->GetScoreStaff();
  const int count = voices ? 4 : 16;
  IPropertiesOwner* settings = cant::GetAppProperties();
  for (int i = 0; i < count; ++i) {
    // Voices take the voice colours, channels the channel colours of the settings.
    const UINT id = static_cast<UINT>(voices ? 1554 + i : 1284 + i);
    CPropertySet* set = settings ? settings->GetPreferenceSet() : nullptr;
    QColor colour = ChannelColor(i);
    // A colour stored in the settings replaces the default; its lowest byte is red, then green,
    // then blue.
    if (set && set->FindItem(id)) {
      const DWORD c = settings->GetPrefDword(id);
      colour = QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    }
    m_channelCombo->AddColor(colour, QString::number(i + 1));
  }
  // The choice is folded into the shorter list for display only: index 9 appears as 9 % 4 = 1, the
  // entry "2", while m_channel stays 9 for the next track with channels.
  m_channelCombo->setCurrentIndex(m_channel % count);
  m_channelCombo->setUpdatesEnabled(true);
}

// A key still held is silenced, and the document drops its pointer to this view, which IsArmed
// shows it can hold as one of its recording views.
CMidiPianoRoll::~CMidiPianoRoll() {
  StopKeyPreview();
  if (CCantorelle4Doc* doc = GetMidiDocument()) doc->ForgetRecordingView(this);
  m_lane.clear();
}

CMidiMeasure* CMidiPianoRoll::GetSystemMeasure(CMidiSystem* system, int) const {
  return m_track && system ? system->GetMeasureOfTrack(m_track) : nullptr;
}

std::string CMidiPianoRoll::GetToolTipText(const CMidiRect* rect) const {
  return rect && rect->GetEvent() ? rect->GetEvent()->GetValueName() : std::string();
}

// The bar is centred on its pitch row and its height follows the velocity. Pitch 60 has its centre
// at 17280; velocity 127 fills the row from 17152 to 17408, and velocity 85 gives 171 / 2 = 85
// units to either side. The floor of 6 keeps a very soft note visible, 3 units each way.
CRect CMidiPianoRoll::NoteBarRect(int32_t offset, int32_t duration, int32_t pitch, int32_t velocity) {
  const int32_t h = std::max(velocity * kRowUnits / 127, 6) / 2;
  const int32_t centre = kCentreBase - kRowUnits * pitch;
  return {offset, centre - h, offset + duration, centre + h};
}

// Builds one rectangle per bar for the notes and a matching one for the program strip. Note and
// marker positions are relative to their bar, while the bars carry the running time x.
void CMidiPianoRoll::RebuildLayout() {
  // The hover can point at a rectangle of the old layout, so it is dropped before those are
  // destroyed.
  ClearHover();
  m_rows.clear();
  m_lane.clear();
  if (!m_part || !m_track) return;
  m_rows.resize(1);
  BarList& bars = m_rows[0];
  const int mode = ValueSetOfTimeMode(m_timeMode);
  int32_t x = 0;
  for (CMidiSystem* system = m_part->GetFirstSystem(); system; system = system->GetNext()) {
    const int32_t width = system->GetBarTicks();
    CMidiMeasure* measure = system->GetMeasureOfTrack(m_track);
    for (int32_t b = 0; b < system->GetBarCount(); ++b, x += width) {
      auto bar = std::make_unique<CMidiMeasureRect>(measure, this);
      bar->SetRect(x, 0, x + width, kRows * kRowUnits);
      auto lane = std::make_unique<CMidiMeasureRect>(measure, this);
      lane->SetRect(x, 0, x + width, kRowUnits);
      if (measure && width > 0) {
        // A measure holds the events of all bars of its system, so the bar's own start is taken
        // off. With bars of 400 ticks an event at 900 gives 900 in bar 0, 500 in bar 1 and 100 in
        // bar 2, the only bar where it falls inside.
        const int32_t barOffset = b * width;
        for (CMidiTrackEvent* e : measure->GetEvents()) {
          const int32_t d = EventTimeForMode(e, m_timeMode) - barOffset;
          // The event belongs to an earlier bar. The breaks further down, on events past the bar's
          // end, count on the events being in time order.
          if (d < 0) continue;
          if (e->GetStatus() == kNoteOn) {
            auto* note = dynamic_cast<CMidiNote*>(e);
            if (!note || !CanEditEvent(note)) continue;
            if (d >= width) break;
            const int32_t duration = note->GetDurationOfMode(mode);
            if (duration < 1) break;
            auto* rect = new CMidiRect(note);
            // The cast assigns only the four coordinates and leaves the rectangle's event and
            // colours as the constructor set them.
            static_cast<CRect&>(*rect) = NoteBarRect(d, duration, note->GetPitch(), note->GetVelocityOfMode(mode));
            rect->m_fillColor = InstrumentColor(note, rect->m_fillColor);
            bar->AddRect(rect);
            LinkTiePieces(rect, note, this);
          } else if (e->GetStatus() == kProgramChange) {
            if (d >= width) break;
            auto* marker = new CMidiPChRect(e);
            // A program change has no length, so its rectangle has no width; hits on it are
            // decided by the marker's own HitTest.
            marker->SetRect(d, 0, d, kRowUnits);
            marker->m_fillColor = InstrumentColor(e, marker->m_fillColor);
            lane->AddRect(marker);
          } else if (d >= width) {
            break;
          }
        }
      }
      // Both lists get an entry even where the track has no measure, so they stay in step and the
      // time axis has no gaps.
      bars.push_back(std::move(bar));
      m_lane.push_back(std::move(lane));
    }
  }
}

// ---- Part and track --------------------------------------------------------------------------

void CMidiPianoRoll::OnTrackShown() {
  // The list depends on the new track's staff, and the scroll range is renewed before the fit
  // below scrolls to the notes.
  FillChannelCombo();
  UpdateScrollSizes();
  FitToTrackRange();
}

// Chooses the vertical zoom so that the track's notes just fill the view, and scrolls to the
// highest one. The horizontal zoom is left as it is.
void CMidiPianoRoll::FitToTrackRange() {
  if (!m_track) return;
  m_track->UpdateNoteRange();
  int low = m_track->GetLowestKey(), high = m_track->GetHighestKey();
  // A track without notes shows two octaves, 48 to 72.
  if (low < 0 || high < 0) {
    low = 48;
    high = 72;
  }
  const CRect c = GetClientRect();
  const int lm = GetLeftMargin(), tm = GetTopMargin();
  // Half a row is left free above and below the range: 48 to 72 is 25 keys and takes 26 rows,
  // which in 520 pixels makes 20 pixels a row.
  const int rows = std::min(high - low + 2, kRows);
  const double vz = static_cast<double>(c.Height() - tm) / (rows * kRowUnits);
  ZoomAround(m_hz, vz, (lm + c.right) / 2, (tm + c.bottom) / 2);
  // The view starts half a row above the highest key. For 72, which is row 55, that is row 54.5,
  // or 1090 pixels at 20 pixels a row. m_vz is read here after the zoom has set it.
  VScrollTo(SB_THUMBTRACK, std::max(0, Trunc((127 - high - 0.5) * kRowUnits * m_vz)));
  Invalidate();
}

void CMidiPianoRoll::resizeEvent(QResizeEvent* e) {
  CMidiTrackViewBase::resizeEvent(e);
  // Until the first paint the window is still getting its size, so each resize fits again; later
  // ones leave the user's zoom and position alone.
  if (!m_painted && m_track) FitToTrackRange();
}

void CMidiPianoRoll::paintEvent(QPaintEvent* e) {
  m_painted = true;
  CMidiTrackViewBase::paintEvent(e);
}

// The row number counts down from 127: model y 17152 is row 67, pitch 60. Below the last row the
// result is negative, so the drag code clamps it before use.
int CMidiPianoRoll::PitchAtY(int y) const { return 127 - ClientToModel(0, y).y / kRowUnits; }

void CMidiPianoRoll::OnInitialUpdate() {
  CMidiViewBase::OnInitialUpdate();
  if (m_track) FitToTrackRange();
  // The controllers pane takes the lower fifth of the frame.
  if (auto* frame = dynamic_cast<CMidiFrame*>(GetParentFrame()))
    if (const int y = GetClientRect().Height() * 8 / 10; y >= 1) frame->SplitRow(y);
}

// ---- Drawing ------------------------------------------------------------------------------------

void CMidiPianoRoll::DrawRowHeaders(QPainter& dc) {
  // The position is summed as a fraction and cut only for drawing, so rounding does not build up:
  // rows of 25.6 pixels start at 0, 25, 51 and 76.
  double y = 0;
  for (int r = GetFirstRow(); r < GetRowCount(); ++r) {
    const double next = y + GetRowHeight(r) * m_vz;
    DrawRowHeader(dc, Trunc(y), Trunc(next), r);
    y = next;
  }
}

// Draws one key. A black key covers three quarters of the width, and its middle line runs on to
// the right as the border between the white keys beside it. A white key draws an edge only towards
// another white key, which happens between E and F and between B and C.
void CMidiPianoRoll::DrawRowHeader(QPainter& dc, int top, int bottom, int row) {
  const int n = 127 - row;
  const int w = GetLeftMargin();
  const QPen saved = dc.pen();
  dc.setPen(QPen(Qt::black, 2));
  const bool black = IsBlackKey(n);
  if (black) {
    dc.fillRect(0, top, 3 * w / 4, bottom - top, Qt::black);
    dc.drawLine(0, (top + bottom) / 2, w - 1, (top + bottom) / 2);
  } else {
    if (n > 0 && !IsBlackKey(n - 1)) dc.drawLine(0, bottom, w - 1, bottom);
    if (n < 127 && !IsBlackKey(n + 1)) dc.drawLine(0, top, w - 1, top);
  }
  dc.setPen(saved);
  dc.drawLine(w - 1, top, w - 1, bottom);
  // Only C and C sharp are named, for example 60 and 61, so each octave gets one white and one
  // black label.
  if (n % 12 == 0 || n % 12 == 1) {
    QRect r(0, top, black ? 3 * w / 4 : w, bottom - top);
    // The insets take 11 pixels off the width and 8 off the height; a key too small for that gets
    // no label.
    r.adjust(3, 3, -3 - 5, -3 - 2);
    if (r.width() > 0 && r.height() > 0) {
      dc.setPen(black ? Qt::white : Qt::black);
      const QString text = QString::fromStdString(CMidiNote::FormatNoteName(n));
      // The letters themselves fit the label's height: a font as tall as the row would have
      // its tops and bottoms cut off.
      const QFont font = dc.font();
      const int ink = dc.fontMetrics().tightBoundingRect(text).height();
      QFont fitted = font;
      // Scaled by what the ink needs: a 24 pixel font with 20 pixels of ink in a height of 12
      // becomes 14. A font sized in points reports a pixel size of -1 and is left alone.
      if (ink > r.height() && font.pixelSize() > 0)
        fitted.setPixelSize(std::max(1, font.pixelSize() * r.height() / ink));
      // Tall keys make the letters tall, and a black key's name ("C#-5") is then wider than
      // the key's black part: the letters are narrowed to fit it rather than cut.
      const int wide = QFontMetrics(fitted, dc.device()).horizontalAdvance(text);
      // Stretch is a percentage: a text 100 wide in 60 pixels is set to 60. It stops at 50, and
      // what is still too wide is shortened with an ellipsis when drawn.
      if (wide > r.width()) fitted.setStretch(std::max(50, 100 * r.width() / wide));
      dc.setFont(fitted);
      dc.drawText(r, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                  dc.fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
      // The painter goes on to the next row, which would otherwise start from this key's shrunken
      // font and label colour.
      dc.setFont(font);
      dc.setPen(saved);
    }
  }
}

// Greys the marked time range of each measure, behind the notes. The fill is placed at the scroll
// offset and is one window high, so it covers the visible part whatever the vertical position.
void CMidiPianoRoll::DrawBackground(QPainter& dc) {
  if (m_rows.empty()) return;
  const int vl = VisibleLeft(), vr = VisibleRight();
  const CPoint s = GetScrollPosition();
  const int visibleHeight = GetClientRect().Height();
  for (const auto& bar : m_rows[0]) {
    // Bars run from left to right, so the first one past the right edge ends the work.
    if (Trunc(bar->left * m_hz) > vr) break;
    if (Trunc(bar->right * m_hz) < vl) continue;
    CMidiMeasure* m = bar->GetMeasure();
    if (!m || !m->IsMarked()) continue;
    const int32_t start = m->GetRangeStart(), end = m->GetRangeEnd();
    // A negative bound stands for the bar's own edge. For a bar from 1000 to 2000 with range 200
    // to -1 and a zoom of 0.25, the grey runs from 300 to 500.
    const int x1 = Trunc((start < 0 ? bar->left : bar->left + start) * m_hz);
    const int x2 = Trunc((end < 0 ? bar->right : bar->left + end) * m_hz);
    dc.fillRect(x1, s.y, x2 - x1, visibleHeight, QColor(180, 180, 180));
  }
}

// The program strip is drawn after the base class's content. It follows the horizontal scroll but
// not the vertical one, so it stays in the top margin.
void CMidiPianoRoll::DrawAll(QPainter& dc) {
  CMidiViewBase::DrawAll(dc);
  const int lm = GetLeftMargin(), tm = GetTopMargin();
  dc.resetTransform();
  // The clip is set before the translation, in window pixels, and keeps scrolled markers off the
  // corner left of the margin.
  dc.setClipRect(lm, 0, GetTotalWidth() + 1, tm + GetTotalHeight() + 1);
  dc.translate(lm - GetScrollPosition().x, tm / 2);
  DrawProgramLane(dc);
  dc.setClipping(false);
  dc.resetTransform();
}

// Makes a strip row 0.55 of the top margin high: 40 pixels give 22. Drawing and hit testing both
// take the scale from here, so a marker is hit where it is seen.
double CMidiPianoRoll::LaneScale() const { return GetTopMargin() * 0.55 / kRowUnits; }

// Undoes the translation of DrawAll to get from window pixels to the strip's own, then asks each
// marker near the pointer.
CMidiPChRect* CMidiPianoRoll::LaneMarkerAt(CPoint client) const {
  const int lm = GetLeftMargin(), tm = GetTopMargin();
  if (client.x <= lm || client.y >= tm) return nullptr;
  const int x = client.x + GetScrollPosition().x - lm;
  const int y = client.y - tm / 2;
  for (const auto& bar : m_lane) {
    // The bar is widened by the top margin on both sides, so a marker at a bar line can also be
    // hit from beyond that line.
    if (x < Trunc(bar->left * m_hz) - tm || x > Trunc(bar->right * m_hz) + tm) continue;
    for (CMidiRect* r : bar->GetRects())
      if (auto* marker = dynamic_cast<CMidiPChRect*>(r); marker && marker->HitTest(x, y, m_hz, LaneScale())) return marker;
  }
  return nullptr;
}

void CMidiPianoRoll::HoverAt(CPoint client) {
  // A drag keeps the hover it began with, because OnMouseMove still reads m_hitPart to tell which
  // edge of a note is held.
  if (m_dragActive) return;
  CMidiViewBase::HoverAt(client);
  // The middle line of a black key, in the keyboard's right quarter, is where the two white
  // keys beside it meet: it drags the height of the rows like a row's own edge.
  const int w = GetLeftMargin(), tm = GetTopMargin();
  // Only tried when the base class has found no row edge or separator, so those take precedence.
  if (m_armedRow < 0 && !m_separatorDrag && !IsZoomMode() && client.x < w && client.x > 3 * w / 4 && client.y > tm) {
    const int y = client.y - tm + GetScrollPosition().y;
    for (int r = GetFirstRow(); r < GetRowCount(); ++r) {
      if (!IsBlackKey(127 - r)) continue;
      // Within one pixel of the middle counts. With a zoom of 0.1, key 61 in row 66 has its middle
      // at 1702, and 1701 to 1703 arm it.
      const int middle = Trunc((r * kRowUnits + kRowUnits / 2) * m_vz);
      if (middle - 2 < y && y < middle + 2) {
        // An armed row also keeps OnLButtonDown from taking the press as a key to be sounded.
        m_armedRow = r - GetFirstRow() + 1;
        break;
      }
    }
  }
  // A note or other hit of the base class wins; the strip is searched only in time mode 1, the one
  // in which events can be dragged.
  if (m_hover || m_timeMode != 1 || IsZoomMode()) return;
  if (CMidiPChRect* marker = LaneMarkerAt(client)) {
    m_hover = marker;
    m_previousHover = marker;
    marker->SetHot(true);
    // 15 is the value OnLButtonDown takes as a grip on the whole event. Without it a marker can be
    // hovered but not dragged.
    if (AcceptsNotes()) m_hitPart = 15;
    Invalidate();
  }
}

void CMidiPianoRoll::DrawProgramLane(QPainter& dc) {
  const double scale = LaneScale();
  const int vl = VisibleLeft(), vr = VisibleRight();
  for (const auto& bar : m_lane) {
    if (Trunc(bar->left * m_hz) > vr) break;
    if (Trunc(bar->right * m_hz) < vl) continue;
    bar->Draw(dc, m_hz, scale);
  }
}

// ---- Marking -------------------------------------------------------------------------------------

void CMidiPianoRoll::SelectInRect(const CRect& band) {
  // A new band replaces the marks.
  if (CMidi* midi = GetMidi()) midi->UnmarkAll(false);
  CMidiViewBase::SelectInRect(band);
}

// ---- Mouse ---------------------------------------------------------------------------------------

bool CMidiPianoRoll::AcceptsNotes() const { return m_track && !m_track->IsConductor(); }

// m_dragEvent goes with the base class's drag state, so no later release can finish a drag on an
// old event.
void CMidiPianoRoll::ClearDrag() {
  CMidiTrackViewBase::ClearDrag();
  m_dragEvent = nullptr;
}

// Sounds the key under the pointer, with the track's instrument if there is one. A point right of
// the keyboard is ignored and leaves the current key as it is.
void CMidiPianoRoll::KeyTest(CPoint p) {
  const int w = GetLeftMargin();
  const int v = ClientToModel(0, p.y).y;
  const int r = v / kRowUnits;
  int n = 127 - r;
  if (n < 0 || n > 127 || p.x > w) return;
  // Right of a black key's short part lie its white neighbours, split at the middle line. In the
  // row of 61 the upper half gives 62 and the lower half 60.
  if (IsBlackKey(n) && p.x > 3 * w / 4) n = ClampMidiValue(v > r * kRowUnits + kRowUnits / 2 ? n - 1 : n + 1);
  // Moves within one key must not strike it again.
  if (n == m_previewKey) return;
  m_previewKey = n;
  if (CMidiPlayback* playback = Playback())
    playback->PreviewNote(n, 2, m_track ? m_track->GetInstrument() : nullptr, true);
}

void CMidiPianoRoll::StopKeyPreview() {
  // Does nothing unless a key is held, so the destructor can call it at any time.
  if (!m_keyboardPressed) return;
  m_keyboardPressed = false;
  m_previewKey = -1;
  if (CMidiPlayback* playback = Playback()) playback->StopPreviewNote();
}

// Sorts a press in a fixed order: zoom and shuttle modes, the keyboard, a program change, a note,
// and for the rest the base class.
void CMidiPianoRoll::OnLButtonDown(CPoint p) {
  if (IsZoomMode() || IsShuttleMode()) {
    CMidiViewBase::OnLButtonDown(p);
    return;
  }
  if (p.x < GetLeftMargin() && p.y > GetTopMargin() && m_armedRow < 0 && m_armedColumn < 0) {
    m_keyboardPressed = true;
    // No key is -1, so the first KeyTest of a press sounds even the key played last.
    m_previewKey = -1;
    KeyTest(p);
    return;
  }
  // Renews the hover for the exact point of the press, since the last mouse move may have been
  // elsewhere.
  HoverAt(p);
  CCantorelle4Doc* doc = GetMidiDocument();
  CMidiTrackEvent* event = m_hover ? m_hover->GetEvent() : nullptr;
  if (event && m_hitPart == 15 && m_timeMode == 1 && AcceptsNotes() && !IsDragging() && doc &&
      event->GetStatus() == kProgramChange) {
    auto* change = dynamic_cast<CMidiProgramChange*>(event);
    CMidi* midi = GetMidi();
    if (change && change->FollowsInstrument() && midi && midi->GetScore()) {
      // A program change that follows its staff's instrument stays where the score put it.
      event->Mark();
      SetPositionAt(AbsoluteTimeForMode(event, 0));
      doc->UpdateAllViews(nullptr, kHintMarks);
      return;
    }
    m_press = m_last = p;
    // The step is begun at the press and stays open while the mouse moves; FinishNoteDrag gets the
    // event at the release.
    if (CUndoTransaction* t = doc->GetTransaction()) t->Begin(kStrChangeNoteStart);
    m_dragKind = kStrChangeNoteStart;
    // A null note with m_dragEvent set is how OnMouseMove tells a program change from a note's
    // start.
    m_dragNote = nullptr;
    m_dragEvent = event;
    m_dragActive = true;
    m_firstFeedback = true;
    m_dragValue = m_dragPress = AbsoluteTimeForMode(event, 1);
    // The start drag accepts only times before m_dragOther. A program change has no end to stay
    // ahead of, so the limit is the largest value.
    m_dragOther = std::numeric_limits<int32_t>::max();
    m_grabX = m_grabY = 0;
    return;
  }
  // Whatever cannot be edited here, including every event outside time mode 1, gets the base
  // class's handling.
  if (!event || !m_hitPart || m_timeMode != 1 || !AcceptsNotes() || IsDragging() || !doc ||
      event->GetStatus() != kNoteOn) {
    CMidiViewBase::OnLButtonDown(p);
    return;
  }
  auto* note = dynamic_cast<CMidiNote*>(event);
  if (!note) return CMidiViewBase::OnLButtonDown(p);
  // A note tied over bar lines has several pieces; whichever is pressed, the drag works on the
  // first.
  note = note->GetFirstTied();
  int kind = 0;
  // The hit part decides the edit: 1 the start, 2 and 8 the two velocity edges, 4 the end, 15 the
  // whole note.
  switch (m_hitPart) {
    case 1: kind = kStrChangeNoteStart; break;
    case 2: case 8: kind = kStrChangeNoteVelocity; break;
    case 4: kind = kStrChangeNoteDuration; break;
    case 15: kind = kStrMoveNotePitchTime; break;
    default: return CMidiViewBase::OnLButtonDown(p);
  }
  BeginNoteDrag(note, kind, p);
  m_dragEvent = note;
}

// Follows a running drag. Velocity and pitch change the note at once, while times are only shown
// as a feedback rectangle and kept in m_dragValue until the release.
void CMidiPianoRoll::OnMouseMove(UINT flags, CPoint p) {
  if (!m_dragActive) {
    if (m_keyboardPressed) {
      KeyTest(p);
      return;
    }
    CMidiViewBase::OnMouseMove(flags, p);
    return;
  }
  ShowMouseTime(p);
  AutoScroll(p);
  CCantorelle4Doc* doc = GetMidiDocument();
  CUndoTransaction* transaction = doc ? doc->GetTransaction() : nullptr;
  // Without a dragged note the pitch is that of the note being drawn.
  const int pitchNow = m_dragNote ? m_dragNote->GetPitch() : m_newPitch;
  const auto feedback = [this](int32_t start, int32_t end, int pitch) {
    CRect r(start, (127 - pitch) * kRowUnits, end, (128 - pitch) * kRowUnits);
    // A new note can be drawn to the left, which puts its end before its start; the rectangle is
    // put in order before it is shown.
    r.NormalizeRect();
    SetDragFeedback(r);
  };
  switch (m_dragKind) {
    case kStrChangeNoteVelocity: {
      const int d = Trunc((m_press.y - p.y) / m_vz);
      const int velocity = m_dragNote->GetVelocity();
      // Part 2 gains velocity when pulled up and part 8 when pulled down, so both edges grow away
      // from the note's centre.
      const int raw = m_hitPart == 2 ? velocity + d : velocity - d;
      const int value = ClampMidiValue(raw);
      // The reference point follows the pointer only while the value is inside 0..127. Pulled past
      // a limit, the velocity stays there until the pointer has come back beyond the last
      // reference point.
      if (value == raw) m_press = p;
      if (value != velocity) {
        m_dragNote->ChangeVelocity(transaction, value);
        if (doc) doc->UpdateAllViews(nullptr, kHintModel);
      }
      break;
    }
    case kStrChangeNoteStart: {
      const int32_t t = std::max(0, SnapTime(TimeAt(p), m_dragPress));
      // A time at or after the note's end is ignored and the last valid start stays, so the note
      // keeps a positive length.
      if (t < m_dragOther) m_dragValue = t;
      if (m_dragNote) {
        feedback(m_dragValue, m_dragOther, pitchNow);
      } else {
        // A program change: a line over the rows in sight at its new time.
        const CPoint top = ClientToModel(0, GetTopMargin());
        SetDragFeedback(CRect(m_dragValue, top.y, m_dragValue, top.y + Trunc(GetClientRect().Height() / m_vz)));
      }
      break;
    }
    case kStrChangeNoteDuration: {
      const int32_t t = SnapTime(TimeAt(p), m_dragPress);
      // The mirror case: the start is fixed in m_dragOther, and an end at or before it is ignored.
      if (t > m_dragOther) m_dragValue = t;
      feedback(m_dragOther, m_dragValue, pitchNow);
      break;
    }
    case kStrMoveNotePitchTime: {
      const int pitch = ClampMidiValue(PitchAtY(p.y));
      // When the pitch change is refused, this move ends here, with time and feedback left as they
      // were.
      if (pitch != m_dragNote->GetPitch() && !ChangeDraggedPitch(pitch)) return;
      // The distance from the note's start to the point where it was grabbed is taken off, so the
      // note does not jump to the pointer.
      const int32_t t = std::max(0, SnapTime(TimeAt({p.x - m_grabX, p.y - m_grabY}), m_dragPress));
      m_dragValue = t;
      // The length is kept: a note from 480 to 720 moved to 960 is shown until 1200.
      feedback(t, t + (m_dragOther - m_dragPress), m_dragNote->GetPitch());
      break;
    }
    case kStrAddNoteInMidiView: {
      m_newPitch = ClampMidiValue(PitchAtY(p.y));
      m_dragValue = std::max(0, SnapTime(TimeAt(p), m_dragPress));
      feedback(m_dragPress, m_dragValue, m_newPitch);
      break;
    }
    default:
      break;
  }
  m_last = p;
  m_firstFeedback = false;
}

void CMidiPianoRoll::OnLButtonUp(CPoint p) {
  // A new note is drawn with the right button, so releasing the left one must not finish it.
  if (m_dragActive && m_dragKind != kStrAddNoteInMidiView) {
    FinishNoteDrag(m_dragEvent);
    return;
  }
  if (m_keyboardPressed) {
    StopKeyPreview();
    return;
  }
  CMidiViewBase::OnLButtonUp(p);
}

// Begins drawing a new note, but only on empty ground right of the keyboard and below the strip.
// Nothing is changed and no undo step is opened before the release.
void CMidiPianoRoll::OnRButtonDown(CPoint p) {
  if (IsZoomMode() || IsShuttleMode()) return;
  HoverAt(p);
  if (m_hover || m_timeMode != 1 || !AcceptsNotes() || IsDragging() || m_dragActive) return;
  if (p.x <= GetLeftMargin() || p.y <= GetTopMargin()) return;
  m_newPitch = ClampMidiValue(PitchAtY(p.y));
  const int32_t start = std::max(0, SnapTime(TimeAt(p), 0));
  m_dragKind = kStrAddNoteInMidiView;
  m_dragActive = true;
  m_dragNote = nullptr;
  m_dragEvent = nullptr;
  // Both ends begin at the same time, so a plain click yields an empty span, which OnRButtonUp
  // drops.
  m_dragPress = m_dragValue = start;
  m_dragOther = 0;
  m_grabX = m_grabY = 0;
  m_press = m_last = p;
  m_firstFeedback = true;
}

void CMidiPianoRoll::OnRButtonUp(CPoint p) {
  if (!m_dragActive || m_dragKind != kStrAddNoteInMidiView) {
    CMidiViewBase::OnRButtonUp(p);
    return;
  }
  // Sorts the ends, as the note may have been drawn to the left. They and the pitch are copied
  // before ClearDrag resets the drag.
  const int32_t a = std::min(m_dragPress, m_dragValue), b = std::max(m_dragPress, m_dragValue);
  const int pitch = m_newPitch;
  ClearDrag();
  CCantorelle4Doc* doc = GetMidiDocument();
  CMidi* midi = GetMidi();
  if (!doc || !midi || !AcceptsNotes() || a >= b) {
    Invalidate();
    return;
  }
  midi->UnmarkAll(false);
  CUndoTransaction* transaction = doc->GetTransaction();
  // A staff's track follows its notation: the note is only the way to the new notes, which the
  // step records (their MIDI form is built again from them on undo and redo).
  const bool linked = m_track->GetScoreStaff() != nullptr;
  std::unique_ptr<CUndoTransaction> scratch;
  if (linked) {
    // Takes up the records of the temporary insertion, so that they stay out of the document's
    // step. It draws its ids from the document's own counter.
    scratch = std::make_unique<CUndoTransaction>(doc, nullptr, doc->GetObjectIdCounter());
    scratch->Begin(0);
  }
  CUndoTransaction* edits = scratch ? scratch.get() : transaction;
  if (transaction) transaction->Begin(kStrAddNoteInMidiView);
  // Asks for the measure at the note's end first, so that the track reaches that far before the
  // measure of the start is looked up.
  m_track->CreateSystemMeasureAt(transaction, b, true);
  CMidiMeasure* measure = m_track->GetSystemMeasureAt(a, false);
  CMidiNote* note = nullptr;
  if (measure && measure->GetSystem()) {
    // The note takes the instrument in force at its start. If there is none, one is made on the
    // chosen channel and the first output port, or port -1 without a device manager.
    CMidiInstrument* instrument = m_track->GetInstrumentAt(a);
    if (!instrument) {
      CMidiDeviceManager* devices = CMidiDeviceManager::Get();
      instrument = CMidi::CreateInstrument(transaction, midi, 0, devices ? devices->GetFirstOutputPort() : -1,
                                           m_channel % 16, false, false);
      if (instrument) instrument->SetTranspose(0);
    }
    // The insertion wants a time relative to the system: a start at 2000 in a system beginning at
    // 1920 is passed as 80.
    note = InsertNoteEvent(edits, measure, instrument, a - measure->GetSystem()->GetStartTicks(), b - a, pitch,
                           kNewNoteVelocity);
    // The note may have been split into tied pieces, and each needs the voice. Channel index 9
    // gives voice index 1.
    for (CMidiNote* n = note; n; n = n->GetTieNext()) n->SetVoice(m_channel % 4);
  }
  if (scratch) scratch->End();
  if (linked && note) {
    // The measures touched by the whole tie chain are rebuilt as notation, this time recorded in
    // the document's step.
    std::vector<CMidiMeasure*> measures;
    note->CollectChainMeasures(measures);
    RebuildScoreMeasuresFromMidi(measures, transaction);
    midi->RepaginateScore();
    midi->RepaginateScore();
  }
  if (transaction) transaction->End();
  // On a staff the rebuild has put new notes in place of this one, so only a note of an unlinked
  // track is marked through the pointer.
  if (note && !linked) note->Mark();
  doc->UpdateAllViews(nullptr, kHintModel);
}

// ---- Commands -----------------------------------------------------------------------------------

namespace {

constexpr UINT kCmdDelete = 57632;
constexpr UINT kCmdSelectAll = 57642;
constexpr UINT kCmdPasteSpecial = 22457;
constexpr UINT kCmdVelocityDuration = 22465;
constexpr uint32_t kStrInsertEvent = 44181;

}  // namespace

// Returns the program change nearest to the time within reach, or inserts one. The step is begun,
// and handed out through transaction, only when an insertion is tried. It is left open even if
// that fails, so the caller has to end it or roll it back.
CMidiTrackEvent* FindOrInsertProgramChange(CMidi* midi, CMidiTrack* track, int channel,
                                           CUndoTransaction** transaction, int32_t time, bool* created,
                                           int32_t reach) {
  if (!midi || !track) return nullptr;
  reach = std::max(reach, 0);
  // A change made on a score staff stands at its score position, which may round the time
  // down by up to one position unit (and a tick).
  if (track->GetScoreStaff())
    if (CMidiMeasure* first = track->GetFirstMeasure(); first && first->GetSystem())
      reach = std::max(reach, first->GetSystem()->DurationToTicks(1) + 1);
  CMidiTrackEvent* nearest = nullptr;
  int64_t nearestDistance = 0;
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents()) {
      if (e->GetStatus() != kProgramChange) continue;
      // Worked out in 64 bits, as the difference of two 32-bit times may not fit in 32.
      const int64_t distance = std::abs(int64_t{e->GetAbsoluteTime()} - time);
      // The comparison is strict, so of two equally distant changes the first one met wins: for
      // time 480 and reach 10, 475 is taken before 485.
      if (distance <= reach && (!nearest || distance < nearestDistance)) {
        nearest = e;
        nearestDistance = distance;
      }
    }
  if (nearest) {
    if (created) *created = false;
    return nearest;
  }
  CUndoTransaction* t = midi->GetUndoTransaction();
  if (t) t->Begin(kStrInsertEvent);
  if (transaction) *transaction = t;
  // From here on a null return leaves created untouched and the step open.
  CMidiMeasure* measure = track->CreateSystemMeasureAt(t, time, false);
  if (!measure || !measure->GetSystem()) return nullptr;
  CMidiInstrument* instrument = nullptr;
  if (IScoreStaffPartner* staff = track->GetScoreStaff()) {
    // A staff has four voices, so the channel is folded into 0..3, also from below zero: 9 gives 1
    // and -1 gives 3.
    instrument = staff->GetVoiceInstrument(((channel % 4) + 4) % 4);
  } else {
    CMidiDeviceManager* devices = CMidiDeviceManager::Get();
    const int32_t port = devices ? devices->GetFirstOutputPort() : -1;
    instrument = CMidi::CreateInstrument(t, midi, 0, port, ((channel % 16) + 16) % 16, false, false);
  }
  // The program (and instrument) in force at the time: that of the last change before it.
  int32_t program = 0;
  // The break leaves only the inner loop; this flag ends the outer one too.
  bool later = false;
  for (CMidiMeasure* m = track->GetFirstMeasure(); m && !later; m = m->GetNext())
    for (CMidiTrackEvent* e : m->GetEvents()) {
      if (e->GetAbsoluteTime() > time) {
        later = true;
        break;
      }
      if (auto* change = dynamic_cast<CMidiProgramChange*>(e)) {
        program = change->GetProgram();
        // The instrument of an earlier change takes precedence over the voice's or the newly made
        // one.
        if (change->GetInstrument()) instrument = change->GetInstrument();
      }
    }
  CMidiTrackEvent* event = InsertProgramChangeEvent(t, measure, instrument, time - measure->GetSystem()->GetStartTicks(),
                                                    false, program);
  if (event && created) *created = true;
  return event;
}

// A negative play position counts as the start of the song, as does having no song at all.
int32_t CMidiPianoRoll::PlayStart() const {
  CMidi* midi = GetMidi();
  return midi ? std::max(0, midi->GetPlayStartPosition()) : 0;
}

// Quantizes the marked notes of the track to the snap grid in one undo step, and does nothing
// without marks or outside time mode 1.
void CMidiPianoRoll::SnapMarkedNotes() {
  CCantorelle4Doc* doc = GetMidiDocument();
  CMidi* midi = GetMidi();
  if (!m_track || !doc || !midi || m_timeMode != 1 || !m_track->IsAnyMarked()) return;
  CMidiQuantizer quantizer;
  // Opens the step that End closes below, so no return may come between the two.
  CUndoTransaction* transaction = BeginSnapNotes(quantizer);
  const int32_t grid = GetSnapTicks();
  quantizer.QuantizeTrack(m_track, grid, grid);
  // A staff's track passes its new times on to the notation; for other tracks the part assigns the
  // instruments again.
  if (m_track->GetScoreStaff()) {
    ApplyMidiTrackToScore(m_track, transaction);
    m_part->RepaginateScorePart();
    m_part->RepaginateScorePart();
  } else if (m_part) {
    m_part->ReassignInstruments(transaction);
  }
  if (transaction) transaction->End();
  doc->UpdateAllViews(nullptr, kHintModel);
}

// Opens the dialog on the change at the play position. For a change that already exists the
// transaction stays null, so there is nothing to take back.
void CMidiPianoRoll::EditProgramChange() {
  if (!m_track || m_timeMode != 1) return;
  CUndoTransaction* transaction = nullptr;
  CMidiTrackEvent* change = FindOrInsertProgramChange(GetMidi(), m_track, m_channel, &transaction, PlayStart());
  if (change) {
    // Cancel takes a program change made for the dialog away again.
    EditMidiEvent(GetMidi(), change, this, transaction, true);
  } else if (transaction) {
    // The step was begun but no event came of it, so it is undone rather than left open.
    transaction->Rollback();
  }
}

bool CMidiPianoRoll::IsArmed() const {
  CCantorelle4Doc* doc = GetMidiDocument();
  // The document has two recording slots, and the view is armed in either of them.
  return doc && (doc->GetRecordView() == this || doc->GetSecondRecordView() == this);
}

void CMidiPianoRoll::ToggleRecord() {
  CCantorelle4Doc* doc = GetMidiDocument();
  if (!doc) return;
  // The second armed view is given up either way.
  if (!IsArmed() || doc->IsDrumKitInput()) doc->ArmRecording(this, nullptr, 0, false, false);
  else doc->ArmRecording(nullptr, nullptr, 0, false, false);
  doc->SendTransportHint();
}

// Switches the drum kit input off if this view has it, and otherwise arms the view with it, which
// needs a track. The transport hint is sent in each case.
void CMidiPianoRoll::ToggleDrumKit() {
  CCantorelle4Doc* doc = GetMidiDocument();
  if (!doc) return;
  if (doc->GetRecordView() == this && doc->IsDrumKitInput()) doc->ArmRecording(nullptr, nullptr, 0, false, false);
  else if (m_track) doc->ArmRecording(this, nullptr, 0, true, false);
  doc->SendTransportHint();
}

// Binds each command to a handler and mostly also to a test that enables its menu item. The
// editing handlers check the time mode again themselves and do not rely on the item being
// disabled.
void CMidiPianoRoll::MapRollCommands() {
  const auto marked = [this]() { return m_track && m_track->IsAnyMarked(); };
  // The small tests are captured by value, because the stored handlers outlive this function.
  const auto editable = [this, marked]() { return marked() && m_timeMode == 1; };
  const auto canPaste = [this]() { return m_track && m_timeMode == 1 && !TheMidiClipboard().IsEmpty(); };
  MapPageCommands<CMidiTrack>(
      [this](bool next) -> CMidiTrack* {
        CMidi* midi = GetMidi();
        if (!midi || !m_track) return nullptr;
        return next ? midi->GetNextTrack(m_track) : midi->GetPreviousTrack(m_track);
      },
      [this](CMidiTrack* track) { SetTrack(track); });
  MapCommand(ID_EDIT_COPY, [this](UINT) { CopySelection(); }, [marked](CCmdUI& ui) { ui.Enable(marked()); });
  MapCommand(
      ID_EDIT_CUT, [this](UINT) { if (m_timeMode == 1) CutSelection(); },
      [editable](CCmdUI& ui) { ui.Enable(editable()); });
  MapCommand(
      kCmdDelete, [this](UINT) { if (m_timeMode == 1) DeleteSelection(); },
      [editable](CCmdUI& ui) { ui.Enable(editable()); });
  MapCommand(
      ID_EDIT_PASTE, [this](UINT) { if (m_timeMode == 1) PasteAt(PlayStart()); },
      [canPaste](CCmdUI& ui) { ui.Enable(canPaste()); });
  MapCommand(
      kCmdPasteSpecial, [this](UINT) { if (m_timeMode == 1) PasteSpecial(PlayStart(), this); },
      [canPaste](CCmdUI& ui) { ui.Enable(canPaste()); });
  MapCommand(
      kCmdSelectAll,
      [this](UINT) {
        CMidi* midi = GetMidi();
        // All marks of the song are cleared first, so that nothing outside this track stays
        // marked.
        if (midi) midi->UnmarkAll(true);
        if (m_track) m_track->MarkAll(true);
        if (CCantorelle4Doc* doc = GetMidiDocument()) doc->UpdateAllViews(nullptr, kHintMarks);
      },
      [](CCmdUI& ui) { ui.Enable(true); });
  MapCommand(
      ID_MIDI_DELETE_TRACK,
      [this](UINT) {
        CCantorelle4Doc* doc = GetMidiDocument();
        if (!m_track || !m_part || !doc || !m_part->CanDeleteTrack(m_track)) return;
        // The frame is taken before the track is deleted. It is closed only after a successful
        // deletion, and through deleteLater, since this handler is running inside one of its
        // views.
        CMDIChildWnd* frame = GetParentFrame();
        if (!cant::midiedit::DeleteTrackUndoable(doc->GetTransaction(), m_track)) return;
        doc->UpdateAllViews(nullptr, kHintModel);
        // The window of the deleted track goes with it.
        if (frame) frame->deleteLater();
      },
      [this](CCmdUI& ui) { ui.Enable(m_track && m_part && m_part->CanDeleteTrack(m_track)); });
  MapCommand(
      kCmdVelocityDuration, [this](UINT) { EditVelocityDuration(this); },
      [editable](CCmdUI& ui) { ui.Enable(editable()); });
  MapCommand(ID_PROGRAM_CHANGE, [this](UINT) { EditProgramChange(); });
  MapCommand(
      ID_MIDI_RECORD, [this](UINT) { ToggleRecord(); },
      [this](CCmdUI& ui) {
        CCantorelle4Doc* doc = GetMidiDocument();
        ui.Enable(doc && cant::view::CanRecord(*doc));
        // Plain recording and the drum kit share the armed view, so drum kit input clears this
        // check and sets the one of the other command.
        ui.SetCheck(doc && IsArmed() && m_track && !doc->IsDrumKitInput() ? 1 : 0);
      });
  MapCommand(
      ID_MIDI_VIRTUAL_DRUM_KIT, [this](UINT) { ToggleDrumKit(); },
      [this](CCmdUI& ui) {
        CCantorelle4Doc* doc = GetMidiDocument();
        ui.Enable(doc && doc->HasOwnMidi() && !doc->HasOwnScore() && IsTimerDllLoaded());
        ui.SetCheck(doc && doc->GetRecordView() == this && doc->IsDrumKitInput() && m_track ? 1 : 0);
      });
}

}  // namespace cant::midieditor
