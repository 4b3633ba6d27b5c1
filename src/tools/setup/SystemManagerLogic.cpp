/*
 * Keeps the editable state of a staff and voice table for the score's current part and writes it
 * back through the score interface. Loading fills the entries and tick tables, row computation
 * places the part among the score's rows, and Rebuild turns both into row flags, allowed options
 * and button states. Edits change only these tables and the pending flags until ApplyChanges sends
 * them to the score within a transaction and loads the part again. Rows count over the whole score
 * while the tables count from the part's first row, so code converts with firstRow after an
 * IsCurrentPartRow test.
 */
#include "tools/setup/SystemManagerLogic.h"

#include <algorithm>
#include <cctype>
#include <numeric>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "score/tree/ScoreRecords.h"
#include "undo/UndoTransaction.h"

namespace {

// While this preference reads true the data-loss question is asked; a tick in the question stores
// false.
constexpr uint32_t kPrefAskDataLoss = 770;
constexpr uint32_t kStringNoStaffChecked = 167;

// Compares byte by byte, ignoring case. The casts to unsigned char matter because tolower is
// undefined for negative char values.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Text of only blanks gives an empty string. For "  Flute " first is 2 and the last kept index is
// 6, so 5 characters are copied.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// The order matters: LoadPart supplies the part index and staff count that ComputeRows and the
// selection need, and Rebuild needs rowFlags at its final size. superMode is read first, since
// Rebuild overwrites it from controlling.
void CSystemManagerLogic::Init() {
  controlling = superMode ? kSuper : kActive;
  applyTo = kToAll;
  LoadPart(true);
  ComputeRows();
  selectedRow = partStaffCount > 0 ? firstRow : -1;
  top = firstRow;
  voiceTable.assign(size_t(partStaffCount), {1, 1, 1, 1});
  applyVisibility = applyPartNames = applyVoices = false;
  Rebuild();
}

// Unlike Init, this keeps both combo choices, the voice ticks and the apply flags. The selection
// survives only if its row still belongs to the current part.
void CSystemManagerLogic::Reload() {
  LoadPart(true);
  ComputeRows();
  if (!IsCurrentPartRow(selectedRow)) selectedRow = partStaffCount > 0 ? firstRow : -1;
  top = firstRow;
  Rebuild();
}

// With refill false the edited partEntries and the staff count stay, and just the shown and voice
// tables are read again. Unapplied row ticks are lost either way, because inPart and inSystem are
// rebuilt from the score.
void CSystemManagerLogic::LoadPart(bool refill) {
  if (!score) return;
  currentPart = score->CurrentPart();
  if (refill) {
    partEntries = score->PartStaves();
    partStaffCount = static_cast<int>(partEntries.size());
  }
  const size_t n = size_t(partStaffCount);
  inPart.assign(n, 0);
  inSystem.assign(n, 0);
  for (size_t i = 0; i < n; ++i) inPart[i] = score->HasVisibleMeasure(int32_t(i)) ? 1 : 0;
  initialInPart = inPart;
  // A staff shown in the current system also counts as in the part, even if HasVisibleMeasure said
  // no. Indices outside the table are ignored.
  for (int32_t i : score->ShownRealStaves())
    if (i >= 0 && size_t(i) < n) inSystem[size_t(i)] = inPart[size_t(i)] = 1;
  for (size_t i = 0; i < n; ++i) partEntries[i].inSystem = inSystem[i] != 0;
  // The voice ticks stay as the user left them; staves added since start ticked.
  voiceTable.resize(n, {1, 1, 1, 1});
  modified = false;
  staffRemoved = false;
  systemVoices = score->VoiceUse(true);
  partVoices = score->VoiceUse(false);
  // Sizing to the staff count lets later code index by staff without a check; rows the score did
  // not supply become zeros, meaning no voice in use.
  systemVoices.resize(n);
  partVoices.resize(n);
}

// With counts {2, 3, 1} and current part 1, firstRow is 2 and rowCount is 6, so a three-staff part
// owns rows 2 to 4 and the other rows get kOtherPart. Assigning rowFlags also clears old ticks and
// locks, so Rebuild has to follow.
void CSystemManagerLogic::ComputeRows() {
  const std::vector<int32_t> counts = score ? score->RealStaffCounts() : std::vector<int32_t>();
  rowCount = std::accumulate(counts.begin(), counts.end(), 0);
  firstRow = 0;
  for (int p = 0; p < currentPart && size_t(p) < counts.size(); ++p) firstRow += counts[size_t(p)];
  rowFlags.assign(size_t(rowCount), 0);
  for (int r = 0; r < rowCount; ++r)
    if (!IsCurrentPartRow(r)) rowFlags[size_t(r)] = kOtherPart;
}

// Ticks come from the part table in Super and from the system table in Active. Rows of other parts
// are flagged as ticked although their check boxes show unchecked.
void CSystemManagerLogic::Rebuild() {
  superMode = controlling == kSuper;
  const std::vector<int>& checks = superMode ? inPart : inSystem;
  for (int r = 0; r < rowCount; ++r) {
    uint8_t& flags = rowFlags[size_t(r)];
    flags &= uint8_t(~kTicked);
    if (!IsCurrentPartRow(r) || checks[size_t(r - firstRow)]) flags |= kTicked;
  }
  ApplyOptionTable();
  UpdateOptionChecks();
  UpdateButtons();
}

// Derives what may be edited from the two combos. Super permits staff insertion and removal but no
// visibility change; Active is the reverse, and permits names only when the reach is the part, the
// super system or all.
void CSystemManagerLogic::ApplyOptionTable() {
  const bool active = controlling == kActive;
  options.visibility = active;
  options.voiceChecks = active;
  options.partNames = !active;
  options.voices = true;
  options.insertAbove = options.insertBelow = options.remove = !active;
  if (active && (applyTo == kToPart || applyTo == kToAll || applyTo == kToSuperSystem)) options.partNames = true;
  if (applyTo == kToSuperSystem) options.visibility = false;
  // Locks must be set before the two refreshes below, because ShowRowChecks enables a box by
  // testing kLocked.
  for (int r = firstRow; r < firstRow + partStaffCount && r < rowCount; ++r) {
    if (options.visibility) rowFlags[size_t(r)] &= uint8_t(~kLocked);
    else rowFlags[size_t(r)] |= kLocked;
  }
  ShowRowChecks(top);
  UpdateVoiceChecks();
}

// An apply flag cannot outlive its option: switching to a mode that forbids it clears the flag,
// and switching back does not set it again.
void CSystemManagerLogic::UpdateOptionChecks() {
  buttons.visibilityOption = options.visibility;
  buttons.partNamesOption = options.partNames;
  buttons.voicesOption = options.voices;
  if (!buttons.visibilityOption) applyVisibility = false;
  if (!buttons.partNamesOption) applyPartNames = false;
  if (!buttons.voicesOption) applyVoices = false;
}

void CSystemManagerLogic::UpdateButtons() {
  const bool partRow = IsCurrentPartRow(selectedRow);
  // With an editor open only OK stays enabled. ApplyChanges then commits the editor and returns
  // false, so that press closes the editor and not the dialog.
  if (openEditor != kNoEditor) {
    buttons.apply = buttons.applyNew = false;
    buttons.ok = true;
  } else {
    const bool pending = applyVisibility || applyPartNames || applyVoices || modified;
    buttons.apply = buttons.ok = pending;
    buttons.applyNew = pending && (applyTo == kToPart || applyTo == kToAll) && controlling == kActive;
  }
  const bool free = openEditor == kNoEditor && partRow;
  buttons.insertAbove = free && options.insertAbove;
  buttons.insertBelow = free && options.insertBelow;
  // Removal needs a second staff that is visible in the part, so the last visible one cannot be
  // removed.
  bool otherShown = false;
  for (int i = 0; i < partStaffCount; ++i)
    if (i != selectedRow - firstRow && inPart[size_t(i)]) otherShown = true;
  buttons.remove = free && options.remove && partStaffCount > 1 && otherShown;
}

void CSystemManagerLogic::UpdateVoiceChecks() {
  const int s = selectedRow - firstRow;
  // usable also guards the indexing: the row test comes first, so neither rowFlags nor voiceTable
  // is read with a selection outside the part.
  const bool usable = IsCurrentPartRow(selectedRow) && options.voiceChecks && options.visibility &&
                      (rowFlags[size_t(selectedRow)] & kTicked) && applyTo != kToSuperSystem;
  for (int v = 0; v < 4; ++v) {
    voiceChecks[size_t(v)].enabled = usable;
    voiceChecks[size_t(v)].shown = true;
    voiceChecks[size_t(v)].checked = usable && voiceTable[size_t(s)][size_t(v)] != 0;
  }
}

// Maps the fixed set of 8 boxes onto the rows from top on. With 10 rows and top 6, boxes 0 to 3
// show rows 6 to 9 and boxes 4 to 7 are hidden. The inner maximum keeps the clamp range valid when
// there are no rows.
void CSystemManagerLogic::ShowRowChecks(int topRow) {
  top = std::clamp(topRow, 0, std::max(0, rowCount - 1));
  const std::vector<int>& checks = controlling == kSuper ? inPart : inSystem;
  for (int k = 0; k < kRowChecks; ++k) {
    RowCheck& box = rowChecks[size_t(k)];
    const int row = top + k;
    box = {};
    if (k >= std::min(rowCount, kRowChecks) || row >= rowCount) continue;
    box.shown = true;
    box.checked = IsCurrentPartRow(row) && checks[size_t(row - firstRow)] != 0;
    box.enabled = (rowFlags[size_t(row)] & (kOtherPart | kLocked)) == 0;
  }
}

// Both results hold six tabs, giving seven columns with the first empty for the check box. A
// voice's program name appears only if the voice is in use in the current mode and the program has
// a name.
std::string CSystemManagerLogic::FormatRow(int32_t row) {
  if (!IsCurrentPartRow(row)) return "\t\t\t\t\t\t";
  const CStaffEntry& e = partEntries[size_t(row - firstRow)];
  const auto& shown = controlling == kSuper ? partVoices : systemVoices;
  std::string text = "\t" + e.name + "\t" + e.abbreviation;
  for (size_t v = 0; v < 4; ++v) {
    text += "\t";
    const int32_t program = e.voicePrograms[v];
    if (shown[size_t(row - firstRow)][v] && program >= 0 && size_t(program) < programNames.size())
      text += programNames[size_t(program)];
  }
  return text;
}

void CSystemManagerLogic::SetControlling(int index) {
  controlling = index == kSuper ? kSuper : kActive;
  Rebuild();
}

void CSystemManagerLogic::SetApplyTo(int index) {
  applyTo = std::clamp(index, 0, int(kToAll));
  Rebuild();
}

// Choosing part names carries voices along, both on and off, while voices can be switched alone. A
// request for a disabled option leaves its flag false.
void CSystemManagerLogic::SetOption(int which, bool on) {
  switch (which) {
    case 0: applyVisibility = on && buttons.visibilityOption; break;
    case 1:
      applyPartNames = on && buttons.partNamesOption;
      applyVoices = on && buttons.voicesOption;
      break;
    default: applyVoices = on && buttons.voicesOption; break;
  }
  UpdateButtons();
}

void CSystemManagerLogic::SelectRow(int row) {
  if (row < 0 || row >= rowCount) return;
  selectedRow = row;
  UpdateVoiceChecks();
  UpdateButtons();
}

// Ticking also marks the staff as in the part; unticking leaves inPart alone, as the staff may
// still show in other systems. Only unticking a staff that was in the system sets staffRemoved,
// which later brings up the data-loss question.
void CSystemManagerLogic::OnRowCheck(int row, bool on) {
  if (!IsCurrentPartRow(row) || (rowFlags[size_t(row)] & kLocked)) return;
  if (openEditor != kNoEditor) CommitPending();
  const size_t i = size_t(row - firstRow);
  if (on) rowFlags[size_t(row)] |= kTicked;
  else rowFlags[size_t(row)] &= uint8_t(~kTicked);
  if (!on && inSystem[i]) {
    partEntries[i].inSystem = false;
    inSystem[i] = 0;
    staffRemoved = true;
  } else if (on) {
    partEntries[i].inSystem = true;
    inSystem[i] = 1;
    inPart[i] = 1;
  }
  selectedRow = row;
  ApplyOptionTable();
  UpdateButtons();
}

// The enabled test relies on the last UpdateVoiceChecks for the selected row. Hiding a voice
// counts as a removal for the data-loss question, just as hiding a staff does.
void CSystemManagerLogic::OnVoiceCheck(int voice, bool on) {
  if (voice < 0 || voice > 3 || !IsCurrentPartRow(selectedRow) || !voiceChecks[size_t(voice)].enabled) return;
  voiceTable[size_t(selectedRow - firstRow)][size_t(voice)] = on ? 1 : 0;
  voiceChecks[size_t(voice)].checked = on;
  if (!on) staffRemoved = true;
}

// An editor opens only on the row already selected, and in Active only if that row is ticked.
// Columns 3 to 6 map to voices 0 to 3, so column 5 edits voice 2, provided that voice is in use in
// the current mode.
int CSystemManagerLogic::OpenCell(int row, int column) {
  if (openEditor != kNoEditor) CommitPending();
  if (!IsCurrentPartRow(row) || row != selectedRow) return kNoEditor;
  if (controlling == kActive && !(rowFlags[size_t(row)] & kTicked)) return kNoEditor;
  editRow = row - firstRow;
  if ((column == 1 || column == 2) && options.partNames)
    openEditor = column == 1 ? kNameCombo : kAbbreviationEdit;
  else if (column >= 3 && column <= 6 && options.voices) {
    const auto& shown = controlling == kSuper ? partVoices : systemVoices;
    if (!shown[size_t(editRow)][size_t(column - 3)]) return kNoEditor;
    editVoice = column - 3;
    openEditor = kVoiceCombo;
  }
  if (openEditor != kNoEditor) UpdateButtons();
  return openEditor;
}

// Staff names come first, without repeats that differ only in case; template names follow
// unfiltered, so a name can appear in both groups.
std::vector<std::string> CSystemManagerLogic::FillNameCombo() const {
  std::vector<std::string> names;
  for (const CStaffEntry& e : partEntries)
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, e.name); }))
      names.push_back(e.name);
  if (const CInstrumentTemplateTable* t = score ? score->Templates() : nullptr)
    for (int32_t i = 0; i < t->GetCount(); ++i) names.push_back(t->GetName(i));
  return names;
}

