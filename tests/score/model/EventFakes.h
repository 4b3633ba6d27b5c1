/*
 * Gives clef, key, note and event chunks enough surroundings to be tested without a real score.
 * ContextMeasure works out the clef in force from its sorted chunk list and passes clef and
 * accidentals on to its events, while TestVoice and FakeTie supply voices and ties with plain
 * settable state. ReadAll turns written records back into objects, which the caller then has to
 * delete. ResolveAll comes after it, since links can be connected only once the objects exist.
 */
#pragma once
// A measure that answers the context questions of clefs, signatures and events, a voice
// chunk with a settable pitch range and stem direction, and a record reader.
#include <list>
#include <map>
#include <memory>

#include "ModelFakes.h"
#include "files/RuzChunkFactory.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/VerticalEventChunk.h"

namespace fakes {

class ContextMeasure : public FakeMeasure {
 public:
  explicit ContextMeasure(uint32_t id, int32_t barDuration = 172032) : FakeMeasure(id, barDuration) {}
  // Deletes the chunks here because FakeMeasure's destructor leaves them alone. The object is
  // still a ContextMeasure at this point, so a call from a dying chunk reaches these overrides.
  ~ContextMeasure() override { DeleteChunks(); }
  int32_t GetMinGapPosition() const override { return minGap; }
  // The last clef in list order at or before the position wins, so the list must be sorted. With
  // clefs at 0 and 5000, position 4999 gives the first and 5000 the second; with none that early,
  // the opening clef is returned, which may be null.
  CClefChunk* GetClefAt(int32_t position) const override {
    CClefChunk* found = opening;
    for (CMeasureChunk* c : chunks)
      if (c->GetTag() == CClefChunk::kTag && c->GetPosition() <= position) found = static_cast<CClefChunk*>(c);
    return found;
  }
  int32_t GetLineCount() const override { return lines; }
  CKeySignatureChunk* GetKeySignature() const override { return key; }
  void SetKeySignatureLink(CKeySignatureChunk* k) override { key = k; }
  void SetOpeningClefLink(CClefChunk* clef) override { opening = clef; }
  // The running accidental state starts from the key and passes through the events.
  void ApplyClefAndKeyContext() override {
    ++contextPasses;
    // Starts at all zeros, which is also what the first event sees when there is no key.
    AccidentalMap running{};
    if (key) key->ApplyToAccidentalMap(running.data());
    for (CMeasureChunk* c : chunks)
      if (auto* event = dynamic_cast<CVeBaseChunk*>(c)) {
        event->SetClef(GetClefAt(event->GetPosition()));
        event->ApplyAccidentalState(running);
      }
  }
  int32_t GetPercussionKey(int32_t code) const override {
    // The 25 codes map to table entries 0 to 24: code 557052 reads entry 4. A code outside the
    // range gives 0, the same as an entry that was not filled in.
    return code >= 557048 && code <= 557072 ? percussion[size_t(code - 557048)] : 0;
  }
  int32_t FindPercussionPosition(int32_t k) const override {
    // The first match wins. Looking up key 0 finds the first unfilled entry, so a table left at
    // its defaults answers 557048 and not -1.
    for (size_t i = 0; i < 25; ++i)
      if (percussion[i] == k) return 557048 + int32_t(i);
    return -1;
  }
  IChunkMeasure* GetMeasureAbove() const override { return above; }
  IChunkMeasure* GetMeasureBelow() const override { return below; }
  std::array<int32_t, 25> percussion{};
  IChunkMeasure* above = nullptr;
  IChunkMeasure* below = nullptr;
  IChunkMeasure* GetNextInStaff() const override { return next; }

