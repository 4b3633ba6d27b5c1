/*
 * Carries one note or rest into the dialog and the dialog's answer back into the score. Both
 * directions first reduce the given object to its note, stem and duration chunk through the same
 * helper, so the rule that hides the note head choice also keeps the head from being changed.
 * Setting up copies the values, adds the tabs and then opens the dialog. Applying reads the result
 * bytes, so the dialog's Ok() must have run by then, and it writes nearly every value only where
 * it differs from the stored one.
 */
#include "tools/properties/StemProperties.h"

#include <vector>

#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "tools/properties/ObjectProperties.h"
#include "undo/UndoTransaction.h"

namespace properties {
namespace {

// The parameter number that writes the value GetStemProperty5 reads.
constexpr int32_t kStemHalfBeam = 5;
constexpr int32_t kFermataProperty = 4;
// The stem property of staccato, tenuto and accent amounts.
constexpr int32_t kAmountProperty[4] = {6, 7, 4, 8};

// Borrowed pointers. For a note, stem and duration are the same object; a rest has the duration
// alone. A null duration tells both callers to do nothing.
struct Objects {
  CNoteChunk* note = nullptr;
  CStemChunk* stem = nullptr;
  CDurationChunk* duration = nullptr;
};

Objects Resolve(CScoreObject& object) {
  Objects o;
  if (auto* note = dynamic_cast<CNoteChunk*>(&object)) {
    o.stem = dynamic_cast<CStemChunk*>(note->GetStemChunk());
    o.duration = o.stem;
    // With a duration code of 2 the note stays null while stem and duration are set, so the stem's
    // values can still be edited but the head steps are skipped.
    if (o.stem && o.stem->GetDurationCode() >= 3) o.note = note;
  } else if (auto* rest = dynamic_cast<CRestChunk*>(&object)) {
    o.duration = rest;
  }
  return o;
}

// Every stem of the measures of the staff (or of every staff of the part).
template <class Visit>
void ForEachStem(const std::vector<CMeasure*>& measures, Visit visit) {
  // Null measures are skipped, and so are voice slots that are empty or hold something other than
  // a stem, since the cast gives null for them.
  for (CMeasure* measure : measures) {
    if (!measure) continue;
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* event : events)
      for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
        if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot))) visit(*stem);
  }
}

// A head that already has the kind is left alone, so a note reached by two passes of the apply
// step is changed once.
void SetHead(CNoteChunk& note, int32_t kind, CUndoTransaction* transaction) {
  if (note.GetHeadKind() != kind) note.SetHeadKindUndoable(transaction, kind);
}

}  // namespace

bool SetUpStemDialog(CStemPropDlg& d, CScoreObject& object) {
  const Objects o = Resolve(object);
  // Leaves before any dialog field is touched.
  if (!o.duration) return false;
  d.hasNote = o.note != nullptr;
  d.hasStem = o.stem != nullptr;
  d.hasDurationObject = true;
  if (o.note) {
    d.noteHead = o.note->GetHeadKind();
    d.noteSelected = o.note->IsSelected();
  }
  if (o.stem) {
    const CStemArticulations& marks = o.stem->GetArticulations();
    using A = CStemArticulations;
    d.stemDurationCode = o.stem->GetDurationCode();
    d.stemHasBeam = o.stem->HasBeam();
    d.halfBeam = o.stem->GetStemProperty5() != 0 ? 1 : 0;
    // One ornament is shown even if several bytes are set: the mordent goes before the inverted
    // mordent, and that before the turn.
    if (marks.bytes[A::kMordent])
      d.ornament = CStemPropDlg::kMordentUpper;
    else if (marks.bytes[A::kInvertedMordent])
      d.ornament = CStemPropDlg::kMordentLower;
    else if (marks.bytes[A::kTurn])
      d.ornament = CStemPropDlg::kTurn;
    d.accidentalUp = CStemPropDlg::AccidentalIndex(marks.bytes[A::kUpperAccidental]);
    d.accidentalDown = CStemPropDlg::AccidentalIndex(marks.bytes[A::kLowerAccidental]);
    d.AddTab(CStemPropDlg::kStaccato, marks.bytes[A::kStaccatoPercent], marks.bytes[A::kStaccato] != 0);
    d.AddTab(CStemPropDlg::kTenuto, marks.bytes[A::kTenutoPercent], marks.bytes[A::kTenuto] != 0);
    // Two marks share this tab, so either of them makes it active.
    d.AddTab(CStemPropDlg::kAccents, marks.bytes[A::kAccentPercent],
             marks.bytes[A::kAccent] != 0 || marks.bytes[A::kSoftAccent] != 0);
  }
  // Codes count from 1 and list entries from 0: code 4 selects entry 3, and applying adds the 1
  // again.
  d.durationIndex = o.duration->GetDurationCode() - 1;
  d.dots = o.duration->GetDots();
  // Stands outside the stem block because a rest can carry a fermata too.
  d.AddTab(CStemPropDlg::kFermata, o.duration->GetProperty(CDurationChunk::kFermataTempo),
           o.duration->GetFermata() != 0);
  // Must follow the last AddTab, since it picks the tab to show from those added.
  d.Open();
  return true;
}

