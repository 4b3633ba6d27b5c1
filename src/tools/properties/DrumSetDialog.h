#pragma once
// The percussion map dialog (template 102) on screen: the picture CDrumStatic (460 x 400) in
// which drums are dragged onto staff positions, the tabs of the line counts, the template
// name and the template buttons. Controls are named by their ids.
#include <QDialog>
#include <QWidget>

#include "tools/properties/DrumSet.h"

class QLabel;
class QTabBar;

class CMidiInstrument;

class CDrumStatic : public QWidget {
 public:
  explicit CDrumStatic(CDrumStaticModel& model, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {CDrumStaticModel::kWidth, CDrumStaticModel::kHeight}; }
  ~CDrumStatic() override;
  // Called after every link change.
  void SetOnChange(std::function<void()> changed) { m_changed = std::move(changed); }
  // Sounds a drum key (0: stops the sounding one). By default the playback's note preview on
  // an instrument shared by every picture.
  void SetPreviewPlayer(std::function<void(int32_t key)> player) { m_player = std::move(player); }
  int32_t PreviewedKey() const { return m_previewKey; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool IsDragField(const CDrumField& field) const;
  // Shift+click: the key of the field under the point sounds; off every field it stops.
  void Preview(QPoint at);
  void StopPreview();

  CDrumStaticModel& m_model;
  std::function<void()> m_changed;
  bool m_dragging = false;
  CDrumField m_source;
  bool m_hasTarget = false;
  CDrumField m_target;
  std::function<void(int32_t)> m_player;
  std::shared_ptr<CMidiInstrument> m_instrument;
  int32_t m_previewKey = 0;
};

class CDrumSetDialog : public QDialog {
 public:
  CDrumSetDialog(CDrumSetDlg& logic, QWidget* parent = nullptr);
  QWidget* Control(int32_t id) const;

 private:
  void ShowName();

  CDrumSetDlg& m_logic;
  CDrumStatic* m_picture = nullptr;
  QTabBar* m_tabs = nullptr;
  QLabel* m_name = nullptr;
};

// Runs the dialog modally; true on OK (the logic's staff map then holds the result).
bool RunDrumSetDialog(CDrumSetDlg& logic, QWidget* parent);
