/*
 * Shows one part of a song as a stack of lanes, one per track, with each bar's notes drawn as
 * blocks whose height in the lane follows their pitch. A layout pass refreshes the tracks' key
 * ranges, fits every lane to its own range and keeps that scale, which the mouse code then uses to
 * turn a pointer position into a pitch and back. Hovering decides which part of a note is hit,
 * pressing turns that into a kind of drag, and moving and releasing carry the drag out. Snapping,
 * scaling, cutting and pasting work in time mode 1, and each runs as one undo step that ends in a
 * shared closing routine, where notation or instruments follow the edit and all views are
 * refreshed.
 */
#include "midieditor/views/MidiOverView.h"
#include "midieditor/TimeModes.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <algorithm>
#include <cmath>

#include "app/framework/CommandIds.h"
#include "app/framework/WinApp.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/ShellServices.h"
#include "midi/events/MidiModelOperations.h"
#include "midi/events/MidiNote.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/file/MidiClipboard.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/toscore/MidiQuantizer.h"
#include "midieditor/dialogs/SelectPaste.h"
#include "midieditor/dialogs/TrackDialogs.h"
#include "midieditor/dialogs/VelocityDuration.h"
#include "midi/toscore/ScoreFromMidiEdits.h"
#include "playback/MidiPlayback.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/commands/MidiDocuments.h"

namespace cant::midieditor {

namespace {

constexpr int32_t kNoteOn = 0x90;
constexpr UINT kCmdShowTrack0 = 32940;
constexpr UINT kCmdDelete = 57632;
constexpr UINT kCmdSelectAll = 57642;
constexpr UINT kStrCut = 44183;
constexpr UINT kStrPaste = 44093;
constexpr UINT kCmdPasteSpecial = 22457;
constexpr UINT kStrRemoveMidiTrack = 44171;
constexpr UINT kStrScaleNotes = 44200;
constexpr UINT kCmdVelocityDuration = 22465;

// Cuts towards zero, not downwards: 14.9 gives 14 and -0.5 gives 0. The block edges and both pitch
// conversions use the same cut, so they round alike.
int Trunc(double v) { return static_cast<int>(v); }
int ClampMidiValue(int v) { return std::clamp(v, 0, 127); }

// A track of a part without score: its measures, then the track, in one step.
bool DeleteTrackUndoable(CUndoTransaction* transaction, CMidiTrack* track) {
  CMidiPart* part = track ? track->GetPart() : nullptr;
  // Refuses before the step is opened, so a false result leaves no empty undo step behind. A track
  // whose part belongs to a score is never deleted this way.
  if (!transaction || !part || part->GetScorePart()) return false;
  transaction->Begin(kStrRemoveMidiTrack);
  // The measures are gathered first because deleting one while walking the chain could break the
  // GetNext links the loop depends on. They then go from last to first.
  std::vector<CMidiMeasure*> measures;
  for (CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext()) measures.push_back(m);
  for (auto it = measures.rbegin(); it != measures.rend(); ++it) (*it)->DeleteUndoable(transaction);
  transaction->Add(std::make_unique<COpMidiTrackDel>(track));
  transaction->End();
  return true;
}

}  // namespace

CMidiOverView::CMidiOverView(QWidget* parent) : CMidiViewBase(parent) {
  m_hz = 0.25;
  m_vz = 0.25;
  m_background = Rgb(255, 255, 255);
  m_maxRowFontPoints = 100;
  MapOverviewCommands();
}

CMidiOverView::~CMidiOverView() { ClearHover(); }

// The first track of the song's first part decides for the whole song, whichever part is being
// shown. A missing song, an empty song or a part without tracks counts as having no conductor.
bool CMidiOverView::HasConductorFlag() const {
  const CMidi* song = GetMidi();
  const CMidiPart* part = song && song->GetPartCount() > 0 ? song->GetPart(0) : nullptr;
  return part && part->GetTrackCount() > 0 && part->GetTrack(0)->IsConductor();
}

int CMidiOverView::GetRowCount() const { return m_part ? m_part->GetTrackCount() : 0; }

// Rows and track indices are the same numbers, so a hidden first lane doesn't shift the others.
// Any row outside the part gives null, which is why the mouse code can pass on the result of
// RowAtY and test only the track.
CMidiTrack* CMidiOverView::TrackOfRow(int row) const {
  if (!m_part || row < 0 || row >= m_part->GetTrackCount()) return nullptr;
  return m_part->GetTrack(static_cast<size_t>(row));
}

// A row's measure sits in the system's slot of the same index. A system with fewer slots than the
// part has tracks gives null for the rest.
CMidiMeasure* CMidiOverView::GetSystemMeasure(CMidiSystem* system, int row) const {
  if (!system || row < 0 || static_cast<size_t>(row) >= system->GetSlotCount()) return nullptr;
  return system->GetMeasureAt(static_cast<size_t>(row));
}

std::string CMidiOverView::GetToolTipText(const CMidiRect* rect) const {
  return rect && rect->GetEvent() ? rect->GetEvent()->GetValueName() : std::string();
}

void CMidiOverView::SetPart(CMidiPart* part) {
  CMidiViewBase::SetPart(part);
  // Without conductor tracks slot 0 is an ordinary track and always shows.
  if (part && !HasConductorFlag() && !m_showTrack0) {
    m_showTrack0 = true;
    Invalidate();
  }
}

void CMidiOverView::OnInitialUpdate() {
  CMidiViewBase::OnInitialUpdate();
  // The overview opening takes the task window away.
  if (GetShellServices().closeTaskDialogIfOpen) GetShellServices().closeTaskDialogIfOpen();
  // A file opened to be converted: the conversion follows once the window is up.
  auto* app = dynamic_cast<CCantorelle4App*>(CWinApp::Get());
  if (app && (app->GetRequestFlags() & REQ_CONVERT_OPENED_MIDI)) {
    // The request is cleared before the call is queued, so another overview that opens meanwhile
    // doesn't start the conversion a second time.
    app->SetRequestFlags(app->GetRequestFlags() & ~REQ_CONVERT_OPENED_MIDI);
    // The queued call runs from the event loop, when the view may be gone. The QPointer turns null
    // by then, and the conversion is skipped instead of using a dead view.
    QPointer<CMidiOverView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self]() {
          if (CCantorelle4Doc* doc = self ? self->GetMidiDocument() : nullptr) doc->OnCmdMsg(ID_CONVERT_MIDI_TO_RUZ);
        },
        Qt::QueuedConnection);
  }
}

