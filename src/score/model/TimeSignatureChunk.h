#pragma once
// Time signatures ("tmsg"): shared by a run of bar columns. Each column names its
// signature; the signature lists its columns (sorted by index) and fixes the bar duration.
#include <cstdint>
#include <vector>

#include "score/model/Chunk.h"

class IChunkBarColumn;

class CTimeSignatureChunk : public CChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("tmsg");
  static constexpr int32_t kWhole = 0x2A000;

  explicit CTimeSignatureChunk(uint32_t id) : CChunk(kTag, id) {}
  ~CTimeSignatureChunk() override;

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void FinishLoad() override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override;

  // numerator x 172032 / denominator; 172032 for the symbol forms (denominator 0).
  int32_t GetBarDuration() const;
  // 172032 / denominator; 172032 / numerator for the symbol forms.
  int32_t GetBeatDuration() const;
  // Common time reads 4/4, cut time 2/2.
  void GetSignature(int32_t* numerator, int32_t* denominator) const;
  int32_t GetNumerator() const { return m_numerator; }
  int32_t GetDenominator() const { return m_denominator; }
  bool GetCourtesy() const { return m_courtesy != 0; }
  // Stores them (a numerator below 1 or a negative denominator gives 4/4) and updates the
  // MIDI systems of the listed columns.
  void SetSignature(int32_t numerator, int32_t denominator, bool courtesy);

  void AddSystem(IChunkBarColumn* column, bool sort);
  // True when the signature deleted itself.
  bool RemoveSystem(IChunkBarColumn* column, bool deleteWhenEmpty);
  const std::vector<IChunkBarColumn*>& GetSystems() const { return m_systems; }
  bool IsFirstOwner(const IChunkBarColumn* column) const { return !m_systems.empty() && m_systems.front() == column; }

 private:
  void SortSystems();

  std::vector<IChunkBarColumn*> m_systems;
  uint8_t m_courtesy = 1;
  int32_t m_numerator = 4;
  int32_t m_denominator = 0;
};

// Direct paths of the time-signature operations.
CTimeSignatureChunk* DoInsertTimeSignature(IChunkBarColumn* column, uint32_t id);
void DoSetTimeSignature(CTimeSignatureChunk* signature, int32_t numerator, int32_t denominator, bool courtesy);
