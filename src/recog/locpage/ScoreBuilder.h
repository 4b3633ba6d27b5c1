#pragma once
// The recognition score builder of one page score: the systems and staves found on the page,
// four cursors naming a (system, stave) pair, conversions from page pixels to the score's
// length units (1/360 mm), and the bar grid built from the detected staves and barlines.
// It reaches the score only through IRecogScoreTarget.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "recog/locpage/ScoreTarget.h"

class CWordDictionary;

namespace cant::recog {

struct RecogStaveRecord;
struct RecogStaveTable;

// The document's object-id counter, shared by the builders of every recognition thread.
using RecogObjectIdCounter = std::atomic<uint32_t>;

class CRecogSystemInfo;

class CRecogStaveInfo {
 public:
  // Staff position word of page row y: 0x800000 on the bottom line of a five-line stave,
  // +0x100 per staff step, up positive.
  int GetStaffPosition(int y) const;
  bool IsLastInSystem() const;

  int16_t left = 0, top = 0, right = 0, bottom = 0;
  int pageIndex = 0;
  bool ossia = false;
  int lineCount = 5;
  int lineSpacing = 0;
  CRecogSystemInfo* system = nullptr;
  // Lyric lines placed under the stave so far, and the y of the last one.
  int verseCount = 0;
  int lastVerseY = 0;
};

class CRecogSystemInfo {
 public:
  CRecogStaveInfo& AddStave(const CRect& box, int pageIndex, bool ossia, int lineCount, int spacing);
  CRecogStaveInfo& InsertStave(int position, const CRect& box, int pageIndex, bool ossia, int lineCount, int spacing);
  const CRecogStaveInfo* NearestStave(int y) const;
  int StaveCount() const { return static_cast<int>(staves_.size()); }
  CRecogStaveInfo& Stave(int i) { return *staves_.at(static_cast<size_t>(i)); }
  const CRecogStaveInfo& Stave(int i) const { return *staves_.at(static_cast<size_t>(i)); }

  int16_t left = 0, top = 0, right = 0, bottom = 0;

 private:
  void Grow(const CRect& box);
  std::vector<std::unique_ptr<CRecogStaveInfo>> staves_;
};

class CRecogSystemList {
 public:
  CRecogSystemInfo& AddSystem();
  int SystemCount() const { return static_cast<int>(systems_.size()); }
  CRecogSystemInfo& System(int i) { return *systems_.at(static_cast<size_t>(i)); }
  const CRecogSystemInfo& System(int i) const { return *systems_.at(static_cast<size_t>(i)); }
  int GetStaveCount() const;
  // The stave of page stave index k; null past the end.
  const CRecogStaveInfo* GetStave(int k) const;
  // System index of page stave index k; -1 past the end.
  int SystemOfStave(int k) const;

 private:
  std::vector<std::unique_ptr<CRecogSystemInfo>> systems_;
};

// A barline of the grid: the left or the right barline of a bar column; column -1: none.
struct RecogBarRef {
  int column = -1;
  bool right = false;
  explicit operator bool() const { return column >= 0; }
  bool operator==(const RecogBarRef&) const = default;
};

// A measure of the grid; column -1: none.
struct RecogMeasureRef {
  int column = -1;
  int row = -1;
  explicit operator bool() const { return column >= 0; }
};

// An arc as the arcs pass hands it over: its bounding box, its two ends, the top and bottom
// of its inner box and which way it bulges (page pixels).
struct RecogArc {
  CRect box;
  CPoint left, right;
  int innerTop = 0, innerBottom = 0;
  bool bulgesDown = false;
};

struct RecogBuilderStats {
  int systemsBuilt = 0;
  int pagesEnded = 0;
  int mostStaves = 0, mostStavesCount = 0, mostStavesPage = 0;
  int fewestStaves = 0x7fffffff, fewestStavesCount = 0, fewestStavesPage = 0;
};

class CRecogScoreBuilder {
 public:
  static constexpr int kCursors = 4;
  static constexpr int kNext = 0x7fff;
  static constexpr int kUnitsPerInch = 9144;

  // `joinSystemsIntoPart`: setting 524 (on: new staff rows go at the end and systems mark
  // their rows from the top).
  CRecogScoreBuilder(IRecogScoreTarget& score, RecogObjectIdCounter& ids, bool joinSystemsIntoPart = false);
  ~CRecogScoreBuilder();

  // Per-page protocol.
  void CreatePart();
  void ReleasePart();
  void BeginPage(const std::string& imagePath, unsigned pageNumber, const RecogPageTemplate& page, int resolution);
  void BuildMeasures(const RecogStaveTable& staves);
  // After the stave refinement: every added record of the table (an ossia, right before the
  // stave it stands over) becomes an ossia stave of its system and an ossia staff row above
  // that stave's row, in use over the system's bars; the page stave indices follow the table.
  void BuildOssias(const RecogStaveTable& staves);
  void EndPage();
  int Phase() const { return phase_; }
  int PageIndex() const { return pageIndex_; }

