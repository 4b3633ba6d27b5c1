/*
 * Links chunks to measures and events by the two-sided handshake the chunk bases expect: each side
 * calls the other until the chunk's pointer and the container's list agree. Calls that matter to a
 * test are counted or logged, and many other overrides return fixed answers. TestOperationFactory
 * registers itself for its lifetime and turns edits into LambdaOps, which change the live chunks
 * directly. Chunks must therefore outlive the operations made for them, and a test using a plain
 * FakeMeasure has to free its chunks with DeleteChunks.
 */
#pragma once
// Small stand-ins for the measure, the vertical event, the staff row and the undo
// operations, so the chunk bases can be exercised on their own.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "score/model/DurationChunk.h"
#include "score/model/HitPool.h"
#include "score/model/MeasureChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/UndoTransaction.h"

namespace fakes {

constexpr uint32_t kTestTag = ruz::MakeTag("text");

class FakeMeasure : public CScoreObject, public IChunkMeasure {
 public:
  explicit FakeMeasure(uint32_t id, int32_t barDuration = 172032)
      : CScoreObject(ruz::MakeTag("meas"), id), barDuration(barDuration) {}
  // Frees no chunks. They belong to whoever made them until DeleteChunks is called.
  ~FakeMeasure() override = default;

  uint32_t GetMeasureId() const override { return GetObjectId(); }
  CStaff* GetStaff() const override { return staff; }
  CMidiMeasure* GetMidiMeasure() const override { return nullptr; }
  int32_t GetBarDuration() const override { return barDuration; }
  int32_t GetSystemLeadWidth() const override { return lead; }
  int32_t GetSystemContentWidth() const override { return content; }
  int32_t GetSystemIndex() const override { return columnIndex; }
  IChunkMeasure* GetNextInStaff() const override { return next; }
  IChunkMeasure* GetPrevInStaff() const override { return prev; }
  // The first call offers the measure to the chunk. If the chunk accepts, it calls AddChunk again,
  // and in that inner call AttachToMeasure returns false, so the insertion happens there and the
  // outer call just returns.
  bool AddChunk(CMeasureChunk* chunk) override {
    if (chunk->AttachToMeasure(this)) return true;  // came back here through the chunk
    // Guards against listing a chunk twice, which would make DeleteChunks delete it twice.
    if (std::find(chunks.begin(), chunks.end(), chunk) == chunks.end()) chunks.push_back(chunk);
    SortChunks();
    return true;
  }
  // Mirrors AddChunk. While the chunk still names this measure, the request goes to the chunk; the
  // call that comes back after it has let go takes it off the list and does any deletion, so that
  // happens only once.
  bool RemoveChunk(CMeasureChunk* chunk, bool deleteChunk, CScoreObjectList* removed) override {
    // The chunk side calls back here once it has let go.
    if (chunk->GetMeasure() == this) return chunk->DetachFromMeasure(this, deleteChunk, removed);
    chunks.erase(std::remove(chunks.begin(), chunks.end(), chunk), chunks.end());
    if (removed) removed->push_back(chunk);
    if (deleteChunk) delete chunk;
    return true;
  }
  // The sort is stable, so chunks at the same position keep the order in which they were added.
  void SortChunks() override {
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const CMeasureChunk* a, const CMeasureChunk* b) { return a->GetPosition() < b->GetPosition(); });
  }
  void ApplyClefAndKeyContext() override {}
  // Computes nothing; it only counts how often timing was asked for.
  void ComputeVerticalTimes(int32_t) override { ++timingPasses; }
  // Walks back from the chunk before the given one; tag 0 accepts any chunk. A null or unlisted
  // start makes the search begin at the end, so it returns the last match in the measure.
  CMeasureChunk* FindPrevChunk(const CMeasureChunk* before, uint32_t tag) const override {
    auto it = std::find(chunks.begin(), chunks.end(), before);
    while (it != chunks.begin()) {
      --it;
      if (tag == 0 || (*it)->GetTag() == tag) return *it;
    }
    return nullptr;
  }
  // A null start searches from the first chunk. Unlike FindPrevChunk, a start that is not in this
  // measure gives null.
  CMeasureChunk* FindNextChunk(const CMeasureChunk* after, uint32_t tag) const override {
    auto it = after ? std::find(chunks.begin(), chunks.end(), after) : chunks.begin();
    // Steps past the start itself, so that a chunk is not returned as its own successor.
    if (after && it != chunks.end()) ++it;
    else if (after) return nullptr;
    for (; it != chunks.end(); ++it)
      if (tag == 0 || (*it)->GetTag() == tag) return *it;
    return nullptr;
  }
  // Writes at once and ignores the transaction, so nothing can be undone. The index wraps within
  // the eight entries: 9 writes entry 1.
  void SetParamUndoable(CUndoTransaction*, int32_t index, int32_t value) override { params[index & 7] = value; }
  IPropertiesOwner* GetProperties() const override { return nullptr; }

  // Deletes the chunks it still holds, as the real measure owns them.
  void DeleteChunks() {
    std::vector<CMeasureChunk*> all;
    // Emptying the list first means that a chunk calling RemoveChunk while it is being deleted
    // cannot disturb the loop, which runs over the local copy.
    all.swap(chunks);
    for (CMeasureChunk* c : all) delete c;
  }

  int32_t barDuration;
  // Left of the bar's content: x = 20100 on the page is position 20000 when the bar starts at 0.
  int32_t lead = 100;
  int32_t content = 32768;
  int32_t columnIndex = 0;
  CStaff* staff = nullptr;
  // Neighbours are set by hand and not kept in step: setting next here does not set prev on the
  // other measure.
  FakeMeasure* next = nullptr;
  FakeMeasure* prev = nullptr;
  std::vector<CMeasureChunk*> chunks;
  int timingPasses = 0;
  int32_t params[8] = {};
};

