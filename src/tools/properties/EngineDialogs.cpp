#include "tools/properties/EngineDialogs.h"

#include "base/StringTable.h"
#include "tools/properties/DynaChunkPropDialog.h"
#include "tools/properties/ObjectPropertyWindows.h"

namespace properties {

namespace {
constexpr uint32_t kStrBackToDefault = 63508;
std::string Text(uint32_t id) { return id ? cant::LoadString(id) : std::string(); }
}  // namespace

void ToStartEndDialog(const cant::view::RangeDialogValues& v, CDynaChunkPropDlg& d) {
  d.title = Text(v.captionId);
  d.applyToAllText = Text(v.questionId);
  d.minimum = v.sliderMin;
  d.maximum = v.sliderMax;
  d.applyToAll = v.applyToAll;
  d.showName = v.hasText;
  d.name = v.text;
  // The order of the two values follows the factory pair (a rising or a falling mark).
  d.firstAtMostSecond = v.twoValues && v.factoryStart < v.factoryEnd;
  d.firstAtLeastSecond = v.twoValues && v.factoryStart > v.factoryEnd;
  if (v.twoValues) {
    d.firstLabel = Text(v.labelIds[0]);
    d.secondLabel = Text(v.labelIds[1]);
    d.first = v.start;
    d.second = v.end;
    d.defaultFirst = v.defaultStart;
    d.defaultSecond = v.defaultEnd;
    d.resetFirst = v.factoryStart;
    d.resetSecond = v.factoryEnd;
  } else {
    // One value: the second slider shows it.
    d.hideFirst = true;
    d.secondLabel = Text(v.labelIds[0]);
    d.second = v.start;
    d.defaultSecond = v.defaultStart;
    d.resetSecond = v.factoryStart;
  }
  if (v.hasSecondFlag) {
    d.hideNone = false;
    d.none = v.secondFlag;
  } else if (v.labelIds[1] == kStrBackToDefault) {
    d.hideNone = false;
    d.noneText = Text(kStrBackToDefault);
    d.none = v.defaultTempo;
  }
}

void FromStartEndDialog(const CDynaChunkPropDlg& d, cant::view::RangeDialogValues& v) {
  if (v.twoValues) {
    v.start = d.first;
    v.end = d.second;
  } else {
    v.start = v.end = d.second;
  }
  v.text = d.name;
  v.applyToAll = d.applyToAll;
  v.saveAsDefault = d.futureDefault;
  v.restoreFactory = d.resetPressed;
  if (v.hasSecondFlag)
    v.secondFlag = d.none;
  else if (v.labelIds[1] == kStrBackToDefault)
    v.defaultTempo = d.none;
  if (d.resetPressed) {
    v.defaultStart = v.factoryStart;
    v.defaultEnd = v.factoryEnd;
  }
}

}  // namespace properties

bool CQtRangePropertiesDialog::Run(cant::view::RangeDialogValues& values) {
  CDynaChunkPropDlg dialog;
  properties::ToStartEndDialog(values, dialog);
  if (!RunStartEndDialog(dialog, m_parent)) return false;
  properties::FromStartEndDialog(dialog, values);
  return true;
}

bool CQtKeySignatureDialog::Run(int32_t& index, bool& hideEndOfStaff) {
  CKeySignaturePropertiesDlg dialog;
  dialog.index = index;
  dialog.hideChangeAtEnd = hideEndOfStaff;
  if (!RunKeySignatureDialog(dialog, m_parent)) return false;
  index = dialog.index;
  hideEndOfStaff = dialog.hideChangeAtEnd;
  return true;
}
