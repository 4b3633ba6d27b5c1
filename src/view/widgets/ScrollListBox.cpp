/*
 * Draws a list whose rows are cut into tab-separated columns and reports scrolling, keys, row
 * changes and left clicks to its owner. Qt's view asks the delegate to paint a row, and the
 * delegate hands it to DrawItem, which takes the edges from ColumnSpans and the colours from
 * CellColour. Per-row attributes live in m_items beside Qt's own items, and both must keep the
 * same order, so rows have to be added and removed through InsertString, DeleteString and
 * ResetContent. m_columns holds one entry more than m_tabs, because the last column runs from the
 * last stop to the row's edge.
 */
#include "view/widgets/ScrollListBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace {

COLORREF ToRef(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }
QColor FromRef(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Replaces Qt's own item painting in full, so selection and colours come from DrawItem; just the
// dotted focus frame is added here, on top of the cells.
class CColumnDelegate : public QStyledItemDelegate {
 public:
  explicit CColumnDelegate(CScrollListBox* list) : QStyledItemDelegate(list), m_list(list) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    m_list->DrawItem(*p, option.rect, index.row());
    if (option.state & QStyle::State_HasFocus) {
      p->save();
      QPen pen(Qt::DotLine);
      p->setPen(pen);
      // A one-pixel pen makes drawRect cover one pixel more than the rectangle's width and height,
      // so the right and bottom edges are pulled in to keep the frame inside the row.
      p->drawRect(option.rect.adjusted(0, 0, -1, -1));
      p->restore();
    }
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(option.rect.width(), m_list->fontMetrics().height());
  }

 private:
  CScrollListBox* m_list;
};

}  // namespace

CScrollListBox::CScrollListBox(QWidget* parent) : QListWidget(parent) {
  setItemDelegate(new CColumnDelegate(this));
  setUniformItemSizes(true);
  m_columns.assign(1, {WindowText(), 1});
  // The enum has no name for code 5. It goes out with the scroll bar's value, while the other
  // notices carry position 0.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { Notify(kLineUp + 5 /* thumb */, v); });
  connect(this, &QListWidget::currentRowChanged, this, [this](int) { Notify(kLineUp, 0); });
}

CScrollListBox::~CScrollListBox() = default;

COLORREF CScrollListBox::WindowText() { return ToRef(QApplication::palette().color(QPalette::Text)); }
COLORREF CScrollListBox::HighlightText() { return ToRef(QApplication::palette().color(QPalette::HighlightedText)); }
COLORREF CScrollListBox::GreyText() {
  return ToRef(QApplication::palette().color(QPalette::Disabled, QPalette::Text));
}

bool CScrollListBox::Create(DWORD, const QRect& rect, QWidget* parent, UINT id) {
  setParent(parent);
  setGeometry(rect);
  m_id = id;
  setObjectName(QString::number(id));
  // setParent hides a widget, so it has to be shown again.
  show();
  return true;
}

bool CScrollListBox::SetTabStops(const std::vector<int>& dialogUnits) {
  // A horizontal dialog unit is a quarter of the average character width.
  const double unit = fontMetrics().averageCharWidth() / 4.0;
  m_tabs.clear();
  // Adding 0.5 rounds to the nearest pixel: an average width of 6 gives a unit of 1.5, and stop 25
  // becomes 37.5 + 0.5, cut to 38.
  for (int u : dialogUnits) m_tabs.push_back(static_cast<int>(u * unit + 0.5));
  m_columns.assign(m_tabs.size() + 1, {WindowText(), 1});
  viewport()->update();
  return true;
}

CScrollListBox::Attr* CScrollListBox::ItemAttr(int index) {
  return index >= 0 && static_cast<size_t>(index) < m_items.size() ? &m_items[static_cast<size_t>(index)] : nullptr;
}
const CScrollListBox::Attr* CScrollListBox::ItemAttr(int index) const {
  return index >= 0 && static_cast<size_t>(index) < m_items.size() ? &m_items[static_cast<size_t>(index)] : nullptr;
}

int CScrollListBox::AddString(const std::string& text) { return InsertString(-1, text); }

// An index below 0 or past the end appends. The result is the row really used, and the new row
// starts enabled in the palette's text colour.
int CScrollListBox::InsertString(int index, const std::string& text) {
  if (index < 0 || index > count()) index = count();
  insertItem(index, QString::fromStdString(text));
  m_items.insert(m_items.begin() + index, Attr{WindowText(), 1});
  return index;
}