class TestMeasureChunk : public CMeasureChunk {
 public:
  explicit TestMeasureChunk(uint32_t id, uint32_t tag = ruz::MakeTag("clef")) : CMeasureChunk(tag, id) {}
  // Paints nothing and does not touch the painter. The flags are kept in call order, one entry per
  // drawn rectangle.
  void Draw(CScorePainter&, CHitRect* rect, int32_t flags, int32_t) override { drawnFlags.push_back(flags); }
  int32_t GetToolId() const override { return 0; }
  void AddHitRects(CHitPool&, int32_t, int32_t, std::vector<int32_t>&, int32_t) override {}
  // With acceptsAll off, each position is refused and the current one is offered instead, so a
  // move has nowhere to go. The substitute may be null.
  bool CanSetPosition(int32_t position, int32_t* substitute) const override {
    if (acceptsAll) return true;
    if (substitute) *substitute = GetPosition();
    return false;
  }
  bool acceptsAll = true;
  std::vector<int32_t> drawnFlags;
};

class TestSimplePosChunk : public CMeasureSimplePosChunk {
 public:
  explicit TestSimplePosChunk(uint32_t id, uint32_t placement = 0x8801000)
      : CMeasureSimplePosChunk(id, kTestTag, placement) {}
  void Draw(CScorePainter&, CHitRect*, int32_t, int32_t) override {}
  int32_t GetToolId() const override { return 0; }
  void AddHitRects(CHitPool&, int32_t, int32_t, std::vector<int32_t>&, int32_t) override {}
};

class FakeEvent : public CVerticalEventChunk {
 public:
  explicit FakeEvent(uint32_t id, int32_t time = 0) : CVerticalEventChunk(id), time(time) {}
  int32_t GetTime() const override { return time; }
  int32_t GetGraceReduction() const override { return graceReduction; }
  bool IsGrace() const override { return grace; }
  // A slot outside the range reads as empty, yet IsVoiceSlotFree reports it as not free, so a null
  // here does not mean that a voice can go in.
  CDurationChunk* GetVoiceChunk(int32_t slot) const override {
    return slot >= 0 && slot < kVoiceSlots ? slots[slot] : nullptr;
  }
  bool IsVoiceSlotFree(int32_t slot) const override { return slot >= 0 && slot < kVoiceSlots && !slots[slot]; }
  bool AddVoice(CDurationChunk* chunk, int32_t& voice) override;
  // Clears the slot only; the chunk's own pointer to the event is left for the chunk to reset.
  void RemoveVoice(CDurationChunk* chunk) override {
    for (auto& s : slots)
      if (s == chunk) s = nullptr;
  }
  void MoveVoice(CDurationChunk* chunk, int32_t newSlot, int32_t oldSlot) override;
  void FollowPermanentVoice(CUndoTransaction*, int32_t) override {}
  void Relayout() override { ++relayouts; }
  CMeasureChunk* GetGoverningDynamics() const override { return nullptr; }
  void Draw(CScorePainter&, CHitRect*, int32_t, int32_t) override {}
  int32_t GetToolId() const override { return 0; }
  void AddHitRects(CHitPool&, int32_t, int32_t, std::vector<int32_t>&, int32_t) override {}

