/*
 * Holds multi-line text as UTF-8 strings, one per line, with a caret and a selection, and edits,
 * measures and draws it. Columns count characters, not bytes, and ByteOffset turns a column into a
 * string index just before a line is cut. Keys, mouse and clipboard calls work on the same lines,
 * caret and selection, and ClampCaret brings the caret back into the text around changes. Drawing
 * and hit testing place the text through FitRect, using a style drawer where one can be made and
 * fixed character sizes otherwise.
 */
#include "view/TextEditor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <memory>
#include <stdexcept>

#include "render/DrawSurface.h"
#include "render/TextDataDrawer.h"

using cant::render::IDrawSurface;
using cant::render::ITextStyleTable;

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts characters.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Puts six bits in each trailing byte and the rest in the lead byte: 0xE9 gives 0xC3 0xA9, since
// 0xE9 >> 6 is 3 and 0xE9 & 0x3F is 0x29. Surrogates and values above 0x10FFFF are not checked
// here; InsertChar turns them away before calling.
std::string EncodeUtf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The characters of a UTF-8 text, each as its bytes.
std::vector<std::string> SplitCharacters(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    // A piece takes at least one byte, so the loop advances even over a stray continuation byte
    // and PasteText can read the first byte of any piece.
    size_t j = i + 1;
    while (j < text.size() && IsContinuation(static_cast<unsigned char>(text[j]))) ++j;
    out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

}  // namespace

// The 100 by 100 rectangle is provisional; FitRect replaces it once the text is measured.
CTextEditor::CTextEditor(int x, int y, double zoom, void* owner, BlinkStarter blink)
    : m_anchorX(x), m_anchorY(y), m_rect{x, y, x + 100, y + 100}, m_zoom(zoom), m_owner(owner), m_blink(blink) {
  RestartBlink();
}

// The callback is optional, and m_owner is handed back to it untouched.
void CTextEditor::RestartBlink() {
  if (m_blink) m_blink(m_owner);
}

// Counts code points, so a combining mark takes a column of its own.
int CTextEditor::CharCount(const std::string& line) {
  int n = 0;
  for (unsigned char c : line)
    if (!IsContinuation(c)) ++n;
  return n;
}

// Gives the byte where the character at this column starts. In "éa" the é fills bytes 0 and 1, so
// column 1 gives 2; column 2 or more gives the size, 3, which is a valid insert position.
size_t CTextEditor::ByteOffset(const std::string& line, int column) {
  if (column <= 0) return 0;
  int n = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (!IsContinuation(static_cast<unsigned char>(line[i]))) {
      if (n == column) return i;
      ++n;
    }
  }
  return line.size();
}

// A line number outside the text counts as length 0 instead of indexing past the vector.
int CTextEditor::LineLength(int line) const {
  if (line < 0 || line >= static_cast<int>(m_lines.size())) return 0;
  return CharCount(m_lines[static_cast<size_t>(line)]);
}

// Neither step checks a limit, so the column can become -1 or pass the line end; the wrapping
// moves clamp afterwards.
int CTextEditor::CaretRight() { return ++m_caretColumn; }
int CTextEditor::CaretLeft() { return --m_caretColumn; }

// Guarantees at least one line, so m_lines[m_caretLine] is valid afterwards. The line is clamped
// first because the column's limit is the length of that line.
void CTextEditor::ClampCaret() {
  if (m_lines.empty()) m_lines.emplace_back();
  m_caretLine = std::clamp(m_caretLine, 0, static_cast<int>(m_lines.size()) - 1);
  m_caretColumn = std::clamp(m_caretColumn, 0, LineLength(m_caretLine));
}

void CTextEditor::SetCaret(int column, int line) {
  m_caretColumn = column;
  m_caretLine = line;
  ClampCaret();
}

// Equal ends mean no selection, which is why setting all four values to 0 clears it.
bool CTextEditor::HasSelection() const {
  return m_selAnchorColumn != m_selEndColumn || m_selAnchorLine != m_selEndLine;
}

bool CTextEditor::IsCaretAtEnd() const {
  return m_caretLine == static_cast<int>(m_lines.size()) - 1 && m_caretColumn == LineLength(m_caretLine);
}

// Keeps the caret where it was as far as the new text allows, and leaves m_modified alone.
void CTextEditor::SetLines(std::vector<std::string> lines) {
  m_lines = std::move(lines);
  if (m_lines.empty()) m_lines.emplace_back();
  ClampCaret();
}