void ApplyStemDialog(const CStemPropDlg& d, CScoreObject& object, CScore& score, CUndoTransaction* transaction,
                     StemApplyModes modes) {
  const Objects o = Resolve(object);
  if (!o.duration) return;
  if (transaction) transaction->Begin(kStepProperties);
  // Stays null for a chunk without a vertical event. The staff is then null too: the head change
  // reaches this note alone, and no beaming or layout follows.
  CMeasure* measure = nullptr;
  if (CVerticalEventChunk* event = o.duration->GetVerticalEvent())
    measure = dynamic_cast<CMeasure*>(event->GetMeasure());
  CStaff* staff = measure ? measure->GetStaff() : nullptr;

  // 1. Note heads.
  if (o.note) {
    if (d.applyToSimilar && staff) {
      // A note is similar when both its pitch word and its MIDI key agree with the clicked note's.
      const uint32_t word = o.note->GetPitchWord();
      const int32_t key = o.note->GetMidiKey(true);
      ForEachStem(staff->GetMeasures(), [&](CStemChunk& stem) {
        for (CNoteChunk* note : stem.GetNotes())
          if (note->GetPitchWord() == word && note->GetMidiKey(true) == key) SetHead(*note, d.noteHead, transaction);
      });
    } else {
      SetHead(*o.note, d.noteHead, transaction);
    }
    // Independent of the choice above: both may be set, and this pass covers every staff the
    // system manager lists.
    if (d.applyToSelected && staff && staff->GetSystemManager())
      for (CStaff* row : staff->GetSystemManager()->GetStaves())
        if (row)
          ForEachStem(row->GetMeasures(), [&](CStemChunk& stem) {
            // Selection is tested on the stem, so the whole chord takes the head.
            if (!stem.IsSelected()) return;
            for (CNoteChunk* note : stem.GetNotes()) SetHead(*note, d.noteHead, transaction);
          });
  }
  // 2. The half beam's direction.
  if (o.stem && o.stem->GetStemProperty5() != d.halfBeam) o.stem->SetParamUndoable(transaction, kStemHalfBeam, d.halfBeam);
  // 3. Duration and dots.
  const int32_t code = d.durationIndex + 1;
  // Worked out before the two setters, which change the very values compared here; afterwards the
  // test would find no difference.
  const bool retimed = code != o.duration->GetDurationCode() || d.dots != o.duration->GetDots();
  if (code != o.duration->GetDurationCode()) o.duration->SetDurationCodeUndoable(transaction, code);
  if (d.dots != o.duration->GetDots()) o.duration->SetDotsUndoable(transaction, d.dots, false);
  if (retimed && measure) {
    // Beaming comes before the layout, so the column is laid out with the repaired chunk list.
    if (modes.autoBeaming) measure->RepairChunkList(transaction);
    if (modes.autoSpacing)
      if (CSystem* column = measure->GetSystem()) column->RecomputeLayout(transaction);
  }
  // 4. The articulation amounts: the fermata on the note or rest, then (a stem only) accents,
  // staccato and tenuto.
  const auto apply = [&](int32_t kind, CDurationChunk& chunk, bool rests) {
    // A tab whose mark the object does not carry changes nothing, not even with "apply to all"
    // ticked.
    if (!d.IsActive(kind)) return;
    // For example, amount 30 with "do not" ticked arrives as 30 + 128 = 158.
    const uint8_t byte = d.GetResult(kind);
    const int32_t property = kAmountProperty[kind];
    // Goes ahead even if this object already has the byte, because others in the score may not.
    if (d.GetTabFlag(kind, 1))
      score.SetAllDurationPropertiesUndoable(transaction, property, byte, true, rests);
    else if (chunk.GetProperty(property) != byte)
      chunk.SetParamUndoable(transaction, property, byte);
  };
  apply(CStemPropDlg::kFermata, *o.duration, true);
  if (o.stem)
    for (int32_t kind : {CStemPropDlg::kAccents, CStemPropDlg::kStaccato, CStemPropDlg::kTenuto}) apply(kind, *o.stem, false);
  // 5. The ornament's accidentals.
  if (o.stem) {
    // Works on a copy, so the other marks survive and both accidentals are set in one call. It is
    // taken after step 4 because the marks hold amount bytes too, and an earlier copy could bring
    // old ones back.
    CStemArticulations marks = o.stem->GetArticulations();
    marks.bytes[CStemArticulations::kUpperAccidental] = CStemPropDlg::AccidentalCode(d.accidentalUp);
    marks.bytes[CStemArticulations::kLowerAccidental] = CStemPropDlg::AccidentalCode(d.accidentalDown);
    if (!(marks == o.stem->GetArticulations())) o.stem->SetArticulationsUndoable(transaction, marks);
  }
  if (transaction) transaction->End();
}

}  // namespace properties
