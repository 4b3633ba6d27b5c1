#pragma once
// Pedal lines: a bracket below the staff from the pedal-down step to the pedal-up step, with
// notches where the pedal is released and pressed again (kind 8). The steps ('ped^') are bar
// chunks that send the sustain controller to the staff's four voices; on a braced staff group
// each step is mirrored on the other staves ('lpv~') so the whole instrument sustains.
#include <vector>

#include "score/model/ControlChange.h"
#include "score/spanning/LongChunk.h"

class CLongPedalStepChunk;
class CLongPedalStepVisitingChunk;

class CLongPedalChunkData : public CLongChunkData {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("ped-");
  static constexpr uint32_t kPieceTag = ruz::MakeTag("ped~");
  static constexpr int32_t kPlainLine = 7;
  static constexpr int32_t kWithChanges = 8;
  static constexpr uint32_t kDefaultWord = 0x87ff000;
  static constexpr int32_t kDefaultHeight = 2304;

  CLongPedalChunkData(uint32_t id, int32_t kind);
  // The steps lose their pedal (and their controller events); they stay in their bars.
  ~CLongPedalChunkData() override;

  // CScoreObject
  bool SaveSelection() override;
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;

  // CLongChunkData
  void RebuildChunks() override;
  void UpdateChunkExtents() override;
  bool IsComplete() const override { return m_steps.size() >= 2; }
  void AttachEnd(CLongChunkEnd*) override {}
  void DetachEnd(CLongChunkEnd* anchor) override;
  int32_t GetKind() const override { return m_kind; }
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t flag) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  bool HasBasePitch() const override { return true; }
  uint32_t GetBasePitchEx() const override { return m_word; }
  void SetBasePitchEx(uint32_t word) override { m_word = word; }
  bool HasEditableProperty() const override { return true; }
  int32_t GetProperty0() const override { return m_height; }
  void SetProperty0(int32_t value) override { m_height = value; }
  CLongChunk* CreatePiece(uint32_t id) override;
  void CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) override;

  // Joins the step (kept in order) and makes the controller events of every step again.
  void AddStep(CLongPedalStepChunk* step);
  void RemoveStep(CLongPedalStepChunk* step);
  const std::vector<CLongPedalStepChunk*>& GetSteps() const { return m_steps; }
  // By bar column, then position (stable).
  void SortSteps();
  bool IsFirstStep(const CLongPedalStepChunk* step) const { return !m_steps.empty() && m_steps.front() == step; }
  bool IsLastStep(const CLongPedalStepChunk* step) const { return !m_steps.empty() && m_steps.back() == step; }
  // The steps that stand in the piece's bar (after the last extent update).
  std::vector<CLongPedalStepChunk*> StepsOfPiece(const CLongChunk* piece) const;
  int32_t GetTotalLength() const { return m_total; }

 private:
  void RefreshStepEvents();

  std::vector<CLongPedalStepChunk*> m_steps;
  // Per piece, in piece order: the steps of its bar.
  std::vector<std::vector<CLongPedalStepChunk*>> m_pieceSteps;
  int32_t m_kind;
  uint32_t m_word = kDefaultWord;
  int32_t m_height = kDefaultHeight;
  int32_t m_total = 1;
};

class CLongPedalChunk : public CLongChunk {
 public:
  CLongPedalChunk(uint32_t id, CLongPedalChunkData* data) : CLongChunk(id, CLongPedalChunkData::kPieceTag, data) {}
  CLongPedalChunkData* GetPedal() const { return static_cast<CLongPedalChunkData*>(GetData()); }
  int32_t GetToolId() const override;
  // Kind 7: the plain bracket; otherwise the bracket notched at the steps between the first
  // and the last (offsets from the piece's left edge).
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  std::vector<int32_t> NotchOffsets() const;
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t unit, std::vector<int32_t>& list,
                   int32_t extra) override;
  // The steps of the bar give their handles.
  void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) override;
  void DragEdit(CEditHandle&, int32_t, int32_t, CUndoTransaction*) override {}
  bool MatchesToolFilter(uint32_t toolWord, int32_t command, uint32_t flags) const;
};

// A pedal step: sustain controller events for the four voices of its staff (first step:
// release then press; a change: two releases and a press; the last step: a release).
class CLongPedalStepChunk : public CLongChunkEnd, public IControlChange {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("ped^");
  static constexpr int32_t kSustainController = 64;

  explicit CLongPedalStepChunk(uint32_t id) : CLongChunkEnd(id, kTag) {}
  // The visiting steps go with it.
  ~CLongPedalStepChunk() override;