// Line breaks alone do not count as content: two empty lines are still empty.
bool CTextEditor::IsEmpty() const {
  return std::all_of(m_lines.begin(), m_lines.end(), [](const std::string& l) { return l.empty(); });
}

// The anchor may lie after the end when the user selects backwards; this swaps them so that start
// comes first in the text, comparing lines before columns.
void CTextEditor::GetOrderedSelection(int& startColumn, int& startLine, int& endColumn, int& endLine) const {
  const bool forward = m_selEndLine > m_selAnchorLine ||
                       (m_selEndLine == m_selAnchorLine && m_selEndColumn >= m_selAnchorColumn);
  if (forward) {
    startColumn = m_selAnchorColumn, startLine = m_selAnchorLine, endColumn = m_selEndColumn, endLine = m_selEndLine;
  } else {
    startColumn = m_selEndColumn, startLine = m_selEndLine, endColumn = m_selAnchorColumn, endLine = m_selAnchorLine;
  }
}

void CTextEditor::SetSelection(int anchorColumn, int anchorLine, int endColumn, int endLine) {
  m_selAnchorColumn = anchorColumn;
  m_selAnchorLine = anchorLine;
  m_selEndColumn = endColumn;
  m_selEndLine = endLine;
}

// Even with force, surrogates and values above 0x10FFFF are refused, as they have no valid UTF-8
// form. The control check is done here, so the string overload is called with force on.
bool CTextEditor::InsertChar(char32_t c, bool force) {
  if (!force && (c <= 31 || c == 127)) return false;
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  return InsertChar(EncodeUtf8(c), true);
}

bool CTextEditor::InsertChar(const std::string& character, bool force) {
  if (character.empty()) return false;
  const unsigned char first = static_cast<unsigned char>(character[0]);
  if (!force && (first <= 31 || first == 127)) return false;
  if (HasSelection()) DeleteSelection();
  // Must come after the deletion, which moves the caret, and before the indexing below, which
  // needs an existing line.
  ClampCaret();
  std::string& line = m_lines[static_cast<size_t>(m_caretLine)];
  line.insert(ByteOffset(line, m_caretColumn), character);
  // The string may hold several characters, so the caret moves by their count and not by one or by
  // bytes.
  m_caretColumn += CharCount(character);
  ClampCaret();
  m_modified = true;
  return true;
}

// With force on, one character or line break is taken even while a selection exists.
// DeleteSelection relies on this; otherwise the two would call each other without end.
void CTextEditor::Backspace(bool force) {
  ClampCaret();
  if (force || !HasSelection()) {
    if (m_caretColumn == 0) {
      if (m_caretLine > 0) {
        std::string tail = m_lines[static_cast<size_t>(m_caretLine)];
        m_lines.erase(m_lines.begin() + m_caretLine);
        --m_caretLine;
        // The length is read before the tail is appended, so the caret lands on the seam: joining
        // "ab" and "cd" gives "abcd" with the caret at column 2.
        m_caretColumn = LineLength(m_caretLine);
        m_lines[static_cast<size_t>(m_caretLine)] += tail;
        m_modified = true;
      }
    } else {
      std::string& line = m_lines[static_cast<size_t>(m_caretLine)];
      const size_t from = ByteOffset(line, m_caretColumn - 1);
      const size_t to = ByteOffset(line, m_caretColumn);
      line.erase(from, to - from);
      --m_caretColumn;
      m_modified = true;
    }
  } else {
    DeleteSelection();
  }
  ClampCaret();
}

// The caret stays in place: the text to its right moves up to it, and at a line end the following
// line is joined on.
void CTextEditor::DeleteForward() {
  ClampCaret();
  if (HasSelection()) {
    DeleteSelection();
  } else {
    std::string& line = m_lines[static_cast<size_t>(m_caretLine)];
    if (m_caretColumn < LineLength(m_caretLine)) {
      const size_t from = ByteOffset(line, m_caretColumn);
      const size_t to = ByteOffset(line, m_caretColumn + 1);
      line.erase(from, to - from);
      m_modified = true;
    } else if (m_caretLine + 1 < static_cast<int>(m_lines.size())) {
      // The next line is appended before it is erased; erasing a later element leaves the
      // reference to this line valid.
      line += m_lines[static_cast<size_t>(m_caretLine + 1)];
      m_lines.erase(m_lines.begin() + m_caretLine + 1);
      m_modified = true;
    }
  }
  ClampCaret();
}

