#pragma once
// The frame of every MIDI window (piano roll, overview, karaoke view, event list): like a
// score window, activating it makes its document the one the playback console and the
// play-range dialog work on.
#include "app/framework/MDIChildWnd.h"

class CView;

namespace cant::midieditor {

class CMidiBaseFrame : public CMDIChildWnd {
 public:
  CMidiBaseFrame() = default;
  // The frame became active (or inactive) with the view `activated` taking over from
  // `deactivated` (either may be null): a console that follows the active document moves to
  // this frame's document when it showed another, and the play-range dialog is retargeted.
  void OnMDIActivate(bool activate, CView* activated, CView* deactivated);
};

// Runs the activation of the view's frame when that is a MIDI frame (the views call it from
// their own activation).
void NotifyMidiFrameActivated(CView* view, bool activate, CView* activated, CView* deactivated);

}  // namespace cant::midieditor
