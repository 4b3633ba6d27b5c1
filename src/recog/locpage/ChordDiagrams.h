#pragma once
// Guitar chord diagrams above a stave: a small grid of vertical strings crossed by horizontal
// fret lines, with dots where fingers press, rings above the grid for open strings and a
// bracket above it for a barre. Each diagram found becomes a guitar-chord item of the page
// localiser (its 56-byte chord record) and a frame item that later passes treat as claimed.
#include <array>
#include <cstdint>
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CLocPage;
class CRecogPageContext;
class CRecogRunLengths;
struct RecogStaveTable;

// Black pixels per row (`rows`) or per column of [left, right) x [top, bottom), the parts
// outside the page counted as white; one entry per row or column of the box.
std::vector<int16_t> ClippedBlackCounts(const CRecogRunLengths& runs, int pageWidth, int pageHeight, int left, int top,
                                        int right, int bottom, bool rows);

struct ChordDiagramSettings {
  int strings = 6;       // strings of a diagram (setting 513)
  bool noGrid = false;   // the line list is built but no grid read (setting 535)
};

using GuitarChordRecord = std::array<uint8_t, 56>;

// The diagram search over the zone above each of the first `count` staves of the context's
// stave table, into `page`'s guitar managers.
void FindPageChordDiagrams(CRecogPageContext& context, CLocPage& page, int count, ChordDiagramSettings settings);

class CChordDiagramPass {
 public:
  // A vertical line of the search box: left column, width, top row, height. Width and
  // height 0: removed.
  struct Line {
    int left = 0, width = 0, top = 0, height = 0;
    int Right() const { return left + width; }
    bool Removed() const { return width == 0 && height == 0; }
  };
  // Line list entries stop at list index 1000 (four words an entry after the header).
  static constexpr int kMaxLines = 249;
  // Fret and string tables hold at most 18 entries.
  static constexpr int kMaxTable = 18;

  // `unit`: the resolution unit (dpi / 64, at least 1).
  CChordDiagramPass(const CRecogRunLengths& runs, int pageWidth, int pageHeight, int unit, CLocPage& page,
                    ChordDiagramSettings settings);

  // The diagrams in the zone above stave `stave` (zoneTop: the top of its zone above).
  // Always 1.
  int FindChordDiagrams(const RecogStaveTable& staves, int stave, int zoneTop);
  // The strings of one diagram box read into a chord item; 0 when the box holds no
  // acceptable grid. `t`: the interval between the strings.
  int ReadChordDiagram(const RecogStaveTable& staves, int stave, const CRect& box, int t);

  const std::vector<Line>& Lines() const { return lines_; }
  const std::vector<CRect>& Diagrams() const { return diagrams_; }
  const CRect& SearchBox() const { return search_; }

  // The record's grid byte and string words (for the reader and its tests).
  static void SetGrid(GuitarChordRecord& record, int strings, int frets);
  static uint16_t StringWord(const GuitarChordRecord& record, int string);
  static void OrStringWord(GuitarChordRecord& record, int string, uint16_t bits);

  struct Span {
    int start = 0, end = 0;  // end one past
    bool operator==(const Span&) const = default;
  };
  // Evens out a diagram's fret or string lines against their usual distance (the distances
  // between neighbours' starts and, below 1.5 `interval`, over two lines, clustered with
  // tolerance `unit`): a doubled top line becomes one, a line standing close between two
  // others goes, and a line missing between two lines twice the distance apart is put back
  // midway (at most kMaxTable lines).
  static void RegulariseLines(std::vector<Span>& lines, int interval, int unit);

  // A small ring traced upwards from its bottom rim: v = outer top, hole top, hole bottom,
  // outer bottom (rows); h = outer left, hole left, hole right, outer right (columns). A
  // traced ring has both strictly increasing; what was not found stays 0 (a ring that never
  // closed over its hole has no outer top, and is no ring).
  struct RingProfile {
    std::array<int, 4> v{}, h{};
    bool HasHole() const {
      return v[0] > 0 && v[0] < v[1] && v[1] < v[2] && v[2] < v[3] && h[0] < h[1] && h[1] < h[2] && h[2] < h[3];
    }
  };
  // The ring whose bottom rim holds the longest black run of the box's bottom row (within its
  // columns); `d` bounds its size (the string interval).
  void TraceRingMarker(const CRect& box, int d, RingProfile& ring) const;

 private:
  bool Black(int x, int y) const;
  std::vector<int16_t> ColumnCounts(int left, int top, int right, int bottom) const {
    return ClippedBlackCounts(runs_, pageWidth_, pageHeight_, left, top, right, bottom, false);
  }
  std::vector<int16_t> RowCounts(int left, int top, int right, int bottom) const {
    return ClippedBlackCounts(runs_, pageWidth_, pageHeight_, left, top, right, bottom, true);
  }
  // The black run of column x through row y (empty on white).
  Span ColumnRun(int x, int y) const;
  Span RowRun(int x, int y) const;
  void SplitColumnRuns(int s, const std::vector<int16_t>& counts);
  int EstimateLineInterval(int s, size_t start) const;
  void GroupDiagramStrings(const RecogStaveTable& staves, int stave, int s);
  bool FindBarreBracket(CRect& area, int d) const;
  bool IsOpenStringRing(const Span& string, int gridTop, int t, bool inner, int& ringTop) const;

  const CRecogRunLengths& runs_;
  int pageWidth_, pageHeight_, u_;
  CLocPage& page_;
  ChordDiagramSettings settings_;
  CRect search_;
  std::vector<Line> lines_;
  std::vector<CRect> diagrams_;
};

}  // namespace cant::recog
