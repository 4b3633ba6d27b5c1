/*
 * Keeps the stems of a beam in time order, spreads them over pieces by bar, and derives stem ends
 * and strokes from two end words. AddAssociated and RemoveStem change the membership, rebuild the
 * pieces and hand the stems out again; UpdateChunkExtents then sets widths, stem ends and link
 * tables, and Draw reads those tables. A stem points back to its beam and its piece, and these
 * pointers have to change together with the lists. While a step records, edits are made as
 * operations of the beam factory; otherwise they change the beam directly.
 */
#include "score/spanning/BeamChunk.h"

#include "score/spanning/SpanningEdits.h"

#include <algorithm>

#include "base/RuzStream.h"
#include "score/model/DurationChunk.h"
#include "render/ScorePainter.h"
#include "score/model/HitPool.h"
#include "score/model/StemChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Staff.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

namespace {
IBeamOperationFactory* g_beamFactory = nullptr;
constexpr uint32_t kStemTag = ruz::MakeTag("stem");
constexpr uint32_t kTabStemTag = ruz::MakeTag("tstm");
constexpr uint32_t kStaffTag = ruz::MakeTag("staf");
// The band the piece's hit rectangle covers (placement heights).
constexpr int32_t kHitLow = 0x800C00;
constexpr int32_t kHitHigh = 0x800E00;
// Hooks are 9/8 of the line distance.
int32_t HookLength(int32_t unit) { return unit * 9 / 8; }

bool IsStaffStem(const CDurationChunk* stem) { return stem && stem->GetTag() == kStemTag; }

// A recorded edit when the transaction keeps history; false when it cannot be recorded.
template <class Make>
bool Record(CUndoTransaction* transaction, Make make) {
  IBeamOperationFactory* f = GetBeamOperationFactory();
  return f && spanning::AddOperation(transaction, make(*f));
}
}  // namespace

IBeamOperationFactory* GetBeamOperationFactory() { return g_beamFactory; }
void SetBeamOperationFactory(IBeamOperationFactory* factory) { g_beamFactory = factory; }

int32_t BeamCountOf(const CDurationChunk* stem) {
  if (!stem) return 0;
  // Code 5 gives one beam, 6 gives two, and 4 or less gives none. A null stem counts as none,
  // which BuildLinkTable relies on at the ends of the beam.
  return std::max(0, stem->GetDurationCode() - 4);
}

// The first and last entries stand for the piece's edges, those between for its stems.
// Neighbouring entries share the smaller of their two link counts as a stroke across, and a stem
// with more gets a hook. Links of 1 and 2 give one beam across and a hook with count 2 before the
// right stem.
std::vector<BeamStroke> BeamStrokesOf(const std::vector<BeamLinkEntry>& links, int32_t leftEdge, int32_t rightEdge,
                                      int32_t xShift, int32_t hook) {
  std::vector<BeamStroke> strokes;
  if (links.size() < 2) return strokes;
  const size_t last = links.size() - 1;
  auto xOf = [&](size_t k) { return k == 0 ? leftEdge : (k == last ? rightEdge : links[k].x + xShift); };
  if (links.size() == 2) {
    // A bar the beam crosses without stems of its own: the shared beams run straight across.
    const int32_t count = std::min(links[0].rightLinks, links[1].leftLinks);
    if (count > 0) strokes.push_back({count, leftEdge, rightEdge});
    return strokes;
  }
  for (size_t k = 0; k < last; ++k) {
    const BeamLinkEntry& l = links[k];
    const BeamLinkEntry& r = links[k + 1];
    const int32_t shared = std::min(l.rightLinks, r.leftLinks);
    if (shared > 0) strokes.push_back({shared, xOf(k), xOf(k + 1)});
    // The hook carries the stem's whole count, so its first beams overlap the shared ones. Edge
    // entries get none, having no stem there.
    if (k != 0 && l.rightLinks > shared) strokes.push_back({l.rightLinks, xOf(k), xOf(k) + hook});
    if (k + 1 != last && r.leftLinks > shared) strokes.push_back({r.leftLinks, xOf(k + 1) - hook, xOf(k + 1)});
  }
  return strokes;
}

// ---- CBeamChunkData ----------------------------------------------------------------------------------

CBeamChunkData::CBeamChunkData(uint32_t id) : CLongChunkData(kTag, id) {}

CBeamChunkData::~CBeamChunkData() {
  // Stems must let go before the pieces are deleted, or they would keep pointers to them.
  ClearStems();
  DeletePieces();
}

void CBeamChunkData::ClearStems() {
  std::vector<CDurationChunk*> stems;
  // The list is swapped out first, so the beam has no members while its stems are told to let go.
  stems.swap(m_stems);
  for (CDurationChunk* stem : stems) {
    if (stem->GetBeam() == this) stem->SetBeam(nullptr);
    stem->SetBeamPiece(nullptr);
  }
  for (CLongChunk* piece : m_pieces) static_cast<CBeamChunk*>(piece)->ClearStems();
}

