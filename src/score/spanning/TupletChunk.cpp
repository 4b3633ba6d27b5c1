/*
 * Groups the notes and rests between two anchors under a ratio of actual to normal count, and
 * places, draws and edits the bracket over them. Members and tuplet know each other, so chunks
 * join and leave through AddMember, RemoveMember and ClearMembers, which tell both sides.
 * CollectMembers reads the members afresh from the anchors and the voice, and has to run after
 * either changes; it re-times the bars if the list came out different. SetData does the same when
 * the counts change. AlignToBeams moves the anchors to suit the beams, collecting again after each
 * move, and ends by placing the bracket from the members' heights.
 */
#include "score/spanning/TupletChunk.h"

#include <algorithm>
#include <cstdio>

#include "base/PropertiesOwner.h"
#include "render/ScorePainter.h"
#include "score/model/DurationChunk.h"
#include "score/model/HitPool.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

namespace {
constexpr UINT kDeleteTupletText = 44082;
constexpr uint16_t kFirstVersionWithHeights = 514;
constexpr uint16_t kFirstVersionWithVoice = 524;

// The counts are stored in 16 bits: 70000 is written as 65535 and doesn't wrap round to 4464.
uint16_t ClampCount(int32_t count) { return static_cast<uint16_t>(std::clamp(count, 0, 65535)); }

// The bars of the chunks take their start times again: a chunk that joined or left a tuplet
// (or whose tuplet changed its numbers) lasts another time, and so do the chunks after it.
void RetimeBarsOf(const std::vector<CDurationChunk*>& chunks) {
  // Each bar is listed once, so a bar with several of the chunks is not timed again for each of
  // them.
  std::vector<IChunkMeasure*> bars;
  for (const CDurationChunk* chunk : chunks)
    if (IChunkMeasure* bar = chunk->GetMeasure(); bar && std::find(bars.begin(), bars.end(), bar) == bars.end())
      bars.push_back(bar);
  for (IChunkMeasure* bar : bars) bar->ComputeVerticalTimes(0);
}
}  // namespace

int32_t TupletToolId(int32_t actual, int32_t normal) {
  struct Entry {
    int32_t n, m, tool;
  };
  static constexpr Entry kTools[] = {{2, 3, 16498}, {3, 2, 16499}, {4, 3, 16500},
                                     {5, 4, 16501}, {6, 4, 16502}, {7, 4, 16561}};
  // Both numbers must match. 3 and 2 give 16499, while 5 and 2 match no entry and get the general
  // tool 16503.
  for (const Entry& e : kTools)
    if (e.n == actual && e.m == normal) return e.tool;
  return 16503;
}

std::string TupletDefaultText(int32_t actual, int32_t normal) {
  char buffer[32];
  // The general tool id doubles as the sign that the ratio is not a usual one: 3 and 2 give "3",
  // but 5 and 2 give "5:2". Two 32-bit numbers and the colon take at most 23 characters, which the
  // buffer holds.
  if (TupletToolId(actual, normal) == 16503)
    std::snprintf(buffer, sizeof buffer, "%i:%i", actual, normal);
  else
    std::snprintf(buffer, sizeof buffer, "%i", actual);
  return buffer;
}

CTupletChunkData::CTupletChunkData(uint32_t id) : CLongChunkData(kTag, id) {}

CTupletChunkData::~CTupletChunkData() { ClearMembers(); }

void CTupletChunkData::ReadBody(RuzStreamReader& reader) {
  CLongChunkData::ReadBody(reader);
  if (reader.Version() >= kFirstVersionWithVoice) {
    const int32_t voice = reader.ReadI8();
    // Any byte outside -1..3, such as the 127 that WriteBody puts for a voice out of range,
    // becomes kNoVoice.
    m_voice = voice >= -1 && voice <= 3 ? voice : kNoVoice;
  }
  // The normal count comes before the actual count, the reverse of the order in SetData and
  // ChangeData.
  m_normalCount = reader.ReadU16();
  m_actualCount = reader.ReadU16();
  m_text = reader.ReadStdString();
  // The voice and the heights came in at different versions: a file of version 520 has heights but
  // no voice.
  if (reader.Version() >= kFirstVersionWithHeights) {
    m_heights[0] = reader.ReadU32();
    m_heights[1] = reader.ReadU32();
  }
}

