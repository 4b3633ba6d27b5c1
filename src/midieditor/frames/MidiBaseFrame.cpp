/*
 * Moves the playback console and the play-range dialog to the document whose MIDI window was
 * activated. Views report through NotifyMidiFrameActivated, which finds their frame; the frame
 * then works through the companions interface and does nothing when there is none.
 */
#include "midieditor/frames/MidiBaseFrame.h"

#include "app/framework/View.h"
#include "view/Cantorelle4Doc.h"

namespace cant::midieditor {

void CMidiBaseFrame::OnMDIActivate(bool activate, CView* activated, CView* deactivated) {
  if (!activate) return;
  // With no view passed in, the frame's own active view supplies the document.
  CView* view = activated ? activated : GetActiveView();
  auto* doc = view ? dynamic_cast<CCantorelle4Doc*>(view->GetDocument()) : nullptr;
  // A change between two views of one document needs no retargeting.
  if (!doc || (deactivated && deactivated->GetDocument() == doc)) return;
  CCantorelle4Doc::IMidiCompanions* companions = CCantorelle4Doc::GetMidiCompanions();
  if (!companions) return;
  // Closed without the conversion a user's close offers, and opened again on this document.
  CMidi* shown = companions->GetConsoleMidi();
  if (shown && shown != doc->GetMidi() && companions->ConsoleFollowsActiveDocument()) {
    companions->DestroyConsole();
    companions->ReopenConsoleFor(*doc);
  }
  if (companions->HasPlayRangeDialog()) companions->RetargetPlayRangeDialog(doc->GetMidi());
}

void NotifyMidiFrameActivated(CView* view, bool activate, CView* activated, CView* deactivated) {
  if (auto* frame = view ? dynamic_cast<CMidiBaseFrame*>(view->GetParentFrame()) : nullptr)
    frame->OnMDIActivate(activate, activated, deactivated);
}

}  // namespace cant::midieditor