// Puts the caret on the later end and backspaces until it meets the earlier one. With "abc" and
// "de" selected from column 1 of the first line to column 1 of the second, four steps take d, the
// line break, c and b, leaving "ae".
void CTextEditor::DeleteSelection() {
  int sc, sl, ec, el;
  GetOrderedSelection(sc, sl, ec, el);
  m_caretColumn = ec;
  m_caretLine = el;
  ClampCaret();
  m_selAnchorColumn = sc;
  m_selAnchorLine = sl;
  m_selEndColumn = m_caretColumn;
  m_selEndLine = m_caretLine;
  while (HasSelection()) {
    const int before = m_caretColumn, beforeLine = m_caretLine;
    Backspace(true);
    // The selection end follows the caret, so HasSelection turns false once the caret reaches the
    // start.
    m_selEndColumn = m_caretColumn;
    m_selEndLine = m_caretLine;
    if (before == m_caretColumn && beforeLine == m_caretLine) break;  // nothing left to take
  }
  SetSelection(0, 0, 0, 0);
  m_modified = true;
}

void CTextEditor::NewLine() {
  if (HasSelection()) DeleteSelection();
  ClampCaret();
  std::string& line = m_lines[static_cast<size_t>(m_caretLine)];
  const size_t at = ByteOffset(line, m_caretColumn);
  // The tail is copied out first, because inserting into m_lines may move the strings and leave
  // the reference to this line dangling.
  std::string tail = line.substr(at);
  line.erase(at);
  m_lines.insert(m_lines.begin() + m_caretLine + 1, tail);
  ++m_caretLine;
  m_caretColumn = 0;
  m_modified = true;
}

// The column is saved before ClampCaret can cut it to the new line's length, and AdjustColumn then
// works from the saved value. The other vertical moves do the same.
void CTextEditor::CaretUp() {
  const int column = m_caretColumn, old = m_caretLine;
  --m_caretLine;
  ClampCaret();
  m_caretColumn = AdjustColumn(column, old, m_caretLine);
}

void CTextEditor::CaretDown() {
  const int column = m_caretColumn, old = m_caretLine;
  ++m_caretLine;
  ClampCaret();
  m_caretColumn = AdjustColumn(column, old, m_caretLine);
}

void CTextEditor::FirstLine() {
  const int column = m_caretColumn, old = m_caretLine;
  m_caretLine = 0;
  ClampCaret();
  m_caretColumn = AdjustColumn(column, old, m_caretLine);
}

void CTextEditor::LastLine() {
  const int column = m_caretColumn, old = m_caretLine;
  // Larger than any real line number; ClampCaret brings it down to the last line.
  m_caretLine = 0x7FFFFFFF;
  ClampCaret();
  m_caretColumn = AdjustColumn(column, old, m_caretLine);
}

// From column 0 the caret goes to the end of the line above. At the very start of the text
// CaretLeft gives -1, which the last clamp turns back into 0.
void CTextEditor::CaretLeftWrap() {
  ClampCaret();
  if (m_caretColumn == 0 && m_caretLine > 0) {
    --m_caretLine;
    m_caretColumn = LineLength(m_caretLine);
  } else {
    CaretLeft();
  }
  ClampCaret();
}

void CTextEditor::CaretRightWrap() {
  // The column may stand beyond a shorter line after a vertical move: it counts as the end.
  const int length = LineLength(m_caretLine);
  if (m_caretColumn >= length && m_caretLine + 1 < static_cast<int>(m_lines.size())) {
    ++m_caretLine;
    m_caretColumn = 0;
  } else {
    if (m_caretColumn > length) m_caretColumn = length;
    CaretRight();
  }
  ClampCaret();
}

// With shift held and nothing selected, the anchor is set before the key moves the caret, so the
// selection grows from the old position. The result is true for unknown keys as well.
bool CTextEditor::KeyDown(int key, bool shift) {
  if (shift && !HasSelection()) SetSelection(m_caretColumn, m_caretLine, m_caretColumn, m_caretLine);
  bool handled = true;
  switch (key) {
    case kBack: Backspace(false); break;
    case kReturn: NewLine(); break;
    case kPrior: FirstLine(); break;
    case kNext: LastLine(); break;
    case kEnd: m_caretColumn = LineLength(m_caretLine); break;
    case kHome: m_caretColumn = 0; break;
    case kLeft: CaretLeftWrap(); break;
    case kUp: CaretUp(); break;
    case kRight: CaretRightWrap(); break;
    case kDown: CaretDown(); break;
    case kDelete: DeleteForward(); break;
    default: handled = false; break;
  }
  if (shift) {
    // The caret's column may stand beyond a shorter line after a vertical move; the selection end
    // takes the real line end instead.
    m_selEndColumn = std::min(m_caretColumn, LineLength(m_caretLine));
    m_selEndLine = m_caretLine;
  } else if (handled) {
    // Cleared only after the switch, so that Backspace, DeleteForward and NewLine still find the
    // selection they have to remove. Unknown keys leave it standing.
    SetSelection(0, 0, 0, 0);
  }
  RestartBlink();
  return true;
}

