#pragma once
// The MIDI frame: an MDI child whose client is a vertical splitter of MIDI views (the piano
// roll above, its controllers below). The frame keeps its panes on one part and track, one
// time mode and one horizontal geometry. The MIDI views' services for the score document:
// the views opened on a song.
#include <QSplitter>

#include "midieditor/frames/MidiBaseFrame.h"
#include "midieditor/views/MidiViewBase.h"

class CCantorelle4Doc;

namespace cant::midieditor {

class CMidiSplitter : public QSplitter {
  Q_OBJECT
 public:
  explicit CMidiSplitter(QWidget* parent = nullptr);
  // The lower pane's height when the two panes (upper, lower pixels) share `inside` pixels
  // (the bar taken off) in their present ratio, at least the lower minimum when both
  // minimums fit; an empty lower pane stays at its minimum.
  static int LowerPaneHeight(int upper, int lower, int inside, int upperMin, int lowerMin);

 protected:
  void resizeEvent(QResizeEvent* e) override;
};

class CMidiFrame : public CMidiBaseFrame, public CFrameSyncTarget {
  Q_OBJECT
 public:
  CMidiFrame();
  bool OnCreateClient(CDocument* doc, const std::function<CView*()>& makeView) override;
  CMidiSplitter* GetSplitter() const { return m_splitter; }
  // Adds the controllers pane under the upper pane, the upper one `y` pixels high; false
  // when the frame is split already.
  bool SplitRow(int y);
  // Removes the controllers pane; the upper pane always stays (row 0 takes row 1 with it
  // instead). False with one pane.
  bool DeleteRow(int row);
  // The MIDI views in the splitter (1 or 2).
  int GetRowCount() const;
  // The pane of the splitter other than `view` (null with one pane).
  CMidiViewBase* GetOtherPane(const CMidiViewBase* view) const;
  // The user moved the splitter bar: a pane pushed to nothing removes the controllers pane;
  // with one pane, the bar pulled up from the frame's bottom splits the frame there.
  void OnSplitterMoved();

  void SyncPart(CMidiViewBase* from) override;
  void SyncMode(CMidiViewBase* from) override;
  void SyncGeometry(CMidiViewBase* from) override;

 private:
  // Below a per-track view alone: the empty bottom pane whose bar splits the frame again.
  void AddSplitBox();
  void RemoveSplitBox();

  CMidiSplitter* m_splitter = nullptr;
  QWidget* m_splitBox = nullptr;
  bool m_syncing = false;
};

// The frame of the karaoke view: a wide strip along the top of the MDI area.
class CMidiKaraokeFrame : public CMidiBaseFrame {
  Q_OBJECT
 public:
  CMidiKaraokeFrame();
  // Moves the frame to its place in an MDI area of the size.
  void PlaceIn(const QSize& area);
  // The view, then the frame's place in the main window's MDI area.
  bool OnCreateClient(CDocument* doc, const std::function<CView*()>& makeView) override;
};

// Where a karaoke frame opens in an MDI area of the size: the top left, the full width and
// a third of the height.
QRect KaraokeFrameGeometry(const QSize& area);

// Opens a window of the kind on the document (the piano roll on the track, or the part's
// first track; the overview on the part or the track's part); null when the kind cannot be
// shown.
CView* OpenMidiView(CCantorelle4Doc& doc, int kind, CMidiPart* part, CMidiTrack* track);
// Puts a new view on its part and track: the track's part, else the song's first part; a
// per-track view also on the track.
void InitMidiView(CMidiViewBase* view, CMidiPart* part, CMidiTrack* track);
// The document templates of the overview, the piano roll and the karaoke view: a MIDI file
// opens as a score document shown by the template's view.
void RegisterMidiDocTemplates();
// Makes the MIDI editor the provider of the score document's MIDI-view services.
void InstallMidiViewServices();

}  // namespace cant::midieditor