void CTupletChunkData::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CLongChunkData::WriteBody(writer, selectionOnly);
  // A tuplet that covers nothing is written with a voice that reads back as nothing.
  writer.WriteU8(static_cast<uint8_t>(m_voice >= -1 && m_voice <= 3 ? m_voice : 127));
  writer.WriteU16(ClampCount(m_normalCount));
  writer.WriteU16(ClampCount(m_actualCount));
  writer.WriteStdString(m_text);
  writer.WriteU32(m_heights[0]);
  writer.WriteU32(m_heights[1]);
}

CLongChunk* CTupletChunkData::CreatePiece(uint32_t id) { return new CTupletChunk(id, this); }

// These give the anchors as plain chunks. Code here that needs them as CLongChunkEnd, to move them
// for instance, calls the base class's versions by name.
CMeasureChunk* CTupletChunkData::GetStartAnchor() const { return CLongChunkData::GetStartAnchor(); }
CMeasureChunk* CTupletChunkData::GetEndAnchor() const { return CLongChunkData::GetEndAnchor(); }

void CTupletChunkData::RebuildChunks() {
  CLongChunkEnd* start = CLongChunkData::GetStartAnchor();
  CLongChunkEnd* end = CLongChunkData::GetEndAnchor();
  RebuildPieces(start ? start->GetMeasure() : nullptr, end ? end->GetMeasure() : nullptr);
  CollectMembers();
  UpdateChunkExtents();
}

int32_t CTupletChunkData::GetEndMargin(int32_t unit) const {
  // One and a half times nine eighths of the unit, in whole numbers: a unit of 16 gives 18 + 9 =
  // 27.
  const int32_t b = unit * 9 / 8;
  return b + b / 2;
}

void CTupletChunkData::AddMember(CDurationChunk* chunk) {
  // A chunk may stand in the list once. RemoveMember relies on that, as it erases a single entry
  // before it tells the chunk to forget the tuplet.
  if (!chunk || std::find(m_members.begin(), m_members.end(), chunk) != m_members.end()) return;
  m_members.push_back(chunk);
  chunk->AddTuplet(this);
}

void CTupletChunkData::RemoveMember(CDurationChunk* chunk) {
  auto it = std::find(m_members.begin(), m_members.end(), chunk);
  if (it == m_members.end()) return;
  // The entry goes before the chunk is told, so a call back from the chunk finds nothing left to
  // remove.
  m_members.erase(it);
  chunk->RemoveTuplet(this);
}

void CTupletChunkData::ClearMembers() {
  std::vector<CDurationChunk*> members;
  // The list is emptied before any chunk is told, so a call back to RemoveMember can't disturb the
  // loop. No bar is timed again here; CollectMembers sees to that.
  members.swap(m_members);
  for (CDurationChunk* chunk : members) chunk->RemoveTuplet(this);
}

void CTupletChunkData::CollectMembers() {
  // The old list is copied because collecting starts by clearing it. The comparison covers the
  // order too, and an unchanged list costs no re-timing.
  const std::vector<CDurationChunk*> before = m_members;
  CollectMembersOnly();
  if (m_members == before) return;
  // The old members count as well as the new ones: a chunk that has left the tuplet also lasts
  // another time now, and its bar may hold none of the members that remain.
  std::vector<CDurationChunk*> changed = before;
  changed.insert(changed.end(), m_members.begin(), m_members.end());
  RetimeBarsOf(changed);
}

void CTupletChunkData::CollectMembersOnly() {
  ClearMembers();
  CLongChunkEnd* start = CLongChunkData::GetStartAnchor();
  CLongChunkEnd* end = CLongChunkData::GetEndAnchor();
  if (!start || !start->GetMeasure()) return;
  // A voice outside -1..3 covers nothing, so the list stays empty.
  if (m_voice < -1 || m_voice > 3) return;
  const CMeasureChunk* after = start;
  for (IChunkMeasure* bar = start->GetMeasure(); bar; bar = bar->GetNextInStaff()) {
    for (CMeasureChunk* chunk = bar->FindNextChunk(after, 0); chunk; chunk = bar->FindNextChunk(chunk, 0)) {
      // The end is recognised by the anchor itself and not by its position, so the chunks in the
      // bar must be in order when this runs. If the anchor doesn't turn up, the walk goes on to
      // the staff's last bar.
      if (chunk == end) return;
      auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
      if (!event) continue;
      for (int32_t slot = 0; slot < 4; ++slot) {
        // With voice -1 all four slots are taken, so members of one event follow each other in
        // slot order.
        if (m_voice != -1 && slot != m_voice) continue;
        if (CDurationChunk* d = event->GetVoiceChunk(slot)) AddMember(d);
      }
    }
    // The start anchor limits the first bar alone; later bars are searched from their beginning.
    after = nullptr;
  }
}

