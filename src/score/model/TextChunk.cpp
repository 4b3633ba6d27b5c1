/*
 * Keeps a block of UTF-8 lines and wraps it in a measure chunk that can be drawn, hit, copied and
 * changed with undo. Positions come in as characters and are turned into byte offsets before a
 * string is cut. The block's size is a cache: SetLines resets it to -1, Draw fills it through
 * Measure, and GetDrawnBox turns it into the box used for hits. Changes go through
 * SetLinesUndoable, which hands them to an undo operation when one can be added and otherwise
 * stores them directly.
 */
#include "score/model/TextChunk.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "base/RuzStream.h"
#include "render/ScorePainter.h"
#include "render/TextDataDrawer.h"
#include "score/model/ChunkOperations.h"
#include "score/model/HitPool.h"
#include "score/model/MarkChunks.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/TextMarkSeams.h"
#include "undo/UndoTransaction.h"

namespace {

constexpr uint32_t kStepChangeText = 44126;
constexpr uint32_t kStepDeleteText = 44127;

// A style index the table lacks: drawn and measured as style 0, said once per run.
int32_t UsableStyle(const cant::render::ITextStyleTable* styles, int32_t style) {
  // Without a table there is nothing to check against, so the index passes through. With three
  // styles, 0 to 2 are kept while -1 and 3 become 0.
  if (!styles || (style >= 0 && style < styles->GetStyleCount())) return style;
  static std::atomic<bool> said{false};
  // The exchange returns the previous value, so one caller prints even when several threads draw
  // at once.
  if (!said.exchange(true))
    std::fprintf(stderr, "Text block in style %d, which the score's style table lacks: drawn in style 0\n", style);
  return 0;
}

// Splits the code point into groups of six bits, each sent as a 10xxxxxx byte after a lead byte
// that tells the length. U+00E9 is below 0x800 and gives 0xC3, 0xA9.
std::string EncodeUtf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

}  // namespace

