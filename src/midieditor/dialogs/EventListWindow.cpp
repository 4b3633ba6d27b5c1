/*
 * Shows the events of one track as rows in a document view and routes the window's commands to
 * that track. The form owns the choice of track, so GetTrack and SetTrack pass through to it,
 * while the view keeps the time mode and pushes it into the list box. The clipboard and edit
 * helpers receive only the track, so the chosen rows reach them as marks set just before the call.
 * OnUpdate sorts incoming hints into track removal, play position, synchronizing, marks and a
 * plain refill. OpenEventListView builds the frame and gives the view its track before the first
 * update.
 */
#include "midieditor/dialogs/EventListWindow.h"
#include "midieditor/TimeModes.h"

#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "app/framework/MDIChildWnd.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/WinApp.h"
#include "app/framework/CommandIds.h"
#include "app/shell/Cantorelle4App.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/file/MidiClipboard.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/dialogs/MidiEventDialog.h"
#include "midieditor/dialogs/NewEventDialog.h"
#include "midieditor/dialogs/SelectPaste.h"
#include "midieditor/dialogs/TrackDialogs.h"
#include "midieditor/dialogs/TrackSettings.h"
#include "midieditor/dialogs/VelocityDuration.h"
#include "midieditor/eventlist/MidiEventListBox.h"
#include "midieditor/eventlist/MidiEventListView.h"
#include "midieditor/frames/MidiBaseFrame.h"
#include "playback/PlayHints.h"
#include "view/Cantorelle4Doc.h"
#include "view/commands/SynchronizeHint.h"

namespace {

// Commands of the event list window.
constexpr UINT kCmdCopy = 57634;
constexpr UINT kCmdCut = 57635;
constexpr UINT kCmdPaste = 57637;
constexpr UINT kCmdDelete = 57632;
constexpr UINT kCmdPasteSpecial = 22457;
constexpr UINT kCmdSelectAll = 57642;
constexpr UINT kCmdFileSettings = 22418;
constexpr UINT kCmdSelectDialog = 22458;
constexpr UINT kCmdDeleteTrack = 22460;
constexpr UINT kCmdVelocityDuration = 22465;

// Hints after which the rows are read again: the song, its tracks and parts changed.
bool ChangesRows(intptr_t hint) { return hint == 0 || (hint >= 5 && hint <= 9) || hint == 19; }

}  // namespace

// The form reaches the dialogs and the title through hooks set here. It has to exist before
// MapCommands runs, because the handlers made there keep a reference to its list box.
CMidiEventListDocView::CMidiEventListDocView(QWidget* parent) : CView(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_form = new CMidiEventListView(this);
  layout->addWidget(m_form);
  m_form->chooseNewEvent = [this](CMidiTrack* track, uint16_t filter, int32_t& kind, int32_t& subtype) {
    return ChooseNewEvent(this, track, filter, kind, subtype);
  };
  // The dialog's result is not looked at, so the rows are read again after Cancel too. The false
  // hides the dialog's Delete button.
  m_form->openEventDialog = [this](CMidiTrackEvent* event) {
    CMidiEventDialog dialog(event, this, false);
    dialog.exec();
    m_form->Refill();
  };
  m_form->onTrackChanged = [this](CMidiTrack*) { UpdateTitle(); };
  MapCommands();
  // Show Actual Playback, the snap grid, Synchronize and Select..., always offered here.
  MapSharedCommands([this](UINT first, UINT last, Handler handler,
                           UpdateHandler update) { MapCommandRange(first, last, handler, update); },
                    this, {});
}

// Null without a document and also when the document is of another class, so callers test the song
// before using it.
CMidi* CMidiEventListDocView::GetMidi() const {
  auto* doc = dynamic_cast<CCantorelle4Doc*>(GetDocument());
  return doc ? doc->GetMidi() : nullptr;
}

// The mode is kept here as well as in the list box because OnInitialUpdate and OnUpdate hand it to
// the box again.
void CMidiEventListDocView::SetMode(int mode) {
  m_timeMode = mode;
  m_form->GetListBox().SetMode(mode);
}

