#pragma once
// The "Spacing" dialog's logic (template 312), without a window: the vertical distances of
// the current system's staves (top, bottom and line distance), its system spacing and top
// offset, shown in the length unit and applied at once as a preview inside one open step
// "Change spacing"; stepping, Copy or OK keeps the step, Cancel rolls it back.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/setup/PrevNextLogic.h"

class CPart;
class CSystemLayout;
class CUndoTransaction;

class CSpacingLogic : public CRuzPrevNextLogic {
 public:
  static constexpr uint32_t kStepChangeSpacing = 44114;
  enum Field { kTop, kBottom, kLine, kSystemSpacing, kTopOffset, kFieldCount };
  struct SpinInfo {
    int editId, spinId, minimum, maximum, factor;
    const char* format;
  };
  static const SpinInfo kSpins[kFieldCount];
  enum Scope { kNextSystems = 0, kAllSystems = 1 };

  // Preference 48: 0 inches (stored x 10 / 9144), else centimetres (stored / 360).
  int lengthUnit = 1;
  double ToDisplay(int32_t stored) const;
  int32_t ToStored(double shown) const;
  // A shown value clamped to its spin's range.
  double Clamp(Field field, double shown) const;
  std::string Format(Field field, double shown) const;
  int SpinPosition(Field field, double shown) const;

  // The current system: its line, part and the document's transaction; repaginate lays the
  // part out again and refreshes the view (the line may be replaced).
  std::function<CSystemLayout*()> currentLine;
  CPart* part = nullptr;
  CUndoTransaction* transaction = nullptr;
  std::function<void()> repaginate;

  std::array<double, kFieldCount> values{10.0, 10.0, 10.0, 0.0, 0.0};
  int32_t editRow = -1;
  int copyScope = kAllSystems;

  // The rows: (name, abbreviation, top, bottom, line distance) in display units.
  std::vector<std::string> Rows() const;
  void Reload() override;
  // A staff's distances into the edits.
  void BeginCellEdit(int32_t row);
  // The user set a field (typed or stepped): the preview.
  void SetField(Field field, double shown);
  void ApplySpacing(bool toEnd);
  void Copy();
  bool CommitPending() override { return CommitSpacing(); }
  bool ConfirmChanges() override { return CommitSpacing(); }
  bool CommitSpacing();
  void OnOK();
  void OnCancel();

 private:
  struct Triple {
    int32_t top, bottom, line;
  };
  std::vector<Triple> CurrentTriples() const;
};
