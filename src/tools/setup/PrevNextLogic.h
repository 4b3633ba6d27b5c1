#pragma once
// The base of the score-setup dialogs that step through parts, pages and systems (System
// Manager, Spacing, Re-link), without a window: the six navigation buttons, the question
// about pending changes before a step, and the hit test of a column list's cells.
#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class IPropertiesOwner;

// The edit engine's position and its steps. Filled by: CScoreEditEngine (its navigation);
// tests use a fake.
class IPrevNextNavigator {
 public:
  virtual ~IPrevNextNavigator() = default;
  virtual bool CanGoToPrevPart() const = 0;
  virtual bool CanGoToPrevPage() const = 0;
  virtual bool CanGoToPrevSystem() const = 0;
  virtual bool CanGoToNextSystem() const = 0;
  virtual bool CanGoToNextPage() const = 0;
  virtual bool CanGoToNextPart() const = 0;
  virtual void GoToPrevPart() = 0;
  virtual void GoToPrevPage() = 0;
  virtual void GoToPrevSystem() = 0;
  virtual void GoToNextSystem() = 0;
  virtual void GoToNextPage() = 0;
  virtual void GoToNextPart() = 0;
  // The view lays the score out again and repaints.
  virtual void RefreshScoreView() = 0;
};

class CRuzPrevNextLogic {
 public:
  // Buttons 1029 to 1034: previous part, page, system, next system, page, part.
  static constexpr int kFirstButton = 1029;
  static constexpr uint32_t kPrefChangesAnswer = 769;  // 0 ask, 1 apply, other: discard
  enum Answer { kApply = 0, kDiscard = 1, kCancel = 2 };

  virtual ~CRuzPrevNextLogic() = default;

  IPrevNextNavigator* navigator = nullptr;
  IPropertiesOwner* prefs = nullptr;
  bool modified = false;
  std::array<bool, 6> enabled{};
  // The question of pending changes (Apply, Discard or Cancel); ticked: do not ask again.
  std::function<Answer(bool& ticked)> askChanges;

  void UpdateNavigation(bool ask);
  // A navigation button: false when the pending changes kept the dialog where it was.
  bool OnNavigate(int buttonId);

  virtual std::string FormatRow(int32_t row) { return {}; }
  virtual bool CommitPending() { return true; }
  virtual bool ConfirmChanges();
  virtual void Reload() {}
  virtual void Apply() {}
};

// The cell of a column list under a point (hitTest) or the rectangle of column cell[0]: the
// columns run between the tab stops (dialog units, converted by the function), the last one
// from the last stop to the item's right edge. The rectangle is grown by 2 pixels at top and
// bottom, its right edge one pixel in and the whole moved 2 pixels left. Returns the column.
int HitTestListCell(const std::vector<int>& tabStops, const std::function<int(int)>& unitsToPixels, const QRect& item,
                    QPoint mouse, int row, int cell[2], QRect* out, bool hitTest);
