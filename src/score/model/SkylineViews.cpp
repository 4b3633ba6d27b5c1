/*
 * Presents the stems, rests and notes of one vertical event to the skyline layout through
 * short-lived views. SkylineEventView builds a view in place for each filled voice slot, and a
 * stem's view in turn binds one view to each of its notes. Questions are passed on to the chunks,
 * except for a stem's extents, direction and duration code, which are read once at construction;
 * offsets are written through to the chunks. The chunks must outlive the views, which hold bare
 * references and pointers to them.
 */
#include "score/model/SkylineViews.h"

#include <memory>

#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"

namespace score_model {

int SkylineNoteView::GetStep() const { return static_cast<int>(m_note->GetPitchWord()); }
bool SkylineNoteView::IsHeadInLeftColumn() const { return m_note->IsHeadOnLeft(); }
int SkylineNoteView::GetAccidentalCode() const { return m_note->GetAccidental(); }
int SkylineNoteView::GetHeadOffset() const { return m_note->GetHeadOffset(); }
void SkylineNoteView::SetAccidentalOffset(int offset) { m_note->SetAccidentalOffset(offset); }
const cant::render::ISkylineStem* SkylineNoteView::GetStem() const { return m_stem; }

int SkylineRestView::GetOrderByte() const { return m_chunk.GetOrderKey(); }
int SkylineRestView::GetOffset() const { return m_chunk.GetHorizontalOffset(); }
void SkylineRestView::SetOffset(int offset) { m_chunk.SetHorizontalOffset(offset); }
int SkylineRestView::GetDurationCode() const { return m_chunk.GetDurationCode(); }
int SkylineRestView::GetDots() const { return m_chunk.GetDots(); }
int SkylineRestView::GetUpperY() const { return m_chunk.GetUpperY(false); }
int SkylineRestView::GetLowerY() const { return m_chunk.GetLowerY(false); }

SkylineStemView::SkylineStemView(CStemChunk& stem)
    : m_stem(stem),
      m_upper(stem.GetUpperY(false)),
      m_lower(stem.GetLowerY(false)),
      m_code(stem.GetDurationCode()),
      m_down(stem.IsStemDown()) {
  const auto& notes = stem.GetNotes();
  m_count = static_cast<int>(notes.size());
  SkylineNoteView* views = m_inline;
  if (m_count > kInlineNotes) {
    // Sized once before an address is taken: growing the vector later would move the note views
    // and leave m_notes pointing at freed memory.
    m_heap.resize(notes.size());
    views = m_heap.data();
  } else {
    // The inline array sits in a union, so its elements do not exist until they are constructed
    // here; Bind may be called on them after that.
    for (int i = 0; i < m_count; ++i) std::construct_at(&m_inline[i]);
  }
  m_notes = views;
  // The stem keeps its notes from lowest to highest, so walking backwards puts the highest first:
  // steps 3, 5, 7 become views 7, 5, 3.
  for (auto it = notes.rbegin(); it != notes.rend(); ++it) (views++)->Bind(**it, *this);
}

int SkylineStemView::GetOrderByte() const { return m_stem.GetOrderKey(); }
int SkylineStemView::GetOffset() const { return m_stem.GetHorizontalOffset(); }
void SkylineStemView::SetOffset(int offset) { m_stem.SetHorizontalOffset(offset); }
int SkylineStemView::GetDurationCode() const { return m_code; }
int SkylineStemView::GetDots() const { return m_stem.GetDots(); }
int SkylineStemView::GetUpperY() const { return m_upper; }
int SkylineStemView::GetLowerY() const { return m_lower; }
bool SkylineStemView::IsStemDown() const { return m_down; }
bool SkylineStemView::HasLeftColumnHeads() const { return m_stem.HasHeadOnLeft(); }
bool SkylineStemView::IsBeamed() const { return m_stem.HasBeam(); }
int SkylineStemView::GetStoredWord1() const { return static_cast<int>(m_stem.GetPositionWord()); }
int SkylineStemView::GetStoredWord2() const { return static_cast<int>(m_stem.GetPositionWord2()); }

std::vector<cant::render::ISkylineNote*> SkylineStemView::GetNotes() const {
  std::vector<cant::render::ISkylineNote*> notes;
  notes.reserve(static_cast<size_t>(m_count));
  for (int i = 0; i < m_count; ++i) notes.push_back(NoteView(i));
  return notes;
}

cant::render::ISkylineNote* SkylineStemView::FindNoteAtStep(int step) const {
  for (int i = 0; i < m_count; ++i)
    if (m_notes[i].GetStep() == step) return NoteView(i);
  return nullptr;
}

// Flags span (from, to) in 1/256 steps: 1536 plus a step for every two values past the eighth.
int SkylineStemView::GetFlagStartY() const {
  if (m_code < 5) return 0;
  // The division drops the remainder: codes 5 and 6 give 1536, codes 7 and 8 give 1792. The span
  // starts at the stem's end and runs back toward the heads.
  const int height = 1536 + ((m_code - 5) / 2) * 256;
  return m_down ? m_lower : m_upper - height;
}

int SkylineStemView::GetFlagEndY() const {
  if (m_code < 5) return 0;
  const int height = 1536 + ((m_code - 5) / 2) * 256;
  return m_down ? m_lower + height : m_upper;
}

SkylineEventView::SkylineEventView(const CVerticalEventChunk& event) : m_event(event) {
  for (int slot = 0; slot < 4; ++slot) {
    CDurationChunk* chunk = event.GetVoiceChunk(slot);
    if (!chunk) continue;
    if (CStemChunk* stem = chunk->AsStaffStem()) {
      // The flag records which member of the union is alive, which the destructor needs to know. A
      // chunk that is neither a stem nor a rest leaves its slot null.
      m_slots[slot] = std::construct_at(&m_views[slot].stem, *stem);
      m_isStem[slot] = true;
    } else if (chunk->GetTag() == CRestChunk::kTag) {
      m_slots[slot] = std::construct_at(&m_views[slot].rest, *chunk);
    }
  }
}

SkylineEventView::~SkylineEventView() {
  for (int slot = 0; slot < 4; ++slot) {
    if (!m_slots[slot]) continue;
    // The union's own destructor does nothing, so the live member is destroyed by its type; a stem
    // view may own heap memory for its notes.
    if (m_isStem[slot]) std::destroy_at(&m_views[slot].stem);
    else std::destroy_at(&m_views[slot].rest);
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
