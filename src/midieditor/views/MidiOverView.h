#pragma once
#include <QFontMetrics>
// The track overview: one lane per track of a part, each note a short bar scaled to the
// lane's own pitch range. Whole tracks are marked from their names, notes moved and resized
// with the mouse, and a lane's name opens a piano roll on its track.
#include <functional>
#include <vector>

#include "midieditor/views/MidiViewBase.h"

class CMidiNote;
class CUndoTransaction;

namespace cant::midieditor {

class CMidiOverView : public CMidiViewBase {
  Q_OBJECT
 public:
  static constexpr int kRowUnits = 256;
  static constexpr int kNoteMargin = 3;

  struct LaneScale {
    double scale = 0;  // model units per semitone
    int low = 0;       // lowest shown pitch
    int high = 0;      // highest shown pitch
  };

  explicit CMidiOverView(QWidget* parent = nullptr);
  ~CMidiOverView() override;

  int GetFirstRow() const override { return m_showTrack0 ? 0 : 1; }
  int GetRowCount() const override;
  int GetRowHeight(int) const override { return kRowUnits; }
  int GetNominalRowHeight() const override { return kRowUnits / 2; }
  CMidiMeasure* GetSystemMeasure(CMidiSystem* system, int row) const override;
  std::string GetToolTipText(const CMidiRect* rect) const override;
  void FillBarRects(CMidiMeasureRect& bar, CMidiMeasure* measure, int row) override;
  void RebuildLayout() override;
  void SelectInRect(const CRect& band) override;
  void SetPart(CMidiPart* part) override;
  void OnUpdate(CView* sender, intptr_t hint, void* object) override;
  void OnInitialUpdate() override;

  // The lane scale of a track's pitch range (lowest and highest note, -1 without notes).
  static LaneScale ScaleForRange(int lowest, int highest);
  const LaneScale& GetLaneScale(int row) const { return m_scales.at(static_cast<size_t>(row)); }
  int PitchAtY(int y, int row) const;
  int YOfPitch(int pitch, int row) const;
  bool IsShowingTrack0() const { return m_showTrack0; }
  // Whether the song keeps a conductor track in slot 0 of its parts.
  bool HasConductorFlag() const;

  void HoverAt(CPoint client) override;
  void OnLButtonDown(CPoint p) override;
  void OnLButtonUp(CPoint p) override;
  void OnLButtonDblClk(CPoint p) override;
  // A right click on a lane's name opens the track dialog on its track.
  void OnRButtonUp(CPoint p) override;
  void OnMouseMove(UINT flags, CPoint p) override;
  bool IsNoteDragging() const { return m_dragActive; }
  // Scales the velocities and lengths of the marked notes of the part by the percentages,
  // in one step "Change velocities/durations"; false when nothing changed.
  bool ScaleMarkedNotes(uint32_t velocityPercent, uint32_t durationPercent);
  // "PASTE SPECIAL" into the part from the time, the row's track preset as the target; OK
  // pastes as chosen in one step "Paste". False on Cancel or when nothing was pasted.
  bool PasteSpecial(int32_t time, int row, QWidget* parent);

 protected:
  void DrawRowHeader(QPainter& dc, int top, int bottom, int row) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void MapOverviewCommands();
  CMidiTrack* TrackOfRow(int row) const;
  bool InHeaderColumn(CPoint p) const;
  // The header column's width at construction, and the inset of a name in its row.
  static constexpr int kHeaderWidth = 50;
  static constexpr int kHeaderInset = 3;
  // The row font brought down to the window's text size.
  QFont NameFont(const QFont& rowFont) const;
  // The width of the part's widest lane name in the metrics' font.
  int WidestName(const QFontMetrics& metrics) const;
  void FitHeaderToNames();
  // The header width this view chose for the names; another width is the user's.
  int m_fittedHeader = kHeaderWidth;
  void ChainFeedback(int32_t start, int32_t end);
  // The one marked track among the shown rows, or null.
  CMidiTrack* SingleMarkedTrack() const;
  void SnapMarkedNotes() override;
  // Closes the step of an edit of the part's notes.
  void EndPartEdit(CUndoTransaction* transaction);
  // Runs a clipboard edit of the part in a step of its own, carried to the score part; a
  // refused edit leaves no step.
  bool RunPartEdit(uint32_t stepId, const std::function<bool()>& edit);

  std::vector<LaneScale> m_scales;
  bool m_showTrack0 = false;
};

}  // namespace cant::midieditor
