/*
 * Lays out, draws and drives with the mouse the graphic MIDI editor views, and adds undoable cut,
 * paste, delete and scaling for the views that show a single track. RebuildLayout turns the shown
 * part into rows of bar rectangles in model units, ticks across and row units down; drawing, hit
 * testing and marking multiply these by the two zoom factors, so a zoom needs no new layout.
 * RenderImage caches the picture until Invalidate marks it stale, and paintEvent lays the play
 * cursor, rubber band and drag outline over it. A mouse press sets one of several drag flags,
 * moves update the shared positions and the release acts on them. Edits open an undo step, change
 * the events, rebuild the notation of a staff-linked track within that step and end by sending
 * kHintModel, on which OnUpdate rebuilds the layout.
 */
#include "midieditor/views/MidiViewBase.h"
#include "midieditor/TimeModes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QCursor>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QStatusBar>
#include <QToolTip>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/framework/CommandIds.h"
#include "app/framework/MDIChildWnd.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/WinApp.h"
#include "app/shell/Cantorelle4App.h"
#include "midi/events/MidiNote.h"
#include "midi/file/MidiClipboard.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/ModelSeams.h"
#include "midi/toscore/MidiQuantizer.h"
#include "midi/toscore/ScoreFromMidiEdits.h"
#include "midi/events/MidiChannelEvents.h"
#include "midieditor/dialogs/MidiEventDialog.h"
#include "midieditor/dialogs/SelectPaste.h"
#include "midieditor/dialogs/TrackDialogs.h"
#include "midieditor/dialogs/TrackSettings.h"
#include "view/commands/SynchronizeHint.h"
#include "view/edit/EditKeys.h"
#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "midieditor/dialogs/VelocityDuration.h"
#include "midieditor/views/MidiPianoRoll.h"
#include "view/ScoreEditEngine.h"
#include "midieditor/frames/MidiBaseFrame.h"
#include "playback/PlayHints.h"
#include "undo/UndoTransaction.h"
#include "playback/MidiPlayback.h"
#include "playback/MidiPlayer.h"
#include "view/Cantorelle4Doc.h"
#include "view/palettes/PaletteManager.h"

