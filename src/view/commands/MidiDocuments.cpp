/*
 * Turns the MIDI commands of a score document into windows on its song and into an armed or
 * disarmed recording. MapMidiDocumentCommands binds the commands, and their handlers reach
 * windows, track dialogs and playback state through one shared IMidiViewServices pointer. The
 * recording paths run in a common order: settle on a track, open a piano roll on it, hand that
 * view to ArmRecording, then send the transport hint. Whether recording is armed is asked of the
 * document, so no second copy of that state is kept here.
 */
#include "view/commands/MidiDocuments.h"

#include <QMdiArea>

#include "app/framework/CommandIds.h"
#include "app/framework/DocTemplate.h"
#include "app/framework/MDIChildWnd.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/WinApp.h"
#include "app/shell/Cantorelle4App.h"
#include "base/StringTable.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "playback/TimerBinding.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/Cantorelle4View.h"
#include "view/commands/PropertyDialogs.h"

namespace cant::view {

namespace {

// A plain pointer that is never deleted here: the object must stay alive while it is set, and null
// means that there is no MIDI editor.
IMidiViewServices* g_services = nullptr;
constexpr uint32_t kStrNewTrack = 44187;
constexpr uint32_t kStepCreateStaff = 44112;
// The MIDI views' and the console's hint: the playing tempo changed.
constexpr int32_t kHintPlayingTempo = 14;
constexpr UINT kCmdDefaultTempo = 32889;

}  // namespace

CMidiTrack* IMidiViewServices::CreateTrackWithStaff(CUndoTransaction* undo, CMidiPart* part, int32_t index,
                                                   const char* name) {
  // The staff goes below the part's last one, so its track follows the last track.
  (void)index;
  // The qualified name is needed because inside the class the member of the same name hides the
  // free function.
  return cant::view::CreateTrackWithStaff(undo, part, name);
}

CMidiTrack* CreateTrackWithStaff(CUndoTransaction* undo, CMidiPart* part, const char* name) {
  auto* scorePart = part ? dynamic_cast<CPart*>(part->GetScorePart()) : nullptr;
  CSystemManager* grid = scorePart ? scorePart->GetSystemManager() : nullptr;
  // All refusals come before Begin, so a failed call leaves no open step. A null transaction is
  // refused too, not treated as a change without undo.
  if (!grid || !undo) return nullptr;
  undo->Begin(kStepCreateStaff);
  // The staff count as position appends: with staves 0 and 1 present, the new one goes in at 2.
  CStaff* staff = grid->InsertStaffUndoable(undo, 0, grid->GetStaffCount());
  // The track is the one the new staff brings along. If the insert failed it stays null, and End
  // below still closes the step.
  CMidiTrack* track = staff ? staff->GetMidiTrack() : nullptr;
  if (track && name) track->SetNameUndoable(undo, name);
  undo->End();
  // Layout runs after the step is closed. Repagination goes first because it can change the pages
  // that the list is built from.
  if (CScore* score = scorePart->GetScore()) {
    score->Repaginate(scorePart);
    score->RebuildPageList();
  }
  return track;
}

void SetMidiViewServices(IMidiViewServices* services) { g_services = services; }
IMidiViewServices* GetMidiViewServices() { return g_services; }

bool CanRecord(const CCantorelle4Doc& doc) {
  // Arming waits while the playback window plays or records; disarming never waits.
  return doc.HasOwnMidi() && g_services && g_services->IsMidiPlaybackReady() &&
         (doc.IsRecordingArmed() || !g_services->IsPlaybackBusy());
}

void OnRecordCommand(CCantorelle4Doc& doc) {
  if (doc.IsRecordingArmed()) {
    // Empty views and zero options are how ArmRecording is told to disarm.
    doc.ArmRecording(nullptr, nullptr, 0, false, false);
    doc.SendTransportHint();
    return;
  }
  if (!g_services || !g_services->IsMidiPlaybackReady() || g_services->IsPlaybackBusy()) return;
  IMidiViewServices::TrackChoice choice;
  // Cancel may leave a half-filled choice, so it is cleared. No view opens then, and ArmRecording
  // below gets the same empty arguments as in the disarming branch.
  if (!g_services->ChooseTrack(doc, true, choice)) choice = {};
  CView* view = nullptr;
  CView* second = nullptr;
  if (choice.track) view = g_services->OpenMidiView(doc, kPianoRollView, choice.track->GetPart(), choice.track);
  if (choice.rightHand)
    second = g_services->OpenMidiView(doc, kPianoRollView, choice.rightHand->GetPart(), choice.rightHand);
  // The right hand above the left.
  if (view && second) g_services->StackViews(second, view);
  doc.ArmRecording(view, second, choice.splitPitch, false, false);
  doc.SendTransportHint();
}

void OnRecordNewTrack(CCantorelle4Doc& doc) {
  // An armed document takes the other command's disarming branch, so both menu items switch
  // recording off in the same way.
  if (doc.IsRecordingArmed()) {
    OnRecordCommand(doc);
    return;
  }
  if (!g_services || !g_services->IsMidiPlaybackReady() || g_services->IsPlaybackBusy()) return;
  CMidi* song = doc.GetMidi();
  CMidiPart* part = song && song->GetPartCount() > 0 ? song->GetPart(0) : nullptr;
  // Without a part there is nowhere to put a track, so the command ends before it changes or arms
  // anything.
  if (!part) return;
  const std::string name = cant::LoadString(kStrNewTrack);
  // After the part's last track (the tempo track counted).
  const int32_t index = part->GetTrackCount();
  // With a score of its own the document needs a staff for the track, which the services create;
  // otherwise a bare track is enough. Both routes use the document's transaction, so the new track
  // can be undone.
  CMidiTrack* track = doc.HasOwnScore()
                          ? g_services->CreateTrackWithStaff(doc.GetTransaction(), part, index, name.c_str())
                          : CMidiPart::CreateTrackUndoable(doc.GetTransaction(), part, index, name);
  doc.UpdateAllViews(nullptr);
  CView* view = track ? g_services->OpenMidiView(doc, kPianoRollView, part, track) : nullptr;
  // The last argument marks a recording into a new track, which the menu's check mark for this
  // command reads back through m_recordNewTrackOnPlay.
  doc.ArmRecording(view, nullptr, 0, false, true);
  doc.SendTransportHint();
}

void OnStepTimeRecord(CCantorelle4Doc& doc) {
  const bool wasOn = doc.IsStepRecordMode();
  doc.SetStepRecordMode(!wasOn);
  // Just the change from off to on continues into recording; switching the mode off ends with the
  // line above.
  if (!wasOn) OnRecordCommand(doc);
}

void OnOverview(CCantorelle4Doc& doc) {
  CMidi* song = doc.GetMidi();
  if (!song || song->GetPartCount() == 0 || !g_services) return;
  if (song->GetPartCount() == 1) {
    g_services->OpenMidiView(doc, kOverviewView, song->GetPart(0), nullptr);
    return;
  }
  // The dialog may return another kind than the overview it was preset to, so the view is opened
  // with the returned kind. The part is left null and follows from the track.
  int kind = kOverviewView;
  CMidiTrack* track = nullptr;
  if (g_services->ChooseMidiView(doc, kOverviewView, kind, track)) g_services->OpenMidiView(doc, kind, nullptr, track);
}

void OnMidiViewCommand(CCantorelle4Doc& doc, int presetKind) {
  if (!g_services || !doc.GetMidi()) return;
  int kind = presetKind;
  CMidiTrack* track = nullptr;
  if (g_services->ChooseMidiView(doc, presetKind, kind, track)) g_services->OpenMidiView(doc, kind, nullptr, track);
}

void OnRuzView(CCantorelle4Doc& doc) {
  // The first score view that is not an image pane ends the search. Conversion is reached when the
  // loop finds no such view, so an open score is not converted again.
  for (CView* v : doc.GetViews()) {
    auto* score = dynamic_cast<CCantorelle4View*>(v);
    if (!score || score->IsImagePane()) continue;
    if (CMDIChildWnd* frame = score->GetParentFrame()) frame->ActivateFrame();
    return;
  }
  doc.OnConvertMidiToScore();
}

void ArmDrumKit(CCantorelle4Doc& doc) {
  if (!g_services) return;
  IMidiViewServices::TrackChoice choice;
  if (!g_services->ChooseTrack(doc, false, choice) || !choice.track) return;
  CView* view = g_services->OpenMidiView(doc, kPianoRollView, choice.track->GetPart(), choice.track);
  // Drum input is switched on just when the piano roll really opened; with a null view the flag is
  // false as well.
  doc.ArmRecording(view, nullptr, 0, view != nullptr, false);
}

void MakeRoomForKaraoke() {
  CWinApp* app = CWinApp::Get();
  CMDIFrameWnd* main = app ? app->GetMainWnd() : nullptr;
  QMdiArea* area = main ? main->GetMdiArea() : nullptr;
  CMDIChildWnd* active = main ? main->MDIGetActive() : nullptr;
  if (!area || !active || !dynamic_cast<CCantorelle4View*>(active->GetActiveView())) return;
  // The room the bars leave the windows.
  const QSize client = area->viewport()->size();
  // A maximised window has to be restored first, or the geometry set below would not take hold as
  // its visible size.
  if (active->isMaximized()) active->showNormal();
  // With a client area 900 high, the window starts at 300 and is 600 high. Integer division can
  // leave a pixel free at the bottom: 100 gives 33 and 66.
  active->setGeometry(0, client.height() / 3, client.width(), 2 * client.height() / 3);
}

bool OnDefaultTempo(CCantorelle4Doc& doc) {
  CScore* score = doc.GetScore();
  // The same tempo dialog as a tempo mark's.
  const auto& run = GetPropertyValueDialogs().tempoMark;
  if (!score || !run) return false;
  int32_t value = 4, dots = 0, rate = 120;
  score->GetDefaultTempo(value, dots, rate);
  if (!run(value, dots, rate)) return false;
  score->SetDefaultTempoUndoable(doc.GetTransaction(), value, dots, rate);
  doc.UpdateAllViews(nullptr);
  // Sent after the new tempo is stored, so a view that reads the tempo on this hint gets the new
  // value.
  doc.UpdateMidiViews(nullptr, kHintPlayingTempo, nullptr);
  return true;
}

}  // namespace cant::view

