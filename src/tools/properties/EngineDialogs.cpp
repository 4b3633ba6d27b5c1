/*
 * Connects the editor's requests to edit an object with the dialogs that do it. Most edit methods
 * follow one path: a logic object is set up from the score object, a replaceable runner shows it,
 * and the result is applied with the given undo transaction only after OK. A missing runner counts
 * as a cancel. WindowRunners supplies the runners that open real windows, and the install function
 * registers one set of dialogs for the whole program.
 */
#include "tools/properties/EngineDialogs.h"

#include <QApplication>
#include <QDialog>

#include "base/PropertiesOwner.h"
#include "tools/properties/DrumSetDialog.h"
#include "tools/properties/DynaChunkPropDialog.h"
#include "tools/properties/ObjectProperties.h"
#include "tools/properties/ObjectPropertyWindows.h"
#include "tools/properties/StaffPropDialog.h"
#include "tools/properties/StaffProperties.h"
#include "tools/properties/StartEndValues.h"
#include "tools/properties/StemProperties.h"
#include "score/tree/Staff.h"
#include "ui/newdoc/TempoDialog.h"
#include "undo/UndoTransaction.h"
#include "view/commands/PropertyDialogs.h"

namespace properties {

DialogRunners WindowRunners() {
  // The active window is looked up each time a dialog opens, not when the runners are made, so the
  // parent is the window in use at that moment.
  auto parent = [] { return QApplication::activeWindow(); };
  DialogRunners r;
  r.startEnd = [parent](CDynaChunkPropDlg& d) { return RunStartEndDialog(d, parent()); };
  r.trill = [parent](CTrillPropDlg& d) { return RunTrillDialog(d, parent()); };
  r.arpeggio = [parent](CArpeggioPropDlg& d) { return RunArpeggioDialog(d, parent()); };
  r.keySignature = [parent](CKeySignaturePropertiesDlg& d) { return RunKeySignatureDialog(d, parent()); };
  r.timeSignature = [parent](CTimeSignaturePropertiesDlg& d) { return RunTimeSignatureDialog(d, parent()); };
  r.tuplet = [parent](CTupletPropertiesDlg& d) { return RunTupletDialog(d, parent()); };
  r.barline = [parent](CBarlinePropertiesDlg& d) { return RunBarlineDialog(d, parent()); };
  r.stem = [parent](CStemPropDlg& d) { return RunStemDialog(d, parent()); };
  // This runner returns the raw exec() code instead of a bool, because EditStaff has to tell a
  // third outcome, kOpenSpacing, from OK and cancel.
  r.staff = [parent](CStaffPropDlg& d) {
    CStaffPropDialog dialog(d, cant::GetAppProperties(), parent());
    return dialog.exec();
  };
  r.drumSet = [parent](CDrumSetDlg& d) { return RunDrumSetDialog(d, parent()); };
  return r;
}

bool CObjectPropertyDialogs::EditStartEndValues(CScoreObject& mark, CScore& score, CUndoTransaction* undo) {
  CDynaChunkPropDlg dialog;
  // The tests run in this order: an object the set-up refuses opens no dialog, and an empty runner
  // is never called.
  if (!SetUpStartEndDialog(dialog, mark, Settings(), score) || !m_run.startEnd || !m_run.startEnd(dialog))
    return false;
  ApplyStartEndDialog(dialog, mark, Settings(), score, undo);
  return true;
}

bool CObjectPropertyDialogs::EditTrill(CTrillChunkData& trill, CScore& score, CUndoTransaction* undo) {
  CTrillPropDlg dialog(Settings());
  SetUpTrillDialog(dialog, trill);
  // Returning here skips the apply step, so a cancelled dialog records nothing in the undo
  // transaction.
  if (!m_run.trill || !m_run.trill(dialog)) return false;
  ApplyTrillDialog(dialog, trill, score, undo);
  return true;
}

bool CObjectPropertyDialogs::EditArpeggio(CArpeggioChunk& arpeggio, CScore& score, CUndoTransaction* undo) {
  CArpeggioPropDlg dialog(Settings());
  SetUpArpeggioDialog(dialog, arpeggio);
  if (!m_run.arpeggio || !m_run.arpeggio(dialog)) return false;
  ApplyArpeggioDialog(dialog, arpeggio, score, Settings(), undo);
  return true;
}

bool CObjectPropertyDialogs::EditKeySignature(CKeySignatureChunk& key, CUndoTransaction* undo) {
  CKeySignaturePropertiesDlg dialog;
  SetUpKeySignatureDialog(dialog, key);
  if (!m_run.keySignature || !m_run.keySignature(dialog)) return false;
  ApplyKeySignatureDialog(dialog, key, undo);
  return true;
}

bool CObjectPropertyDialogs::EditTimeSignature(CTimeSignatureChunk& signature, CUndoTransaction* undo) {
  CTimeSignaturePropertiesDlg dialog;
  SetUpTimeSignatureDialog(dialog, signature);
  if (!m_run.timeSignature || !m_run.timeSignature(dialog)) return false;
  ApplyTimeSignatureDialog(dialog, signature, undo);
  return true;
}

bool CObjectPropertyDialogs::EditTuplet(CTupletChunkData& tuplet, CScore& score, CUndoTransaction* undo) {
  CTupletPropertiesDlg dialog;
  SetUpTupletDialog(dialog, tuplet);
  if (!m_run.tuplet || !m_run.tuplet(dialog)) return false;
  ApplyTupletDialog(dialog, tuplet, score, undo);
  return true;
}

bool CObjectPropertyDialogs::EditBarline(CBarlineChunk& barline, uint32_t hitFlags,
                                         const IPropertiesOwner* documentSettings, CUndoTransaction* undo,
                                         bool& split) {
  // Cleared before anything can return, so the caller reads false after a cancel; otherwise it
  // takes the result of ApplyBarlineDialog.
  split = false;
  CBarlinePropertiesDlg dialog;
  SetUpBarlineDialog(dialog, barline, documentSettings, hitFlags);
  if (!m_run.barline || !m_run.barline(dialog)) return false;
  split = ApplyBarlineDialog(dialog, barline, undo);
  return true;
}

bool CObjectPropertyDialogs::EditNoteOrRest(CScoreObject& object, CScore& score, CUndoTransaction* undo,
                                            bool autoBeaming, bool autoSpacing) {
  CStemPropDlg dialog(Settings());
  // The set-up can refuse the object; the method then returns false without showing a dialog.
  if (!SetUpStemDialog(dialog, object) || !m_run.stem || !m_run.stem(dialog)) return false;
  ApplyStemDialog(dialog, object, score, undo, {.autoBeaming = autoBeaming, .autoSpacing = autoSpacing});
  return true;
}

cant::view::IObjectPropertyDialogs::StaffResult CObjectPropertyDialogs::EditStaff(
    CStaff& staff, const StaffPick& pick, bool tablature, CUndoTransaction* undo,
    const std::function<void(bool)>& setBusy) {
  CStaffPropDlg dialog;
  SetUpStaffDialog(dialog, staff, pick.lineMeasure, tablature);
  const int result = m_run.staff ? m_run.staff(dialog) : QDialog::Rejected;
  // Tested before the general check, which would report this code as a cancel. The dialog's values
  // are not applied on this path.
  if (result == CStaffPropDlg::kOpenSpacing) return kStaffOpenSpacing;
  if (result != QDialog::Accepted) return kStaffCancelled;
  StaffLine line;
  line.firstColumn = pick.firstColumn;
  line.lastColumn = pick.lastColumn;
  line.spacing = pick.spacing;
  line.minimizeReformat = pick.minimizeReformat;
  // The busy state encloses only the apply step, not the time the dialog is open. The callback may
  // be empty.
  if (setBusy) setBusy(true);
  ApplyStaffDialog(dialog, staff, line, undo);  // one step "Staff properties"
  if (setBusy) setBusy(false);
  return kStaffApplied;
}

bool CObjectPropertyDialogs::ChoosePercussionMap(CStaff& staff, CStaffVoiceMap& chosen) {
  if (!staff.IsPercussionStaff() || !m_run.drumSet) return false;
  // The map's staff picture has the lines of the staff's percussion kind.
  CStaffPropDlg kind;
  // This staff dialog is never shown; it is set up only so that PercussionMapLines() can work out
  // the line count for the picture.
  SetUpStaffDialog(kind, staff, nullptr, false);
  CDrumSetDlg map;
  map.staffMap = staff.VoiceMap();
  map.lines = kind.PercussionMapLines();
  // OK with an unchanged map is treated like a cancel, so EditPercussionMap creates no undo step
  // for it. The caller's map is written only when the method returns true.
  if (!m_run.drumSet(map) || map.staffMap == staff.VoiceMap()) return false;
  chosen = map.staffMap;
  return true;
}

bool CObjectPropertyDialogs::EditPercussionMap(CStaff& staff, CUndoTransaction* undo) {
  CStaffVoiceMap chosen;
  if (!ChoosePercussionMap(staff, chosen)) return false;
  // The new map and the measure refresh lie between one Begin and End, so they form a single undo
  // step. Without a transaction both changes are still made.
  if (undo) undo->Begin(kStepStaffProperties);
  staff.SetVoiceMapUndoable(undo, chosen);
  staff.RefreshMeasures(undo);
  if (undo) undo->End();
  return true;
}

}  // namespace properties

void InstallObjectPropertyDialogs() {
  // Static because the view receives a plain pointer to it, which has to stay valid after this
  // function returns.
  static properties::CObjectPropertyDialogs dialogs(properties::WindowRunners(), nullptr);
  cant::view::SetObjectPropertyDialogs(&dialogs);
  // The three values are copied into the dialog's model and written back only after OK, so a
  // cancel leaves the caller's variables unchanged.
  cant::view::GetPropertyValueDialogs().tempoMark = [](int32_t& value, int32_t& dots, int32_t& rate) {
    CTempoDlg dialog(QApplication::activeWindow());
    dialog.Model().unit = value;
    dialog.Model().dots = dots;
    dialog.Model().rate = rate;
    if (dialog.exec() != QDialog::Accepted) return false;
    value = dialog.Model().unit;
    dots = dialog.Model().dots;
    rate = dialog.Model().rate;
    return true;
  };
}