// The base call comes first, so GetSnapTicks is asked only after the new grid command has been
// handled. Events move only in mode 1 and only when the track has marked ones; otherwise just the
// grid changes.
void CMidiEventListDocView::OnSnapCommand(UINT id) {
  CMidiView::OnSnapCommand(id);
  CMidiTrack* track = GetTrack();
  if (!track || m_timeMode != 1 || !track->IsAnyMarked()) return;
  // An open cell edit ends before the events move, so it cannot write an old time over a snapped
  // one.
  m_form->GetListBox().CommitEdit();
  // The rows are not painted while the events move.
  m_form->setUpdatesEnabled(false);
  cant::midieditor::SnapMarkedTrackEvents(dynamic_cast<CCantorelle4Doc*>(GetDocument()), track, GetSnapTicks());
  m_form->setUpdatesEnabled(true);
}

void CMidiEventListDocView::OnActivateView(bool activate, CView* activated, CView* deactivated) {
  // Deactivation leaves the main frame's mode as it is, while the notification below is sent in
  // both directions.
  if (activate) SetMainFrameDocumentMode(30, false);
  CView::OnActivateView(activate, activated, deactivated);
  cant::midieditor::NotifyMidiFrameActivated(this, activate, activated, deactivated);
}

// The grid is set through the qualified base call because this class's own OnSnapCommand would
// also move the marked events. A song without a score is listed in mode 1, whatever mode was set
// before.
void CMidiEventListDocView::OnInitialUpdate() {
  if (CMidi* midi = GetMidi()) {
    // The song's grid as the song keeps it; nothing is snapped on opening.
    CMidiView::OnSnapCommand(midi->GetSnapCommand());
    if (!midi->GetScore()) m_timeMode = 1;
  }
  m_form->GetListBox().SetMode(m_timeMode);
  CView::OnInitialUpdate();
}

