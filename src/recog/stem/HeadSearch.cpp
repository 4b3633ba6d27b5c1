/*
 * Finds filled noteheads beside one stem and drops boxes that overlap too much. Init must come
 * first, as it sets the stem, page and parameters and clears the lists; AddEntry then queues staff
 * positions and Run does the work. For each entry, a region around the stem is trimmed, the
 * darkest window one line spacing wide is picked from its column counts, and the centre of that
 * window is tested. The boxes that pass become notes, whose fillRatio then decides which of them
 * survive in ResolveOverlaps.
 */
#include "recog/stem/HeadSearch.h"

#include <algorithm>

#include "recog/driver/RunLengths.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stem/StemNets.h"

namespace cant::recog {

namespace {

long Area(const CRecogBox& b) { return static_cast<long>(b.width) * b.height; }
CRecogBox BoxOf(const CLocNote& n) {
  return CRecogBox{n.headRect.left, n.headRect.top, n.headRect.Width(), n.headRect.Height()};
}

}  // namespace

void CLocStemHeadSearch::Init(const CRecogBox& stem, StemPageContext* page, const CLocStaveParams* params) {
  entries_.clear();
  stem_ = stem;
  page_ = page;
  params_ = params;
  notes_.clear();
  subsetsTried_ = 0;
}

bool CLocStemHeadSearch::AddEntry(int position, int y) {
  if (entries_.size() >= kMaxHeadSearchEntries) return false;
  entries_.push_back({position, y});
  return true;
}

void CLocStemHeadSearch::Run() {
  RemoveDuplicateEntries();
  for (const Entry& e : entries_) {
    int black = 0;
    const CRecogBox b = FindNoteBox(e, black);
    if (b.width <= 0 || b.height <= 0) continue;
    CLocNote n;
    n.Clear();
    // Black pixels per thousand of the box area: 85 black in a 10 by 10 box give 850. The size
    // test above keeps the divisor from being zero.
    n.fillRatio = static_cast<int>(static_cast<long>(black) * 1000 / Area(b));
    n.headRect = CRect(b.x, b.y, b.x + b.width, b.y + b.height);
    // Compares the centre columns: a box at x 20, 10 wide, covers 20 to 29 and has centre 24.
    // Equal centres count as left of the stem.
    n.leftOfStem = (2 * stem_.x + stem_.width - 1) / 2 >= (2 * b.x + b.width - 1) / 2 ? 1 : 0;
    n.key = static_cast<unsigned>(e.position);
    notes_.push_back(n);
  }
  ResolveOverlaps();
}

// The first entry of a position wins; a later one with another y is dropped.
void CLocStemHeadSearch::RemoveDuplicateEntries() {
  std::vector<Entry> kept;
  for (const Entry& e : entries_)
    if (std::none_of(kept.begin(), kept.end(), [&](const Entry& k) { return k.position == e.position; }))
      kept.push_back(e);
  entries_ = kept;
}

std::vector<int16_t> CLocStemHeadSearch::Counts(const CRecogBox& r) {
  // One element more than the width, so the buffer is never empty. The counts stay zero when the
  // rectangle is empty or leaves the page.
  std::vector<int16_t> c(static_cast<size_t>(std::max(0, r.width)) + 1, 0);
  if (r.width > 0 && r.height > 0 && page_->InPage(r.x, r.y, r.x + r.width, r.y + r.height))
    page_->runs->CountBlackByColumns(r, c.data());
  return c;
}

CRecogBox CLocStemHeadSearch::SearchRegion(const Entry& e) const {
  const int s = params_->LineSpacing();
  // One spacing high, and one spacing plus a column on each side of the stem. With spacing 20 and
  // a stem at 100, 3 wide, it covers columns 79 to 123. A region that leaves the page is given up,
  // not clipped.
  const CRecogBox r{stem_.x - s - 1, e.y - s / 2, stem_.width + 2 * s + 2, s};
  if (!page_->InPage(r.x, r.y, r.x + r.width, r.y + r.height)) return CRecogBox{};
  return r;
}

// Slides a narrow band over the columns next to the stem and answers false at the first band that
// is less than about a third black.
bool CLocStemHeadSearch::SideIsSolid(const CRecogBox& r, bool left) {
  // A third of the height, rounded, is examined, in bands of a seventh of the height: height 20
  // gives 7 columns and bands of 3. Such a band holds 60 pixels and needs 21 black ones.
  const int w = (2 * r.height + 3) / 6;
  int from, to;
  if (left) {
    from = std::max(r.x, stem_.x - w);
    to = stem_.x - 1;
  } else {
    from = stem_.x + stem_.width;
    to = std::min(stem_.x + stem_.width + w - 1, r.x + r.width - 1);
  }
  // With no columns to judge, the side counts as solid, so TrimAtStem leaves it alone.
  if (to < from) return true;
  const CRecogBox strip{from, r.y, to - from + 1, r.height};
  const std::vector<int16_t> c = Counts(strip);
  const int a = (2 * r.height + 7) / 14;
  if (a <= 0 || strip.width < a) return true;
  for (int i = 0; i + a <= strip.width; ++i) {
    long sum = 0;
    for (int k = i; k < i + a; ++k) sum += c[static_cast<size_t>(k)];
    if (sum * 1000 / (static_cast<long>(a) * r.height) < 334) return false;
  }
  return true;
}

// A side without solid ink is cut back to one stem width beyond the stem. Both sides are judged on
// the untrimmed region, so the left cut cannot change the answer for the right.
CRecogBox CLocStemHeadSearch::TrimAtStem(const CRecogBox& r0) {
  CRecogBox r = r0;
  if (!SideIsSolid(r0, true)) {
    const int left = std::max(r.x, stem_.x - stem_.width);
    r.width -= left - r.x;
    r.x = left;
  }
  if (!SideIsSolid(r0, false)) {
    const int end = std::min(r.x + r.width - 1, stem_.x + 2 * stem_.width - 1);
    r.width = end - r.x + 1;
  }
  return r;
}

CRecogBox CLocStemHeadSearch::BestWindow(const CRecogBox& r, int width, const std::vector<int16_t>& counts, int offset,
                                         int& best) const {
  best = -1;
  int bestX = r.x;
  for (int x = r.x; x + width <= r.x + r.width; ++x) {
    long sum = 0;
    // counts begins at column offset, not at r.x, so the same counts serve a narrower rectangle
    // cut from the region.
    for (int k = x; k < x + width; ++k) sum += counts[static_cast<size_t>(k - offset)];
    // The strict comparison keeps the leftmost of equally dark windows. best stays -1 when r is
    // narrower than the window, and the answer is then empty.
    if (sum > best) {
      best = static_cast<int>(sum);
      bestX = x;
    }
  }
  if (best < 0) return CRecogBox{};
  return CRecogBox{bestX, r.y, width, r.height};
}

// Looks for a light gap between two dark parts of the window. The lightest band, a seventh of the
// width, marks the gap, and q is its middle column. The caller uses q only when the answer is
// true.
bool CLocStemHeadSearch::FindSplit(const CRecogBox& w, const std::vector<int16_t>& counts, int offset, int& q) const {
  const int L = w.width, h = w.height;
  const int c = (2 * L + 7) / 14;
  if (c <= 0 || h <= 0 || L < c) return false;
  const auto sumAt = [&](int x) {
    long s = 0;
    for (int k = x; k < x + c; ++k) s += counts[static_cast<size_t>(k - offset)];
    return s;
  };
  long minSum = -1;
  int minX = w.x;
  for (int x = w.x; x + c <= w.x + L; ++x) {
    const long s = sumAt(x);
    if (minSum < 0 || s < minSum) {
      minSum = s;
      minX = x;
    }
  }
  q = minX + c / 2;
  const long minRatio = minSum * 1000 / (static_cast<long>(c) * h);
  const auto halfRatio = [&](int from, int to) -> long {  // columns [from, to)
    // A half too narrow for one band gives -1 and so fails the test for 500 below.
    if (to - from < c) return -1;
    long best = -1;
    for (int x = from; x + c <= to; ++x) best = std::max(best, sumAt(x));
    return best * 1000 / (static_cast<long>(c) * h);
  };
  const long lr = halfRatio(w.x, q), rr = halfRatio(q + 1, w.x + L);
  if (lr < 500 || rr < 500) return false;
  const int windowCentre = (2 * w.x + w.width - 1) / 2, stemCentre = (2 * stem_.x + stem_.width - 1) / 2;
  const long f = windowCentre < stemCentre ? lr : rr;
  // The half on the window's own side of the stem must be clearly darker than the gap: 800 against
  // 500 splits, 800 against 600 does not.
  return f - minRatio >= 250;
}

// Keeps the part that contains the stem. A split inside the stem gives an empty box, and
// FindNoteBox then stays with its uncut window.
CRecogBox CLocStemHeadSearch::CutAtSplit(int q, const CRecogBox& r) const {
  if (q < stem_.x) return CRecogBox{q, r.y, r.x + r.width - q, r.height};
  if (q < stem_.x + stem_.width) return CRecogBox{};
  return CRecogBox{r.x, r.y, q - r.x, r.height};
}

bool CLocStemHeadSearch::CentreIsFilled(const CRecogBox& b) {
  // The middle half in each direction: a 20 by 20 box is tested on its inner 10 by 10, where 70
  // black pixels pass and 69 fail. A dark rim alone is therefore not enough.
  const int qx = (b.width + 2) / 4, qy = (b.height + 2) / 4;
  const CRecogBox inner{b.x + qx, b.y + qy, 2 * qx, 2 * qy};
  if (inner.width <= 0 || inner.height <= 0) return false;
  if (!page_->InPage(inner.x, inner.y, inner.x + inner.width, inner.y + inner.height)) return false;
  std::vector<int16_t> buf(static_cast<size_t>(std::min(inner.width, inner.height)) + 1, 0);
  const long black = page_->runs->CountBlackInRect(inner, buf.data());
  return black * 1000 / Area(inner) > 699;
}

CRecogBox CLocStemHeadSearch::FindNoteBox(const Entry& e, int& black) {
  black = 0;
  if (!page_ || !page_->runs || !params_) return CRecogBox{};
  CRecogBox R = SearchRegion(e);
  if (R.width <= 0) return CRecogBox{};
  R = TrimAtStem(R);
  const int s = params_->LineSpacing();
  if (R.width < s || s <= 0) return CRecogBox{};
  const std::vector<int16_t> counts = Counts(R);
  int best = 0;
  CRecogBox B = BestWindow(R, s, counts, R.x, best);
  int q = 0;
  if (B.width > 0 && FindSplit(B, counts, R.x, q)) {
    const CRecogBox R2 = CutAtSplit(q, R);
    // The cut part is used only if a full window still fits. The offset remains R.x because the
    // counts were taken over the uncut region.
    if (R2.width >= s && R2.height > 0) B = BestWindow(R2, s, counts, R.x, best);
  }
  if (B.width <= 0) return CRecogBox{};
  black = best;
  return CentreIsFilled(B) ? B : CRecogBox{};
}

// Gathers the notes linked to start by overlap, directly or through other members. The scan
// restarts after each addition, since the new member may reach a note that was passed over before.
// Notes before start are already settled and are not looked at.
std::vector<int> CLocStemHeadSearch::CollectGroup(int start) const {
  std::vector<int> group{start};
  const int n = NoteCount();
  bool restart = true;
  while (restart) {
    restart = false;
    for (int i = start + 1; i < n; ++i) {
      if (std::find(group.begin(), group.end(), i) != group.end()) continue;
      const CRecogBox bi = BoxOf(notes_[static_cast<size_t>(i)]);
      const long own = Area(bi);
      for (int g : group) {
        // The share is taken of the candidate's own area: for a 20 by 20 box, 60 shared pixels
        // give 150 and join, 59 give 147 and do not.
        if (own > 0 && CRecogBox::OverlapArea(bi, BoxOf(notes_[static_cast<size_t>(g)])) * 1000L / own > 149) {
          group.push_back(i);
          restart = true;
          break;
        }
      }
      if (restart) break;
    }
  }
  std::sort(group.begin(), group.end());
  return group;
}

bool CLocStemHeadSearch::AreApart(const std::vector<int>& set) const {
  for (size_t i = 0; i < set.size(); ++i)
    for (size_t j = i + 1; j < set.size(); ++j) {
      // The share is measured on the earlier box of the pair. Boxes from FindNoteBox are all one
      // spacing square, so for them the order makes no difference.
      const CRecogBox a = BoxOf(notes_[static_cast<size_t>(set[i])]);
      const long own = Area(a);
      if (own > 0 && CRecogBox::OverlapArea(a, BoxOf(notes_[static_cast<size_t>(set[j])])) * 1000L / own > 149)
        return false;
    }
  return true;
}

// True when b should replace a. A darkest note ahead by more than 100 decides first, then the
// larger set if its own ratios lie within 100, then the higher mean. So {880, 850} replaces {900},
// although its mean is lower.
bool CLocStemHeadSearch::IsBetter(const std::vector<int>& a, const std::vector<int>& b) const {
  if (a.empty()) return !b.empty();
  if (b.empty()) return false;
  const auto stats = [&](const std::vector<int>& s, int& mn, int& mx, int& mean) {
    mn = mx = notes_[static_cast<size_t>(s[0])].fillRatio;
    long sum = 0;
    for (int i : s) {
      const int f = notes_[static_cast<size_t>(i)].fillRatio;
      mn = std::min(mn, f);
      mx = std::max(mx, f);
      sum += f;
    }
    mean = static_cast<int>(sum / static_cast<long>(s.size()));
  };
  int amin, amax, amean, bmin, bmax, bmean;
  stats(a, amin, amax, amean);
  stats(b, bmin, bmax, bmean);
  if (amax - bmax > 100) return false;
  if (amax - bmax < -100) return true;
  if (b.size() < a.size() && amax - amin < 100) return false;
  if (b.size() > a.size() && bmax - bmin < 100) return true;
  return amean < bmean;
}

std::vector<int> CLocStemHeadSearch::ChooseSubset(const std::vector<int>& group) {
  const int g = static_cast<int>(group.size());
  // Starts at four members at most, and below the full size of a group of two or more, whose
  // members were joined because they overlap.
  int k = std::max(1, std::min(g - 1, 4));
  int floor = 1;
  std::vector<int> best;
  while (k >= floor) {
    // Every k-element subset in lexicographic order of the indices.
    std::vector<int> idx(static_cast<size_t>(k));
    for (int i = 0; i < k; ++i) idx[static_cast<size_t>(i)] = i;
    if (k <= g) {
      for (;;) {
        std::vector<int> subset;
        for (int i : idx) subset.push_back(group[static_cast<size_t>(i)]);
        ++subsetsTried_;
        if (AreApart(subset)) {
          // Once a subset of size k keeps apart, only one smaller size is still tried: a find at 3
          // means 2 is compared as well, but not 1.
          floor = std::max(floor, k - 1);
          if (IsBetter(best, subset)) best = subset;
        }
        // Steps to the next combination: the rightmost index that can still move goes up by one
        // and those after it follow on. With four notes taken in pairs, 0 3 becomes 1 2.
        int p = k - 1;
        while (p >= 0 && idx[static_cast<size_t>(p)] == g - k + p) --p;
        if (p < 0) break;
        ++idx[static_cast<size_t>(p)];
        for (int i = p + 1; i < k; ++i) idx[static_cast<size_t>(i)] = idx[static_cast<size_t>(i - 1)] + 1;
      }
    }
    --k;
  }
  return best;
}

// Marks the losers with fillRatio -1, moves the chosen notes to the front from start, then erases
// the marked ones and advances start past the chosen.
void CLocStemHeadSearch::ApplyChoice(const std::vector<int>& choice, const std::vector<int>& group, int& start) {
  for (int g : group)
    if (std::find(choice.begin(), choice.end(), g) == choice.end()) notes_[static_cast<size_t>(g)].fillRatio = -1;
  std::vector<int> sorted = choice;
  std::sort(sorted.begin(), sorted.end());
  int pos = start;
  for (int c : sorted) {
    // Ascending order matters: pos never exceeds c, so a swap cannot displace a chosen note that
    // is already placed or still to come.
    std::swap(notes_[static_cast<size_t>(pos)], notes_[static_cast<size_t>(c)]);
    ++pos;
  }
  notes_.erase(std::remove_if(notes_.begin(), notes_.end(), [](const CLocNote& n) { return n.fillRatio == -1; }),
               notes_.end());
  start += static_cast<int>(choice.size());
}

void CLocStemHeadSearch::ResolveOverlaps() {
  // Notes before b are settled. The count is read again on each pass because ApplyChoice erases
  // notes.
  int b = 0;
  while (b < NoteCount()) {
    const std::vector<int> group = CollectGroup(b);
    const std::vector<int> choice = ChooseSubset(group);
    const int before = b;
    ApplyChoice(choice, group, b);
    if (b == before && choice.empty()) {
      // Nothing chosen from the group (cannot happen with a note of positive area); move on
      // rather than loop.
      ++b;
    }
  }
}

}  // namespace cant::recog
