/*
 * Builds the MIDI windows and keeps the two panes of a split window in step. A CMidiFrame starts
 * with one view in a vertical splitter; under a per-track view lies an empty box which, when
 * pulled up, gives way to a controllers view, and dragging that pane shut undoes the split. The
 * Sync methods copy part or track, mode and geometry from one pane to the other, with m_syncing
 * stopping the echo. OpenMidiView creates the windows, and InstallMidiViewServices makes it
 * available through IMidiViewServices along with the dialogs and playback queries.
 */
#include "midieditor/frames/MidiFrame.h"

#include <QMdiArea>
#include <QResizeEvent>
#include <cmath>

#include "app/framework/MDIChildWnd.h"
#include "app/framework/MDIFrameWnd.h"
#include "app/framework/WinApp.h"
#include "app/shell/Cantorelle4App.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/dialogs/EventListWindow.h"
#include "midieditor/dialogs/TrackDialogs.h"
#include "midieditor/frames/MidiNewView.h"
#include "midieditor/views/MidiControllersView.h"
#include "midieditor/views/MidiKaraokeView.h"
#include "midieditor/views/MidiOverView.h"
#include "midieditor/views/MidiPianoRoll.h"
#include "playback/MidiDeviceManager.h"
#include "playback/MidiPlayback.h"
#include "view/Cantorelle4Doc.h"
#include "view/commands/MidiDocuments.h"