// A name matching a staff of the part copies that staff's abbreviation, instrument and programs,
// and takes precedence over a template of the same name. A template match gives its one program to
// the four voices. Other text changes just the name and abbreviation, keeping instrument and
// programs.
void CSystemManagerLogic::CommitName(const std::string& typed) {
  if (openEditor != kNameCombo || editRow < 0 || editRow >= partStaffCount) return;
  const std::string text = Trimmed(typed);
  CStaffEntry& edited = partEntries[size_t(editRow)];
  const std::vector<std::string> items = FillNameCombo();
  const bool listed = std::any_of(items.begin(), items.end(), [&](const std::string& n) { return SameText(n, text); });
  const auto from = std::find_if(partEntries.begin(), partEntries.end(),
                                 [&](const CStaffEntry& e) { return SameText(e.name, text); });
  const CInstrumentTemplateTable* t = score ? score->Templates() : nullptr;
  int32_t templateIndex = -1;
  for (int32_t i = 0; t && i < t->GetCount() && templateIndex < 0; ++i)
    if (SameText(t->GetName(i), text)) templateIndex = i;
  if (listed && from != partEntries.end()) {
    const CStaffEntry source = *from;
    edited.name = source.name;
    edited.abbreviation = source.abbreviation;
    edited.instrument = source.instrument;
    edited.voicePrograms = source.voicePrograms;
  } else if (listed && templateIndex >= 0) {
    edited.name = t->GetName(templateIndex);
    edited.abbreviation = t->GetShortName(templateIndex);
    edited.instrument = templateIndex;
    edited.voicePrograms.fill(t->GetProgram(templateIndex));
  } else {
    edited.name = text;
    // Up to 15 characters are kept whole; longer text becomes 14 characters and a period, so the
    // result never exceeds 15.
    edited.abbreviation = text.size() < 16 ? text : text.substr(0, 14) + ".";
  }
  modified = true;
  applyPartNames = applyVoices = true;
  CloseEditor();
}