CBeamChunkData* CBeamChunkData::Create(CUndoTransaction* transaction, CStaff* staff, std::atomic<uint32_t>* counter) {
  // While recording, the operation creates the beam on the staff and it is fetched back by its id,
  // so a staff is required.
  if (spanning::RecordsUndo(transaction)) {
    if (!staff) return nullptr;
    const uint32_t id = transaction->NewObjectId();
    if (!Record(transaction, [&](IBeamOperationFactory& f) { return f.BeamCreate(*staff, id); })) return nullptr;
    return dynamic_cast<CBeamChunkData*>(staff->FindLongChunkDataById(id));
  }
  // The staff's own counter comes before the caller's, so that ids on one staff come from one
  // sequence. With neither a counter nor an open transaction no beam is made.
  std::atomic<uint32_t>* ids = staff && staff->GetIdCounter() ? staff->GetIdCounter() : counter;
  uint32_t id = 0;
  if (transaction && transaction->IsOpen()) id = transaction->NewObjectId();
  else if (ids) id = ++*ids;
  else return nullptr;
  auto* beam = new CBeamChunkData(id);
  if (counter) beam->SetIdCounter(counter);
  if (staff) beam->SetStaff(staff);
  return beam;
}

bool CBeamChunkData::GetSavedSelection() const {
  int32_t marked = 0;
  for (const CDurationChunk* stem : m_stems)
    if (stem->GetSavedSelection() && ++marked >= 2) return true;
  return false;
}

void CBeamChunkData::ReadBody(RuzStreamReader& reader) {
  CLongChunkData::ReadBody(reader);
  // The ids are kept until FinishLoad, since ResolveLink accepts a stem only if its id is in this
  // list.
  reader.ReadIdList(m_savedStemIds);
  for (uint32_t id : m_savedStemIds) AddExtraLinkId(id);
  m_startPitch = reader.ReadU32();
  m_endPitch = reader.ReadU32();
}

void CBeamChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CLongChunkData::WriteBody(writer, selectionOnly);
  // The count is stored in 16 bits, so count and ids are cut to the same limit.
  const size_t count = std::min<size_t>(m_stems.size(), 0xFFFF);
  writer.WriteU16(static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) writer.WriteU32(m_stems[i]->GetObjectId());
  writer.WriteU32(m_startPitch);
  writer.WriteU32(m_endPitch);
}

void CBeamChunkData::ResolveLink(CScoreObject* object) {
  if (!object) return;
  const uint32_t tag = object->GetTag();
  if (tag == kStemTag || tag == kTabStemTag) {
    if (std::find(m_savedStemIds.begin(), m_savedStemIds.end(), object->GetObjectId()) == m_savedStemIds.end())
      return;
    auto* stem = dynamic_cast<CDurationChunk*>(object);
    if (!stem) return;
    // A stem already in another beam stays there: one stem, one beam.
    if (stem->GetBeam() && stem->GetBeam() != this) return;
    if (std::find(m_stems.begin(), m_stems.end(), stem) != m_stems.end()) return;
    m_stems.push_back(stem);
    if (stem->GetBeam() != this) stem->SetBeam(this);
    return;
  }
  if (tag == kStaffTag) CLongChunkData::ResolveLink(object);
}

void CBeamChunkData::FinishLoad() {
  m_savedStemIds.clear();
  // A damaged file can give a stem this beam took to another beam afterwards (the stem's own
  // record names the other one): the stem is the other's, and this beam lets go of it, or it
  // would keep pointing at the stem after the stem has gone with the other beam's notes.
  for (CDurationChunk* stem : std::vector<CDurationChunk*>(m_stems))
    if (stem->GetBeam() != this) {
      m_stems.erase(std::remove(m_stems.begin(), m_stems.end(), stem), m_stems.end());
      for (CLongChunk* piece : m_pieces) static_cast<CBeamChunk*>(piece)->ForgetStem(stem);
    }
  // Stems arrive in link order; the rebuild sorts them and makes the pieces that the extent update
  // needs.
  RebuildChunks();
  UpdateChunkExtents();
}

bool CBeamChunkData::DeleteIfEmpty(CScoreObjectList* removed) {
  if (!m_stems.empty()) return false;
  DetachAndDelete(removed);
  return true;
}

bool CBeamChunkData::IsHidden() const { return m_stems.empty() || m_stems.front()->IsHidden(); }

int32_t CBeamChunkData::GetVoice() const { return m_stems.empty() ? -1 : m_stems.front()->GetVoice(); }

CLongChunk* CBeamChunkData::CreatePiece(uint32_t id) { return new CBeamChunk(id, this); }

// Touches the list only; AddAssociated also sets the stem's beam and rebuilds the pieces.
void CBeamChunkData::AddMember(CDurationChunk* chunk) {
  if (chunk && std::find(m_stems.begin(), m_stems.end(), chunk) == m_stems.end()) m_stems.push_back(chunk);
}