  int32_t time;
  int32_t graceReduction = 0;
  bool grace = false;
  int relayouts = 0;
  // Null marks a free slot. The event does not delete the chunks held here.
  CDurationChunk* slots[kVoiceSlots] = {};
};

class TestDurationChunk : public CDurationChunk {
 public:
  TestDurationChunk(uint32_t id, int32_t code, int32_t dots = 0, uint32_t tag = ruz::MakeTag("rest"))
      : CDurationChunk(tag, id, code, dots) {}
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
  // The low bit picks the entry, so -1 and 1 mean the same neighbour.
  CDurationChunk* GetTiedChunk(int32_t direction) const override { return tied[direction & 1]; }
  uint32_t GetPositionWord() const override { return 0x88004; }
  uint32_t GetPositionWord2() const override { return 0x88004; }
  void MovePositionUndoable(CUndoTransaction*, int32_t) override {}
  bool IsUpFlagSet() const override { return false; }
  bool IsFlag2Set() const override { return false; }
  bool IsFlag3Set() const override { return true; }
  // A chunk that is in no event counts as not grace; without the null check, asking a detached
  // chunk would crash.
  bool IsInGraceEvent() const override { return GetVerticalEvent() && GetVerticalEvent()->IsGrace(); }
  bool HasTremoloPartner() const override { return tremolo; }
  void Draw(CScorePainter&, CHitRect*, int32_t, int32_t) override {}
  int32_t GetToolId() const override { return 0; }

  CDurationChunk* tied[2] = {nullptr, nullptr};
  bool tremolo = false;
};

// A chunk that does not yet name this event is sent through SetVerticalEvent, and voice is not
// written on that path. The slot is filled only by a call made once the chunk names the event.
// Defined inline because several test files include this header.
inline bool FakeEvent::AddVoice(CDurationChunk* chunk, int32_t& voice) {
  if (chunk->GetVerticalEvent() != this) return chunk->SetVerticalEvent(this);
  // A voice of -1 asks for the first free slot, and the caller gets the chosen number back through
  // the reference.
  if (voice == -1) voice = GetFirstFreeSlot();
  // Refuses an occupied or out-of-range slot before anything is changed, so a failed call leaves
  // the slots as they were.
  if (voice < 0 || voice >= kVoiceSlots || slots[voice]) return false;
  slots[voice] = chunk;
  chunk->SetVoiceRaw(voice);
  return true;
}

// Swaps with whatever holds the new slot. Moving A from slot 0 to slot 2, where B sits, puts B in
// slot 0 with voice 0 and A in slot 2 with voice 2. A negative oldSlot means that the chunk leaves
// no slot behind. newSlot is used unchecked and must be valid.
inline void FakeEvent::MoveVoice(CDurationChunk* chunk, int32_t newSlot, int32_t oldSlot) {
  CDurationChunk* other = slots[newSlot];
  if (other && oldSlot >= 0) {
    other->SetVoiceRaw(oldSlot);
    slots[oldSlot] = other;
  } else if (oldSlot >= 0) {
    // The target was empty, so the old slot is vacated; otherwise the chunk would sit in two
    // slots.
    slots[oldSlot] = nullptr;
  }
  slots[newSlot] = chunk;
  chunk->SetVoiceRaw(newSlot);
}