void CSystemManagerLogic::CommitAbbreviation(const std::string& text) {
  if (openEditor != kAbbreviationEdit || editRow < 0 || editRow >= partStaffCount) return;
  partEntries[size_t(editRow)].abbreviation = Trimmed(text);
  modified = true;
  applyPartNames = true;
  CloseEditor();
}

// A program outside 0 to 127 leaves the stored one in place, but the editor still closes and the
// entry counts as modified.
void CSystemManagerLogic::CommitVoice(int program) {
  if (openEditor != kVoiceCombo || editRow < 0 || editRow >= partStaffCount || editVoice < 0) return;
  int32_t& stored = partEntries[size_t(editRow)].voicePrograms[size_t(editVoice)];
  if (program >= 0 && program < 128 && program != stored) stored = program;
  modified = true;
  applyVoices = true;
  CloseEditor();
}

// openEditor has to be reset before UpdateButtons, which otherwise keeps the editing state of the
// buttons. UpdateOptionChecks also drops an apply flag the commit set for an option that is not
// available.
void CSystemManagerLogic::CloseEditor() {
  openEditor = kNoEditor;
  editVoice = -1;
  UpdateOptionChecks();
  UpdateButtons();
  ShowRowChecks(top);
}

// The commit functions normally close the editor themselves; the second test closes one that the
// callback left open, dropping its text.
bool CSystemManagerLogic::CommitPending() {
  if (openEditor != kNoEditor) {
    if (commitEditor) commitEditor();
    if (openEditor != kNoEditor) CloseEditor();
  }
  return ConfirmChanges();
}