void CMidiEventListDocView::MapCommands() {
  // The handlers below outlive this call, so they capture the form's own list box by reference and
  // the small helper lambdas by value.
  CMidiEventListBox& box = m_form->GetListBox();
  const auto rowsChosen = [&box](CCmdUI& ui) { ui.Enable(box.GetSelectedCount() > 0); };
  // Copy: the chosen rows' events into the MIDI clipboard, then the rows as text.
  MapCommand(
      kCmdCopy,
      [this, &box](UINT) {
        // Copy works in both time modes and ends no cell edit, unlike the commands built with
        // editTrack. The text copy follows only when the event copy reports success.
        box.MarkSelectedRows();
        if (cant::midiedit::CopyTrackToClipboard(GetTrack())) m_form->CopyRowsAsText();
      },
      rowsChosen);
  // Cut, Paste and Paste Special edit the notated times only: each ends the cell edit,
  // changes the track and updates the song's views when it did.
  const auto notatedTimes = [&box] { return box.GetMode() == 1; };
  // Wraps an edit of the track into a command handler. The handler tests the track and the mode
  // itself instead of relying on the menu item being disabled. The edit returns whether it changed
  // the track, and only then are the song's views updated, still with painting off so the rows
  // appear once in their final state.
  const auto editTrack = [this, &box, notatedTimes](std::function<bool(CMidiTrack*)> edit) {
    return [this, &box, notatedTimes, edit](UINT) {
      CMidiTrack* track = GetTrack();
      if (!track || !notatedTimes()) return;
      box.CommitEdit();
      // The rows are not painted while the events go and come.
      m_form->setUpdatesEnabled(false);
      if (edit(track)) cant::midiedit::UpdateSongViews(track->GetSong());
      m_form->setUpdatesEnabled(true);
    };
  };
  // The order matters: the rows' marks are set first, TakeMarkForOperationAll then works from
  // them, and the cut comes last.
  MapCommand(kCmdCut, editTrack([&box](CMidiTrack* track) {
               box.MarkSelectedRows();
               track->TakeMarkForOperationAll(true);
               return cant::midiedit::CutFromTrack(track);
             }),
             [&box, notatedTimes](CCmdUI& ui) { ui.Enable(notatedTimes() && box.GetSelectedCount() > 0); });
  // Delete: the chosen rows' events go; the MIDI clipboard keeps its content.
  MapCommand(kCmdDelete, editTrack([&box](CMidiTrack* track) {
               box.MarkSelectedRows();
               track->TakeMarkForOperationAll(true);
               return cant::midiedit::DeleteFromTrack(track);
             }),
             [&box, notatedTimes](CCmdUI& ui) { ui.Enable(notatedTimes() && box.GetSelectedCount() > 0); });
  // The form's own delete request runs as the command, so it gets the same commit, marking and
  // view update as the menu item.
  m_form->deleteMarked = [this] { OnCmdMsg(kCmdDelete); };
  // "<" and ">" of the menus: the previous and the next track of the song.
  for (const bool forward : {false, true})
    MapCommand(
        forward ? ID_NEXT_PAGE : ID_PREV_PAGE,
        [this, forward](UINT) {
          // The neighbour is looked up afresh each time, as tracks may have come or gone since.
          // The update handler makes the same lookup, so the item is disabled when there is no
          // track in that direction.
          CMidiTrack* track = GetTrack();
          CMidi* song = track ? track->GetSong() : nullptr;
          CMidiTrack* other = song ? (forward ? song->GetNextTrack(track) : song->GetPreviousTrack(track)) : nullptr;
          if (other) SetTrack(other);
        },
        [this, forward](CCmdUI& ui) {
          CMidiTrack* track = GetTrack();
          CMidi* song = track ? track->GetSong() : nullptr;
          ui.Enable(song && (forward ? song->GetNextTrack(track) : song->GetPreviousTrack(track)));
        });
  // No chosen row is needed here, unlike for Cut: without a current row PasteTime gives 0 and the
  // content goes to the start.
  const auto canPaste = [this, notatedTimes](CCmdUI& ui) {
    ui.Enable(GetTrack() && notatedTimes() && !cant::midiedit::GetMidiClipboard().IsEmpty());
  };
  // PasteTime is read inside the edit, after editTrack has committed the open cell, so a time just
  // typed into the current row already counts.
  MapCommand(kCmdPaste,
             editTrack([this](CMidiTrack* track) { return cant::midiedit::PasteIntoTrack(track, PasteTime()); }),
             canPaste);
  MapCommand(kCmdPasteSpecial, editTrack([this](CMidiTrack* track) {
               return cant::midiedit::PasteSpecialIntoTrack(track, PasteTime(), this);
             }),
             canPaste);
  // This view passes itself as the sender. Hint 10 is not one that ChangesRows accepts, so it does
  // not count as a change of the rows.
  MapCommand(kCmdSelectAll, [this](UINT) {
    m_form->SelectAll();
    if (CDocument* doc = GetDocument()) doc->UpdateAllViews(this, 10, nullptr);
  });
  // Velocity and Duration of the chosen rows' notes, in one step.
  MapCommand(
      kCmdVelocityDuration,
      [this, &box](UINT) {
        // Works in either time mode. The rows are marked before the dialog opens, so the marks
        // remain after Cancel, while the notes change only on OK.
        if (!GetTrack()) return;
        box.CommitEdit();
        box.MarkSelectedRows();
        CMidiVelocityDurationDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted) return;
        if (cant::midiedit::ApplyVelocityDuration(GetTrack(), dialog.GetVelocityPercent(), dialog.GetDurationPercent()))
          cant::midiedit::UpdateSongViews(GetTrack()->GetSong());
      },
      [this](CCmdUI& ui) { ui.Enable(GetTrack() && m_form->GetListBox().GetSelectedCount() > 0); });
  // File Settings of the track's part, in one step.
  MapCommand(kCmdFileSettings, [this](UINT) {
    // The settings belong to the part, so a track without one opens no dialog. Nothing is applied
    // unless the dialog ends with OK.
    CMidiTrack* track = GetTrack();
    CMidiPart* part = track ? track->GetPart() : nullptr;
    if (!part) return;
    CMidiFileDialog dialog(part, cant::midiedit::ScoreInstrumentSystem(part->GetSong()), this);
    if (dialog.exec() == QDialog::Accepted) cant::midiedit::ApplyFileSettings(part, track, dialog.GetValues());
  });
  // Undo and Redo of the song's document, and the lists under their buttons.
  for (const bool redo : {false, true}) {
    MapCommand(
        redo ? ID_EDIT_REDO : ID_EDIT_UNDO,
        [this, &box, redo](UINT) {
          // The cell edit ends first, so none stays open over events that the undo or redo step
          // may remove or replace.
          box.CommitEdit();
          cant::midiedit::UndoSongStep(dynamic_cast<CCantorelle4Doc*>(GetDocument()), redo);
        },
        [this, redo](CCmdUI& ui) {
          auto* doc = dynamic_cast<CCantorelle4Doc*>(GetDocument());
          ui.Enable(doc && (redo ? doc->GetUndoHistory().CanRedo() : doc->GetUndoHistory().CanUndo()));
        });
    MapCommand(redo ? ID_REDO_LIST_DROPDOWN : ID_UNDO_LIST_DROPDOWN, [redo](UINT) { ShowMainFrameUndoRedoList(redo); });
  }
  // Delete Track: the track goes, and its window with it.
  MapCommand(
      kCmdDeleteTrack,
      [this](UINT) {
        // The song is fetched before the deletion because the track cannot be asked for it
        // afterwards. The frame goes through deleteLater since this handler runs inside a view of
        // that same frame; destroying it at once would pull the object away under the running
        // code.
        CMidiTrack* track = GetTrack();
        CMidi* song = track ? track->GetSong() : nullptr;
        if (!song || !cant::midiedit::DeleteTrackUndoable(song->GetUndoTransaction(), track)) return;
        cant::midiedit::UpdateSongViews(song);
        if (CMDIChildWnd* frame = GetParentFrame()) frame->deleteLater();
      },
      [this](CCmdUI& ui) {
        CMidiTrack* track = GetTrack();
        ui.Enable(track && track->GetPart() && track->GetPart()->CanDeleteTrack(track));
      });
}

