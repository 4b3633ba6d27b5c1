/*
 * Steps the score through a navigator and works out which cell of a column list was hit. A step
 * first settles pending edits, then moves, refreshes the view, reloads the dialog and asks again
 * which buttons apply.
 */
#include "tools/setup/PrevNextLogic.h"

#include "base/PropertiesOwner.h"

void CRuzPrevNextLogic::UpdateNavigation(bool ask) {
  // Without a navigator, or when not asked, all six buttons go off.
  if (!ask || !navigator) {
    enabled.fill(false);
    return;
  }
  enabled = {navigator->CanGoToPrevPart(),   navigator->CanGoToPrevPage(), navigator->CanGoToPrevSystem(),
             navigator->CanGoToNextSystem(), navigator->CanGoToNextPage(), navigator->CanGoToNextPart()};
}

bool CRuzPrevNextLogic::OnNavigate(int buttonId) {
  const int k = buttonId - kFirstButton;
  if (k < 0 || k > 5) return false;
  // Comes before the move, because pending edits belong to the position being left.
  if (!CommitPending()) return false;
  if (navigator) {
    switch (k) {
      case 0: navigator->GoToPrevPart(); break;
      case 1: navigator->GoToPrevPage(); break;
      case 2: navigator->GoToPrevSystem(); break;
      case 3: navigator->GoToNextSystem(); break;
      case 4: navigator->GoToNextPage(); break;
      default: navigator->GoToNextPart(); break;
    }
    navigator->RefreshScoreView();
    Reload();
  }
  UpdateNavigation(true);
  return true;
}

bool CRuzPrevNextLogic::ConfirmChanges() {
  if (!modified) return true;
  const int stored = prefs ? prefs->GetPrefInt(kPrefChangesAnswer) : 0;
  if (stored == 1) {
    Apply();
    return true;
  }
  if (stored != 0) return true;
  bool ticked = false;
  // With no question set, the answer counts as Cancel and false is returned.
  const Answer answer = askChanges ? askChanges(ticked) : kCancel;
  switch (answer) {
    case kApply:
      Apply();
      if (ticked && prefs) prefs->SetPrefInt(kPrefChangesAnswer, 1);
      return true;
    case kDiscard:
      modified = false;
      if (ticked && prefs) prefs->SetPrefInt(kPrefChangesAnswer, 2);
      return true;
    default: return false;
  }
}

int HitTestListCell(const std::vector<int>& tabStops, const std::function<int(int)>& unitsToPixels, const QRect& item,
                    QPoint mouse, int row, int cell[2], QRect* out, bool hitTest) {
  int column = 0;
  int left = item.left();
  int right = item.right();
  bool found = false;
  // A zero stop ends the list. With item left 0, stops 50 and 100 taken as pixels and the mouse at
  // x 70, column 1 is found from 50 to 100, and the rectangle runs from 48 to 97.
  for (size_t k = 0; k < tabStops.size() && tabStops[k] != 0; ++k) {
    const int stop = item.left() + unitsToPixels(tabStops[k]);
    const int from = k == 0 ? item.left() : item.left() + unitsToPixels(tabStops[k - 1]);
    // Both corners are inside the rectangle, so a point exactly on a stop belongs to the column on
    // its left.
    const QRect r(QPoint(from, item.top()), QPoint(stop, item.bottom()));
    if (hitTest ? r.contains(mouse) : static_cast<int>(k) == cell[0]) {
      column = static_cast<int>(k);
      left = from;
      right = stop;
      found = true;
      break;
    }
    column = static_cast<int>(k) + 1;
    left = stop;
    right = item.right();
  }
  if (!found && !hitTest) column = cell[0];
  if (out) *out = QRect(QPoint(left - 2, item.top() - 2), QPoint(right - 1 - 2, item.bottom() + 2));
  if (!hitTest) return cell[0];
  cell[0] = column;
  cell[1] = row;
  return column;
}
