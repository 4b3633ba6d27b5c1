#pragma once
// The staff properties dialog (template 314) without a window: visibility, the current line's
// spacing, measures per line, and the staff type (normal, tablature, percussion) with the
// percussion map and custom tuning the types need; the scope the changes apply to. Filled
// from a staff and applied in one step "Staff properties" by StaffProperties.h. The Qt
// dialog binds its controls by id.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "score/tree/StaffVoiceMap.h"
#include "tools/properties/TabTemplates.h"

class IPropertiesOwner;

class CStaffPropDlg {
 public:
  enum Control : int32_t {
    kPartName = 2054,
    kVisibility = 1158,
    kHide = 1179,
    kShow = 1180,
    kApplyType = 2009,
    kType = 2047,
    kConvertFingerings = 2179,
    kApplySpacing = 1182,
    kSetMeasures = 2008,
    kMeasures = 1185,
    kMeasuresSpin = 1168,
    kScope = 2053,
    kPercussionMap = 2012,
    kCustomTab = 2013,
    kOpenSpacing = 2014,
  };
  enum Scope : int32_t { kAllParts = 0, kEntirePart = 1, kSystemOn = 2, kCurrentLine = 3 };
  enum Kind : int32_t { kNormal = 0, kPercussion = 1, kTablature = 2 };
  struct StaffType {
    const char* text;
    int32_t lines;
    int32_t lineWord;
    int32_t variant;
    int32_t kind;
  };
  static const std::vector<StaffType>& Types();
  static const std::vector<std::string>& ScopeEntries();
  static constexpr uint32_t kSettingNotifyDataLoss = 1063;
  static constexpr uint32_t kStrDataLoss = 52037;
  static constexpr uint32_t kStrDoNotDisplay = 124;

  // The first row of the four values becomes the type (true); false leaves it.
  bool FindStaffType(int32_t lines, int32_t lineWord, int32_t variant, int32_t kind);
  const StaffType& GetStaffType() const;
  // The line count the percussion map dialog opens on (two-line percussion: 2).
  int32_t PercussionMapLines() const;

  // ---- The run ---------------------------------------------------------------------------------
  void Open();
  void SetVisibility(bool checked);
  void SetVisibilityChoice(int32_t choice);
  // The type check, or a type picked: unless the user chose a scope, the scope becomes
  // "Entire part".
  void SetApplyStaffType(bool checked);
  void SetTypeIndex(int32_t index);
  // The user's own choice of scope (kept from then on); all parts at once always show.
  void ChooseScope(int32_t scope);
  void SetMeasuresPerLine(int32_t count) { measuresPerLine = count; }
  // OK: false while the measures lie outside 1..20, or when hiding the staff was asked about
  // and answered No. `ask` shows the data-loss question (text, check text, check box state
  // in and out) and answers true for Yes.
  using AskHide = std::function<bool(const std::string& text, const std::string& checkText, bool& dontAskAgain)>;
  bool Ok(IPropertiesOwner* preferences, const AskHide& ask);

  bool IsEnabled(int32_t control) const;

  std::string partName;
  bool visibility = false;
  int32_t visibilityChoice = 0;  // 0 hide, 1 show
  bool applyStaffType = false;
  int32_t typeIndex = 0;
  bool convertFingerings = true;
  bool applyLineSpacing = false;
  bool setMeasures = false;
  int32_t measuresPerLine = 0;
  int32_t scope = kEntirePart;
  bool scopeChosen = false;
  bool wasTablature = false;
  bool linePresent = false;
  CStaffVoiceMap percussionMap;
  bool percussionMapChanged = false;
  CCustomTabRecord customTab;

 private:
  void AfterTypeChange();
};