// Leaves the stem's beam pointer to the caller, and expects a chunk that is not null.
void CBeamChunkData::RemoveMember(CDurationChunk* chunk) {
  m_stems.erase(std::remove(m_stems.begin(), m_stems.end(), chunk), m_stems.end());
  for (CLongChunk* piece : m_pieces) static_cast<CBeamChunk*>(piece)->ForgetStem(chunk);
  chunk->SetBeamPiece(nullptr);
}

void CBeamChunkData::AddAssociated(CDurationChunk* stem) {
  if (!stem) return;
  if (IDurationBeam* old = stem->GetBeam(); old && old != this) {
    // A stem belongs to one beam: it leaves the old one first.
    if (auto* oldBeam = dynamic_cast<CBeamChunkData*>(old)) oldBeam->RemoveStem(stem);
    else stem->SetBeam(nullptr);
  }
  stem->SetBeam(this);
  AddMember(stem);
  RebuildChunks();
}

// The beam stays alive even when its last stem goes; removing it is left to DeleteIfEmpty or the
// caller.
void CBeamChunkData::RemoveStem(CDurationChunk* stem) {
  if (!stem) return;
  if (stem->GetBeam() == this) stem->SetBeam(nullptr);
  RemoveMember(stem);
  RebuildChunks();
}

bool CBeamChunkData::AssociateChunk(CUndoTransaction* transaction, CDurationChunk* stem) {
  if (!stem) return false;
  if (spanning::RecordsUndo(transaction))
    return Record(transaction, [&](IBeamOperationFactory& f) { return f.BeamAssociate(*this, *stem); });
  AddAssociated(stem);
  return true;
}

bool CBeamChunkData::DeassociateChunk(CUndoTransaction* transaction, CDurationChunk* stem) {
  if (!stem || stem->GetBeam() != this) return false;
  if (spanning::RecordsUndo(transaction))
    return Record(transaction, [&](IBeamOperationFactory& f) { return f.BeamDeassociate(*this, *stem); });
  RemoveStem(stem);
  return true;
}

// Orders stems by bar, then by position within it. Much of the beam is read off its first and last
// stems, so the list has to be sorted before they are used. Stems without event or bar go to the
// front, and equal keys keep their order.
void CBeamChunkData::SortStems() {
  if (m_stems.size() < 2) return;
  auto key = [](const CDurationChunk* stem) {
    const CVerticalEventChunk* event = stem->GetVerticalEvent();
    IChunkMeasure* bar = event ? event->GetMeasure() : nullptr;
    if (!event || !bar) return std::pair<int64_t, int64_t>{INT64_MIN, 0};
    return std::pair<int64_t, int64_t>{bar->GetSystemIndex(), event->GetPosition()};
  };
  std::stable_sort(m_stems.begin(), m_stems.end(),
                   [&](const CDurationChunk* a, const CDurationChunk* b) { return key(a) < key(b); });
}

void CBeamChunkData::Recalculate() { SortStems(); }

void CBeamChunkData::RebuildChunks() {
  SortStems();
  IChunkMeasure* first = m_stems.empty() ? nullptr : m_stems.front()->GetMeasure();
  IChunkMeasure* last = m_stems.empty() ? nullptr : m_stems.back()->GetMeasure();
  // The pieces' stem lists go before a piece may be deleted with its bar.
  for (CLongChunk* piece : m_pieces) static_cast<CBeamChunk*>(piece)->ClearStems();
  // With no stems both bars are null. The stems are handed out afterwards, since the rebuild may
  // change the set of pieces.
  RebuildPieces(first, last);
  DistributeStems();
}

void CBeamChunkData::DistributeStems() {
  for (CLongChunk* piece : m_pieces) static_cast<CBeamChunk*>(piece)->ClearStems();
  size_t at = 0;
  for (CDurationChunk* stem : m_stems) {
    IChunkMeasure* bar = stem->GetMeasure();
    if (!bar) continue;
    // Stems and pieces both run in bar order, so the search goes on from the last hit. A miss
    // leaves the starting point alone for the next stem.
    size_t k = at;
    while (k < m_pieces.size() && m_pieces[k]->GetMeasure() != bar) ++k;
    // A stem outside the walked bars (another staff) gets no piece.
    if (k == m_pieces.size()) continue;
    at = k;
    static_cast<CBeamChunk*>(m_pieces[k])->AddStem(stem);
  }
}

void CBeamChunkData::UpdateChunkExtents() {
  if (m_pieces.empty() || m_stems.empty()) return;
  // Widths come first: the total length, the stem ends and the link tables are computed from them.
  SetPieceExtents(m_stems.front()->GetHeadX(), m_stems.back()->GetHeadX());
  int64_t total = 0;
  for (CLongChunk* piece : m_pieces) total += piece->GetWidth();
  m_totalLength = static_cast<int32_t>(std::clamp<int64_t>(total, 1, INT32_MAX));
  SetStemEnds();
  BuildLinkTables();
}

