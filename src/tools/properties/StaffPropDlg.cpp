/*
 * Keeps the state of the staff properties form consistent without any widgets: the type and scope
 * lists, the setters, the enabling rules and the check on OK. The fields are filled first, then
 * Open() runs, the setters follow user input and Ok() decides whether the form may close. One rule
 * runs through them: with all parts in scope and visibility ticked, the staff can only be shown.
 */
#include "tools/properties/StaffPropDlg.h"

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"

const std::vector<CStaffPropDlg::StaffType>& CStaffPropDlg::Types() {
  static const std::vector<StaffType> types = {
      {"5-line melody (default)", 5, 32768, 0, kNormal}, {"6-string Guitar TAB", 6, 32767, 0, kTablature},
      {"5-string Bass Guitar TAB", 5, 32768, 0, kTablature}, {"4-string Bass Guitar TAB", 4, 32769, 0, kTablature},
      {"Custom TAB", -1, 32769, 0, kTablature},            {"1-line percussion", 1, 32772, 0, kPercussion},
      {"2-line percussion", 3, 32770, 2, kPercussion},     {"3-line percussion", 3, 32770, 0, kPercussion},
      {"4-line percussion", 4, 32769, 0, kPercussion},     {"5-line percussion", 5, 32768, 0, kPercussion},
  };
  return types;
}

const std::vector<std::string>& CStaffPropDlg::ScopeEntries() {
  static const std::vector<std::string> entries = {"All parts in all systems", "Entire part", "System+",
                                                   "Current staffline or system"};
  return entries;
}

// All four values are needed: 3 lines and 32770 fit both the two-line and the three-line
// percussion rows, and the variant, 2 or 0, picks index 6 or 7.
bool CStaffPropDlg::FindStaffType(int32_t lines, int32_t lineWord, int32_t variant, int32_t kind) {
  const std::vector<StaffType>& types = Types();
  for (size_t i = 0; i < types.size(); ++i)
    if (types[i].lines == lines && types[i].lineWord == lineWord && types[i].variant == variant &&
        types[i].kind == kind) {
      typeIndex = static_cast<int32_t>(i);
      return true;
    }
  return false;
}

const CStaffPropDlg::StaffType& CStaffPropDlg::GetStaffType() const {
  const std::vector<StaffType>& types = Types();
  return types[typeIndex >= 0 && typeIndex < int32_t(types.size()) ? size_t(typeIndex) : 0];
}

// The two-line row stores 3 lines with variant 2, giving 3 - 1 = 2; the three-line row has variant
// 0 and stays at 3.
int32_t CStaffPropDlg::PercussionMapLines() const {
  const StaffType& type = GetStaffType();
  return type.variant != 0 ? type.lines - 1 : type.lines;
}

void CStaffPropDlg::Open() {
  wasTablature = GetStaffType().kind == kTablature;
  if (scope == kAllParts && visibility) visibilityChoice = 1;
}

void CStaffPropDlg::SetVisibility(bool checked) {
  visibility = checked;
  if (scope == kAllParts && visibility) visibilityChoice = 1;
}

void CStaffPropDlg::SetVisibilityChoice(int32_t choice) {
  visibilityChoice = choice == 0 && !(scope == kAllParts && visibility) ? 0 : 1;
}

void CStaffPropDlg::AfterTypeChange() {
  if (!scopeChosen) scope = kEntirePart;
}

void CStaffPropDlg::SetApplyStaffType(bool checked) {
  applyStaffType = checked;
  AfterTypeChange();
}

void CStaffPropDlg::SetTypeIndex(int32_t index) {
  if (index >= 0 && index < int32_t(Types().size())) typeIndex = index;
  AfterTypeChange();
}

void CStaffPropDlg::ChooseScope(int32_t value) {
  scopeChosen = true;
  // A value outside 0 to 3, such as -1, becomes "Entire part" and still counts as the user's
  // choice.
  scope = value < kAllParts || value > kCurrentLine ? kEntirePart : value;
  if (scope == kAllParts) visibilityChoice = 1;
}

bool CStaffPropDlg::Ok(IPropertiesOwner* preferences, const AskHide& ask) {
  if (setMeasures && (measuresPerLine < 1 || measuresPerLine > 20)) return false;
  // The fields are public and can be set without the setters, so the rule is applied again before
  // deciding whether to ask.
  if (scope == kAllParts && visibility) visibilityChoice = 1;
  const bool notify = preferences ? preferences->GetPrefBool(kSettingNotifyDataLoss) : true;
  if (visibility && visibilityChoice == 0 && notify && ask) {
    // Shown unticked: a first answer must not switch the warning off unasked.
    bool dontAskAgain = false;
    const bool yes = ask(cant::LoadString(kStrDataLoss), cant::LoadString(kStrDoNotDisplay), dontAskAgain);
    // Stored before the answer is looked at, so a tick given together with No also ends the
    // question for next time.
    if (dontAskAgain && preferences) preferences->SetPrefBool(kSettingNotifyDataLoss, false);
    if (!yes) return false;
  }
  return true;
}

bool CStaffPropDlg::IsEnabled(int32_t control) const {
  const StaffType& type = GetStaffType();
  switch (control) {
    case kApplySpacing: return linePresent;
    case kHide: return visibility && scope != kAllParts;
    case kShow: return visibility;
    case kMeasures:
    case kMeasuresSpin:
      return setMeasures;
    case kType: return applyStaffType;
    // Both ends must be tablature: the type found by Open() and the one picked now.
    case kConvertFingerings: return applyStaffType && wasTablature && type.kind == kTablature;
    case kPercussionMap: return type.kind == kPercussion;
    case kCustomTab: return type.lines == -1 && applyStaffType;
    default: return true;
  }
}
