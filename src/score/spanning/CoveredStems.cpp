/*
 * Keeps a mark's list of stems in step with the entry each stem holds for that mark: Collect
 * releases the old stems before it registers with the new ones.
 */
#include "score/spanning/CoveredStems.h"

#include <algorithm>

#include "score/spanning/LongChunk.h"

void CCoveredStems::Release() {
  std::vector<CStemChunk*> stems;
  // Emptied before the stems are told, so a Remove call arriving meanwhile cannot disturb the
  // loop.
  stems.swap(m_stems);
  for (CStemChunk* stem : stems) stem->RemoveCoveringMark(&m_mark);
}

void CCoveredStems::Collect(const CLongChunkEnd* start, const CLongChunkEnd* end, int32_t voice) {
  Release();
  if (!start || !end || start == end || !start->GetMeasure() || voice < -1 || voice > 3) return;
  m_stems = spanning::StemsBetween(start, end, voice);
  for (CStemChunk* stem : m_stems) stem->AddCoveringMark(&m_mark);
}

void CCoveredStems::Remove(CStemChunk* stem) { m_stems.erase(std::remove(m_stems.begin(), m_stems.end(), stem), m_stems.end()); }

void CCoveredStems::SetHighlighted(bool on) {
  for (CStemChunk* stem : m_stems) {
    if (on) stem->Highlight();
    else stem->Unhighlight();
  }
}
