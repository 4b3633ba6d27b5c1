/*
 * Keeps the stave localiser's working records: notes belong to stems, and stems to a stave. A
 * stave constructs stem records on demand in blocks borrowed from a shared, locked pool, and
 * reuses them when it is restarted. Its list operations shift whole records with Assign, so
 * pointers into a record must be rebased on each copy. A stem's outer rectangles are derived from
 * its heads, accidentals, dots, marks and flag and have to be recomputed when those change. Full
 * lists and bad indices are mostly reported by throwing.
 */
#include "recog/stave/LocRecords.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>
#include <vector>

#include "base/SlabMemory.h"
#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/stave/LocExceptions.h"

namespace cant::recog {

namespace {

// Joins b into a; an empty rectangle is ignored.
void Join(CRect& a, const CRect& b) {
  if (b.IsRectEmpty()) return;
  // An empty a is replaced, since joining its coordinates, often zeros, would stretch the result
  // to the page's corner.
  if (a.IsRectEmpty()) {
    a = b;
    return;
  }
  a = CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom));
}

// Joins without ignoring: the inside-out start rectangles of UpdateHeadRects take part.
void JoinRaw(CRect& a, const CRect& b) {
  a = CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom));
}

bool Meets(const CRect& a, const CRect& b) {
  // Edges are exclusive on the right and bottom: 0 to 10 and 10 to 20 do not meet.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// ---- CLocNote ----

void CLocNote::Clear() {
  classified = 0;
  accepted = 0;
  headRect = {};
  leftOfStem = 0;
  solid = 0;
  spare1 = 0;
  score = 0.0;
  key = 0;
  symbolRect = {};
  symbolKind = kAccidentalNone;
  symbolValue = 0;
  dotCount = 0;
  dotsRect = {};
  staveOffset = 0;
  checkFlag = secondFlag = 0;
  openHeadWord = 0;
  spare2 = 0;
}

void CLocNote::Reset(CLocPage* owner) {
  page = owner;
  // Clear leaves the page pointer alone, so the owner set before it survives.
  Clear();
}

void CLocNote::Init(CLocPage* owner, const CRect& box, int staffStep, int kind, int offset) {
  page = owner;
  Clear();
  accepted = 1;
  headRect = box;
  // The step is stored as unsigned. HasNoteWithKey casts its argument the same way, so a step of
  // -1 is still found.
  key = static_cast<unsigned>(staffStep);
  symbolKind = kind & 0xFF;
  staveOffset = offset;
}

// Unlike Init this does not go through Clear: page, checkFlag, secondFlag and openHeadWord keep
// their values.
void CLocNote::SetCandidate(int staffStep, const CRect& box) {
  key = static_cast<unsigned>(staffStep);
  accepted = 1;
  classified = 0;
  leftOfStem = 0;
  headRect = box;
  symbolRect = {};
  dotsRect = {};
  symbolKind = kAccidentalNone;
  dotCount = 0;
  solid = 0;
  score = 0.0;
  symbolValue = 0;
  staveOffset = 0;
}

void CLocNote::SetRect(int kind, const ShortRect& r, int value) {
  symbolKind = kind;
  symbolRect = CRect(r.left, r.top, r.right, r.bottom);
  symbolValue = value;
}

void CLocNote::SetDots(int count, const CRect& r) {
  dotCount = count;
  dotsRect = r;
}

void CLocNote::CopyAccidental(const CLocNote& from) {
  // A source without an accidental must not wipe out the one this note already has.
  if (from.symbolKind == kAccidentalNone) return;
  symbolKind = from.symbolKind;
  symbolRect = from.symbolRect;
}

void CLocNote::ClearAccidental() {
  symbolRect = {};
  symbolKind = kAccidentalNone;
  symbolValue = 0;
}

// ---- CLocSegment, candidates ----

void CLocSegment::Clear() {
  valid = 0;
  x0 = y0 = x1 = y1 = 0;
  thickness = 0;
  beamCount = 0;
  slope = 0.0;
  intercept = 0.0;
}

CLocNoteCandidate& CLocCandidateList::Add(const CRect& rect, int side, int staffStep) {
  // Throws before anything is written, so a full list stays intact. The returned entry has only
  // its rectangle, side and step set here.
  if (count < 0 || count >= kMaxNoteCandidates) throw CLocExc_NoEmptyNoteTry();
  CLocNoteCandidate& c = entries[count++];
  c.rect = rect;
  c.side = side;
  c.staffStep = staffStep;
  return c;
}

// ---- CLocStem ----

void CLocStem::Reset(CLocPage* owner, bool attach) {
  // Without attach only the fits, list B's count and the notes are reset, and the notes lose their
  // page. With attach the owner is then set throughout and the rest of the stem cleared.
  segmentFits[0].Reset();
  segmentFits[1].Reset();
  if (candidatesB_) candidatesB_->count = 0;
  for (CLocNote& n : notes) n.Reset(nullptr);
  if (attach) {
    SetPage(owner);
    Clear();
  }
}

CLocCandidateList& CLocStem::CandidatesB() {
  // List B is allocated on first request and afterwards emptied by its count, so a stem that never
  // asks for it costs no memory.
  if (!candidatesB_) candidatesB_ = std::make_unique<CLocCandidateList>();
  return *candidatesB_;
}

void CLocStem::SetPage(CLocPage* owner) {
  page = owner;
  // The owner is repeated in both fits and all notes, so it has to be changed through this method.
  segmentFits[0].page = segmentFits[1].page = owner;
  for (CLocNote& n : notes) n.page = owner;
}

void CLocStem::Clear() {
  valid = 0;
  copyMark = 0;
  spare = 0;
  stemRect = boundingRect = headsRect = headsAndSymbolsRect = claimRect = flagRect = {};
  stemDown = 0;
  claimCount = 0;
  segmentFits[0].Clear();
  segmentFits[1].Clear();
  topStub = bottomStub = CLocBeamStub{};
  candidatesA.count = 0;
  noteCount = 0;
  // solidHeads, like flagState below, starts at 1 and not at 0. The page, list B and committed are
  // not touched by Clear.
  solidHeads = 1;
  notesAddedDirectly = 0;
  breve = 0;
  longa = 0;
  for (int i = 0; i < kMaxNotesPerStem; ++i) {
    notes[i].Clear();
    noteOrder[i] = nullptr;
  }
  for (CLocNoteCandidate& c : candidatesA.entries) c = CLocNoteCandidate{};
  leftHeads = rightHeads = 0;
  dotCount = dotsRight = 0;
  for (CRect& m : marks) m = {};
  markMask = 0;
  flagCount = 0;
  secondPass = 0;
  flagState = 1;
}

void CLocStem::CopyFrom(const CLocStem& o, bool withListB) {
  valid = o.valid;
  copyMark = o.copyMark;
  spare = o.spare;
  stemRect = o.stemRect;
  boundingRect = o.boundingRect;
  stemDown = o.stemDown;
  page = o.page;
  topStub = o.topStub;
  bottomStub = o.bottomStub;
  segmentFits[0] = o.segmentFits[0];
  segmentFits[1] = o.segmentFits[1];
  // Of list A the entries in use: nothing reads an entry at or beyond the count.
  candidatesA.count = o.candidatesA.count;
  std::copy(o.candidatesA.entries, o.candidatesA.entries + std::clamp(o.candidatesA.count, 0, kMaxNoteCandidates),
            candidatesA.entries);
  // A source without a list B empties the target's list but keeps its memory; an existing list is
  // overwritten in place.
  if (withListB) {
    if (!o.candidatesB_) {
      if (candidatesB_) candidatesB_->count = 0;
    } else if (candidatesB_) {
      *candidatesB_ = *o.candidatesB_;
    } else {
      candidatesB_ = std::make_unique<CLocCandidateList>(*o.candidatesB_);
    }
  }
  for (int i = 0; i < kMaxNotesPerStem; ++i) notes[i] = o.notes[i];
  noteCount = o.noteCount;
  for (int i = 0; i < kMaxNotesPerStem; ++i) {
    // The order entries point into the source's own notes and must be moved to the same slots
    // here: a pointer to o.notes[2] becomes one to notes[2]. A plain copy would leave pointers
    // into another record. Entries past the count, or pointing elsewhere, become null.
    const CLocNote* p = o.noteOrder[i];
    noteOrder[i] = (i < noteCount && p && p >= o.notes && p < o.notes + kMaxNotesPerStem) ? notes + (p - o.notes) : nullptr;
  }
  headsRect = o.headsRect;
  headsAndSymbolsRect = o.headsAndSymbolsRect;
  solidHeads = o.solidHeads;
  notesAddedDirectly = o.notesAddedDirectly;
  breve = o.breve;
  longa = o.longa;
  leftHeads = o.leftHeads;
  rightHeads = o.rightHeads;
  claimCount = o.claimCount;
  claimRect = o.claimRect;
  dotCount = o.dotCount;
  dotsRight = o.dotsRight;
  for (int i = 0; i < kMaxStemMarks; ++i) marks[i] = o.marks[i];
  markMask = o.markMask;
  flagState = o.flagState;
  flagCount = o.flagCount;
  flagRect = o.flagRect;
  committed = o.committed;
  secondPass = o.secondPass;
}

void CLocStem::Assign(const CLocStem& from) {
  // Used when lists are shifted; the target keeps its own list B.
  if (this != &from) CopyFrom(from, false);
}

CLocNote* CLocStem::GetNote(int i) {
  // The limit is the capacity, not noteCount, so slots not yet in use can be reached too.
  if (i < 0 || i >= kMaxNotesPerStem) throw CLocExc_BadNumNote(i);
  return &notes[i];
}

bool CLocStem::HasNoteWithKey(int key) const {
  for (int i = 0; i < noteCount; ++i) {
    if (i >= kMaxNotesPerStem) throw CLocExc_BadNumNote(i);
    if (notes[i].key == static_cast<unsigned>(key)) return true;
  }
  return false;
}

void CLocStem::AddNote(int staffStep, const CRect& rect) {
  if (noteCount < 0 || noteCount >= kMaxNotesPerStem) throw CLocExc_NoEmptyNote();
  CLocNote& n = notes[noteCount];
  n.Clear();
  n.accepted = 1;
  n.headRect = rect;
  n.key = static_cast<unsigned>(staffStep);
  ++noteCount;
  notesAddedDirectly = 1;
  // The first head replaces the bounding box, so a rectangle left from before does not take part;
  // later heads are joined to it. Heads and stem rectangles then follow the union. The head order
  // is not updated here; BuildNoteOrder does that.
  if (noteCount == 1) boundingRect = rect;
  else Join(boundingRect, rect);
  headsRect = boundingRect;
  stemRect = boundingRect;
  valid = 1;
}

void CLocStem::BuildNoteOrder() {
  const int n = std::clamp(noteCount, 0, kMaxNotesPerStem);
  leftHeads = rightHeads = 0;
  for (int i = 0; i < n; ++i) {
    if (notes[i].leftOfStem) ++leftHeads;
    else ++rightHeads;
  }
  // The left heads come first in the slots, then the right ones, each by decreasing key.
  int a = 0, b = std::min(leftHeads, n), k = 0;
  const int aEnd = b;
  // Merges the two groups by decreasing key: left heads 9, 4 and right heads 7, 2 give 9, 7, 4, 2.
  // On equal keys the right head comes first. The merge relies on the slots being arranged as
  // described above.
  while (a < aEnd || b < n) {
    if (b >= n || (a < aEnd && notes[a].key > notes[b].key)) noteOrder[k++] = &notes[a++];
    else noteOrder[k++] = &notes[b++];
  }
  for (; k < kMaxNotesPerStem; ++k) noteOrder[k] = nullptr;
}

void CLocStem::RemoveSlot(int i) {
  // The side has to be read before Clear resets it. noteOrder is not touched here, so its pointers
  // may refer to shifted notes until the caller deals with them.
  if (notes[i].leftOfStem) --leftHeads;
  else --rightHeads;
  notes[i].Clear();
  for (int j = i; j + 1 < noteCount; ++j) notes[j] = notes[j + 1];
  --noteCount;
  // After the shift the old last slot still holds a duplicate.
  notes[noteCount].Clear();
}

void CLocStem::RemoveNote(int i, bool updateOrder) {
  // Only a note in use can be removed. With updateOrder false the caller has to rebuild the order,
  // as SubtractRect does.
  if (i < 0 || i >= noteCount || i >= kMaxNotesPerStem) throw CLocExc_BadNumNote(i);
  if (updateOrder) {
    int k = 0;
    while (k < kMaxNotesPerStem && noteOrder[k] != &notes[i]) ++k;
    if (k < kMaxNotesPerStem) {
      for (; k + 1 < kMaxNotesPerStem; ++k) noteOrder[k] = noteOrder[k + 1];
      noteOrder[kMaxNotesPerStem - 1] = nullptr;
      // The last used entry becomes null.
      if (noteCount - 1 >= 0) noteOrder[noteCount - 1] = nullptr;
    }
  }
  RemoveSlot(i);
}

void CLocStem::RemoveNotesBySolid(unsigned keepSolid) {
  bool removed = false;
  for (int i = 0; i < noteCount;) {
    if (notes[i].solid != keepSolid) {
      // The next note has moved into slot i, so i does not advance.
      RemoveSlot(i);
      removed = true;
    } else {
      ++i;
    }
  }
  // The bounds are recomputed once after all removals.
  if (removed) UpdateBounds(true);
}

void CLocStem::UpdateHeadRects() {
  // The start rectangle has its edges swapped, so the result always reaches the stem. With a stem
  // from 10 to 12 and a head from 14 to 22, left becomes min(12, 14) = 12 and right max(10, 22) =
  // 22.
  const CRect inside(stemRect.right, stemRect.bottom, stemRect.left, stemRect.top);
  headsRect = inside;
  for (int i = 0; i < noteCount && i < kMaxNotesPerStem; ++i) JoinRaw(headsRect, notes[i].headRect);
  headsAndSymbolsRect = headsRect;
  for (int i = 0; i < noteCount && i < kMaxNotesPerStem; ++i)
    if (notes[i].symbolKind != kAccidentalNone) JoinRaw(headsAndSymbolsRect, notes[i].symbolRect);
  Join(boundingRect, headsAndSymbolsRect);
}

void CLocStem::UpdateBounds(bool recomputeHeads) {
  if (recomputeHeads && noteCount > 0) UpdateHeadRects();
  // Built afresh from the stem rectangle, so the bounds can shrink after something was removed;
  // joining to the old box could only enlarge it.
  CRect b = stemRect.IsRectEmpty() ? CRect() : stemRect;
  Join(b, headsAndSymbolsRect);
  // Dots extend the box to the right only.
  if (dotCount > 0) b.right = std::max(b.right, dotsRight);
  if (markMask != 0xFFFFFFFFu) Join(b, marks[0]);
  if (flagCount > 0) Join(b, flagRect);
  boundingRect = b;
}

void CLocStem::Absorb(const CLocStem& other) {
  if (&other == this) return;
  bool changed = false;
  // What this stem already has wins: a flag is taken only when it has none, and a mark only when
  // its bit is clear here and set in the other.
  if (flagCount <= 0 && other.flagCount > 0) {
    flagCount = other.flagCount;
    flagRect = other.flagRect;
    flagState = other.flagState;
    changed = true;
  }
  for (int k = 0; k < kMaxStemMarks; ++k) {
    const uint32_t bit = 1u << k;
    if ((markMask & bit) || !(other.markMask & bit)) continue;
    marks[k] = other.marks[k];
    markMask |= bit;
    changed = true;
  }
  // No head has changed, so the head rectangles need no recomputing.
  if (changed) UpdateBounds(false);
}

bool CLocStem::TakeTenutoRect(const CRect& box, const CLocStaveParams& params) {
  if (!(markMask & 0x300u)) return false;
  // A tenth of the stave height, rounded: a height of 40 grows the box by 4 rows above and below,
  // so a mark just beside it is also met.
  const int grow = (params.staveHeight + 5) / 10;
  const CRect g(box.left, box.top - grow, box.right, box.bottom + grow);
  bool cleared = false;
  if ((markMask & 0x200u) && Meets(marks[9], g)) {
    // Only the bit is cleared. The rectangle stays in marks, and the bounding box is not
    // recomputed.
    markMask &= ~0x200u;
    cleared = true;
  }
  if ((markMask & 0x100u) && Meets(marks[8], g)) {
    markMask &= ~0x100u;
    cleared = true;
  }
  return cleared;
}

bool CLocStem::SubtractRect(const CRect& box) {
  if (box.right <= box.left || box.bottom <= box.top) return false;
  bool changed = false;
  if (flagCount > 0 && Meets(flagRect, box)) {
    flagCount = 0;
    flagRect = {};
    changed = true;
  }
  for (int k = 0; k < 16; ++k) {
    if ((markMask & (1u << k)) && Meets(marks[k], box)) {
      markMask &= ~(1u << k);
      changed = true;
    }
  }
  bool removedHead = false;
  // Runs from the last note down, so a removal shifts only notes already examined.
  for (int i = std::min(noteCount, kMaxNotesPerStem) - 1; i >= 0; --i) {
    const CRect& h = notes[i].headRect;
    const long long w = std::min(h.right, box.right) - std::max(h.left, box.left);
    const long long t = std::min(h.bottom, box.bottom) - std::max(h.top, box.top);
    const long long area = static_cast<long long>(h.Width()) * h.Height();
    // A head goes when at least half its area is covered: of a head 10 by 8, an overlap of 5 by 8
    // gives 2 * 40 >= 80. The 64-bit type keeps the products from overflowing.
    if (w > 0 && t > 0 && area > 0 && 2 * w * t >= area) {
      RemoveNote(i, false);
      removedHead = true;
    }
  }
  if (removedHead) {
    // RemoveNote was told to leave the order alone, so it is rebuilt once here, before the bounds.
    BuildNoteOrder();
    UpdateBounds(true);
    changed = true;
  } else if (changed) {
    UpdateBounds(false);
  }
  return changed;
}

// The return value tells whether the stem has any accidental. explained becomes true only when, in
// addition, each sign is met by an accidental or a head of this stem; one unmet sign is enough to
// leave it false.
bool CLocStem::ExplainsKeySignature(const CRect* signs, int count, bool& explained) const {
  explained = false;
  const int n = std::min(noteCount, kMaxNotesPerStem);
  bool accidentals = false;
  for (int i = 0; i < n; ++i) accidentals = accidentals || notes[i].symbolKind != kAccidentalNone;
  if (!accidentals || !signs || count <= 0) return accidentals;
  for (int k = 0; k < count; ++k) {
    bool met = false;
    for (int i = 0; i < n && !met; ++i) {
      const CLocNote& note = notes[i];
      met = (note.symbolKind != kAccidentalNone && Meets(note.symbolRect, signs[k])) || Meets(note.headRect, signs[k]);
    }
    if (!met) return true;
  }
  explained = true;
  return true;
}

void CLocStem::SetMark(int i, const ShortRect& r) {
  // An index out of range is ignored. markMask is not changed, so the mark's bit has to be set
  // separately for it to count.
  if (i < 0 || i >= kMaxStemMarks) return;
  marks[i] = CRect(r.left, r.top, r.right, r.bottom);
}

bool CLocStem::IsSegmentInFermataMark(int x0, int y0, int x1, int y1) const {
  auto inside = [&](const CRect& m) {
    // The mark grows by half its size on each side: columns 100 to 120 become 90 to 130. Both ends
    // of the segment must lie in the same grown mark.
    const int dx = m.Width() / 2, dy = m.Height() / 2;
    const CRect g(m.left - dx, m.top - dy, m.right + dx, m.bottom + dy);
    return g.PtInRect({x0, y0}) && g.PtInRect({x1, y1});
  };
  if ((markMask & 0x4u) && inside(marks[2])) return true;
  return (markMask & 0x8u) && inside(marks[3]);
}

void CLocStem::ClearBeamStubSide(int end) {
  // Any nonzero end selects the bottom stub.
  CLocBeamStub& s = end ? bottomStub : topStub;
  if (s.leftCount || s.rightCount) s.leftCount = s.rightCount = 0;
}

// ---- CLocStave ----

namespace {

// The pool of stem blocks: blocks cut from regions advised for huge pages (a stave's first use
// of its records faults in 2 MB pages, not one every 4 KB), given back to a free list when a
// stave is destroyed; never returned to the system.
constexpr std::size_t kStemBlockBytes =
    (sizeof(CLocStem) * CLocStemArray::kStemsPerBlock + 63) / 64 * 64;
constexpr std::size_t kStemRegionBytes = 8 * cant::slab_memory::kHugePage;
static_assert(alignof(CLocStem) <= 64 && kStemBlockBytes <= kStemRegionBytes);

// The lock guards the free list, the count and the regions, since all staves share them.
struct StemBlockPool {
  std::mutex lock;
  std::vector<void*> free;  // room for every block cut, so giving one back never allocates
  std::size_t cut = 0;
  cant::slab_memory::HugePageRegions regions{kStemRegionBytes};
};

StemBlockPool& StemBlocks() {
  static StemBlockPool* pool = new StemBlockPool;  // never destroyed: blocks outlive statics
  return *pool;
}

// Returns raw memory, in which no record has been constructed yet. Returned blocks are used before
// a new one is cut.
CLocStem* TakeStemBlock() {
  StemBlockPool& pool = StemBlocks();
  std::lock_guard<std::mutex> hold(pool.lock);
  if (!pool.free.empty()) {
    void* block = pool.free.back();
    pool.free.pop_back();
    return static_cast<CLocStem*>(block);
  }
  // Room is reserved before the cut, so GiveStemBlock can push without allocating, as its noexcept
  // demands. The first cut reserves 64 places; the 65th raises that to at least 130.
  if (pool.free.capacity() < pool.cut + 1) pool.free.reserve(std::max<std::size_t>(64, 2 * (pool.cut + 1)));
  ++pool.cut;
  return static_cast<CLocStem*>(pool.regions.Cut(kStemBlockBytes, 64));
}

void GiveStemBlock(CLocStem* block) noexcept {
  StemBlockPool& pool = StemBlocks();
  std::lock_guard<std::mutex> hold(pool.lock);
  pool.free.push_back(block);
}

}  // namespace

std::size_t StemBlocksCut() {
  StemBlockPool& pool = StemBlocks();
  std::lock_guard<std::mutex> hold(pool.lock);
  // Counts blocks ever cut; giving one back does not lower it.
  return pool.cut;
}

CLocStemArray::~CLocStemArray() {
  // Only memory goes back here. The records were destroyed before, because the body of the stave's
  // destructor runs ahead of its members' destructors.
  for (CLocStem* block : blocks_)
    if (block) GiveStemBlock(block);
}

CLocStem* CLocStemArray::Slot(int i) {
  const auto k = static_cast<unsigned>(i);
  // A block is fetched when a slot in it is first asked for. The index is not checked, and the
  // address may still lack a constructed record; UseStems sees to both.
  CLocStem*& block = blocks_[k / kStemsPerBlock];
  if (!block) block = TakeStemBlock();
  return block + k % kStemsPerBlock;
}

CLocStave::CLocStave(CLocPage* owner, int index) { StartRest(owner, index); }

CLocStave::~CLocStave() {
  // Exactly the records below stemsMade_ have been constructed.
  for (int i = 0; i < stemsMade_; ++i) stems[i].~CLocStem();
}

void CLocStave::StartStem(CLocStem& stem, CLocPage* owner) {
  stem.Reset(nullptr, true);
  stem.SetPage(owner);
  stem.Clear();
}

void CLocStave::UseStems(int count) {
  count = std::min(count, kMaxStemsPerStave);
  // Records are constructed strictly in index order, which is what lets a single counter tell live
  // ones from raw memory. An access at or above that counter must be preceded by this call.
  for (; stemsMade_ < count; ++stemsMade_) StartStem(*new (stems.Slot(stemsMade_)) CLocStem(), page);
  stemsUsed_ = std::max(stemsUsed_, count);
}

void CLocStave::Restart(CLocPage* owner, int index) {
  // Every write to a stem record goes through a stem index below the stem count or through
  // GetStem, both of which raise stemsUsed_; the records above it are as a restart leaves
  // them (unless they were made for another page localiser).
  const int used = owner == page ? std::clamp(std::max(stemsUsed_, stemCount), 0, stemsMade_) : stemsMade_;
  // With 200 records made and 12 used since the last start, 12 are rebuilt; for another owner all
  // 200 are, because each holds the page pointer.
  for (int i = 0; i < used; ++i) {
    // A new record in place (fields no reset touches start from their initial values).
    stems[i].~CLocStem();
    StartStem(*new (stems.Slot(i)) CLocStem(), owner);
  }
  // Comes last, since it overwrites the page, stemsUsed_ and stemCount that were read above.
  StartRest(owner, index);
}

// Resets everything except the stem records, which the constructor has not made yet and Restart
// has already rebuilt.
void CLocStave::StartRest(CLocPage* owner, int index) {
  stemsUsed_ = 0;
  for (CRecogBox& b : segmentRects) b = CRecogBox{};
  segmentRectCount = 0;
  headBoxes.clear();
  extraStems.clear();
  stemIndex.clear();
  page = owner;
  staveIndex = index;
  stemCount = 0;
  params = CLocStaveParams{};
  params.Init();
}

void CLocStave::ClearStems() {
  // stemsUsed_ is not lowered, so a later Restart still rebuilds the records used so far.
  stemCount = 0;
  params.Init();
  // Records not made yet are clear already.
  for (int i = 0; i < stemsMade_; ++i) stems[i].Clear();
}

CLocStem* CLocStave::GetStem(int i) {
  if (i < 0 || i >= kMaxStemsPerStave) throw CLocExc_BadNumStem(i);
  // Makes the record usable without raising stemCount, so the caller may hold a record beyond the
  // list's end.
  UseStems(i + 1);
  return &stems[i];
}

void CLocStave::RemoveStem(int i) {
  if (i < 0 || i >= stemCount) throw CLocExc_BadNumStem(i);
  // The later stems move down one place, so pointers and indices to them now denote their
  // successors. The vacated last record is cleared.
  for (int j = i; j + 1 < stemCount; ++j) stems[j].Assign(stems[j + 1]);
  --stemCount;
  stems[stemCount].Clear();
}

int CLocStave::RemoveStems(const uint8_t* drop) {
  const int n = stemCount;
  int kept = 0;
  for (int r = 0; r < n; ++r) {
    // drop holds one entry per stem. Kept stems move down in order: with drop 0, 1, 0, 1 the stems
    // A, B, C, D become A, C and 2 is returned. As kept never exceeds r, no unread stem is
    // overwritten.
    if (drop[r]) continue;
    if (kept != r) stems[kept].Assign(stems[r]);
    ++kept;
  }
  CloseRemovals(kept, false);
  return n - kept;
}

void CLocStave::CloseRemovals(int kept, bool lastExamined) {
  const int n = stemCount;
  // Nothing was removed when kept equals the count.
  if (kept < 0 || kept >= n) return;
  // Removed one at a time from the first, each removal clears the record past the new end
  // of the list while it holds the last stem, moved down there (the one removed when the
  // last stem goes). The last stem's own record is untouched until it is cleared itself.
  int t = kept;
  if (lastExamined) stems[t++].Clear();
  for (; t < n - 1; ++t) {
    // The copy matters although Clear follows: committed is copied but not cleared, so the record
    // ends with the last stem's value.
    stems[t].Assign(stems[n - 1]);
    stems[t].Clear();
  }
  if (t == n - 1) stems[t].Clear();
  stemCount = kept;
}

void CLocStave::InsertStem(int i, const CLocStem& stem) {
  // i may equal stemCount, which appends.
  if (i < 0 || i > std::min(stemCount, kMaxStemsPerStave - 1) || stemCount >= kMaxStemsPerStave)
    throw CLocExc_BadNumStem(i);
  const CLocStem copy(stem);  // the given stem may be one of ours
  // The shift assigns into the record at stemCount, so that one must be constructed first.
  UseStems(stemCount + 1);
  // Goes from the end downwards, so each stem is copied before its place is overwritten.
  for (int j = stemCount; j > i; --j) stems[j].Assign(stems[j - 1]);
  stems[i].Assign(copy);
  ++stemCount;
}

int CLocStave::AddStem(const CRect& rect) {
  if (stemCount >= kMaxStemsPerStave) throw CLocExc_BadNumStem(kMaxStemsPerStave);
  UseStems(stemCount + 1);
  int j = stemCount;
  // Keeps the list by decreasing left edge, provided it was so before. Adding 60 to 90, 50, 20
  // gives 90, 60, 50, 20 and returns 1; an equal edge goes behind the existing ones.
  while (j > 0 && stems[j - 1].stemRect.left < rect.left) {
    stems[j].Assign(stems[j - 1]);
    --j;
  }
  CLocStem& s = stems[j];
  // The slot may still hold the stem just moved up, so it is reset before the rectangle is set.
  s.Reset(page, true);
  s.stemRect = s.boundingRect = rect;
  ++stemCount;
  return j;
}

void CLocStave::AddStemCopy(CLocStem& stem) {
  // Does nothing, without an error, unless at least two places are free.
  if (stemCount < 0 || stemCount > kMaxStemsPerStave - 2) return;
  const CLocStem copy(stem);
  // Set before the shift: if the given stem is in this list, its mark moves along with it.
  stem.copyMark = 1;
  UseStems(stemCount + 1);
  int j = stemCount;
  while (j > 0 && stems[j - 1].stemRect.left < copy.stemRect.left) {
    stems[j].Assign(stems[j - 1]);
    --j;
  }
  stems[j].Assign(copy);
  stems[j].copyMark = 1;
  ++stemCount;
}

void CLocStave::AddStemsFromSegments(const int16_t* segments) {
  if (!segments) return;
  // The array starts with the number of segments, followed by left, top, right and bottom of each.
  const int n = std::max<int>(0, segments[0]);
  for (int k = 0; k < n; ++k) {
    const int16_t* r = segments + 1 + 4 * k;
    const CRect rect(r[0], r[1], r[2], r[3]);
    if (rect.IsRectEmpty()) continue;
    // The last place is kept free. Stems added before the throw stay in the list.
    if (stemCount >= kMaxStemsPerStave - 1) throw CLocExc_NoEmptyStem();
    UseStems(stemCount + 1);
    // Appended in the order given, without sorting by position as AddStem does.
    stems[stemCount].stemRect = stems[stemCount].boundingRect = rect;
    ++stemCount;
  }
}

void CLocStave::AddSegmentRects(const int16_t* segments) {
  if (!segments) return;
  const int n = std::max<int>(0, segments[0]);
  for (int k = 0; k < n && segmentRectCount < kMaxSegmentRects; ++k) {
    const int16_t* r = segments + 1 + 4 * k;
    // Edges become origin and size: 10, 20, 14, 60 is stored as 10, 20, 4, 40. Empty segments are
    // skipped, and once the array is full the rest is dropped silently.
    if (r[2] - r[0] > 0 && r[3] - r[1] > 0) segmentRects[segmentRectCount++] = CRecogBox{r[0], r[1], r[2] - r[0], r[3] - r[1]};
  }
}

bool CLocStave::IsSegmentMarked(int x0, int y0, int x1, int y1) const {
  for (int i = 0; i < stemCount && i < kMaxStemsPerStave; ++i)
    if (stems[i].IsSegmentInFermataMark(x0, y0, x1, y1)) return true;
  return false;
}

bool CLocStave::IsVerticalRunAt(const CRecogRunLengths& runLengths, int x, int y) const {
  int start = y, end = 0;
  if (runLengths.GetColumnRunAt(x, start, end) != 0) return false;
  const int s = params.LineSpacing();
  const int length = end - start + 1;
  // The lower limit is truncated: a spacing of 9 accepts computed lengths from 4 to 90.
  return length >= static_cast<int>(s * 0.5) && length <= 10 * s;
}

void CLocStave::GetStaveTopBottom(int x, int& top, int& bottom) const {
  // Both stay 0 when there is no stave or it has no lines, so callers cannot tell that case from
  // the values alone.
  top = bottom = 0;
  if (!params.stave) return;
  CStaveLineSet lines;
  lines.x = x;
  CStaveLineSet::Interpolate(lines, *params.stave);
  const int n = std::clamp<int>(lines.lineCount, 0, kMaxStaveLines);
  if (n == 0) return;
  top = lines.lineY[0];
  bottom = lines.lineY[n - 1];
}

bool CLocStave::IsBoxInStave(const CRect& r, int margin) const {
  int top = 0, bottom = 0;
  // The lines are taken at the box's middle column, because a stave may slope or bend.
  GetStaveTopBottom((r.left + r.right) / 2, top, bottom);
  return r.top >= top - margin && r.bottom <= bottom + margin;
}

CRecogBox CLocStave::StaveBand(const CRecogBox& box) const {
  if (!params.stave) return {};
  const RecogStaveRecord& s = *params.stave;
  const int samples = std::clamp<int>(s.sampleCount, 0, kMaxStaveSamples);
  if (samples == 0) return {};
  const int x0 = std::max(box.x, s.samples[0].x);
  // The columns are clipped to the sampled part of the stave. With samples from 100 to 900, a box
  // at 880 of width 50 gives 880 to 901, width 21. Beside the stave the width is zero or negative,
  // which MeetsStaveBand checks.
  const int x1 = std::min(box.x + box.width, s.samples[samples - 1].x + 1);
  int top = 0, bottom = 0;
  GetStaveTopBottom(box.x + (box.width - 1) / 2, top, bottom);
  return CRecogBox{x0, top, x1 - x0, bottom - top + 1};
}

bool CLocStave::MeetsStaveBand(const CRecogBox& box) const {
  const CRecogBox band = StaveBand(box);
  if (band.width <= 0 || band.height <= 0) return false;
  return CRecogBox::OverlapWidth(band, box) > 0 && CRecogBox::OverlapHeight(band, box) > 0;
}

int CLocStave::GetGapToStave(const CRecogBox& box) const {
  int top = 0, bottom = 0;
  GetStaveTopBottom(box.x + (box.width - 1) / 2, top, bottom);
  // The band takes the box's own columns, so only the vertical distance counts, even for a box
  // beyond the stave's ends. The width is at least 1 so the band is not empty across.
  const CRecogBox band{box.x, top, std::max(1, box.width), bottom - top + 1};
  return CRecogBox::VerticalGap(box, band);
}

}  // namespace cant::recog
