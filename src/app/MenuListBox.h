#pragma once
// The list of the undo and redo drop-downs: moving the mouse selects every row from the
// top down to the row under it; releasing the button commits that many steps.
#include <QListWidget>

class CMenuListBox : public QListWidget {
  Q_OBJECT
 public:
  static constexpr int kCommitControlId = 35018;

  explicit CMenuListBox(QWidget* parent = nullptr);
  // The last row under the mouse (-1 when the mouse was above the list).
  int GetLastRow() const { return m_lastRow; }
  // Selects rows 0..row and deselects the rest; a row below 0 deselects everything.
  void SelectUpTo(int row);

 Q_SIGNALS:
  // The mouse moved: the row under it, or -1 above the list.
  void rowHovered(int row);
  // The button was released over the list (control 35018, notification 1).
  void committed(int row);

 protected:
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  int RowAt(int y) const;
  int m_lastRow = -1;
};
