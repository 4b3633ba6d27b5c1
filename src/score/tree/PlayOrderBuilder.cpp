/*
 * Walks a part's columns from left to right and appends each played one to the order. Build resets
 * the state and scans the barlines for jumps, then UnfoldRange walks plain columns and gives
 * repeated sections to UnfoldRepeatSection. The jump methods call UnfoldRange again for the part
 * to be replayed, so the walk is recursive. It ends because a jump is marked in m_done before its
 * replay starts, and because Place stops at m_limit and sets m_full, which the loops test.
 */
#include "score/tree/PlayOrderBuilder.h"

#include <algorithm>
#include <bit>

#include "score/tree/Barline.h"
#include "score/tree/Part.h"
#include "score/tree/PlayOrder.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace {

bool IsBeginRepeat(int32_t kind) {
  return kind == CBarlineChunk::kLeftRepeat || kind == CBarlineChunk::kDoubleRepeat ||
         kind == CBarlineChunk::kDoubleLeftRepeat || kind == CBarlineChunk::kFinalLeftRepeat;
}

bool IsEndRepeat(int32_t kind) {
  return kind == CBarlineChunk::kRightRepeat || kind == CBarlineChunk::kDoubleRepeat;
}

// Number of the highest pass in the mask (0 when none).
int32_t HighestPass(uint32_t mask) { return mask ? 32 - std::countl_zero(mask) : 0; }

int32_t ClampPasses(int32_t count) { return std::clamp(count, 0, CPlayOrderBuilder::kMaxPasses); }

}  // namespace

// Goes from the highest pass down, so that earlier passes end in the lower bits. A pass with a
// nested repeat takes several bits: the lowest from passes, the others from nestedPasses. With two
// passes, a nested repeat of 2 in ending 2 and nestedAll 0b10, the nested column gets 0b110 and a
// column without an ending 0b011, so the third pass plays the nested column alone.
void SectionPassMask::Expand(uint32_t nestedAll, int32_t passCount) {
  // Built in 64 bits and cut to the first 32 passes: widened passes beyond them are dropped.
  uint64_t result = 0;
  for (int32_t n = ClampPasses(passCount) - 1; n >= 0; --n) {
    const uint32_t bit = 1u << n;
    if (nestedAll & bit) {
      const int32_t width = std::clamp(nestedCount, 2, CPlayOrderBuilder::kMaxPasses);
      // The result is cut to 32 bits after each shift, so a shift by the largest width, 32, still
      // fits in 64 bits.
      result <<= width;
      result &= 0xFFFFFFFFu;
      if (passes & bit) result |= 1u;
      if (nestedPasses & bit) result |= ((uint64_t{1} << width) - 1) & ~uint64_t{1};
    } else {
      result = (result << 1) & 0xFFFFFFFFu;
      if (passes & bit) result |= 1u;
    }
  }
  passes = static_cast<uint32_t>(result);
}

CPlayOrderBuilder::CPlayOrderBuilder(CPart* part) : m_part(part) {}

CPlayOrderBuilder::~CPlayOrderBuilder() = default;

CBarlineChunk* CPlayOrderBuilder::LeftOf(int32_t column) const {
  CSystem* system = m_grid->GetSystem(column);
  return system ? system->GetLeftBarline() : nullptr;
}

CBarlineChunk* CPlayOrderBuilder::RightOf(int32_t column) const {
  CSystem* system = m_grid->GetSystem(column);
  return system ? system->GetRightBarline() : nullptr;
}

bool CPlayOrderBuilder::RightHas(int32_t column, int32_t kind) const {
  CBarlineChunk* barline = RightOf(column);
  return barline && barline->HasJump(kind);
}

// The counter is stored before it is raised, so a column's first entry has pass 0. At the limit
// nothing is added, and m_full makes the loops on all levels of the recursion stop.
void CPlayOrderBuilder::Place(CPlayOrder& out, int32_t column) {
  if (out.GetCount() >= m_limit) {
    m_full = true;
    return;
  }
  int32_t& counter = m_counters[static_cast<size_t>(column)];
  out.PushBack({column, m_grid->GetSystem(column), counter});
  ++counter;
}