// The title comes second because UpdateTitle reads the track back from the form. Null is allowed
// and leaves the title without a track name.
void CMidiEventListDocView::SetTrack(CMidiTrack* track) {
  m_form->SetTrack(track);
  UpdateTitle();
}

CMidiTrack* CMidiEventListDocView::GetTrack() const { return m_form->GetTrack(); }

// Uses mode 1 even when the list shows the other times, since pasting works on notated times.
// Negative times are raised to 0: an event at -120 gives 0, one at 960 gives 960.
int32_t CMidiEventListDocView::PasteTime() const {
  const CMidiTrackEvent* event = m_form->GetListBox().GetCurrentEvent();
  return event ? std::max(event->GetAbsoluteTimeOfMode(ValueSetOfTimeMode(1)), 0) : 0;
}

// With a document titled "Song" and a track shown as "Piano" the window title is "Song : Piano".
// The frame receives only the " : Piano" part, or an empty suffix without a track.
void CMidiEventListDocView::UpdateTitle() {
  CMidiTrack* track = GetTrack();
  const std::string suffix = track ? " : " + track->GetDisplayName(false) : std::string();
  setWindowTitle(QString::fromStdString((GetDocument() ? GetDocument()->GetTitle() : std::string()) + suffix));
  if (CMDIChildWnd* frame = GetParentFrame(); frame && GetDocument()) frame->SetTitleSuffix(suffix);
}