// Tells whether as many chunks as the tuplet has members follow it in the same voice, each with
// the pattern code of the member at its place and none already in a tuplet. A tuplet of three thus
// needs three matching chunks after it. The first chunk found is handed out in next even if a
// later one fails the test.
bool CTupletChunkData::CanContinue(bool sameBar, CDurationChunk*& next) const {
  next = nullptr;
  const CStaff* staff = GetStaff();
  if (!staff || m_members.empty()) return false;
  const CDurationChunk* last = m_members.back();
  const int32_t voice = m_members.front()->GetVoice();
  next = staff->FindNextVoiceChunk(last, voice);
  const CDurationChunk* chunk = next;
  for (const CDurationChunk* member : m_members) {
    if (!chunk || chunk->GetTupletAt(0) || (sameBar && chunk->GetMeasure() != last->GetMeasure())) return false;
    if (CStaff::TupletPatternCode(*chunk) != CStaff::TupletPatternCode(*member)) return false;
    chunk = staff->FindNextVoiceChunk(chunk, voice);
  }
  return true;
}

void CTupletChunkData::ChangeVoiceUndoable(CUndoTransaction* transaction, int32_t voice) {
  if (!spanning::ChangeVoice(transaction, *this, voice)) {
    // Without a recording factory the change is still made.
    m_voice = voice;
    // The voice decides which chunks are covered, so they have to be collected again after this
    // direct change.
    CollectMembers();
  }
}

bool CTupletChunkData::ChangeData(CUndoTransaction* transaction, int32_t actual, int32_t normal,
                                  const std::string& text) {
  // Without an open step nothing changes and the answer is false, so a caller without one has to
  // use SetData, as CopyProperties does.
  if (!transaction || !transaction->IsOpen()) return false;
  if (spanning::RecordsUndo(transaction)) {
    ISpanningEditOperationFactory* f = GetSpanningEditOperationFactory();
    return f && spanning::AddOperation(transaction, f->TupletSetData(*this, actual, normal, text));
  }
  SetData(actual, normal, text);
  return true;
}

void CTupletChunkData::CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) {
  const auto* tuplet = dynamic_cast<const CTupletChunkData*>(&source);
  if (!tuplet) return;
  if (spanning::RecordsUndo(transaction))
    ChangeData(transaction, tuplet->m_actualCount, tuplet->m_normalCount, tuplet->m_text);
  else
    SetData(tuplet->m_actualCount, tuplet->m_normalCount, tuplet->m_text);
  spanning::ChangeVoice(transaction, *this, tuplet->m_voice);
}

CLongChunkData* CTupletChunkData::PasteCopy(CStaff* target, CUndoTransaction* transaction,
                                            const CPasteAssociationsMap& map, int32_t offset) {
  return PasteAnchored(target, transaction, map, offset);
}

// ---- Alignment to beams --------------------------------------------------------------------------

namespace {
CBeamChunkData* BeamOf(const CDurationChunk* chunk) {
  return chunk ? dynamic_cast<CBeamChunkData*>(chunk->GetBeam()) : nullptr;
}
const std::vector<CDurationChunk*>& StemsOf(const CBeamChunkData* beam) {
  // The function returns a reference, so the empty list has to outlive the call. A null beam then
  // simply has no stems, and the two tests below answer false for it.
  static const std::vector<CDurationChunk*> none;
  return beam ? beam->GetStems() : none;
}
bool IsNthStem(const CBeamChunkData* beam, const CDurationChunk* chunk, size_t n) {
  const auto& stems = StemsOf(beam);
  return n < stems.size() && stems[n] == chunk;
}
bool IsNthLastStem(const CBeamChunkData* beam, const CDurationChunk* chunk, size_t n) {
  const auto& stems = StemsOf(beam);
  // Counts from the back, with 0 for the last stem: in a beam of four, n = 1 means the stem at
  // index 2.
  return n < stems.size() && stems[stems.size() - 1 - n] == chunk;
}
// The anchor stands just before (delta -1) or just after (+1) the chunk's event, in the
// event's bar; moved directly.
void PlaceNextTo(CLongChunkEnd* anchor, const CDurationChunk* chunk, int32_t delta) {
  const CMeasureChunk* event = chunk ? chunk->GetVerticalEvent() : nullptr;
  IChunkMeasure* bar = event ? event->GetMeasure() : nullptr;
  if (!anchor || !bar) return;
  // The position changes while the anchor is in no bar, so it enters the new bar with its final
  // position.
  if (IChunkMeasure* old = anchor->GetMeasure()) anchor->DetachFromMeasure(old, false, nullptr);
  anchor->SetPositionRaw(event->GetPosition() + delta);
  anchor->AttachToMeasure(bar);
}
}  // namespace

