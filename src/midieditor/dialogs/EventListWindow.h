#pragma once
// The event list as a window of the document: a view holding the event list form of one
// track, refilled when the song changes, with the event dialogs behind New and a
// double-click and the window's commands (Copy, Cut, Paste, Paste Special, Select All,
// Select..., Velocity/Duration, File Settings, Delete Track), opened in a child frame of its
// own.
#include "app/framework/View.h"
#include "midieditor/views/MidiViewBase.h"

class CCantorelle4Doc;
class CMidiEventListView;
class CMidiPart;
class CMidiTrack;

class CMidiEventListDocView : public CView,
                              public cant::midieditor::CMidiView,
                              public cant::midieditor::CMidiPerTrackView {
 public:
  explicit CMidiEventListDocView(QWidget* parent = nullptr);
  // A MIDI view of the event-list kind.
  UINT GetViewKindMask() const override { return 0x08; }
  void OnInitialUpdate() override;
  // An activated event list gives the main frame the song windows' menus and tools.
  void OnActivateView(bool activate, CView* activated, CView* deactivated) override;
  void OnUpdate(CView* sender, intptr_t hint, void* object) override;
  CMidiEventListView* GetForm() const { return m_form; }
  void SetTrack(CMidiTrack* track) override;
  CMidiTrack* GetTrack() const override;
  CMidi* GetMidi() const override;
  void Redraw(CView* sender, intptr_t hint, void* object) override { OnUpdate(sender, hint, object); }
  // The list shows the notated times (1) or the played ones (0).
  void SetMode(int mode) override;
  // After the song took the grid: in the notated times, the shown track's marked events
  // snap to it.
  void OnSnapCommand(UINT id) override;

 private:
  void UpdateTitle();
  // Where Paste puts the clipboard: the notated time of the current row's event, else 0.
  int32_t PasteTime() const;
  void MapCommands();
  CMidiEventListView* m_form = nullptr;
};

namespace cant::midiedit {

// An event list window on the document: on the track, else on the part's (else the song's)
// first track after the tempo track. Null without a main window or a song.
CView* OpenEventListView(CCantorelle4Doc& doc, CMidiPart* part, CMidiTrack* track);

}  // namespace cant::midiedit