namespace cant::midieditor {

namespace {

// Red sits in the lowest byte and blue in the third: 0x0000FF gives pure red, 0xFF0000 pure blue.
QColor ToQColor(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
// Cuts toward zero. Drawing and hit testing both turn model units into pixels through this, so a
// rectangle is hit on the same pixels it is drawn on.
int Trunc(double v) { return static_cast<int>(v); }

const QColor kPlayCursorColor(0, 160, 128);
const QColor kBeatColor(128, 128, 224);
const QColor kBarColor(160, 0, 0);
const QColor kStartColor(255, 0, 0);
const QColor kMarkedColor(180, 180, 180);

}  // namespace

// The model keeps the notated and the played values side by side; its "mode 1" is the played
// set, the views' time mode 1 the notated one.
int32_t EventTimeForMode(const CMidiTrackEvent* event, int mode) {
  return mode == 1 ? event->GetTime() : event->GetPlayedTime();
}

int32_t AbsoluteTimeForMode(const CMidiTrackEvent* event, int mode) {
  return mode == 1 ? event->GetAbsoluteTime() : event->GetAbsolutePlayedTime();
}

namespace {
// One flag for all the views, not one per window: switching the mode in one view changes what a
// press does in the others too.
bool g_shuttleMode = false;
}  // namespace

// The mode is kept by the palette manager rather than the view, so it holds for every window at
// once.
bool CMidiViewBase::IsZoomMode() { return (g_paletteManager.GetModeFlags() & palette_mode::kZoom) != 0; }
bool CMidiViewBase::IsShuttleMode() { return g_shuttleMode; }
void CMidiViewBase::SetShuttleMode(bool on) { g_shuttleMode = on; }

CMidiClipboard& TheMidiClipboard() { return cant::midiedit::GetMidiClipboard(); }

namespace {
constexpr uint32_t kStrSnapNotes = 44198;
}  // namespace

CUndoTransaction* CMidiViewBase::BeginSnapNotes(CMidiQuantizer& quantizer) {
  return BeginSnapNotesStep(GetMidiDocument(), quantizer);
}

// Leaves the step open: the caller quantizes and then closes it through EndTrackEditStep. Without
// a document the result is null and the quantizer gets a null target.
CUndoTransaction* BeginSnapNotesStep(CCantorelle4Doc* doc, CMidiQuantizer& quantizer) {
  CUndoTransaction* transaction = doc ? doc->GetTransaction() : nullptr;
  if (transaction) transaction->Begin(kStrSnapNotes);
  quantizer.Init();
  // These fields are set after Init, so they hold whatever values Init gives them.
  quantizer.mode = CMidiQuantizer::kRoundUp;
  quantizer.selectedOnly = true;
  quantizer.target = transaction;
  return transaction;
}

// Closes a step that a track edit has opened. A track linked to a staff has its notation brought
// in line first: from the whole track when no clipboard is given, else from just the bars the
// clipboard touched, and not at all when it touched none. A free track gets its instruments
// assigned again instead.
void EndTrackEditStep(CCantorelle4Doc* doc, CMidiTrack* track, CUndoTransaction* transaction,
                      const CMidiClipboard* clipboard) {
  if (track->GetScoreStaff()) {
    if (!clipboard) ApplyMidiTrackToScore(track, transaction);
    else if (!clipboard->GetTouchedMeasures().empty())
      RebuildScoreMeasuresFromMidi(clipboard->GetTouchedMeasures(), transaction);
    if (CMidiPart* part = track->GetPart()) {
      part->RepaginateScorePart();
      part->RepaginateScorePart();
    }
  } else {
    track->ReassignInstruments(transaction);
  }
  // Ended after the notation or instrument work above, so that one undo takes back the edit and
  // its consequences together. The views are told last, when the model is complete.
  if (transaction) transaction->End();
  if (doc) doc->UpdateAllViews(nullptr, kHintModel);
}

// Returns before a step is begun when nothing is marked, so that a snap without marks leaves no
// empty entry in the undo list.
bool SnapMarkedTrackEvents(CCantorelle4Doc* doc, CMidiTrack* track, int32_t grid) {
  if (!doc || !track || !track->IsAnyMarked()) return false;
  CMidiQuantizer quantizer;
  CUndoTransaction* transaction = BeginSnapNotesStep(doc, quantizer);
  quantizer.QuantizeTrack(track, grid, grid);
  EndTrackEditStep(doc, track, transaction, nullptr);
  return true;
}

// Takes over the step passed in `transaction`: accepting the dialog ends it, cancelling or
// deleting rolls it back, so the caller must not close it again. With a null transaction a
// deletion makes a step of its own. The result is the dialog's code; a null event gives 0, the
// same value as QDialog::Rejected.
int EditMidiEvent(CMidi* midi, CMidiTrackEvent* event, QWidget* parent, CUndoTransaction* transaction,
                  bool withDelete) {
  if (!event) return 0;
  // Only a program change of its own may be deleted from the dialog.
  auto* change = dynamic_cast<CMidiProgramChange*>(event);
  withDelete = withDelete && change && !change->FollowsInstrument();
  CMidiEventDialog dialog(event, parent, withDelete);
  const int result = dialog.exec();
  CUndoTransaction* step = transaction;
  if (result == QDialog::Accepted) {
    if (transaction) transaction->End();
  } else if (result == QDialog::Rejected) {
    if (transaction) transaction->Rollback();
    // Nothing has changed after a cancel, so the views are not updated.
    return result;
  } else if (result == CMidiEventDialog::kDeleteResult) {
    if (transaction) transaction->Rollback();
    else step = midi ? midi->GetUndoTransaction() : nullptr;
    // The rolled-back step may have made the event: then it is gone already.
    if (!transaction) {
      if (step) step->Begin(kStrDeleteMidiEvent);
      event->Delete(step);
      if (step) step->End();
    }
  } else {
    return result;
  }
  if (auto* doc = midi ? dynamic_cast<CCantorelle4Doc*>(midi->GetDocument()) : nullptr)
    doc->UpdateAllViews(nullptr, kHintModel);
  return result;
}

// Hands the score editor a callback, so that it can open the program change dialog of this module.
// The callback's result says whether there was a program change to edit, not whether the user
// accepted the dialog.
void InstallScoreProgramChangeEditor() {
  CScoreEditEngine::SetProgramChangeEditor([](CMidiTrack* track, int32_t tick, int32_t reach) {
    CMidi* midi = track ? track->GetSong() : nullptr;
    // FindOrInsertProgramChange fills this in with a step that is still open. EditMidiEvent then
    // closes it or rolls it back according to the dialog.
    CUndoTransaction* transaction = nullptr;
    CMidiTrackEvent* change = FindOrInsertProgramChange(midi, track, 0, &transaction, tick, nullptr, reach);
    if (!change) {
      // None could be made: the step opened for it is taken back.
      if (transaction) transaction->Rollback();
      return false;
    }
    EditMidiEvent(midi, change, QApplication::activeWindow(), transaction, true);
    return true;
  });
}

// ---- CMidiView ------------------------------------------------------------------------------

int32_t CMidiView::GetSnapTicks() const {
  // At least 1, because SnapTime divides by it.
  const CMidi* midi = GetMidi();
  return midi ? std::max<int32_t>(1, midi->GetSnapTicks()) : 1;
}

// Moves the time to the nearest grid line, or to the candidate when that is strictly nearer. With
// a grid of 120, time 170 rounds to 120 (50 away), but a candidate of 180 is 10 away and wins.
// Exactly half way goes down: 180 becomes 120. Without a song the time comes back unchanged.
int32_t CMidiView::SnapTime(int32_t time, int32_t candidate) const {
  if (!GetMidi()) return time;
  const int32_t c = GetSnapTicks();
  const int32_t r = time % c;
  int32_t rounded = time - r;
  if (r > c / 2) rounded += c;
  // The differences are taken in 64 bits, so that times far apart cannot overflow.
  return std::abs(int64_t{time} - candidate) < std::abs(int64_t{time} - rounded) ? candidate : rounded;
}

bool CMidiView::CanEditEvent(const CMidiTrackEvent* event) const { return event && event->CanEdit(m_timeMode == 1); }

// ---- CMidiScrView ---------------------------------------------------------------------------

void CMidiScrView::OnActivateView(bool activate, CView* activated, CView* deactivated) {
  if (activate) SetMainFrameDocumentMode(30, false);
  CScrView::OnActivateView(activate, activated, deactivated);
  NotifyMidiFrameActivated(this, activate, activated, deactivated);
}

void CMidiScrView::keyPressEvent(QKeyEvent* e) {
  // The space bar plays and pauses, the comma rewinds: the document's transport, as in the
  // score window.
  const bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (const UINT command = plain ? edit_keys::TransportCommandOfKey(e->key()) : 0) {
    // A held key repeats. The repeats are swallowed here without a command, or holding the space
    // bar would switch between play and pause over and over.
    if (CDocument* doc = GetDocument(); doc && !e->isAutoRepeat()) doc->OnCmdMsg(command);
    e->accept();
    return;
  }
  CScrView::keyPressEvent(e);
}

CCantorelle4Doc* CMidiScrView::GetMidiDocument() const { return dynamic_cast<CCantorelle4Doc*>(GetDocument()); }

CMidi* CMidiScrView::GetMidi() const {
  CCantorelle4Doc* doc = GetMidiDocument();
  return doc ? doc->GetMidi() : nullptr;
}

// ---- CMidiViewBase: construction, part, title -------------------------------------------------

CMidiViewBase::CMidiViewBase(QWidget* parent) : CMidiScrView(parent) {
  // paintEvent covers the whole client area with the cached image, so Qt need not clear the
  // background first, which would flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Hovering needs move events while no button is down, and Qt delivers those only with tracking
  // on.
  setMouseTracking(true);
  SetMargins(50, 20);
  // Undo and redo go through UndoStep and are enabled from the history of this view's document.
  for (const bool redo : {false, true})
    MapCommand(
        redo ? ID_EDIT_REDO : ID_EDIT_UNDO, [this, redo](UINT) { UndoStep(redo); },
        [this, redo](CCmdUI& ui) {
          CCantorelle4Doc* doc = GetMidiDocument();
          ui.Enable(doc && (redo ? doc->GetUndoHistory().CanRedo() : doc->GetUndoHistory().CanUndo()));
        });
  // The lists under the Undo and Redo buttons, over this window's document.
  for (const bool redo : {false, true})
    MapCommand(redo ? ID_REDO_LIST_DROPDOWN : ID_UNDO_LIST_DROPDOWN, [redo](UINT) { ShowMainFrameUndoRedoList(redo); });
  MapCommand(
      ID_ZOOM,
      [this](UINT) {
        g_paletteManager.ToggleMode(palette_mode::kZoom);
        // The mode is global, but the redraw reaches just the views of this document.
        if (CCantorelle4Doc* doc = GetMidiDocument()) doc->UpdateAllViews(nullptr, kHintModel);
      },
      [](CCmdUI& ui) { ui.SetCheck(IsZoomMode() ? 1 : 0); });
  MapCommand(
      ID_MIDI_SHUTTLE,
      [this](UINT) {
        g_shuttleMode = !g_shuttleMode;
        if (!g_shuttleMode) {
          // The play cursor line goes with the mode.
          m_playCursor = -1;
          update();
        }
      },
      [](CCmdUI& ui) { ui.SetCheck(g_shuttleMode ? 1 : 0); });
  MapViewBaseCommands();
  // Ticks every 10 ms from a mouse press that starts a drag until the release. It scrolls on while
  // the mouse rests outside the data area.
  m_dragTimer.setInterval(10);
  connect(&m_dragTimer, &QTimer::timeout, this, [this] { OnDragTimer(); });
  // Only the user's own scrolling across is followed by the other views.
  if (QScrollBar* bar = GetScrollBar(SB_HORZ))
    connect(bar, &QScrollBar::actionTriggered, this, [this](int) { SendSynchronizeHint(); });
}

// ---- Commands every graphic MIDI view shares ------------------------------------------------------

namespace {

constexpr UINT kCmdShowActualPlayback = 33216;
constexpr UINT kCmdSynchronize = 22400;
constexpr UINT kCmdSelect = 22458;
constexpr UINT kCmdFileSettings = 22418;
constexpr UINT kCmdSnapFirst = 22401;
constexpr UINT kCmdSnapLast = 22410;
constexpr UINT kCmdSnapDefault = 22404;
// Set while a view is following another one's scroll position. SendSynchronizeHint stays silent
// meanwhile, or two views would keep answering each other.
bool g_syncReceiving = false;

}  // namespace

// The setting is looked up before it is read, so one that was never stored counts as off.
bool CMidiViewBase::IsSynchronizing() {
  IPropertiesOwner* p = cant::GetAppProperties();
  CPropertySet* set = p ? p->GetInternalSet() : nullptr;
  return set && set->FindItem(CSynchronizeHint::kSettingSynchroniseViews) &&
         p->GetBool(CSynchronizeHint::kSettingSynchroniseViews);
}

void CMidiViewBase::SetSynchronizing(bool on) {
  if (IPropertiesOwner* p = cant::GetAppProperties()) p->SetBool(CSynchronizeHint::kSettingSynchroniseViews, on);
}

void CMidiView::OnSnapCommand(UINT id) {
  if (CMidi* midi = GetMidi()) midi->SetSnapCommand(id);
}

// Registers the commands through `map`, so that views with different command tables can share
// them. The handlers keep `this` and `target` as plain pointers, so both must live as long as the
// registered commands. An empty `canShowPlayback` leaves the state of the playback command's
// enabling alone.
void CMidiView::MapSharedCommands(const CommandMapper& map, CView* target, std::function<bool()> canShowPlayback) {
  // The snap grid: the song keeps the command; the views then snap their marked events.
  map(
      kCmdSnapFirst, kCmdSnapLast, [this](UINT id) { OnSnapCommand(id); },
      [this](CCmdUI& ui) {
        CMidi* midi = GetMidi();
        ui.Enable(midi != nullptr);
        // Without a song there is no stored choice, so the default grid carries the check mark.
        ui.SetCheck((midi ? midi->GetSnapCommand() == ui.GetId() : ui.GetId() == kCmdSnapDefault) ? 1 : 0);
      });
  map(
      kCmdShowActualPlayback, kCmdShowActualPlayback,
      [this, target](UINT) {
        // Switches between the notated times (1) and the played times (0); the check mark stands
        // for the played ones. SetMode does not redraw by itself, so the hint follows.
        SetMode(m_timeMode == 0 ? 1 : 0);
        Redraw(target, kHintModel, nullptr);
      },
      [this, canShowPlayback](CCmdUI& ui) {
        if (canShowPlayback) ui.Enable(canShowPlayback());
        ui.SetCheck(m_timeMode == 0 ? 1 : 0);
      });
  map(
      kCmdSynchronize, kCmdSynchronize,
      [](UINT) { CMidiViewBase::SetSynchronizing(!CMidiViewBase::IsSynchronizing()); },
      [](CCmdUI& ui) { ui.SetCheck(CMidiViewBase::IsSynchronizing() ? 1 : 0); });
  map(
      kCmdSelect, kCmdSelect,
      [this, target](UINT) {
        CMidi* midi = GetMidi();
        if (!midi) return;
        // A view of a single track limits the dialog to that track; the others pass null.
        auto* perTrack = dynamic_cast<CMidiPerTrackView*>(this);
        CMidiSelectionDialog dialog(
            midi, perTrack ? perTrack->GetTrack() : nullptr, target,
            [this](int32_t time, int32_t candidate) { return SnapTime(time, candidate); }, GetSnapTicks());
        dialog.exec();
      },
      {});
}

// The choice between notated and played times is offered only when the document has both a MIDI
// song and a score of its own.
CMidiScrView::CMidiScrView(QWidget* parent) : CScrView(parent) {
  MapSharedCommands([this](UINT first, UINT last, Handler handler,
                           UpdateHandler update) { MapCommandRange(first, last, handler, update); },
                    this, [this] {
                      CCantorelle4Doc* doc = GetMidiDocument();
                      return doc && doc->HasOwnMidi() && doc->HasOwnScore();
                    });
}

// The song must take the new grid first, since the marked notes are then snapped to the grid the
// song holds.
void CMidiViewBase::OnSnapCommand(UINT id) {
  CMidiScrView::OnSnapCommand(id);
  SnapMarkedNotes();
}

void CMidiViewBase::MapViewBaseCommands() {
  MapCommand(kCmdFileSettings, [this](UINT) {
    CMidiSystem* first = m_part ? m_part->GetFirstSystem() : nullptr;
    CMidiMeasure* measure = first ? GetSystemMeasure(first, -1) : nullptr;
    EditFileSettings(m_part, measure ? measure->GetTrack() : nullptr);
  });
}

// The dialog only collects values. The part is changed after it was accepted, so cancelling leaves
// it untouched.
void CMidiViewBase::EditFileSettings(CMidiPart* part, CMidiTrack* track) {
  if (!part) return;
  CMidiFileDialog dialog(part, cant::midiedit::ScoreInstrumentSystem(part->GetSong()), this);
  if (dialog.exec() == QDialog::Accepted) cant::midiedit::ApplyFileSettings(part, track, dialog.GetValues());
}

// `dataX` is in scrolled pixels from the start of the data, not in ticks or client pixels. True
// means that there was a bar at that place, even when the dialog was cancelled.
bool CMidiViewBase::EditSystemAt(int dataX) {
  CMidiSystem* system = SystemAtX(dataX);
  if (!system) return false;
  CMidiSystemDialog dialog(system, this);
  if (dialog.exec() == QDialog::Accepted)
    cant::midiedit::ApplySystemSettings(system, GetSystemMeasure(system, -1), m_part != nullptr, dialog.GetValues());
  return true;
}

// The margins split the client area in four: the corner opens the file settings, the left margin
// does nothing, and the ruler and the data area edit the event under the mouse. A double click in
// the ruler that meets no editable marker opens the settings of the bar there.
void CMidiViewBase::OnLButtonDblClk(CPoint p) {
  if (IsZoomMode() || IsDragging() || m_dragActive) return;
  const int lm = GetLeftMargin(), tm = GetTopMargin();
  if (p.x < lm && p.y < tm) {
    // The corner: the file settings of the shown part.
    OnCmdMsg(kCmdFileSettings);
    return;
  }
  if (p.x <= lm) return;
  const bool inRuler = p.y < tm;
  CMidiTrackEvent* event = m_hover ? m_hover->GetEvent() : nullptr;
  CMidiTrack* track = event ? event->GetTrack() : nullptr;
  // Events are edited by their notated values only, so with played times shown (mode 0) a double
  // click on a note does nothing.
  if (m_timeMode == 1 && event && track && cant::midiedit::IsTrackEditable(track)) {
    const bool marker = dynamic_cast<CMidiPChRect*>(m_hover) != nullptr;
    // Program change markers belong to the ruler and other events to the data area. Both sides
    // must agree: a marker in the ruler or a note in the data passes, a mixed pair does not.
    if (inRuler == marker) {
      EditMidiEvent(GetMidi(), event, this, nullptr, true);
      return;
    }
  }
  if (inRuler) EditSystemAt(p.x + GetScrollPosition().x - lm);
}

// Sends the time at the left edge of the data to the document's other views. It does nothing when
// synchronizing is off or while this scroll itself follows another view.
void CMidiViewBase::SendSynchronizeHint() {
  CCantorelle4Doc* doc = GetMidiDocument();
  if (!m_part || !doc || g_syncReceiving || !IsSynchronizing()) return;
  // The left margin is where the data begins, so this is the scroll position in ticks: 300 pixels
  // at a zoom of 0.25 give tick 1200.
  const int32_t time = ClientToModel(GetLeftMargin(), 0).x;
  if (time < 0) return;
  CSynchronizeHint hint(m_part->GetPartIndex(), time);
  doc->UpdateAllViews(this, kHintSynchronize, &hint);
}

bool CMidiViewBase::UndoStep(bool redo) { return cant::midiedit::UndoSongStep(GetMidiDocument(), redo); }

CMidiViewBase::~CMidiViewBase() {
  // The hover pointers refer to rectangles owned by m_rows, so they are dropped before the rows
  // are.
  ClearHover();
  m_rows.clear();
}

// Null when the view stands in a frame that does not keep several panes in step. Callers test for
// that and then simply change this view alone.
CFrameSyncTarget* CMidiViewBase::GetFrameSync() const {
  return dynamic_cast<CFrameSyncTarget*>(GetParentFrame());
}

// Sets the part, the title and the other panes, but builds no layout: that comes with the next
// kHintModel.
void CMidiViewBase::SetPart(CMidiPart* part) {
  m_part = part;
  UpdateTitle();
  if (CFrameSyncTarget* sync = GetFrameSync()) sync->SyncPart(this);
}

// An unchanged mode returns early, which also stops a frame that passes the mode on to its panes
// from being called again by them. The picture is left to the caller.
void CMidiViewBase::SetMode(int mode) {
  if (mode == m_timeMode) return;
  m_timeMode = mode;
  if (CFrameSyncTarget* sync = GetFrameSync()) sync->SyncMode(this);
}

std::string CMidiViewBase::MakeTitleText() const { return m_part ? m_part->GetDisplayName(false) : std::string(); }

// The text is stored even when there is no frame yet to show it.
void CMidiViewBase::UpdateTitle() {
  m_titleText = MakeTitleText();
  CMDIChildWnd* frame = GetParentFrame();
  if (!frame || !GetDocument()) return;
  frame->SetTitleSuffix(m_titleText.empty() ? std::string() : " : " + m_titleText);
}

void CMidiViewBase::OnInitialUpdate() {
  CMidi* midi = GetMidi();
  if (midi && !m_part && midi->GetPartCount() > 0) SetPart(midi->GetPart(0));
  // A song without a score is shown by its notated times, mode 1, which is also the mode in which
  // events can be marked and dragged.
  if (midi && !midi->GetScore()) m_timeMode = 1;
  CView::OnInitialUpdate();
  OnUpdate(nullptr, kHintModel, nullptr);
}

// ---- Layout ----------------------------------------------------------------------------------

void CMidiViewBase::ClearHover() {
  m_hover = nullptr;
  m_previousHover = nullptr;
  m_hitPart = 0;
}

// Builds one rectangle for each row and bar in model units. The rows are indexed by their row
// number, so entries below the first row stay empty and readers start at max(0, GetFirstRow()).
void CMidiViewBase::RebuildLayout() {
  ClearHover();
  m_rows.clear();
  if (!m_part) return;
  const int first = GetFirstRow();
  const int count = GetRowCount();
  if (count <= 0) return;
  m_rows.resize(static_cast<size_t>(count));
  int32_t x = 0;
  for (CMidiSystem* system = m_part->GetFirstSystem(); system; system = system->GetNext()) {
    const int32_t width = system->GetBarTicks();
    // One system can stand for several equal bars: with 1920 ticks and a count of 3 the bars begin
    // at 0, 1920 and 3840, all showing the same measure.
    for (int32_t b = 0; b < system->GetBarCount(); ++b, x += width) {
      int32_t top = 0;
      for (int r = std::max(0, first); r < count; ++r) {
        const int32_t bottom = top + GetRowHeight(r);
        CMidiMeasure* measure = GetSystemMeasure(system, r);
        auto bar = std::make_unique<CMidiMeasureRect>(measure, this);
        // A bar without a measure still gets its rectangle, so that the ruler, the grid and the
        // hit tests find no gap in the row.
        bar->SetRect(x, top, x + width, bottom);
        if (measure) FillBarRects(*bar, measure, r);
        m_rows[static_cast<size_t>(r)].push_back(std::move(bar));
        top = bottom;
      }
    }
  }
}

// Works out the scroll range from the part's length and the summed row heights at the present
// zoom. It must run again after each change of zoom, length or rows.
void CMidiViewBase::UpdateScrollSizes() {
  CMidi* midi = GetMidi();
  m_length = midi ? midi->GetMaxPartLength() : 0;
  if (m_part) m_length = m_part->GetLengthTicks();
  // Summed in 64 bits before the zoom is applied, as many tall rows could exceed 32.
  int64_t rows = 0;
  for (int i = std::max(0, GetFirstRow()); i < GetRowCount(); ++i) rows += GetRowHeight(i);
  const int height = Trunc(static_cast<double>(rows) * m_vz);
  const int width = Trunc(m_length * m_hz);
  const int first = GetRowCount() > 0 ? GetRowHeight(std::max(0, GetFirstRow())) : 0;
  // A scroll step is one tick across, at least a pixel, and half the first row down: a row of 256
  // units at zoom 0.05 is 12.8 pixels high and gives a step of 7.
  SetScrollSizes(width, height, static_cast<int>(std::ceil(m_hz)),
                 std::max(1, static_cast<int>(std::ceil(first * m_vz * 0.5))));
  Invalidate();
}

// ---- Zoom and margins --------------------------------------------------------------------------

void CMidiViewBase::SetHorizontalZoom(double z) {
  z = std::clamp(z, m_hzMin, m_hzMax);
  if (z != m_hz) m_hzChanged = true;
  m_hz = z;
  UpdateScrollSizes();
  if (CFrameSyncTarget* sync = GetFrameSync()) sync->SyncGeometry(this);
}

// Unlike the horizontal one, this leaves the scroll range to the caller. The result is the changed
// flag, which lasts until the next drawing, so it can be true for an earlier change as well.
bool CMidiViewBase::SetVerticalZoom(double z) {
  z = std::clamp(z, m_vzMin, m_vzMax);
  if (z != m_vz) m_vzChanged = true;
  m_vz = z;
  return m_vzChanged;
}

void CMidiViewBase::SetZoom(double hz, double vz) {
  SetHorizontalZoom(hz);
  SetVerticalZoom(vz);
  // Needed again: the call inside SetHorizontalZoom still used the old vertical zoom.
  UpdateScrollSizes();
  Invalidate();
}

// Sets the zoom and scrolls so that the data under client point x, y comes to the middle of the
// data area.
void CMidiViewBase::ZoomAround(double hz, double vz, int x, int y) {
  const CPoint s = GetScrollPosition();
  const int lm = GetLeftMargin(), tm = GetTopMargin();
  // The point is taken in model units with the old zoom; once m_hz and m_vz have changed it could
  // not be recovered.
  const double mx = (s.x + x - lm) / m_hz;
  const double my = (s.y + y - tm) / m_vz;
  SetHorizontalZoom(hz);
  SetVerticalZoom(vz);
  UpdateScrollSizes();
  const CRect c = GetClientRect();
  // Example: with a left margin of 50 and a client width of 550 the middle lies 250 pixels into
  // the data. Tick 4000 at zoom 0.25 is pixel 1000, so the view scrolls to 750.
  const int hpos = Trunc(m_hz * mx) - ((c.left + lm + c.right) / 2 - lm);
  const int vpos = Trunc(m_vz * my) - ((c.top + tm + c.bottom) / 2 - tm);
  ScrollToPosition(std::max(0, hpos), std::max(0, vpos));
  Invalidate();
}

void CMidiViewBase::ZoomIn() {
  const CRect c = GetClientRect();
  ZoomAround(m_hz * 2, m_vz * 2, c.Width() / 2, c.Height() / 2);
}

void CMidiViewBase::ZoomOut() {
  const CRect c = GetClientRect();
  ZoomAround(m_hz / 2, m_vz / 2, c.Width() / 2, c.Height() / 2);
}

// Picks the zoom at which the band just fills the data area: 2000 ticks in 500 free pixels give
// 0.25. The two directions are worked out separately, so the proportions may change.
void CMidiViewBase::ZoomToRect(const CRect& rect) {
  CRect m = ClientRectToModel(rect);
  m.NormalizeRect();
  const CRect c = GetClientRect();
  // A band under one model unit zooms as far as one unit allows (the limits clamp it).
  const double w = std::max(1, m.Width());
  const double h = std::max(1, m.Height());
  const CPoint centre = rect.CenterPoint();
  ZoomAround((c.Width() - GetLeftMargin()) / w, (c.Height() - GetTopMargin()) / h, centre.x, centre.y);
}

// Never under 5 pixels, so that the edge can still be grabbed. The flag makes the next drawing
// choose the ruler font anew.
void CMidiViewBase::SetTopMargin(int pixels) {
  SetMargins(GetLeftMargin(), std::max(5, pixels));
  m_topMarginChanged = true;
  Invalidate();
}

void CMidiViewBase::SetLeftMargin(int pixels) {
  SetMargins(std::max(5, pixels), GetTopMargin());
  m_leftMarginChanged = true;
  // The data area changes its width with the margin, so the scroll range and the other panes
  // follow.
  UpdateScrollSizes();
  if (CFrameSyncTarget* sync = GetFrameSync()) sync->SyncGeometry(this);
}

// Works out the zoom that makes a row `height` units tall in today's scale, without applying it.
// The change is shared by the rows from the first to this one, so the dragged line lands under the
// mouse. With 256-unit rows, stretching row 3 to 384 adds 128 over 4 rows, 32 each: the zoom grows
// by 288/256, and the line moves by 128.
int CMidiViewBase::ResizeRow(int row, int height, double* newZoom) const {
  const int h = GetRowHeight(row);
  const int f = GetFirstRow();
  double z = m_vz;
  // A row without height cannot share out a change; the zoom stays.
  if (h > 0 && row >= f) z = ((static_cast<double>(height) - h) / (row - f + 1) + h) * m_vz / h;
  if (newZoom) *newZoom = std::clamp(z, m_vzMin, m_vzMax);
  return f;
}

// ---- Coordinates ---------------------------------------------------------------------------------

CPoint CMidiViewBase::ModelToClient(int32_t time, int32_t value) const {
  const CPoint s = GetScrollPosition();
  return {Trunc(time * m_hz) + GetLeftMargin() - s.x, Trunc(value * m_vz) + GetTopMargin() - s.y};
}

// Points in the margins or before the start give negative values, which is why callers that need a
// time clamp it to 0.
CPoint CMidiViewBase::ClientToModel(int x, int y) const {
  const CPoint s = GetScrollPosition();
  return {Trunc((s.x + x - GetLeftMargin()) / m_hz), Trunc((s.y + y - GetTopMargin()) / m_vz)};
}

CRect CMidiViewBase::ModelRectToClient(const CRect& r) const {
  const CPoint a = ModelToClient(r.left, r.top), b = ModelToClient(r.right, r.bottom);
  return {a.x, a.y, b.x, b.y};
}

CRect CMidiViewBase::ClientRectToModel(const CRect& r) const {
  const CPoint a = ClientToModel(r.left, r.top), b = ClientToModel(r.right, r.bottom);
  return {a.x, a.y, b.x, b.y};
}

// Both borders count, so a value on the line between two rows belongs to the upper one. All bars
// of a row share their top and bottom, so looking at the first is enough. Returns -1 outside the
// rows.
int CMidiViewBase::RowAtY(int y) const {
  const int value = ClientToModel(0, y).y;
  for (int r = std::max(0, GetFirstRow()); r < GetRowCount() && r < static_cast<int>(m_rows.size()); ++r) {
    const BarList& bars = m_rows[static_cast<size_t>(r)];
    if (!bars.empty() && bars.front()->top <= value && value <= bars.front()->bottom) return r;
  }
  return -1;
}

// Takes scrolled pixels. The right end is excluded, so a point on a bar line belongs to the bar
// that starts there.
CMidiSystem* CMidiViewBase::SystemAtX(int x) const {
  const int first = GetFirstRow();
  if (first < 0 || first >= static_cast<int>(m_rows.size())) return nullptr;
  for (const auto& bar : m_rows[static_cast<size_t>(first)])
    if (Trunc(bar->left * m_hz) <= x && x < Trunc(bar->right * m_hz))
      return bar->GetMeasure() ? bar->GetMeasure()->GetSystem() : nullptr;
  return nullptr;
}

// ---- Play cursor and position -------------------------------------------------------------------

void CMidiViewBase::SetPlayCursor(int32_t time, bool forward, int kind) {
  if (time >= 0) {
    const int x = ModelToClient(time, 0).x;
    if (x >= GetClientRect().right || x < GetLeftMargin()) ScrollToTime(time, forward, kind, GetClientRect().Width() / 10);
  }
  m_playCursor = time;
  update();
}

// Kind 1 turns the page: the time goes to the left edge when moving forward and to the right edge
// when moving back. Kind 2 scrolls just far enough to show the time with `margin` pixels to spare.
// With a width of 1000, a left margin of 50, a spare margin of 100 and the time at pixel 2000,
// kind 1 gives 2000 or 1050 and kind 2 gives 1150 or 1900.
void CMidiViewBase::ScrollToTime(int32_t time, bool forward, int kind, int margin) {
  if (kind != 1 && kind != 2) return;
  const int cw = GetClientRect().Width();
  const int px = Trunc(time * m_hz);
  int pos;
  if (kind == 1) pos = forward ? px : px - cw + GetLeftMargin();
  else pos = forward ? px - cw + GetLeftMargin() + margin : px - margin;
  HScrollTo(SB_THUMBTRACK, std::max(0, pos));
  Invalidate();
  if (CFrameSyncTarget* sync = GetFrameSync()) sync->SyncGeometry(this);
}

void CMidiViewBase::SetPositionAt(int32_t time) {
  CMidi* midi = GetMidi();
  if (!midi) return;
  // The candidate 0 is itself on the grid, so the grid alone decides where the position lands.
  midi->SetPlayStartPosition(SnapTime(time, 0));
  if (CCantorelle4Doc* doc = GetMidiDocument()) doc->UpdateMidiViews(this, kHintPlayStart, nullptr);
}

// ---- Hints -----------------------------------------------------------------------------------------

void CMidiViewBase::OnUpdate(CView* sender, intptr_t hint, void* object) {
  if (!m_part) return;
  switch (hint) {
    case kHintModel: {
      UpdateScrollSizes();
      // The event is remembered instead of its rectangle, because RebuildLayout destroys all
      // rectangles. Its new one is then made hot, so that a redraw under a resting mouse keeps the
      // highlight.
      CMidiTrackEvent* hovered = m_hover ? m_hover->GetEvent() : nullptr;
      RebuildLayout();
      if (hovered)
        if (auto* rect = dynamic_cast<CMidiRect*>(hovered->FindViewRect(this))) {
          m_hover = rect;
          rect->SetHot(true);
        }
      Invalidate();
      break;
    }
    case kHintPlayHighlight: {
      auto* h = static_cast<CPlayHighlight*>(object);
      CMidiTrackEvent* event = h ? h->m_event : nullptr;
      CMidiTrack* track = event ? event->GetTrack() : nullptr;
      if (!track || track->GetPart() != m_part) break;
      // With notated times shown it is the main event that lights up in place of the one being
      // played.
      if (m_timeMode == 1) event = event->GetMainEvent();
      if (auto* rect = dynamic_cast<CMidiRect*>(event->FindViewRect(this))) {
        rect->SetHot(h->m_on != 0);
        Invalidate();
      }
      break;
    }
    case kHintPlayTime: {
      auto* h = static_cast<CPlayTimeHint*>(object);
      if (!h || !h->m_playing) break;
      const int32_t t = h->GetPartTick(m_part);
      // Scrubbing scrolls by the smallest amount that keeps the cursor in view, normal playing by
      // whole pages.
      SetPlayCursor(t, h->m_forward, h->m_scrub ? 2 : 1);
      if (t < 0) {
        Invalidate();
        repaint();
      }
      break;
    }
    // These change marks, the start line or what is shown around them, but move no rectangle: a
    // new picture is enough.
    case kHintBeforeTrackRemoval:
    case kHintAfterTrackRemoval:
    case kHintMarks:
    case kHintPlayStart:
      Invalidate();
      break;
    case kHintBeforePartRemoval: {
      auto* h = static_cast<CMidiPartRemoveHint*>(object);
      if (!h || h->m_part != m_part) break;
      CMidi* midi = GetMidi();
      CMidiPart* other = nullptr;
      if (midi) {
        // The hint comes before the removal, so the index still counts the part that goes. The
        // next part is preferred, then the previous one.
        const int index = m_part->GetPartIndex();
        if (index + 1 < midi->GetPartCount()) other = midi->GetPart(index + 1);
        else if (index > 0) other = midi->GetPart(index - 1);
      }
      if (!other) {
        // deleteLater, as the frame must not be destroyed while one of its views is still handling
        // the hint.
        if (CMDIChildWnd* frame = GetParentFrame()) frame->deleteLater();
        m_part = nullptr;
        return;
      }
      SetPart(other);
      OnUpdate(sender, kHintModel, nullptr);
      break;
    }
    case kHintAfterPartRemoval:
    case kHintPartInserted:
      UpdateTitle();
      break;
    case kHintSynchronize: {
      auto* h = static_cast<CSynchronizeHint*>(object);
      if (!h || h->GetPosition() < 0 || h->GetPartNumber() != m_part->GetPartIndex()) break;
      // Following another view starts no echo of its own.
      const bool receiving = g_syncReceiving;
      g_syncReceiving = true;
      // The reverse of SendSynchronizeHint: the tick goes back to the left edge of the data at
      // this view's own zoom.
      HScrollTo(SB_THUMBTRACK, Trunc(h->GetPosition() * m_hz));
      Invalidate();
      repaint();
      if (CFrameSyncTarget* sync = GetFrameSync()) sync->SyncGeometry(this);
      g_syncReceiving = receiving;
      break;
    }
    case kHintTransport: {
      CMidi* midi = GetMidi();
      IMidiPlayer* player = midi ? midi->PeekPlayer() : nullptr;
      // Playing has ended or not begun, so the cursor line is taken away.
      if (!player || player->IsWaitingToStart()) {
        m_playCursor = -1;
        update();
      }
      break;
    }
    default:
      break;
  }
}

// ---- CMidiTrackViewBase ----------------------------------------------------------------------------

void CMidiTrackViewBase::SetPart(CMidiPart* part) {
  // Cleared first, because the base call makes the title from m_track, which would still be a
  // track of the former part. The title is made again below, once the new track is known.
  m_track = nullptr;
  CMidiViewBase::SetPart(part);
  if (!part) return;
  // Track 1 when the part keeps its conductor track in slot 0, else track 0.
  const int count = part->GetTrackCount();
  // A part that holds nothing but a conductor track leaves m_track null, and the view then ignores
  // hints and edits.
  if (count >= 2 && part->GetTrack(0)->IsConductor()) m_track = part->GetTrack(1);
  else if (count >= 1 && !part->GetTrack(0)->IsConductor()) m_track = part->GetTrack(0);
  UpdateTitle();
}

void CMidiTrackViewBase::SetTrack(CMidiTrack* track) {
  if (track == m_track) return;
  m_track = nullptr;
  // The base version on purpose: the override of this class would choose a track of its own. The
  // panes are synchronized again further down, when m_track is right.
  if (track) CMidiViewBase::SetPart(track->GetPart());
  m_track = track;
  UpdateTitle();
  if (CFrameSyncTarget* sync = GetFrameSync()) sync->SyncPart(this);
  OnTrackShown();
}

std::string CMidiTrackViewBase::MakeTitleText() const {
  return m_track ? m_track->GetDisplayName(false) : std::string();
}

void CMidiTrackViewBase::OnUpdate(CView* sender, intptr_t hint, void* object) {
  if (!m_track) return;
  if (hint == kHintBeforeTrackRemoval) {
    auto* h = static_cast<CMidiTrackRemoveHint*>(object);
    // The removal of another track does not concern this view and is not passed on to the base.
    if (!h || h->m_track != m_track) return;
    CMidi* midi = GetMidi();
    // Asked for while the track is still in the song, as its neighbours can no longer be found
    // from it afterwards.
    CMidiTrack* other = midi ? midi->GetNextTrack(m_track) : nullptr;
    if (!other && midi) other = midi->GetPreviousTrack(m_track);
    if (!other) {
      // The last track goes: so does the window.
      m_track = nullptr;
      if (CMDIChildWnd* frame = GetParentFrame()) frame->deleteLater();
      return;
    }
    SetTrack(other);
  } else if (hint == kHintAfterTrackRemoval || hint == kHintTrackInserted) {
    UpdateTitle();
    return;
  }
  CMidiViewBase::OnUpdate(sender, hint, object);
}

// ---- Editing the track ---------------------------------------------------------------------------

namespace {
constexpr uint32_t kStrPaste = 44093;
constexpr uint32_t kStrCut = 44183;
constexpr uint32_t kStrVelocitiesDurations = 44200;
}  // namespace

// The common frame of the track edits: opens the step, runs `edit` and either rolls back when that
// returns false or closes the step with the notation updated. `clipboard` limits the update to the
// bars it touched; null means the whole track.
bool CMidiTrackViewBase::RunTrackEdit(uint32_t stepId, const std::function<bool()>& edit,
                                      const CMidiClipboard* clipboard) {
  CCantorelle4Doc* doc = GetMidiDocument();
  CMidi* midi = GetMidi();
  if (!m_track || !doc || !midi) return false;
  // Kept in a local, so that the step is closed on the track it was begun for.
  CMidiTrack* track = m_track;
  CUndoTransaction* transaction = midi->GetUndoTransaction();
  if (transaction) transaction->Begin(stepId);
  if (!edit()) {
    // A failed clipboard call has rolled the whole step back already.
    if (transaction) transaction->Rollback();
    return false;
  }
  EndTrackEditStep(doc, track, transaction, clipboard);
  return true;
}

bool CMidiTrackViewBase::CopySelection() { return cant::midiedit::CopyTrackToClipboard(m_track); }

// The same clipboard receives the cut events and tells EndTrackEditStep which bars were touched,
// so it has to outlive the whole edit.
bool CMidiTrackViewBase::CutInto(CMidiClipboard& clipboard) {
  return RunTrackEdit(
      kStrCut,
      [this, &clipboard]() {
        m_track->TakeMarkForOperationAll(true);
        return clipboard.CutTrack(m_track);
      },
      &clipboard);
}

bool CMidiTrackViewBase::CutSelection() { return CutInto(TheMidiClipboard()); }

bool CMidiTrackViewBase::DeleteSelection() {
  // The cut goes to a clipboard of its own, so that the shared one keeps its content.
  CMidiClipboard scratch;
  return CutInto(scratch);
}

bool CMidiTrackViewBase::PasteAt(int32_t time) {
  return RunTrackEdit(kStrPaste, [this, time]() { return cant::midiedit::PasteIntoTrack(m_track, time); },
                      &TheMidiClipboard());
}

bool CMidiTrackViewBase::PasteSpecial(int32_t time, QWidget* parent) {
  return RunTrackEdit(
      kStrPaste, [this, time, parent]() { return cant::midiedit::PasteSpecialIntoTrack(m_track, time, parent); },
      &TheMidiClipboard());
}

// False means no track or a failed edit. A cancelled dialog counts as handled and returns true, as
// do the values 100 and 100, which would change nothing and so open no step.
bool CMidiTrackViewBase::EditVelocityDuration(QWidget* parent) {
  if (!m_track) return false;
  CMidiVelocityDurationDialog dialog(parent);
  if (dialog.exec() != QDialog::Accepted) return true;
  const uint32_t velocity = dialog.GetVelocityPercent(), duration = dialog.GetDurationPercent();
  if (velocity == 100 && duration == 100) return true;
  // A track the user may not change is left alone.
  if (!cant::midiedit::IsTrackEditable(m_track)) return true;
  return RunTrackEdit(
      kStrVelocitiesDurations,
      [this, velocity, duration]() { return cant::midiedit::ApplyVelocityDuration(m_track, velocity, duration); },
      nullptr);
}

// ---- Drawing ------------------------------------------------------------------------------------

void CMidiViewBase::Invalidate() {
  m_stale = true;
  update();
}

void CMidiViewBase::UpdateFonts() {
  const int d = std::max(1, logicalDpiY());
  // Limits a pixel height to a size in points: at 96 dpi with a limit of 12, 40 pixels are 30
  // points and become 16 pixels. The result is at least 1, since Qt refuses a pixel size of 0.
  const auto capped = [d](int h, int maxPoints) {
    if (h * 72 / d > maxPoints) h = maxPoints * d / 72;
    return std::max(1, h);
  };
  // The row font follows the vertical zoom and the ruler font the top margin, so each is set only
  // after its own measure has changed.
  if (m_vzChanged) {
    const int h = capped(Trunc(GetNominalRowHeight() * m_vz) - 2, m_maxRowFontPoints);
    if (h != m_rowFont.pixelSize()) m_rowFont.setPixelSize(h);
  }
  if (m_topMarginChanged) {
    const int h = capped(2 * GetTopMargin() / 3, m_maxRulerFontPoints);
    if (h != m_rulerFont.pixelSize()) m_rulerFont.setPixelSize(h);
  }
}

// Returns the picture of the visible area without the overlay, drawn again only when it is stale
// or the client size has changed.
const QImage& CMidiViewBase::RenderImage() {
  const CRect c = GetClientRect();
  const QSize size(std::max(1, c.Width()), std::max(1, c.Height()));
  if (!m_stale && m_image.size() == size) return m_image;
  if (m_image.size() != size) m_image = QImage(size, QImage::Format_RGB32);
  UpdateFonts();
  {
    // The painter lives in its own block, so that it has finished with the image before the image
    // is handed out.
    QPainter dc(&m_image);
    DrawAll(dc);
  }
  m_stale = false;
  // Reset after the drawing, because UpdateFonts reads them on the way.
  m_leftMarginChanged = m_topMarginChanged = m_hzChanged = m_vzChanged = false;
  return m_image;
}

void CMidiViewBase::paintEvent(QPaintEvent*) {
  const QImage& image = RenderImage();
  QPainter p(this);
  p.drawImage(0, 0, image);
  DrawOverlay(p);
}

void CMidiViewBase::resizeEvent(QResizeEvent* e) {
  CMidiScrView::resizeEvent(e);
  Invalidate();
}

bool CMidiViewBase::OnScroll(UINT code, int position, bool doScroll) {
  const bool r = CMidiScrView::OnScroll(code, position, doScroll);
  // The image holds just the visible section, so each scroll makes it stale.
  Invalidate();
  return r;
}

void CMidiViewBase::DrawOverlay(QPainter& dc) {
  if (m_playCursor >= 0) {
    const int x = ModelToClient(m_playCursor, 0).x;
    const int lm = GetLeftMargin();
    // A cursor left of the data would run through the row headers, so it is not drawn there.
    if (x > lm && x <= lm + GetTotalWidth()) {
      dc.setPen(QPen(kPlayCursorColor, 1));
      dc.drawLine(x, 0, x, GetTopMargin() + std::min(GetTotalHeight(), GetClientRect().Height()));
    }
  }
  // m_firstFeedback stays true until the mouse moves, so a mere click shows no band or line.
  if (m_rubberBand && !m_firstFeedback) {
    dc.setPen(QPen(QColor(128, 128, 128), 1));
    dc.setBrush(Qt::NoBrush);
    CRect band(m_press.x, m_press.y, m_last.x, m_last.y);
    band.NormalizeRect();
    dc.drawRect(band.left, band.top, band.Width(), band.Height());
  }
  if (m_separatorDrag && !m_firstFeedback) {
    dc.setPen(QPen(QColor(128, 128, 128), 1));
    const CRect c = GetClientRect();
    // An armed row means that a horizontal line is being dragged; otherwise it is a column's
    // vertical one.
    if (m_armedRow >= 0) dc.drawLine(0, m_last.y, c.Width(), m_last.y);
    else dc.drawLine(m_last.x, 0, m_last.x, c.Height());
  }
  if (m_hasFeedback) {
    CRect r = ModelRectToClient(m_feedback);
    r.NormalizeRect();
    // Keeps the outline of a dragged note out of the ruler and the row headers.
    dc.setClipRect(GetLeftMargin(), GetTopMargin(), GetClientRect().Width(), GetClientRect().Height());
    dc.setPen(QPen(QColor(128, 128, 128), 1));
    dc.setBrush(Qt::NoBrush);
    dc.drawRect(r.left, r.top, r.Width(), r.Height());
  }
}

// The rectangle is in model units, so the outline stays on its data when the view scrolls during
// the drag.
void CMidiViewBase::SetDragFeedback(const CRect& modelRect) {
  m_feedback = modelRect;
  m_hasFeedback = true;
  update();
}

// Paints the margins first and the data area last. Each section sets its own shift, so the drawing
// methods work in scrolled pixels from the start of the data and need not know the margins.
void CMidiViewBase::DrawAll(QPainter& dc) {
  GetMidi();
  const CRect c = GetClientRect();
  const CPoint s = GetScrollPosition();
  const int lm = GetLeftMargin(), tm = GetTopMargin();
  const int totalW = GetTotalWidth(), totalH = GetTotalHeight();
  const int b = std::min(c.Height(), totalH + tm);
  dc.resetTransform();
  dc.fillRect(0, 0, c.Width(), c.Height(), Qt::white);
  dc.fillRect(lm, tm, c.Width() - lm, b - tm, ToQColor(m_background));
  dc.fillRect(0, 0, lm, c.Height(), Qt::white);
  dc.fillRect(0, 0, c.Width(), tm, Qt::white);
  const QPen frame(Qt::black, 2);
  dc.setPen(frame);
  dc.setBrush(Qt::NoBrush);
  dc.drawRect(0, 0, std::max(totalW + lm, c.Width()) + 1, tm);
  dc.drawRect(0, 0, lm, totalH + tm + 1);
  // The ruler scrolls across but not down; the row headers below do the opposite, and the corner
  // stays where it is.
  dc.translate(lm - s.x, 0);
  dc.setFont(m_rulerFont);
  DrawTimeRuler(dc);
  dc.resetTransform();
  dc.translate(0, tm - s.y);
  dc.setFont(m_rowFont);
  DrawRowHeaders(dc);
  dc.resetTransform();
  dc.setPen(frame);
  dc.setBrush(Qt::NoBrush);
  dc.drawRect(0, 0, lm, tm);
  // Notes and grid lines that are partly scrolled out must not paint over the ruler and the
  // headers drawn before.
  dc.setClipRect(lm, tm, std::max(totalW + lm, c.Width()) + 1 - lm, totalH + 1);
  dc.translate(lm - s.x, tm - s.y);
  // Marked areas go under the grid, and the notes on top of both.
  DrawBackground(dc);
  DrawGrid(dc);
  DrawRects(dc);
  dc.setClipping(false);
  dc.resetTransform();
}

// Numbers the bars from 1 by counting the bars of the first row. Bars left of the window are not
// drawn but still counted, so the visible numbers stay right.
void CMidiViewBase::DrawTimeRuler(QPainter& dc) {
  const int first = GetFirstRow();
  if (first < 0 || first >= static_cast<int>(m_rows.size())) return;
  const int vl = VisibleLeft(), vr = VisibleRight();
  int number = 1;
  int xl = 0, xr = 0;
  CMidiSystem* system = nullptr;
  for (const auto& bar : m_rows[static_cast<size_t>(first)]) {
    xl = Trunc(bar->left * m_hz);
    xr = Trunc(bar->right * m_hz);
    if (xl > vr) return;
    system = bar->GetMeasure() ? bar->GetMeasure()->GetSystem() : nullptr;
    if (xr >= vl) DrawRulerLabel(dc, system, xl, xr, number);
    ++number;
  }
  // Bars of the last width go on numbering up to the right edge.
  const int w = xr - xl;
  // A width of zero would never reach the right edge in the loop below.
  if (w <= 0) return;
  for (xl = xr; xl <= vr; xl += w, ++number)
    if (xl + w >= vl) DrawRulerLabel(dc, system, xl, xl + w, number);
}

void CMidiViewBase::DrawRulerLabel(QPainter& dc, CMidiSystem*, int xl, int xr, int number) {
  const int tm = GetTopMargin();
  dc.setPen(QPen(Qt::black, 1));
  dc.drawLine(xr, 0, xr, tm - 1);
  const QRect r(xl + 1, 1, xr - xl - 2, tm - 2);
  // Too narrow a bar keeps its line but loses its number.
  if (r.width() > 1) dc.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, QString::number(number));
}

void CMidiViewBase::DrawRowHeaders(QPainter& dc) {
  const CPoint s = GetScrollPosition();
  const int visibleBottom = s.y + GetClientRect().Height() - GetTopMargin();
  for (int r = std::max(0, GetFirstRow()); r < GetRowCount() && r < static_cast<int>(m_rows.size()); ++r) {
    const BarList& bars = m_rows[static_cast<size_t>(r)];
    if (bars.empty()) continue;
    const int top = Trunc(bars.front()->top * m_vz);
    const int bottom = Trunc(bars.front()->bottom * m_vz);
    // Rows are stored from top to bottom, so none after this one can be visible.
    if (top > visibleBottom) break;
    if (bottom < s.y) continue;
    DrawRowHeader(dc, top, bottom, r);
  }
}

void CMidiViewBase::DrawGrid(QPainter& dc) {
  const CPoint s = GetScrollPosition();
  const int vl = VisibleLeft(), vr = VisibleRight();
  const int visibleBottom = s.y + GetClientRect().Height() - GetTopMargin();
  const int totalH = GetTotalHeight();
  dc.setPen(QPen(Qt::black, 2));
  // Added up unrounded and cut only when drawn, so that the error of one row does not pile up over
  // all the following ones.
  double y = 0;
  for (int r = std::max(0, GetFirstRow()); r < GetRowCount(); ++r) {
    y += GetRowHeight(r) * m_vz;
    if (y > visibleBottom) break;
    if (y >= s.y) dc.drawLine(-1, Trunc(y), std::max(GetTotalWidth(), vr), Trunc(y));
  }
  const int first = GetFirstRow();
  if (first < 0 || first >= static_cast<int>(m_rows.size())) return;
  const QPen beat(kBeatColor, 1), barPen(kBarColor, 1);
  // Draws the beat lines and then the bar line, which covers the last beat where both meet. At
  // zoom 0.1, beats of 480 ticks in a bar of 1920 fall on 48, 96, 144 and 192, and the bar line is
  // drawn over 192.
  const auto drawBar = [&](int xl, int xr, int32_t beatTicks) {
    if (xl < xr && beatTicks > 0) {
      dc.setPen(beat);
      for (int k = 1;; ++k) {
        const int x = Trunc(k * beatTicks * m_hz + xl);
        dc.drawLine(x, 0, x, totalH);
        if (x >= xr) break;
      }
    }
    dc.setPen(barPen);
    dc.drawLine(xr, 0, xr, totalH);
  };
  int xl = 0, xr = 0;
  int32_t beatTicks = 0;
  for (const auto& bar : m_rows[static_cast<size_t>(first)]) {
    xl = Trunc(bar->left * m_hz);
    xr = Trunc(bar->right * m_hz);
    if (xl > vr) break;
    CMidiSystem* system = bar->GetMeasure() ? bar->GetMeasure()->GetSystem() : nullptr;
    beatTicks = system ? system->GetBeatTicks() : 0;
    if (xr >= vl) drawBar(xl, xr, beatTicks);
  }
  // Goes on past the end of the part with the width and the beats of the last bar, as the ruler
  // does, so that lines and numbers match.
  if (const int w = xr - xl; w > 0 && xl <= vr)
    for (int x = xr; x <= vr; x += w) drawBar(x, x + w, beatTicks);
  if (CMidi* midi = GetMidi(); midi && midi->GetPlayStartPosition() >= 0) {
    dc.setPen(QPen(kStartColor, 1));
    const int x = Trunc(midi->GetPlayStartPosition() * m_hz);
    dc.drawLine(x, 0, x, totalH);
  }
}

void CMidiViewBase::DrawBackground(QPainter& dc) {
  const int vl = VisibleLeft(), vr = VisibleRight();
  for (int r = std::max(0, GetFirstRow()); r < GetRowCount() && r < static_cast<int>(m_rows.size()); ++r)
    for (const auto& bar : m_rows[static_cast<size_t>(r)]) {
      if (Trunc(bar->left * m_hz) > vr) break;
      if (Trunc(bar->right * m_hz) < vl) continue;
      CMidiMeasure* m = bar->GetMeasure();
      if (!m || !m->IsMarked()) continue;
      const int32_t start = m->GetRangeStart(), end = m->GetRangeEnd();
      // A negative start or end means that the mark reaches to that end of the bar. In a bar from
      // 1920 to 3840, start 480 with end -1 fills from 2400 to 3840.
      const int x1 = start < 0 ? Trunc(bar->left * m_hz) : Trunc((bar->left + start) * m_hz);
      const int x2 = end < 0 ? Trunc(bar->right * m_hz) : Trunc((bar->left + end) * m_hz);
      const int y1 = Trunc(bar->top * m_vz), y2 = Trunc(bar->bottom * m_vz);
      dc.fillRect(x1, y1, x2 - x1, y2 - y1, kMarkedColor);
    }
}

void CMidiViewBase::DrawRects(QPainter& dc) {
  const int vl = VisibleLeft(), vr = VisibleRight();
  for (int r = std::max(0, GetFirstRow()); r < GetRowCount() && r < static_cast<int>(m_rows.size()); ++r)
    for (const auto& bar : m_rows[static_cast<size_t>(r)]) {
      // The bars of a row are in order of time, so the first one past the right edge ends the row.
      if (Trunc(bar->left * m_hz) > vr) break;
      if (Trunc(bar->right * m_hz) < vl) continue;
      bar->Draw(dc, m_hz, m_vz);
    }
}

// ---- Interaction ---------------------------------------------------------------------------------

void CMidiViewBase::HoverAt(CPoint client) {
  if (m_hover) m_hover->SetHot(false);
  m_previousHover = m_hover;
  m_hover = nullptr;
  m_hitPart = 0;
  m_armedRow = m_armedColumn = -1;
  if (IsZoomMode()) return;
  const int lm = GetLeftMargin(), tm = GetTopMargin();
  if (client.x <= lm || client.y <= tm) {
    ArmSeparatorAt(client);
    if (m_previousHover) Invalidate();
    return;
  }
  const CPoint s = GetScrollPosition();
  const int x = client.x + s.x - lm, y = client.y + s.y - tm;
  const int first = std::max(0, GetFirstRow());
  const int end = std::min(GetRowCount(), static_cast<int>(m_rows.size()));
  for (int r = first; r < end; ++r)
    for (const auto& bar : m_rows[static_cast<size_t>(r)]) {
      const CRect p(Trunc(bar->left * m_hz), Trunc(bar->top * m_vz), Trunc(bar->right * m_hz),
                    Trunc(bar->bottom * m_vz));
      if (x < p.left || x > p.right || y < p.top || y > p.bottom) continue;
      CMidiRect* rect = bar->FindRectAt(x, y, m_hz, m_vz);
      if (!rect) continue;
      m_hover = rect;
      rect->SetHot(true);
      CMidiTrackEvent* event = rect->GetEvent();
      CMidiTrack* track = event ? event->GetTrack() : nullptr;
      // Edges can be grabbed only where dragging is possible: with notated times shown and on a
      // track other than the conductor's.
      if (m_timeMode == 1 && track && !track->IsConductor()) {
        m_hitPart = rect->HitEdges(x, y, 2, m_hz, m_vz);
        // Bits 1 and 4 are the side edges. When one of them is hit, the upper or lower edge is
        // dropped, so a corner acts as its side: 3 becomes 1 and 12 becomes 4. The value 15, the
        // whole rectangle, is kept.
        if (m_hitPart != 15 && (m_hitPart & 5)) m_hitPart &= 5;
      }
      if (m_previousHover != m_hover) Invalidate();
      return;
    }
  if (m_previousHover) Invalidate();
}

// Arms the line within a pixel or two of the mouse. 0 stands for the edge of a margin; 1 and up
// count the rows from the first row and the bars from the first bar, which ReleaseSeparatorDrag
// turns back into an index. -1, set by HoverAt, means none.
void CMidiViewBase::ArmSeparatorAt(CPoint client) {
  const int lm = GetLeftMargin(), tm = GetTopMargin();
  const CPoint s = GetScrollPosition();
  if (client.y >= tm - 2 && client.y <= tm + 1) m_armedRow = 0;
  if (client.x < lm && client.y > tm) {
    const int y = client.y + s.y - tm;
    double bottom = 0;
    for (int r = std::max(0, GetFirstRow()); r < GetRowCount(); ++r) {
      bottom += GetRowHeight(r) * m_vz;
      if (Trunc(bottom) >= y - 1 && Trunc(bottom) <= y + 2) {
        m_armedRow = r - GetFirstRow() + 1;
        break;
      }
    }
  }
  if (client.x >= lm - 2 && client.x <= lm + 1) m_armedColumn = 0;
  const int first = GetFirstRow();
  if (client.x > lm && client.y < tm && first >= 0 && first < static_cast<int>(m_rows.size())) {
    const int x = client.x + s.x - lm;
    int count = 1;
    for (const auto& bar : m_rows[static_cast<size_t>(first)]) {
      const int end = Trunc(bar->right * m_hz);
      if (end >= x - 1 && end <= x + 2) {
        m_armedColumn = count;
        break;
      }
      ++count;
    }
  }
}

// The order decides what a press means: zoom mode comes first, then an armed separator, then
// shuttling and last the rubber band. Exactly one flag is set, or none for a press in a margin or
// with played times shown.
void CMidiViewBase::OnLButtonDown(CPoint p) {
  m_press = m_last = p;
  const bool inData = p.x > GetLeftMargin() && p.y > GetTopMargin();
  if (IsZoomMode()) {
    if (inData) m_firstFeedback = m_rubberBand = true;
    return;
  }
  if (m_armedRow >= 0 || m_armedColumn >= 0) {
    m_firstFeedback = true;
    m_separatorDrag = true;
    return;
  }
  CMidi* midi = GetMidi();
  if (g_shuttleMode && p.x > GetLeftMargin() && midi) {
    if (!midi->IsPlayingFromView()) {
      midi->ResetPlayback();
      midi->StartPlaybackFromView();
    }
    // The position can be set only on a player of this class; with another one the drag still
    // starts but moves nothing.
    if (auto* player = dynamic_cast<CMidiPlayer*>(midi->PeekPlayer()))
      player->SetPosition(std::max(0, ClientToModel(p.x, p.y).x));
    m_shuttleDrag = true;
    return;
  }
  if (inData && m_timeMode == 1) {
    m_firstFeedback = true;
    m_rubberBand = true;
  }
}

// AutoScroll comes before m_last is stored, since it may shift m_press and both corners of the
// band must refer to the same scroll position.
void CMidiViewBase::OnMouseMove(UINT flags, CPoint p) {
  ShowMouseTime(p);
  AutoScroll(p);
  if (m_rubberBand || m_separatorDrag) {
    m_firstFeedback = false;
    m_last = p;
    update();
  } else if (m_shuttleDrag) {
    CMidi* midi = GetMidi();
    if (midi && midi->IsPlayingFromView())
      if (auto* player = dynamic_cast<CMidiPlayer*>(midi->PeekPlayer()))
        player->ScrubTo(std::max(0, ClientToModel(p.x, p.y).x));
  }
  CMidiScrView::OnMouseMove(flags, p);
}

// A click in the ruler zooms only across and one in the left margin only down. The other
// coordinate is replaced by the middle of the data area, which ZoomAround keeps in place.
void CMidiViewBase::ZoomClick(CPoint p, double factor) {
  const CRect c = GetClientRect();
  const int lm = GetLeftMargin(), tm = GetTopMargin();
  double hz = m_hz * factor, vz = m_vz * factor;
  int x = p.x, y = p.y;
  if (p.y <= tm) {
    vz = m_vz;
    y = (tm + c.bottom) / 2;
  } else if (p.x <= lm) {
    hz = m_hz;
    x = (lm + c.right) / 2;
  }
  ZoomAround(hz, vz, x, y);
}

// Nothing is resized while the separator moves: the release turns the way from m_press to `p` into
// a new margin or zoom.
void CMidiViewBase::ReleaseSeparatorDrag(CPoint p) {
  const double oldHz = m_hz, oldVz = m_vz;
  double hz = m_hz, vz = m_vz;
  bool zoom = false;
  if (m_armedRow == 0) {
    SetTopMargin(p.y + GetTopMargin() - m_press.y);
    m_separatorDrag = false;
  } else if (m_armedRow > 0) {
    const int row = GetFirstRow() + m_armedRow - 1;
    const int h = GetRowHeight(row);
    // The way is in pixels and the row height in model units, hence the division by the zoom.
    ResizeRow(row, h + Trunc((p.y - m_press.y) / m_vz), &vz);
    zoom = true;
  } else if (m_armedColumn == 0) {
    SetLeftMargin(p.x + GetLeftMargin() - m_press.x);
    m_separatorDrag = false;
  } else if (m_armedColumn > 0) {
    const BarList& bars = m_rows[static_cast<size_t>(GetFirstRow())];
    if (static_cast<size_t>(m_armedColumn) <= bars.size()) {
      const CMidiMeasureRect& bar = *bars[static_cast<size_t>(m_armedColumn - 1)];
      // The bar's end line lands under the mouse.
      const int x = p.x + Trunc(bar.right * m_hz) - m_press.x;
      if (bar.right > 0 && x > 0) {
        // A bar ending at tick 7680 lies at pixel 768 with zoom 0.1. Dragged 100 pixels to the
        // right, it gives 868 / 7680, about 0.113.
        hz = static_cast<double>(x) / bar.right;
        zoom = true;
      }
    }
  }
  if (zoom && m_separatorDrag) {
    m_hz = oldHz;
    m_vz = oldVz;
    SetZoom(hz, vz);
  }
  Invalidate();
}

// Ends whatever the press began. With no flag set it is a plain click, which sets the play start
// and removes the marks, or zooms in when zoom mode is on.
void CMidiViewBase::OnLButtonUp(CPoint p) {
  CRect band(m_press.x, m_press.y, m_last.x, m_last.y);
  band.NormalizeRect();
  CCantorelle4Doc* doc = GetMidiDocument();
  CMidi* midi = GetMidi();
  const bool zoomMode = IsZoomMode();
  const int first = GetFirstRow();
  const bool validRow = first >= 0 && first < static_cast<int>(m_rows.size());
  // In zoom mode a band of 5 pixels or less in either direction counts as a click with an unsteady
  // hand and goes to ZoomClick below.
  if ((m_separatorDrag && validRow) ||
      (m_rubberBand && (!zoomMode || (band.Width() > 5 && band.Height() > 5)))) {
    if (m_rubberBand && zoomMode) {
      ZoomToRect(band);
    } else if (m_rubberBand) {
      if (m_timeMode == 1) {
        SelectInRect(band);
        if (doc) doc->UpdateAllViews(nullptr, kHintMarks);
      }
    } else {
      ReleaseSeparatorDrag(p);
    }
  } else if (!zoomMode) {
    if (m_shuttleDrag) {
      if (midi && midi->IsPlayingFromView())
        if (auto* player = dynamic_cast<CMidiPlayer*>(midi->PeekPlayer())) {
          // Read before the reset and set again after it, so that playing can go on from where the
          // shuttle was let go.
          const int32_t tick = player->GetCurrentTick();
          midi->ResetPlayback();
          player->SetPosition(tick);
        }
      m_shuttleDrag = false;
    } else {
      SetPositionAt(std::max(0, ClientToModel(p.x, p.y).x));
      if (midi) midi->UnmarkAll(false);
      if (doc) doc->UpdateAllViews(nullptr, kHintMarks);
    }
  } else {
    ZoomClick(p, 1.5);
  }
  m_rubberBand = false;
  m_separatorDrag = false;
  update();
}

void CMidiViewBase::OnRButtonUp(CPoint p) {
  // The inverse of the left button's factor, so one click of each restores the zoom unless a limit
  // was hit.
  if (IsZoomMode()) ZoomClick(p, 1 / 1.5);
}

// Marks all events whose rectangles touch the band, borders included, and puts the play start on
// the earliest of them. Where nothing is touched the play start goes to the band's left edge.
void CMidiViewBase::SelectInRect(const CRect& band) {
  const CPoint s = GetScrollPosition();
  CRect d = band;
  // From client pixels to scrolled ones, the units of the rectangles computed below.
  d.OffsetRect(s.x - GetLeftMargin(), s.y - GetTopMargin());
  int32_t best = -1;
  for (int r = std::max(0, GetFirstRow()); r < GetRowCount() && r < static_cast<int>(m_rows.size()); ++r) {
    const BarList& bars = m_rows[static_cast<size_t>(r)];
    if (bars.empty()) continue;
    if (Trunc(bars.front()->top * m_vz) > d.bottom) break;
    if (Trunc(bars.front()->bottom * m_vz) < d.top) continue;
    for (const auto& bar : bars)
      for (CMidiRect* rect : bar->GetRects()) {
        const CRect m = rect->GetRect();
        const CRect px(Trunc(m.left * m_hz), Trunc(m.top * m_vz), Trunc(m.right * m_hz), Trunc(m.bottom * m_vz));
        if (px.right < d.left || px.left > d.right || px.bottom < d.top || px.top > d.bottom) continue;
        CMidiTrackEvent* event = rect->GetEvent();
        if (!event) continue;
        event->Mark();
        const int32_t t = AbsoluteTimeForMode(event, m_timeMode);
        if (best < 0 || t < best) best = t;
      }
  }
  if (best < 0) best = std::max(0, Trunc((d.left) / m_hz));
  SetPositionAt(best);
}

// Starts a drag and opens its undo step, which stays open until FinishNoteDrag. `kind` is both the
// sort of drag and the id of the step's text. `first` must be the first note of a tied chain, as
// the length of the whole chain is measured from it.
void CMidiViewBase::BeginNoteDrag(CMidiNote* first, int kind, CPoint p) {
  m_press = m_last = p;
  m_grabX = m_grabY = 0;
  if (auto* rect = dynamic_cast<CMidiRect*>(first->FindViewRect(this))) {
    const CRect m = rect->GetRect();
    const CPoint corner = ModelToClient(m.left, m.top);
    // The distance from the note's corner to the mouse, so that the note need not jump to the
    // mouse when it begins to move.
    m_grabX = p.x - corner.x;
    m_grabY = p.y - corner.y;
    m_hover = rect;
  }
  if (CCantorelle4Doc* doc = GetMidiDocument())
    if (CUndoTransaction* t = doc->GetTransaction()) t->Begin(static_cast<UINT>(kind));
  m_firstFeedback = true;
  m_dragActive = true;
  m_dragNote = first;
  m_dragKind = kind;
  const int32_t start = AbsoluteTimeForMode(first, m_timeMode);
  const int32_t tied = first->GetTiedDuration(0);
  // m_dragValue is the time being dragged and m_dragOther the end that stays. For a note at 960
  // lasting 480, a change of duration gives 1440 and 960, any other kind 960 and 1440. m_dragPress
  // keeps the first value for comparison.
  m_dragValue = m_dragOther = start;
  if (kind == kStrChangeNoteDuration) m_dragValue = start + tied;
  else m_dragOther = start + tied;
  m_dragPress = m_dragValue;
}

// Applies the new pitch at once, inside the open step, and lets it be heard. False means that the
// drag is over and m_dragNote is null, so the caller must stop.
bool CMidiViewBase::ChangeDraggedPitch(int pitch) {
  CCantorelle4Doc* doc = GetMidiDocument();
  CUndoTransaction* transaction = doc ? doc->GetTransaction() : nullptr;
  m_dragNote->ChangePitch(transaction, pitch);
  if (CMidiPlayback* playback = CMidiPlayback::Get(false))
    playback->PreviewNote(pitch, m_dragNote->GetDuration() / 2, m_dragNote->GetInstrument(), false);
  if (doc) doc->UpdateAllViews(nullptr, kHintModel);
  // The views have just been rebuilt. A note without a rectangle is no longer shown here and
  // cannot be dragged on, so the step is closed with what was done so far.
  if (!m_dragNote->FindViewRect(this)) {
    if (transaction && transaction->IsOpen()) transaction->End();
    ClearDrag();
    return false;
  }
  RenderImage();
  m_firstFeedback = true;
  return true;
}

// Writes the dragged time into the model and closes the step. When the time did not change, the
// gesture counts as a click: the event is marked and the play start moves to it. This includes a
// drag that altered only the pitch, since CommitNoteDrag reports times alone.
void CMidiViewBase::FinishNoteDrag(CMidiTrackEvent* event) {
  CCantorelle4Doc* doc = GetMidiDocument();
  if (CMidi* midi = GetMidi()) midi->UnmarkAll(true);
  const bool changed = CommitNoteDrag(event, m_dragKind, m_dragValue);
  if (doc && doc->GetTransaction() && doc->GetTransaction()->IsOpen()) doc->GetTransaction()->End();
  if (!changed && event) {
    event->Mark();
    SetPositionAt(AbsoluteTimeForMode(event, m_timeMode));
  }
  // Cleared before the views are updated, so that they redraw without the drag outline.
  ClearDrag();
  if (doc) doc->UpdateAllViews(nullptr, kHintModel);
}

// Resets the view's own state only. An open undo step is not touched, so it has to be ended first.
void CMidiViewBase::ClearDrag() {
  m_dragActive = false;
  m_dragNote = nullptr;
  m_dragKind = 0;
  m_dragPress = m_dragValue = m_dragOther = 0;
  m_grabX = m_grabY = 0;
  m_hasFeedback = false;
}

// Changes the time or length of an event and returns whether anything was changed. For a tied note
// the whole chain is edited, beginning with its first note. It leaves the drag's step open for
// FinishNoteDrag.
bool CMidiViewBase::CommitNoteDrag(CMidiTrackEvent* event, int kind, int32_t value) {
  if (!event) return false;
  auto* note = dynamic_cast<CMidiNote*>(event);
  if (note) {
    note = note->GetFirstTied();
    event = note;
  }
  CCantorelle4Doc* doc = GetMidiDocument();
  CUndoTransaction* transaction = doc ? doc->GetTransaction() : nullptr;
  // A staff's track follows its notation: the MIDI edit is only the way to the new notes and
  // is not recorded; the step records the notation rebuilt from it, which builds the MIDI
  // form again on undo and redo.
  CMidiTrack* track = event->GetTrack();
  const bool linked = track && track->GetScoreStaff() && doc;
  std::unique_ptr<CUndoTransaction> scratch;
  // Receives the MIDI changes: the document's step for a free track, the scratch step below for
  // one linked to a staff.
  CUndoTransaction* edits = transaction;
  if (linked) {
    scratch = std::make_unique<CUndoTransaction>(doc, nullptr, doc->GetObjectIdCounter());
    scratch->Begin(0);
    edits = scratch.get();
  }
  // The bars the event leaves and the bars it reaches.
  std::vector<CMidiMeasure*> measures;
  const auto collect = [&measures, note, event]() {
    if (note) note->CollectChainMeasures(measures);
    else if (CMidiMeasure* m = event->GetMeasure(); m && std::find(measures.begin(), measures.end(), m) == measures.end())
      measures.push_back(m);
  };
  // Collected here and once more after the edit, because a moved event leaves some bars and
  // reaches others, and the notation of both must be rebuilt.
  if (linked) collect();
  const int32_t t = AbsoluteTimeForMode(event, m_timeMode);
  const int32_t d = note ? note->GetTiedDuration(ValueSetOfTimeMode(m_timeMode)) : 0;
  if (linked && note && transaction) {
    // A note that now ends past the last bar line needs a new bar, which is a bar of the
    // score: it is made in the drag's step (the unrecorded edit below then finds it), so that
    // undo takes it away again and redo brings it back.
    int32_t end = t + d;
    if (kind == kStrChangeNoteDuration) end = value;
    else if (kind == kStrMoveNotePitchTime) end = value + d;
    if (CMidiPart* part = track->GetPart(); part && end > 0) part->EnsureSystemAtUndoable(transaction, end, true);
  }
  bool changed = false;
  switch (kind) {
    case kStrChangeNoteStart:
      if (value != t) {
        // Moves the start while the end stays: a note at 960 lasting 480 and dragged to 720 gets
        // the length 480 + 960 - 720 = 720 and still ends at 1440.
        if (note) note->ChangeTimeAndDuration(edits, value, d + t - value);
        else event->ChangeTime(edits, value);
        changed = true;
      }
      break;
    case kStrChangeNoteDuration:
      if (note && t + d != value) {
        // Here `value` is the new end, not a length: 1680 for a note at 960 makes it last 720.
        note->ChangeDuration(edits, value - t);
        changed = true;
      }
      break;
    case kStrMoveNotePitchTime:
      if (value != t) {
        // A move keeps the length, so the end moves along.
        if (note) note->ChangeTimeAndDuration(edits, value, d);
        else event->ChangeTime(edits, value);
        changed = true;
      }
      break;
    default:
      break;
  }
  // The scratch step is complete before the notation is rebuilt into the drag's own step.
  if (scratch) scratch->End();
  if (linked) {
    // The notation of the staff is rebuilt from the changed bars in the drag's step.
    if (changed) {
      collect();
      RebuildScoreMeasuresFromMidi(measures, transaction);
    }
    if (CMidi* midi = GetMidi()) midi->RepaginateScore();
  }
  return changed;
}

// Half the distance by which the mouse is outside the data area, as a scroll step: 20 pixels past
// the right edge give 10. It is cut to the way left to the end of the scroll range. Up and down
// are tried only while the mouse is between the side edges, so a corner scrolls across.
CPoint CMidiViewBase::AutoScrollStep(CPoint p) const {
  const CRect c = GetClientRect();
  const int left = GetLeftMargin(), top = GetTopMargin(), right = c.right, bottom = c.bottom;
  const CPoint s = GetScrollPosition();
  CPoint step(0, 0);
  if (p.x <= left) {
    if (s.x > 0) step.x = std::max((p.x - left) / 2, -s.x);
  } else if (p.x < right) {
    const int maxY = GetScrollMax(SB_VERT);
    if (p.y <= top && s.y > 0) step.y = std::max((p.y - top) / 2, -s.y);
    else if (p.y >= bottom && s.y < maxY) step.y = std::min((p.y - bottom) / 2, maxY - s.y);
  } else {
    const int maxX = GetScrollMax(SB_HORZ);
    if (s.x < maxX) step.x = std::min((p.x - right) / 2, maxX - s.x);
  }
  return step;
}

// Scrolls only during a drag of the band, a note or the shuttle. The result says whether the view
// has really moved.
bool CMidiViewBase::AutoScroll(CPoint p) {
  if (!m_rubberBand && !m_dragActive && !m_shuttleDrag) return false;
  const CPoint step = AutoScrollStep(p);
  if (step.x == 0 && step.y == 0) return false;
  const CPoint s = GetScrollPosition();
  ScrollToPosition(s.x + step.x, s.y + step.y);
  // The band keeps its start on the same data.
  const CPoint moved = GetScrollPosition();
  if (m_rubberBand) {
    // m_press is in client pixels: when the data moves 10 to the left, so must the band's start.
    m_press.x -= moved.x - s.x;
    m_press.y -= moved.y - s.y;
  }
  if (CFrameSyncTarget* sync = GetFrameSync(); sync && moved.x != s.x) sync->SyncGeometry(this);
  Invalidate();
  return moved != s;
}

// Qt sends no move events while the mouse rests, so the timer repeats the last move at the present
// cursor position for as long as that would scroll.
void CMidiViewBase::OnDragTimer() {
  if (!m_rubberBand && !m_dragActive && !m_shuttleDrag) {
    m_dragTimer.stop();
    return;
  }
  const QPoint q = mapFromGlobal(QCursor::pos());
  const CPoint p(q.x(), q.y());
  const CPoint step = AutoScrollStep(p);
  if (step.x != 0 || step.y != 0) OnMouseMove(0, p);
}

void CMidiViewBase::mousePressEvent(QMouseEvent* e) {
  const CPoint p{static_cast<int>(e->position().x()), static_cast<int>(e->position().y())};
  if (e->button() == Qt::LeftButton) OnLButtonDown(p);
  else if (e->button() == Qt::RightButton) OnRButtonDown(p);
  // Drags scroll the view while the mouse stays outside the data area.
  if (m_rubberBand || m_dragActive || m_shuttleDrag) m_dragTimer.start();
}

void CMidiViewBase::mouseReleaseEvent(QMouseEvent* e) {
  const CPoint p{static_cast<int>(e->position().x()), static_cast<int>(e->position().y())};
  // Stopped before the release is handled, so that the view cannot scroll on under the result.
  m_dragTimer.stop();
  if (e->button() == Qt::LeftButton) OnLButtonUp(p);
  else if (e->button() == Qt::RightButton) OnRButtonUp(p);
}

// Qt sends this in place of the second press, so OnLButtonDown does not run for it.
void CMidiViewBase::mouseDoubleClickEvent(QMouseEvent* e) {
  const CPoint p{static_cast<int>(e->position().x()), static_cast<int>(e->position().y())};
  if (e->button() == Qt::LeftButton) OnLButtonDblClk(p);
}

// The value is a set of edge bits: 1 and 4 for the sides, 2 and 8 for top and bottom. Two
// neighbouring bits make a corner with a diagonal cursor, and all four together the whole
// rectangle.
Qt::CursorShape CursorForHitPart(int hitPart) {
  switch (hitPart) {
    case 1: case 4: return Qt::SizeHorCursor;
    case 2: case 8: return Qt::SizeVerCursor;
    case 3: case 12: return Qt::SizeFDiagCursor;
    case 6: case 9: return Qt::SizeBDiagCursor;
    case 15: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

void CMidiViewBase::UpdateCursor() {
  // A drag keeps the cursor it started with; zoom mode keeps the palettes' one.
  if (m_separatorDrag || m_dragActive || IsZoomMode()) return;
  Qt::CursorShape shape = CursorForHitPart(m_hover ? m_hitPart : 0);
  // A separator takes precedence over an edge of the rectangle, just as it does in OnLButtonDown.
  if (m_armedRow >= 0) shape = Qt::SizeVerCursor;
  else if (m_armedColumn >= 0) shape = Qt::SizeHorCursor;
  if (cursor().shape() != shape) setCursor(shape);
}

// Shows the text only when it differs from the last one, so that a tip does not flicker with each
// move; `force` shows the same text again. The text is remembered even while the view is hidden.
void CMidiViewBase::SetToolTipText(const std::string& text, bool force) {
  if ((text != m_toolTip || force) && isVisible()) {
    if (text.empty()) QToolTip::hideText();
    else QToolTip::showText(QCursor::pos(), QString::fromStdString(text), this);
  }
  m_toolTip = text;
}

void CMidiViewBase::UpdateHoverFeedback() {
  UpdateCursor();
  // A drawable newly under the mouse tells its value; none, nothing.
  if (!m_hover) SetToolTipText({}, false);
  else if (m_hover != m_previousHover) SetToolTipText(GetToolTipText(m_hover), false);
}

// Writes the time under the mouse into the main window's status bar. Label and bar are found by
// their object names, and where either is missing only the stored text changes. Left of the data
// the time reads as 0.
void CMidiViewBase::ShowMouseTime(CPoint p) {
  if (!m_part) return;
  m_mouseTimeText = m_part->FormatTime(std::max(0, ClientToModel(p.x, p.y).x));
  CWinApp* app = CWinApp::Get();
  QMainWindow* main = app ? app->GetMainWnd() : nullptr;
  QStatusBar* bar = main ? main->findChild<QStatusBar*>("StatusBar59393") : nullptr;
  if (auto* pane = bar ? bar->findChild<QLabel*>("Pane40000") : nullptr)
    pane->setText(QString::fromStdString(m_mouseTimeText));
}

void CMidiViewBase::mouseMoveEvent(QMouseEvent* e) {
  const CPoint p{static_cast<int>(e->position().x()), static_cast<int>(e->position().y())};
  // With a button down the hover state is frozen: HoverAt would reset the armed separator and the
  // grabbed edge on which the running drag depends.
  if (!e->buttons()) {
    HoverAt(p);
    UpdateHoverFeedback();
  }
  OnMouseMove(0, p);
}

}  // namespace cant::midieditor