int32_t Utf8CharCount(const std::string& text) {
  int32_t n = 0;
  // Continuation bytes (10xxxxxx) are skipped, so the two bytes of U+00E9 count as one character.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

size_t Utf8ByteOffset(const std::string& text, int32_t index) {
  size_t i = 0;
  // Each pass steps over one lead byte and its continuation bytes. In "a", U+00E9, "b", index 2
  // gives byte 3; a negative index gives 0.
  for (int32_t n = 0; n < index && i < text.size(); ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

// ---- CTextLines ------------------------------------------------------------------------------

const std::string& CTextLines::GetLine(int32_t line) const {
  // Static, so the returned reference stays valid when the line does not exist.
  static const std::string empty;
  return HasLine(line) ? m_lines[size_t(line)] : empty;
}

void CTextLines::InsertChar(int32_t position, int32_t line, char32_t character) {
  if (!HasLine(line) || position < 0) return;
  std::string& text = m_lines[size_t(line)];
  // A position past the end appends, because the offset stops at the text's size.
  text.insert(Utf8ByteOffset(text, position), EncodeUtf8(character));
}

void CTextLines::DeleteChar(int32_t position, int32_t line) {
  if (!HasLine(line) || position < 0) return;
  std::string& text = m_lines[size_t(line)];
  const size_t from = Utf8ByteOffset(text, position);
  // At or past the end both offsets are equal and nothing is erased.
  const size_t to = Utf8ByteOffset(text, position + 1);
  text.erase(from, to - from);
}

void CTextLines::SplitLine(int32_t position, int32_t line) {
  if (!HasLine(line)) return;
  std::string& text = m_lines[size_t(line)];
  const size_t at = Utf8ByteOffset(text, std::max(position, 0));
  std::string rest = text.substr(at);
  text.erase(at);
  // Comes last because inserting may reallocate the vector, which leaves the reference `text`
  // dangling.
  m_lines.insert(m_lines.begin() + line + 1, std::move(rest));
}

void CTextLines::JoinLines(int32_t line) {
  // The last line has no successor to join, so the call does nothing there.
  if (!HasLine(line) || !HasLine(line + 1)) return;
  m_lines[size_t(line)] += m_lines[size_t(line) + 1];
  m_lines.erase(m_lines.begin() + line + 1);
}

bool CTextLines::IsEmpty() const {
  // Several empty lines still count as an empty block.
  return std::all_of(m_lines.begin(), m_lines.end(), [](const std::string& l) { return l.empty(); });
}

void CTextLines::Read(RuzStreamReader& reader) {
  m_style = reader.ReadI16();
  const int32_t count = reader.ReadU16();
  m_lines.clear();
  // Line by line: a count the record cannot hold fails the reader at the first missing line.
  for (int32_t i = 0; i < count && !reader.Failed(); ++i) m_lines.push_back(reader.ReadStdString());
  // Keeps the rule that a block has at least one line, as the constructors and the edits above do.
  if (m_lines.empty()) m_lines.emplace_back();
}

void CTextLines::Write(RuzStreamWriter& writer) const {
  writer.WriteI16(static_cast<int16_t>(m_style));
  // The count field has 16 bits. Lines beyond 65535 are left out so that the count matches the
  // strings that follow it.
  const size_t count = std::min<size_t>(m_lines.size(), 0xFFFF);
  writer.WriteU16(static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) writer.WriteStdString(m_lines[i]);
}

// ---- CTextChunk ------------------------------------------------------------------------------

void CTextChunk::ReadBody(RuzStreamReader& reader) {
  // The base fields come first in the record; WriteBody must keep the same order.
  CMeasureSimplePosChunk::ReadBody(reader);
  m_text.Read(reader);
}

void CTextChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CMeasureSimplePosChunk::WriteBody(writer, selectionOnly);
  m_text.Write(writer);
}

void CTextChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  if (m_beingEdited || !rect) return;
  if (m_width < 0 || m_height < 0) {
    // Sized on its first drawing: until then its hit rectangle had no extent, and a click
    // could not find the text.
    Measure(painter);
    // The row's line distance: the size is in layout units, as the space must be (the
    // painter's space is in device pixels).
    const Box box = GetDrawnBox(rect->left, rect->GetUnitSize());
    // The left edge already stands, so just the sides that depend on the measured size are
    // replaced.
    rect->right = box.right;
    rect->low = box.low;
    rect->high = box.high;
  }
  const cant::render::ITextStyleTable* styles = painter.GetTextStyles();
  // Measure applies the same fallback, so the block is drawn in the style it was measured in.
  const int32_t style = UsableStyle(styles, m_text.GetStyle());
  COLORREF colour = 0;
  if (styles)
    if (const cant::render::CTextStyleRecord* record = styles->GetStyle(style)) colour = record->colour;
  painter.BeginObject(flags | 0x40 | (IsSelected() ? 1 : 0), GetVoice(), colour);
  painter.DrawTextBlock(rect->left, static_cast<int32_t>(GetPlacement()), m_text.GetLines(), style);
  painter.EndObject(1);
}

bool CTextChunk::DeleteUndoable(CUndoTransaction* transaction, int32_t extra) {
  if (transaction) transaction->Begin(kStepDeleteText);
  // Recorded before the base class deletes the chunk, while the lines are still here. They are
  // passed unchanged: the point is the record, not a new value.
  if (score_model::HasOpenStep(transaction)) SetLinesUndoable(transaction, m_text);
  const bool result = CMeasureSimplePosChunk::DeleteUndoable(transaction, extra);
  if (transaction) transaction->End();
  return result;
}

bool CTextChunk::MatchesToolFilter(const CHitRect*, uint32_t toolFlags, int32_t toolId, int32_t mode) const {
  // Bit 0 of the mode and flag 0x100 accept the text whatever the tool. Flag 0x10 needs the text
  // tool itself, while 0x40 also takes tool id 0.
  if (mode & 1) return true;
  if ((toolFlags & 0x10) && toolId == kToolId) return true;
  if (toolFlags & 0x100) return true;
  return (toolFlags & 0x40) && (toolId == kToolId || toolId == 0);
}

void CTextChunk::AddHitRects(CHitPool& pool, int32_t xOffset, int32_t space, std::vector<int32_t>& list, int32_t) {
  const int32_t x = GetX() + xOffset;
  const Box box = GetDrawnBox(x, space);
  const int32_t index = pool.NewRect();
  pool.Get(index)->Set(this, box.left, box.low, box.right, box.high, x);
  list.push_back(index);
}

CTextChunk::Box CTextChunk::GetDrawnBox(int32_t x, int32_t space) const {
  // The painter draws the lines with the block's bottom at the placement's y.
  const auto placement = static_cast<int32_t>(GetPlacement());
  // A space is two steps of 256 units, hence 512. Height 300 with a space of 200 gives 768, three
  // steps. The 64-bit product cannot overflow, and a space of 0 or less gives no height instead of
  // a division by zero.
  const int32_t height = space > 0 ? static_cast<int32_t>(int64_t(std::max(m_height, 0)) * 512 / space) : 0;
  // The unmeasured size of -1 is raised to 0, so the box never turns inside out.
  return {x, placement, x + std::max(m_width, 0), placement + height};
}

CMeasureChunk* CTextChunk::CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap*,
                                  int32_t, int32_t positionShift) {
  // The new chunk starts with default contents; lines and placement are carried over in the steps
  // below.
  CTextChunk* copy = InsertTextUndoable(transaction, target, GetPosition() + positionShift);
  if (!copy) return nullptr;
  // The copy keeps the lines and their style.
  if (!score_model::AddTextMarkOperation(transaction, [&](ITextMarkOperationFactory& f) {
        return f.TextChangeData(*copy, m_text);
      }))
    copy->SetLines(m_text);
  // Placement follows the same pattern as the lines: recorded in an open step, stored directly
  // otherwise.
  if (score_model::HasOpenStep(transaction)) copy->ChangePlacementUndoable(transaction, GetPlacement());
  else copy->SetPlacementRaw(GetPlacement());
  return copy;
}

