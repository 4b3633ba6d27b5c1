/*
 * Drives a page setup form as plain data: each combo is a list of strings with a selection, and
 * modes and papers are recognised by comparing the shown text with the string table. Open reads
 * the layout, loads the presets and fills the combos, so the layout has to be set before it. The
 * mode decides which papers and orientations are offered, and these decide which presets the list
 * and the four slots show. Changes to presets stay in memory until OnOK writes the file.
 */
#include "ui/pagesetup/DocumentPageSetupLogic.h"

#include <array>

#include "base/StringTable.h"
#include "score/tree/PartTemplatesRecord.h"

namespace {

// Indexed by mode number. The texts have to differ from one another, since ModeFromText gets the
// mode back from the shown text alone.
constexpr uint32_t kStrModes[6] = {46000, 46001, 46002, 46003, 46004, 46032};
constexpr uint32_t kStrSeparator = 46036;
constexpr uint32_t kStrPortrait = 46005;
constexpr uint32_t kStrLandscape = 46006;
constexpr uint32_t kStrA4 = 46007;
constexpr uint32_t kStrLetter = 46008;
constexpr uint32_t kStrLegal = 46009;
constexpr uint32_t kStrCustom = 46021;
constexpr uint32_t kStrRemoveQuestion = 46026;
constexpr uint32_t kStrNewLayout = 46034;
constexpr uint32_t kStrListFull = 46043;

std::string Str(uint32_t id) { return cant::LoadString(id); }

// The mode must be 0 to 5, as it indexes the table unchecked.
bool IsMode(const std::string& text, int32_t mode) { return text == Str(kStrModes[mode]); }

// Standard portrait sizes of Letter, A4 and Legal.
constexpr std::array<std::array<int32_t, 2>, 3> kPaperSizes = {{{77724, 100584}, {75600, 106920}, {77724, 128016}}};

}  // namespace

std::string CDocumentPageSetupLogic::ListModel::Text() const {
  return selection >= 0 && selection < static_cast<int32_t>(items.size()) ? items[size_t(selection)] : std::string();
}

bool CDocumentPageSetupLogic::ListModel::Select(const std::string& text) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i] == text) {
      selection = static_cast<int32_t>(i);
      return true;
    }
  }
  selection = -1;
  return false;
}

CDocumentPageSetupLogic::CDocumentPageSetupLogic() = default;

int32_t CDocumentPageSetupLogic::ModeFromText(const std::string& text) {
  for (int32_t m = 0; m < 6; ++m)
    if (IsMode(text, m)) return m;
  return -1;
}

std::string CDocumentPageSetupLogic::ModeText(int32_t m) { return m >= 0 && m < 6 ? Str(kStrModes[m]) : std::string(); }

int32_t CDocumentPageSetupLogic::PaperFromText(const std::string& text) {
  if (text == Str(kStrA4)) return 1;
  if (text == Str(kStrLetter)) return 0;
  if (text == Str(kStrLegal)) return 2;
  if (text == Str(kStrCustom)) return 3;
  return -1;
}

std::string CDocumentPageSetupLogic::PaperText(int32_t p) {
  switch (p) {
    case 0: return Str(kStrLetter);
    case 1: return Str(kStrA4);
    case 2: return Str(kStrLegal);
    case 3: return Str(kStrCustom);
    default: return {};
  }
}

// 4 means that the layout names no paper, so the caller's default applies until
// OnPaperOrOrientationChange stores a choice.
int32_t CDocumentPageSetupLogic::StoredPaper() const { return m_paper == 4 ? defaultPaper : m_paper; }
int32_t CDocumentPageSetupLogic::StoredOrientation() const { return m_orientation == 2 ? defaultOrientation : m_orientation; }

