// Barline records of the page localiser: strokes of stems that kept no notehead, gathered by
// column into vertical barlines, kept where they run through whole systems, and made into
// score barlines when the page commits.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "recog/driver/RecogGeometry.h"
#include "recog/driver/RunLengths.h"
#include "recog/locpage/LocManagers.h"
#include "recog/locpage/LocMask.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"

namespace cant::recog {

namespace {

// Tells real bounds from the empty box that Init leaves, so that AddBox does not stretch a new
// record to the page origin.
bool HasArea(const CRecogBox& b) { return b.width > 0 && b.height > 0; }

CRecogBox Union(const CRecogBox& a, const CRecogBox& b) {
  const int left = std::min(a.x, b.x), top = std::min(a.y, b.y);
  const int right = std::max(a.x + a.width, b.x + b.width), bottom = std::max(a.y + a.height, b.y + b.height);
  return CRecogBox{left, top, right - left, bottom - top};
}

// The record's middle column.
int CentreX(const CRecogBox& b) { return (2 * b.x + b.width - 1) / 2; }

}  // namespace

// The bounds are emptied before the first box goes in, so that box becomes the bounds as it is.
// Passing kNoStave leaves topStave at the given top.
void TLocBarlineData::Init(int top, const CRecogBox& box, int barKind) {
  pieces.clear();
  kind = barKind;
  topStave = top;
  bounds = CRecogBox{};
  AddBox(box, kNoStave);
}

void TLocBarlineData::AddBox(const CRecogBox& box, int stave) {
  // A full record drops further boxes whole: neither topStave nor the bounds move, so the bounds
  // stay the union of the pieces held.
  if (static_cast<int>(pieces.size()) >= kMaxPieces) return;
  pieces.push_back(box);
  if (stave != kNoStave) topStave = std::min(topStave, stave);
  bounds = HasArea(bounds) ? Union(bounds, box) : box;
}

void CLocMgrBarline::RemoveAll() {
  CLocMgr::RemoveAll();
  strokeCandidates.clear();
  records_.clear();
}

// The box is widened by 2 columns on each side and must then share a column with the record; rows
// are not compared. A box at x = 100, 3 wide, reaches from 98 up to but not including 105, so a
// record whose last column is 97 is missed and one ending at 98 is found. The earliest record that
// fits wins. The pointer goes into records_ and holds only until that vector changes.
TLocBarlineData* CLocMgrBarline::FindBarlineAtX(const CRecogBox& box) {
  const int left = box.x - 2, right = box.x + box.width + 2;
  for (TLocBarlineData& r : records_)
    if (r.bounds.x < right && left < r.bounds.x + r.bounds.width) return &r;
  return nullptr;
}

// Page staves come out in ascending order, so front() is the topmost one met. At most the first 64
// staves of the page are looked at, and without an owner page the answer is empty.
std::vector<int> CLocMgrBarline::StavesMeeting(const CRecogBox& box) const {
  std::vector<int> out;
  const CLocPage* page = Owner();
  if (!page) return out;
  for (int k = 0; k < page->CountStaves() && k < 64; ++k) {
    const CLocStave* s = page->GetExistingStave(k);
    if (s && s->MeetsStaveBand(box)) out.push_back(k);
  }
  return out;
}

// Rebuilds the records from the stroke candidates in two passes. Strokes that meet a stave open a
// record or grow the one in their columns; strokes between staves are put aside, because they
// never open a record of their own.
void CLocMgrBarline::SortCandidates(const CRecogSystemList* systems) {
  BaseSort();
  records_.clear();
  std::vector<CRecogBox> aside;
  for (const CRecogBox& box : strokeCandidates) {
    const std::vector<int> met = StavesMeeting(box);
    if (met.empty()) {
      aside.push_back(box);
    } else if (TLocBarlineData* r = FindBarlineAtX(box)) {
      r->AddBox(box, met.front());
    } else {
      records_.emplace_back();
      records_.back().Init(met.front(), box, 1);
    }
  }
  // This waits until the staves' strokes have all been placed, since a stroke between staves may
  // come earlier in the list than the one that opens its record. Those that find no record are
  // dropped.
  for (const CRecogBox& box : aside)
    if (TLocBarlineData* r = FindBarlineAtX(box)) r->AddBox(box, TLocBarlineData::kNoStave);
  // Without the systems there is nothing to check a record against, so none is kept.
  if (systems) ValidateBarlines(*systems);
  else records_.clear();
  // CommitAll walks the records once, in step with the page's staves, and would pass over a record
  // that came out of this order.
  std::stable_sort(records_.begin(), records_.end(),
                   [](const TLocBarlineData& a, const TLocBarlineData& b) { return a.topStave < b.topStave; });
}

// Replaces each record by one new record for every system it runs through from first to last
// stave. A stroke through two whole systems gives two records, and one that misses a stave of its
// only system gives none.
void CLocMgrBarline::ValidateBarlines(const CRecogSystemList& systems) {
  std::vector<TLocBarlineData> kept;
  const CLocPage* page = Owner();
  const CRecogRunLengths* runs = page ? page->RunLengths() : nullptr;
  for (const TLocBarlineData& r : records_) {
    const int x = CentreX(r.bounds);
    const std::vector<int> met = StavesMeeting(r.bounds);
    // Systems all of whose staves the record meets, as their first and last page stave.
    std::vector<std::pair<int, int>> covered;
    // Systems count their staves from 0, while `met` holds page staves, so `first` adds up the
    // staves of the systems before. Systems of 2 and 3 staves cover page staves 0 to 1 and 2 to 4.
    int first = 0;
    for (int y = 0; y < systems.SystemCount(); ++y) {
      const int n = systems.System(y).StaveCount();
      // A system without staves would otherwise count as covered and give a range that ends before
      // it begins.
      bool all = n > 0;
      for (int k = first; k < first + n && all; ++k) all = std::find(met.begin(), met.end(), k) != met.end();
      if (all) covered.emplace_back(first, first + n - 1);
      first += n;
    }
    for (const auto& [from, to] : covered) {
      bool passes = true;
      for (int k = from; k <= to && passes; ++k) {
        const CLocStave* s = page->GetExistingStave(k);
        if (!s) {
          passes = false;
          break;
        }
        int top = 0, bottom = 0;
        s->GetStaveTopBottom(x, top, bottom);
        // About a quarter of a line spacing is left out at the stave's top and bottom, so a stroke
        // that stops just short of the outer lines still passes. A spacing of 10 gives 3 rows.
        const int m = (s->params.LineSpacing() + 2) / 4;
        const std::vector<Span> spans = FindUncoveredSpans(top + m, bottom - m, r.pieces);
        // Rows the pieces leave open must be shown black by the page's run lengths; without run
        // lengths any open span fails the stave.
        if (!spans.empty())
          passes = runs && IsGapBridged(*runs, page->GetPageWidth(), x, top + m, bottom - m, spans);
        // These two checks need the page's ink and are left out when there are no run lengths. The
        // stroke must be straight and must not carry a notehead in any stave of the system.
        if (passes && runs) passes = IsStraightStroke(*runs, r.bounds, top + m, bottom - m) && !IsStemWithHead(*runs, r.bounds, *s);
      }
      if (!passes) continue;
      // The new record keeps the stroke's columns but takes its rows from the system: the top of
      // the first stave to the bottom of the last, both inclusive, hence the + 1. Its only piece
      // is this full box, which MaxItemArea measures from then on.
      int top = 0, unused = 0, bottom = 0;
      page->GetExistingStave(from)->GetStaveTopBottom(x, top, unused);
      page->GetExistingStave(to)->GetStaveTopBottom(x, unused, bottom);
      TLocBarlineData made;
      made.Init(from, CRecogBox{r.bounds.x, top, r.bounds.width, bottom - top + 1}, 1);
      kept.push_back(std::move(made));
    }
  }
  records_ = std::move(kept);
}

// Works on rows only, with a, b and the spans' ends all inclusive. With no pieces the whole range
// is one span.
std::vector<CLocMgrBarline::Span> CLocMgrBarline::FindUncoveredSpans(int a, int b, const std::vector<CRecogBox>& pieces) {
  std::vector<Span> spans;
  if (pieces.empty()) {
    spans.emplace_back(a, b);
    return spans;
  }
  std::vector<CRecogBox> sorted(pieces.begin(), pieces.begin() + std::min<size_t>(pieces.size(), TLocBarlineData::kMaxPieces));
  std::stable_sort(sorted.begin(), sorted.end(), [](const CRecogBox& p, const CRecogBox& q) {
    return p.y != q.y ? p.y < q.y : p.x < q.x;
  });
  std::vector<CRecogBox> merged;
  for (const CRecogBox& p : sorted) {
    if (!merged.empty()) {
      CRecogBox& last = merged.back();
      // Pieces that share at least one row become one. Pieces that merely touch stay apart, but
      // the space between them is then empty (from > to) and gives no span.
      if (p.y < last.y + last.height && last.y < p.y + p.height) {
        last = Union(last, p);
        continue;
      }
    }
    merged.push_back(p);
  }
  const auto add = [&](int from, int to) {
    if (static_cast<int>(spans.size()) < kMaxSpans) spans.emplace_back(from, to);
  };
  // For rows 100 to 140 and a first piece starting at row 110 this gives 100 to 109. The min keeps
  // the span inside the range when the pieces all lie below b.
  if (a < merged.front().y) add(a, std::min(b, merged.front().y - 1));
  for (size_t i = 0; i + 1 < merged.size(); ++i) {
    const int from = merged[i].y + merged[i].height, to = merged[i + 1].y - 1;
    if (from > to) continue;
    const bool holdsA = from <= a && a <= to, holdsB = from <= b && b <= to;
    if (holdsA || holdsB) add(std::max(from, a), std::min(to, b));
  }
  const CRecogBox& last = merged.back();
  // The matching tail: pieces that end at row 129 leave 130 to 140 open.
  if (last.y + last.height - 1 < b) add(std::max(a, last.y + last.height), b);
  return spans;
}

// Accepts one open span, no longer than the rest of the range, if a single column near x is black
// along more than 90% of it. In a range of 40 rows the gap may have at most 20, and a gap of 20
// needs 19 black rows, as 18 give exactly 900.
bool CLocMgrBarline::IsGapBridged(const CRecogRunLengths& runs, int pageWidth, int x, int a, int b,
                                  const std::vector<Span>& spans) {
  if (spans.size() != 1) return false;
  const auto [from, to] = spans.front();
  const int gap = to - from + 1;
  if (gap <= 0 || gap > (b - a + 1) - gap) return false;
  if (!runs.Settle()) return false;
  const RecogRunTable& columns = runs.Columns();
  // Seven columns are tried, since the ink may run a little beside the record's middle. Columns
  // off the page or without a record are passed over.
  for (int c = x - 3; c <= x + 3; ++c) {
    if (c < 0 || c >= pageWidth || c >= columns.LineCount()) continue;
    const uint16_t* rec = columns.Record(c);
    if (!rec) continue;
    const int black = CRecogRunLengths::CountBlackOnLine(rec, from, to + 1);
    if (static_cast<long long>(black) * 1000 / gap > 900) return true;
  }
  return false;
}

// A column is read together with its right neighbour inside the stroke, so a line that leans by
// one column still counts as straight. At least 90% of the rows must be black in one such pair: 36
// of 40. The last column is paired with itself.
bool CLocMgrBarline::IsStraightStroke(const CRecogRunLengths& runs, const CRecogBox& stroke, int a, int b) {
  if (b < a || !runs.Settle()) return false;
  const RecogRunTable& columns = runs.Columns();
  const int last = stroke.x + std::max(1, stroke.width) - 1;
  for (int c = stroke.x; c <= last; ++c) {
    const uint16_t* one = columns.Record(c);
    const uint16_t* two = columns.Record(std::min(c + 1, last));
    if (!one || !two) continue;
    int black = 0;
    for (int y = a; y <= b; ++y)
      black += CRecogRunLengths::CountBlackOnLine(one, y, y + 1) > 0 || CRecogRunLengths::CountBlackOnLine(two, y, y + 1) > 0;
    if (static_cast<long long>(black) * 10 >= 9LL * (b - a + 1)) return true;
  }
  return false;
}

// Looks for rows as wide as a notehead around the stave's top and bottom edge, where the head of a
// stem mistaken for a barline would sit. A missing stave record, run lengths that do not settle or
// a spacing of 0 count as no head.
bool CLocMgrBarline::IsStemWithHead(const CRecogRunLengths& runs, const CRecogBox& stroke, const CLocStave& stave) {
  if (!stave.params.stave || !runs.Settle()) return false;
  const int s = stave.params.stave->lineSpacing;
  if (s <= 0) return false;
  int top = 0, bottom = 0;
  stave.GetStaveTopBottom(CentreX(stroke), top, bottom);
  // A row is wide when the black run through one of the stroke's columns is a head's width:
  // at least 3/4 of a spacing, and not the long run of a staff line.
  const auto wide = [&](int y) {
    for (int c = stroke.x; c < stroke.x + std::max(1, stroke.width); ++c) {
      int start = c, end = c;
      if (runs.GetRowRunAt(start, end, y) == 0 && 4 * (end - start) >= 3 * s && end - start <= 3 * s) return true;
    }
    return false;
  };
  int wideTop = 0, wideBottom = 0;
  // Both windows are 2 * s rows high and mirror each other about the stave. With a spacing of 12 a
  // wide row measures 9 to 36 columns, and 4 such rows in one window make a head; the two windows
  // are not added up.
  for (int y = top - s; y < top + s; ++y) wideTop += wide(y);
  for (int y = bottom - s + 1; y <= bottom + s; ++y) wideBottom += wide(y);
  const int head = std::max(2, s / 3);
  return wideTop >= head || wideBottom >= head;
}

// Each line takes away at most one record, the first whose box it overlaps. Boxes that only touch
// do not overlap.
void CLocMgrBarline::RemoveArpeggioBarlines(const std::vector<CRect>& lines) {
  for (const CRect& line : lines) {
    const auto meets = [&line](const TLocBarlineData& r) {
      const CRecogBox& b = r.bounds;
      return line.left < b.x + b.width && b.x < line.right && line.top < b.y + b.height && b.y < line.bottom;
    };
    const auto it = std::find_if(records_.begin(), records_.end(), meets);
    if (it != records_.end()) records_.erase(it);
  }
}

void CLocMgrBarline::CommitAll(CRecogScoreBuilder& builder, int cursor) {
  CLocMgr::CommitAll(builder, cursor);
  if (records_.empty()) return;
  // The base commit leaves the cursor on the stave of the last item, so the walk over the systems
  // starts from a reset cursor.
  builder.ResetCursor(cursor);
  size_t next = 0;
  // Runs on across the systems, because topStave counts staves over the whole page.
  int pageStave = 0;
  const int systems = builder.GetSystemCount();
  for (int y = 0; y < systems && next < records_.size(); ++y) {
    if (!builder.SelectSystem(cursor, y)) break;
    const int staves = builder.GetStaveCount(cursor);
    for (int st = 0; st < staves; ++st, ++pageStave) {
      if (!builder.SelectStave(cursor, st)) break;
      for (; next < records_.size() && records_[next].topStave == pageStave; ++next) {
        // A record is used at the first stave of its system only. The `continue` still moves on to
        // the next record, as it does for the records refused below.
        if (st != 0) continue;
        const CRecogStaveInfo* stave = builder.CursorStaveRecord(cursor);
        if (!stave) continue;
        // The system's own ends are barlines already (a final barline's thick stroke lies
        // past the last bar's end); only barlines inside the system are added.
        const int x = CentreX(records_[next].bounds);
        // Half the stave's height serves as the distance for both tests below. For a stave from
        // row 200 to 240 the barline must lie at least 20 columns inside either end, and no item
        // of this stave may have its middle within 20 columns of it.
        const int half = (stave->bottom - stave->top) / 2;
        if (x - stave->left < half || stave->right - x < half) continue;
        // Nor where the barline detection found a stroke of the stave close by: a double or
        // repeat barline is one barline of the score, whatever its strokes.
        const auto near = [&](const std::unique_ptr<TLocMgrData>& item) {
          return item->key == pageStave && std::abs((item->rect.left + item->rect.right) / 2 - x) <= half;
        };
        if (std::any_of(items_.begin(), items_.end(), near)) continue;
        builder.SplitBarAt(cursor, x - stave->left, -1);
      }
    }
  }
}

void CLocMgrBarline::AddRectsToMask(CLocMask& mask) {
  // The records' strokes stay on the masked page: the symbol step is to see an arpeggio line
  // that a record took for a barline, so that the record goes.
  CLocMgr::AddRectsToMask(mask);
}

int CLocMgrBarline::MaxItemArea(const CRecogBox& box) const {
  // Items and record pieces compete singly; overlaps with several pieces are not summed.
  int best = CLocMgr::MaxItemArea(box);
  for (const TLocBarlineData& r : records_)
    for (const CRecogBox& p : r.pieces) best = std::max(best, CRecogBox::OverlapArea(box, p));
  return best;
}

}  // namespace cant::recog