void CPlayOrderBuilder::Build(CPlayOrder& out) {
  out.Clear(100);
  std::fill(std::begin(m_done), std::end(m_done), false);
  std::fill(std::begin(m_present), std::end(m_present), false);
  m_alCoda = m_alFine = m_dcMode = m_jumpInsideRepeat = m_full = false;
  m_grid = m_part ? m_part->GetSystemManager() : nullptr;
  m_count = m_grid ? m_grid->GetSystemCount() : 0;
  if (m_count <= 0) return;
  m_limit = kMaxEntriesPerColumn * m_count;
  ScanJumps();
  m_counters.assign(static_cast<size_t>(m_count), 0);
  UnfoldRange(out, 0, m_count - 1);
}

// Fills the two facts the walk needs in advance: whether an al-form jump stands inside a repeat,
// and which jump kinds occur at all.
void CPlayOrderBuilder::ScanJumps() {
  bool inside = false;
  for (int32_t c = m_count - 1; c >= 0; --c) {
    CBarlineChunk* b = LeftOf(c);
    if (!b) continue;
    // The scan runs backwards, so an end repeat enters a section and a begin repeat leaves it. A
    // double repeat does both; testing the end last leaves the scan inside the section to its
    // left.
    if (IsBeginRepeat(b->GetKind())) inside = false;
    if (IsEndRepeat(b->GetKind())) inside = true;
    if (inside && (b->HasJump(kDcAlCoda) || b->HasJump(kDsAlCoda) || b->HasJump(kDcAlFine) ||
                   b->HasJump(kDcAlSegno) || b->HasJump(kDsAlFine))) {
      m_jumpInsideRepeat = true;
      break;
    }
  }
  uint8_t kinds[256] = {};
  for (int32_t c = 0; c < m_count; ++c) {
    if (CBarlineChunk* b = LeftOf(c)) b->MarkJumpKinds(kinds);
    if (c == m_count - 1)
      if (CBarlineChunk* b = RightOf(c)) b->MarkJumpKinds(kinds);
  }
  for (int32_t k = 0; k < kJumpKinds; ++k) m_present[k] = kinds[k] != 0;
}

// Returns the first column with the sign on the given side, or -1. On the left side, a sign on the
// last column's right barline gives m_count, one past the end; UnfoldRange from there places
// nothing.
int32_t CPlayOrderBuilder::FindJumpColumn(int32_t kind, bool onLeft) const {
  for (int32_t c = 0; c < m_count; ++c) {
    CBarlineChunk* b = onLeft ? LeftOf(c) : RightOf(c);
    if (b && b->HasJump(kind)) return c;
    if (onLeft && c == m_count - 1 && RightHas(c, kind)) return m_count;
  }
  return -1;
}

int32_t CPlayOrderBuilder::FindRightJumpColumn(int32_t kind) const { return FindJumpColumn(kind, false); }

// Tells whether the music opens with a repeat that has no begin sign. The first relevant right
// barline decides: an end repeat or an ending number means yes, a begin repeat means no. A double
// repeat counts as an end repeat, so it is caught by the first test.
bool CPlayOrderBuilder::HasImpliedStartRepeat() const {
  for (int32_t c = 0; c < m_count; ++c) {
    CBarlineChunk* b = RightOf(c);
    if (!b) continue;
    if (b->GetEndingNumbers() != 0 || IsEndRepeat(b->GetKind())) return true;
    const int32_t kind = b->GetKind();
    if (kind == CBarlineChunk::kLeftRepeat || kind == CBarlineChunk::kDoubleLeftRepeat ||
        kind == CBarlineChunk::kFinalLeftRepeat)
      return false;
  }
  return false;
}

// A To Coda is obeyed only once the al Coda jumps that occur in the part have been taken; before
// that the walk passes over it.
bool CPlayOrderBuilder::NoPendingAlCoda() const {
  return !((m_present[kDcAlCoda] && !m_done[kDcAlCoda]) || (m_present[kDsAlCoda] && !m_done[kDsAlCoda]));
}