void CDocumentPageSetupLogic::Open() {
  m_paper = layout.GetPaperType();
  m_orientation = layout.GetOrientation();
  if (m_paper < 0 || m_paper > 4) m_paper = 4;
  if (m_orientation < 0 || m_orientation > 2) m_orientation = 2;
  allPartsShown = partCount > 1;
  FillModeCombo();
  m_path = presetsPath.empty() ? CPagePresetList::DefaultPath() : presetsPath;
  // A message does not stop the opening: the lists are filled from whatever presets Load left.
  const std::string message = m_presets.Load(m_path);
  if (!message.empty() && showMessage) showMessage(message);
  FillLayoutLists();
  SelectCurrentSettings();
  UpdateEditRemoveButtons();
}

void CDocumentPageSetupLogic::FillModeCombo() {
  mode.Clear();
  // Modes 0 and 5 are offered only when the layout holds recognized data. Otherwise a layout in
  // one of them finds no item below, and the combo stays without a selection.
  if (Recognized()) {
    mode.items.push_back(ModeText(0));
    mode.items.push_back(ModeText(5));
    mode.items.push_back(Str(kStrSeparator));
  }
  for (int32_t m = 1; m <= 4; ++m) mode.items.push_back(ModeText(m));
  mode.Select(ModeText(layout.GetMode()));
  FillPaperCombo();
  FillOrientationCombo();
  SelectStoredPaperAndOrientation();
  UpdateControlsForMode();
}

void CDocumentPageSetupLogic::FillPaperCombo() {
  paper.Clear();
  const std::string m = mode.Text();
  if (!IsMode(m, 0)) {
    // A4 is listed before Letter although Letter is paper 0, so a combo index is not a paper
    // number; PaperFromText does the conversion.
    for (uint32_t id : {kStrA4, kStrLetter, kStrLegal}) paper.items.push_back(Str(id));
    if (!IsMode(m, 5)) paper.items.push_back(Str(kStrCustom));
  }
  // Under mode 5 a stored Custom paper is not among the items, which leaves no paper selected and
  // so no presets listed.
  paper.Select(PaperText(StoredPaper()));
}

void CDocumentPageSetupLogic::FillOrientationCombo() {
  orientation.Clear();
  if (!IsMode(mode.Text(), 0)) {
    orientation.items.push_back(Str(kStrPortrait));
    orientation.items.push_back(Str(kStrLandscape));
  }
  orientation.selection = orientation.items.empty() ? -1 : StoredOrientation() == 1 ? 1 : 0;
}

void CDocumentPageSetupLogic::SelectStoredPaperAndOrientation() {
  paper.Select(PaperText(StoredPaper()));
  if (!orientation.items.empty()) orientation.selection = StoredOrientation() == 1 ? 1 : 0;
}

void CDocumentPageSetupLogic::UpdateControlsForMode() {
  paperEnabled = orientationEnabled = layoutGroupsEnabled = true;
  paper.enabled = orientation.enabled = list.enabled = true;
  addEnabled = true;
  const std::string m = mode.Text();
  const int32_t value = ModeFromText(m);
  // With no known mode selected, the slots keep the visibility they had.
  if (value < 0) return;
  // Slot order: single 0, front 1, left 2, right 3.
  static constexpr bool kShown[6][4] = {
      {false, false, false, false}, {true, false, false, false}, {true, true, false, false},
      {false, false, true, true},   {false, true, true, true},   {false, false, false, false}};
  for (int i = 0; i < 4; ++i) slots[i].visible = slotLabelShown[i] = kShown[value][i];
  if (value == 0 || value == 5) {
    layoutGroupsEnabled = false;
    list.enabled = addEnabled = editEnabled = removeEnabled = false;
    if (value == 0) paperEnabled = orientationEnabled = paper.enabled = orientation.enabled = false;
  }
}