// Track names can change with the model, so the header is measured again after the base class has
// handled the update. Without a part there is nothing to refresh, and the hint is dropped.
void CMidiOverView::OnUpdate(CView* sender, intptr_t hint, void* object) {
  if (!m_part) return;
  CMidiViewBase::OnUpdate(sender, hint, object);
  FitHeaderToNames();
}

void CMidiOverView::resizeEvent(QResizeEvent* e) {
  CMidiViewBase::resizeEvent(e);
  FitHeaderToNames();
}

QFont CMidiOverView::NameFont(const QFont& rowFont) const {
  // Names are read at the window's own text size; a taller lane's larger font is kept
  // while the name fits at it.
  QFont readable = rowFont;
  // QFontInfo gives the size in pixels that is really used, even where the window's font is set in
  // points. QFont::pixelSize is -1 for such a font, so a row font given in points is brought to
  // the window's size as well.
  const int size = QFontInfo(font()).pixelSize();
  if (size > 0 && (rowFont.pixelSize() <= 0 || rowFont.pixelSize() > size)) readable.setPixelSize(size);
  return readable;
}

// Only the lanes from the first shown row on are measured, so the name of a hidden conductor track
// doesn't widen the header. Without rows the result is 0.
int CMidiOverView::WidestName(const QFontMetrics& metrics) const {
  int widest = 0;
  for (int row = std::max(0, GetFirstRow()); row < GetRowCount(); ++row)
    if (const CMidiTrack* track = TrackOfRow(row))
      widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(track->GetDisplayName(true))));
  return widest;
}

void CMidiOverView::FitHeaderToNames() {
  // The header column widens so that the lanes' names stand whole at the window's text
  // size, up to a third of the window; a width the user dragged stays as it is.
  if (!m_part || GetLeftMargin() != m_fittedHeader) return;
  // The names are measured with the font that DrawRowHeader falls back to, so a header fitted here
  // holds them whole at that size.
  const int widest = WidestName(QFontMetrics(NameFont(font())));
  // In a window 900 wide the names may take up to 300, provided kHeaderWidth is not larger. The
  // extra 1 keeps the text rectangle from being exactly as wide as the longest name, where
  // rounding could cut it off.
  const int wanted = std::min(widest + 2 * kHeaderInset + 1, std::max(kHeaderWidth, width() / 3));
  const int header = std::max(kHeaderWidth, wanted);
  if (header == GetLeftMargin()) return;
  // Both values must change together: a margin set without m_fittedHeader would look like a
  // dragged one at the next update and would never be fitted again.
  m_fittedHeader = header;
  SetLeftMargin(header);
  Invalidate();
}

