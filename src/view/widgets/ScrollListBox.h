#pragma once
// A list box for tables: each item's text is cut into columns at tabs and drawn at tab stops
// given in dialog units; every item and every column has its own text colour and enabled
// flag; one column can be a black dot; long texts can end in "...". The list tells its owner
// about scrolling, keys, clicks and selection changes, so that a dialog can keep another list
// or a picture in step with it.
#include <QListWidget>

#include <functional>
#include <string>
#include <vector>

#include "base/WinTypes.h"

class CScrollListBox : public QListWidget {
 public:
  // Style flags.
  static constexpr DWORD kItemColourWins = 0x01;
  static constexpr DWORD kEnabledWhenEither = 0x02;
  static constexpr DWORD kNoHighlightWhenDisabled = 0x04;
  static constexpr DWORD kSelectedKeepsColour = 0x08;
  static constexpr DWORD kEllipsis = 0x10;
  static constexpr DWORD kNoRepaint = 0x10000;
  // Scroll request codes sent to the owner.
  enum { kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kTop = 6, kBottom = 7 };

  explicit CScrollListBox(QWidget* parent = nullptr);
  ~CScrollListBox() override;

  bool Create(DWORD style, const QRect& rect, QWidget* parent, UINT id);
  // Tab stops in dialog units (converted with the font's average character width); resets the
  // column attributes.
  bool SetTabStops(const std::vector<int>& dialogUnits);
  const std::vector<int>& TabStops() const { return m_tabs; }

  int AddString(const std::string& text);
  int InsertString(int index, const std::string& text);
  int DeleteString(int index);
  void ResetContent();
  int GetCount() const { return count(); }
  std::string GetText(int index) const;

  int SetItemColor(int index, COLORREF colour);
  int SetItemEnabled(int index, int enabled);
  int GetItemEnabled(int index) const;
  int SetColumnEnabled(int column, int enabled);
  int SetColumnColor(int column, COLORREF colour);
  void SetBackground(QPalette::ColorRole role);
  int SetColumnGap(int pixels);
  void SetStyleFlags(DWORD flags);
  DWORD GetStyleFlags() const { return m_flags; }
  void SetDotColumn(int column) { m_dotColumn = column; }
  int SetItemText(int index, const std::string& text);

  // The text colour of a cell, with the selected look or not.
  COLORREF CellColour(int index, int column, bool selectedLook) const;
  // Whether a cell is drawn enabled.
  bool CellEnabled(int index, int column) const;
  // Whether the item shows the selected look now.
  bool SelectedLook(int index) const;
  // The text cut to the width, ending in "..." when it does not fit.
  static QString Shorten(const QString& text, int width, const QFontMetrics& metrics);
  // The columns of an item: left and right edges in the item's coordinates.
  std::vector<std::pair<int, int>> ColumnSpans(int itemWidth) const;

  // Where the owner hears of the list: scroll requests (code, position) and left clicks
  // (the point in the owner's coordinates).
  void SetScrollSink(std::function<void(int code, int position)> sink) { m_scrollSink = std::move(sink); }
  void SetClickSink(std::function<void(QPoint)> sink) { m_clickSink = std::move(sink); }

  // Paints one item (the delegate calls it).
  void DrawItem(QPainter& p, const QRect& rect, int index) const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  struct Attr {
    COLORREF colour;
    int enabled = 1;
  };
  static COLORREF WindowText();
  static COLORREF HighlightText();
  static COLORREF GreyText();
  Attr* ItemAttr(int index);
  const Attr* ItemAttr(int index) const;
  void Notify(int code, int position);

  std::vector<int> m_tabs;  // pixels
  std::vector<Attr> m_columns;
  std::vector<Attr> m_items;
  DWORD m_flags = 0;
  QPalette::ColorRole m_background = QPalette::Base;
  int m_gap = 0;
  int m_dotColumn = -1;
  UINT m_id = 0;
  std::function<void(int, int)> m_scrollSink;
  std::function<void(QPoint)> m_clickSink;
};