void CDocumentPageSetupLogic::FillLayoutLists() {
  list.Clear();
  for (ListModel& s : slots) s.Clear();
  const std::string m = mode.Text();
  // The lists stay empty unless mode, paper and orientation are all selected and the mode takes
  // presets.
  if (mode.selection < 0 || IsMode(m, 0) || IsMode(m, 5) || paper.selection < 0 || orientation.selection < 0) return;
  const int32_t p = PaperFromText(paper.Text());
  // Portrait is item 0 and landscape item 1, so the combo index can be compared with a template's
  // orientation directly.
  const int32_t o = orientation.selection;
  static constexpr uint32_t kCaptions[4] = {46023, 46022, 46024, 46025};  // Letter, A4, Legal, Custom
  if (p >= 0) availableCaption = Str(kCaptions[p]);
  for (const CPageTemplate& t : m_presets.Items()) {
    if (t.paperType != p || t.orientation != o) continue;
    const std::string name = CPagePresetList::DisplayName(t, lengthUnit);
    list.items.push_back(name);
    for (ListModel& s : slots) s.items.push_back(name);
  }
  // Front page 0, single page 1, left page 2, right page 3.
  static constexpr int32_t kDefaults[4] = {1, 0, 2, 3};
  for (int i = 0; i < 4; ++i) {
    const int32_t n = static_cast<int32_t>(slots[i].items.size());
    // A default past the end falls back to the first item: with two matching presets the left and
    // right slots, defaults 2 and 3, both take item 0.
    slots[i].selection = n == 0 ? -1 : kDefaults[i] < n ? kDefaults[i] : 0;
  }
}

void CDocumentPageSetupLogic::LoadLayout(const PartTemplatesRecord& record) {
  bool named = false;
  for (const PageTemplateRecord& t : record.fixed) named |= !t.name.empty();
  // One named template or any recognized data is enough for the record to be taken as it is.
  if (named || !record.recognized.empty()) {
    layout.FromRecord(record);
    return;
  }
  const int32_t paper = record.paperType <= page_paper::kLegal ? record.paperType : defaultPaper;
  const int32_t orientation = record.orientation <= page_paper::kLandscape ? record.orientation : defaultOrientation;
  layout = CPartPageTemplates(paper, orientation);
  // The assignment above replaces the whole layout, so the mode has to be set after it.
  layout.SetMode(record.mode);
}

void CDocumentPageSetupLogic::SelectCurrentSettings() {
  const int32_t m = layout.GetMode();
  // Mode 5 is not selected here; it keeps the selection that FillModeCombo made.
  if (m >= 0 && m <= 4) mode.Select(ModeText(m));
  // Refills the slots with their default presets, so the layout's own templates can be selected
  // only afterwards. A template whose name is not listed leaves its slot without a selection.
  OnModeChange();
  for (int i = 0; i < 4; ++i)
    slots[i].Select(CPagePresetList::DisplayName(layout.GetFixedTemplate(i), lengthUnit));
}

void CDocumentPageSetupLogic::UpdateEditRemoveButtons() {
  if (list.selection < 0) {
    editEnabled = removeEnabled = false;
    return;
  }
  // Rows 0 to 3 of a standard paper, the ones the slot defaults point at, can be neither edited
  // nor removed. For Custom paper every row can.
  editEnabled = removeEnabled = list.selection > 3 || paper.Text() == Str(kStrCustom);
  // Has the last word, so that the buttons stay off in modes 0 and 5, where the list is disabled.
  if (!list.enabled) editEnabled = removeEnabled = false;
}

void CDocumentPageSetupLogic::OnModeChange() {
  // The separator is not a mode. It is present only together with mode 0, which is then the first
  // item.
  if (mode.Text() == Str(kStrSeparator)) mode.selection = 0;
  // The order matters: the paper and orientation items depend on the mode, the presets on both of
  // these, and the buttons on the list's selection.
  FillPaperCombo();
  FillOrientationCombo();
  SelectStoredPaperAndOrientation();
  UpdateControlsForMode();
  FillLayoutLists();
  UpdateEditRemoveButtons();
}

void CDocumentPageSetupLogic::OnPaperOrOrientationChange() {
  // The choice is kept so that a later refill of the combos shows it again.
  if (const int32_t p = PaperFromText(paper.Text()); p >= 0) m_paper = p;
  if (orientation.selection >= 0) m_orientation = orientation.selection;
  FillLayoutLists();
  UpdateEditRemoveButtons();
}