  int32_t minGap = 0;
  int32_t lines = 5;
  CKeySignatureChunk* key = nullptr;
  CClefChunk* opening = nullptr;
  int contextPasses = 0;
};

class TestVoice : public CDurationChunk {
 public:
  TestVoice(uint32_t id, int32_t code = 4, uint32_t tag = ruz::MakeTag("stem"), int32_t high = 0x88004,
            int32_t low = 0x88004, bool down = false)
      : CDurationChunk(tag, id, code, 0), high(high), low(low), down(down) {}
  void UnhighlightAll() override { Unhighlight(); }
  bool AddNote(CNoteBaseChunk*) override { return false; }
  void RemoveNote(CNoteBaseChunk*) override {}
  bool CanHoldNotes() const override { return false; }
  int32_t GetLeftOverhang() const override { return 0; }
  int32_t GetDotOffset() const override { return 0; }
  void AddHitRects(CHitPool&, int32_t, int32_t, int32_t, std::vector<int32_t>&) override {}
  CNoteBaseChunk* CreateNote(uint32_t) override { return nullptr; }
  int32_t GetUpperY(bool) const override { return 0; }
  int32_t GetLowerY(bool) const override { return 0; }
  CLongTremoloChunkData* GetTremoloData() const override { return nullptr; }
  bool IsFirstTremoloStem() const override { return false; }
  // Only the low bit counts, so directions 1 and -1 both read the second entry.
  CDurationChunk* GetTiedChunk(int32_t direction) const override { return tied[direction & 1]; }
  uint32_t GetPositionWord() const override { return uint32_t(high); }
  uint32_t GetPositionWord2() const override { return uint32_t(low); }
  void MovePositionUndoable(CUndoTransaction*, int32_t) override {}
  bool IsUpFlagSet() const override { return !down; }
  bool IsFlag2Set() const override { return false; }
  bool IsFlag3Set() const override { return true; }
  bool IsStemDown() const override { return down; }
  bool IsInGraceEvent() const override { return GetVerticalEvent() && GetVerticalEvent()->IsGrace(); }
  void Draw(CScorePainter&, CHitRect*, int32_t, int32_t) override {}
  int32_t GetToolId() const override { return 0; }

  int32_t high, low;
  bool down;
  CDurationChunk* tied[2] = {nullptr, nullptr};
};

class FakeTie : public INoteLink {
 public:
  // Both notes must exist. The start note takes the tie with false and returns it from GetTie(1);
  // the end note takes it with true and returns it from GetTie(0).
  FakeTie(CNoteChunk* from, CNoteChunk* to) : from(from), to(to) {
    from->SetTie(this, false);
    to->SetTie(this, true);
  }
  // A note is cleared only while it still names this tie, so a newer tie set on it survives. The
  // null checks cover notes already dropped through RemoveNote.
  ~FakeTie() override {
    if (from && from->GetTie(1) == this) from->SetTie(nullptr, false);
    if (to && to->GetTie(0) == this) to->SetTie(nullptr, true);
  }
  CNoteChunk* GetStartNote() const override { return from; }
  CNoteChunk* GetEndNote() const override { return to; }
  void RemoveNote(CNoteChunk* note) override {
    if (note == from) from = nullptr;
    if (note == to) to = nullptr;
  }
  bool DeleteUndoable(CUndoTransaction*) override { return true; }
  CNoteChunk* from;
  CNoteChunk* to;
};

// Reads every record of the writer with the table; the objects in file order.
inline std::list<CScoreObject*> ReadAll(const RuzStreamWriter& writer, const RuzObjectTable& table,
                                        uint16_t version = 585) {
  auto reader = RuzStreamReader::FromWriter(writer);
  reader->SetVersion(version);
  std::list<CScoreObject*> objects;
  // A failed expectation is reported but does not stop the function, so the objects read so far
  // still reach the caller.
  EXPECT_EQ(RuzChunkFactory::ReadObjects(objects, *reader, table), RuzReadStatus::Complete);
  return objects;
}

// Resolves the link tables of the objects against each other and the extra objects.
inline void ResolveAll(const std::list<CScoreObject*>& objects, std::initializer_list<CScoreObject*> extra = {}) {
  CScoreObjectIdMap map;
  // Every object is entered before any link is resolved, so a record may refer to one that comes
  // later in the file.
  for (CScoreObject* o : objects) map[o->GetObjectId()] = o;
  // Extra objects serve only as link targets; their own tables are not resolved. One sharing an id
  // with a read object replaces it in the map.
  for (CScoreObject* o : extra) map[o->GetObjectId()] = o;
  for (CScoreObject* o : objects) o->ResolveLinkTable(map);
}

}  // namespace fakes