// Returns false when nothing was applied and the dialog should stay. A null result skips the
// data-loss question, as Apply, insert and remove do.
bool CSystemManagerLogic::ApplyChanges(bool fromOK, int* result) {
  if (openEditor != kNoEditor) {
    if (commitEditor) commitEditor();
    if (openEditor != kNoEditor) CloseEditor();
    return false;
  }
  if (applyVisibility) {
    // Rows of other parts carry kTicked from Rebuild, so this refuses only when no row of the
    // whole score is ticked.
    const bool anyTicked =
        std::any_of(rowFlags.begin(), rowFlags.end(), [](uint8_t f) { return (f & kTicked) != 0; });
    if (!anyTicked) {
      if (message) message(cant::LoadString(kStringNoStaffChecked));
      return false;
    }
  }
  if (result) {
    int answer = kLossOK;
    if (applyVisibility && fromOK && staffRemoved && (!prefs || prefs->GetPrefBool(kPrefAskDataLoss))) {
      bool ticked = false;
      answer = askDataLoss ? askDataLoss(ticked) : kLossOK;
      if (prefs && ticked) prefs->SetPrefBool(kPrefAskDataLoss, false);
    }
    *result = answer;
    // Returning here, before the transaction begins, leaves the current score untouched; OnOK
    // recognises the value, since kLossNew equals kResultNew.
    if (answer == kLossNew) return true;
    if (answer == kLossCancel) {
      UpdateButtons();
      return false;
    }
  }
  if (transaction) transaction->Begin(kStepChanges);
  ApplyNamesAndVoices(transaction);
  if (applyVisibility && applyTo != kToSuperSystem && score) {
    // Both "part" and "all" reach the whole part; they differ below, where "all" keeps or deletes
    // staves instead of showing or hiding them.
    const auto reach = applyTo == kToSystem     ? ISystemManagerScore::kSystem
                       : applyTo == kToSystemOn ? ISystemManagerScore::kSystemToEnd
                                                : ISystemManagerScore::kPart;
    score->HideVoices(transaction, voiceTable, reach);
    score->Repaginate(true);
    // Deleting a staff moves the later ones up: "All" goes from the last staff to the first.
    for (int i = partStaffCount - 1; i >= 0; --i) {
      const bool shown = inSystem[size_t(i)] != 0;
      if (applyTo == kToAll) score->KeepOrDeleteStaff(transaction, i, shown);
      else score->SetStaffShown(transaction, i, shown, reach);
    }
    score->Repaginate(false);
  }
  if (transaction) transaction->End();
  // When neither condition holds, the entries just applied stay as edited and are not read back
  // from the score.
  LoadPart(applyTo == kToAll || applyVisibility);
  if (score && applyVisibility) Reload();
  modified = false;
  staffRemoved = false;
  UpdateButtons();
  UpdateNavigation(navigator != nullptr);
  return true;
}

