#include "midieditor/frames/MidiFrame.h"

#include "app/framework/MDIFrameWnd.h"
#include "app/framework/WinApp.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/views/MidiPianoRoll.h"
#include "playback/MidiPlayback.h"
#include "view/Cantorelle4Doc.h"
#include "view/commands/MidiDocuments.h"

namespace cant::midieditor {

CMidiFrame::CMidiFrame() = default;

bool CMidiFrame::OnCreateClient(CDocument* doc, const std::function<CView*()>& makeView) {
  CView* view = makeView ? makeView() : nullptr;
  if (!view) return false;
  m_splitter = new CMidiSplitter();
  m_splitter->setChildrenCollapsible(false);
  m_splitter->addWidget(view);
  setWidget(m_splitter);
  doc->AddView(view);
  SetActiveView(view);
  return true;
}

CMidiViewBase* CMidiFrame::GetOtherPane(const CMidiViewBase* view) const {
  if (!m_splitter) return nullptr;
  for (int i = 0; i < m_splitter->count(); ++i)
    if (auto* pane = dynamic_cast<CMidiViewBase*>(m_splitter->widget(i)); pane && pane != view) return pane;
  return nullptr;
}

void CMidiFrame::SyncPart(CMidiViewBase* from) {
  CMidiViewBase* other = GetOtherPane(from);
  if (!other || m_syncing) return;
  m_syncing = true;
  auto* fromTrack = dynamic_cast<CMidiPerTrackView*>(from);
  auto* toTrack = dynamic_cast<CMidiPerTrackView*>(other);
  if (fromTrack && toTrack && fromTrack->GetTrack()) toTrack->SetTrack(fromTrack->GetTrack());
  else if (other->GetPart() != from->GetPart()) other->SetPart(from->GetPart());
  other->Redraw(nullptr, kHintModel, nullptr);
  m_syncing = false;
}

void CMidiFrame::SyncMode(CMidiViewBase* from) {
  CMidiViewBase* other = GetOtherPane(from);
  if (!other || m_syncing) return;
  m_syncing = true;
  other->SetMode(from->GetMode());
  m_syncing = false;
}

void CMidiFrame::SyncGeometry(CMidiViewBase* from) {
  CMidiViewBase* other = GetOtherPane(from);
  if (!other || m_syncing) return;
  m_syncing = true;
  other->SetLeftMargin(from->GetLeftMargin());
  other->SetHorizontalZoom(from->GetHorizontalZoom());
  other->HScrollTo(CScrView::SB_THUMBTRACK, from->GetScrollPosition().x);
  other->Invalidate();
  m_syncing = false;
}

CView* OpenMidiView(CCantorelle4Doc& doc, int kind, CMidiPart* part, CMidiTrack* track) {
  if (kind != cant::view::kPianoRollView) return nullptr;
  CWinApp* app = CWinApp::Get();
  CMDIFrameWnd* main = app ? app->GetMainWnd() : nullptr;
  if (!main || !doc.GetMidi()) return nullptr;
  auto* frame = new CMidiFrame();
  main->AddChildFrame(frame);
  CMidiPianoRoll* roll = nullptr;
  if (!frame->OnCreateClient(&doc, [&roll]() { return roll = new CMidiPianoRoll(); })) {
    delete frame;
    return nullptr;
  }
  frame->resize(frame->sizeHint());
  frame->show();
  if (track) roll->SetTrack(track);
  else if (part) roll->SetPart(part);
  roll->OnInitialUpdate();
  roll->UpdateTitle();
  frame->ActivateFrame();
  return roll;
}

namespace {

class CMidiViewServices : public cant::view::IMidiViewServices {
 public:
  CView* OpenMidiView(CCantorelle4Doc& doc, int kind, CMidiPart* part, CMidiTrack* track) override {
    return cant::midieditor::OpenMidiView(doc, kind, part, track);
  }
  // The track and view dialogs come with the MIDI dialogs; until then they answer Cancel.
  bool ChooseTrack(CCantorelle4Doc&, bool, TrackChoice&) override { return false; }
  bool ChooseMidiView(CCantorelle4Doc&, int, int&, CMidiTrack*&) override { return false; }
  bool IsMidiPlaybackReady() const override { return CMidiPlayback::Get(false) != nullptr; }
  bool IsPlaybackBusy() const override {
    const CMidiPlayback* playback = CMidiPlayback::Get(false);
    return playback && (playback->IsPlaying() || playback->IsRecording());
  }
};

}  // namespace

void InstallMidiViewServices() {
  static CMidiViewServices services;
  cant::view::SetMidiViewServices(&services);
}

}  // namespace cant::midieditor