// Answers the beam that spans the tuplet from end to end, or null. Rests are passed over while the
// stems are compared, and the stems may not belong to two different beams.
CBeamChunkData* CTupletChunkData::MatchesBeam(bool strict) const {
  CBeamChunkData* beam = nullptr;
  const CDurationChunk* firstStem = nullptr;
  const CDurationChunk* lastStem = nullptr;
  for (const CDurationChunk* member : m_members) {
    if (member->GetTag() != CStemChunk::kTag) continue;
    if (!firstStem) firstStem = member;
    lastStem = member;
    CBeamChunkData* own = BeamOf(member);
    if (!own) {
      if (beam) return nullptr;  // an unbeamed stem after the beamed ones
      // Unbeamed stems ahead of the beam get past the loop, but the check of the beam's ends below
      // turns them down, since the first stem is then not the beam's first.
      continue;
    }
    if (beam && own != beam) return nullptr;
    beam = own;
  }
  if (!beam) return nullptr;
  // The strict form compares the outermost stems and so ignores rests at the tuplet's ends.
  // Otherwise the first and last members themselves have to be the beam's ends.
  const CDurationChunk* first = strict ? firstStem : GetFirstMember();
  const CDurationChunk* last = strict ? lastStem : GetLastMember();
  if (!IsNthStem(beam, first, 0) || !IsNthLastStem(beam, last, 0)) return nullptr;
  return beam;
}

void CTupletChunkData::AlignToBeams() {
  if (m_members.empty()) return;
  // The voice of the member farthest out on the bracket's side (the first on ties).
  const bool below = IsBracketBelow();
  const CDurationChunk* outer = m_members.front();
  for (const CDurationChunk* m : m_members) {
    if (below ? m->GetLowerY(false) < outer->GetLowerY(false) : m->GetUpperY(false) > outer->GetUpperY(false))
      outer = m;
  }
  // The tuplet is narrowed to a single voice, and collecting again drops the members of the
  // others.
  m_voice = outer->GetVoice();
  CollectMembers();
  if (m_members.empty()) return;
  CLongChunkEnd* start = CLongChunkData::GetStartAnchor();
  CLongChunkEnd* end = CLongChunkData::GetEndAnchor();
  CDurationChunk* f = GetFirstMember();
  CDurationChunk* l = GetLastMember();
  // A triplet of three members marked "3" already has its full number, so it is not stretched to
  // the ends of its beam.
  const bool plainTriplet = m_members.size() == 3 && m_text == "3";
  if (!plainTriplet) {
    // When first and last member share a beam and each is at most one stem from its end, the
    // tuplet is stretched over the whole beam. In a beam of six, a tuplet over the second to fifth
    // stems grows to all six.
    CBeamChunkData* b = BeamOf(f);
    if (b && BeamOf(l) == b && (IsNthLastStem(b, l, 0) || IsNthLastStem(b, l, 1)) &&
        (IsNthStem(b, f, 0) || IsNthStem(b, f, 1))) {
      PlaceNextTo(start, StemsOf(b).front(), -1);
      PlaceNextTo(end, StemsOf(b).back(), 1);
      CollectMembers();
      // Collecting has rebuilt the list, so the end members must be fetched again before they are
      // compared with the beams.
      f = GetFirstMember();
      l = GetLastMember();
    }
  }
  CBeamChunkData* d = BeamOf(l);
  if (d && d != BeamOf(f)) {
    if (m_members.size() < 3) {
      // The last member is both the first stem and the last but one, so its beam has exactly two
      // stems, and the end moves past the second to take in the whole beam.
      if (IsNthStem(d, l, 0) && IsNthLastStem(d, l, 1)) {
        PlaceNextTo(end, StemsOf(d).back(), 1);
        CollectMembers();
      }
    } else if (IsNthStem(d, l, 0) && !IsNthLastStem(d, l, 1)) {
      // The last member merely begins a longer beam, or one of a single stem, so it is given up.
      // The end first goes before it so that collecting drops it, and then closes up behind the
      // member that is now last.
      PlaceNextTo(end, l, -1);
      CollectMembers();
      PlaceNextTo(end, GetLastMember(), 1);
    }
  }
  // The end may have moved, so both members are fetched again. The same rules then apply mirrored
  // to the start: a beam of two is taken in whole, and a first member that merely ends another
  // beam is dropped.
  f = GetFirstMember();
  l = GetLastMember();
  CBeamChunkData* e = BeamOf(f);
  if (e && e != BeamOf(l)) {
    if (m_members.size() < 3) {
      if (IsNthLastStem(e, f, 0) && IsNthStem(e, f, 1)) {
        PlaceNextTo(start, StemsOf(e).front(), -1);
        CollectMembers();
      }
    } else if (IsNthLastStem(e, f, 0) && !IsNthStem(e, f, 1)) {
      PlaceNextTo(start, f, 1);
      CollectMembers();
      PlaceNextTo(start, GetFirstMember(), -1);
    }
  }
  CollectMembers();
  // Without a transaction the heights are set directly, with nothing recorded.
  PlaceBracket(nullptr);
}