void CTextChunk::Measure(const CScorePainter& painter) {
  const cant::render::ITextStyleTable* styles = painter.GetTextStyles();
  // The size then stays as it was, so an unmeasured block is tried again at its next drawing.
  if (!styles) return;
  cant::render::CTextDataDrawer drawer(nullptr, m_text.GetLines(), UsableStyle(styles, m_text.GetStyle()), *styles,
                                       100.0, false);
  m_height = drawer.GetBlockHeight();
  m_width = drawer.GetMaxLineWidth();
}

void CTextChunk::SetLines(const CTextLines& lines) {
  m_text = lines;
  // A negative size makes the next Draw measure the block again.
  m_width = -1;
  m_height = -1;
}

void CTextChunk::SetLinesUndoable(CUndoTransaction* transaction, const CTextLines& lines) {
  if (!transaction) {
    SetLines(lines);
    return;
  }
  transaction->Begin(kStepChangeText);
  // When the operation is added, the change is left to it. When it is not, the lines are stored
  // here, so the text changes even if nothing can be recorded.
  if (!score_model::AddTextMarkOperation(transaction, [&](ITextMarkOperationFactory& f) {
        return f.TextChangeData(*this, lines);
      }))
    SetLines(lines);
  transaction->End();
}

void CTextChunk::ResetStyleUndoable(CUndoTransaction* transaction, int32_t style) {
  // Blocks in other styles are left alone and open no step: when style 3 goes, a block in style 5
  // keeps 5.
  if (m_text.GetStyle() != style) return;
  CTextLines lines = m_text;
  lines.SetStyle(0);
  SetLinesUndoable(transaction, lines);
}

void CTextChunk::SetStyleUndoable(CUndoTransaction* transaction, int32_t style) {
  // Returns early so that choosing the current style leaves no step behind.
  if (m_text.GetStyle() == style) return;
  CTextLines lines = m_text;
  lines.SetStyle(style);
  SetLinesUndoable(transaction, lines);
}

CTextChunk* InsertTextUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, int32_t position) {
  // The cast also passes on a null result, so callers must check for it.
  return dynamic_cast<CTextChunk*>(InsertMeasureChunkByTagUndoable(transaction, measure, CTextChunk::kTag, 0, position));
}