// ---- New MIDI documents -----------------------------------------------------------------------

int CCantorelle4Doc::NewEmptyMidi(bool arm) {
  CMidiPart* part = nullptr;
  CMidiTrack* track = nullptr;
  // The song's edits (a track to record into) go through the document's transaction.
  if (!m_transaction) CreateTransaction();
  // Part and track are set just for a song made here. If the document already has one, both stay
  // null and the arming below is skipped even when asked for.
  if (!m_midi) {
    m_midi = std::make_unique<CMidi>();
    m_midi->SetDocument(this);
    part = m_midi->CreatePart(0);
    track = new CMidiTrack(m_midi->NextObjectId(), part, false);
    part->InsertTrack(1, track);
    part->AppendSystem(true);
  }
  if (arm && part && track) {
    cant::view::IMidiViewServices* services = cant::view::GetMidiViewServices();
    CView* view = services ? services->OpenMidiView(*this, cant::view::kPianoRollView, part, track) : nullptr;
    ArmRecording(view, nullptr, 0, false, false);
  }
  SendTransportHint();
  return 1;
}

// The handlers capture the document by pointer, so the command map must not outlive it. They fetch
// the services on each call, so services set after the mapping still take effect.
void CCantorelle4Doc::MapMidiDocumentCommands() {
  using namespace cant::view;
  // The MIDI editor's services decide what can be recorded and shown.
  const auto withServices = [this](CCmdUI& ui) { ui.Enable(GetMidiViewServices() && CanRecord(*this)); };
  MapCommand(ID_MIDI_RECORD, [this](UINT) { OnRecordCommand(*this); }, [this, withServices](CCmdUI& ui) {
    withServices(ui);
    ui.SetCheck(IsRecordingArmed() ? 1 : 0);
  });
  MapCommand(ID_MIDI_RECORD_NEW_TRACK, [this](UINT) { OnRecordNewTrack(*this); },
             [this, withServices](CCmdUI& ui) {
               withServices(ui);
               ui.SetCheck(IsRecordingArmed() && m_recordNewTrackOnPlay ? 1 : 0);
             });
  MapCommand(kCmdStepTimeRecord, [this](UINT) { OnStepTimeRecord(*this); }, [this](CCmdUI& ui) {
    ui.Enable(GetMidiViewServices() && CanRecord(*this) && !m_drumKitInput);
    ui.SetCheck(IsRecordingArmed() && m_stepRecordMode ? 1 : 0);
  });
  MapCommand(ID_MIDI_OVERVIEW, [this](UINT) { OnOverview(*this); }, [this](CCmdUI& ui) {
    ui.Enable(GetMidiViewServices() && GetMidiViewServices()->OffersView(kOverviewView) && CanUseTransport());
  });
  MapCommand(ID_MIDI_PIANO_ROLL, [this](UINT) { OnMidiViewCommand(*this, kPianoRollView); },
             [this](CCmdUI& ui) { ui.Enable(GetMidiViewServices() && CanUseTransport()); });
  MapCommand(ID_MIDI_VIEW, [this](UINT) { OnMidiViewCommand(*this, kPianoRollView); },
             [](CCmdUI& ui) { ui.Enable(GetMidiViewServices() != nullptr); });
  // Room is made before the karaoke view opens, because MakeRoomForKaraoke works on the active
  // window and the new view could take that place.
  MapCommand(ID_KARAOKE_VIEW, [this](UINT) {
    IMidiViewServices* services = GetMidiViewServices();
    if (!services) return;
    MakeRoomForKaraoke();
    services->OpenMidiView(*this, kKaraokeView, nullptr, nullptr);
  }, [this](CCmdUI& ui) { ui.Enable(GetMidiViewServices() && CanUseTransport()); });
  MapCommand(kCmdRuzView, [this](UINT) { OnRuzView(*this); },
             [](CCmdUI& ui) { ui.Enable(GetMidiViewServices() != nullptr); });
  MapCommand(kCmdDefaultTempo, [this](UINT) { OnDefaultTempo(*this); });
  // Virtual Drum Kit: armed, the keyboard drums turn on or off; else a track to record the
  // keyboard drums into.
  MapCommand(ID_MIDI_VIRTUAL_DRUM_KIT, [this](UINT) {
    if (IsRecordingArmed())
      ArmRecording(m_recordView, m_secondRecordView, m_recordOption, !m_drumKitInput, m_recordNewTrackOnPlay);
    else
      ArmDrumKit(*this);
    // Sent for both branches, since ArmDrumKit sends no hint itself. In the armed branch the views
    // and options are passed back unchanged and just the drum flag is inverted.
    SendTransportHint();
  }, [this](CCmdUI& ui) {
    ui.Enable(GetMidiViewServices() && HasOwnMidi() && !HasOwnScore() && IsTimerDllLoaded());
    ui.SetCheck(IsRecordingArmed() && m_drumKitInput ? 1 : 0);
  });
}