class FakeTuplet : public IDurationTuplet {
 public:
  FakeTuplet(int32_t normal, int32_t actual) : normal(normal), actual(actual) {}
  int32_t GetNormalCount() const override { return normal; }
  int32_t GetActualCount() const override { return actual; }
  // Counts the call but drops nothing. The member count stays 1 and the first and last members
  // stay null whatever happens.
  void RemoveMember(CDurationChunk* chunk) override { ++removals; }
  int32_t GetMemberCount() const override { return 1; }
  CDurationChunk* GetFirstMember() const override { return nullptr; }
  CDurationChunk* GetLastMember() const override { return nullptr; }
  CMeasureChunk* GetStartAnchor() const override { return nullptr; }
  CMeasureChunk* GetEndAnchor() const override { return nullptr; }
  int32_t GetVoice() const override { return 0; }
  void ChangeVoiceUndoable(CUndoTransaction*, int32_t) override {}
  int32_t normal, actual;
  int removals = 0;
};

// A staff row holding measures in order.
class FakeRow : public IStaffRow {
 public:
  CStaff* GetStaff() const override { return staff; }
  // Logs the index so that a test can see which entries were released, and in what order.
  void RemoveHitRef(int32_t index, int32_t) override { removedHits.push_back(index); }
  void RemoveHandleRef(int32_t index) override { removedHandles.push_back(index); }
  int32_t GetLineDistance() const override { return 200; }
  bool IsOssiaRow() const override { return false; }
  int32_t GetLeftX() const override { return 0; }
  // Returns x unchanged whichever measure is asked about, as if every bar began at x = 0 of the
  // row.
  bool GetXInMeasure(const IChunkMeasure*, int32_t x, int32_t& xInBar) const override {
    xInBar = x;
    return true;
  }
  // The first measure is found at any x. With no measures the result is null, though xInBar is
  // still set.
  IChunkMeasure* FindMeasureAtX(int32_t x, int32_t& xInBar) const override {
    xInBar = x;
    return measures.empty() ? nullptr : measures.front();
  }
  IChunkMeasure* GetFirstMeasure() const override { return measures.empty() ? nullptr : measures.front(); }
  IChunkMeasure* GetLastMeasure() const override { return measures.empty() ? nullptr : measures.back(); }
  void MoveHandleGroup(const CEditHandle&, int32_t, int32_t, CUndoTransaction*) override {}
  const void* SelectOnPainter(CScorePainter&) const override { return nullptr; }
  void RestorePainterStaff(CScorePainter&, const void*) const override {}
  bool IsOutsideClip(CScorePainter&, const CHitRect&) const override { return false; }

  CStaff* staff = nullptr;
  std::vector<IChunkMeasure*> measures;
  std::vector<int32_t> removedHits;
  std::vector<int32_t> removedHandles;
};

// An operation that applies a change to live objects (the real operations address their
// targets by id paths).
class LambdaOp : public COperation {
 public:
  LambdaOp(std::string name, std::function<void()> apply, std::function<void()> revert)
      : COperation(std::move(name)), m_apply(std::move(apply)), m_revert(std::move(revert)) {}
  // The inverse is a new operation with the two functions swapped, so inverting twice gives back
  // the original action. The name gains its suffix each time.
  std::unique_ptr<COperation> CreateInverse() const override {
    return std::make_unique<LambdaOp>(GetName() + " - inverted", m_revert, m_apply);
  }
  bool Execute() override {
    m_apply();
    return true;
  }

 private:
  std::function<void()> m_apply, m_revert;
};

// Builds LambdaOps and logs their names.
class TestOperationFactory : public IChunkOperationFactory {
 public:
  // The factory is global, so a test must keep this object alive while it makes undoable edits.
  TestOperationFactory() { SetChunkOperationFactory(this); }
  // Leaves no factory registered, even if another one was set before, so two of these should not
  // overlap.
  ~TestOperationFactory() override { SetChunkOperationFactory(nullptr); }

