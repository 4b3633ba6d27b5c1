#pragma once
// The score as the recognition score builder sees it: one part whose grid is made of bar
// columns (left to right, across every page) and staff rows (top to bottom), with a measure
// at every crossing. Columns and rows are addressed by index.
//
// Seam: filled by the score adapter over CScore / CPart / CSystemManager (score layer); the
// builder never links the score library. Tests use a recording fake.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Geometry.h"

namespace cant::recog {

// What recognition keeps in one measure.
struct RecogMeasureData {
  bool inUse = false;      // the measure's row belongs to the page system of its column
  int spaceAbove = 0;      // length units (1/360 mm)
  int spaceBelow = 0;
  int lineSpacing = 0;     // length units
  int lineCount = 5;
  int leadingSpace = 0;    // content start, length units from the bar column's left edge
  bool measureRepeat = false;
  CRect recogRect;         // page pixels
  int recogPage = -1;      // page index of recogRect
  bool operator==(const RecogMeasureData&) const = default;
};

// A page's format and margins in length units.
struct RecogPageTemplate {
  int width = 0;
  int height = 0;
  int leftMargin = 0;
  int rightMargin = 0;
  int topMargin = 0;
  int bottomMargin = 0;
  bool operator==(const RecogPageTemplate&) const = default;
};

// Staff flag bits set from the barline connection, bracket and brace codes.
enum : uint32_t {
  kStaffBarBelow = 0x2,
  kStaffBarAbove = 0x4,
  kStaffBracket = 0x10,
  kStaffBracketTop = 0x20,
  kStaffBracketBottom = 0x40,
  kStaffBrace = 0x100,
  kStaffBraceTop = 0x200,
  kStaffBraceBottom = 0x400,
};

// Kinds of score objects the builder creates in measures.
enum class RecogChunkKind {
  VerticalEvent,  // a chord or rest slot; `grace` for a grace event
  Stem,
  Note,
  Rest,
  Clef,
  KeySignature,
  TimeSignature,
  Pedal,
  Dynamics,
  TempoSymbol,
  Text,
  TabStem,
  TabNote,   // `count` string, `value` fret
  Jump,      // `value` jump kind
};

// One score object as the builder fills it; the adapter makes the matching score class.
struct RecogChunk {
  RecogChunkKind kind = RecogChunkKind::VerticalEvent;
  uint32_t id = 0;
  int position = 0;          // bar position 0 .. 32768
  bool hasPlacement = false;
  int placement = 0;         // staff position word | 0x8000000
  int value = 0;             // clef, pedal, dynamics, tempo kind; key signature accidental kind
  int count = 0;             // key signature count; time signature numerator
  int denominator = 0;       // time signature
  int duration = 0;          // stems and rests: 2 whole, 3 half, 4 quarter, ...
  int dots = 0;
  int pitch = 0;             // notes: step value + 32640 | side flag
  int accidental = 0;
  int restPosition = 0;      // rests: step code | 0x80000
  bool grace = false;
  std::string text;          // texts
  int textSize = 0;          // points
  bool italic = false;
  bool hasPageRect = false;  // where it was recognised
  CRect pageRect;
  int pageIndex = -1;
};

class IRecogScoreTarget {
 public:
  virtual ~IRecogScoreTarget() = default;

  // The part being built (one per page score).
  virtual void CreatePart(uint32_t id) = 0;
  virtual void SetPageImage(int pageIndex, const std::string& path, unsigned pageNumber) = 0;
  // Appends a recognised page's template to the part ("Recognized page %i").
  virtual void AddRecognizedPage(const RecogPageTemplate& page) = 0;

  // Grid.
  virtual int ColumnCount() const = 0;
  virtual int RowCount() const = 0;
  virtual int CountRealStaves() const = 0;  // rows that are not ossia staves
  virtual bool IsOssiaRow(int row) const = 0;
  // Inserts a staff row at `row` with a measure in every column (ids: one per column).
  virtual void InsertStaff(int row, uint32_t staffId, bool ossia, const std::vector<uint32_t>& measureIds) = 0;
  // Inserts a bar column at `column` with a measure in every row; `split` when it is cut
  // out of the column before it (the barlines are arranged by the score).
  virtual void CreateColumnAt(int column, uint32_t id1, uint32_t id2, bool split,
                              const std::vector<uint32_t>& measureIds) = 0;
  virtual int GetColumnWidth(int column) const = 0;
  virtual void SetColumnWidth(int column, int width) = 0;
  virtual int GetColumnParam(int column, int kind) const = 0;
  virtual void SetColumnParam(int column, int kind, int value) = 0;
  virtual RecogMeasureData GetMeasure(int column, int row) const = 0;
  virtual void SetMeasure(int column, int row, const RecogMeasureData& data) = 0;
  virtual bool MeasureHasChunk(int column, int row) const = 0;
  virtual void SetMultiRestCount(int column, int count) = 0;

  // Objects. Each returns a handle (>= 0) for later calls, -1 when nothing was made.
  // A chunk attached to the measure at (column, row).
  virtual int AddMeasureChunk(int column, int row, const RecogChunk& chunk) = 0;
  // A time signature for the whole bar column.
  virtual int AddColumnChunk(int column, const RecogChunk& chunk) = 0;
  // A stem or rest put into a vertical event; a note attached to a stem.
  virtual int AddToChunk(int owner, const RecogChunk& chunk) = 0;
  // Stems: length in staff position units (the score recomputes the note extents).
  virtual int GetStemLength(int stem) const = 0;
  virtual void SetStemLength(int stem, int length) = 0;
  // Barlines: the left (right = false) or right barline of a bar column.
  virtual int AddBarlineChunk(int column, bool right, const RecogChunk& chunk) = 0;
  // The jump of that kind at the barline; -1 when none.
  virtual int FindJumpAtBarline(int column, bool right, int kind) const = 0;
  virtual void SetJumpKind(int jump, int kind) = 0;
  virtual void SetBarlineEnding(int column, bool right, int number) = 0;
  virtual void SetBarlineEndingEnd(int column, bool right) = 0;
  virtual uint32_t GetStaffFlags(int row) const = 0;
  virtual void SetStaffFlags(int row, uint32_t flags) = 0;
};

}  // namespace cant::recog
