#pragma once
// The painter's view of a vertical event for its voice and accidental placement: each stem,
// rest and note is seen through a small view object (the chunk classes cannot take the
// painter's interfaces as bases, whose names and result types differ from theirs). Offsets
// the skyline sets go straight into the chunks.
#include <optional>
#include <vector>

#include "render/VerticalSkyline.h"

class CVerticalEventChunk;
class CDurationChunk;
class CStemChunk;
class CNoteChunk;

namespace score_model {

class SkylineStemView;

class SkylineNoteView : public cant::render::ISkylineNote {
 public:
  SkylineNoteView(CNoteChunk& note, const SkylineStemView& stem) : m_note(note), m_stem(stem) {}
  int GetStep() const override;
  bool IsHeadInLeftColumn() const override;
  int GetAccidentalCode() const override;
  int GetHeadOffset() const override;
  void SetAccidentalOffset(int offset) override;
  const cant::render::ISkylineStem* GetStem() const override;

 private:
  CNoteChunk& m_note;
  const SkylineStemView& m_stem;
};

class SkylineRestView : public cant::render::ISkylineVoice {
 public:
  explicit SkylineRestView(CDurationChunk& chunk) : m_chunk(chunk) {}
  int GetOrderByte() const override;
  int GetOffset() const override;
  void SetOffset(int offset) override;
  int GetDurationCode() const override;
  int GetDots() const override;
  int GetUpperY() const override;
  int GetLowerY() const override;

 private:
  CDurationChunk& m_chunk;
};

class SkylineStemView : public cant::render::ISkylineStem {
 public:
  explicit SkylineStemView(CStemChunk& stem);
  int GetOrderByte() const override;
  int GetOffset() const override;
  void SetOffset(int offset) override;
  int GetDurationCode() const override;
  int GetDots() const override;
  int GetUpperY() const override;
  int GetLowerY() const override;
  bool IsStemDown() const override;
  bool HasLeftColumnHeads() const override;
  std::vector<cant::render::ISkylineNote*> GetNotes() const override;
  cant::render::ISkylineNote* FindNoteAtStep(int step) const override;
  bool IsBeamed() const override;
  int GetFlagStartY() const override;
  int GetFlagEndY() const override;
  int GetStoredWord1() const override;
  int GetStoredWord2() const override;

 private:
  CStemChunk& m_stem;
  std::vector<SkylineNoteView> m_notes;  // highest first; sized once, so the views stay put
};

class SkylineEventView : public cant::render::ISkylineEvent {
 public:
  explicit SkylineEventView(const CVerticalEventChunk& event);
  cant::render::ISkylineVoice* GetVoiceChunk(int slot) const override { return m_slots[slot & 3]; }
  bool GetOverlapNotes() const override;
  bool HasVoices() const;

 private:
  const CVerticalEventChunk& m_event;
  // One view per filled slot, held in place (the slots point at them).
  std::optional<SkylineStemView> m_stems[4];
  std::optional<SkylineRestView> m_rests[4];
  cant::render::ISkylineVoice* m_slots[4] = {};
};

}  // namespace score_model
