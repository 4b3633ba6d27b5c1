// A bar column copying itself into another part (paste): the target column, a target
// measure per source measure matched by instrument, the time signature, the parameters and
// the barline settings.
#include <vector>

#include "score/model/ClefChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/PasteAssociations.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"

namespace {
uint32_t NewId(CUndoTransaction* transaction, CSystemManager* grid) {
  if (transaction && transaction->GetIdCounter()) return transaction->NewObjectId();
  return grid ? grid->NewObjectId() : 0;
}
}  // namespace

CTimeSignatureChunk* score_tree::CopyTimeSignatureTo(const CTimeSignatureChunk& signature, CSystem* target,
                                                     CUndoTransaction* transaction,
                                                     CPasteAssociationsMap* associations) {
  if (!target) return nullptr;
  const int32_t numerator = signature.GetNumerator(), denominator = signature.GetDenominator();
  const bool display = signature.GetCourtesy();
  CTimeSignatureChunk* copy = nullptr;
  if (target->BeginsTimeSignature()) {
    copy = target->GetTimeSignature();
    if (!Record(transaction, [&](ITreeOperationFactory& f) {
          return f.TimeSignatureChg(*copy, numerator, denominator, display);
        }) &&
        !Records(transaction))
      DoSetTimeSignature(copy, numerator, denominator, display);
  } else {
    copy = InsertTimeSignatureUndoable(transaction, target, NewId(transaction, target->GetSystemManager()), numerator,
                                       denominator, display);
  }
  if (copy && associations) associations->AddObject(signature.GetObjectId(), copy);
  return copy;
}

CMeasure* CSystem::FindOrCreateTargetMeasure(const CStaff& sourceStaff, CUndoTransaction* transaction,
                                             PasteOptions& options) {
  const int32_t wanted = options.MapInstrument(sourceStaff.GetInstrumentIndex());
  const bool counted = wanted >= 0 && wanted < PasteOptions::kTableSize;
  const int32_t taken = counted ? options.usedInstruments[size_t(wanted)] : 0;
  // The staves of the instrument, in the order they take the copy's staves: those shown in the
  // column from the row the paste was asked for down, then those shown above it, then the
  // hidden ones, so that the copy lands where the user pasted it and can see it (a song
  // turned into notation gives its drum staff and its others one instrument).
  std::vector<CMeasure*> candidates;
  for (int pass = 0; pass < 3; ++pass)
    for (size_t row = 0; row < m_measures.size(); ++row) {
      CMeasure* measure = m_measures[row];
      CStaff* staff = measure ? measure->GetStaff() : nullptr;
      if (!staff || staff->GetInstrumentIndex() != wanted) continue;
      const bool below = options.firstRow < 0 || static_cast<int32_t>(row) >= options.firstRow;
      const int taking = !measure->IsVisible() ? 2 : below ? 0 : 1;
      if (taking == pass) candidates.push_back(measure);
    }
  if (taken >= 0 && size_t(taken) < candidates.size()) {
    if (counted) ++options.usedInstruments[size_t(wanted)];
    return candidates[size_t(taken)];
  }
  // No free staff of that instrument: one is appended to the target part.
  if (!m_manager) return nullptr;
  CStaff* staff = m_manager->InsertStaffUndoable(transaction, 0, m_manager->GetStaffCount());
  if (!staff) return nullptr;
  staff->ApplyTemplateUndoable(transaction, wanted);
  staff->SetNamesUndoable(transaction, sourceStaff.GetOwnName(), sourceStaff.GetOwnAbbreviation());
  staff->SetBracketingUndoable(transaction, sourceStaff.GetBracketing());
  if (counted) ++options.usedInstruments[size_t(wanted)];
  return GetMeasure(staff->GetIndex());
}

