#pragma once
// The "System Manager" dialog's logic (template 141), without a window: for the current part
// it edits which staves and voices the current system shows, the staves' names and
// abbreviations and the program of each voice, and applies them as one undo step.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/setup/PrevNextLogic.h"

class CInstrumentTemplateTable;
class CUndoTransaction;

// One real staff of the current part as the dialog edits it.
struct CStaffEntry {
  int32_t realIndex = 0;
  std::string name;
  std::string abbreviation;
  int32_t instrument = 0;
  std::array<int32_t, 4> voicePrograms{};
  bool inSystem = false;
};

// The score side of the dialog. Filled by CSystemManagerScore over the part, its staves and
// the edit engine's current system; tests use a fake.
class ISystemManagerScore {
 public:
  // How far a visibility change reaches.
  enum Reach { kSystem = 0, kSystemToEnd = 1, kPart = 2 };
  virtual ~ISystemManagerScore() = default;
  // The number of real staves of every part, in score order, and the current part's index.
  virtual std::vector<int32_t> RealStaffCounts() const = 0;
  virtual int32_t CurrentPart() const = 0;
  // The current part's real staves, in part order.
  virtual std::vector<CStaffEntry> PartStaves() const = 0;
  // Real indices of the staves the current system shows, top first.
  virtual std::vector<int32_t> ShownRealStaves() const = 0;
  virtual bool HasVisibleMeasure(int32_t realIndex) const = 0;
  // Per real staff and voice: shown in the current system (system) or held by a bar of the part.
  virtual std::vector<std::array<int32_t, 4>> VoiceUse(bool system) const = 0;
  virtual const CInstrumentTemplateTable* Templates() const = 0;

  virtual void ApplyNames(CUndoTransaction* transaction, const CStaffEntry& entry) = 0;
  virtual void SetVoiceProgram(CUndoTransaction* transaction, int32_t realIndex, int32_t voice, int32_t program) = 0;
  virtual void HideVoices(CUndoTransaction* transaction, const std::vector<std::array<int32_t, 4>>& table,
                          Reach reach) = 0;
  virtual void SetStaffShown(CUndoTransaction* transaction, int32_t realIndex, bool shown, Reach reach) = 0;
  // "All": the staff is kept with every measure shown, or deleted with its ossia staves.
  virtual void KeepOrDeleteStaff(CUndoTransaction* transaction, int32_t realIndex, bool keep) = 0;
  // A new staff at real position index (set up after the one above), in its own step.
  virtual void InsertStaff(CUndoTransaction* transaction, int32_t index) = 0;
  virtual void DeleteStaff(CUndoTransaction* transaction, int32_t realIndex) = 0;
  // Lays the part (or the whole score) out again and refreshes the view.
  virtual void Repaginate(bool wholeScore) = 0;
  // A new score made from the part: the widths of its lines and bar columns are noted, the
  // spacing of every column and measure returns to the defaults, and the noted widths are
  // laid again over the changed staves.
  virtual void CaptureLineWidths() {}
  virtual void ResetSpacing(CUndoTransaction* transaction) {}
  virtual void RestoreLineWidths(CUndoTransaction* transaction) {}
};

class CSystemManagerLogic : public CRuzPrevNextLogic {
 public:
  static constexpr uint32_t kStepChanges = 44113;
  static constexpr uint32_t kStepDeleteStaff = 44004;
  static constexpr int kRowChecks = 8;
  static constexpr int kResultNew = 6;
  enum Controlling { kActive = 0, kSuper = 1 };
  enum ApplyTo { kToSystem = 0, kToSystemOn = 1, kToPart = 2, kToSuperSystem = 3, kToAll = 4 };
  enum Editor { kNoEditor = 0, kNameCombo = 1139, kVoiceCombo = 1140, kAbbreviationEdit = 1153 };
  enum RowFlag : uint8_t { kTicked = 0x01, kOtherPart = 0x10, kLocked = 0x20 };
  // Answers of the data-loss question.
  enum Loss { kLossOK = 1, kLossCancel = 2, kLossNew = 6 };

