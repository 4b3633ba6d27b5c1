#pragma once
// The "Re-link parts" dialog's logic (template 183), without a window: which real staves of
// the current part the current system's music belongs to, ticked in a list with ten check
// boxes that follow its scrolling; applying moves the system's measures onto the ticked
// staves, or "Merge with" joins the system with its neighbour.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/setup/PrevNextLogic.h"

class CUndoTransaction;

// The score side of the dialog: the current system's staves and the operations on it.
// Filled by: CSystemLayout (CountVisibleStaves, RelinkStaves, CanMergeWith..., MergeWith...)
// with CSystemManager (RealIndexOfStaff, RefreshStaves, RemoveEmptyOssiaStaves); tests use a
// fake.
class IRelinkSystem {
 public:
  virtual ~IRelinkSystem() = default;
  // Names and abbreviations of the part's real staves, in part order.
  virtual std::vector<std::pair<std::string, std::string>> RealStaves() const = 0;
  // The real-staff indices of the staves the current system shows, top first.
  virtual std::vector<int32_t> ShownRealStaves() const = 0;
  // Moves the system's measures onto the staves (ascending real indices); scope 128: this
  // system, 8: also the following ones that show as many staves.
  virtual bool RelinkStaves(const std::vector<int32_t>& staves, int32_t scope, CUndoTransaction* transaction) = 0;
  virtual bool CanMergeWith(bool next) const = 0;
  virtual bool MergeWith(bool next, CUndoTransaction* transaction) = 0;
};

class CPart;
class CSystemLayout;

// The relink on the score: the measures of the current system's bar columns change places
// between staves (with their MIDI counterparts) so that the shown ones land on the chosen
// staves in order; an ossia staff left without a shown measure goes. Merging joins the line
// with its neighbour column by column.
class CSystemRelink : public IRelinkSystem {
 public:
  CSystemRelink(std::function<CSystemLayout*()> line, CPart* part) : m_line(std::move(line)), m_part(part) {}
  std::vector<std::pair<std::string, std::string>> RealStaves() const override;
  std::vector<int32_t> ShownRealStaves() const override;
  bool RelinkStaves(const std::vector<int32_t>& staves, int32_t scope, CUndoTransaction* transaction) override;
  bool CanMergeWith(bool next) const override;
  bool MergeWith(bool next, CUndoTransaction* transaction) override;
  // After stepping into another part.
  void SetPart(CPart* part) { m_part = part; }

 private:
  CSystemLayout* Neighbour(bool next) const;

  std::function<CSystemLayout*()> m_line;
  CPart* m_part;
};

class CRelinkLogic : public CRuzPrevNextLogic {
 public:
  static constexpr int kFirstCheck = 1040;
  static constexpr int kChecks = 10;
  static constexpr uint32_t kStepRelink = 44102;
  static constexpr uint32_t kStepMerge = 44101;

  IRelinkSystem* system = nullptr;
  CUndoTransaction* transaction = nullptr;
  // Shows a message (OK only).
  std::function<void(const std::string&)> message;
  // Lays the part out again and refreshes the view.
  std::function<void()> repaginate;
  int scope = 0;  // 0 "System", 1 "System +"
  bool mergeWith = false;

  std::vector<int> ticked;
  int tickedCount = 0;
  int systemStaffCount = 0;
  int top = 0;  // the list's top visible row
  // The check boxes as shown: state and visibility of 1040 to 1049.
  std::vector<int> checkStates;
  int checksShown = 0;

  std::string FormatRow(int32_t row) override;
  void LoadSystem();
  void ShowChecks(int topRow);
  void OnCheck(int k, bool on);
  // The tick of a list row itself (the window's rows carry their own boxes).
  void OnRowCheck(int row, bool on);
  bool ApplyRelink();
  bool CommitPending() override { return ConfirmChanges(); }
  void Apply() override;
  // OK: false keeps the dialog open.
  bool OnOK();
  // "<< Prev System" / "Next System >>" and the other navigation commands.
  bool OnStep(int buttonId);
};