CSystem* CSystem::CopyInto(CSystemManager* targetGrid, int32_t& columnIndex, CUndoTransaction* transaction,
                           CPasteAssociationsMap* associations, PasteOptions& options) {
  if (!targetGrid) return nullptr;
  options.usedInstruments.fill(0);

  CSystem* target = nullptr;
  if (options.insertBars) {
    target = targetGrid->InsertSystem(transaction, columnIndex, options.beforeBarline != 0);
    if (target) target->ResizeUndoable(transaction, m_width);
  } else {
    target = targetGrid->GetSystem(columnIndex);
    if (!target) {
      target = targetGrid->InsertSystem(transaction, columnIndex, true);
      if (target) target->ResizeUndoable(transaction, m_width);
    }
  }
  if (!target) return nullptr;
  ++columnIndex;

  // The source rows as they stand now: a staff appended to the target never touches them,
  // but a paste into its own part may add rows to this column too.
  const std::vector<CMeasure*> measures = m_measures;
  for (CMeasure* measure : measures) {
    if (!measure || !measure->GetStaff()) continue;
    if (!options.flag4 && !options.flag2 && !measure->IsVisible()) continue;
    CMeasure* into = target->FindOrCreateTargetMeasure(*measure->GetStaff(), transaction, options);
    if (!into) continue;
    if (options.replace) into->DeleteChunksInRangeUndoable(transaction, 0, 0, CMeasure::kBarEnd, false, false);
    measure->CopyInto(into, transaction, associations, &options, 0);
  }

  if (options.flag4 || (options.insertBars && options.fromBarPaste)) {
    if (BeginsTimeSignature()) {
      score_tree::CopyTimeSignatureTo(*m_timeSignature, target, transaction, associations);
    } else if (!target->GetTimeSignature()) {
      // Nothing before the target gives a signature: the first following column's moves here.
      for (CSystem* next = target->GetNext(); next; next = next->GetNext()) {
        CTimeSignatureChunk* signature = next->GetTimeSignature();
        if (!signature) continue;
        score_tree::CopyTimeSignatureTo(*signature, target, transaction, associations);
        score_tree::DeleteTimeSignatureUndoable(transaction, signature);
        break;
      }
    }
    target->SetFavouriteParamUndoable(transaction, 0, GetParam(0));
    target->SetFavouriteParamUndoable(transaction, 3, GetParam(3));
    const CSystem* model = this;
    if (!options.flag4) {
      model = target->GetNext();
      if (!model) model = target->GetPrev();
    }
    if (model) {
      const int32_t p1 = model->GetParam(1), p2 = model->GetParam(2);
      target->SetFavouriteParamUndoable(transaction, 1, p1);
      target->SetFavouriteParamUndoable(transaction, 2, p2);
    }
  }

  if (!options.flag4) {
    if (options.beforeBarline) {
      if (m_leftBarline) m_leftBarline->CopyPropertiesTo(target->GetLeftBarline(), transaction);
    } else if (m_rightBarline) {
      m_rightBarline->CopyPropertiesTo(target->GetRightBarline(), transaction);
    }
  }
  // A count of bars of rest (which empties the target's events) only when it changes.
  if (target->GetMultiRestCount() != m_multiRest) target->SetMultiRestUndoable(transaction, m_multiRest);
  if (associations) associations->AddObject(GetObjectId(), target);
  return target;
}

// ---- The grid's copy ------------------------------------------------------------------------

CSystem* CSystemManager::CopyInto(CPart* target, int32_t columnIndex, CUndoTransaction* transaction,
                                  CPasteAssociationsMap* associations, PasteOptions& options) {
  CSystemManager* grid = target ? target->GetSystemManager() : nullptr;
  if (!grid) return nullptr;
  int32_t index = columnIndex;
  CSystem* first = nullptr;
  CSystem* last = nullptr;
  for (CSystem* column : std::vector<CSystem*>(m_systems)) {
    if (!column) continue;
    CSystem* pasted = column->CopyInto(grid, index, transaction, associations, options);
    if (!pasted) continue;
    if (!first) first = pasted;
    last = pasted;
  }
  if (options.insertBars && first) grid->ReconcileClefsAtPaste(transaction, first, last);
  if (associations)
    for (CStaff* staff : m_staves)
      if (staff)
        if (auto* into = dynamic_cast<CStaff*>(associations->FindObject(staff->GetObjectId())))
          staff->CopyInto(into, transaction, associations, &options, nullptr, columnIndex, 0, true);
  target->NormalizeBracketingUndoable(transaction);
  return last;
}

void CSystemManager::ReconcileClefsAtPaste(CUndoTransaction* transaction, CSystem* first, CSystem* last) {
  if (!first || !last) return;
  // The pasted clefs take their places in the staves' chains first.
  UpdateAllClefChains();
  for (int32_t row = 0; row < first->GetMeasureCount(); ++row)
    if (CMeasure* m = first->GetMeasure(row)) ReconcileRowClefs(transaction, m, last->GetMeasure(row));
}

void CSystemManager::ReconcileRowClefs(CUndoTransaction* transaction, CMeasure* first, CMeasure* last) {
  if (!first || !last) return;
  CMeasure* before = first->GetPrevInStaff();
  CClefChunk* inForce = before ? before->GetClosingClef() : nullptr;
  if (!inForce) return;
  // The range opening with the clef already in force does not need its own.
  CClefChunk* opening = first->GetOpeningClef();
  if (opening && opening != inForce && opening->GetKind() == inForce->GetKind() &&
      opening->GetMeasure() == static_cast<IChunkMeasure*>(first)) {
    if (!opening->DeleteUndoable(transaction, 0) && opening->GetMeasure() == static_cast<IChunkMeasure*>(first))
      first->RemoveChunk(opening, true, nullptr);
    first->SetOpeningClef(inForce);
  }
  // The music after the range keeps the clef it had before the paste.
  CMeasure* after = last->GetNextInStaff();
  CClefChunk* next = after ? after->GetOpeningClef() : nullptr;
  if (!next || last->GetClosingClef() != next || next->GetKind() == inForce->GetKind()) return;
  const int32_t kind = inForce->GetKind();
  if (CClefChunk* clef = score_tree::InsertClefUndoable(transaction, after, 0, NewId(transaction, this))) {
    clef->SetHiddenUndoable(transaction, false);
    clef->SetKindUndoable(transaction, kind);
  }
}

CSystem* CPart::CopyInto(CPart* target, int32_t columnIndex, CUndoTransaction* transaction,
                         CPasteAssociationsMap* associations, PasteOptions& options) {
  CSystemManager* grid = GetSystemManager();
  return grid ? grid->CopyInto(target, columnIndex, transaction, associations, options) : nullptr;
}