  ISystemManagerScore* score = nullptr;
  CUndoTransaction* transaction = nullptr;
  std::function<void(const std::string&)> message;
  // The data-loss question: kLossOK, kLossNew or kLossCancel; ticked: do not ask again.
  std::function<int(bool& ticked)> askDataLoss;
  std::vector<std::string> programNames;  // 128 names

  bool superMode = false;  // set by the opening command ("Insert...")
  int controlling = kActive;
  int applyTo = kToAll;
  bool applyVisibility = false, applyPartNames = false, applyVoices = false;
  bool staffRemoved = false;

  std::vector<CStaffEntry> partEntries;
  std::vector<int> inPart, initialInPart, inSystem;
  std::vector<std::array<int32_t, 4>> voiceTable, systemVoices, partVoices;
  int partStaffCount = 0;
  int currentPart = 0;
  int firstRow = 0, rowCount = 0;
  std::vector<uint8_t> rowFlags;
  int selectedRow = -1;
  int top = 0;

  struct Options {
    bool visibility = false, voiceChecks = false, partNames = false, voices = false;
    bool insertAbove = false, insertBelow = false, remove = false;
  } options;
  // Enabled controls after the last update.
  struct Buttons {
    bool apply = false, ok = true, applyNew = false, insertAbove = false, insertBelow = false, remove = false;
    bool visibilityOption = false, partNamesOption = false, voicesOption = false;
  } buttons;
  // Row check boxes 1040 + k: state, enabled, shown.
  struct RowCheck {
    bool checked = false, enabled = false, shown = false;
  };
  std::array<RowCheck, kRowChecks> rowChecks{};
  // Voice check boxes 1048 + v.
  std::array<RowCheck, 4> voiceChecks{};

  int openEditor = kNoEditor;
  int editRow = -1, editVoice = -1;

  // The dialog's opening: rows, both combos, all voices checked, options off.
  void Init();
  void Reload() override;
  void LoadPart(bool refill);
  void ComputeRows();
  void Rebuild();
  void ApplyOptionTable();
  void UpdateOptionChecks();
  void UpdateButtons();
  void UpdateVoiceChecks();
  void ShowRowChecks(int topRow);

  std::string FormatRow(int32_t row) override;
  bool IsCurrentPartRow(int row) const { return row >= firstRow && row < firstRow + partStaffCount; }
  void SetControlling(int index);
  void SetApplyTo(int index);
  void SetOption(int which, bool on);  // 0 Visibility, 1 Part names, 2 Voices
  void SelectRow(int row);
  void OnRowCheck(int row, bool on);
  void OnVoiceCheck(int voice, bool on);

  // Cell editing: column 1 name, 2 abbreviation, 3 to 6 voices. Opens the editor when the
  // cell may be edited; returns the editor's id (kNoEditor when none opens).
  int OpenCell(int row, int column);
  std::vector<std::string> FillNameCombo() const;
  void CommitName(const std::string& text);
  void CommitAbbreviation(const std::string& text);
  void CommitVoice(int program);
  void CloseEditor();
  // Commits an open editor with the window's current text or index.
  std::function<void()> commitEditor;

  bool CommitPending() override;
  void Apply() override { ApplyChanges(false, nullptr); }
  bool ApplyChanges(bool fromOK, int* result);
  void ApplyNamesAndVoices(CUndoTransaction* undo);
  // OK: the dialog's result (1 IDOK, kResultNew) or 0 to stay open.
  int OnOK();
  void OnInsert(bool above);
  void OnRemove();
  // "Add Part": switches to "Super".
  void OnAddPart();
  // "Apply to New": names always apply; the result is kResultNew.
  int OnApplyToNew();
  // The changes on the first part of a new score made from the current part.
  void ApplyToNewPart(ISystemManagerScore& target, CUndoTransaction* undo);
};