// Puts the ends of staff stems on the straight line between the two end words. With a length of
// 400 and a rise of 1024, a stem 100 along gets the start word plus 256.
void CBeamChunkData::SetStemEnds() {
  if (m_pieces.empty() || m_stems.empty()) return;
  const int32_t firstX = m_stems.front()->GetHeadX();
  const double rise = double(int32_t(m_endPitch - m_startPitch));
  const double total = std::max(1, m_totalLength);
  for (CLongChunk* p : m_pieces) {
    auto* piece = static_cast<CBeamChunk*>(p);
    // The beam starts at the first stem, not at the bar's edge, so that stem's x is taken off in
    // the first piece. Later pieces count from their own left edge plus the length before them.
    const int32_t c = piece == m_pieces.front() ? firstX : 0;
    for (CDurationChunk* stem : piece->GetStems()) {
      if (!IsStaffStem(stem)) continue;
      const double along = double(stem->GetHeadX()) + piece->lengthBefore - c;
      const auto delta = static_cast<int64_t>(along * rise / total);
      stem->SetStemEndY(static_cast<uint32_t>(int64_t(m_startPitch) + delta));
    }
  }
}

void CBeamChunkData::BuildLinkTables() {
  for (size_t k = 0; k < m_pieces.size(); ++k) {
    const CDurationChunk* previous = nullptr;
    // Pieces without stems are passed over, so a beam carries on across an empty bar to the next
    // stem.
    for (size_t j = k; j-- > 0;) {
      const auto& stems = static_cast<CBeamChunk*>(m_pieces[j])->GetStems();
      if (!stems.empty()) {
        previous = stems.back();
        break;
      }
    }
    const CDurationChunk* next = nullptr;
    for (size_t j = k + 1; j < m_pieces.size(); ++j) {
      const auto& stems = static_cast<CBeamChunk*>(m_pieces[j])->GetStems();
      if (!stems.empty()) {
        next = stems.front();
        break;
      }
    }
    static_cast<CBeamChunk*>(m_pieces[k])->BuildLinkTable(previous, next);
  }
}

// Keeps the staff bits of both ends equal: the end set last passes its bits to the other, which
// keeps its height.
void CBeamChunkData::SetStartPitchEx(uint32_t word) {
  m_startPitch = word;
  m_endPitch = (m_endPitch & kHeightBits) | (word & kStaffBits);
}

void CBeamChunkData::SetEndPitchEx(uint32_t word) {
  m_endPitch = word;
  m_startPitch = (m_startPitch & kHeightBits) | (word & kStaffBits);
}

bool CBeamChunkData::SetStartPitchExUndoable(CUndoTransaction* transaction, uint32_t word) {
  if (spanning::RecordsUndo(transaction))
    return Record(transaction, [&](IBeamOperationFactory& f) { return f.BeamPitchEx(*this, false, word); });
  SetStartPitchEx(word);
  return true;
}

bool CBeamChunkData::SetEndPitchExUndoable(CUndoTransaction* transaction, uint32_t word) {
  if (spanning::RecordsUndo(transaction))
    return Record(transaction, [&](IBeamOperationFactory& f) { return f.BeamPitchEx(*this, true, word); });
  SetEndPitchEx(word);
  return true;
}

// An outer note takes its end of the beam along by 256 per step, so -2 steps lower the word by 512
// through unsigned wrap-around. With a single stem both ends move, and an inner note moves
// neither.
void CBeamChunkData::FollowOuterNoteUndoable(CUndoTransaction* transaction, CDurationChunk* chunk, int32_t steps) {
  if (m_stems.empty() || steps == 0 || !chunk) return;
  const auto shift = static_cast<uint32_t>(steps * 256);
  if (chunk == m_stems.front()) SetStartPitchExUndoable(transaction, m_startPitch + shift);
  if (chunk == m_stems.back()) SetEndPitchExUndoable(transaction, m_endPitch + shift);
  UpdateChunkExtents();
}

CDurationChunk* CBeamChunkData::GetNextStem(const CDurationChunk* stem) const {
  auto it = std::find(m_stems.begin(), m_stems.end(), stem);
  if (it == m_stems.end() || it + 1 == m_stems.end()) return nullptr;
  return *(it + 1);
}

CDurationChunk* CBeamChunkData::GetPrevStem(const CDurationChunk* stem) const {
  auto it = std::find(m_stems.begin(), m_stems.end(), stem);
  if (it == m_stems.end() || it == m_stems.begin()) return nullptr;
  return *(it - 1);
}