// Lines are joined with "\r\n". From "abc" and "def", a selection from column 1 to column 2 of the
// next line gives "bc\r\nde".
std::string CTextEditor::GetSelectedText() const {
  int sc, sl, ec, el;
  GetOrderedSelection(sc, sl, ec, el);
  const int count = static_cast<int>(m_lines.size());
  sl = std::clamp(sl, 0, count - 1);
  el = std::clamp(el, 0, count - 1);
  auto part = [this](int line, int from, int to) {
    const std::string& s = m_lines[static_cast<size_t>(line)];
    const size_t a = ByteOffset(s, from), b = ByteOffset(s, to);
    // The sizes are unsigned, so b - a would wrap round to a huge count if b were smaller.
    return b > a ? s.substr(a, b - a) : std::string();
  };
  if (sl == el) return part(sl, sc, ec);
  std::string out = part(sl, sc, LineLength(sl));
  for (int l = sl + 1; l < el; ++l) out += "\r\n" + m_lines[static_cast<size_t>(l)];
  out += "\r\n" + part(el, 0, ec);
  return out;
}

// Only line feeds break lines; other control characters, carriage returns and tabs among them, are
// dropped, so "\r\n" makes one break. An existing selection is replaced by the first character or
// break that goes in.
void CTextEditor::PasteText(const std::string& text) {
  for (const std::string& ch : SplitCharacters(text)) {
    const unsigned char c = static_cast<unsigned char>(ch[0]);
    if (c == 10)
      NewLine();
    else if (c < 32 || c == 127)
      continue;
    else
      InsertChar(ch, false);
  }
  m_modified = true;
}

void CTextEditor::Copy() const {
  if (!HasSelection()) return;
  if (QClipboard* cb = QGuiApplication::clipboard()) cb->setText(QString::fromStdString(GetSelectedText()));
}

void CTextEditor::Cut() {
  if (!HasSelection()) return;
  // Has to come before the deletion, which removes the text and clears the selection.
  Copy();
  DeleteSelection();
}

void CTextEditor::Paste() {
  if (QClipboard* cb = QGuiApplication::clipboard()) PasteText(cb->text().toStdString());
}