// Plays the columns from i to last, both included. Jumps that take over the rest of the
// performance return after their replay, while the others go on with the next column.
void CPlayOrderBuilder::UnfoldRange(CPlayOrder& out, int32_t i, int32_t last) {
  while (i <= last && !m_full) {
    if (i < 0 || i >= m_count) return;
    CBarlineChunk* left = LeftOf(i);
    if ((i == 0 && HasImpliedStartRepeat()) || (left && IsBeginRepeat(left->GetKind()))) {
      const int32_t r = UnfoldRepeatSection(out, i, last);
      // A result beyond last means that a jump inside the section has already played what follows.
      // A section stopped by a sign returns last itself, which ends the loop through i = r + 1.
      if (r > last) return;
      i = r + 1;
      continue;
    }
    Place(out, i);
    CBarlineChunk* b = RightOf(i);
    if (b) {
      if (b->HasJump(kDcAlFine) && !m_done[kDcAlFine]) {
        JumpDcAlFine(out);
        return;
      }
      if (b->HasJump(kDsAlFine) && !m_done[kDsAlFine]) {
        JumpDsAlFine(out);
        return;
      }
      // When m_jumpInsideRepeat is set, the jumps below wait until the column has been placed at
      // least twice. The two al Fine jumps above do not wait.
      if (m_counters[static_cast<size_t>(i)] > 1 || !m_jumpInsideRepeat) {
        // After these three al-forms the walk goes on behind the jump. With a D.C. al Coda at
        // column 5 and the Coda on the right of column 2, columns 0 to 2 are replayed and column 6
        // follows.
        if (b->HasJump(kDcAlSegno)) {
          JumpDcAlSegno(out);
        } else if (b->HasJump(kDcAlCoda)) {
          JumpDcAlCoda(out);
        } else if (b->HasJump(kDsAlCoda)) {
          JumpDsAlCoda(out);
        } else if (b->HasJump(kDs) && !m_done[kDs]) {
          JumpDalSegno(out);
          return;
        } else if (b->HasJump(kToCoda) && !m_done[kToCoda] && NoPendingAlCoda()) {
          JumpToCoda(out);
          return;
        } else if (b->HasJump(kDc) && !m_done[kDc]) {
          m_done[kDc] = true;
          // The replay ends at the column that holds the D.C.: with the sign at column 7 of ten, 0
          // to 7 are played twice and 8 and 9 are not reached from here.
          last = i;
          i = 0;
          continue;
        }
      }
    }
    ++i;
  }
}