// Stored words are in steps; times 256 their staff bits line up with those of the end words. The
// first stem is the reference, and an empty beam never reaches the comparison.
bool CBeamChunkData::SpansStaves() const {
  for (const CDurationChunk* stem : m_stems)
    if (((static_cast<uint32_t>(stem->GetStoredWord1()) * 256) & kStaffBits) !=
        ((static_cast<uint32_t>(m_stems.front()->GetStoredWord1()) * 256) & kStaffBits))
      return true;
  return false;
}

bool CBeamChunkData::QueryFirstStem() const { return !m_stems.empty() && m_stems.front()->IsStemDown(); }
bool CBeamChunkData::IsFirstStemGrace() const { return !m_stems.empty() && m_stems.front()->IsInGraceEvent(); }
bool CBeamChunkData::IsOnTablatureStaff() const {
  return !m_stems.empty() && m_stems.front()->GetTag() == kTabStemTag;
}
bool CBeamChunkData::SpansSeveralMeasures() const { return m_pieces.size() > 1; }

void CBeamChunkData::ChangeVoice(CUndoTransaction* transaction, int32_t voice) {
  // A copy is walked, so the loop does not depend on m_stems staying unchanged while a stem
  // changes voice.
  const std::vector<CDurationChunk*> stems = m_stems;
  for (CDurationChunk* stem : stems)
    if (stem->GetVoice() != voice) stem->ChangeVoice(transaction, voice);
}

void CBeamChunkData::SetPermanentVoiceUndoable(CUndoTransaction* transaction, int32_t voice) {
  const std::vector<CDurationChunk*> stems = m_stems;
  for (CDurationChunk* stem : stems)
    if (stem->GetPermanentVoice() != voice) stem->SetPermanentVoiceUndoable(transaction, voice);
}

// Takes new end words from the outer stems, then pushes them out until stems on the same staff
// have at least five steps of length. Tablature beams are left as they are.
void CBeamChunkData::UpdateStemDirections(CUndoTransaction* transaction) {
  if (m_stems.empty()) return;
  CDurationChunk* first = m_stems.front();
  CDurationChunk* last = m_stems.back();
  if (first->GetTag() == kTabStemTag || last->GetTag() == kTabStemTag) return;
  auto unbeamedEnd = [](const CDurationChunk* stem) {
    return static_cast<uint32_t>(stem->GetStoredStemLength() >= 0 ? stem->GetUpperY(true) : stem->GetLowerY(true));
  };
  const uint32_t a = unbeamedEnd(first);
  // The first stem decides the direction and the last is flipped to match. Its end is read after
  // that, because the flip changes which side counts.
  if ((first->GetStoredStemLength() < 0) != (last->GetStoredStemLength() < 0)) last->FlipStemUndoable(transaction, true);
  const uint32_t c = unbeamedEnd(last);
  const bool up = first->GetStoredStemLength() > 0;

  uint32_t bits = 0;
  for (const CDurationChunk* stem : m_stems)
    bits |= static_cast<uint32_t>(up ? stem->GetUpperY(false) : stem->GetLowerY(false)) & kStaffBits;
  // Above or below is kept only if the stems' bits combine to just that; a mixture puts the beam
  // on its own staff.
  if (bits != kStaffBelow && bits != kStaffAbove) bits = kOwnStaff;
  uint32_t start = bits | (a & kHeightBits);
  uint32_t end = bits | (c & kHeightBits);

  for (const CDurationChunk* stem : m_stems) {
    // The nearest height allowed for this stem, at 256 a step. An upward stem with stored word 18
    // needs 23 steps, so a start at 20 is raised to 23.
    const uint32_t f = up ? (stem->GetStoredWord1() + 5) * 256 : (stem->GetStoredWord2() - 5) * 256;
    const bool sameStart = (f & kStaffBits) == (start & kStaffBits);
    const bool sameEnd = (f & kStaffBits) == (end & kStaffBits);
    if (up) {
      if (sameStart && f > start) start = f;
      if (sameEnd && f > end) end = f;
    } else {
      if (sameStart && f < start) start = f;
      if (sameEnd && f < end) end = f;
    }
  }
  // Start and end carry the same staff bits here, so the second call does not disturb what the
  // first one set.
  SetStartPitchExUndoable(transaction, start);
  SetEndPitchExUndoable(transaction, end);
  UpdateChunkExtents();
}

void CBeamChunkData::Flip(CUndoTransaction* transaction) {
  if (m_stems.empty()) return;
  const CDurationChunk* first = m_stems.front();
  const CDurationChunk* last = m_stems.back();
  // Mirrors each end about the middle of its own notes. For a single note at step 20 and a beam
  // end at 27, the new end is 40 - 27 = 13. Both words are worked out before the first edit, which
  // may change the other end's staff bits.
  const uint32_t start = (first->GetStoredWord1() + first->GetStoredWord2()) * 256 - m_startPitch;
  const uint32_t end = (last->GetStoredWord1() + last->GetStoredWord2()) * 256 - m_endPitch;
  const bool sameWay = first->IsStemDown() == last->IsStemDown();
  const bool firstUp = !first->IsStemDown();
  SetStartPitchExUndoable(transaction, start);
  SetEndPitchExUndoable(transaction, end);
  if (sameWay && firstUp) TurnUpStemsDown(transaction);
  UpdateChunkExtents();
}

