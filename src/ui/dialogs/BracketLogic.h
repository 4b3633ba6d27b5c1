#pragma once
// The logic of the "Bracketing Options" dialog (template 190), without a window: the
// bracketing words of a part's staves (top first), set and cleared on the selected rows,
// checked and repaired, and the barline groups rebuilt from a break mode.
//   bits 1/2/4 barline group, 16/32/64 square bracket, 256/512/1024 curly brace
//   (member, first staff, last staff of the group).
#include <cstdint>
#include <string>
#include <vector>

class CBracketLogic {
 public:
  enum Group { kBarline = 0, kBracket = 1, kBrace = 2 };
  enum BreakMode { kNoBreak = 0, kByBrackets = 1041, kByStaff = 1042 };
  static constexpr size_t kMaxTargets = 100;

  std::vector<uint32_t> words;
  std::vector<std::string> names;
  std::vector<bool> selected;  // one per staff
  bool correction = true;      // "Groups &Correction", ticked when the dialog opens
  int breakMode = kNoBreak;

  explicit CBracketLogic(std::vector<uint32_t> w = {}, std::vector<std::string> n = {});

  // The buttons: set or clear a group on the selected rows (at most 100), "&Clear Selected
  // Parts" and "| Clear All |"; each followed by the correction and the barline rules.
  void SetGroup(Group group);
  void ClearGroup(Group group);
  void ClearSelected();
  void ClearAllBarlines();
  void SetCorrection(bool on);
  // Ticking 1041 or 1042 (clearing the other); false clears that one.
  void SetBreakMode(int mode, bool on);

  // The walk over the groups: -1 when they are consistent, else the first bad staff. With
  // repair every error met is mended and the walk goes on to the end.
  int32_t CheckGroups(bool repair);
  void RebuildBarlinesFromBreakMode();
  void NormalizeBarlines();

  // OK: -1 when the dialog may close, else the bad staff, then the only row selected.
  int32_t OnOK();
  // Message 118 for a bad staff.
  std::string ErrorText(int32_t staff) const;

  bool HasSelection() const;
  bool GroupButtonsEnabled() const { return HasSelection(); }
  bool SetBarlineEnabled() const { return HasSelection() && breakMode == kNoBreak; }
  bool ClearAllEnabled() const { return breakMode == kNoBreak; }

 private:
  std::vector<size_t> Targets() const;
  void AfterChange(bool barlinesChanged);
};