// ---- Layout -------------------------------------------------------------------------------------

CMidiOverView::LaneScale CMidiOverView::ScaleForRange(int lowest, int highest) {
  LaneScale s;
  // The range is widened to whole octaves with two semitones to spare on either side. Keys 50 to
  // 67 give low 48 - 2 = 46 and high 60 + 14 = 74, a span of 28. For a lane without a track both
  // keys are -1, the division cuts to 0, and the range is -2 to 14.
  s.low = (lowest / 12) * 12 - 2;
  s.high = (highest / 12) * 12 + 14;
  int span = s.high - s.low;
  if (span < 1) span = 12;
  s.scale = static_cast<double>(kRowUnits) / span;
  return s;
}

// The order matters: FillBarRects reads the key ranges refreshed here and ignores rows beyond the
// end of m_scales, so both must be ready before the base class lays out the bars.
void CMidiOverView::RebuildLayout() {
  if (m_part) {
    for (int r = std::max(0, GetFirstRow()); r < GetRowCount(); ++r)
      if (CMidiTrack* track = TrackOfRow(r)) track->UpdateNoteRange();
    m_scales.assign(static_cast<size_t>(std::max(0, GetRowCount())), LaneScale());
  } else {
    m_scales.clear();
  }
  CMidiViewBase::RebuildLayout();
}

// Fills one bar of one lane with its note blocks. Each bar of a row works out the scale anew from
// the track's range, not the bar's own notes, so all bars of a lane agree and the entry in
// m_scales fits every one of them.
void CMidiOverView::FillBarRects(CMidiMeasureRect& bar, CMidiMeasure* measure, int row) {
  bar.Clear();
  if (!measure || row < 0 || static_cast<size_t>(row) >= m_scales.size()) return;
  CMidiSystem* system = measure->GetSystem();
  if (!system) return;
  // Zero where the bar lies at its system's start tick. Elsewhere the event times below are
  // shifted by the difference.
  const int32_t offset = bar.left - system->GetStartTicks();
  const int32_t barTicks = system->GetBarTicks();
  const CMidiTrack* track = measure->GetTrack();
  const LaneScale lane = ScaleForRange(track ? track->GetLowestKey() : -1, track ? track->GetHighestKey() : -1);
  m_scales[static_cast<size_t>(row)] = lane;
  const int modelMode = ValueSetOfTimeMode(m_timeMode);
  for (CMidiTrackEvent* e : measure->GetEvents()) {
    if (e->GetStatus() != kNoteOn || !CanEditEvent(e)) continue;
    auto* note = dynamic_cast<CMidiNote*>(e);
    if (!note) continue;
    const int32_t t = EventTimeForMode(note, m_timeMode) - offset;
    const int32_t d = note->GetDurationOfMode(modelMode);
    if (t < 0) continue;
    // Leaving the loop at the first note past the bar's end counts on the measure's events being
    // in time order.
    if (t >= barTicks || d < 1) break;
    auto* rect = new CMidiRect(note);
    // A block reaches one semitone above and one below its pitch. With low 46 and 10 units a
    // semitone, pitch 60 gives q = 14 and a block from 130 to 150 units above the lane's bottom.
    const int q = note->GetPitch() - lane.low;
    int top = kRowUnits - Trunc((q + 1) * lane.scale);
    int bottom = kRowUnits - Trunc((q - 1) * lane.scale);
    // In a lane with a wide range two semitones can be too thin to see or hit, so the block grows
    // by the margin on both sides. If that takes it out of the lane it is pushed back at full
    // height: -2 to 6 becomes 0 to 8.
    if (bottom - top < 2 * kNoteMargin) {
      top -= kNoteMargin;
      bottom += kNoteMargin;
      if (top < 0) {
        bottom -= top;
        top = 0;
      } else if (bottom > kRowUnits) {
        top -= bottom - kRowUnits;
        bottom = kRowUnits;
      }
    }
    rect->SetRect(t, top, t + d, bottom);
    rect->m_fillColor = InstrumentColor(note, rect->m_fillColor);
    bar.AddRect(rect);
    LinkTiePieces(rect, note, this);
  }
}