// Plans for each column the passes that play it, then walks the section once per pass. Returns the
// section's last column, end when a stop sign of a running replay was met, or kBeyondAll when a
// jump has played the rest and the caller must stop.
int32_t CPlayOrderBuilder::UnfoldRepeatSection(CPlayOrder& out, int32_t start, int32_t end) {
  end = std::min(end, m_count - 1);
  int32_t e = end;
  for (int32_t c = start; c <= end; ++c) {
    CBarlineChunk* b = RightOf(c);
    // An end repeat that also carries ending numbers opens a further ending, so the section goes
    // on past it.
    if (b && b->GetEndingNumbers() == 0 && (b->GetEndingEnd() || IsEndRepeat(b->GetKind()))) {
      e = c;
      break;
    }
  }
  CBarlineChunk* first = LeftOf(start);
  // Two passes are assumed when there is no left barline to give a count. Higher ending numbers
  // raise the count below.
  int32_t passCount = ClampPasses(first ? first->GetPassCount() : 2);

  std::vector<SectionPassMask> plan(static_cast<size_t>(e - start + 1));
  SectionPassMask cur;
  uint32_t nestedAll = 0;
  for (int32_t c = start; c <= e; ++c) {
    if (CBarlineChunk* b = LeftOf(c)) {
      // The reset comes before the new numbers are read, as one barline can close an ending and
      // open the next. Columns without a new number inherit the plan of the column before.
      if (b->GetEndingEnd()) cur.Reset();
      const uint32_t m = b->GetEndingNumbers();
      if (m != 0) {
        cur.passes = m;
        // The begin repeat at the section's first column is the section's own, so it is not
        // counted as nested.
        if (IsBeginRepeat(b->GetKind()) && c != start) {
          cur.nestedPasses = m;
          cur.nestedCount = b->GetPassCount();
        }
        passCount = std::max(passCount, HighestPass(m));
      }
    }
    plan[static_cast<size_t>(c - start)] = cur;
    nestedAll |= cur.nestedPasses;
  }
  // Needs nestedAll from all columns, hence a loop of its own. Even without nesting it cuts the
  // default mask of all ones to passCount bits (two passes give 0b11); otherwise the next loop
  // would find 32 passes.
  for (SectionPassMask& mask : plan) mask.Expand(nestedAll, passCount);
  for (const SectionPassMask& mask : plan) passCount = std::max(passCount, HighestPass(mask.passes));
  passCount = ClampPasses(passCount);

  for (int32_t d = 0; d < passCount && !m_full; ++d) {
    for (int32_t c = start; c <= e && !m_full; ++c) {
      if (c >= start && !(plan[static_cast<size_t>(c - start)].passes & (1u << d))) continue;
      Place(out, c);
      CBarlineChunk* b = RightOf(c);
      if (!b) {
        if (c == end) break;
        continue;
      }
      // The mode flags are set by the jump being replayed. Returning end rather than e makes the
      // caller's range count as finished.
      if (m_alFine && b->HasJump(kFine)) return end;
      if (m_dcMode && b->HasJump(kDc)) return end;
      if (m_alCoda && b->HasJump(kCoda)) return end;

      if (b->HasJump(kToCoda) && !m_done[kToCoda] && NoPendingAlCoda()) {
        const int32_t k = FindJumpColumn(kCoda, true);
        // A Coda inside the section is reached by moving the walk within the same pass; k - 1
        // makes up for the loop's increment. Otherwise the section is left for good and the music
        // from the Coda is played from here, except in an al Coda replay, where the walk that
        // started the replay goes on.
        if (k < start || k >= e) {
          if (NoPendingAlCoda() && !m_done[kToCoda]) {
            m_done[kToCoda] = true;
            if (!m_alCoda) {
              const int32_t coda = FindJumpColumn(kCoda, true);
              if (coda != -1) UnfoldRange(out, coda, m_count - 1);
            }
          }
          return kBeyondAll;
        }
        m_done[kToCoda] = true;
        c = k - 1;
      }

      // A walk moved before the section (its target at the section's first column) goes on
      // at that first column; there is no plan to read for it.
      if (c >= start && HighestPass(plan[static_cast<size_t>(c - start)].passes) == d + 1) {
        if (b->HasJump(kDcAlSegno)) {
          JumpDcAlSegno(out);
        } else if (b->HasJump(kDcAlCoda)) {
          const int32_t r = JumpDcAlCoda(out);
          if (r >= 0) c = r;
        } else if (b->HasJump(kDsAlCoda)) {
          const int32_t r = JumpDsAlCoda(out);
          if (r >= 0) c = r;
        } else if (b->HasJump(kDcAlFine) && !m_done[kDcAlFine]) {
          JumpDcAlFine(out);
          return kBeyondAll;
        } else if (b->HasJump(kDsAlFine) && !m_done[kDsAlFine]) {
          JumpDsAlFine(out);
          return kBeyondAll;
        } else if (b->HasJump(kDs) && !m_done[kDs]) {
          const int32_t k = FindJumpColumn(kSegno, true);
          if (k < start || k >= e) {
            m_done[kDs] = true;
            const int32_t segno = FindJumpColumn(kSegno, true);
            if (segno != -1) UnfoldRange(out, segno, m_count - 1);
            return kBeyondAll;
          }
          m_done[kDs] = true;
          c = k - 1;
        } else if (b->HasJump(kDc) && !m_done[kDc]) {
          m_dcMode = true;
          m_done[kDc] = true;
          // The D.C. is marked done first, so the replay does not jump again. With m_dcMode set, a
          // section met in the replay stops at this sign instead of running its remaining passes.
          UnfoldRange(out, 0, c);
          m_dcMode = false;
        }
      }
      if (c == end) break;
      // A jump that lands before the section goes on at the section's first column.
      if (c < start - 1) c = start - 1;
    }
  }
  return e;
}