namespace {

// Measures a line with the style's drawer, or by a fixed advance without a style table.
std::unique_ptr<cant::render::CTextDataDrawer> MakeDrawer(IDrawSurface* dc, const std::vector<std::string>& lines,
                                                          int style, const ITextStyleTable* styles, double zoom) {
  // Without a device context the drawer still measures (hit tests, sizing).
  if (!styles || style < 0 || style >= styles->GetStyleCount()) return nullptr;
  // A drawer that throws while being built is treated like a missing style: callers get null and
  // fall back to fixed sizes.
  try {
    // The editor's zoom is a percentage; the drawer takes the painter's factor.
    return std::make_unique<cant::render::CTextDataDrawer>(dc, lines, style, *styles, zoom / 100.0, style == 1);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

// Refits at once with the fixed sizes; the next draw or hit test with a drawer measures exactly.
void CTextEditor::SetStandsOnAnchor(bool on) {
  m_standsOnAnchor = on;
  FitRect(nullptr);
}

// Without a drawer a character is 8 wide and 16 high at 100 percent, so 4 by 8 at zoom 50. The
// minimum of 1 keeps the divisions in HitTest from dividing by zero at tiny zooms.
void CTextEditor::FitRect(cant::render::CTextDataDrawer* drawer) {
  const int lineHeight = drawer ? drawer->GetLineHeight() : std::max(1, static_cast<int>(16 * m_zoom / 100.0));
  const int width = drawer ? drawer->GetMaxLineWidth()
                           : [&] {
                               int w = 0;
                               for (const std::string& l : m_lines) w = std::max(w, CharCount(l));
                               return w * std::max(1, static_cast<int>(8 * m_zoom / 100.0));
                             }();
  const int height = std::max(drawer ? drawer->GetBlockHeight() : lineHeight * static_cast<int>(m_lines.size()),
                              lineHeight);
  // Style 1 is centred on the anchor: with anchor 100 and width 81 the left edge is 60 and the
  // right edge 146, the extra 5 included.
  m_rect.left = m_styleIndex == 1 ? m_anchorX - width / 2 : m_anchorX;
  m_rect.top = m_standsOnAnchor ? m_anchorY - height : m_anchorY;
  m_rect.right = m_rect.left + width + 5;
  m_rect.bottom = m_rect.top + height;
}

int CTextEditor::TextOriginX() const {
  // Centred lines (lyrics) are drawn on the anchor, as the score draws its syllables.
  return m_styleIndex == 1 ? m_anchorX : m_rect.left;
}

// A point outside the rectangle returns false and leaves caret and selection as they were. A hit
// moves the selection end; with setAnchor the anchor follows, which collapses the selection to the
// clicked place.
bool CTextEditor::HitTest(CPoint point, bool setAnchor, const ITextStyleTable* styles) {
  auto drawer = MakeDrawer(nullptr, m_lines, m_styleIndex, styles, m_zoom);
  // The rectangle follows the text as it stands now, drawn or not.
  if (drawer) FitRect(drawer.get());
  if (!m_rect.PtInRect(point)) return false;
  int index = 0, line = 0;
  if (drawer) {
    drawer->HitTest(point.x - TextOriginX(), point.y - m_rect.top, &index, &line);
  } else {
    const int lineHeight = std::max(1, static_cast<int>(16 * m_zoom / 100.0));
    const int advance = std::max(1, static_cast<int>(8 * m_zoom / 100.0));
    line = (point.y - m_rect.top) / lineHeight;
    // Half an advance is added so that the nearer gap between characters wins: with advance 8, an
    // offset of 3 gives column 0 and 4 gives column 1.
    index = (point.x - m_rect.left + advance / 2) / advance;
  }
  m_caretColumn = index;
  m_caretLine = line;
  // The computed position can lie past the end of a short line, so it is clamped before the
  // selection copies it.
  ClampCaret();
  m_selEndColumn = m_caretColumn;
  m_selEndLine = m_caretLine;
  if (setAnchor) {
    m_selAnchorColumn = m_caretColumn;
    m_selAnchorLine = m_caretLine;
  }
  return true;
}

void CTextEditor::MouseMove(CPoint point, bool leftDown, const ITextStyleTable* styles) {
  // Dragging moves only the selection end; the anchor stays where it was set.
  if (leftDown) HitTest(point, false, styles);
}

void CTextEditor::Draw(IDrawSurface* dc, const ITextStyleTable* styles, bool withCaret) {
  if (!dc) return;
  auto drawer = MakeDrawer(dc, m_lines, m_styleIndex, styles, m_zoom);
  FitRect(drawer.get());
  const int lineHeight = drawer ? drawer->GetLineHeight() : std::max(1, static_cast<int>(16 * m_zoom / 100.0));
  // A syllable being typed may be wider than its bar leaves room for until it is stored:
  // it covers its neighbours rather than running into them.
  if (m_styleIndex == 1 && drawer) dc->FillSolidRect(m_rect, 0xFFFFFF);
  // Painted before the text so that the characters stay visible on top of the grey. Without a
  // drawer no selection is shown.
  if (HasSelection() && drawer) {
    int sc, sl, ec, el;
    GetOrderedSelection(sc, sl, ec, el);
    dc->SetPen({0xAAAAAA, 0, cant::render::kPenSolid});
    dc->SetBrush({0xAAAAAA, false});
    drawer->DrawSelection(dc, TextOriginX(), m_rect.top, sc, sl, ec, el);
  }
  if (drawer) {
    drawer->Draw(TextOriginX(), m_rect.top);
    if (withCaret) drawer->DrawCaret(m_caretLine, m_caretColumn, TextOriginX(), m_rect.top);
  } else {
    cant::render::TextRunSpec run;
    run.font.family = "Liberation Serif";
    run.font.pixelSize = lineHeight * 0.8;
    run.align = {cant::render::HAlign::Left, cant::render::VAlign::Top};
    for (size_t i = 0; i < m_lines.size(); ++i) {
      run.point = {m_rect.left, m_rect.top + static_cast<int>(i) * lineHeight};
      run.text = m_lines[i];
      dc->Text(run);
    }
    if (withCaret) {
      const int advance = std::max(1, static_cast<int>(8 * m_zoom / 100.0));
      // A column left beyond a shorter line is shown at that line's end.
      const int x = m_rect.left + std::min(m_caretColumn, LineLength(m_caretLine)) * advance;
      const int y = m_rect.top + m_caretLine * lineHeight;
      dc->SetPen({0, 0, cant::render::kPenSolid});
      dc->Line({x, y}, {x, y + lineHeight});
    }
  }
}
