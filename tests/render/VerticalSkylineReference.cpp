// The plain placement the tests compare with (see VerticalSkylineReference.h).
#include "VerticalSkylineReference.h"

#include <algorithm>
#include <climits>

namespace cant::render::testing {

// Places the voices of one event from left to right and then stacks their accidentals leftwards
// from the heads. The voices share a profile with one cell per step, from m_low up to but not
// including m_high, which holds the level taken so far and sometimes the head another voice may
// share. A rest or stem works out its offset from the levels on its steps and writes its own level
// back, so the voice order affects the result. Accidentals are measured against the final voice
// offsets and therefore come last. A step outside the profile has no cell, and callers skip it.
ReferenceSkyline::Cell* ReferenceSkyline::CellAt(int step) {
  if (step < m_low || step >= m_high) return nullptr;
  const size_t i = static_cast<size_t>(step - m_low);
  return i < m_profile.size() ? &m_profile[i] : nullptr;
}

// Gives 0 outside the profile, the same as for a step nothing has touched.
int ReferenceSkyline::LevelAt(int step) const {
  if (step < m_low || step >= m_high) return 0;
  const size_t i = static_cast<size_t>(step - m_low);
  return i < m_profile.size() ? m_profile[i].level : 0;
}

void ReferenceSkyline::Run() {
  CollectVoices();
  // CollectVoices has already set the voices to 0, so an event without a usable profile keeps
  // those zeros and gets no accidental offsets.
  if (m_chunks.empty() || !InitProfile()) return;
  for (ISkylineVoice* c : m_chunks) {
    if (ISkylineStem* s = c->AsStem()) PlaceStem(*s);
    else PlaceRest(*c);
  }
  CollectAccidentals();
  if (m_accidentals.empty()) return;
  OrderAccidentals();
  PlaceAccidentals();
  StoreAccidentalOffsets();
}

void ReferenceSkyline::CollectVoices() {
  m_chunks.clear();
  for (int slot = 0; slot < 4; ++slot)
    if (ISkylineVoice* v = m_event.GetVoiceChunk(slot)) {
      v->SetOffset(0);
      m_chunks.push_back(v);
    }
  // The sort is stable, so voices with equal order bytes stay in slot order.
  std::stable_sort(m_chunks.begin(), m_chunks.end(),
                   [](const ISkylineVoice* a, const ISkylineVoice* b) { return a->GetOrderByte() < b->GetOrderByte(); });
  const bool overlap = m_event.GetOverlapNotes();
  // Puts a down stem ahead of an up stem that can share its heads, because PlaceStem can share
  // only with heads already in the profile. The up stem moved to j is met again there and may
  // trade with a still later down stem.
  for (size_t i = 0; i < m_chunks.size(); ++i) {
    const ISkylineStem* up = m_chunks[i]->AsStem();
    if (!up || up->IsStemDown()) continue;
    for (size_t j = i + 1; j < m_chunks.size(); ++j) {
      const ISkylineStem* down = m_chunks[j]->AsStem();
      if (down && down->IsStemDown() && CanShareHeadsWith(*up, *down, overlap)) {
        std::swap(m_chunks[i], m_chunks[j]);
        break;
      }
    }
  }
}

bool ReferenceSkyline::InitProfile() {
  int high = 0;
  int low = 0;
  bool lowSet = false;
  for (const ISkylineVoice* c : m_chunks) {
    // One stem with an empty note list ends the placement for the whole event, so the other voices
    // stay at 0 as well.
    if (const ISkylineStem* s = c->AsStem(); s && s->GetNotes().empty()) return false;
    high = std::max(high, c->GetUpperY() >> 8);
    low = lowSet ? std::min(low, c->GetLowerY() >> 8) : c->GetLowerY() >> 8;
    lowSet = true;
  }
  if (high == 0 || !lowSet || high == low) return false;
  // The margin of 5 leaves room around the outermost voices. A rest from 2 to 6 steps above the
  // bottom line gives -3 to 11, or 14 cells, unless the limits cut it.
  high = std::clamp(high + 5, kLowestStep, kHighestStep);
  low = std::clamp(low - 5, kLowestStep, kHighestStep);
  // Voices wholly beyond one limit have both ends clamped to the same step, which would leave no
  // cells.
  if (high == low) return false;
  if (high < low) std::swap(high, low);
  m_high = high;
  m_low = low;
  m_profile.assign(static_cast<size_t>(high - low), Cell{});
  return true;
}

void ReferenceSkyline::ClampRange(int* from, int* to) const {
  *from = std::clamp(*from, m_low + 2, m_high - 2);
  *to = std::clamp(*to, m_low + 2, m_high - 2);
}

void ReferenceSkyline::PlaceRest(ISkylineVoice& rest) {
  // One step of air is kept below and above the rest.
  int from = (rest.GetLowerY() >> 8) - 1;
  int to = (rest.GetUpperY() >> 8) + 1;
  ClampRange(&from, &to);
  int offset = 0;
  // The rest has to clear the furthest level on its steps. If that is 5 and the rest is 4 wide, it
  // gets offset 5 and leaves level 9.
  for (int s = from; s <= to; ++s)
    if (const Cell* c = CellAt(s)) offset = std::max(offset, c->level);
  rest.SetOffset(offset);
  const int level = offset + RestWidth(rest.GetDurationCode());
  for (int s = from; s <= to; ++s)
    if (Cell* c = CellAt(s)) *c = {nullptr, level};
}

void ReferenceSkyline::PlaceStem(ISkylineStem& stem) {
  const bool overlap = m_event.GetOverlapNotes();
  int from = stem.GetLowerY() >> 8;
  int to = (stem.GetUpperY() >> 8) + 1;
  ClampRange(&from, &to);
  int e = 0;
  bool shared = false;
  bool seen = false;
  const std::vector<ISkylineNote*> notes = stem.GetNotes();
  // Only left-column heads are tried for sharing. A head that may share asks for no room, but the
  // first one that cannot ends sharing for the whole chord. For a quarter head already at level 4,
  // a shared head leaves e at 0, while one that may not share raises it to 4.
  for (const ISkylineNote* n : notes) {
    if (!n || !n->IsHeadInLeftColumn()) continue;
    const Cell* c = CellAt(n->GetStep());
    if (!c) continue;
    if (!seen && c->owner && CanShareHead(*n, *c->owner, overlap)) {
      shared = true;
      continue;
    }
    e = std::max(e, c->level);
    shared = false;
    seen = true;
  }
  // The stem line stands 4 to the right of the offset when there are left-column heads, and at the
  // offset itself otherwise.
  const int f = stem.HasLeftColumnHeads() ? 4 : 0;
  for (int s = from; s <= to; ++s) {
    const Cell* c = CellAt(s);
    // Whatever lies left of the stem line is no obstacle. A level of 9 with f = 4 and e = 0 moves
    // the stem to 5, or to 6 if its heads were shared, and that extra step is added only once.
    if (!c || c->level == 0 || c->level <= f + e) continue;
    const ISkylineNote* there = stem.FindNoteAtStep(s);
    if (there && !there->IsHeadInLeftColumn()) continue;
    e = std::max(e, c->level - f);
    if (shared) ++e;
    shared = false;
  }
  stem.SetOffset(e);
  // The stem line is written first, then right-column heads and flag, since each write replaces
  // the cell and the wider level has to remain.
  for (int s = from; s <= to; ++s)
    if (Cell* c = CellAt(s)) *c = {nullptr, e + f + 1};
  for (const ISkylineNote* n : notes) {
    if (!n || n->IsHeadInLeftColumn()) continue;
    const int s = n->GetStep();
    if (!CellAt(s)) continue;
    for (int k = s - 1; k <= s + 1; ++k)
      if (Cell* c = CellAt(k)) *c = {nullptr, e + f + 4};
    // Set after the loop, which clears the owner of the three cells it writes. A right-column head
    // one step lower clears this owner again.
    CellAt(s)->owner = n;
  }
  if (stem.GetDurationCode() >= 5 && !stem.IsBeamed()) {
    // The flag is trimmed by a step at each end. If it runs from 1.5 to 7.5 steps above the bottom
    // line, steps 2 to 6 get the flag level.
    int first = (stem.GetFlagStartY() >> 8) + 1;
    int last = (stem.GetFlagEndY() >> 8) - 1;
    // Keeps a down stem's flag below its lowest head.
    if (stem.IsStemDown()) last = std::min(last, stem.GetStoredWord2() - 1);
    first = std::min(first, m_high - 1);
    last = std::min(last, m_high - 1);
    for (int s = std::max(first, m_low + 1); s <= std::max(last, m_low + 1); ++s)
      if (Cell* c = CellAt(s)) *c = {nullptr, e + f + 6};
  }
}

void ReferenceSkyline::CollectAccidentals() {
  m_accidentals.clear();
  for (const ISkylineVoice* c : m_chunks) {
    const ISkylineStem* s = c->AsStem();
    if (!s) continue;
    for (const ISkylineNote* n : s->GetNotes()) {
      if (!n || n->GetAccidentalCode() == 0) continue;
      Accidental a;
      a.step = n->GetStep();
      a.headOffset = n->GetHeadOffset();
      GetAccidentalExtents(n->GetAccidentalCode(), &a.up, &a.down, &a.width);
      a.rightColumn = !n->IsHeadInLeftColumn();
      // Each step gets one entry. Further accidentals on it widen the extents and take the
      // leftmost head offset, but the column flag stays that of the first.
      auto it = std::find_if(m_accidentals.begin(), m_accidentals.end(),
                             [&](const Accidental& x) { return x.step == a.step; });
      if (it == m_accidentals.end()) {
        m_accidentals.push_back(a);
      } else {
        it->headOffset = std::min(it->headOffset, a.headOffset);
        it->up = std::max(it->up, a.up);
        it->down = std::max(it->down, a.down);
        it->width = std::max(it->width, a.width);
      }
    }
  }
}

void ReferenceSkyline::OrderAccidentals() {
  // Accidentals of the rightmost heads go first, then right-column ones, then the higher ones.
  // Steps are unique by now, so no two entries tie.
  std::stable_sort(m_accidentals.begin(), m_accidentals.end(), [](const Accidental& a, const Accidental& b) {
    if (a.headOffset != b.headOffset) return a.headOffset > b.headOffset;
    if (a.rightColumn != b.rightColumn) return a.rightColumn;
    return a.step > b.step;
  });
  for (Accidental& a : m_accidentals) a.placed = false;
  int next = 0;
  bool waiting = true;
  // Each pass goes down the list, taking every accidental that clears the last one taken, and
  // leaves the others for the next pass. Flats on 20, 18 and 14 come out as 20, 14, 18. The first
  // one still waiting is always taken, so the loop ends.
  while (waiting) {
    waiting = false;
    const Accidental* prev = nullptr;
    for (Accidental& a : m_accidentals) {
      if (a.placed) continue;
      // Extents may overlap by one step. With 4 up and 3 down, the next one below step 20 can be
      // at 14 or lower.
      if (!prev || a.step + a.up <= prev->step - prev->down + 1) {
        a.order = next++;
        a.placed = true;
        prev = &a;
      } else {
        waiting = true;
      }
    }
  }
  std::stable_sort(m_accidentals.begin(), m_accidentals.end(),
                   [](const Accidental& a, const Accidental& b) { return a.order < b.order; });
}

void ReferenceSkyline::PlaceAccidentals() {
  // From here the flag means that the column is known, and LeftmostAt counts only those
  // accidentals.
  for (Accidental& a : m_accidentals) a.placed = false;
  for (Accidental& a : m_accidentals) {
    int column = INT_MAX;
    for (int i = a.step - a.down; i <= a.step + a.up - 1; ++i) column = std::min(column, LeftmostAt(i));
    a.column = column;
    a.placed = true;
  }
}

int ReferenceSkyline::LeftmostAt(int i) const {
  int m = INT_MAX;
  for (const ISkylineVoice* c : m_chunks) {
    if (i < (c->GetLowerY() >> 8) || i > (c->GetUpperY() >> 8)) continue;
    const ISkylineStem* s = c->AsStem();
    if (s && s->HasLeftColumnHeads()) {
      // With left-column heads the stem line is at offset + 4, and a head further left counts only
      // on its own step.
      m = std::min(m, c->GetOffset() + 4);
      for (const ISkylineNote* n : s->GetNotes())
        if (n && n->GetStep() == i) m = std::min(m, n->GetHeadOffset());
    } else {
      m = std::min(m, c->GetOffset());
    }
  }
  // The bounds are exclusive, so accidentals that merely touch do not push each other. One in
  // column 0 with width 3 and air 1 puts the next in column -4.
  for (const Accidental& a : m_accidentals)
    if (a.placed && a.step - a.down < i && i < a.step + a.up) m = std::min(m, a.column - a.width - kAccidentalAir);
  return m;
}

void ReferenceSkyline::StoreAccidentalOffsets() {
  for (const ISkylineVoice* c : m_chunks) {
    const ISkylineStem* s = c->AsStem();
    if (!s) continue;
    for (ISkylineNote* n : s->GetNotes()) {
      if (!n || n->GetAccidentalCode() == 0) continue;
      // Notes on the same step share one entry, so they get the same offset. Column 0 is stored as
      // -1, just left of the head.
      for (const Accidental& a : m_accidentals)
        if (a.step == n->GetStep()) {
          n->SetAccidentalOffset(a.column - 1);
          break;
        }
    }
  }
}

}  // namespace cant::render::testing