// Replays from the start through the column with the Coda on its right and returns that column.
// Returns -1 when the jump was taken before or there is no such column; it counts as done in both
// cases.
int32_t CPlayOrderBuilder::JumpDcAlCoda(CPlayOrder& out) {
  if (m_done[kDcAlCoda]) return -1;
  m_done[kDcAlCoda] = true;
  const int32_t c = FindRightJumpColumn(kCoda);
  if (c < 0) return -1;
  m_alCoda = true;
  UnfoldRange(out, 0, c);
  m_alCoda = false;
  return c;
}

int32_t CPlayOrderBuilder::JumpDsAlCoda(CPlayOrder& out) {
  if (m_done[kDsAlCoda]) return -1;
  m_done[kDsAlCoda] = true;
  const int32_t c = FindRightJumpColumn(kCoda);
  if (c < 0) return -1;
  const int32_t s = FindJumpColumn(kSegno, true);
  if (s < 0) return -1;
  m_alCoda = true;
  // When the Segno lies behind the Coda column the range is empty and nothing is replayed, but the
  // Coda column is still returned.
  UnfoldRange(out, s, c);
  m_alCoda = false;
  return c;
}

void CPlayOrderBuilder::JumpDcAlSegno(CPlayOrder& out) {
  if (m_done[kDcAlSegno]) return;
  m_done[kDcAlSegno] = true;
  const int32_t c = FindRightJumpColumn(kSegno);
  if (c < 0) return;
  UnfoldRange(out, 0, c);
}

void CPlayOrderBuilder::JumpDcAlFine(CPlayOrder& out) {
  if (m_done[kDcAlFine]) return;
  m_done[kDcAlFine] = true;
  const int32_t c = FindRightJumpColumn(kFine);
  if (c < 0) return;
  // Stays set until the next Build, unlike m_alCoda, as the callers end their own walk right after
  // this jump.
  m_alFine = true;
  UnfoldRange(out, 0, c);
}

void CPlayOrderBuilder::JumpDsAlFine(CPlayOrder& out) {
  if (m_done[kDsAlFine]) return;
  m_done[kDsAlFine] = true;
  const int32_t s = FindJumpColumn(kSegno, true);
  if (s < 0) return;
  const int32_t c = FindRightJumpColumn(kFine);
  if (c < 0) return;
  m_alFine = true;
  UnfoldRange(out, s, c);
}

void CPlayOrderBuilder::JumpDalSegno(CPlayOrder& out) {
  if (m_done[kDs]) return;
  m_done[kDs] = true;
  const int32_t s = FindJumpColumn(kSegno, true);
  if (s != -1) UnfoldRange(out, s, m_count - 1);
}

void CPlayOrderBuilder::JumpToCoda(CPlayOrder& out) {
  if (m_done[kToCoda] || !NoPendingAlCoda()) return;
  m_done[kToCoda] = true;
  const int32_t k = FindJumpColumn(kCoda, true);
  if (!m_alCoda && k != -1) UnfoldRange(out, k, m_count - 1);
}

void CPart::BuildPlayOrder(CPlayOrder& out) {
  CPlayOrderBuilder builder(this);
  builder.Build(out);
}

// With marked measures, takes the first unbroken run of marked columns in written order, without
// repeats or jumps; marked columns after a gap are left out. With nothing marked, the full play
// order is built.
void CPart::BuildPerformedOrder(CPlayOrder& out) {
  out.Clear(100);
  CSystemManager* grid = GetSystemManager();
  const int32_t count = grid ? grid->GetSystemCount() : 0;
  int32_t c = 0;
  while (c < count && !(grid->GetSystem(c) && grid->GetSystem(c)->IsAnyMeasureMarked())) ++c;
  if (c == count) {
    BuildPlayOrder(out);
    return;
  }
  for (; c < count && grid->GetSystem(c) && grid->GetSystem(c)->IsAnyMeasureMarked(); ++c)
    out.PushBack({c, grid->GetSystem(c), 0});
}