int CScrollListBox::DeleteString(int index) {
  if (!ItemAttr(index)) return -1;
  m_items.erase(m_items.begin() + index);
  // takeItem passes ownership to the caller, so the item must be deleted here. The call can change
  // the current row and so reach the sink; m_items has already lost the row by then.
  delete takeItem(index);
  return count();
}

void CScrollListBox::ResetContent() {
  m_items.clear();
  clear();
}

std::string CScrollListBox::GetText(int index) const {
  const QListWidgetItem* i = item(index);
  return i ? i->text().toStdString() : std::string();
}

int CScrollListBox::SetItemColor(int index, COLORREF colour) {
  Attr* a = ItemAttr(index);
  if (!a) return -1;
  a->colour = colour;
  viewport()->update();
  return index;
}

int CScrollListBox::SetItemEnabled(int index, int enabled) {
  Attr* a = ItemAttr(index);
  if (!a) return -1;
  a->enabled = enabled;
  viewport()->update();
  return index;
}

int CScrollListBox::GetItemEnabled(int index) const {
  const Attr* a = ItemAttr(index);
  return a ? a->enabled : -1;
}

int CScrollListBox::SetColumnEnabled(int column, int enabled) {
  if (column < 0 || static_cast<size_t>(column) >= m_columns.size()) return -1;
  m_columns[static_cast<size_t>(column)].enabled = enabled;
  viewport()->update();
  return column;
}

int CScrollListBox::SetColumnColor(int column, COLORREF colour) {
  if (column < 0 || static_cast<size_t>(column) >= m_columns.size()) return -1;
  m_columns[static_cast<size_t>(column)].colour = colour;
  viewport()->update();
  return column;
}

void CScrollListBox::SetBackground(QPalette::ColorRole role) {
  m_background = role;
  viewport()->update();
}

int CScrollListBox::SetColumnGap(int pixels) {
  if (pixels < 0) return -1;
  const int old = m_gap;
  m_gap = pixels;
  viewport()->update();
  return old;
}

void CScrollListBox::SetStyleFlags(DWORD flags) {
  // kNoRepaint lies above the stored 16 bits, so it acts on this call alone: 0x10011 stores 0x11
  // and skips the repaint.
  m_flags = flags & 0xFFFF;
  if (!(flags & kNoRepaint)) viewport()->update();
}

// Deletes the row and inserts a new one at the same index. For the last of three rows, index 2,
// two rows remain after the deletion, and InsertString takes 2 as the end.
int CScrollListBox::SetItemText(int index, const std::string& text) {
  if (index < 0 || index >= count()) return -1;
  const int selected = currentRow();
  // Read before DeleteString, which drops the row's attributes.
  const COLORREF colour = m_items[static_cast<size_t>(index)].colour;
  setUpdatesEnabled(false);
  {
    // Without the blocker, deleting and selecting again would report row changes to the owner.
    const QSignalBlocker quiet(this);
    DeleteString(index);
    InsertString(index, text);
    SetItemColor(index, colour);
    setCurrentRow(selected);
  }
  setUpdatesEnabled(true);
  viewport()->update();
  return index;
}

bool CScrollListBox::SelectedLook(int index) const {
  const QListWidgetItem* i = item(index);
  if (!isEnabled() || !i || !i->isSelected()) return false;
  return !((m_flags & kNoHighlightWhenDisabled) && GetItemEnabled(index) == 0);
}

// A missing row or column counts as enabled. With the row on and the column off, the cell is
// enabled under kEnabledWhenEither and disabled without it.
bool CScrollListBox::CellEnabled(int index, int column) const {
  const Attr* a = ItemAttr(index);
  const bool item = !a || a->enabled != 0;
  const bool col = column < 0 || static_cast<size_t>(column) >= m_columns.size() ||
                   m_columns[static_cast<size_t>(column)].enabled != 0;
  return (m_flags & kEnabledWhenEither) ? (item || col) : (item && col);
}

// Later steps override earlier ones: base colour, highlight, the item's own colour, then grey for
// a disabled cell. A disabled list is grey throughout.
COLORREF CScrollListBox::CellColour(int index, int column, bool selectedLook) const {
  if (!isEnabled()) return GreyText();
  const Attr* a = ItemAttr(index);
  const COLORREF itemColour = a ? a->colour : WindowText();
  const COLORREF columnColour = static_cast<size_t>(column) < m_columns.size()
                                    ? m_columns[static_cast<size_t>(column)].colour
                                    : WindowText();
  COLORREF c = (m_flags & kItemColourWins) ? itemColour : columnColour;
  if (selectedLook && !(m_flags & kSelectedKeepsColour)) c = HighlightText();
  // Puts an item's own colour back over the highlight: a red item in a black column stays red when
  // selected, while one with the column's colour shows HighlightText.
  if ((m_flags & kItemColourWins) && itemColour != columnColour) c = itemColour;
  if (!CellEnabled(index, column)) c = GreyText();
  return c;
}