// Extends a tuplet that is one member short over a matching rest just before it: with an actual
// count of 3 and two eighths, an eighth rest is taken in. It needs a single voice and members that
// all have the same duration and dots.
bool CTupletChunkData::TakeInRestBefore() {
  if (m_members.empty() || m_voice < 0 || GetMemberCount() + 1 != m_actualCount) return false;
  const CDurationChunk* first = GetFirstMember();
  for (const CDurationChunk* m : m_members)
    if (m->GetDurationCode() != first->GetDurationCode() || m->GetDots() != first->GetDots()) return false;
  const CVerticalEventChunk* event = first->GetVerticalEvent();
  const auto* bar = event ? dynamic_cast<const CMeasure*>(event->GetMeasure()) : nullptr;
  CDurationChunk* before = bar ? bar->FindPrevVoiceChunk(first, m_voice) : nullptr;
  // The chunk before must be a rest outside any tuplet and of the members' own duration and dots;
  // a stem there is not taken.
  if (!dynamic_cast<CRestChunk*>(before) || before->GetTupletAt(0) || before->GetDurationCode() != first->GetDurationCode() ||
      before->GetDots() != first->GetDots())
    return false;
  PlaceNextTo(CLongChunkData::GetStartAnchor(), before, -1);
  CollectMembers();
  return true;
}

void CTupletChunkData::SetData(int32_t actual, int32_t normal, const std::string& text) {
  // The comparison has to come before the members are overwritten. A change of text alone doesn't
  // affect time, so it leaves the bars as they are.
  const bool retime = actual != m_actualCount || normal != m_normalCount;
  m_actualCount = actual;
  m_normalCount = normal;
  m_text = text;
  if (retime) RetimeBarsOf(m_members);
}

void CTupletChunkData::SetFromNumber(int32_t number) {
  // Indexed by the number: 3 gives 3:2, 5 gives 5:4 and 8 gives 8:12. The first two entries are
  // fillers, since numbers below 2 are turned away.
  static constexpr int32_t kNormal[] = {0, 0, 3, 2, 3, 4, 4, 4, 12, 12, 12};
  if (number < 2 || number > 10) return;
  SetData(number, kNormal[number], std::to_string(number));
}

bool CTupletChunkData::IsBracketBelow() const {
  // The mean height of the two ends decides the side. The sum is taken in 64 bits so that two
  // large words can't wrap.
  const uint64_t sum = static_cast<uint64_t>(m_heights[0]) + m_heights[1];
  return sum / 2 < 0x8800401u;
}

