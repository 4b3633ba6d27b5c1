#pragma once
// The painter's view of a vertical event for its voice and accidental placement: each stem,
// rest and note is seen through a small view object (the chunk classes cannot take the
// painter's interfaces as bases, whose names and result types differ from theirs). Offsets
// the skyline sets go straight into the chunks.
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
  SkylineNoteView() = default;
  void Bind(CNoteChunk& note, const SkylineStemView& stem) {
    m_note = &note;
    m_stem = &stem;
  }
  int GetStep() const override;
  bool IsHeadInLeftColumn() const override;
  int GetAccidentalCode() const override;
  int GetHeadOffset() const override;
  void SetAccidentalOffset(int offset) override;
  const cant::render::ISkylineStem* GetStem() const override;

 private:
  CNoteChunk* m_note = nullptr;
  const SkylineStemView* m_stem = nullptr;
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
  ~SkylineStemView() {}
  // The note views point back at the stem's view: it stays where it was made.
  SkylineStemView(const SkylineStemView&) = delete;
  SkylineStemView& operator=(const SkylineStemView&) = delete;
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
  int GetNoteCount() const override { return m_count; }
  cant::render::ISkylineNote* GetNoteAt(int index) const override { return NoteView(index); }
  cant::render::ISkylineNote* FindNoteAtStep(int step) const override;
  bool IsBeamed() const override;
  int GetFlagStartY() const override;
  int GetFlagEndY() const override;
  int GetStoredWord1() const override;
  int GetStoredWord2() const override;

 private:
  static constexpr int kInlineNotes = 8;
  SkylineNoteView* NoteView(int index) const { return const_cast<SkylineNoteView*>(&m_notes[index]); }

  CStemChunk& m_stem;
  // The stem's extents and direction, read once (placing moves voices sideways only).
  int m_upper = 0;
  int m_lower = 0;
  int m_code = 0;
  bool m_down = false;
  // The note views, highest first: in the view itself for chords of up to kInlineNotes notes
  // (made as they are bound), else on the heap (sized once, so the views stay put).
  union {
    SkylineNoteView m_inline[kInlineNotes];
  };
  std::vector<SkylineNoteView> m_heap;
  const SkylineNoteView* m_notes = nullptr;
  int m_count = 0;
};

class SkylineEventView : public cant::render::ISkylineEvent {
 public:
  explicit SkylineEventView(const CVerticalEventChunk& event);
  ~SkylineEventView() override;
  // The slots point at the views held here.
  SkylineEventView(const SkylineEventView&) = delete;
  SkylineEventView& operator=(const SkylineEventView&) = delete;
  cant::render::ISkylineVoice* GetVoiceChunk(int slot) const override { return m_slots[slot & 3]; }
  bool GetOverlapNotes() const override;
  bool HasVoices() const;

 private:
  // One view per filled slot, made in place (nothing is written for the empty ones).
  union View {
    View() {}
    ~View() {}
    SkylineStemView stem;
    SkylineRestView rest;
  };

  const CVerticalEventChunk& m_event;
  View m_views[4];
  bool m_isStem[4] = {};
  cant::render::ISkylineVoice* m_slots[4] = {};
};

}  // namespace score_model