// Measures upwards from the bottom of the row's first bar. With low 46 and 10 units a semitone,
// 145 units above the bottom gives 14 + 46 = 60. The result isn't limited to MIDI values, so
// callers clamp it, and a row without bars or scale gives 0.
int CMidiOverView::PitchAtY(int y, int row) const {
  if (row < 0 || static_cast<size_t>(row) >= m_rows.size() || m_rows[static_cast<size_t>(row)].empty() ||
      static_cast<size_t>(row) >= m_scales.size() || m_scales[static_cast<size_t>(row)].scale <= 0)
    return 0;
  const LaneScale& s = m_scales[static_cast<size_t>(row)];
  const int b = m_rows[static_cast<size_t>(row)].front()->bottom;
  return Trunc((b - ClientToModel(0, y).y) / s.scale) + s.low;
}

// Gives the client y of a pitch's centre line and is the counterpart of PitchAtY: with the same
// scale, pitch 60 lies 140 units above the bottom. It also returns 0 for an unknown row, so a
// caller has to check the row itself.
int CMidiOverView::YOfPitch(int pitch, int row) const {
  if (row < 0 || static_cast<size_t>(row) >= m_rows.size() || m_rows[static_cast<size_t>(row)].empty() ||
      static_cast<size_t>(row) >= m_scales.size())
    return 0;
  const LaneScale& s = m_scales[static_cast<size_t>(row)];
  const int b = m_rows[static_cast<size_t>(row)].front()->bottom;
  return ModelToClient(0, b - Trunc((pitch - s.low) * s.scale)).y;
}

// ---- Drawing ------------------------------------------------------------------------------------

void CMidiOverView::DrawRowHeader(QPainter& dc, int top, int bottom, int row) {
  CMidiTrack* track = TrackOfRow(row);
  if (!track) return;
  const int w = GetLeftMargin();
  dc.setPen(QPen(Qt::black, 1));
  dc.drawLine(0, bottom, w - 1, bottom);
  QRect r(0, top, w, bottom - top);
  r.adjust(kHeaderInset, kHeaderInset, -kHeaderInset, -kHeaderInset);
  if (r.width() <= 0 || r.height() <= 0) return;
  const QString text = QString::fromStdString(track->GetDisplayName(true));
  // The row font grows with the lane's height, and a tall lane's name would not fit the
  // header: it comes down to the window's text size, at which the header is made to hold
  // the names whole. A header dragged narrower still shows the track's number and the
  // first letter of its name: the font comes down further until they fit.
  // One size for every lane's name: the lane's larger font only while every name of the
  // part fits the header at it (a short name alone kept it, far larger than the others).
  const QFont font = dc.font();
  // The test covers all names of the part, not just this one, so every lane reaches the same
  // decision.
  if (WidestName(QFontMetrics(font)) > r.width()) dc.setFont(NameFont(font));
  const int colon = text.indexOf(':');
  // For "3: Violin" the colon is at index 1, so four characters are kept and the least text is "3:
  // V" with an ellipsis. A name without a colon must fit whole.
  const QString least = colon < 0 ? text : text.left(std::min<int>(text.size(), colon + 3)) + QChar(0x2026);
  if (const int needed = dc.fontMetrics().horizontalAdvance(least); needed > r.width() && dc.font().pixelSize() > 1) {
    QFont smaller = dc.font();
    // Scales the size in proportion to the room: 12 pixels with 40 available and 60 needed gives
    // 8. The lower limit of 1 matters because Qt rejects a pixel size of 0.
    smaller.setPixelSize(std::max(1, dc.font().pixelSize() * r.width() / needed));
    dc.setFont(smaller);
  }
  dc.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
              dc.fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
  // The painter is shared with the rest of the drawing, so the row font it came with is put back.
  dc.setFont(font);
}

// ---- Marking ------------------------------------------------------------------------------------

void CMidiOverView::SelectInRect(const CRect& band) {
  if (!m_part) return;
  // Marks are cleared in the whole song, not just in this part, so the band replaces an earlier
  // selection made elsewhere.
  if (CMidi* midi = GetMidi()) midi->UnmarkAll(true);
  CMidiViewBase::SelectInRect(band);
}