uint32_t CTupletChunkData::BracketHeightBelow(uint32_t lowest) {
  // Same as taking 1536 off the lower of lowest and 0x87FFD00: 0x87FF900 gives 0x87FF300, and
  // anything from 0x87FFD00 up gives 0x87FF700. The result stays under the limit in
  // IsBracketBelow, so placing a bracket below doesn't flip its side.
  return lowest >= 0x87FFD00u ? 0x87FF700u : lowest - 1536;
}

uint32_t CTupletChunkData::BracketHeightAbove(uint32_t highest) {
  // The bracket clears the highest member by 768 but doesn't come lower than 0x8800E00, which is
  // reached with a highest of 0x8800B00. That floor lies above the limit in IsBracketBelow, so the
  // side is kept here too.
  const uint32_t h = highest + 768;
  return h <= 0x8800E00u ? 0x8800E00u : h;
}

bool CTupletChunkData::DeleteUndoable(CUndoTransaction* transaction, int32_t flag) {
  if (spanning::RecordsUndo(transaction)) {
    if (!GetLongChunkOperationFactory()) return false;
    transaction->Begin(kDeleteTupletText);
    // Undoing the deletion makes a default tuplet; these give back its settings.
    spanning::ChangeVoice(transaction, *this, -1);
    // Numbers, text and heights are set to what they already are: nothing changes now, but the
    // values are recorded for the way back.
    ChangeData(transaction, m_actualCount, m_normalCount, m_text);
    SetParamUndoable(transaction, 0, m_heights[0]);
    SetParamUndoable(transaction, 1, m_heights[1]);
    ChangeVisibility(transaction, false);
    const bool ok = CLongChunkData::DeleteUndoable(transaction, flag);
    transaction->End();
    return ok;
  }
  // The chunks forget the tuplet before the base class deletes it, so none is left pointing at it.
  ClearMembers();
  return CLongChunkData::DeleteUndoable(transaction, flag);
}

int32_t CTupletChunk::GetToolId() const {
  const auto* data = static_cast<const CTupletChunkData*>(GetData());
  return data ? TupletToolId(data->GetActualCount(), data->GetNormalCount()) : 0;
}

// ---- Placement, style and pieces ------------------------------------------------------------------

namespace {
constexpr uint32_t kSettingBracketStyle = 8208;
constexpr uint32_t kSettingNumberInside = 8209;
constexpr int32_t kStyleFlat = 0;
constexpr int32_t kStyleNone = 3;
IPropertiesOwner* SettingsOf(const CLongChunkData& mark) {
  // The settings are those of the bar where the tuplet starts; without a start anchor in a bar
  // there are none, and callers use their defaults.
  CLongChunkEnd* start = mark.GetStartAnchor();
  IChunkMeasure* bar = start ? start->GetMeasure() : nullptr;
  return bar ? bar->GetProperties() : nullptr;
}
}  // namespace

bool CTupletChunkData::SetParamUndoable(CUndoTransaction* transaction, int32_t index, uint32_t word) {
  if (index != 0 && index != 1) return false;
  // Heights 0 and 1 are properties 1 and 2. Without an open step the word is set directly.
  if (transaction && transaction->IsOpen()) return ChangeProperty(transaction, index + 1, static_cast<int32_t>(word));
  SetParam(index, word);
  return true;
}

void CTupletChunkData::PlaceBracket(CUndoTransaction* transaction) {
  if (m_members.empty()) return;
  uint32_t word;
  // The side is read from the present heights and kept; what changes is the distance from the
  // members.
  if (IsBracketBelow()) {
    auto lowest = static_cast<uint32_t>(m_members.front()->GetLowerY(false));
    for (const CDurationChunk* m : m_members) lowest = std::min(lowest, static_cast<uint32_t>(m->GetLowerY(false)));
    word = BracketHeightBelow(lowest);
  } else {
    uint32_t highest = 0;
    for (const CDurationChunk* m : m_members) highest = std::max(highest, static_cast<uint32_t>(m->GetUpperY(false)));
    // No member gave a height, so the bracket stays where it is.
    if (highest == 0) return;
    word = BracketHeightAbove(highest);
  }
  // Both ends get the same height, so a bracket placed this way is level even in a style that can
  // slope.
  SetParamUndoable(transaction, 0, word);
  SetParamUndoable(transaction, 1, word);
}

int32_t CTupletChunkData::GetBracketStyle() const {
  IPropertiesOwner* settings = SettingsOf(*this);
  const int32_t style = settings ? settings->GetPrefInt(kSettingBracketStyle) : kStyleFlat;
  return std::clamp(style, 0, 3);
}