// Adds characters while they still fit together with the dots. If not even one fits, the result is
// "..." alone, which may be wider than the width.
QString CScrollListBox::Shorten(const QString& text, int width, const QFontMetrics& metrics) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  QString prefix;
  for (const QChar c : text) {
    if (metrics.horizontalAdvance(prefix + c + "...") > width) break;
    prefix += c;
  }
  return prefix + "...";
}

// Stops 40 and 100 in a row 150 wide give (0, 40), (40, 100) and (100, 150). In a row 80 wide the
// last span is (100, 100), which is empty rather than negative.
std::vector<std::pair<int, int>> CScrollListBox::ColumnSpans(int itemWidth) const {
  std::vector<std::pair<int, int>> spans;
  int left = 0;
  for (int t : m_tabs) {
    spans.emplace_back(left, t);
    left = t;
  }
  spans.emplace_back(left, std::max(left, itemWidth));
  return spans;
}

void CScrollListBox::DrawItem(QPainter& p, const QRect& rect, int index) const {
  const bool selected = SelectedLook(index);
  const QColor fill = selected ? palette().color(QPalette::Highlight) : palette().color(m_background);
  const QString text = item(index) ? item(index)->text() : QString();
  const QStringList parts = text.split('\t');
  const auto spans = ColumnSpans(rect.width());
  p.save();
  for (size_t k = 0; k < spans.size(); ++k) {
    const QRect cell(rect.left() + spans[k].first, rect.top(), spans[k].second - spans[k].first, rect.height());
    p.fillRect(cell, fill);
    const int column = static_cast<int>(k);
    p.setPen(FromRef(CellColour(index, column, selected)));
    // Without tab stops the whole text goes into one cell. With them, missing parts leave their
    // cells blank and parts beyond the last column are not drawn.
    const QString part = m_tabs.empty() ? text : (k < static_cast<size_t>(parts.size()) ? parts[static_cast<int>(k)] : QString());
    if (column == m_dotColumn) {
      const QRect r = cell.adjusted(2, 2, -2, -2);
      const int d = std::min(r.width(), r.height());
      const int top = r.width() >= r.height() ? r.top() : r.top() + (r.width() - r.height()) / 2;
      p.setBrush(Qt::black);
      p.setPen(Qt::NoPen);
      p.setRenderHint(QPainter::Antialiasing);
      p.drawEllipse(QRect(r.left(), top, d, d));
      continue;
    }
    const QString shown = (m_flags & kEllipsis) ? Shorten(part, cell.width() - m_gap, fontMetrics()) : part;
    p.drawText(cell, Qt::AlignLeft | Qt::AlignTop, shown);
    if (m_gap > 0) {
      // This strip is the last m_gap pixels of the column to the left. Filling it clears the end
      // of that column's text, which is already drawn. The first column starts at 0, so its strip
      // is empty.
      const int x = std::max(cell.left() - m_gap, 0);
      p.fillRect(QRect(x, cell.top(), cell.left() - x, cell.height()), fill);
    }
    if (m_tabs.empty()) break;
  }
  p.restore();
}

void CScrollListBox::Notify(int code, int position) {
  if (m_scrollSink) m_scrollSink(code, position);
}

void CScrollListBox::keyPressEvent(QKeyEvent* e) {
  // The base class moves the row first, so the owner hears of the key when the list is already up
  // to date. Keys without a case, the Up key among them, are reported as kLineUp.
  QListWidget::keyPressEvent(e);
  int code = kLineUp;
  switch (e->key()) {
    case Qt::Key_PageUp: code = kPageUp; break;
    case Qt::Key_PageDown: code = kPageDown; break;
    case Qt::Key_End: code = kBottom; break;
    case Qt::Key_Home: code = kTop; break;
    case Qt::Key_Down: code = kLineDown; break;
    default: break;
  }
  Notify(code, 0);
}

void CScrollListBox::mousePressEvent(QMouseEvent* e) {
  QListWidget::mousePressEvent(e);
  if (e->button() == Qt::LeftButton && m_clickSink)
    m_clickSink(parentWidget() ? mapTo(parentWidget(), e->position().toPoint()) : e->position().toPoint());
}
