// The clef, key-signature and dynamics chains along a staff's measures, and the staff kinds
// that follow from the opening clef.
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Staff.h"

namespace {
CMeasure* FirstMeasure(const std::vector<CMeasure*>& measures) { return measures.empty() ? nullptr : measures.front(); }
}  // namespace

bool CStaff::IsPercussionStaff() const {
  CMeasure* first = FirstMeasure(m_measures);
  return first && first->GetOpeningClef() && first->GetOpeningClef()->GetKind() == CClefChunk::kPercussion;
}

bool CStaff::IsTablatureStaff() const {
  CMeasure* first = FirstMeasure(m_measures);
  return first && first->GetOpeningClef() && first->GetOpeningClef()->GetKind() == CClefChunk::kTablature;
}

void CStaff::ClearClefLinks() {
  for (CMeasure* measure : m_measures) {
    if (!measure) continue;
    measure->SetOpeningClef(nullptr);
    measure->SetClosingClef(nullptr);
  }
}

void CStaff::PropagateClefs() {
  if (!m_chainUpdates) return;
  CClefChunk* carried = nullptr;
  for (CMeasure* measure : m_measures)
    if (measure) carried = measure->UpdateClefsFromChunks(carried);
}

// The propagation sets both links of every measure, so it ends where clearing first would
// end; it skips the clearing, which costs a search of the clef's list per measure.
void CStaff::UpdateClefChain() {
  if (!m_chainUpdates) return;
  PropagateClefs();
}

void CStaff::EnableClefChain() {
  m_chainUpdates = true;
  PropagateClefs();
}

void CStaff::RemoveRedundantClefs(CUndoTransaction* transaction) {
  m_chainUpdates = false;
  // The walk follows the measures as they are now; a measure is never removed by it.
  const std::vector<CMeasure*> measures = m_measures;
  for (CMeasure* measure : measures)
    if (measure) measure->RemoveRedundantClefs(transaction);
  m_chainUpdates = true;
  PropagateClefs();
}

void CStaff::ClearDynamicsLinks() {
  for (CMeasure* measure : m_measures) {
    if (!measure) continue;
    measure->SetOpeningDynamic(nullptr);
    measure->SetClosingDynamic(nullptr);
  }
}

void CStaff::PropagateDynamics() {
  CMeasureChunk* carried = nullptr;
  for (CMeasure* measure : m_measures)
    if (measure) carried = measure->UpdateDynamicsFromChunks(carried);
}

void CStaff::RebuildDynamicsChain() {
  ClearDynamicsLinks();
  PropagateDynamics();
}

void CStaff::RebuildKeySignatureChain() {
  LinkKeySignatures();
  ApplyKeyContext();
}

// The clef propagation applies the whole context to each measure it passes (the key's
// application before it would be overwritten).
void CStaff::ApplyLoadedContext() {
  LinkKeySignatures();
  if (m_chainUpdates)
    PropagateClefs();
  else
    ApplyKeyContext();
}

void CStaff::RelinkKeySignatures() {
  std::vector<CMeasure*> moved;
  LinkKeySignatures(&moved);
  for (CMeasure* measure : moved) measure->ApplyClefAndKeyContext();
}

void CStaff::LinkKeySignatures(std::vector<CMeasure*>* moved) {
  CKeySignatureChunk* held = nullptr;
  for (CMeasure* measure : m_measures) {
    if (!measure) continue;
    CKeySignatureChunk* key = measure->GetKeySignature();
    if (key && key->IsFirstOwner(measure)) {
      if (held && held != key) held->SetNext(key);
      key->SetPrevious(held != key ? held : nullptr);
      held = key;
      continue;
    }
    if (!held || key == held) continue;
    if (key) key->RemoveMeasure(measure, false, nullptr);
    held->AddMeasure(measure);
    if (moved) moved->push_back(measure);
  }
  if (held) held->SetNext(nullptr);
}

void CStaff::ApplyKeyContext() {
  for (CMeasure* measure : m_measures)
    if (measure) measure->ApplyClefAndKeyContext();
}
