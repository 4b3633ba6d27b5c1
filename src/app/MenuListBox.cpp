/*
 * Turns the mouse's height into a row and selects everything from the first row down to it,
 * announcing the row on each move and again on a left-button release.
 */
#include "app/MenuListBox.h"

#include <QMouseEvent>

CMenuListBox::CMenuListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::MultiSelection);
  setMouseTracking(true);
}

int CMenuListBox::RowAt(int y) const {
  if (y < 0 || count() == 0) return -1;
  // Row 0's height stands for all rows, and at least 1 avoids dividing by zero. With top row 3,
  // height 20 and y = 45 the result is 3 + 2 = 5.
  const int rowHeight = std::max(1, sizeHintForRow(0));
  const QModelIndex top = indexAt(QPoint(0, 0));
  const int topRow = top.isValid() ? top.row() : 0;
  return std::min(count() - 1, topRow + y / rowHeight);
}

void CMenuListBox::SelectUpTo(int row) {
  for (int i = 0; i < count(); ++i) item(i)->setSelected(i <= row);
  m_lastRow = row;
}

void CMenuListBox::mouseMoveEvent(QMouseEvent* e) {
  const int row = RowAt(static_cast<int>(e->position().y()));
  SelectUpTo(row);
  Q_EMIT rowHovered(row);
}

// Swallowed so that the base class does not toggle the row pressed.
void CMenuListBox::mousePressEvent(QMouseEvent* e) { e->accept(); }

void CMenuListBox::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const int row = RowAt(static_cast<int>(e->position().y()));
  SelectUpTo(row);
  Q_EMIT committed(row);
}
