#pragma once
// Key signatures ("kysg"): shared by a run of measures of one staff. Each measure names the
// key in force; the key lists its measures (sorted by bar column index) and links to the
// previous and next key of the staff, the previous one deciding the cancelling naturals.
#include <array>
#include <cstdint>
#include <vector>

#include "score/model/Chunk.h"

class IChunkMeasure;

class CKeySignatureChunk : public CChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("kysg");
  static constexpr int32_t kFlats = 0x20;
  static constexpr int32_t kSharps = 0x80;
  static constexpr int32_t kMaxCount = 7;

  explicit CKeySignatureChunk(uint32_t id) : CChunk(kTag, id) {}
  // Leaves its neighbours and every listed measure.
  ~CKeySignatureChunk() override;

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void FinishLoad() override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override;

  int32_t GetAccidentalKind() const { return m_kind; }
  int32_t GetKind() const { return m_kind; }
  // 0..7 (larger counts read from files count as 7).
  int32_t GetCount() const { return m_count; }
  bool GetCourtesy() const { return m_courtesy; }
  // Sharps as +count, flats as -count, anything else 0.
  int32_t GetMidiKey() const;
  // Stores the values (count clamped to 0..7).
  void SetKey(int32_t count, int32_t kind, bool courtesy);

  CKeySignatureChunk* GetPrevious() const { return m_previous; }
  CKeySignatureChunk* GetNext() const { return m_next; }
  void SetPrevious(CKeySignatureChunk* key) { m_previous = key; }
  void SetNext(CKeySignatureChunk* key) { m_next = key; }
  void SetPrevKey(CKeySignatureChunk* key) { m_previous = key; }
  void SetNextKey(CKeySignatureChunk* key) { m_next = key; }

  // No key signature is drawn under a percussion or tablature clef (kinds 10, 11).
  static bool IsDrawnUnderClef(int32_t clefKind) { return clefKind != 10 && clefKind != 11; }
  // Naturals that cancel the previous key.
  int32_t GetCancelCount() const;
  // Where the naturals stand: the previous key's row from `first` on, `count` of them.
  void GetCancelRange(int32_t* first, int32_t* count) const;
  int32_t GetWidth(int32_t accidentalWidth, bool withCancels) const;
  // +1 (sharps) or -1 (flats) at the key's letters in all 11 octaves.
  void ApplyToAccidentalMap(int32_t* map77) const;

  // The measure takes this key (leaving a different previous one); the list is re-sorted.
  void AddMeasure(IChunkMeasure* measure);
  // With deleteWhenEmpty the key deletes itself (after joining `removed`) when no measure
  // is left; true then.
  bool RemoveMeasure(IChunkMeasure* measure, bool deleteWhenEmpty, CScoreObjectList* removed);
  const std::vector<IChunkMeasure*>& GetMeasures() const { return m_measures; }
  bool IsFirstOwner(const IChunkMeasure* measure) const { return !m_measures.empty() && m_measures.front() == measure; }

 private:
  void SortMeasures();

  std::vector<IChunkMeasure*> m_measures;
  int32_t m_kind = 0;
  int32_t m_count = 0;
  bool m_courtesy = false;
  CKeySignatureChunk* m_next = nullptr;
  CKeySignatureChunk* m_previous = nullptr;
};

// Letter order of sharps (F C G D A E B) and flats (B E A D G C F).
extern const int32_t kSharpLetterOrder[7];
extern const int32_t kFlatLetterOrder[7];

// Direct paths of the key-signature operations: a new key for the measure (the measure's
// key afterwards), new values, and removal (the measure falls back to the key before).
CKeySignatureChunk* DoInsertKeySignature(IChunkMeasure* measure, uint32_t id);
void DoChangeKeySignature(CKeySignatureChunk* key, int32_t count, int32_t kind, bool courtesy);
bool DoDeleteKeySignature(CKeySignatureChunk* key);
