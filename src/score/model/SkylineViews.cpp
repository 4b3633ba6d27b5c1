#include "score/model/SkylineViews.h"

#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"

namespace score_model {

int SkylineNoteView::GetStep() const { return static_cast<int>(m_note.GetPitchWord()); }
bool SkylineNoteView::IsHeadInLeftColumn() const { return m_note.IsHeadOnLeft(); }
int SkylineNoteView::GetAccidentalCode() const { return m_note.GetAccidental(); }
int SkylineNoteView::GetHeadOffset() const { return m_note.GetHeadOffset(); }
void SkylineNoteView::SetAccidentalOffset(int offset) { m_note.SetAccidentalOffset(offset); }
const cant::render::ISkylineStem* SkylineNoteView::GetStem() const { return &m_stem; }

int SkylineRestView::GetOrderByte() const { return m_chunk.GetOrderKey(); }
int SkylineRestView::GetOffset() const { return m_chunk.GetHorizontalOffset(); }
void SkylineRestView::SetOffset(int offset) { m_chunk.SetHorizontalOffset(offset); }
int SkylineRestView::GetDurationCode() const { return m_chunk.GetDurationCode(); }
int SkylineRestView::GetDots() const { return m_chunk.GetDots(); }
int SkylineRestView::GetUpperY() const { return m_chunk.GetUpperY(false); }
int SkylineRestView::GetLowerY() const { return m_chunk.GetLowerY(false); }

SkylineStemView::SkylineStemView(CStemChunk& stem) : m_stem(stem) {
  const auto& notes = stem.GetNotes();
  m_notes.reserve(notes.size());
  for (auto it = notes.rbegin(); it != notes.rend(); ++it) m_notes.emplace_back(**it, *this);
}

int SkylineStemView::GetOrderByte() const { return m_stem.GetOrderKey(); }
int SkylineStemView::GetOffset() const { return m_stem.GetHorizontalOffset(); }
void SkylineStemView::SetOffset(int offset) { m_stem.SetHorizontalOffset(offset); }
int SkylineStemView::GetDurationCode() const { return m_stem.GetDurationCode(); }
int SkylineStemView::GetDots() const { return m_stem.GetDots(); }
int SkylineStemView::GetUpperY() const { return m_stem.GetUpperY(false); }
int SkylineStemView::GetLowerY() const { return m_stem.GetLowerY(false); }
bool SkylineStemView::IsStemDown() const { return m_stem.IsStemDown(); }
bool SkylineStemView::HasLeftColumnHeads() const { return m_stem.HasHeadOnLeft(); }
bool SkylineStemView::IsBeamed() const { return m_stem.HasBeam(); }
int SkylineStemView::GetStoredWord1() const { return static_cast<int>(m_stem.GetPositionWord()); }
int SkylineStemView::GetStoredWord2() const { return static_cast<int>(m_stem.GetPositionWord2()); }

std::vector<cant::render::ISkylineNote*> SkylineStemView::GetNotes() const {
  std::vector<cant::render::ISkylineNote*> notes;
  notes.reserve(m_notes.size());
  for (const SkylineNoteView& view : m_notes) notes.push_back(const_cast<SkylineNoteView*>(&view));
  return notes;
}

cant::render::ISkylineNote* SkylineStemView::FindNoteAtStep(int step) const {
  for (const SkylineNoteView& view : m_notes)
    if (view.GetStep() == step) return const_cast<SkylineNoteView*>(&view);
  return nullptr;
}

// Flags span (from, to) in 1/256 steps: 1536 plus a step for every two values past the eighth.
int SkylineStemView::GetFlagStartY() const {
  const int code = m_stem.GetDurationCode();
  if (code < 5) return 0;
  const int height = 1536 + ((code - 5) / 2) * 256;
  return m_stem.IsStemDown() ? m_stem.GetLowerY(false) : m_stem.GetUpperY(false) - height;
}

int SkylineStemView::GetFlagEndY() const {
  const int code = m_stem.GetDurationCode();
  if (code < 5) return 0;
  const int height = 1536 + ((code - 5) / 2) * 256;
  return m_stem.IsStemDown() ? m_stem.GetLowerY(false) + height : m_stem.GetUpperY(false);
}

SkylineEventView::SkylineEventView(const CVerticalEventChunk& event) : m_event(event) {
  for (int slot = 0; slot < 4; ++slot) {
    CDurationChunk* chunk = event.GetVoiceChunk(slot);
    if (!chunk) continue;
    if (CStemChunk* stem = chunk->AsStaffStem()) {
      m_slots[slot] = &m_stems[slot].emplace(*stem);
    } else if (chunk->GetTag() == CRestChunk::kTag) {
      m_slots[slot] = &m_rests[slot].emplace(*chunk);
    }
  }
}

bool SkylineEventView::GetOverlapNotes() const {
  IChunkMeasure* measure = m_event.GetMeasure();
  return measure ? measure->GetShareHeadsSetting() : true;
}

bool SkylineEventView::HasVoices() const {
  for (auto* slot : m_slots)
    if (slot) return true;
  return false;
}

}  // namespace score_model