// Writes through the score member, which ApplyToNewPart redirects for the duration of the call.
// Entries go out whether or not they were edited.
void CSystemManagerLogic::ApplyNamesAndVoices(CUndoTransaction* undo) {
  if (!score) return;
  for (const CStaffEntry& e : partEntries) {
    if (applyPartNames) score->ApplyNames(undo, e);
    if (applyVoices)
      for (int32_t v = 0; v < 4; ++v) score->SetVoiceProgram(undo, e.realIndex, v, e.voicePrograms[size_t(v)]);
  }
}

int CSystemManagerLogic::OnOK() {
  int result = 1;
  if (!ApplyChanges(true, &result)) return 0;
  if (result == kResultNew) return OnApplyToNew();
  return 1;
}

// The row is saved first because applying may reload the part and move the selection. With
// firstRow 2 and row 3 selected, the new staff goes to index 1 above or 2 below.
void CSystemManagerLogic::OnInsert(bool above) {
  const int row = selectedRow;
  if (row < 0 || !score) return;
  ApplyChanges(false, nullptr);
  if (!IsCurrentPartRow(row)) return;
  const int a = row - firstRow + (above ? 0 : 1);
  score->InsertStaff(transaction, a);
  score->Repaginate(false);
  Reload();
  // Active mode is needed before OnRowCheck, which ignores locked rows, and Super locks the part's
  // rows.
  controlling = kActive;
  Rebuild();
  selectedRow = firstRow + a;
  OnRowCheck(firstRow + a, true);
  applyVisibility = buttons.visibilityOption;
  UpdateButtons();
  // Set last, since UpdateButtons would disable OK when no change is pending.
  buttons.ok = true;
}

