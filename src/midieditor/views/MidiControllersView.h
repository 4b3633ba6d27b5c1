#pragma once
// The controllers pane under the piano roll: one lane of values of the same track over the
// same time axis (note velocities, the tempo or one MIDI controller, chosen in the combo in
// the top-left corner), drawn with the mouse: velocities along a stroke, tempo and
// controller values as steps.
#include <QComboBox>
#include <vector>

#include "midieditor/views/MidiViewBase.h"

namespace cant::midieditor {

class CMidiControllersView : public CMidiTrackViewBase {
  Q_OBJECT
 public:
  static constexpr int kVelocityLane = 0;
  static constexpr int kTempoLane = 1;
  static constexpr int kChooserId = 32972;

  explicit CMidiControllersView(QWidget* parent = nullptr);

  // The chooser's entries: 255 velocity, 254 tempo, n controller n ("  7 - Volume").
  static std::string ItemText(int data);
  static int TempoToY(int bpm) { return (20 - bpm) * 127 / 280 + 127; }
  static int YToTempo(int y) { return (127 - y) * 280 / 127 + 20; }
  // The label step of a value scale of `range` units over `pixels`.
  static int ScaleStep(int range, int pixels);

  int GetRowCount() const override { return m_track ? 1 : 0; }
  int GetRowHeight(int) const override { return 128; }
  int GetNominalRowHeight() const override { return 128; }
  CMidiMeasure* GetSystemMeasure(CMidiSystem* system, int row) const override;
  void FillBarRects(CMidiMeasureRect& bar, CMidiMeasure* measure, int row) override;
  void RebuildLayout() override;

  int GetLane() const { return m_lane; }
  void SetLane(int lane);
  QComboBox* GetChooser() const { return m_chooser; }
  // The value in force at the end of each bar of the layout (model y of the lane).
  const std::vector<int>& GetBarEndValues() const { return m_barEnd; }

  void OnLButtonDown(CPoint p) override;
  void OnLButtonUp(CPoint p) override;
  void OnMouseMove(UINT flags, CPoint p) override;
  void OnUpdate(CView* sender, intptr_t hint, void* object) override;

 protected:
  void DrawAll(QPainter& dc) override;
  void DrawBackground(QPainter&) override {}
  void DrawRowHeader(QPainter& dc, int top, int bottom, int row) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  CPoint ToModel(CPoint client) const;
  const CMidiMeasureRect* BarAt(int32_t time) const;
  CMidiMeasure* TempoMeasure(CMidiSystem* system) const;
  void SetTempoAt(int32_t time, int y);
  void SetControllerAt(int32_t time, int y);
  void VelocityStroke(CPoint a, CPoint b);
  bool DeleteRange(int32_t after, int32_t upTo);
  void FitVertically();

  QComboBox* m_chooser = nullptr;
  bool m_stroke = false;
  CPoint m_lastStroke;
  std::vector<int> m_barEnd;
  int m_lane = kVelocityLane;
  int m_pressValue = 0;
  // Layout state carried from bar to bar.
  int m_running = 0;
  bool m_seenChange = false;
};

}  // namespace cant::midieditor
