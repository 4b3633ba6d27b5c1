#pragma once
// The score document's MIDI-view and recording commands: the views opened on its song, the
// track chosen to record into (one or two hands), a new track to record into, step-time
// recording, the overview of a song and the way back to the score.
#include <cstdint>

class CCantorelle4App;
class CCantorelle4Doc;
class CDocument;
class CMidiPart;
class CMidiTrack;
class CView;
class CUndoTransaction;

namespace cant::view {

// MIDI view kinds: the index into the application's MIDI document templates.
constexpr int kPianoRollView = 0;
constexpr int kEventListView = 1;
constexpr int kOverviewView = 2;
constexpr int kKaraokeView = 3;

// What the MIDI editor provides. Seam: CMidiView and its frames, the track dialog
// CMidiNewTrackDialog and the MIDI view dialog CMidiNewView (MIDI editor issue), the playback
// window's readiness (playback issue), the song's track creation with a staff (score tree).
class IMidiViewServices {
 public:
  virtual ~IMidiViewServices() = default;
  // A new window of the kind on the document; the per-part view shows the part (else the
  // track's part, else part 0), the per-track view the track. Null without the kind.
  virtual CView* OpenMidiView(CCantorelle4Doc& doc, int kind, CMidiPart* part, CMidiTrack* track) = 0;
  struct TrackChoice {
    CMidiTrack* track = nullptr;
    CMidiTrack* rightHand = nullptr;  // with "Two hands notation"
    int32_t splitPitch = 0;
  };
  // "Choose track to record" (record mode) or the plain track dialog; false on Cancel.
  virtual bool ChooseTrack(CCantorelle4Doc& doc, bool recordMode, TrackChoice& choice) = 0;
  // The MIDI view dialog, preset to a kind: the kind and track chosen; false on Cancel.
  virtual bool ChooseMidiView(CCantorelle4Doc& doc, int presetKind, int& kind, CMidiTrack*& track) = 0;
  // The timer library is bound and a MIDI input device is selected.
  virtual bool IsMidiPlaybackReady() const = 0;
  // The playback window plays or records now.
  virtual bool IsPlaybackBusy() const = 0;
  // Whether OpenMidiView can open windows of the kind.
  virtual bool OffersView(int kind) const { return true; }
  // Two views of one recording: the top one above the bottom one, each half the client area.
  virtual void StackViews(CView* top, CView* bottom) {}
  // A track with a staff after the part's last track, in one step "Create staff".
  virtual CMidiTrack* CreateTrackWithStaff(CUndoTransaction* undo, CMidiPart* part, int32_t index, const char* name);
};

// The score's way to a new track of a song linked to a score: a staff appended to the linked
// score part, whose track (after the part's last one) takes the name; one step "Create staff".
// Null when the part has no score part or no staff could be made.
CMidiTrack* CreateTrackWithStaff(CUndoTransaction* undo, CMidiPart* part, const char* name);
void SetMidiViewServices(IMidiViewServices* services);
IMidiViewServices* GetMidiViewServices();

// "Re&cord": a second press disarms; otherwise, with the input ready, the track dialog and the
// piano rolls armed on its track (and the right hand's, stacked on top).
void OnRecordCommand(CCantorelle4Doc& doc);
// Record is offered for the document's own song with the input ready: to arm while the
// playback window neither plays nor records, to disarm at any time.
bool CanRecord(const CCantorelle4Doc& doc);
// Record New Track: a track named "new track" after the part's last one, armed.
void OnRecordNewTrack(CCantorelle4Doc& doc);
// Step Time Record: toggles step mode; turned on, it records as Record does.
void OnStepTimeRecord(CCantorelle4Doc& doc);
// Overview: a one-part song opens at once, several parts ask the MIDI view dialog.
void OnOverview(CCantorelle4Doc& doc);
// Piano Roll and MIDI View...: the MIDI view dialog preset to the kind; OK opens the chosen view.
void OnMidiViewCommand(CCantorelle4Doc& doc, int presetKind);
// RUZ View: the score pane of the document's window, or Convert MIDI to RUZ without one.
void OnRuzView(CCantorelle4Doc& doc);
// Virtual Drum Kit, not armed: the plain track dialog; OK with a track arms the piano roll
// opened on it for the keyboard drums.
void ArmDrumKit(CCantorelle4Doc& doc);
// Default Tempo: the tempo dialog on the score's default tempo; OK sets it in one step "Set
// default tempo" and tells the views (the console reads the new tempo). Nothing without a
// score or without the program's tempo dialog; true when OK set it.
bool OnDefaultTempo(CCantorelle4Doc& doc);
// Karaoke View from a notation window: the window in front, no longer maximised, takes the
// lower two thirds of the main window's room for windows, across its whole width, and leaves
// the top third to the karaoke window. Nothing when the window in front is not a notation one.
void MakeRoomForKaraoke();

}  // namespace cant::view
