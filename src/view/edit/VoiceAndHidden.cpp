// The Voice-mode click (the touched object goes to the current voice) and the Hidden-symbols
// click (the touched symbol is shown or hidden).
#include "render/StaffLayout.h"
#include "score/model/DurationChunk.h"
#include "score/model/HitPool.h"
#include "score/model/MeasureChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"
#include "view/ScoreEditEngine.h"

bool CScoreEditEngine::ChangeVoiceAt() {
  CChunk* owner = m_touched ? m_touched->owner : nullptr;
  // With all voices chosen there is no one voice to give: the object keeps its own.
  if (m_voice < 1 || m_voice > 4) return false;
  if (!owner || !m_transaction || !EnsurePosition()) return false;
  m_transaction->Begin(kStepChangeVoice);
  owner->ChangeVoice(m_transaction, m_voice - 1);
  // Stems and rests stand where their voice puts them.
  if (auto* chunk = dynamic_cast<CDurationChunk*>(owner))
    if (auto* measure = dynamic_cast<CMeasure*>(chunk->GetMeasure())) measure->RelayoutVerticals(m_transaction);
  m_transaction->End();
  if (CPart* part = GetPart(); part && part->GetSystemManager()) part->GetSystemManager()->ComputeVerticalTimes();
  RepaginatePart();
  return true;
}

namespace {

// The symbols a Hidden-symbols click shows or hides (besides notes and rests): accelerando
// lines, octave lines, clefs, crescendo words, dynamics, hairpins, guitar chords, pedal marks,
// slurs, tempo words, trills and tuplets, and the time and key signatures.
bool HidesByClick(uint32_t tag) {
  static constexpr uint32_t kTags[] = {
      ruz::MakeTag("acc~"), ruz::MakeTag("al8~"), ruz::MakeTag("clef"), ruz::MakeTag("cre~"),
      ruz::MakeTag("dyns"), ruz::MakeTag("dyn~"), ruz::MakeTag("guch"), ruz::MakeTag("pedl"),
      ruz::MakeTag("slu~"), ruz::MakeTag("temp"), ruz::MakeTag("tri~"), ruz::MakeTag("tup~"),
      ruz::MakeTag("tmsg"), ruz::MakeTag("kysg")};
  for (uint32_t t : kTags)
    if (t == tag) return true;
  return false;
}

}  // namespace

bool CScoreEditEngine::ToggleHiddenAt() {
  CChunk* owner = m_touched ? m_touched->owner : nullptr;
  if (!owner || !m_transaction) return false;
  // A notehead is shown or hidden with its stem.
  if (auto* note = dynamic_cast<CNoteChunk*>(owner); note && note->GetStem()) owner = note->GetStem();
  if (auto* chunk = dynamic_cast<CDurationChunk*>(owner)) {
    chunk->SetHiddenUndoable(m_transaction, !chunk->IsHidden());
    return true;
  }
  if (auto* symbol = dynamic_cast<CMeasureChunk*>(owner); symbol && HidesByClick(symbol->GetTag())) {
    symbol->SetHiddenUndoable(m_transaction, !symbol->IsHidden());
    return true;
  }
  return false;
}
