#pragma once
// The logic of the small dialogs the document and the main window open: Go To, Header,
// Format Score, Unify Score, the name of a template to save, and the lists under the Undo
// and Redo buttons. Each holds what its caller presets and reads back; the caller does the
// work (the undo and redo lists perform their steps through the caller's function).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// "Go To ...": a kind (0 score part, 1 page, 2 measure) with its range and current value.
class CGotoDlgModel {
 public:
  enum Kind : int { kPart = 0, kPage = 1, kMeasure = 2 };
  struct Values {
    int minimum = 1;
    int maximum = 1;
    int current = 1;
  };
  // The kind kept between uses (program-wide).
  static int LastKind();
  static void SetLastKind(int kind);
  // A request of the go-to field (0 none, else kind + 1): the kind starts there.
  explicit CGotoDlgModel(int request = 0);
  Values values[3];
  bool newView = true;
  bool newViewEnabled = true;
  int GetKind() const { return m_kind; }
  // "%d ... %d" of the kind shown.
  std::string RangeText() const;
  // The number typed stored for the kind shown (clamped to its range; no number gives the minimum).
  void Store(const std::string& text);
  void ChangeKind(int kind, const std::string& typed);
  // OK with the kind checked and the number typed.
  void Accept(int kind, const std::string& typed);

 private:
  int m_kind = kPart;
};

// "Header": title, composer and part name with their show flags; typing into an empty field
// ticks its flag.
struct CFirstPageDlgModel {
  std::string title, composer, partName;
  bool showTitle = false, showComposer = false, showPartName = true;
  // A field (0 title, 1 composer, 2 part name) changed to the text.
  void FieldEdited(int field, const std::string& text);
};

// "Format Score".
struct CFormatScoreDlgModel {
  static constexpr uint32_t kCommandPageSetup = 32818;
  bool scale = false;
  int percent = 100;
  int optimalPercent = 100;
  bool setMeasures = false;
  int measures = 0;
  bool setIndent = false;
  double indent = 0;
  bool setSpacing = false;
  double over = 0, below = 0, between = 0;
  std::string unit = "mm";
  bool punctuation = false;
  // The fields each box enables: percent (and Find Optimal), measures, indent, spacings.
  bool PercentEnabled() const { return scale; }
  bool MeasuresEnabled() const { return setMeasures; }
  bool IndentEnabled() const { return setIndent; }
  bool SpacingEnabled() const { return setSpacing; }
  void FindOptimal() { percent = optimalPercent; }
  // OK: false with the range message when a spin value is out of its range.
  bool Accept(std::string& message) const;
};

// "Unify Score".
struct CUnifyScoreDlgModel {
  static constexpr uint32_t kPrefLaunchAfterRecognition = 530;
  bool keys = true;
  int keyBasis = 1;  // 0 topmost staff line, 1 first measure
  bool times = false;
  bool clefs = false;
  bool parseChanges = false;
  bool spacing = false;
  int spacingBasis = 0;
  bool doNotLaunch = false;
  // As the callers preset it: the first-measure basis for a part of more than 5 staves,
  // and the check box from preference 530 inverted.
  void Preset(int stavesInPart, bool launchAfterRecognition);
  bool KeyBasisEnabled() const { return keys; }
  bool ParseEnabled() const { return clefs; }
  bool SpacingBasisEnabled() const { return spacing; }
};

// "Save as template": the name typed, without its outer blanks; blanks only keep the dialog open.
bool AcceptTemplateName(const std::string& typed, std::string& name);

// The list under the Undo or Redo button: the history's step names (the first 1000), at most
// 15 rows shown; the row under the mouse selects the rows above it and names the count.
class CUndoRedoListModel {
 public:
  static constexpr int kMaxRows = 15;
  static constexpr size_t kMaxSteps = 1000;
  // redo false: the Undo list. perform(n) undoes (redoes) n steps; repaginate() re-paginates
  // the document's score (when it has one).
  CUndoRedoListModel(bool redo, std::vector<std::string> steps, std::function<void(int)> perform,
                     std::function<void()> repaginate);
  int GetRowCount() const { return static_cast<int>(m_steps.size()); }
  int GetVisibleRows() const { return GetRowCount() < kMaxRows ? GetRowCount() : kMaxRows; }
  bool Scrolls() const { return GetRowCount() > kMaxRows; }
  const std::vector<std::string>& Steps() const { return m_steps; }
  // The mouse over row k (-1: above the list).
  void Hover(int row);
  const std::string& GetStatus() const { return m_status; }
  int GetSelectedUpTo() const { return m_selectedUpTo; }
  // A click on row k: k + 1 steps performed, the score re-paginated twice; the list closes.
  void Click(int row);
  // Losing activation closes the list with nothing done.
  void Deactivate();
  bool IsClosed() const { return m_closed; }
  bool Accepted() const { return m_accepted; }

 private:
  bool m_redo;
  std::vector<std::string> m_steps;
  std::function<void(int)> m_perform;
  std::function<void()> m_repaginate;
  std::string m_status;
  int m_selectedUpTo = -1;
  bool m_closed = false;
  bool m_accepted = false;
};