void CDocumentPageSetupLogic::OnAdd() {
  // Checked before the editor opens, so that no edited template is lost to a full list.
  if (m_presets.Size() >= CPagePresetList::kMaxPresets) {
    if (showMessage) showMessage(cant::LoadString(kStrListFull));
    return;
  }
  CPageTemplate t;
  const int32_t p = PaperFromText(paper.Text());
  const int32_t o = orientation.selection >= 0 ? orientation.selection : 0;
  // With no paper selected the template counts as Custom and keeps the size it was constructed
  // with.
  t.paperType = p >= 0 ? p : 3;
  t.orientation = o;
  if (p >= 0 && p <= 2) {
    t.width = kPaperSizes[size_t(p)][0];
    t.height = kPaperSizes[size_t(p)][1];
  }
  // Sorting the two sides first makes the result independent of how the size was stored: A4 in
  // landscape becomes 106920 wide and 75600 high.
  const int32_t shortSide = std::min(t.width, t.height), longSide = std::max(t.width, t.height);
  t.width = o == 1 ? longSide : shortSide;
  t.height = o == 1 ? shortSide : longSide;
  t.name = cant::LoadString(kStrNewLayout);
  // Without an editor callback this counts as cancelled and nothing is added.
  const bool edited = editTemplate && editTemplate(t);
  if (edited) m_presets.Add(t);
  ShowAfterEditor(edited ? &t : nullptr);
}

void CDocumentPageSetupLogic::ShowAfterEditor(const CPageTemplate* edited) {
  // The combos turn to the edited template's paper and orientation, so that it is listed.
  if (edited) {
    paper.Select(PaperText(edited->paperType));
    if (edited->orientation == 0 || edited->orientation == 1) orientation.selection = edited->orientation;
    OnPaperOrOrientationChange();
    return;
  }
  FillLayoutLists();
  UpdateEditRemoveButtons();
}

void CDocumentPageSetupLogic::OnEdit() {
  if (list.selection < 0) return;
  const int32_t index = m_presets.Find(list.Text(), lengthUnit);
  if (index < 0) return;
  // The editor works on a copy, so a cancelled edit leaves the preset as it was.
  CPageTemplate copy = m_presets.Items()[size_t(index)];
  const bool edited = editTemplate && editTemplate(copy);
  if (edited) m_presets.Items()[size_t(index)] = copy;
  ShowAfterEditor(edited ? &copy : nullptr);
}

void CDocumentPageSetupLogic::OnRemove() {
  if (list.selection < 0) return;
  const int32_t index = m_presets.Find(list.Text(), lengthUnit);
  if (index < 0) return;
  std::string question = cant::LoadString(kStrRemoveQuestion);
  // A text without the placeholder is asked unchanged.
  if (const size_t at = question.find("%s"); at != std::string::npos) question.replace(at, 2, list.Text());
  // With no confirmRemove set the preset is removed unasked. Other presets with equal values go
  // with it.
  if (!confirmRemove || confirmRemove(question)) m_presets.RemoveEqual(m_presets.Items()[size_t(index)]);
  FillLayoutLists();
  UpdateEditRemoveButtons();
}

bool CDocumentPageSetupLogic::CollectSettings() {
  for (int slot = 0; slot < 4; ++slot) {
    const ListModel& combo = slots[slot];
    // Hidden slots are skipped, so the layout keeps the templates it had for them.
    if (!combo.visible || combo.selection < 0) continue;
    const int32_t index = m_presets.Find(combo.Text(), lengthUnit);
    // Slots handled before this one have already been written to the layout.
    if (index < 0) return false;
    layout.SetTemplate(slot, m_presets.Items()[size_t(index)]);
  }
  if (const int32_t m = ModeFromText(mode.Text()); m >= 0) layout.SetMode(m);
  if (const int32_t p = PaperFromText(paper.Text()); p >= 0) layout.SetPaperType(p);
  if (orientation.selection >= 0) layout.SetOrientation(orientation.selection);
  return true;
}

void CDocumentPageSetupLogic::OnOK() {
  CollectSettings();
  std::string message;
  // A failed write is only reported; the layout keeps its new settings.
  if (!m_presets.Save(m_path, &message) && showMessage) showMessage(message);
}
