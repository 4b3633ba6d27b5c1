#pragma once
// The "Text style" dialog's logic (template 208), without a window: a working copy of a
// score's text styles that the user adds to, modifies, deletes from, saves into and loads
// from the style library; OK writes it back so that every style that came from the score
// keeps its index. CTextStylesAction turns the result into one undo step.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "score/tree/ScoreRecords.h"

class CETextStyleLib;
class CScore;
class CUndoTransaction;

class CTextStylesLogic {
 public:
  using Style = CETextStyleMgr::Style;
  static constexpr uint32_t kStrCannotDelete = 34000;
  static constexpr uint32_t kStrTextsToDefault = 34001;
  static constexpr uint32_t kStrExistsCaption = 63061;
  static constexpr uint32_t kStrExists = 63062;
  static constexpr uint32_t kStrSaved = 63063;

  CTextStylesLogic(const CETextStyleMgr& target, std::string previewText);

  // The dialog's hooks: the font dialog on a style (font and colour; false on Cancel), the
  // name dialog (none on Cancel), a message (the exclamation box), a Yes/No question, the
  // library (opened for each command) and the library dialog (the styles chosen; none on
  // Cancel).
  std::function<bool(Style&)> chooseFont;
  std::function<std::optional<std::string>()> askName;
  std::function<void(const std::string&)> message;
  std::function<bool(const std::string& text, const std::string& caption)> askYesNo;
  std::function<std::unique_ptr<CETextStyleLib>()> openLibrary;
  std::function<std::optional<std::vector<Style>>(CETextStyleLib&)> chooseFromLibrary;

  struct Entry {
    std::string name;
    int32_t index;  // working index
  };

  void Open();
  void OnSelect(int32_t row);
  void OnModify();
  void OnAdd();
  void OnDelete();
  void OnSave();
  void OnLoad();
  // OK: the styles written into the target (old ones in place, new ones appended).
  void ApplyTo(CETextStyleMgr& target) const;
  // The chosen style's index in the target after OK.
  int32_t ChosenTargetIndex() const;

  const CETextStyleMgr& Working() const { return m_working; }
  const std::vector<int32_t>& DeletedStyles() const { return m_deleted; }
  const std::vector<Entry>& List() const { return m_list; }
  int32_t ListSelection() const { return m_selection; }
  const std::string& PreviewText() const { return m_previewText; }

  int32_t current = 0;
  bool restricted = false;
  bool modified = false;
  bool listEnabled = true, addEnabled = true, deleteEnabled = false, saveEnabled = false;

 private:
  void AddEntry(int32_t index);
  void SelectIndex(int32_t index);
  void UpdateEnables();
  int32_t RowOf(int32_t index) const;

  CETextStyleMgr m_working;
  std::vector<int32_t> m_targetIndex;
  int32_t m_lastTargetStyle = -1;
  std::vector<int32_t> m_deleted;
  std::vector<Entry> m_list;  // sorted by name
  int32_t m_selection = -1;
  std::string m_previewText;
  int32_t m_targetCount = 0;
};

// Runs the dialog on a copy of the score's styles and applies its result in one step
// "Change text styles" (44128): texts of deleted styles fall back to style 0, the table is
// replaced, selected texts take the chosen style. Returns the chosen style's index, -1 on
// Cancel.
class CTextStylesAction {
 public:
  static constexpr uint32_t kStepChangeTextStyles = 44128;
  static constexpr uint32_t kStrPreview = 45000;
  CTextStylesAction(CScore* score, CUndoTransaction* transaction) : m_score(score), m_transaction(transaction) {}
  // runDialog shows the dialog over the logic; true for OK.
  int32_t Run(int32_t initialStyle, bool restricted, const std::function<bool(CTextStylesLogic&)>& runDialog);

 private:
  CScore* m_score;
  CUndoTransaction* m_transaction;
};
