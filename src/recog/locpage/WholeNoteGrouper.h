#pragma once
// Stemless heads (whole notes and their chords) near the staves. The blobs the blob pass
// leaves are clustered per stave; at every staff position a head-sized window slides along
// each cluster, a shape test picks the windows that look like a hollow head and the engine's
// whole-note nets decide. Finds on one stave at one x with different positions make a chord,
// which goes into its stave localiser as a group of notes without a stem.
//
// Heads above and below the stave stand on or between ledger lines: along every stack of
// ledger lines the stave localiser's ledger finder lists, each line and the space beside it
// is scanned the same way, around the heads already found there. The finder looks at the
// masked page with the stems' ink beyond the staves put back, so that a stack running through
// a stemmed note is found whole; the windows are scanned on the masked page.
//
// Staff positions count half line spacings down from the top line (0 the top line, -1 the
// space above it); a head's step is 136 minus its position (132 the middle line).
#include <vector>

#include "base/Geometry.h"
#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CLocPage;
class CLocStem;
class CRecogRunLengths;
class IBlobNets;
struct CStaveLineSet;
struct RecogStaveTable;

class CStaveCandidateGrouper {
 public:
  static constexpr int kMaxChordNotes = 10;
  struct TCandidate {
    int x = 0, y = 0, width = 0, height = 0;
    int position = 0;  // 136 minus the staff position: the head's step
    int stave = 0;
    bool operator==(const TCandidate&) const = default;
  };

  CStaveCandidateGrouper(CLocPage& page, const CRecogRunLengths& runs, const RecogStaveTable& staves, int pageWidth,
                         int pageHeight, IBlobNets* nets);

  // The blob pass's blobs (x, y, width, height).
  void AddBox(const CRecogBox& box) { boxes_.push_back(box); }
  // The candidates of the blob clusters, then those along the ledger stacks, appended.
  void Run(std::vector<TCandidate>& out);
  // The candidates along the ledger stacks of every stave, appended.
  void RunLedgers(std::vector<TCandidate>& out);
  // Groups the candidates into chords and puts each into its stave localiser; the number of
  // candidates given.
  int GroupAndCommit(const std::vector<TCandidate>& candidates);

  // ---- parts, open for the tests ----
  // Clusters of boxes per stave (each box widened by a line spacing sideways); a barline
  // between two boxes keeps them apart.
  std::vector<CRect> Cluster(const std::vector<CRecogBox>& boxes) const;
  bool BarlineBetween(const CRect& a, const CRect& b) const;
  // The shape tests of a window: two side strokes (line), two side strokes around a hollow
  // middle (space; its score, 0 when it fails).
  bool LineShape(const CRecogBox& window) const;
  int SpaceShape(const CRecogBox& window) const;
  // One chord: doubled heads (one step apart, under a quarter head width apart) lose the one
  // on the line; a chord over a time signature is dropped. True when it went into the stave.
  bool CommitGroup(int stave, const std::vector<TCandidate>& members);
  // A breve's head: a bar at either side of it, from about the head's height to twice the
  // line spacing long, as its outermost ink (a stem, a barline or an accidental's stroke on
  // one side alone is none).
  bool BreveBars(const TCandidate& head, int s) const { return SideBars(head, s) == 2; }
  // A longa's head: a breve's bar on one side, on the other a stem that runs on from the head
  // between two and a half and six line spacings long.
  bool LongaBars(const TCandidate& head, int s) const { return SideBars(head, s) == 4; }
  // 2: a bar at either side; 4: a bar at one side and a longa's stem at the other; 0 else.
  int SideBars(const TCandidate& head, int s) const;
  // A blob taller than a head that is a longa: a stroke down one of its edges as tall as
  // most of the blob, a head's width, no taller than six line spacings.
  bool LongaBlob(const CRecogBox& blob, int s) const;
  // A ledger stack's position boxes (one row high) with their staff positions: each line and
  // the row halfway to the next, the last line and a row beyond it by half the distance of
  // the first line from the stave's edge line `edgeRow`. `first`: the first line's position
  // (-2 above the stave, 2n below), counted outward.
  struct PositionBox {
    CRecogBox box;
    int position = 0;
  };
  static std::vector<PositionBox> PositionBoxes(const std::vector<CRecogBox>& stack, bool above, int first,
                                                int edgeRow);
  // The parts of a position box clear of the heads of the stave's stems, each at least
  // `minWidth` wide (the box itself when it meets none).
  std::vector<CRecogBox> ClearOfHeads(const CRecogBox& box, int stave, int minWidth) const;
  // Whether a window may hold a head of the stave: its centre column lies between the ends of
  // the stave's lines and not left of the stave's start clef (an instrument name's letters
  // stand there).
  bool WithinStave(const CRecogBox& window, int stave) const;

 private:
  void ScanBox(const CRect& box, int stave, std::vector<TCandidate>& out);
  // The region of a scan: at least a window wide (widened about its centre); false off the page.
  bool ScanRegion(const CRecogBox& in, int windowWidth, CRecogBox& region) const;
  void LineScan(const CRecogBox& region, int stave, int position, int s, std::vector<TCandidate>& out);
  void SpaceScan(const CRecogBox& region, int stave, int position, int s, std::vector<TCandidate>& out);
  // A window that passed the shape test goes to `out` when the nets take it for a head, else
  // to the shaped windows kept for TakeStackedHeads.
  void Offer(const CRecogBox& window, int position, int stave, int s, bool line, std::vector<TCandidate>& out);
  // The heads between others of a chord stacked in thirds, which the nets turn down, appended.
  void TakeStackedHeads(std::vector<TCandidate>& out);
  int BlackIn(int left, int top, int right, int bottom) const;  // exclusive right/bottom
  // Per quarter of the window's height, the largest (or smallest) black count of a 2-column
  // strip of the band [from, to); summed, x 1000 / (2 x height).
  int BandRatio(const CRecogBox& w, int from, int to, bool largest) const;
  // Black counts of the columns left .. right - 1 over the four quarters of rows top ..
  // top + height - 1, and their running sum: every window of a scan shares its rows.
  void Profile(int left, int right, int top, int height) const;
  int Spacing(int stave) const;
  int NearestStave(const CRect& r) const;
  CStaveLineSet LinesAt(int stave, int x) const;

  CLocPage& page_;
  const CRecogRunLengths& runs_;
  const RecogStaveTable& staves_;
  int pageWidth_, pageHeight_;
  IBlobNets* nets_;
  std::vector<CRecogBox> boxes_;
  std::vector<TCandidate> shapedOnly_;  // windows of a head's shape the nets turned down
  struct {
    int left = 0, right = 0, top = 0, height = -1;
    std::vector<int> quarters[4];
    std::vector<int> total;  // total[i]: black of columns left .. left + i - 1
  } mutable profile_;
};

}  // namespace cant::recog