  CLongPedalChunkData* GetPedal() const { return dynamic_cast<CLongPedalChunkData*>(GetData()); }
  // Stores the pedal and makes the step's controller events (and those of its visiting steps)
  // again where its bar has a MIDI form.
  void SetPedal(CLongPedalChunkData* pedal);
  void RefreshEvents();

  // IControlChange
  int32_t GetControlCount() const override;
  int32_t GetControlVoice(int32_t index) const override;
  int32_t GetController(int32_t) const override { return kSustainController; }
  int32_t GetControlValue(int32_t index) const override;
  void SetControlValueUndoable(CUndoTransaction*, int32_t, int32_t) override {}
  int32_t GetControlTime(int32_t) const override { return GetTimeOffset(); }
  void MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t index, int32_t timeOffset) override;

  // CMeasureChunk
  bool AttachToMeasure(IChunkMeasure* measure) override;
  void SetPositionRaw(int32_t position) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) override;
  void DragEdit(CEditHandle& handle, int32_t x, int32_t y, CUndoTransaction* transaction) override;

  // Visiting steps on the other staves of the brace group: stale ones removed, positions
  // synchronised, missing ones made.
  void RefreshVisitingSteps();
  void Refresh() override { RefreshVisitingSteps(); }
  const std::vector<CLongPedalStepVisitingChunk*>& GetVisitingSteps() const { return m_visitors; }
  void ForgetVisitor(CLongPedalStepVisitingChunk* visitor);

 private:
  std::vector<CLongPedalStepVisitingChunk*> m_visitors;
  bool m_refreshing = false;
};

// The copy of a step on another staff of its brace group: the step's events, never saved,
// never drawn.
class CLongPedalStepVisitingChunk : public CMeasureChunk, public IControlChange {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("lpv~");

  CLongPedalStepVisitingChunk(uint32_t id, CLongPedalStepChunk* step) : CMeasureChunk(kTag, id), m_step(step) {}
  ~CLongPedalStepVisitingChunk() override;
  CLongPedalStepChunk* GetStep() const { return m_step; }
  void ForgetStep() { m_step = nullptr; }

  void WriteRecord(RuzStreamWriter&, bool) override {}
  void Draw(CScorePainter&, CHitRect*, int32_t, int32_t) override {}
  int32_t GetToolId() const override { return 0; }
  void AddHitRects(CHitPool&, int32_t, int32_t, std::vector<int32_t>&, int32_t) override {}

  // IControlChange: the step's.
  int32_t GetControlCount() const override { return m_step ? m_step->GetControlCount() : 0; }
  int32_t GetControlVoice(int32_t index) const override { return m_step ? m_step->GetControlVoice(index) : 0; }
  int32_t GetController(int32_t index) const override { return m_step ? m_step->GetController(index) : 0; }
  int32_t GetControlValue(int32_t index) const override { return m_step ? m_step->GetControlValue(index) : 0; }
  void SetControlValueUndoable(CUndoTransaction*, int32_t, int32_t) override {}
  int32_t GetControlTime(int32_t index) const override { return m_step ? m_step->GetControlTime(index) : 0; }
  void MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t index, int32_t timeOffset) override {
    if (m_step) m_step->MoveToMidiPosition(transaction, system, index, timeOffset);
  }

 private:
  CLongPedalStepChunk* m_step;
};

// The staves a step on `staff` sounds on besides its own: up the brace group to its start,
// then down to its end.
std::vector<CStaff*> BracedStavesOf(CStaff* staff);

// A pedal with two steps, recorded when the transaction keeps history, else made at once.
CLongPedalChunkData* CreatePedalUndoable(CUndoTransaction* transaction, int32_t kind, IChunkMeasure& bar1,
                                         int32_t position1, IChunkMeasure& bar2, int32_t position2);
// A new step of the pedal in the bar; null when it could not be made.
CLongPedalStepChunk* AddPedalStepUndoable(CUndoTransaction* transaction, IChunkMeasure& bar, int32_t position,
                                          CLongPedalChunkData& pedal);
// "Insert pedal" from a drag between two points (bar, position, placement word): tool 16535
// makes a plain line, 16534 one with change notches; the lower word is the line, the
// difference the height.
CLongPedalChunkData* InsertPedalUndoable(CUndoTransaction* transaction, int32_t tool, IChunkMeasure& bar1,
                                         int32_t position1, uint32_t word1, IChunkMeasure& bar2, int32_t position2,
                                         uint32_t word2, bool hidden);