namespace cant::midieditor {

CMidiSplitter::CMidiSplitter(QWidget* parent) : QSplitter(Qt::Vertical, parent) {}

// Shares the inside height in the panes' old ratio, rounded: with upper 300, lower 100 and inside
// 600 the lower pane gets 600 / (3 + 1) = 150. A smaller share is raised to lowerMin only when
// both minimum heights fit. Without an old lower height the result is lowerMin itself.
int CMidiSplitter::LowerPaneHeight(int upper, int lower, int inside, int upperMin, int lowerMin) {
  if (lower <= 0) return std::max(0, lowerMin);
  int b = static_cast<int>(inside / (static_cast<double>(upper) / lower + 1) + 0.5);
  if (b < lowerMin && upperMin + lowerMin <= inside) b = lowerMin;
  return b;
}

void CMidiSplitter::resizeEvent(QResizeEvent* e) {
  // The panes still have the heights from before the resize.
  const QList<int> before = sizes();
  // The base class spreads the new height by its own rules; the sizes set below replace that with
  // the old ratio.
  QSplitter::resizeEvent(e);
  // Only two views share the height (an empty split box below one view keeps none).
  if (count() != 2 || before.size() != 2 || !dynamic_cast<CMidiViewBase*>(widget(1))) return;
  const int inside = e->size().height() - handleWidth();
  const int lowerMin = widget(1)->minimumSizeHint().height();
  const int upperMin = widget(0)->minimumSizeHint().height();
  const int b = LowerPaneHeight(before[0], before[1], inside, upperMin, lowerMin);
  // The upper pane asks for at least its minimum, even if the two then exceed the room; QSplitter
  // scales the sizes to what there is.
  setSizes({std::max(inside - b, upperMin), b});
}

// The top third of the area across its full width: an area 900 high gives a frame 300 high.
QRect KaraokeFrameGeometry(const QSize& area) { return QRect(0, 0, area.width(), area.height() / 3); }

CMidiFrame::CMidiFrame() = default;

// `doc` must not be null. The view enters the splitter, which becomes its Qt parent, before the
// document and the frame learn of it. When no view is made the result is false and the frame is
// unchanged.
bool CMidiFrame::OnCreateClient(CDocument* doc, const std::function<CView*()>& makeView) {
  CView* view = makeView ? makeView() : nullptr;
  if (!view) return false;
  m_splitter = new CMidiSplitter();
  m_splitter->addWidget(view);
  // The upper pane cannot be dragged shut. The setting applies to a widget already in the
  // splitter, so it follows addWidget.
  m_splitter->setCollapsible(0, false);
  setWidget(m_splitter);
  doc->AddView(view);
  SetActiveView(view);
  // The signal comes from moving the handle, not from setSizes, so sizes set by this class do not
  // lead back into OnSplitterMoved.
  connect(m_splitter, &QSplitter::splitterMoved, this, [this] { OnSplitterMoved(); });
  AddSplitBox();
  return true;
}

// Only MIDI views count as rows; the split box does not.
int CMidiFrame::GetRowCount() const {
  int rows = 0;
  for (int i = 0; m_splitter && i < m_splitter->count(); ++i)
    rows += dynamic_cast<CMidiViewBase*>(m_splitter->widget(i)) != nullptr;
  return rows;
}

// Only a lone per-track view gets the box. Its height is 0, which leaves the handle at the bottom
// edge to be pulled up.
void CMidiFrame::AddSplitBox() {
  auto* upper = m_splitter ? dynamic_cast<CMidiPerTrackView*>(m_splitter->widget(0)) : nullptr;
  if (m_splitBox || !upper || GetRowCount() != 1) return;
  m_splitBox = new QWidget();
  m_splitBox->setObjectName("MidiSplitBox");
  m_splitter->addWidget(m_splitBox);
  m_splitter->setCollapsible(1, true);
  // The height can still be 0 before the first layout; 1 then gives the upper pane some weight.
  const int total = std::max(m_splitter->height(), 1);
  m_splitter->setSizes({total, 0});
}

// The member is cleared first, so a call arriving during the removal finds no box. Deletion is
// deferred because this can run inside the splitter's own signal, by way of OnSplitterMoved and
// SplitRow.
void CMidiFrame::RemoveSplitBox() {
  if (!m_splitBox) return;
  QWidget* box = m_splitBox;
  m_splitBox = nullptr;
  box->hide();
  box->setParent(nullptr);
  box->deleteLater();
}

void CMidiFrame::OnSplitterMoved() {
  if (!m_splitter) return;
  const QList<int> sizes = m_splitter->sizes();
  if (sizes.size() != 2) return;
  if (m_splitBox) {
    // Any height for the box means that the handle was pulled up, so the split is made at that
    // point.
    if (sizes[1] > 0) SplitRow(std::max(sizes[0], 1));
    return;
  }
  if (GetRowCount() == 2 && (sizes[0] == 0 || sizes[1] == 0)) DeleteRow(sizes[0] == 0 ? 0 : 1);
}

// The row passed in makes no difference: the lower pane goes and the upper view stays. Returns
// false unless there are two views.
bool CMidiFrame::DeleteRow(int) {
  if (GetRowCount() != 2) return false;
  auto* lower = dynamic_cast<CMidiViewBase*>(m_splitter->widget(1));
  auto* upper = dynamic_cast<CMidiViewBase*>(m_splitter->widget(0));
  if (!lower || !upper) return false;
  // The active view changes before the lower pane is detached, so the frame does not keep pointing
  // at a view about to be deleted.
  if (GetActiveView() == lower) SetActiveView(upper);
  lower->hide();
  lower->setParent(nullptr);
  if (CDocument* doc = lower->GetDocument()) doc->RemoveView(lower);
  lower->deleteLater();
  // This has to follow the detaching, since AddSplitBox wants exactly one row.
  AddSplitBox();
  upper->setFocus();
  return true;
}

// Null with a single view, which turns the Sync methods into no-ops.
CMidiViewBase* CMidiFrame::GetOtherPane(const CMidiViewBase* view) const {
  if (!m_splitter) return nullptr;
  for (int i = 0; i < m_splitter->count(); ++i)
    if (auto* pane = dynamic_cast<CMidiViewBase*>(m_splitter->widget(i)); pane && pane != view) return pane;
  return nullptr;
}

// `y` is the height the upper pane keeps, at least 1. Fails when the frame is already split.
bool CMidiFrame::SplitRow(int y) {
  if (!m_splitter || GetRowCount() != 1 || y < 1) return false;
  auto* upper = dynamic_cast<CMidiViewBase*>(m_splitter->widget(0));
  if (!upper) return false;
  // Read before the panes change and set again at the end, so the upper view shows the same place
  // as before.
  const int scroll = upper->GetScrollPosition().x;
  RemoveSplitBox();
  auto* lower = new CMidiControllersView();
  // A sync set off by attaching the new view returns at once and cannot copy its initial state
  // onto the upper view. The flag must be down again before the Sync calls below, or they would do
  // nothing.
  m_syncing = true;
  m_splitter->addWidget(lower);
  m_splitter->setCollapsible(1, true);
  if (CDocument* doc = upper->GetDocument()) doc->AddView(lower);
  m_syncing = false;
  // At least ten pixels remain below y, handle included. A height of 400 with y = 300 and a handle
  // of 5 leaves 95 for the lower pane.
  const int total = std::max(m_splitter->height(), y + 10);
  m_splitter->setSizes({y, total - y - m_splitter->handleWidth()});
  SyncPart(upper);
  SyncMode(upper);
  SyncGeometry(upper);
  upper->HScrollTo(CScrView::SB_THUMBTRACK, scroll);
  return true;
}

// The track is passed on when both panes are per-track views and the source has one; otherwise the
// part is, if it differs. While the flag is up, a sync requested by the changed pane returns at
// once instead of bouncing back.
void CMidiFrame::SyncPart(CMidiViewBase* from) {
  CMidiViewBase* other = GetOtherPane(from);
  if (!other || m_syncing) return;
  m_syncing = true;
  auto* fromTrack = dynamic_cast<CMidiPerTrackView*>(from);
  auto* toTrack = dynamic_cast<CMidiPerTrackView*>(other);
  if (fromTrack && toTrack && fromTrack->GetTrack()) toTrack->SetTrack(fromTrack->GetTrack());
  else if (other->GetPart() != from->GetPart()) other->SetPart(from->GetPart());
  // The redraw is sent even when both panes already had the same part.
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

// Margin and zoom are set before the scroll position, so the position is applied at the same scale
// as in the source pane.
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

CMidiKaraokeFrame::CMidiKaraokeFrame() = default;

void CMidiKaraokeFrame::PlaceIn(const QSize& area) { setGeometry(KaraokeFrameGeometry(area)); }

// Uses the base class's client, without a splitter. The frame has to be in the MDI area already,
// otherwise there is no area to take the size from and it is not placed.
bool CMidiKaraokeFrame::OnCreateClient(CDocument* doc, const std::function<CView*()>& makeView) {
  if (!CMDIChildWnd::OnCreateClient(doc, makeView)) return false;
  if (QMdiArea* area = mdiArea()) PlaceIn(area->viewport()->size());
  return true;
}

namespace {

CView* OpenKaraoke(CCantorelle4Doc& doc, CMDIFrameWnd* main) {
  auto* frame = new CMidiKaraokeFrame();
  main->AddChildFrame(frame);
  CMidiKaraokeView* view = nullptr;
  // The lambda also keeps the typed pointer, because OnCreateClient reports only success or
  // failure.
  if (!frame->OnCreateClient(&doc, [&view]() { return view = new CMidiKaraokeView(); })) {
    delete frame;
    return nullptr;
  }
  frame->show();
  view->OnInitialUpdate();
  frame->setWindowTitle(QString::fromStdString(doc.GetTitle()));
  frame->ActivateFrame();
  return view;
}

}  // namespace

// Event lists go to their own opener before the checks made here. For the other kinds the result
// is null without a main window or a song, or when the kind is unknown. `part` and `track` may be
// null; InitMidiView then chooses.
CView* OpenMidiView(CCantorelle4Doc& doc, int kind, CMidiPart* part, CMidiTrack* track) {
  if (kind == cant::view::kEventListView) return cant::midiedit::OpenEventListView(doc, part, track);
  if (kind != cant::view::kPianoRollView && kind != cant::view::kOverviewView && kind != cant::view::kKaraokeView)
    return nullptr;
  CWinApp* app = CWinApp::Get();
  CMDIFrameWnd* main = app ? app->GetMainWnd() : nullptr;
  if (!main || !doc.GetMidi()) return nullptr;
  if (kind == cant::view::kKaraokeView) return OpenKaraoke(doc, main);
  auto* frame = new CMidiFrame();
  main->AddChildFrame(frame);
  CMidiViewBase* view = nullptr;
  const auto make = [&view, kind]() -> CView* {
    if (kind == cant::view::kOverviewView) return view = new CMidiOverView();
    return view = new CMidiPianoRoll();
  };
  // The frame must be a child of the main window by now; on failure it is deleted again.
  if (!frame->OnCreateClient(&doc, make)) {
    delete frame;
    return nullptr;
  }
  frame->resize(frame->sizeHint());
  frame->show();
  // Part or track is set before the first update, so that update and the title already work with
  // it.
  InitMidiView(view, part, track);
  view->OnInitialUpdate();
  view->UpdateTitle();
  frame->ActivateFrame();
  return view;
}

// A given track wins in a per-track view. Otherwise the part is used, falling back to the track's
// part and then to the song's first. With none of these the view is left as it is.
void InitMidiView(CMidiViewBase* view, CMidiPart* part, CMidiTrack* track) {
  CMidi* midi = view ? view->GetMidi() : nullptr;
  if (!view) return;
  if (!part && track) part = track->GetPart();
  if (!part && midi && midi->GetPartCount() > 0) part = midi->GetPart(0);
  if (auto* perTrack = dynamic_cast<CMidiPerTrackView*>(view); perTrack && track) perTrack->SetTrack(track);
  else if (part) view->SetPart(part);
}

namespace {

class CMidiViewServices : public cant::view::IMidiViewServices {
 public:
  CView* OpenMidiView(CCantorelle4Doc& doc, int kind, CMidiPart* part, CMidiTrack* track) override {
    return cant::midieditor::OpenMidiView(doc, kind, part, track);
  }
  bool ChooseTrack(CCantorelle4Doc& doc, bool recordMode, TrackChoice& choice) override {
    return cant::midiedit::RunRecordTrackDialog(doc, recordMode, choice);
  }
  bool ChooseMidiView(CCantorelle4Doc& doc, int presetKind, int& kind, CMidiTrack*& track) override {
    CMidiNewView dialog(doc, presetKind);
    // On cancel, `kind` and `track` keep the caller's values.
    if (dialog.exec() != QDialog::Accepted) return false;
    kind = dialog.GetKind();
    track = dialog.GetChosenItem();
    return true;
  }
  bool OffersView(int kind) const override {
    return kind == cant::view::kPianoRollView || kind == cant::view::kEventListView ||
           kind == cant::view::kOverviewView || kind == cant::view::kKaraokeView;
  }
  // Recording needs the playback window and a MIDI input device chosen.
  bool IsMidiPlaybackReady() const override {
    const CMidiDeviceManager* devices = CMidiDeviceManager::Get();
    return CMidiPlayback::Get(false) != nullptr && devices && devices->GetInputMask() != 0;
  }
  bool IsPlaybackBusy() const override {
    const CMidiPlayback* playback = CMidiPlayback::Get(false);
    return playback && (playback->IsPlaying() || playback->IsRecording());
  }
  // The two frames share the room the main window's bars leave the windows: the top one in
  // the upper half, the bottom one in the lower half, both across the whole width and shown
  // normally. Their order in front of or behind the other windows stays as it is.
  void StackViews(CView* top, CView* bottom) override {
    CWinApp* app = CWinApp::Get();
    CMDIFrameWnd* main = app ? app->GetMainWnd() : nullptr;
    QMdiArea* area = main ? main->GetMdiArea() : nullptr;
    CMDIChildWnd* upper = top ? top->GetParentFrame() : nullptr;
    CMDIChildWnd* lower = bottom ? bottom->GetParentFrame() : nullptr;
    // Two views in the same frame cannot be stacked, so nothing is moved then.
    if (!area || !upper || !lower || upper == lower) return;
    const QSize room = area->viewport()->size();
    // Whole pixels: a room 701 high gives each frame 350 and leaves the last row free.
    const int half = room.height() / 2;
    // A maximised or minimised frame goes back to its normal state first, so that the rectangle
    // set below is the one it shows.
    for (CMDIChildWnd* frame : {upper, lower})
      if (frame->isMaximized() || frame->isMinimized()) frame->showNormal();
    upper->setGeometry(0, 0, room.width(), half);
    lower->setGeometry(0, half, room.width(), half);
  }
};

}  // namespace

// The static object lives until the program ends, so the registered pointer stays valid.
void InstallMidiViewServices() {
  static CMidiViewServices services;
  cant::view::SetMidiViewServices(&services);
  RegisterMidiDocTemplates();
}

// Each template gets functions that create its document, frame and view anew. Overview and piano
// roll share the splitter frame, while karaoke has its own.
void RegisterMidiDocTemplates() {
  const auto doc = [] { return std::make_unique<CCantorelle4Doc>(); };
  CCantorelle4App::SetTemplateFactories(
      kMidiOverviewTemplate, {doc, [] { return new CMidiFrame(); }, [] { return new CMidiOverView(); }, {}, {}});
  CCantorelle4App::SetTemplateFactories(
      kMidiPianoRollTemplate, {doc, [] { return new CMidiFrame(); }, [] { return new CMidiPianoRoll(); }, {}, {}});
  CCantorelle4App::SetTemplateFactories(
      kKaraokeTemplate, {doc, [] { return new CMidiKaraokeFrame(); }, [] { return new CMidiKaraokeView(); }, {}, {}});
}

}  // namespace cant::midieditor