// Pending edits are applied first in their own undo step, so the deletion can be undone
// separately. The entry is looked up afterwards, when the indices are current.
void CSystemManagerLogic::OnRemove() {
  const int row = selectedRow;
  if (row < 0 || !score) return;
  ApplyChanges(false, nullptr);
  if (!IsCurrentPartRow(row)) return;
  if (transaction) transaction->Begin(kStepDeleteStaff);
  score->DeleteStaff(transaction, partEntries[size_t(row - firstRow)].realIndex);
  if (transaction) transaction->End();
  score->Repaginate(false);
  Reload();
  buttons.ok = true;
}

void CSystemManagerLogic::OnAddPart() {
  if (controlling != kSuper) SetControlling(kSuper);
}

// Changes nothing in the score; it leaves the flags and tables ready for ApplyToNewPart.
int CSystemManagerLogic::OnApplyToNew() {
  applyPartNames = true;
  return kResultNew;
}

// The tables are indexed by the current part's staves, so the target's first part must have the
// same staff order. Line widths are captured before any edit and restored after staves are removed
// and spacing is reset. The reach is the whole part whatever applyTo says.
void CSystemManagerLogic::ApplyToNewPart(ISystemManagerScore& target, CUndoTransaction* undo) {
  target.Repaginate(true);
  if (undo) undo->Begin(kStepChanges);
  target.CaptureLineWidths();
  if (applyVisibility) {
    target.HideVoices(undo, voiceTable, ISystemManagerScore::kPart);
    target.Repaginate(true);
  }
  // The member is swapped so ApplyNamesAndVoices writes to the target, and put back at once so
  // that later calls reach the original score.
  ISystemManagerScore* own = score;
  score = &target;
  ApplyNamesAndVoices(undo);
  score = own;
  if (applyVisibility) {
    // Running from the last staff down keeps the lower indices valid while staves are deleted.
    for (int i = partStaffCount - 1; i >= 0; --i) target.KeepOrDeleteStaff(undo, i, inSystem[size_t(i)] != 0);
    target.ResetSpacing(undo);
  }
  target.RestoreLineWidths(undo);
  if (undo) undo->End();
  target.Repaginate(true);
}
