#pragma once
// The start and end value dialog (template 270) without a window: one or two values on
// sliders of one range kept in order while sliding, "Back to default" and "Reset Defaults",
// the "None" check that switches the second value off, and the mark's own display text. The
// caller fills the fields (see StartEndValues.h), runs the dialog and applies the result.
// The Qt dialog binds its controls to this class by id.
#include <cstdint>
#include <string>

class CDynaChunkPropDlg {
 public:
  enum Control : int32_t {
    kFirstSlider = 1156,
    kSecondSlider = 1157,
    kApplyToAll = 1158,
    kFirstLabel = 1159,
    kSecondLabel = 1160,
    kFirstEdit = 1162,
    kSecondEdit = 1163,
    kBackToDefault = 1164,
    kResetDefaults = 1165,
    kFutureDefault = 1178,
    kName = 1185,
    kNone = 1197,
    kNameLabel = 2075,
  };
  static constexpr uint32_t kStrNone = 63507;  // the "None" check's default text

  CDynaChunkPropDlg();

  // ---- Filled by the caller ------------------------------------------------------------------
  std::string title;
  std::string firstLabel;
  std::string secondLabel;
  std::string applyToAllText;
  int32_t first = 0;
  int32_t second = 0;
  bool applyToAll = false;
  bool showApplyToAll = true;
  bool futureDefault = false;
  bool showFutureDefault = true;
  bool showReset = true;
  bool none = false;
  std::string noneText;
  bool hideNone = true;
  bool hideFirst = false;
  bool hideSecond = false;
  bool firstAtLeastSecond = false;  // first >= second while sliding
  bool firstAtMostSecond = false;   // first <= second while sliding
  int32_t minimum = 0;
  int32_t maximum = 127;
  int32_t defaultFirst = 0;
  int32_t defaultSecond = 0;
  bool defaultNone = false;
  int32_t resetFirst = 0;
  int32_t resetSecond = 0;
  bool resetNone = false;
  bool resetPressed = false;
  bool showName = false;
  std::string name;

  // ---- The dialog's run ----------------------------------------------------------------------
  // The values taken into the sliders' range (the sliders cannot show others).
  void Open();
  // A slider moved: the ordering rule moves the other value along.
  void SlideFirst(int32_t value);
  void SlideSecond(int32_t value);
  void BackToDefault();
  // The factory values become the defaults (the sliders stay until "Back to default").
  void ResetDefaults();
  void SetNone(bool checked) { none = checked; }
  // OK: the name loses its blanks at both ends.
  void Ok();

  // ---- Control states ------------------------------------------------------------------------
  bool IsShown(int32_t control) const;
  // The second slider and edit are off while the shown "None" check is ticked.
  bool IsEnabled(int32_t control) const;

 private:
  int32_t Clamp(int32_t value) const;
  void KeepOrder(bool secondMoved);
};
