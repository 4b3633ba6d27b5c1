#pragma once
// The event list as a window of the document: a view holding the event list form of one
// track, refilled when the song changes, with the event dialogs behind New and a
// double-click and the window's commands (Copy, Cut, Paste, Paste Special, Select All,
// Select..., Velocity/Duration, File Settings, Delete Track), opened in a child frame of its
// own.
#include "app/framework/View.h"

class CCantorelle4Doc;
class CMidiEventListView;
class CMidiPart;
class CMidiTrack;

class CMidiEventListDocView : public CView {
 public:
  explicit CMidiEventListDocView(QWidget* parent = nullptr);
  // A MIDI view of the event-list kind.
  UINT GetViewKindMask() const override { return 0x08; }
  void OnUpdate(CView* sender, intptr_t hint, void* object) override;
  CMidiEventListView* GetForm() const { return m_form; }
  void SetTrack(CMidiTrack* track);
  CMidiTrack* GetTrack() const;

 private:
  void UpdateTitle();
  // Where Paste puts the clipboard: the played time of the current row's event, else 0.
  int32_t PasteTime() const;
  void MapCommands();
  CMidiEventListView* m_form = nullptr;
};

namespace cant::midiedit {

// An event list window on the document: on the track, else on the part's (else the song's)
// first track after the tempo track. Null without a main window or a song.
CView* OpenEventListView(CCantorelle4Doc& doc, CMidiPart* part, CMidiTrack* track);

}  // namespace cant::midiedit