void CBeamChunkData::TurnUpStemsDown(CUndoTransaction* transaction) {
  for (CDurationChunk* stem : m_stems) {
    if (!IsStaffStem(stem)) continue;
    auto* staffStem = stem->AsStaffStem();
    if (staffStem && staffStem->GetStoredStemLength() > 0)
      staffStem->SetHeightUndoable(transaction, -staffStem->GetStoredStemLength());
  }
}

// Stems after the given one go to a new beam. Splitting A B C D after B moves D, then C, and
// leaves A B. Null means the stem is not a member or has nothing after it, or no beam could be
// made.
CBeamChunkData* CBeamChunkData::SplitAfterStem(CUndoTransaction* transaction, CDurationChunk* stem) {
  auto it = std::find(m_stems.begin(), m_stems.end(), stem);
  if (it == m_stems.end() || it + 1 == m_stems.end()) return nullptr;
  IChunkMeasure* bar = stem->GetMeasure();
  CBeamChunkData* other = Create(transaction, bar ? bar->GetStaff() : GetStaff(), GetIdCounter());
  if (!other) return nullptr;
  while (!m_stems.empty() && m_stems.back() != stem) {
    CDurationChunk* moved = m_stems.back();
    // A failed edit ends the loop and leaves the remaining stems where they are; without the break
    // a failed removal would be tried again forever.
    if (!DeassociateChunk(transaction, moved) || !other->AssociateChunk(transaction, moved)) break;
  }
  other->UpdateStemDirections(transaction);
  UpdateStemDirections(transaction);
  return other;
}

// The counterpart for the stems in front: they move to the new beam, and this one keeps the given
// stem and those after it.
CBeamChunkData* CBeamChunkData::SplitBeforeStem(CUndoTransaction* transaction, CDurationChunk* stem) {
  auto it = std::find(m_stems.begin(), m_stems.end(), stem);
  if (it == m_stems.end() || it == m_stems.begin()) return nullptr;
  IChunkMeasure* bar = stem->GetMeasure();
  CBeamChunkData* other = Create(transaction, bar ? bar->GetStaff() : GetStaff(), GetIdCounter());
  if (!other) return nullptr;
  while (!m_stems.empty() && m_stems.front() != stem) {
    CDurationChunk* moved = m_stems.front();
    if (!DeassociateChunk(transaction, moved) || !other->AssociateChunk(transaction, moved)) break;
  }
  other->UpdateStemDirections(transaction);
  UpdateStemDirections(transaction);
  return other;
}

// Takes the stems over one by one from the front and then deletes the emptied beam. On failure,
// stems already moved stay here. The end words of this beam are not recalculated, which is left to
// the caller.
bool CBeamChunkData::Absorb(CUndoTransaction* transaction, CBeamChunkData* other) {
  if (!other || other == this) return false;
  while (!other->m_stems.empty()) {
    CDurationChunk* moved = other->m_stems.front();
    if (!other->DeassociateChunk(transaction, moved) || !AssociateChunk(transaction, moved)) return false;
  }
  return other->DeleteUndoable(transaction, 0);
}

bool CBeamChunkData::MoveToEndsStaff(CUndoTransaction* transaction) {
  if (m_stems.empty()) return true;
  IChunkMeasure* firstBar = m_stems.front()->GetMeasure();
  CStaff* staff = firstBar ? firstBar->GetStaff() : nullptr;
  for (const CDurationChunk* stem : m_stems) {
    IChunkMeasure* bar = stem->GetMeasure();
    // A beam whose stems lie on different staves is deleted, so the caller must not go on using it
    // after false.
    if ((bar ? bar->GetStaff() : nullptr) != staff) {
      DeleteUndoable(transaction, 0);
      return false;
    }
  }
  if (!staff || staff == GetStaff()) return true;
  if (spanning::RecordsUndo(transaction)) {
    Record(transaction, [&](IBeamOperationFactory& f) { return f.BeamChangeStaff(*this, *staff); });
    return true;
  }
  // The old staff gives the beam up before the new one is set, so two staves do not list it.
  if (CStaff* old = GetStaff()) old->RemoveLongChunkData(this);
  SetStaff(staff);
  return true;
}