  // The name is logged when the operation is made, not when it runs. Inverses come from
  // CreateInverse and do not pass through here, so they add no entry.
  std::unique_ptr<COperation> Make(const std::string& name, std::function<void()> apply, std::function<void()> revert) {
    log.push_back(name);
    return std::make_unique<LambdaOp>(name, std::move(apply), std::move(revert));
  }
  std::unique_ptr<COperation> MeasureChunkMove(CMeasureChunk& c, int32_t position) override {
    // Read now, before the operation runs; inside the revert function it would already be the new
    // position.
    const int32_t old = c.GetPosition();
    return Make("move " + std::to_string(position), [&c, position] { c.SetPositionRaw(position); },
                [&c, old] { c.SetPositionRaw(old); });
  }
  std::unique_ptr<COperation> MeasureChunkChangeMeasure(CMeasureChunk& c, IChunkMeasure& to) override {
    IChunkMeasure* from = c.GetMeasure();
    // Detaches without deleting and then attaches, so the same chunk object goes both ways. The
    // operation keeps a copy of this function, which refers to the chunk itself.
    auto move = [&c](IChunkMeasure* a, IChunkMeasure* b) {
      c.DetachFromMeasure(a, false, nullptr);
      c.AttachToMeasure(b);
    };
    return Make("change measure", [=, &to] { move(from, &to); }, [=, &to] { move(&to, from); });
  }
  std::unique_ptr<COperation> MeasureChunkDel(CMeasureChunk& c) override {
    // Only the name is logged; the chunk stays in its measure.
    return Make("delete", [] {}, [] {});
  }
  std::unique_ptr<COperation> HideChunk(CChunk& c, bool hidden) override {
    // The earlier state is restored, not the opposite of the new one: undoing a hide on a chunk
    // that was already hidden keeps it hidden.
    const bool old = c.IsHidden();
    return Make(hidden ? "hide" : "show", [&c, hidden] { c.SetHidden(hidden); }, [&c, old] { c.SetHidden(old); });
  }
  std::unique_ptr<COperation> MeasureChunkSimplePosPitch(CMeasureSimplePosChunk& c, uint32_t placement) override {
    const uint32_t old = c.GetPlacement();
    return Make("placement", [&c, placement] { c.SetPlacementRaw(placement); }, [&c, old] { c.SetPlacementRaw(old); });
  }
  std::unique_ptr<COperation> MeasureChunkSetUncommonName(CMeasureChunk& c, const std::string& text) override {
    // Reverting does nothing, so the new text stays after an undo.
    return Make("name", [&c, text] { c.SetUncommonName(text); }, [] {});
  }
  std::unique_ptr<COperation> StemParamChg(CDurationChunk& c, int32_t index, int32_t value) override {
    const int32_t old = c.GetProperty(index);
    // Setting index 3 to 1 is logged as "param 3=1", which lets a test compare both numbers as
    // text.
    return Make("param " + std::to_string(index) + "=" + std::to_string(value),
                [&c, index, value] { c.SetProperty(index, value); }, [&c, index, old] { c.SetProperty(index, old); });
  }
  std::unique_ptr<COperation> DurationChunkVoice(CDurationChunk& c, int32_t voice) override {
    return Make("voice", [] {}, [] {});
  }
  std::unique_ptr<COperation> DurationChunkPermanentVoice(CDurationChunk& c, int32_t voice) override {
    const int32_t old = c.GetPermanentVoice();
    return Make("permanent voice", [&c, voice] { c.SetPermanentVoiceRaw(voice); },
                [&c, old] { c.SetPermanentVoiceRaw(old); });
  }
  std::unique_ptr<COperation> DurationChunkChangeVe(CDurationChunk&, CVerticalEventChunk&, int32_t slot) override {
    // Moves nothing; the slot appears in the logged name so that a test can check which one was
    // chosen.
    return Make("change event " + std::to_string(slot), [] {}, [] {});
  }
  std::unique_ptr<COperation> HideDurationChunk(CDurationChunk& c, bool hidden) override {
    // Unlike HideChunk, reverting this leaves the hidden state as it was set.
    return Make("hide duration", [&c, hidden] { c.SetHidden(hidden); }, [] {});
  }

  // Names in the order the operations were made, including any that were not executed.
  std::vector<std::string> log;
};

}  // namespace fakes