bool CTupletChunkData::IsNumberInside() const {
  IPropertiesOwner* settings = SettingsOf(*this);
  return settings && settings->GetPrefBool(kSettingNumberInside);
}

void CTupletChunk::Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t) {
  CTupletChunkData* tuplet = GetTuplet();
  if (!rect || !tuplet) return;
  const int32_t style = tuplet->GetBracketStyle();
  const int32_t unit = rect->GetUnitSize();
  const auto start = static_cast<int32_t>(tuplet->GetParam(0));
  // Styles 0 and 3 have a single height, the first one, at both ends; styles 1 and 2 use one for
  // each end. AddHitRects, AddHandles and DragEdit follow the same rule and must change with it.
  const auto end = static_cast<int32_t>(tuplet->GetParam(style == kStyleFlat || style == kStyleNone ? 0 : 1));
  painter.BeginObject(flags | (IsSelected() ? 1 : 0), tuplet->GetVoice(), 0);
  painter.DrawTupletBracket(rect->left - GetLengthBefore(unit), start, rect->left, rect->right,
                            rect->right + GetLengthAfter(unit), end, tuplet->GetText(), style, false,
                            tuplet->IsNumberInside());
  painter.EndObject(1);
}

void CTupletChunk::AddHitRects(CHitPool& pool, int32_t left, int32_t unit, std::vector<int32_t>& list,
                               int32_t extra) {
  CTupletChunkData* tuplet = GetTuplet();
  if (!tuplet) return;
  const int32_t style = tuplet->GetBracketStyle();
  const auto a = static_cast<int32_t>(tuplet->GetParam(0));
  const auto b = static_cast<int32_t>(tuplet->GetParam(style == kStyleFlat || style == kStyleNone ? 0 : 1));
  const int32_t right = left + xEnd + (IsLastChunk() ? tuplet->GetEndMargin(unit) : 0);
  const int32_t index = pool.NewRect();
  CHitRect* rect = pool.Get(index);
  // The area reaches 512 beyond the higher and the lower end: heights of 0x8800E00 and 0x8801000
  // give a band from 0x8800C00 to 0x8801200.
  rect->Set(this, left + xStart, std::max(a, b) + 512, right, std::min(a, b) - 512, left + xStart);
  rect->flags = extra;
  list.push_back(index);
}

void CTupletChunk::AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) {
  CTupletChunkData* tuplet = GetTuplet();
  if (!tuplet) return;
  const int32_t unit = rect.GetUnitSize();
  const int32_t style = tuplet->GetBracketStyle();
  auto add = [&](int32_t x, int32_t word, int32_t kind, int32_t margin) {
    const int32_t index = pool.NewHandle();
    CEditHandle* handle = pool.Get(index);
    handle->Set(x, word, 3, this, kind);
    handle->margin = margin;
    handle->flags |= 2;
    handleList.push_back(index);
  };
  // Kind 1 moves the start anchor, kind 2 the end anchor (the general piece drag).
  if (IsFirstChunk()) add(rect.left, static_cast<int32_t>(tuplet->GetParam(0)), 1, GetStartMargin(unit));
  if (IsLastChunk())
    add(rect.right, static_cast<int32_t>(tuplet->GetParam(style == kStyleFlat || style == kStyleNone ? 0 : 1)), 2,
        GetEndMargin(unit));
}

void CTupletChunk::DragEdit(CEditHandle& handle, int32_t x, int32_t y, CUndoTransaction* transaction) {
  CTupletChunkData* tuplet = GetTuplet();
  if (!tuplet) return;
  const int32_t style = tuplet->GetBracketStyle();
  // With a single height either handle moves both words, so the two ends stay level.
  if (style == kStyleFlat || style == kStyleNone) {
    tuplet->SetParamUndoable(transaction, 0, static_cast<uint32_t>(y));
    tuplet->SetParamUndoable(transaction, 1, static_cast<uint32_t>(y));
  } else if (handle.kind == 1) {
    tuplet->SetParamUndoable(transaction, 0, static_cast<uint32_t>(y));
  } else if (handle.kind == 2) {
    tuplet->SetParamUndoable(transaction, 1, static_cast<uint32_t>(y));
  }
  CLongChunk::DragEdit(handle, x, y, transaction);
}