bool CBeamChunkData::DeleteUndoable(CUndoTransaction* transaction, int32_t flag) {
  if (spanning::RecordsUndo(transaction)) {
    // Undoing the deletion makes a default beam, then these give back its words and stems.
    if (!SetStartPitchExUndoable(transaction, m_startPitch)) return false;
    SetEndPitchExUndoable(transaction, m_endPitch);
    // DeassociateChunk can take stems out of m_stems, so a copy is walked.
    const std::vector<CDurationChunk*> stems = m_stems;
    for (CDurationChunk* stem : stems) DeassociateChunk(transaction, stem);
    return Record(transaction, [&](IBeamOperationFactory& f) { return f.BeamDel(*this); });
  }
  ClearStems();
  if (GetStaff()) {
    DetachAndDelete(nullptr);
  } else {
    // A beam outside a staff belongs to its maker; it only lets go of everything.
    DeletePieces();
  }
  return true;
}

// Builds a beam from the pasted counterparts of this beam's stems, found through the callback;
// stems without one are left out.
CBeamChunkData* CBeamChunkData::PasteCopy(CStaff* target, CUndoTransaction* transaction,
                                          CDurationChunk* (*pasted)(void* context, uint32_t sourceId), void* context,
                                          std::atomic<uint32_t>* counter) {
  CBeamChunkData* copy = Create(transaction, target, counter ? counter : GetIdCounter());
  if (!copy) return nullptr;
  for (const CDurationChunk* stem : m_stems)
    if (CDurationChunk* mine = pasted ? pasted(context, stem->GetObjectId()) : nullptr)
      copy->AssociateChunk(transaction, mine);
  const CDurationChunk* sourceFirst = GetFirstMember();
  const CDurationChunk* copyFirst = copy->GetFirstMember();
  if (sourceFirst && copyFirst && IsStaffStem(sourceFirst) && IsStaffStem(copyFirst)) {
    constexpr uint32_t kWordHeight = 0xFFD0FFFFu;
    // Both end words move by as much as the first note did, so the beam keeps its slope and its
    // distance. A first note 3 steps higher adds 768 to each.
    const int64_t shift =
        (int64_t(copyFirst->GetStoredWord1() & kWordHeight) - int64_t(sourceFirst->GetStoredWord1() & kWordHeight)) *
        256;
    copy->SetStartPitchExUndoable(transaction, static_cast<uint32_t>(int64_t(m_startPitch) + shift));
    copy->SetEndPitchExUndoable(transaction, static_cast<uint32_t>(int64_t(m_endPitch) + shift));
  } else if (sourceFirst && copyFirst && sourceFirst->GetTag() == kTabStemTag && IsStaffStem(copyFirst)) {
    // The source words belong to a tablature beam, so staff stems get fresh ones.
    copy->UpdateStemDirections(transaction);
  }
  copy->UpdateChunkExtents();
  return copy;
}

CLongChunkData* CBeamChunkData::PasteCopy(CStaff* target, CUndoTransaction* transaction, const CPasteAssociationsMap& map,
                                          int32_t) {
  struct Source {
    const CPasteAssociationsMap& map;
    const std::vector<CDurationChunk*>& stems;
  } source{map, m_stems};
  auto lookUp = [](void* context, uint32_t sourceId) -> CDurationChunk* {
    const auto* s = static_cast<const Source*>(context);
    for (const CDurationChunk* stem : s->stems)
      if (stem->GetObjectId() == sourceId) return dynamic_cast<CDurationChunk*>(spanning::FindPasted(s->map, *stem));
    return nullptr;
  };
  return PasteCopy(target, transaction, lookUp, &source);
}

// ---- CBeamChunk -------------------------------------------------------------------------------------

CBeamChunk::~CBeamChunk() { ClearStems(); }

CBeamChunkData* CBeamChunk::GetBeam() const { return static_cast<CBeamChunkData*>(GetData()); }

void CBeamChunk::ClearStems() {
  // The back pointer is cleared only if it still names this piece; the stem may have been handed
  // on.
  for (CDurationChunk* stem : m_stems)
    if (stem->GetBeamPiece() == this) stem->SetBeamPiece(nullptr);
  m_stems.clear();
  m_links.clear();
}

void CBeamChunk::AddStem(CDurationChunk* stem) {
  m_stems.push_back(stem);
  stem->SetBeamPiece(this);
}

void CBeamChunk::ForgetStem(CDurationChunk* stem) {
  const auto it = std::find(m_stems.begin(), m_stems.end(), stem);
  if (it == m_stems.end()) return;
  m_stems.erase(it);
  if (stem->GetBeamPiece() == this) stem->SetBeamPiece(nullptr);
  // The table named the stem by position: it is rebuilt at the next extent update.
  m_links.clear();
}

// The neighbours' beam counts say how many beams enter and leave at the piece's edges; a null
// neighbour counts 0.
void CBeamChunk::BuildLinkTable(const CDurationChunk* previous, const CDurationChunk* next) {
  std::vector<BeamLinkStem> stems;
  stems.reserve(m_stems.size());
  for (const CDurationChunk* stem : m_stems)
    stems.push_back({stem->GetHeadX(), BeamCountOf(stem), stem->GetStemProperty5() != 0});
  m_links = BuildBeamLinkTable(stems, BeamCountOf(previous), BeamCountOf(next),
                               static_cast<int32_t>(std::clamp<int64_t>(GetWidth(), INT32_MIN, INT32_MAX)));
}

