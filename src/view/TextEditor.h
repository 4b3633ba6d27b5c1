#pragma once
// The in-place text editor of the notation view: lines of UTF-8 text, a caret, a selection
// and a rectangle in document pixels. Columns count characters (code points), never bytes:
// the caret, Backspace, Delete, selections and paste never split a character.
#include <string>
#include <vector>

#include "base/Geometry.h"

namespace cant::render {
class CTextDataDrawer;
class IDrawSurface;
class ITextStyleTable;
}  // namespace cant::render

class CTextEditor {
 public:
  // Virtual keys the editor takes.
  enum Key { kBack = 8, kReturn = 13, kPrior = 33, kNext = 34, kEnd = 35, kHome = 36, kLeft = 37, kUp = 38,
             kRight = 39, kDown = 40, kDelete = 46 };

  // Called when the editor (re)starts its caret blink (the view's timer 3, 500 ms).
  using BlinkStarter = void (*)(void* owner);

  CTextEditor(int x, int y, double zoom, void* owner = nullptr, BlinkStarter blink = nullptr);
  virtual ~CTextEditor() = default;

  virtual int CaretRight();
  virtual int CaretLeft();
  virtual void ClampCaret();
  // The caret keeps its column when it moves between lines.
  virtual int AdjustColumn(int column, int oldLine, int newLine) { return column; }
  virtual void Backspace(bool force);

  bool HasSelection() const;
  bool IsCaretAtStart() const { return m_caretLine == 0 && m_caretColumn == 0; }
  bool IsCaretAtEnd() const;
  void SetStyle(int index) { m_styleIndex = index; }
  int GetStyle() const { return m_styleIndex; }
  const std::vector<std::string>& GetLines() const { return m_lines; }
  void SetLines(std::vector<std::string> lines);
  bool IsEmpty() const;
  void GetOrderedSelection(int& startColumn, int& startLine, int& endColumn, int& endLine) const;
  void SetSelection(int anchorColumn, int anchorLine, int endColumn, int endLine);

  // A character given as its UTF-8 bytes (one code point). Control characters are refused
  // unless forced.
  bool InsertChar(const std::string& character, bool force = false);
  bool InsertChar(char32_t c, bool force = false);
  void DeleteForward();
  void DeleteSelection();
  void NewLine();
  void CaretUp();
  void CaretDown();
  void FirstLine();
  void LastLine();
  void CaretLeftWrap();
  void CaretRightWrap();
  bool KeyDown(int key, bool shift);
  // The selected text with "\r\n" between lines.
  std::string GetSelectedText() const;
  // Inserts clipboard text: characters below 32 are dropped except line feed (a new line);
  // 127 is dropped.
  void PasteText(const std::string& text);
  void Copy() const;
  void Cut();
  void Paste();

  // Mouse: false when the point lies outside the rectangle.
  bool HitTest(CPoint point, bool setAnchor, const cant::render::ITextStyleTable* styles);
  void MouseMove(CPoint point, bool leftDown, const cant::render::ITextStyleTable* styles);

  // Sizes the rectangle to the text and draws the selection, the text and (when asked) the
  // caret. Without a style table the text is drawn in the dialog font.
  void Draw(cant::render::IDrawSurface* dc, const cant::render::ITextStyleTable* styles, bool withCaret);

  int GetCaretColumn() const { return m_caretColumn; }
  int GetCaretLine() const { return m_caretLine; }
  void SetCaret(int column, int line);
  bool IsModified() const { return m_modified; }
  CPoint GetAnchor() const { return {m_anchorX, m_anchorY}; }
  // The anchor is the bottom-left of the text, which rises from it as lines are added: the
  // way the score draws a text block on its placement. Otherwise it is the top-left.
  void SetStandsOnAnchor(bool on);
  bool StandsOnAnchor() const { return m_standsOnAnchor; }
  const CRect& GetRect() const { return m_rect; }
  char GetSeparator() const { return m_separator; }
  void SetSeparator(char c) { m_separator = c; }
  double GetZoom() const { return m_zoom; }

  // Number of characters of a UTF-8 line, and the byte offset of a character index.
  static int CharCount(const std::string& line);
  static size_t ByteOffset(const std::string& line, int column);

 private:
  int LineLength(int line) const;
  void RestartBlink();
  // Sizes the rectangle to the text: by the style's drawer when there is one, else by the
  // fixed metrics of the dialog font.
  void FitRect(cant::render::CTextDataDrawer* drawer);
  // The x the drawer draws the text, its caret and selection on: the rectangle's left, or
  // the anchor for centred text.
  int TextOriginX() const;

  bool m_modified = false;
  int m_anchorX;
  int m_anchorY;
  CRect m_rect;
  std::vector<std::string> m_lines{std::string()};
  int m_styleIndex = 0;
  int m_caretColumn = 0;
  int m_caretLine = 0;
  int m_selAnchorColumn = 0;
  int m_selEndColumn = 0;
  int m_selAnchorLine = 0;
  int m_selEndLine = 0;
  double m_zoom;
  void* m_owner;
  BlinkStarter m_blink;
  char m_separator = 0;
  bool m_standsOnAnchor = false;
};
