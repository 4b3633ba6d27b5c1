#pragma once
// The groups that perform the dynamics ranges, tempo changes and trills of a score: each is
// the performing group of its kind reading its mark, and takes the MIDI notes of what the
// mark covers whenever it is rebuilt.
#include "midi/bridge/SpanningGroups.h"

class CDynamicsChunkData;
class CGlissChunkData;
class CLongTremoloChunkData;
class CTempoChunkData;
class CTrillChunkData;
class CVerticalEventChunk;

class CDynamicsRangeGroup : public CMidiCrescendo, public IChunkNoteGroup {
 public:
  explicit CDynamicsRangeGroup(const CDynamicsChunkData& mark);
  ~CDynamicsRangeGroup() override;
  void UpdateMeasures() override { QueueMemberMeasures(); }
  void Rebuild() override;
  void SetScoreChunk(CDurationChunk*) override {}
  int32_t GetOrderingNumber() const override { return GetKind(); }
  int32_t GetStartTime() const override { return CMidiCrescendo::GetStartTime(); }

 private:
  const CDynamicsChunkData& m_mark;
};

class CTempoChangeGroup : public CMidiAccelerando, public IChunkNoteGroup {
 public:
  explicit CTempoChangeGroup(const CTempoChunkData& mark);
  ~CTempoChangeGroup() override;
  void UpdateMeasures() override { QueueMemberMeasures(); }
  void Rebuild() override;
  void SetScoreChunk(CDurationChunk*) override {}
  int32_t GetOrderingNumber() const override { return GetKind(); }
  int32_t GetStartTime() const override { return CMidiAccelerando::GetStartTime(); }

 private:
  const CTempoChunkData& m_mark;
};

class CTrillLineGroup : public CMidiTrill, public IChunkNoteGroup {
 public:
  explicit CTrillLineGroup(const CTrillChunkData& mark);
  ~CTrillLineGroup() override;
  void UpdateMeasures() override { QueueMemberMeasures(); }
  void Rebuild() override;
  void SetScoreChunk(CDurationChunk*) override {}
  int32_t GetOrderingNumber() const override { return GetKind(); }
  int32_t GetStartTime() const override { return CMidiTrill::GetStartTime(); }

 private:
  const CTrillChunkData& m_mark;
};

class CGlissandoGroup : public CMidiGlissando, public IChunkNoteGroup {
 public:
  explicit CGlissandoGroup(const CGlissChunkData& mark);
  ~CGlissandoGroup() override;
  void UpdateMeasures() override { QueueMemberMeasures(); }
  void Rebuild() override;
  void SetScoreChunk(CDurationChunk*) override {}
  int32_t GetOrderingNumber() const override { return GetKind(); }
  int32_t GetStartTime() const override { return CMidiGlissando::GetStartTime(); }

 private:
  const CGlissChunkData& m_mark;
};

class CTwoNoteTremoloGroup : public CMidiAltTremolo, public IChunkNoteGroup {
 public:
  explicit CTwoNoteTremoloGroup(const CLongTremoloChunkData& mark);
  ~CTwoNoteTremoloGroup() override;
  void UpdateMeasures() override { QueueMemberMeasures(); }
  void Rebuild() override;
  void SetScoreChunk(CDurationChunk*) override {}
  int32_t GetOrderingNumber() const override { return GetKind(); }
  int32_t GetStartTime() const override { return CMidiAltTremolo::GetStartTime(); }

 private:
  const CLongTremoloChunkData& m_mark;
};

// The group of a performing mark of these kinds, null for other marks.
IChunkNoteGroup* CreatePerformingMarkGroup(CScoreObject& mark);
// Gives a mark of these kinds its group when it has none and brings it up to date.
void EnsurePerformingMarkGroup(CLongChunkData* mark);