std::vector<BeamStroke> CBeamChunk::GetStrokes(int32_t leftEdge, int32_t rightEdge, int32_t xShift,
                                               int32_t hook) const {
  return BeamStrokesOf(m_links, leftEdge, rightEdge, xShift, hook);
}

void CBeamChunk::AddHitRects(CHitPool& pool, int32_t xOffset, int32_t, std::vector<int32_t>& list, int32_t extra) {
  const int32_t index = pool.NewRect();
  CHitRect* rect = pool.Get(index);
  rect->Set(this, xStart + xOffset, kHitHigh, xEnd + xOffset, kHitLow, xStart + xOffset);
  rect->flags = extra;
  list.push_back(index);
}

// Only the beam's outer pieces carry handles, the start on the first and the end on the last; a
// beam of one piece gets both. Tablature beams have none, since Draw fixes their height.
void CBeamChunk::AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) {
  CBeamChunkData* beam = GetBeam();
  if (!beam || beam->IsOnTablatureStaff()) return;
  if (IsFirstChunk()) {
    const int32_t index = pool.NewHandle();
    pool.Get(index)->Set(rect.left, static_cast<int32_t>(beam->GetStartPitchEx()), 3, this, kStartWordHandle);
    handleList.push_back(index);
  }
  if (IsLastChunk()) {
    const int32_t index = pool.NewHandle();
    pool.Get(index)->Set(rect.right, static_cast<int32_t>(beam->GetEndPitchEx()), 3, this, kEndWordHandle);
    handleList.push_back(index);
  }
}

void CBeamChunk::DragEdit(CEditHandle& dragState, int32_t, int32_t y, CUndoTransaction* transaction) {
  CBeamChunkData* beam = GetBeam();
  if (!beam) return;
  if (dragState.kind == kStartWordHandle) beam->SetStartPitchExUndoable(transaction, static_cast<uint32_t>(y));
  else if (dragState.kind == kEndWordHandle) beam->SetEndPitchExUndoable(transaction, static_cast<uint32_t>(y));
  else return;
  // Stem ends follow the line between the end words, so they are recalculated after either change.
  beam->UpdateChunkExtents();
}

void CBeamChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  CBeamChunkData* beam = GetBeam();
  // Fewer than two links means the table has not been built since it was last cleared, so there is
  // nothing to draw.
  if (!rect || !beam || m_links.size() < 2) return;
  IChunkMeasure* bar = GetMeasure();
  const int32_t unit = bar ? bar->GetBarLineDistance() : 0;
  const bool tablature = beam->IsOnTablatureStaff();
  if (tablature) {
    // Tablature shows note values on screen only, while the view asks for them.
    if (painter.IsPrinting() || !(flags & 8)) return;
    flags |= 0x10;
  }
  const bool small = tablature || beam->IsFirstStemGrace();
  // With a line distance of 16 hooks are 18 long, and 9 on small beams. Without a bar they have no
  // length.
  int32_t hook = HookLength(unit);
  if (small) hook /= 2;
  const bool down = beam->QueryFirstStem();
  int32_t word = static_cast<int32_t>(beam->GetStartPitchEx());
  int32_t rise = static_cast<int32_t>(beam->GetEndPitchEx() - beam->GetStartPitchEx());
  if (tablature) {
    // Five steps below the bottom line or above the top line, where the stems end.
    const int32_t lines = bar ? std::clamp(bar->GetLineCount(), 1, 32) : 6;
    const int32_t bottomLine = 0x80000 | (TabBottomLine(bar) & 0xFFFF);
    // Lines are two steps apart, so the top of 6 lines lies 10 above the bottom one; adding 5
    // gives 15, which is 2 * 6 + 3.
    word = down ? (bottomLine - 5) * 256 : (bottomLine + 2 * lines + 3) * 256;
    rise = 0;
  }
  // The piece's frame: the bar's left edge in the row is the hit rectangle's left less the
  // piece's start.
  const int32_t frameLeft = rect->left - xStart;
  const int32_t barWidth = bar ? bar->GetSystemDisplayWidth() : xEnd;
  // Where the whole beam would start if its bars stood in one row. Passing this with the total
  // length gives pieces in different rows one common slope.
  const int32_t origin = frameLeft + xStart - lengthBefore;
  const int32_t length = std::max(1, beam->GetTotalLength());
  painter.BeginObject(flags | (IsSelected() ? 1 : 0), beam->GetVoice(), 0);
  for (const BeamStroke& stroke : GetStrokes(frameLeft, frameLeft + barWidth, frameLeft, hook))
    painter.DrawBeam(stroke.count, length, rise, origin, stroke.left, stroke.right, word, down, small);
  painter.EndObject(1);
}