// Gives a track only if it is the sole marked one among the shown lanes. None or several marked
// give null, which also disables the command that deletes a track.
CMidiTrack* CMidiOverView::SingleMarkedTrack() const {
  CMidiTrack* found = nullptr;
  for (int r = std::max(0, GetFirstRow()); r < GetRowCount(); ++r) {
    CMidiTrack* track = TrackOfRow(r);
    if (!track || !track->IsMarked()) continue;
    if (found) return nullptr;
    found = track;
  }
  return found;
}

// ---- Mouse ----------------------------------------------------------------------------------------

bool CMidiOverView::InHeaderColumn(CPoint p) const { return p.x < GetLeftMargin() && p.y > GetTopMargin(); }

void CMidiOverView::HoverAt(CPoint client) {
  // During a drag the hit note and hit part must stay as they were when the button went down.
  if (m_dragActive || IsDragging()) return;
  CMidiViewBase::HoverAt(client);
  // Notes in the overview are moved or stretched, never made taller.
  if (m_hitPart == 2 || m_hitPart == 8) m_hitPart = 15;
}

void CMidiOverView::ChainFeedback(int32_t start, int32_t end) {
  auto* rect = m_dragNote ? dynamic_cast<CMidiRect*>(m_dragNote->FindViewRect(this)) : nullptr;
  if (!rect) return;
  // Only the time edges are replaced. Top and bottom come from the note's own block, so the
  // feedback stays at the height of its present pitch.
  CRect r = rect->GetRect();
  r.left = start;
  r.right = end;
  r.NormalizeRect();
  SetDragFeedback(r);
}

void CMidiOverView::OnLButtonDown(CPoint p) {
  CCantorelle4Doc* doc = GetMidiDocument();
  CMidiTrackEvent* event = m_hover ? m_hover->GetEvent() : nullptr;
  auto* note = dynamic_cast<CMidiNote*>(event);
  CMidiTrack* track = event ? event->GetTrack() : nullptr;
  int kind = 0;
  if (m_hitPart == 1) kind = kStrChangeNoteStart;
  else if (m_hitPart == 4) kind = kStrChangeNoteDuration;
  else if (m_hitPart == 15) kind = kStrMoveNotePitchTime;
  // Anything that isn't a note drag in time mode 1 goes to the base class, including presses
  // beside a note, on a conductor track or in the zoom and shuttle modes.
  if (!note || !kind || m_timeMode != 1 || IsZoomMode() || IsShuttleMode() || m_dragActive || IsDragging() || !doc || !track || track->IsConductor() ||
      note->GetStatus() != kNoteOn) {
    CMidiViewBase::OnLButtonDown(p);
    return;
  }
  // A note tied over several bars is dragged as one, starting from its first piece, even if a
  // later piece was grabbed.
  note = note->GetFirstTied();
  BeginNoteDrag(note, kind, p);
}

void CMidiOverView::OnMouseMove(UINT flags, CPoint p) {
  if (!m_dragActive) {
    CMidiViewBase::OnMouseMove(flags, p);
    return;
  }
  ShowMouseTime(p);
  AutoScroll(p);
  switch (m_dragKind) {
    case kStrChangeNoteStart: {
      const int32_t t = std::max(0, SnapTime(ClientToModel(p.x, p.y).x, m_dragPress));
      // Here m_dragOther is the end that stays put. A start at or past it is ignored and the last
      // valid value remains, so the note never shrinks to nothing. The other edge follows the same
      // rule with the sides swapped.
      if (t < m_dragOther) m_dragValue = t;
      ChainFeedback(m_dragValue, m_dragOther);
      break;
    }
    case kStrChangeNoteDuration: {
      const int32_t t = SnapTime(ClientToModel(p.x, p.y).x, m_dragPress);
      if (t > m_dragOther) m_dragValue = t;
      ChainFeedback(m_dragOther, m_dragValue);
      break;
    }
    case kStrMoveNotePitchTime: {
      CMidiTrack* track = m_dragNote->GetTrack();
      // Without a track or part the row is -1. The pitch computed from it means nothing, and the
      // check for row >= 0 below keeps it from being used.
      const int row = track && m_part ? m_part->GetTrackIndex(m_part, track) : -1;
      const int pitch = ClampMidiValue(PitchAtY(p.y, row));
      const int current = m_dragNote->GetPitch();
      const int distance = std::abs(YOfPitch(pitch, row) - p.y);
      // PitchAtY cuts downwards, so the pitch found may not be the nearest one. At about 60.9 it
      // gives 60 though 61 is closer, and nothing changes. Going up from 60 the note switches at
      // 61, going down again only below about 60.5, so it doesn't flicker between two pitches.
      const bool nearest = distance <= std::abs(YOfPitch(pitch - 1, row) - p.y) &&
                           distance <= std::abs(YOfPitch(pitch + 1, row) - p.y);
      // If the pitch change is refused, the handler leaves at once, before the feedback, m_last or
      // m_firstFeedback are touched.
      if (row >= 0 && pitch != current && nearest && !ChangeDraggedPitch(pitch)) return;
      const int32_t t = std::max(0, SnapTime(ClientToModel(p.x - m_grabX, p.y - m_grabY).x, m_dragPress));
      m_dragValue = t;
      // The note keeps its length: pressed at 480 with its end at 960, a move to 600 shows 600 to
      // 1080.
      ChainFeedback(t, t + (m_dragOther - m_dragPress));
      break;
    }
    default:
      break;
  }
  m_last = p;
  m_firstFeedback = false;
}

