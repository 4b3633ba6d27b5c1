/*
 * Moves values between score objects and the dialog classes: each SetUp function reads an object
 * into plain dialog fields, and each Apply function writes the fields back through the undoable
 * setters. A caller sets up, lets the user edit, and applies only after OK, since applying does
 * not ask whether the dialog was accepted. Apart from the trill's, the apply functions bracket
 * their edits with Begin and End, so that everything a dialog changes is undone together.
 */
#include "tools/properties/ObjectProperties.h"

#include "base/PropertiesOwner.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/TreeOperations.h"
#include "undo/UndoTransaction.h"

namespace properties {
namespace {
// A null transaction skips the bracket only; the edits between Begin and End still run and are
// handed the same null pointer.
void Begin(CUndoTransaction* transaction, uint32_t step) {
  if (transaction) transaction->Begin(step);
}
void End(CUndoTransaction* transaction) {
  if (transaction) transaction->End();
}
}  // namespace

// ---- Arpeggio ---------------------------------------------------------------------------------

void SetUpArpeggioDialog(CArpeggioPropDlg& dialog, const CArpeggioChunk& arpeggio) {
  dialog.SetPlayValue(arpeggio.GetSpread());
}

// The play value is taken from the slider index, so what is written is one of 0, 32, 64, 96 or
// 128. The single arpeggio is touched only if its spread differs, which keeps an unchanged OK from
// recording an edit.
void ApplyArpeggioDialog(const CArpeggioPropDlg& dialog, CArpeggioChunk& arpeggio, CScore& score,
                         IPropertiesOwner* settings, CUndoTransaction* transaction) {
  const int32_t value = dialog.GetPlayValue();
  Begin(transaction, kStepArpeggioProperties);
  if (dialog.applyToAll)
    score.SetAllArpeggiosUndoable(transaction, value);
  else if (arpeggio.GetSpread() != value)
    arpeggio.SetSpreadUndoable(transaction, value);
  // The default goes straight to the settings without the transaction, and it is written even when
  // the arpeggio itself already had this value.
  if (dialog.futureDefault && settings) settings->SetInt(kSettingArpeggio, value);
  End(transaction);
}

// ---- Barline ----------------------------------------------------------------------------------

void SetUpBarlineDialog(CBarlinePropertiesDlg& dialog, const CBarlineChunk& barline,
                        const IPropertiesOwner* documentSettings, uint32_t selectionFlags) {
  // The playback choice is stored on the system to the right of the barline. With no such system,
  // or with its flag clear, the dialog shows entry 1.
  const CSystem* following = barline.GetRightSystem();
  dialog.playback = following && following->GetPerformanceFlag() ? 0 : 1;
  const int32_t hint = barline.GetBreakHint();
  dialog.pageLayout = hint == 1 || hint == 2 ? hint : 0;
  dialog.invisible = barline.GetParam(CBarlineChunk::kParamHidden) != 0;
  // The list starts at two passes: a count of 2 gives entry 0 and 8 gives entry 6. Counts outside
  // 2 to 8 fall back to entry 0.
  dialog.repeatIndex = barline.GetPassCount() - 2;
  if (dialog.repeatIndex < 0 || dialog.repeatIndex > 6) dialog.repeatIndex = 0;
  // Playback is locked only when document settings are given and the preference reads 1; null
  // settings leave it enabled.
  dialog.enablePlayback = !(documentSettings && documentSettings->GetPrefInt(kSettingPlayAsWritten) == 1);
  dialog.enableSplit = (selectionFlags & (0x4 | 0x8)) == 0;
  const int32_t kind = barline.GetKind();
  dialog.enableRepeat = kind == 4 || kind == 6 || kind == 7 || kind == 8;
}

// The barline's parameters are compared first and written only where they differ. The return value
// is just a request, given after the undo step has been closed, and a disabled split box cannot
// raise it.
bool ApplyBarlineDialog(const CBarlinePropertiesDlg& dialog, CBarlineChunk& barline, CUndoTransaction* transaction) {
  Begin(transaction, kStepProperties);
  // Entry 0 is stored as 1 and entry 1 as 0, the inverse of the reading in SetUpBarlineDialog. A
  // locked playback choice is not written.
  if (CSystem* following = barline.GetRightSystem(); following && dialog.enablePlayback)
    following->SetFavouriteParamUndoable(transaction, 5, dialog.playback == 0 ? 1 : 0);
  const std::pair<int32_t, int32_t> params[] = {{CBarlineChunk::kParamBreak, dialog.pageLayout},
                                                {CBarlineChunk::kParamHidden, dialog.invisible ? 1 : 0},
                                                {CBarlineChunk::kParamPasses, dialog.repeatIndex + 2}};
  for (const auto& [index, value] : params)
    if (barline.GetParam(index) != value) barline.SetParamUndoable(transaction, index, value);
  End(transaction);
  return dialog.splitSystems && dialog.enableSplit;
}

// ---- Key and time signatures ------------------------------------------------------------------

void SetUpKeySignatureDialog(CKeySignaturePropertiesDlg& dialog, const CKeySignatureChunk& key) {
  // Count and kind are folded into one list index; three flats, for example, become entry 4. The
  // check box is the negation of the courtesy flag, here and on applying.
  dialog.index = CKeySignaturePropertiesDlg::IndexOf(key.GetCount(), key.GetAccidentalKind());
  dialog.hideChangeAtEnd = !key.GetCourtesy();
}

void ApplyKeySignatureDialog(const CKeySignaturePropertiesDlg& dialog, CKeySignatureChunk& key,
                             CUndoTransaction* transaction) {
  Begin(transaction, kStepProperties);
  score_tree::ChangeKeySignatureUndoable(transaction, &key, CKeySignaturePropertiesDlg::CountOf(dialog.index),
                                         CKeySignaturePropertiesDlg::KindOf(dialog.index), !dialog.hideChangeAtEnd);
  End(transaction);
}

// The pair must be set before Open, which builds the dialog's text from it.
void SetUpTimeSignatureDialog(CTimeSignaturePropertiesDlg& dialog, const CTimeSignatureChunk& signature) {
  dialog.numerator = signature.GetNumerator();
  dialog.denominator = signature.GetDenominator();
  dialog.hideChangeAtEnd = !signature.GetCourtesy();
  dialog.Open();
}

void ApplyTimeSignatureDialog(const CTimeSignaturePropertiesDlg& dialog, CTimeSignatureChunk& signature,
                              CUndoTransaction* transaction) {
  Begin(transaction, kStepProperties);
  score_tree::ChangeTimeSignatureUndoable(transaction, &signature, dialog.numerator, dialog.denominator,
                                          !dialog.hideChangeAtEnd);
  End(transaction);
}

// ---- Trill and tuplet -------------------------------------------------------------------------

void SetUpTrillDialog(CTrillPropDlg& dialog, const CTrillChunkData& trill) { dialog.Slide(trill.GetTrillValue()); }

void ApplyTrillDialog(const CTrillPropDlg& dialog, CTrillChunkData& trill, CScore& score,
                      CUndoTransaction* transaction) {
  // Six bits hold the whole range 1 to 32 that Slide allows, so a level from the dialog passes
  // unchanged.
  const int32_t level = dialog.level & 0x3F;
  if (dialog.applyToAll)
    score.SetAllTrillValuesUndoable(transaction, level);
  else
    trill.ChangeTrillValue(transaction, level);
}

// The text tells whether the second number is shown: "3:2" has a colon and leaves the box clear,
// while "3" ticks it.
void SetUpTupletDialog(CTupletPropertiesDlg& dialog, const CTupletChunkData& tuplet) {
  dialog.division = tuplet.GetActualCount();
  dialog.value = tuplet.GetNormalCount();
  dialog.hideValueNumber = tuplet.GetText().find(':') == std::string::npos;
  dialog.hideSymbol = tuplet.IsHidden();
}

namespace {
// The tuplets after this one on its staff, while each lies in the bar of the last one changed
// or the bar right after it: those of the same numbers take the visibility.
void HideFollowingTuplets(CTupletChunkData& tuplet, bool hidden, CUndoTransaction* transaction) {
  CStaff* staff = tuplet.GetStaff();
  CMeasureChunk* anchor = tuplet.GetStartAnchor();
  auto* last = anchor ? dynamic_cast<CMeasure*>(anchor->GetMeasure()) : nullptr;
  if (!staff || !anchor || !last) return;
  // The walk keeps the tag of the tuplet's start anchor for each search along the staff.
  const uint32_t tag = tuplet.GetStartAnchorTag();
  for (CMeasureChunk* next = staff->FindNextChunk(anchor, tag); next; next = staff->FindNextChunk(next, tag)) {
    auto* bar = dynamic_cast<CMeasure*>(next->GetMeasure());
    // The window is measured from the last matching tuplet, not from the last chunk seen. With
    // matches in bars 1, 2 and 3 the walk reaches bar 3; if bar 2 holds no match, a chunk in bar 3
    // ends it.
    if (bar != last && bar != staff->GetNextMeasure(last)) break;
    auto* end = dynamic_cast<CLongChunkEnd*>(next);
    auto* other = end ? dynamic_cast<CTupletChunkData*>(end->GetData()) : nullptr;
    if (!other || other == &tuplet) continue;
    if (other->GetActualCount() == tuplet.GetActualCount() && other->GetNormalCount() == tuplet.GetNormalCount()) {
      other->ChangeVisibility(transaction, hidden);
      last = bar;
    }
  }
}
}  // namespace

// The dialog is not const because Normalise raises its numbers in place. That has to come before
// Text: a division of 0 would otherwise be written as "0" while the tuplet gets 1.
void ApplyTupletDialog(CTupletPropertiesDlg& dialog, CTupletChunkData& tuplet, CScore& score,
                       CUndoTransaction* transaction) {
  Begin(transaction, kStepProperties);
  dialog.Normalise();
  const std::string text = dialog.Text();
  // The numbers change before the following tuplets are compared, because HideFollowingTuplets
  // reads the counts from the tuplet and not from the dialog.
  tuplet.ChangeData(transaction, dialog.division, dialog.value, text);
  if (dialog.symbolScope == 1)
    HideFollowingTuplets(tuplet, dialog.hideSymbol, transaction);
  else if (tuplet.IsHidden() != dialog.hideSymbol)
    tuplet.ChangeVisibility(transaction, dialog.hideSymbol);
  // The score-wide change gets the same raised numbers and text as the tuplet, inside the same
  // undo step.
  if (dialog.valueScope == 1) score.SetAllTupletTextsUndoable(transaction, dialog.division, dialog.value, text);
  End(transaction);
}

}  // namespace properties
