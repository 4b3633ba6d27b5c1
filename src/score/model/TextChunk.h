#pragma once
// Free text placed in a bar: a block of lines in one of the score's text styles ("text").
// Lines are UTF-8; every position and count below is in characters (code points).
#include <cstdint>
#include <string>
#include <vector>

#include "score/model/MeasureChunk.h"

class RuzStreamReader;
class RuzStreamWriter;

// Characters (code points) of a UTF-8 text.
int32_t Utf8CharCount(const std::string& text);
// The byte offset of a character index (clamped to the text's end).
size_t Utf8ByteOffset(const std::string& text, int32_t index);

class CTextLines {
 public:
  // One empty line, style 0.
  CTextLines() : m_lines(1) {}
  CTextLines(std::string text, int32_t style) : m_lines{std::move(text)}, m_style(style) {}

  void AppendLine(const std::string& text) { m_lines.push_back(text); }
  // One character before the position / the character at the position, in one line.
  void InsertChar(int32_t position, int32_t line, char32_t character);
  void DeleteChar(int32_t position, int32_t line);
  // The line keeps its first `position` characters; the rest becomes a new line after it.
  void SplitLine(int32_t position, int32_t line);
  // The line and the next become one.
  void JoinLines(int32_t line);
  bool IsEmpty() const;

  // Style (16 bits), line count (16 bits), the lines. A record without lines reads as one
  // empty line.
  void Read(RuzStreamReader& reader);
  void Write(RuzStreamWriter& writer) const;

  const std::vector<std::string>& GetLines() const { return m_lines; }
  int32_t GetLineCount() const { return static_cast<int32_t>(m_lines.size()); }
  const std::string& GetLine(int32_t line) const;
  int32_t GetStyle() const { return m_style; }
  void SetStyle(int32_t style) { m_style = style; }

  bool operator==(const CTextLines&) const = default;

 private:
  bool HasLine(int32_t line) const { return line >= 0 && line < GetLineCount(); }

  std::vector<std::string> m_lines;
  int32_t m_style = 0;
};

class CTextChunk : public CMeasureSimplePosChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("text");
  // 16 staff steps above the bottom line.
  static constexpr uint32_t kDefaultPlacement = 0x8801000;
  static constexpr int32_t kToolId = 16529;

  explicit CTextChunk(uint32_t id) : CMeasureSimplePosChunk(id, kTag, kDefaultPlacement) {}

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  // The lines at the hit rectangle's x and the placement, in the style's colour. A style
  // outside the painter's table draws as style 0.
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  // Step "Delete text": the lines are recorded so that undo brings them back.
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override { return kToolId; }
  // The drawn box (GetDrawnBox) at the chunk's x in its bar column plus the offset.
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t space, std::vector<int32_t>& list,
                   int32_t extra) override;
  CMeasureChunk* CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap* pasteMap,
                        int32_t flags, int32_t positionShift) override;

  // The width and height of the block in the painter's text styles at scale 100.
  void Measure(const CScorePainter& painter);
  // Step "Change text" with a transaction; the lines (and style) directly without one.
  void SetLinesUndoable(CUndoTransaction* transaction, const CTextLines& lines);
  // A block in that style falls back to style 0 (the style is going).
  void ResetStyleUndoable(CUndoTransaction* transaction, int32_t style);
  void SetStyleUndoable(CUndoTransaction* transaction, int32_t style);
  CTextLines GetTextData() const { return m_text; }
  // The undo operation's direct change: the lines, and the block is measured again.
  void SetLines(const CTextLines& lines);

  // Where the block is drawn, in layout units across and placement words up: it stands on its
  // placement (the bottom-left of the block) and rises by its height, turned into staff steps
  // of 256 units, two steps a space. x is the block's left; an unmeasured block has no extent.
  // Hit rectangles, the words that keep clear of texts and the in-place editor all go by it.
  struct Box {
    int32_t left, low, right, high;
  };
  Box GetDrawnBox(int32_t x, int32_t space) const;

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  void SetMeasuredSize(int32_t width, int32_t height) {
    m_width = width;
    m_height = height;
  }
  bool IsBeingEdited() const { return m_beingEdited; }
  void SetBeingEdited(bool on) { m_beingEdited = on; }

 private:
  CTextLines m_text;
  int32_t m_width = -1;
  int32_t m_height = -1;
  bool m_beingEdited = false;
};

// A new text block at the position (COpMeasureChunkIns); null when none could be made.
CTextChunk* InsertTextUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, int32_t position);
