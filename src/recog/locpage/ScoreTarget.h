#pragma once
// The score as the recognition score builder sees it: one part whose grid is made of bar
// columns (left to right, across every page) and staff rows (top to bottom), with a measure
// at every crossing. Columns and rows are addressed by index.
//
// Seam: filled by the score adapter over CScore / CPart / CSystemManager (score layer); the
// builder never links the score library. Tests use a recording fake.
#include <array>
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
  int lyricPosition = 0;   // staff position word of the first lyric line (0: none)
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
  GuitarChord,  // `chord` its record, `value` its extra word, `lookUp` its grid from the chord library
  Arpeggio,     // held by its vertical event; `value` and `count` the range's top and bottom
                // step codes, `linked` the arpeggio it continues on the stave above
};

// A lyric syllable of a vertical event: its verse (0 the first), its text and the character
// joining it to the next syllable (' ', '-' or '_').
struct RecogLyric {
  int verse = 0;
  std::string text;
  char separator = ' ';
  bool operator==(const RecogLyric&) const = default;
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
  // Stems: the side the beam lines leave (0 left, 1 right, -1 not set), the articulation
  // record's mark bytes (0 staccato, 1 accent, 2 strong accent, 4 tenuto, 5 and 6 the wave
  // ornaments, 8 bowing). Stems and rests: fermata -1 above, 1 below, 0 none.
  int beamSide = -1;
  std::array<uint8_t, 9> articulations{};
  int fermata = 0;
  std::vector<RecogLyric> lyrics;  // vertical events: their syllables, one per verse
  // Guitar chords: the 56-byte chord record; with `lookUp` the chord is found in the chord
  // library by its name and takes the library's record (its grid cleared when it is not
  // there), else a record without a grid (first byte 0) gets the library's grid for the key
  // in force. Done where the score's chord library is, when the chunk is made.
  std::array<uint8_t, 56> chord{};
  bool lookUp = false;
  int linked = -1;
  // Clef changes: it stands close after the bar's opening signs, so that it is the clef the
  // bar begins with when no event of the bar comes before it.
  bool nearBarStart = false;
};

// Kinds of spanning marks the builder creates.
enum class RecogSpanKind {
  Hairpin,      // `value` 1 crescendo, 2 decrescendo
  Crescendo,    // written crescendo; `value` its kind
  Accelerando,  // `value` its kind
  Trill,
  Ottava,       // `value` 5 above, 6 below
  Slur,
  Tuplet,       // `value` the number
  PedalLine,    // `value` 8
  Beam,
  Tie,          // `value` 1 when the arc bulges downward
};

// An anchor of a spanning mark: a bar position in the measure at (column, row).
struct RecogSpanAnchor {
  uint32_t id = 0;
  int column = -1, row = -1;
  int position = 0;
  bool operator==(const RecogSpanAnchor&) const = default;
};

// One spanning mark as the builder fills it; the adapter makes the matching score classes.
struct RecogSpan {
  RecogSpanKind kind = RecogSpanKind::Slur;
  uint32_t id = 0;
  int value = 0;
  std::string name;                      // written crescendos, accelerandos: the text shown
  int row = -1;                          // the staff row of the mark
  RecogSpanAnchor start, end;            // anchored marks
  std::vector<RecogSpanAnchor> steps;    // pedal lines: their steps in order
  bool hasBasePitch = false;
  int basePitch = 0;                     // staff position word | 0x8000000
  int property0 = 0;                     // pedal lines: the bracket's height
  // Slurs, in field order: start pitch word, end-side control offset, start height,
  // start-side control offset, end height, end pitch word.
  std::array<int, 6> arc{};
  bool hasParams = false;                // tuplets: both bracket parameters
  std::array<int, 2> params{};
  int startPitch = 0, endPitch = 0;      // beams: staff position words | 0x8000000
  int startNote = -1, endNote = -1;      // ties: the notes' handles, -1 for none
  std::vector<int> stems;                // beams: the stems' handles, in the order they joined
  bool operator==(const RecogSpan&) const = default;
};

// The note an arc end lands on (FindArcNote); note -1 when none.
struct RecogArcNote {
  int note = -1;
  int pitch = 0;            // the note's pitch word
  CRect rect;               // where it was recognised (page pixels)
  bool firstInMeasure = false;  // no other event of its measure lies wholly to its left
  bool lastInMeasure = false;   // none wholly to its right
  bool tiedToNext = false;      // already the start of a tie
  bool tiedFromPrevious = false;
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

  // Stem and rest marks (handles of AddToChunk).
  virtual void SetBeamSide(int stem, int side) = 0;
  virtual void SetArticulations(int stem, const std::array<uint8_t, 9>& bytes) = 0;
  virtual void SetFermata(int chunk, int place) = 0;

  // Spanning marks. AddSpan returns the mark's handle (>= 0), -1 when nothing was made.
  virtual int AddSpan(const RecogSpan& span) = 0;
  // A stem joins a beam (or another group).
  virtual void AddStemToSpan(int span, int stem) = 0;
  // The note nearest page point `at` among the notes of the measure at (column, row), no
  // farther than `reach` pixels from its recognised rectangle.
  virtual RecogArcNote FindArcNote(int column, int row, const CPoint& at, int reach) const = 0;
  // The bar position of the vertical event nearest `position` in the measure at (column,
  // row): either side (direction 0) or at or before it (direction -1); -1 when none.
  virtual int FindNearestEventPosition(int column, int row, int position, int direction) const = 0;

  // Lyrics. The vertical events of the measure at (column, row) that have a recognised
  // extent, by bar position; a syllable of one verse on an event (handle of AddMeasureChunk).
  struct EventExtent {
    int event = -1;
    int position = 0;
    int left = 0, right = 0;  // page pixels, right inclusive
    int top = 0, bottom = 0;
  };
  virtual std::vector<EventExtent> GetMeasureEvents(int /*column*/, int /*row*/) const { return {}; }
  virtual const RecogLyric* GetLyric(int /*event*/, int /*verse*/) const { return nullptr; }
  virtual void SetLyric(int /*event*/, const RecogLyric& /*lyric*/) {}
};

}  // namespace cant::recog