void CMidiOverView::OnLButtonUp(CPoint p) {
  CCantorelle4Doc* doc = GetMidiDocument();
  CMidi* midi = GetMidi();
  // A running drag is finished first, wherever the pointer is, so releasing over the header
  // doesn't mark a track instead.
  if (m_dragActive) {
    FinishNoteDrag(m_dragNote);
    return;
  }
  if (InHeaderColumn(p) && !IsDragging() && !IsZoomMode()) {
    CMidiTrack* track = TrackOfRow(RowAtY(p.y));
    if (track && midi) {
      // A click on a header selects that track alone, so the marks of all parts are cleared first.
      midi->UnmarkAll(true);
      track->MarkAll(true);
      if (doc) doc->UpdateAllViews(nullptr, kHintMarks);
    }
    return;
  }
  CMidiViewBase::OnLButtonUp(p);
}

void CMidiOverView::OnLButtonDblClk(CPoint p) {
  if (!InHeaderColumn(p)) {
    CMidiViewBase::OnLButtonDblClk(p);
    return;
  }
  if (IsDragging() || m_dragActive || IsZoomMode()) return;
  CMidiTrack* track = TrackOfRow(RowAtY(p.y));
  CCantorelle4Doc* doc = GetMidiDocument();
  if (!track || !doc) return;
  // A click on the header marks the whole track, and those marks are taken off again before the
  // piano roll opens on it.
  track->UnmarkAll(true);
  doc->UpdateAllViews(nullptr, kHintMarks);
  if (cant::view::IMidiViewServices* services = cant::view::GetMidiViewServices())
    services->OpenMidiView(*doc, cant::view::kPianoRollView, m_part, track);
}

void CMidiOverView::OnRButtonUp(CPoint p) {
  CCantorelle4Doc* doc = GetMidiDocument();
  if (!InHeaderColumn(p) || IsZoomMode() || IsDragging() || m_dragActive || !m_part || !doc) {
    CMidiViewBase::OnRButtonUp(p);
    return;
  }
  CMidiTrack* track = TrackOfRow(RowAtY(p.y));
  if (!track) return;
  CMidiTrackDialog dialog(track, this);
  // The callback holds the part by value, so the views it opens belong to the part that was
  // clicked, even if the overview turns to another part while the dialog is up.
  CMidiPart* part = m_part;
  dialog.openView = [doc, part](int kind, CMidiTrack* shown) {
    if (cant::view::IMidiViewServices* services = cant::view::GetMidiViewServices())
      services->OpenMidiView(*doc, kind == 0 ? cant::view::kPianoRollView : cant::view::kEventListView, part, shown);
  };
  dialog.exec();
}

// ---- Commands -----------------------------------------------------------------------------------

bool CMidiOverView::RunPartEdit(uint32_t stepId, const std::function<bool()>& edit) {
  CCantorelle4Doc* doc = GetMidiDocument();
  if (!m_part || !doc) return false;
  CUndoTransaction* transaction = doc->GetTransaction();
  if (transaction) transaction->Begin(stepId);
  if (!edit()) {
    // A refused clipboard call has rolled the step back already.
    if (transaction) transaction->Rollback();
    return false;
  }
  EndPartEdit(transaction);
  return true;
}