  uint32_t NextId() { return ids_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // A new chunk of the kind with its id and the page rectangle it was recognised in.
  RecogChunk PlacedChunk(RecogChunkKind kind, const CRect& box) {
    RecogChunk c;
    c.kind = kind;
    c.id = NextId();
    c.hasPageRect = true;
    c.pageRect = box;
    c.pageIndex = pageIndex_;
    return c;
  }

  // Conversions.
  int ToUnits(int pixels) const;
  int BarPosition(int offset, int leadingSpace, int width) const;

  // Cursors.
  void ResetCursor(int i);
  void ResetCursorStave(int i);
  void CopyCursor(int from, int to);
  int GetCursorSystem(int i) const { return cursors_.at(static_cast<size_t>(i)).system; }
  int GetCursorStave(int i) const { return cursors_.at(static_cast<size_t>(i)).stave; }
  int GetCursorStaveIndex(int i) const { return GetCursorStave(i); }
  int GetCursorStavePageIndex(int i) const;
  bool SelectSystem(int i, int n);
  bool SelectStave(int i, int n);
  bool SelectPageStave(int i, int k);
  void SelectNearestStave(int i, int y);
  void SelectStaveBelow(int i, int y);
  bool SelectStaveAbove(int i, int y);
  bool SelectSystemBelow(int i, int y);
  void PushCursors();
  void PopCursors();  // nothing when no copy is saved
  int GetSystemCount() const;
  int GetStaveCount(int i) const;
  int GetPartStaveCount() const { return score_.CountRealStaves(); }
  const CRecogSystemList* Systems() const { return systems_.get(); }

  // Grid lookups under a cursor (x in length units).
  int FindBarColumnAt(int i, int x, int& offset) const;
  RecogMeasureRef FindStaveMeasureAt(int i, int x, int& offset) const;
  RecogMeasureRef GetCursorFirstMeasure(int i) const;
  bool IsSystemStart(int column) const;
  // Number of bars (bar columns) of system k of the page; 0 for none.
  int GetSystemBarCount(int system) const;
  bool IsSystemEnd(int column) const;

  // Bars and measures.
  int BuildSystem(const RecogStaveTable& staves, int first);
  void MarkSystemStaves(int column, int n);
  void SetSystemSpacing();
  void AddOssia(const RecogStaveRecord& record, int k, int system, int position);
  // The barline at page x (pixels from the left edge of the cursor's system), `width` pixels
  // wide, splitting the bar there when x lies inside it. What is left of the bar past the
  // barline's right edge decides whether it is the bar's end. Tolerance in pixels, negative
  // for none.
  RecogBarRef SplitBarAt(int i, int x, int tolerance, int width = 0);

  // Events and single symbols (boxes in page pixels, on the cursor's stave). Each returns
  // the target's handle of what it made, -1 when the position maps to no measure or the
  // symbol is refused.
  int AddClef(int i, const CRect& box, int value);
  int AddKeySignature(int i, const CRect& box, int kind, int count);
  int AddTimeSignature(int i, const CRect& box, int numerator, int denominator);
  // `group`: a spanning mark (a beam) the stem joins, -1 for none.
  int AddStem(int i, int x, int duration, int dots, bool side, int group = -1);
  // A note on the current stem; an empty box: one that stands nowhere on the page.
  int AddNote(int stepValue, int accidental, int side, const CRect& box);
  int AddRest(int i, int x, int duration, int dots, const CRect& box);
  int AddPedal(int i, const CRect& box, int kind);
  int AddDynamics(int i, const CRect& box, int kind);
  // An arpeggio before the vertical event `event` (a handle of CollectStaveObjects) over the
  // box's rows of the cursor's stave, continuing `previous` (the arpeggio made on the stave
  // above, -1 for none); its handle, -1 when not made.
  int AddArpeggio(int i, int event, const CRect& box, int previous);
  int AddTempoSymbol(int i, const CRect& box, int kind);
  int AddText(int i, const CRect& box, const std::string& text, int height, bool italic);
  // A guitar chord at the middle of the box, placed by the box bottom; -1 without a measure.
  int AddGuitarChord(int i, const CRect& box, const std::array<uint8_t, 56>& chord, bool lookUp, int value);
  bool SetMultiMeasureRest(int i, const CRect& box, int count);
  bool SetMeasureRepeat(int i, const CRect& box, bool onlyIfEmpty);
  int AddGraceNote(int i, const CRect& box, int stepValue);
  int AddTabStem(int i, const CRect& box, int duration, int dots);
  int AddTabNote(int tabStem, int string, int fret, const CRect& box);
  void SetStemLength(int i, int stem, bool up, const CRect& box);
  int AddJump(int i, const CRect& box, int kind);
  void AddEnding(int i, const CRect& box, bool starts, bool ends, int number);
  int CurrentStem() const { return currentStem_; }

  // Marks of a stem made by AddStem (and the fermata of a rest): the beam side (0 left,
  // 1 right), the articulation record's mark bytes, the fermata (-1 above, 1 below).
  void SetStemBeamSide(int stem, int side);
  void SetStemArticulations(int stem, const std::array<uint8_t, 9>& bytes);
  void SetFermata(int chunk, int place);

  // Spanning marks on the cursor's stave (page pixels). Each returns the target's handle of
  // the mark, -1 when an end maps to no measure (nothing is made) or the mark is refused.
  int AddHairpin(int i, const CRect& box, bool crescendo);
  int AddCrescendo(int i, const CRect& box, int kind);
  int AddAccelerando(int i, const CRect& box, int kind);
  int AddTrill(int i, const CRect& box);
  int AddAll8(int i, const CRect& box);
  int AddSlur(int i, const RecogArc& arc);
  int AddTuplet(int i, const CRect& box, int number);
  // `steps`: the x of the line's further steps, in order.
  int AddLongPedal(int i, const CRect& box, const std::vector<int>& steps);
  int AddBeam(int i, int startY, int endY);
  bool AddTie(int i, const RecogArc& arc);
  // A tie between two notes the cursor's stave holds at page x (the notes' handles).
  bool TieNotes(int i, int x, int startNote, int endNote);
  // A tie when the arc makes one (kind 16414), else a slur when allowed (kind 16436).
  bool AddTieOrSlur(int i, const RecogArc& arc, bool slursAllowed, int& kind);

  // Texts of the text recogniser. The vertical events of the cursor's stave across its
  // system, left to right, with their page extents; a lyric syllable on one of them; the
  // lyric line position of a measure; the stave record under the cursor (null for none);
  // the measure of the same stave in the bar column before (none at the first column).
  struct StaveEvent {
    int event = -1;
    RecogMeasureRef measure;
    int left = 0, right = 0;  // page pixels, right inclusive
    int top = 0, bottom = 0;
  };
  std::vector<StaveEvent> CollectStaveObjects(int i) const;
  const RecogLyric* GetLyric(int event, int verse) const { return score_.GetLyric(event, verse); }
  void SetLyric(int event, const RecogLyric& lyric) { score_.SetLyric(event, lyric); }
  void SetLyricPosition(const RecogMeasureRef& m, int position);
  CRecogStaveInfo* CursorStaveRecord(int i) { return const_cast<CRecogStaveInfo*>(CursorStave(i)); }
  RecogMeasureRef GetPrevInStaff(const RecogMeasureRef& m) const;
  // A written crescendo or accelerando shown with its text; an octave line of the given kind
  // (0: the kind its position gives).
  int AddNamedCrescendo(int i, const CRect& box, int kind, const std::string& name);
  int AddNamedAccelerando(int i, const CRect& box, int kind, const std::string& name);
  int AddAll8OfKind(int i, const CRect& box, int kind);

  // Setting 533: tuplets other than triplets are refused.
  bool tripletsOnly = false;
  // The word list chosen for recognition (setting 526), which repairs the words of the texts
  // AddText places; null: texts keep their words as read.
  const CWordDictionary* wordList = nullptr;

  const RecogBuilderStats& Stats() const { return stats_; }
  const RecogPageTemplate& Template() const { return template_; }
  bool mergeFlag = true;

 private:
  struct Cursor {
    int system = -1;
    int stave = -1;
  };
  int SystemStartColumn(int system) const;
  int SystemEndColumn(int system) const;  // one past the system's last column
  int InUseRow(int column, int stave) const;
  RecogMeasureRef MeasureAtUnits(int i, int xUnits, int& offset) const;
  const CRecogStaveInfo* CursorStave(int i) const;
  int Position(const RecogMeasureRef& m, int offset) const;
  int PlacedSymbol(int i, const CRect& box, RecogChunkKind kind, int value, int placementY);
  std::vector<uint32_t> Ids(int n);
  // The common steps of the anchored marks: both ends' measures, positions and the base
  // pitch of the box's middle; false (nothing filled) when an end maps to no measure.
  bool AnchorSpan(int i, const CRect& box, RecogSpan& span);
  int AnchoredMark(int i, const CRect& box, RecogSpanKind kind, int value);
  int CommitSpan(RecogSpan& span);

  IRecogScoreTarget& score_;
  RecogObjectIdCounter& ids_;
  bool joinSystems_;
  bool hasPart_ = false;
  RecogPageTemplate template_;
  int resolution_ = 300;
  int pageIndex_ = -1;
  std::vector<int> systemStarts_;
  std::unique_ptr<CRecogSystemList> systems_;
  std::array<Cursor, kCursors> cursors_{};
  std::vector<std::array<Cursor, kCursors>> saved_;
  int phase_ = 0;
  int currentStem_ = -1;
  RecogBuilderStats stats_;
};

}  // namespace cant::recog
