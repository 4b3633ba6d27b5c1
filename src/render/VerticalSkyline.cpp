/*
 * Sets horizontal offsets for up to four voices and their accidentals so that they clear one
 * another. A run copies voices and notes into its own lists, orders the voices, then places them
 * one by one against a profile that each placement raises for the next. Only then are the head
 * offsets read back, because accidentals are stacked leftward from where the voices ended up. The
 * results go out through the chunks' and notes' setters. Cells and lists refer to voices and notes
 * by index, so the voice order must stay fixed once placement starts.
 */
#include "render/VerticalSkyline.h"

#include <algorithm>
#include <climits>

namespace cant::render {

void GetAccidentalExtents(int code, int* up, int* down, int* width) {
  int u = 0, d = 0, w = 0;
  switch (code) {
    case 8: u = 3; d = 3; w = 3; break;
    case 12: case 132: u = 3; d = 3; w = 6; break;
    case 32: u = 4; d = 2; w = 3; break;
    case 36: u = 4; d = 3; w = 6; break;
    case 48: u = 4; d = 2; w = 6; break;
    case 52: u = 4; d = 3; w = 8; break;
    case 128: u = 3; d = 3; w = 4; break;
    case 192: u = 1; d = 1; w = 4; break;
    case 196: u = 1; d = 1; w = 6; break;
    default: break;
  }
  *up = u;
  *down = d;
  *width = w;
}

int RestWidth(int code) {
  switch (code) {
    case 2: case 3: return 8;
    case 4: case 5: case 6: return 4;
    case 1: case 7: case 8: case 9: return 6;
    default: return 2;
  }
}

// Codes up to 2 never share, and code 3 shares only with another 3. With equal dots, 4 and 5 may
// share a head, while 3 and 4 may not.
bool CanShareHead(const ISkylineNote& a, const ISkylineNote& b, bool overlapNotes) {
  if (!overlapNotes) return false;
  const ISkylineStem* sa = a.GetStem();
  const ISkylineStem* sb = b.GetStem();
  if (!sa || !sb) return false;
  const int ca = sa->GetDurationCode();
  const int cb = sb->GetDurationCode();
  if (ca <= 2 || cb <= 2) return false;
  if ((ca == 3) != (cb == 3)) return false;
  return sa->GetDots() == sb->GetDots();
}

// Takes stems of opposite direction only. From each it keeps the notes at or below the other's
// stored word 1, then compares them pairwise in list order up to the end of the shorter list.
bool CanShareHeadsWith(const ISkylineStem& a, const ISkylineStem& b, bool overlapNotes) {
  if (a.IsStemDown() == b.IsStemDown()) return false;
  auto remaining = [](const ISkylineStem& s, int limit) {
    std::vector<ISkylineNote*> out;
    for (ISkylineNote* n : s.GetNotes())
      if (n && n->GetStep() <= limit) out.push_back(n);
    return out;
  };
  const std::vector<ISkylineNote*> na = remaining(a, b.GetStoredWord1());
  const std::vector<ISkylineNote*> nb = remaining(b, a.GetStoredWord1());
  if (na.empty() || nb.empty()) return false;
  for (size_t i = 0; i < na.size() && i < nb.size(); ++i)
    if (!CanShareHead(*na[i], *nb[i], overlapNotes)) return false;
  return true;
}

void SwapVoiceOrderBytes(int orderA, int offsetA, int orderB, int offsetB, int* newA, int* newB) {
  *newA = orderA;
  *newB = orderB;
  // Exchanging equal bytes would change nothing, so one is raised instead: 10 and 10 with offsets
  // 0 and 4 become 14 and 10. Equal offsets raise the second voice.
  if (orderA != orderB) {
    std::swap(*newA, *newB);
  } else if (offsetA < offsetB) {
    *newA = std::min(255, orderB + 4);
  } else {
    *newB = std::min(255, orderA + 4);
  }
}

// The profile is half open: m_high itself has no cell and reads as 0, like any step outside.
int CVerticalSkyline::LevelAt(int step) const {
  if (step < m_low || step >= m_high) return 0;
  return m_profile[static_cast<size_t>(step - m_low)].level;
}

void CVerticalSkyline::Run() {
  if (!LoadVoices()) return;
  OrderVoices();
  // Stopping here leaves the voices at the offset 0 that LoadVoices gave them.
  if (!InitProfile()) return;
  for (int i = 0; i < m_chunkCount; ++i) {
    if (m_voices[i].stem) PlaceStem(i);
    else PlaceRest(m_voices[i]);
  }
  m_accidentals.Clear();
  bool any = false;
  for (const Note& n : m_notes) any |= n.accidental != 0;
  if (!any) return;
  // These steps depend on one another in this order: offsets feed the collected entries, the
  // entries are sorted, and columns are then handed out in that sorting.
  ReadPlacedOffsets();
  CollectAccidentals();
  OrderAccidentals();
  PlaceAccidentals();
  StoreAccidentalOffsets();
}

// Every voice starts at offset 0; then each voice and note is read once.
bool CVerticalSkyline::LoadVoices() {
  m_chunkCount = 0;
  m_notes.Clear();
  for (int slot = 0; slot < 4; ++slot)
    if (ISkylineVoice* v = m_event.GetVoiceChunk(slot)) {
      v->SetOffset(0);
      m_chunks[static_cast<size_t>(m_chunkCount++)] = v;
    }
  if (m_chunkCount == 0) return false;
  // Forgets the setting read by an earlier run, so a change in the document takes effect.
  m_overlapRead = false;
  for (int i = 0; i < m_chunkCount; ++i) {
    Voice& v = m_voices[static_cast<size_t>(i)];
    // Clears what an earlier run left in this slot; a rest must end up with no stem and a note
    // count of 0.
    v = Voice{};
    v.chunk = m_chunks[static_cast<size_t>(i)];
    v.order = v.chunk->GetOrderByte();
    // The shift drops the fraction: (557060 << 8) + 128 gives step 557060.
    v.lower = v.chunk->GetLowerY() >> 8;
    v.upper = v.chunk->GetUpperY() >> 8;
    v.code = v.chunk->GetDurationCode();
    ISkylineStem* stem = v.chunk->AsStem();
    if (!stem) continue;
    v.stem = stem;
    v.dots = stem->GetDots();
    v.down = stem->IsStemDown();
    v.leftHeads = stem->HasLeftColumnHeads();
    v.word1 = stem->GetStoredWord1();
    // Kept as an index, since the note list moves to the heap when it outgrows its inline room and
    // a pointer would dangle.
    v.firstNote = m_notes.Size();
    v.listed = stem->GetNoteCount();
    for (int k = 0; k < v.listed; ++k) {
      ISkylineNote* note = stem->GetNoteAt(k);
      if (!note) continue;
      m_notes.PushBack({note, note->GetStep(), note->GetAccidentalCode(), 0, note->IsHeadInLeftColumn()});
    }
    v.noteCount = m_notes.Size() - v.firstNote;
  }
  return true;
}

// By order byte (stable); then an up-stem voice trades places with the first later down-stem
// voice it can share heads with.
void CVerticalSkyline::OrderVoices() {
  // The strict comparison keeps voices with equal bytes in slot order: bytes 5, 3, 5 in slots 0,
  // 1, 2 come out as slots 1, 0, 2.
  for (int i = 1; i < m_chunkCount; ++i) {
    const Voice v = m_voices[static_cast<size_t>(i)];
    int j = i;
    for (; j > 0 && v.order < m_voices[static_cast<size_t>(j - 1)].order; --j)
      m_voices[static_cast<size_t>(j)] = m_voices[static_cast<size_t>(j - 1)];
    m_voices[static_cast<size_t>(j)] = v;
  }
  for (int i = 0; i < m_chunkCount; ++i) {
    const Voice& up = m_voices[static_cast<size_t>(i)];
    if (!up.stem || up.down) continue;
    for (int j = i + 1; j < m_chunkCount; ++j) {
      const Voice& down = m_voices[static_cast<size_t>(j)];
      if (down.stem && down.down && StemsShareHeadsWith(up, down)) {
        // The references name array places, not voices, so after the swap they refer to each
        // other's voice; the break ends their use. The up-stem voice now stands at j and is tried
        // again when the outer loop gets there.
        std::swap(m_voices[static_cast<size_t>(i)], m_voices[static_cast<size_t>(j)]);
        break;
      }
    }
  }
  for (int i = 0; i < m_chunkCount; ++i) m_chunks[static_cast<size_t>(i)] = m_voices[static_cast<size_t>(i)].chunk;
}

// CanShareHead for a note of each stem: it depends on the stems alone.
bool CVerticalSkyline::StemsShareHeads(const Voice& a, const Voice& b) {
  if (!m_overlapRead) {  // read when first needed: most events never ask
    m_overlap = m_event.GetOverlapNotes();
    m_overlapRead = true;
  }
  if (!m_overlap) return false;
  if (a.code <= 2 || b.code <= 2) return false;
  if ((a.code == 3) != (b.code == 3)) return false;
  return a.dots == b.dots;
}

// CanShareHeadsWith on the copies: each stem needs a note at or below the other's top note,
// and then every pair compared shares alike.
bool CVerticalSkyline::StemsShareHeadsWith(const Voice& up, const Voice& down) {
  if (up.down == down.down) return false;
  auto anyAtOrBelow = [this](const Voice& s, int limit) {
    for (int k = 0; k < s.noteCount; ++k)
      if (m_notes[s.firstNote + k].step <= limit) return true;
    return false;
  };
  if (!anyAtOrBelow(up, down.word1) || !anyAtOrBelow(down, up.word1)) return false;
  return StemsShareHeads(up, down);
}

// Spans the profile from the lowest to the highest extent with five steps of room on both sides.
// Extents 557056 to 557064 give m_low 557051 and m_high 557069, which is 18 cells. Clamping to the
// step limits keeps the span within the fixed array. It returns false when there is no height to
// cover or a stem lists no notes, and then nothing is placed.
bool CVerticalSkyline::InitProfile() {
  int high = 0;
  int low = 0;
  bool lowSet = false;
  for (int i = 0; i < m_chunkCount; ++i) {
    const Voice& v = m_voices[static_cast<size_t>(i)];
    if (v.stem && v.listed == 0) return false;
    high = std::max(high, v.upper);
    low = lowSet ? std::min(low, v.lower) : v.lower;
    lowSet = true;
  }
  if (high == 0 || !lowSet || high == low) return false;
  high = std::clamp(high + 5, kLowestStep, kHighestStep);
  low = std::clamp(low - 5, kLowestStep, kHighestStep);
  if (high == low) return false;
  if (high < low) std::swap(high, low);
  m_high = high;
  m_low = low;
  // Clears just the cells in use; those beyond m_high keep old values and must not be read.
  std::fill_n(m_profile.begin(), high - low, Cell{0, 0});
  return true;
}

// Keeps both ends two steps inside the profile: with m_low 557051 and m_high 557069 the range is
// held to 557053 to 557067.
void CVerticalSkyline::ClampRange(int* from, int* to) const {
  *from = std::clamp(*from, m_low + 2, m_high - 2);
  *to = std::clamp(*to, m_low + 2, m_high - 2);
}

// A rest takes one more step above and below its extents and stands at the highest level found
// there. It then raises that whole range to one level and clears the owners, so no later stem
// shares a head through it. Over levels 0 and 4, a rest of code 4 gets offset 4 and leaves level
// 8.
void CVerticalSkyline::PlaceRest(Voice& rest) {
  int from = rest.lower - 1;
  int to = rest.upper + 1;
  ClampRange(&from, &to);
  Cell* const first = CellsFrom(from);
  Cell* const last = CellsTo(to);
  int offset = 0;
  for (const Cell* c = first; c < last; ++c) offset = std::max(offset, c->level);
  rest.chunk->SetOffset(offset);
  const int level = offset + RestWidth(rest.code);
  for (Cell* c = first; c < last; ++c) *c = {level, 0};
}

// Finds the smallest offset e the checks below allow, stores it, then writes the stem's own reach
// into the profile. The stem line stands at e + f, where f is the 4 units taken by heads left of
// the line.
void CVerticalSkyline::PlaceStem(int index) {
  const Voice& stem = m_voices[static_cast<size_t>(index)];
  const Note* notes = m_notes.Data() + stem.firstNote;
  const int count = stem.noteCount;
  int from = stem.lower;
  int to = stem.upper + 1;
  ClampRange(&from, &to);
  const int f = stem.leftHeads ? 4 : 0;
  Cell* const first = CellsFrom(from);
  Cell* const last = CellsTo(to);
  int e = 0;
  // The first voice finds the profile empty and stands at 0.
  if (index > 0) {
    bool shared = false;
    bool seen = false;
    for (int k = 0; k < count; ++k) {
      const Note& n = notes[k];
      if (!n.left) continue;
      const Cell* c = CellAt(n.step);
      if (!c) continue;
      // A left-column head may stand on an earlier voice's head if the two stems can share;
      // otherwise it must clear the level at its step. Once one head has failed to share, later
      // ones are no longer offered it. Owner is the voice's index + 1, hence the - 1.
      if (!seen && c->owner && StemsShareHeads(stem, m_voices[static_cast<size_t>(c->owner - 1)])) {
        shared = true;
        continue;
      }
      e = std::max(e, c->level);
      shared = false;
      seen = true;
    }
    for (const Cell* c = first; c < last; ++c) {
      // The line is pushed only by levels beyond it: with f 4 and e 0, level 4 is passed over and
      // level 5 moves e to 1.
      if (c->level == 0 || c->level <= f + e) continue;
      const int s = m_low + static_cast<int>(c - m_profile.data());
      const Note* there = nullptr;
      for (int k = 0; k < count && !there; ++k)
        if (notes[k].step == s) there = &notes[k];
      // A right-column head of this stem at the step exempts it from this check.
      if (there && !there->left) continue;
      e = std::max(e, c->level - f);
      // If the left heads were shared, the first push adds one unit more, and the flag is cleared
      // so that it happens once.
      if (shared) ++e;
      shared = false;
    }
  }
  stem.chunk->SetOffset(e);
  // Reach is written from narrow to wide, later writes replacing earlier ones. With e and f both
  // 0, the line leaves level 1, right-column heads 4 and a flag 6.
  for (Cell* c = first; c < last; ++c) *c = {e + f + 1, 0};
  for (int k = 0; k < count; ++k) {
    const Note& n = notes[k];
    if (n.left) continue;
    const int s = n.step;
    if (!CellAt(s)) continue;
    // A head also blocks the steps directly above and below it. The owner is set after this loop,
    // which would otherwise clear it, and just on the head's own step.
    for (int j = s - 1; j <= s + 1; ++j)
      if (Cell* c = CellAt(j)) *c = {e + f + 4, 0};
    CellAt(s)->owner = index + 1;
  }
  // Unbeamed stems of code 5 and up reserve room for a flag. Despite its name, top is the lower
  // bound of the cells filled. The range is drawn in by one step at each end, and for a down stem
  // it also stops below the lowest note.
  if (stem.code >= 5 && !stem.stem->IsBeamed()) {
    int top = (stem.stem->GetFlagStartY() >> 8) + 1;
    int bottom = (stem.stem->GetFlagEndY() >> 8) - 1;
    if (stem.down) bottom = std::min(bottom, stem.stem->GetStoredWord2() - 1);
    top = std::min(top, m_high - 1);
    bottom = std::min(bottom, m_high - 1);
    Cell* const end = CellsTo(std::max(bottom, m_low + 1));
    for (Cell* c = CellsFrom(std::max(top, m_low + 1)); c < end; ++c) *c = {e + f + 6, 0};
  }
}

// The accidentals are stacked against the voices where they now stand.
void CVerticalSkyline::ReadPlacedOffsets() {
  for (int i = 0; i < m_chunkCount; ++i) {
    Voice& v = m_voices[static_cast<size_t>(i)];
    v.offset = v.chunk->GetOffset();
    for (int k = 0; k < v.noteCount; ++k) {
      Note& n = m_notes[v.firstNote + k];
      // Read just where it is used later: for notes with an accidental, and for heads of stems
      // with a left column.
      if (n.accidental != 0 || v.leftHeads) n.headOffset = n.note->GetHeadOffset();
    }
  }
}

// One entry a step: notes of several voices on one step share the accidental's room.
void CVerticalSkyline::CollectAccidentals() {
  for (int i = 0; i < m_chunkCount; ++i) {
    const Voice& v = m_voices[static_cast<size_t>(i)];
    for (int k = 0; k < v.noteCount; ++k) {
      const Note& n = m_notes[v.firstNote + k];
      if (n.accidental == 0) continue;
      Accidental a;
      a.step = n.step;
      a.headOffset = n.headOffset;
      GetAccidentalExtents(n.accidental, &a.up, &a.down, &a.width);
      a.rightColumn = !n.left;
      Accidental* same = nullptr;
      for (Accidental& x : m_accidentals)
        if (x.step == a.step) {
          same = &x;
          break;
        }
      if (!same) {
        m_accidentals.PushBack(a);
      } else {
        // The merged entry keeps the leftmost head and the largest extents. Codes 8 (3, 3, 3) and
        // 32 (4, 2, 3) on one step become up 4, down 3, width 3.
        same->headOffset = std::min(same->headOffset, a.headOffset);
        same->up = std::max(same->up, a.up);
        same->down = std::max(same->down, a.down);
        same->width = std::max(same->width, a.width);
      }
    }
  }
}

namespace {

// A stable sort of a short list in place (insertion), without a buffer.
template <typename T, typename Less>
void InsertionSort(T* first, T* last, Less less) {
  // The condition avoids stepping past the end of an empty list.
  for (T* i = first + (first != last ? 1 : 0); i < last; ++i) {
    T value = *i;
    T* j = i;
    for (; j > first && less(value, *(j - 1)); --j) *j = *(j - 1);
    *j = value;
  }
}

}  // namespace

// Sorts by head offset from the right, then right column first, then from high to low, and numbers
// the entries in passes. Each pass takes the first entry left and then those lying clear below the
// last one taken; the others wait. With equal heads and code 8 at steps 557066, 557062 and 557060,
// the second is too close (557065 > 557064) and the third fits, so the orders are 0, 2, 1.
void CVerticalSkyline::OrderAccidentals() {
  InsertionSort(m_accidentals.begin(), m_accidentals.end(), [](const Accidental& a, const Accidental& b) {
    if (a.headOffset != b.headOffset) return a.headOffset > b.headOffset;
    if (a.rightColumn != b.rightColumn) return a.rightColumn;
    return a.step > b.step;
  });
  for (Accidental& a : m_accidentals) a.placed = false;
  int next = 0;
  bool waiting = true;
  // Ends because each pass takes at least its first unplaced entry.
  while (waiting) {
    waiting = false;
    const Accidental* prev = nullptr;
    for (Accidental& a : m_accidentals) {
      if (a.placed) continue;
      if (!prev || a.step + a.up <= prev->step - prev->down + 1) {
        a.order = next++;
        a.placed = true;
        prev = &a;
      } else {
        waiting = true;
      }
    }
  }
  InsertionSort(m_accidentals.begin(), m_accidentals.end(),
                [](const Accidental& a, const Accidental& b) { return a.order < b.order; });
}

// Each accidental stands left of everything over the steps it covers: the voices there (a stem
// with heads left of its line at its line, or further left at a head on such a step) and the
// accidentals placed before it that reach into those steps.
void CVerticalSkyline::PlaceAccidentals() {
  // The flag now means that an entry has its column. LeftmostOver skips entries without it, so an
  // accidental is never measured against itself or against later ones.
  for (Accidental& a : m_accidentals) a.placed = false;
  for (Accidental& a : m_accidentals) {
    a.column = LeftmostOver(a.step - a.down, a.step + a.up - 1);
    a.placed = true;
  }
}

// The leftmost of everything at any step of [from, to] (INT_MAX when nothing is or the range is
// empty).
int CVerticalSkyline::LeftmostOver(int from, int to) const {
  int m = INT_MAX;
  if (from > to) return m;
  for (int c = 0; c < m_chunkCount; ++c) {
    const Voice& v = m_voices[static_cast<size_t>(c)];
    // Voices that do not reach into the range are ignored, so an accidental may stand beside them.
    const int low = std::max(from, v.lower);
    const int high = std::min(to, v.upper);
    if (low > high) continue;
    if (v.stem && v.leftHeads) {
      // The stem line stands 4 units right of the voice's offset; its left heads count only where
      // they fall inside the range.
      m = std::min(m, v.offset + 4);
      for (int k = 0; k < v.noteCount; ++k) {
        const Note& n = m_notes[v.firstNote + k];
        if (n.step >= low && n.step <= high) m = std::min(m, n.headOffset);
      }
    } else {
      m = std::min(m, v.offset);
    }
  }
  for (const Accidental& a : m_accidentals.View())
    if (a.placed && std::max(from, a.step - a.down + 1) <= std::min(to, a.step + a.up - 1))
      m = std::min(m, a.column - a.width - kAccidentalAir);
  return m;
}

// Writes the columns back to the notes by step, so notes of different voices on one step receive
// the same offset.
void CVerticalSkyline::StoreAccidentalOffsets() {
  for (int i = 0; i < m_chunkCount; ++i) {
    const Voice& v = m_voices[static_cast<size_t>(i)];
    for (int k = 0; k < v.noteCount; ++k) {
      const Note& n = m_notes[v.firstNote + k];
      if (n.accidental == 0) continue;
      for (const Accidental& a : m_accidentals.View())
        if (a.step == n.step) {
          // One unit is kept between the accidental and what it stands against: columns 0 and -4
          // are stored as -1 and -5.
          n.note->SetAccidentalOffset(a.column - 1);
          break;
        }
    }
  }
}

}  // namespace cant::render