bool CMidiOverView::PasteSpecial(int32_t time, int row, QWidget* parent) {
  CMidiClipboard& clipboard = TheMidiClipboard();
  if (!m_part || m_timeMode != 1 || clipboard.IsEmpty()) return false;
  CMidiPasteDialog dialog(m_part, parent, [this](int32_t t, int32_t candidate) { return SnapTime(t, candidate); },
                          GetSnapTicks());
  dialog.SetStartTime(std::max(time, 0));
  // A row past the last track is brought to the last one: row 7 in a part of four tracks selects
  // index 3. A negative row leaves the dialog's own target in place.
  if (row >= 0 && m_part->GetTrackCount() > 0) dialog.SetTargetTrack(m_part->GetTrack(std::min(row, m_part->GetTrackCount() - 1)));
  if (dialog.exec() != QDialog::Accepted) return false;
  const cant::midiedit::CPasteChoice choice = dialog.GetChoice();
  return RunPartEdit(kStrPaste, [this, &clipboard, &choice]() {
    return cant::midiedit::ApplyPasteSpecial(clipboard, m_part, choice);
  });
}

// Closes a step that the caller has opened, and needs m_part to be set. The notation or the
// instruments are updated before End, so that undoing takes them back together with the edit.
void CMidiOverView::EndPartEdit(CUndoTransaction* transaction) {
  // A score's part takes the edit into its notation; a song's part gives its events the
  // instruments of their program changes again.
  if (m_part->GetScorePart()) {
    ApplyMidiPartToScore(m_part, transaction);
    m_part->RepaginateScorePart();
    m_part->RepaginateScorePart();
  } else {
    m_part->ReassignInstruments(transaction);
  }
  if (transaction) transaction->End();
  if (CCantorelle4Doc* doc = GetMidiDocument()) doc->UpdateAllViews(nullptr, kHintModel);
}

void CMidiOverView::SnapMarkedNotes() {
  CCantorelle4Doc* doc = GetMidiDocument();
  CMidi* midi = GetMidi();
  if (!m_part || !doc || !midi || m_timeMode != 1 || !m_part->IsAnyMarked()) return;
  CMidiQuantizer quantizer;
  // The step opened here is closed by EndPartEdit below, so nothing may return in between.
  CUndoTransaction* transaction = BeginSnapNotes(quantizer);
  const int32_t grid = GetSnapTicks();
  QuantizePart(quantizer, m_part, grid, grid);
  EndPartEdit(transaction);
}

bool CMidiOverView::ScaleMarkedNotes(uint32_t velocityPercent, uint32_t durationPercent) {
  CCantorelle4Doc* doc = GetMidiDocument();
  // At 100 percent for both values nothing would change, so no undo step is made.
  if (!m_part || !doc || m_timeMode != 1 || (velocityPercent == 100 && durationPercent == 100)) return false;
  CUndoTransaction* transaction = doc->GetTransaction();
  if (transaction) transaction->Begin(kStrScaleNotes);
  bool changed = false;
  // The |= calls the scaling for every track, where a short-circuiting || would stop after the
  // first one that changed. 150 percent is passed on as 1.5.
  for (int r = std::max(0, GetFirstRow()); r < GetRowCount(); ++r)
    if (CMidiTrack* track = TrackOfRow(r))
      changed |= cant::midiedit::ScaleTrackMarkedNotes(transaction, track, velocityPercent / 100.0, durationPercent / 100.0);
  EndPartEdit(transaction);
  return changed;
}

