#pragma once
// Measures and draws one block of score text in one of the document's text styles, and
// answers the text editor's questions about it. Characters are Unicode code points of the
// UTF-8 lines: indices and counts below count characters, not bytes.
#include <map>
#include <string>
#include <vector>

#include "base/PropertiesOwner.h"
#include "render/DrawSurface.h"

namespace cant::render {

// One document text style: name, font record, colour and the record's further word.
struct CTextStyleRecord {
  std::string name;
  CLogFont font;
  COLORREF colour = 0;
  DWORD extra = 0;
};

// The document's text styles (fixed indices 0 Default, 1 Lyric, 2 Title, 3 Composer,
// 4 Part names). Implemented by the score setup's style manager.
class ITextStyleTable {
 public:
  virtual ~ITextStyleTable() = default;
  virtual int GetStyleCount() const = 0;
  virtual const CTextStyleRecord* GetStyle(int index) const = 0;
};

class CTextDataDrawer {
 public:
  // Throws std::invalid_argument when the style index is not in the table.
  CTextDataDrawer(IDrawSurface* dc, const std::vector<std::string>& lines, int styleIndex,
                  const ITextStyleTable& styles, double zoom, bool centred);
  virtual ~CTextDataDrawer();

  void Draw(int x, int y);
  virtual void DrawLine(int line, int x, int y);
  int GetBlockHeight() const;
  int GetLineHeight() const;
  // The style font's height after scaling (negative: a character height).
  int GetFontHeight() const { return m_font.lfHeight; }
  virtual int GetPrefixWidth(int line, int n);
  int GetLineWidth(int line);
  int GetMaxLineWidth();
  int GetLineExtent(int line);
  int GetMaxLineExtent();
  // Where a line begins relative to the x the drawer is given: 0, or for centred lines
  // minus half the line's drawn width. The caret, selection and hit test follow it, so they
  // take the same x as Draw (the centre of centred lines).
  int GetLineStart(int line);
  virtual void HitTest(int x, int y, int* index, int* line);
  void DrawCaret(int line, int n, int x, int y);
  void DrawSelection(IDrawSurface* dc, int x, int y, int fromIndex, int fromLine, int toIndex, int toLine);

  const TextFontSpec& GetTextFont() const { return m_spec; }
  int LineCount() const { return static_cast<int>(m_lines.size()); }

 private:
  const std::string& LineAt(int line) const;
  int CharWidth(char32_t c);

  IDrawSurface* m_dc;
  std::vector<std::string> m_lines;
  CLogFont m_font;
  TextFontSpec m_spec;
  bool m_centred;
  std::map<char32_t, int> m_widths;
};

}  // namespace cant::render
