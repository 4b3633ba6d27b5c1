/*
 * Holds the values, defaults and visibility rules of the start and end dialog and changes them
 * without touching a window. Open fits the values into the range, each slide then clamps its own
 * value and moves the other if their order is broken, and Ok trims the name.
 */
#include "tools/properties/DynaChunkPropDlg.h"

#include <algorithm>

#include "base/StringTable.h"

CDynaChunkPropDlg::CDynaChunkPropDlg() : noneText(cant::LoadString(kStrNone)) {}

int32_t CDynaChunkPropDlg::Clamp(int32_t value) const {
  // The bounds are sorted first because std::clamp is undefined when low exceeds high.
  const int32_t low = std::min(minimum, maximum), high = std::max(minimum, maximum);
  return std::clamp(value, low, high);
}

void CDynaChunkPropDlg::Open() {
  first = Clamp(first);
  second = Clamp(second);
}

void CDynaChunkPropDlg::KeepOrder(bool secondMoved) {
  // The value just moved wins: with firstAtMostSecond, sliding first to 90 while second is 60
  // makes second 90. Equal values satisfy both rules.
  if ((firstAtMostSecond && first > second) || (firstAtLeastSecond && second > first)) {
    if (secondMoved)
      first = second;
    else
      second = first;
  }
}

void CDynaChunkPropDlg::SlideFirst(int32_t value) {
  first = Clamp(value);
  KeepOrder(false);
}

void CDynaChunkPropDlg::SlideSecond(int32_t value) {
  second = Clamp(value);
  KeepOrder(true);
}

void CDynaChunkPropDlg::BackToDefault() {
  first = Clamp(defaultFirst);
  second = Clamp(defaultSecond);
  // A hidden "None" check keeps its state.
  if (!hideNone) none = defaultNone;
}

void CDynaChunkPropDlg::ResetDefaults() {
  resetPressed = true;
  defaultFirst = resetFirst;
  defaultSecond = resetSecond;
  if (!hideNone) defaultNone = resetNone;
}

void CDynaChunkPropDlg::Ok() {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!name.empty() && blank(name.back())) name.pop_back();
  size_t lead = 0;
  while (lead < name.size() && blank(name[lead])) ++lead;
  name.erase(0, lead);
}

bool CDynaChunkPropDlg::IsShown(int32_t control) const {
  switch (control) {
    case kFirstSlider:
    case kFirstEdit:
      return !hideFirst;
    case kSecondSlider:
    case kSecondEdit:
      return !hideSecond;
    case kNone: return !hideNone;
    case kName:
    case kNameLabel:
      return showName;
    case kApplyToAll: return showApplyToAll;
    case kFutureDefault: return showFutureDefault;
    case kResetDefaults: return showReset;
    default: return true;
  }
}

bool CDynaChunkPropDlg::IsEnabled(int32_t control) const {
  if (control == kSecondSlider || control == kSecondEdit) return hideNone || !none;
  return IsShown(control);
}