// Each command gets a handler and a state callback. Most handlers check their conditions again
// instead of relying on the menu state, since the part or time mode may differ by the time they
// run.
void CMidiOverView::MapOverviewCommands() {
  const auto update = [](CCmdUI& ui, bool on) { ui.Enable(on); };
  const auto hasMarks = [this]() { return m_part && m_part->IsAnyMarked(); };
  const auto editable = [this, hasMarks]() { return hasMarks() && m_timeMode == 1; };
  const auto canPaste = [this]() { return m_timeMode == 1 && !TheMidiClipboard().IsEmpty(); };
  const auto changed = [this](intptr_t hint) {
    if (CCantorelle4Doc* doc = GetMidiDocument()) doc->UpdateAllViews(nullptr, hint);
  };
  MapCommand(
      kCmdShowTrack0,
      [this](UINT) {
        m_showTrack0 = !m_showTrack0;
        OnUpdate(this, kHintModel, nullptr);
      },
      [this](CCmdUI& ui) {
        ui.Enable(HasConductorFlag());
        ui.SetCheck(m_showTrack0 ? 1 : 0);
      });
  MapPageCommands<CMidiPart>(
      [this](bool next) -> CMidiPart* {
        CMidi* midi = GetMidi();
        if (!midi || !m_part) return nullptr;
        return next ? midi->GetNextPart(m_part) : midi->GetPreviousPart(m_part);
      },
      [this](CMidiPart* part) { SetPart(part); });
  MapCommand(
      ID_EDIT_COPY,
      [this](UINT) {
        if (!m_part) return;
        m_part->TakeMarkForOperationAll(false);
        TheMidiClipboard().CopyPart(m_part);
      },
      [hasMarks, update](CCmdUI& ui) { update(ui, hasMarks()); });
  // Cut and delete share one handler, and both undo steps carry the cut text.
  for (const UINT id : {ID_EDIT_CUT, kCmdDelete})
    MapCommand(
        id,
        [this, id](UINT) {
          if (!m_part || m_timeMode != 1) return;
          m_part->TakeMarkForOperationAll(false);
          // Deleting keeps the clipboard's content: the cut goes to a scratch clipboard.
          CMidiClipboard scratch;
          CMidiClipboard& clipboard = id == ID_EDIT_CUT ? TheMidiClipboard() : scratch;
          RunPartEdit(kStrCut, [this, &clipboard]() { return clipboard.CutPart(m_part); });
        },
        [editable, update](CCmdUI& ui) { update(ui, editable()); });
  MapCommand(
      ID_EDIT_PASTE,
      [this](UINT) {
        CMidi* midi = GetMidi();
        if (!m_part || !midi || m_timeMode != 1) return;
        // Pastes at the play start position, beginning with the track the clipboard content came
        // from. Unset negative values become 0, and the notes are added to those already there.
        const int32_t at = std::max(0, midi->GetPlayStartPosition());
        const int32_t first = std::max(0, TheMidiClipboard().GetFirstTrackIndex());
        RunPartEdit(kStrPaste, [this, at, first]() {
          return TheMidiClipboard().Paste(m_part, 1, at, first, CMidiClipboard::kAddToExisting, false, false);
        });
      },
      [canPaste, update](CCmdUI& ui) { update(ui, canPaste()); });
  MapCommand(
      kCmdPasteSpecial,
      [this](UINT) {
        CMidi* midi = GetMidi();
        if (!midi) return;
        const int32_t row = TheMidiClipboard().GetFirstTrackIndex();
        // Without a source track in the clipboard, the first shown lane is offered as the target.
        PasteSpecial(std::max(0, midi->GetPlayStartPosition()), row < 0 ? GetFirstRow() : row, this);
      },
      [canPaste, update](CCmdUI& ui) { update(ui, canPaste()); });
  MapCommand(
      kCmdSelectAll,
      [this, changed](UINT) {
        if (CMidi* midi = GetMidi()) midi->UnmarkAll(true);
        if (m_part) m_part->MarkAll(true);
        changed(kHintMarks);
      },
      [update](CCmdUI& ui) { update(ui, true); });
  MapCommand(
      ID_MIDI_DELETE_TRACK,
      [this, changed](UINT) {
        CMidiTrack* track = SingleMarkedTrack();
        CCantorelle4Doc* doc = GetMidiDocument();
        if (!track || !m_part || !m_part->CanDeleteTrack(track) || !doc) return;
        if (DeleteTrackUndoable(doc->GetTransaction(), track)) changed(kHintModel);
      },
      [this, update](CCmdUI& ui) {
        CMidiTrack* track = SingleMarkedTrack();
        // A track is only found when m_part is set, so testing it first also protects the call on
        // m_part.
        update(ui, track && m_part->CanDeleteTrack(track));
      });
  MapCommand(
      kCmdVelocityDuration,
      [this](UINT) {
        CMidiVelocityDurationDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted) return;
        ScaleMarkedNotes(dialog.GetVelocityPercent(), dialog.GetDurationPercent());
      },
      [editable, update](CCmdUI& ui) { update(ui, editable()); });
}

}  // namespace cant::midieditor
