#pragma once
// Sustain-pedal marks: the pedal-down sign (kind 1) and the release star (any other kind).
// Each sends controller 64 to the four voices of its staff. On a group of joined staves the
// printed mark ("pedl") keeps an invisible visiting copy ("pdv~") on every other staff of the
// group, which sends the same messages there; visitors are never saved, drawn or hit.
#include <cstdint>
#include <vector>

#include "score/model/ControlChange.h"
#include "score/model/SimpleMeasureChunk.h"

class CVisitingPedalChunk;

class CPedalBaseChunk : public CSimpleMeasureChunk, public IControlChange {
 public:
  // Seven staff steps below the bottom line.
  static constexpr uint32_t kDefaultPlacement = 0x87FF900;
  static constexpr int32_t kSustainController = 64;

  CPedalBaseChunk(uint32_t id, uint32_t tag, int32_t kind) : CSimpleMeasureChunk(id, tag, kDefaultPlacement) {
    SetKind(kind);
  }

  bool IsPress() const { return GetKind() == 1; }

  // A press: for each voice 0..3 a release (0) and a new press (127); a release: 0 for each
  // voice. All at the mark's time.
  int32_t GetControlCount() const override { return IsPress() ? 8 : 4; }
  int32_t GetControlVoice(int32_t index) const override { return IsPress() ? (index / 2) % 4 : index % 4; }
  int32_t GetController(int32_t) const override { return kSustainController; }
  int32_t GetControlValue(int32_t index) const override { return IsPress() && (index & 1) ? 127 : 0; }
  void SetControlValueUndoable(CUndoTransaction*, int32_t, int32_t) override {}
  int32_t GetControlTime(int32_t) const override { return GetTimeOffset(); }
  void MoveToMidiPosition(CUndoTransaction*, CMidiSystem*, int32_t, int32_t) override {}
};

class CPedalChunk : public CPedalBaseChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("pedl");

  CPedalChunk(uint32_t id, int32_t kind) : CPedalBaseChunk(id, kTag, kind) { RecomputeWidth(); }
  // Detaches and deletes every visitor.
  ~CPedalChunk() override;

  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override { return IsPress() ? 16532 : 16533; }
  // Both bring the visitors up to date.
  bool AttachToMeasure(IChunkMeasure* measure) override;
  void SetPositionRaw(int32_t position) override;
  bool DetachFromMeasure(IChunkMeasure* measure, bool deleteChunk, CScoreObjectList* removed) override;
  // 3 letters for the pedal-down sign, 2 for the star.
  void RecomputeWidth() override;
  // To the MIDI time's position, in the bar the MIDI system performs.
  void MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t index,
                          int32_t timeOffset) override;

  // Drops the visitors whose staff left the group or whose bar is not this mark's column,
  // moves the others to this mark's position and makes those missing on the group's staves.
  void RefreshVisitors();
  void Refresh() override { RefreshVisitors(); }
  CVisitingPedalChunk* FindVisitorOn(const IChunkMeasure* measure) const;
  const std::vector<CVisitingPedalChunk*>& GetVisitors() const { return m_visitors; }
  // Called by a visitor that goes.
  void ForgetVisitor(const CVisitingPedalChunk* visitor);

 private:
  void RemoveStaleVisitors();
  void CreateVisitors();
  CVisitingPedalChunk* CreateVisitor(IChunkMeasure* measure);

  std::vector<CVisitingPedalChunk*> m_visitors;
  bool m_refreshing = false;
};

class CVisitingPedalChunk : public CPedalBaseChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("pdv~");

  CVisitingPedalChunk(uint32_t id, CPedalChunk* host);
  // Leaves its host mark's list.
  ~CVisitingPedalChunk() override;

  void ReadBody(RuzStreamReader&) override {}
  void WriteRecord(RuzStreamWriter&, bool) override {}
  bool IsWritten() const override { return false; }
  void Draw(CScorePainter&, CHitRect*, int32_t, int32_t) override {}
  int32_t GetToolId() const override { return 0; }
  void AddHitRects(CHitPool&, int32_t, int32_t, std::vector<int32_t>&, int32_t) override {}
  void RecomputeWidth() override {}
  // A visitor goes with its host mark only.
  bool DeleteUndoable(CUndoTransaction*, int32_t) override { return false; }
  // The host mark moves.
  void MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t index,
                          int32_t timeOffset) override;

  CPedalChunk* GetHost() const { return m_host; }
  void ForgetHost() { m_host = nullptr; }

 private:
  CPedalChunk* m_host;
};

CPedalChunk* InsertPedalUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, int32_t kind,
                                 int32_t position);