// Each special hint is handled and returns, so only what is left over reaches the test for a
// refill at the end. The object's type depends on the hint, which is why it is cast only inside
// the matching branch.
void CMidiEventListDocView::OnUpdate(CView* sender, intptr_t hint, void* object) {
  CView::OnUpdate(sender, hint, object);
  CMidiTrack* shown = GetTrack();
  if (hint == cant::midieditor::kHintBeforeTrackRemoval) {
    // The shown track is about to go: the next track of the song, else the previous one,
    // is shown; without either the window closes.
    auto* removal = object ? dynamic_cast<CMidiTrackRemoveHint*>(static_cast<CHint*>(object)) : nullptr;
    // The removal of another track needs nothing here, so the list stays as it is.
    if (!removal || !shown || removal->m_track != shown) return;
    CMidi* song = shown->GetSong();
    // This hint comes before the removal, so the neighbours can still be found from the shown
    // track.
    CMidiTrack* other = song ? song->GetNextTrack(shown) : nullptr;
    if (!other && song) other = song->GetPreviousTrack(shown);
    // Null is set too: the frame lives on until the event loop deletes it, and until then the form
    // must not hold the vanishing track.
    SetTrack(other);
    if (!other) {
      if (CMDIChildWnd* frame = GetParentFrame()) frame->deleteLater();
    }
    return;
  }
  if (hint == cant::midieditor::kHintPlayTime) {
    auto* time = static_cast<CPlayTimeHint*>(object);
    // The play time is converted to a tick of the shown track's part before the list follows it.
    if (time && shown) m_form->OnPlayTime(time->GetPartTick(shown->GetPart()));
    return;
  }
  if (hint == cant::midieditor::kHintSynchronize) {
    auto* sync = static_cast<CSynchronizeHint*>(object);
    // A negative position or a position in another part leaves the list where it is.
    if (sync && shown && sync->GetPosition() >= 0 && shown->GetPart() &&
        sync->GetPartNumber() == shown->GetPart()->GetPartIndex())
      m_form->ShowTime(sync->GetPosition());
    return;
  }
  if (hint == cant::midieditor::kHintMarks) {
    // Marks changed in another view: the chosen rows follow them.
    m_form->GetListBox().SyncSelectionFromMarks();
    m_form->Refill();
    return;
  }
  // For example, hint 7 lies in 5 to 9 and goes on to the refill, while hint 12 ends here.
  if (!ChangesRows(hint)) return;
  m_form->GetListBox().SetMode(m_timeMode);
  // A view without a track takes the song's first one, skipping a leading conductor track. A song
  // holding only the conductor track leaves the list without a track, whereas OpenEventListView
  // would fall back to it.
  if (!GetTrack()) {
    auto* doc = dynamic_cast<CCantorelle4Doc*>(GetDocument());
    CMidi* song = doc ? doc->GetMidi() : nullptr;
    CMidiTrack* first = song ? song->GetNextTrack(nullptr) : nullptr;
    if (first && first->IsConductor()) first = song->GetNextTrack(first);
    if (first) SetTrack(first);
    return;
  }
  m_form->Refill();
}

namespace cant::midiedit {

CView* OpenEventListView(CCantorelle4Doc& doc, CMidiPart* part, CMidiTrack* track) {
  CMidi* song = doc.GetMidi();
  CWinApp* app = CWinApp::Get();
  CMDIFrameWnd* main = app ? app->GetMainWnd() : nullptr;
  if (!song || !main) return nullptr;
  if (!track) {
    // A track given by the caller wins; otherwise the given part is searched, or the song's part 0
    // when none is given.
    CMidiPart* shown = part ? part : (song->GetPartCount() > 0 ? song->GetPart(0) : nullptr);
    const int32_t count = shown ? shown->GetTrackCount(false) : 0;
    // Stops at the first track that is not a conductor: with the conductor at index 0 and a normal
    // track at 1, index 1 is taken. If only conductors are found, track 0 is used, and a part
    // without tracks leaves the view with none.
    for (int32_t i = 0; i < count && !track; ++i)
      if (CMidiTrack* t = shown->GetTrack(static_cast<size_t>(i)); t && !t->IsConductor()) track = t;
    if (!track && count > 0) track = shown->GetTrack(0);
  }
  auto* frame = new cant::midieditor::CMidiBaseFrame();
  main->AddChildFrame(frame);
  CMidiEventListDocView* view = nullptr;
  // The factory also stores the view in the local variable, because the steps below need its
  // concrete type. On failure the frame has not been shown yet and is deleted directly.
  if (!frame->OnCreateClient(&doc, [&view] { return view = new CMidiEventListDocView(); })) {
    delete frame;
    return nullptr;
  }
  // Setting the track before the initial update means that a later refill finds one and does not
  // pick the song's first track instead.
  view->SetTrack(track);
  frame->resize(frame->sizeHint());
  frame->show();
  view->OnInitialUpdate();
  frame->ActivateFrame();
  return view;
}

}  // namespace cant::midiedit
