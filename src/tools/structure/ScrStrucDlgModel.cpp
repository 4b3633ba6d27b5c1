/*
 * Keeps two structure trees, the stored one and a working copy that the commands and the mouse
 * edit; Apply writes the copy back once both checks pass. InitDialog has to run first, since it
 * loads the copy and sets the column width and view height that hit testing and scrolling use.
 * Commands start from the selected items and hold on to them by id, because indices shift as the
 * tree changes. The row count is recomputed after changes, as the scroll range is derived from it.
 * A drag runs from ButtonDown through MouseMove to ButtonUp, which share the pressed position and
 * the drag flags.
 */
#include "tools/structure/ScrStrucDlgModel.h"

#include <algorithm>
#include <vector>

#include "base/StringTable.h"

namespace {

// The inserted value is not searched again, so a name that itself contains the mark stays as it
// is. A text without the mark comes back unchanged.
std::string ReplaceFirst(std::string text, const std::string& mark, const std::string& value) {
  const size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), value);
  return text;
}

// Ids of the selected items of a level, in vector order.
std::vector<int32_t> SelectedIds(const CScrStrucTree& tree, int32_t level) {
  std::vector<int32_t> ids;
  for (const CScrStrucItem& item : tree.GetLevel(level).items)
    if (item.IsSelected()) ids.push_back(item.id);
  return ids;
}

}  // namespace

void CScrStrucDlgModel::InitDialog(int32_t viewWidth, int32_t viewHeight) {
  m_working.SetLevelCount(4);
  m_working.AssignLevels(m_stored);
  m_working.RecomputeRowCount();
  // Four columns, each ending in a 40 pixel gap, with the last gap falling outside the view: a
  // width of 600 gives columns of 160, so boxes of 120. The minimum of 1 keeps the division in
  // CellAt valid.
  m_columnWidth = std::max(1, (viewWidth + 40) / 4);
  m_viewHeight = viewHeight;
  // Arrange ends by scrolling to the current offset, so the offset and the view height must be set
  // before it runs.
  m_scroll = 0;
  ResetDrag();
  Arrange();
}

void CScrStrucDlgModel::ScrollTo(int32_t offset) {
  if (!IsScrollEnabled()) {
    m_scroll = 0;
    return;
  }
  // With 20 rows the range is 380; a view of 200 then allows offsets from 0 to 181.
  const int32_t end = GetScrollRange() - m_viewHeight + 1;
  m_scroll = std::clamp(offset, 0, std::max(0, end));
}

void CScrStrucDlgModel::ScrollLines(int32_t lines) { ScrollTo(m_scroll + lines * kRowHeight); }

// Passing the whole range relies on ScrollTo to clamp it to the last offset.
void CScrStrucDlgModel::ScrollPage(bool down) { ScrollTo(down ? GetScrollRange() : 0); }

// Scrolls by the least amount needed. With a view of 200 at offset 0, row 12 ends at 247, so the
// offset becomes 47; a row already in full view changes nothing.
void CScrStrucDlgModel::ScrollRowIntoView(int32_t row) {
  if (row < 0) return;
  if (row * kRowHeight < m_scroll)
    ScrollTo(row * kRowHeight);
  else if ((row + 1) * kRowHeight > m_scroll + m_viewHeight)
    ScrollTo((row + 1) * kRowHeight - m_viewHeight);
}

CScrStrucDlgModel::Buttons CScrStrucDlgModel::GetButtons() const {
  Buttons b;
  const int32_t count = m_working.CountSelected();
  const bool voice = m_working.AnySelectedIn(CScrStrucTree::kVoiceLevel);
  ScrStrucPos first;
  m_working.FirstSelected(first);
  // Add stays enabled with nothing selected, because Add then asks the caller for the Insert menu.
  b.add = count <= 1 && !voice;
  b.remove = count >= 1;
  b.duplicate = count == 1 && !voice;
  // The level of the first selected item decides; with two or more selected there is one to look
  // at. Merge moves children up to one target, so it is offered for the two upper levels, and Join
  // for score parts alone.
  b.merge = count >= 2 && !voice && (first.level == 0 || first.level == 1);
  b.join = count >= 2 && !voice && first.level == 1;
  return b;
}

bool CScrStrucDlgModel::Add(bool& showInsertMenu) {
  showInsertMenu = false;
  if (!GetButtons().add) return false;
  ScrStrucPos first;
  if (!m_working.FirstSelected(first)) {
    showInsertMenu = true;
    return false;
  }
  if (first.level == CScrStrucTree::kVoiceLevel) return false;
  return InsertAt(first.level, m_working.GetItem(first).row) >= 0;
}

int32_t CScrStrucDlgModel::InsertAt(int32_t level, int32_t row) {
  CScrStrucTree& tree = m_working;
  tree.ClearSelection(-1);
  const int32_t index = tree.InsertItem(level, row);
  if (index < 0) return -1;
  if (level >= 1) {
    int32_t parent = -1;
    // Takes the parent of the nearest item before the new one that has a parent, else the first
    // item of the level above. If that level is empty too, the parent stays -1.
    for (int32_t i = index - 1; i >= 0 && parent == -1; --i) parent = tree.GetItem(level, i).parent;
    if (parent == -1 && tree.GetItemCount(level - 1) > 0) parent = tree.GetItem(level - 1, 0).id;
    tree.GetItem(level, index).parent = parent;
  }
  tree.GetItem(level, index).SetSelected(true);
  // A new document gets a score part in the same row, so that it does not start without children.
  if (level == CScrStrucTree::kDocumentLevel) {
    const int32_t documentId = tree.GetItem(level, index).id;
    const int32_t part = tree.InsertItem(CScrStrucTree::kScorePartLevel, row);
    if (part >= 0) tree.GetItem(CScrStrucTree::kScorePartLevel, part).parent = documentId;
  }
  tree.RecomputeRowCount();
  if (level == CScrStrucTree::kDocumentLevel) {
    tree.Arrange();
    tree.RecomputeRowCount();
  }
  return index;
}

void CScrStrucDlgModel::Remove() {
  ScrStrucPos first;
  if (!m_working.FirstSelected(first)) return;
  int32_t removed = 0;
  // Works on a list of ids taken beforehand: each removal shifts indices, and an id that is no
  // longer found is skipped. Only the level of the first selected item is touched.
  for (int32_t id : SelectedIds(m_working, first.level)) {
    const int32_t index = m_working.IndexOfId(first.level, id);
    if (index >= 0) removed += m_working.RemoveItem({first.level, index});
  }
  if (removed) {
    m_working.RecomputeRowCount();
    // Fewer rows can leave the offset beyond the new end; scrolling to the same offset clamps it.
    ScrollTo(m_scroll);
  }
}

void CScrStrucDlgModel::Duplicate() {
  if (!GetButtons().duplicate) return;
  ScrStrucPos first;
  if (!m_working.FirstSelected(first)) return;
  // The selection is cleared before copying, so that the copy ends up as the selected item.
  m_working.ClearSelection(-1);
  const int32_t index = m_working.DuplicateItem(first, first.level, m_working.GetItem(first).row + 1);
  if (index >= 0) m_working.GetItem(first.level, index).SetSelected(true);
  m_working.RecomputeRowCount();
}

void CScrStrucDlgModel::Reset() {
  m_working.AssignLevels(m_stored);
  m_working.RecomputeRowCount();
  Arrange();
}

void CScrStrucDlgModel::Arrange() {
  m_working.Arrange();
  m_working.RecomputeRowCount();
  ScrollTo(m_scroll);
}

// Gathers the children of the other selected items under the first one. If A has children 1 and 2,
// B has 3 and C has none, A ends with 1, 2 and a copy of 3, B is removed, and C stays but is
// deselected.
void CScrStrucDlgModel::Merge() {
  if (!GetButtons().merge) return;
  CScrStrucTree& tree = m_working;
  ScrStrucPos first;
  tree.FirstSelected(first);
  const int32_t level = first.level;
  CScrStrucItem& target = tree.GetItem(first);
  // The target must leave the selection first, or the loop below would merge it into itself.
  target.SetSelected(false);
  const int32_t targetId = target.id;
  for (int32_t id : SelectedIds(tree, level)) {
    const int32_t index = tree.IndexOfId(level, id);
    if (index < 0) continue;
    const std::vector<int32_t> children = tree.ChildrenOf({level, index});
    // Child indices are turned into ids before the first copy is inserted, since each insertion
    // can shift them.
    std::vector<int32_t> childIds;
    for (int32_t child : children) childIds.push_back(tree.GetItem(level + 1, child).id);
    for (int32_t childId : childIds) {
      const int32_t child = tree.IndexOfId(level + 1, childId);
      if (child < 0) continue;
      const int32_t copy = tree.DuplicateItem({level + 1, child}, level + 1, tree.GetItem(level + 1, child).row + 1);
      if (copy >= 0) tree.GetItem(level + 1, copy).parent = targetId;
    }
    // The item is looked up again because the copies made above may have moved it.
    const int32_t now = tree.IndexOfId(level, id);
    if (children.empty())
      tree.GetItem(level, now).SetSelected(false);
    else
      tree.RemoveItem({level, now});
  }
  Arrange();
}

// Puts the selected score parts one after the other into the first: their parts are joined to the
// target's, and their sources and names are appended in the same order.
void CScrStrucDlgModel::Join() {
  if (!GetButtons().join) return;
  CScrStrucTree& tree = m_working;
  constexpr int32_t level = CScrStrucTree::kScorePartLevel;
  ScrStrucPos first;
  tree.FirstSelected(first);
  tree.GetItem(first).SetSelected(false);
  const int32_t targetId = tree.GetItem(first).id;
  // Found by id at each use, since joining and removing change the positions in the level.
  auto target = [&]() -> ScrStrucPos { return {level, tree.IndexOfId(level, targetId)}; };
  auto sourceCount = [&](ScrStrucPos pos) { return static_cast<int32_t>(tree.GetItem(pos).sources.size()); };
  int32_t b = sourceCount(target());
  for (int32_t id : SelectedIds(tree, level)) {
    ScrStrucPos x{level, tree.IndexOfId(level, id)};
    if (x.index < 0) continue;
    // Source slots up to and including this item: a target with 1 source and an item with 2 give
    // 3, and a further item with 1 gives 4.
    const int32_t n = b + sourceCount(x);
    std::vector<int32_t> partIds;
    for (int32_t part : tree.ChildrenOf(x)) partIds.push_back(tree.GetItem(level + 1, part).id);
    for (int32_t partId : partIds) {
      const int32_t part = tree.IndexOfId(level + 1, partId);
      if (part < 0) continue;
      const int32_t joined = tree.JoinChild(0, {level + 1, part}, level + 1, tree.GetItem(level + 1, part).row, target(), n);
      if (joined >= 0) tree.GetItem(level + 1, joined).parent = targetId;
    }
    x.index = tree.IndexOfId(level, id);
    if (!partIds.empty()) {
      // A copy, so the lists can be appended to the target and the item then removed without
      // depending on it.
      const CScrStrucItem joinedItem = tree.GetItem(x);
      CScrStrucItem& t = tree.GetItem(target());
      t.sources.insert(t.sources.end(), joinedItem.sources.begin(), joinedItem.sources.end());
      t.names.insert(t.names.end(), joinedItem.names.begin(), joinedItem.names.end());
      tree.RemoveItem(x);
    } else {
      tree.GetItem(x).SetSelected(false);
    }
    b = n;
    tree.PadDescendants(target(), b);
  }
  Arrange();
}

void CScrStrucDlgModel::ShowVoices(bool on) {
  // With three levels CellAt rejects the fourth column, so voices cannot be clicked.
  m_working.SetLevelCount(on ? 4 : 3);
  m_working.RecomputeRowCount();
  ScrollTo(m_scroll);
}

std::string CScrStrucDlgModel::MessageOf(int32_t code) {
  switch (code) {
    case 1: return cant::LoadString(1152);
    case 2: return cant::LoadString(1153);
    case 3: return ReplaceFirst(cant::LoadString(1154), "%d", std::to_string(CScrStrucTree::kMaxDocumentChildren));
    case 5: return ReplaceFirst(cant::LoadString(1156), "%d", std::to_string(CScrStrucTree::kMaxPartChildren));
    case 6: return cant::LoadString(1157);
    // Codes without a case, 0 and 4 among them, give an empty text.
    default: return {};
  }
}

int32_t CScrStrucDlgModel::Apply(std::string& message) {
  message.clear();
  m_working.SortAll();
  ScrStrucPos pos;
  int32_t code = m_working.CheckStructure(pos);
  // Compares against the stored tree, so it has to come before that tree is overwritten. The first
  // check that fails decides the code, and the stored tree then stays as it was.
  if (code == 0) code = m_working.CheckVoiceMixing(m_stored, pos);
  if (code == 0) {
    m_stored.AssignLevels(m_working);
    m_stored.SetLevelCount(m_working.GetLevelCount());
    m_stored.RecomputeRowCount();
    return 0;
  }
  if (m_working.IsValid(pos)) ScrollRowIntoView(m_working.GetItem(pos).row);
  message = MessageOf(code);
  return code;
}

// Column and row are set even when the result is false, which MouseMove relies on. With columns of
// 160, x = 100 is in column 0, x = 130 is in the gap and fails, and x = 170 is in column 1.
bool CScrStrucDlgModel::CellAt(int32_t x, int32_t y, int32_t& column, int32_t& row) const {
  column = x / m_columnWidth;
  row = (y + m_scroll) / kRowHeight;
  // The last test is needed because integer division rounds toward zero: -5 / 19 would pass as row
  // 0.
  return x > 0 && x < (column + 1) * m_columnWidth - 40 && column < m_working.GetLevelCount() && y + m_scroll >= 0;
}

void CScrStrucDlgModel::ResetDrag() {
  m_pressed = {};
  m_lastColumn = m_lastRow = -1;
  m_selectedAtPress = 0;
  m_dragFlags = 0;
}

void CScrStrucDlgModel::ButtonDown(int32_t x, int32_t y, uint32_t modifiers) {
  int32_t column = 0;
  int32_t row = 0;
  ScrStrucPos pos;
  if (CellAt(x, y, column, row) && m_working.HitTest(column, row, true, pos)) {
    m_pressed = pos;
    m_lastColumn = column;
    m_lastRow = row;
    // The count and the flag record the state before this press changes the selection; ButtonUp
    // chooses its result from them.
    m_selectedAtPress = m_working.CountSelected();
    m_dragFlags = m_working.GetItem(pos).IsSelected() ? 1u : 0u;
    ScrStrucPos first;
    if (modifiers == kShift && m_working.FirstSelected(first) && first.level == pos.level) {
      m_working.ClearSelection(-1);
      m_working.SelectRange(first, pos);
      return;
    }
    m_working.ClearSelection(modifiers == kCtrl ? pos.level : -1);
    m_working.GetItem(pos).SetSelected(true);
    return;
  }
  if (!(modifiers & kCtrl)) m_working.ClearSelection(-1);
}

// Dragging within the item's own column moves the selected items by rows; dragging over the column
// to its left reconnects them to the box under the pointer.
void CScrStrucDlgModel::MouseMove(int32_t x, int32_t y) {
  if (!m_pressed.IsValid()) return;
  int32_t column = 0;
  int32_t row = 0;
  CellAt(x, y, column, row);
  if (row < 0 || (column == m_lastColumn && row == m_lastRow)) return;
  bool moved = false;
  const int32_t level = m_pressed.level;
  if (column == level) {
    // The distance is measured from the pressed item's present row, not from the last mouse
    // position.
    if (m_working.MoveSelected(level, row - m_working.GetItem(m_pressed).row)) {
      moved = true;
      m_dragFlags |= 2;
      ScrollRowIntoView(m_working.GetItem(m_pressed).row);
    }
  } else if (column == level - 1) {
    ScrStrucPos box;
    if (m_working.HitTest(column, row, true, box)) {
      // The new parents are tried on the working tree itself, so a full copy is kept to undo them
      // when the voice check refuses.
      const CScrStrucTree saved = m_working;
      const int32_t parentId = m_working.GetItem(box).id;
      for (CScrStrucItem& item : m_working.GetLevel(level).items)
        if (item.IsSelected()) item.parent = parentId;
      ScrStrucPos offending;
      if (m_working.CheckVoiceMixing(m_stored, offending) == 0) {
        moved = true;
        m_dragFlags |= 2;
      } else {
        m_beep = true;
        m_working = saved;
        // Ends the drag, so further moves do nothing until the next press. The notice flag is not
        // part of the drag state and waits for ButtonUp.
        ResetDrag();
        m_notice = true;
        return;
      }
    }
  }
  m_lastColumn = column;
  m_lastRow = row;
  if (!moved) ScrollRowIntoView(row);
  m_working.RecomputeRowCount();
}

// Changes the selection only if nothing moved. Shift leaves the range made on the press, and Ctrl
// reverses the state from before it. A plain click on the item that was the sole selection
// deselects it; otherwise the item ends up selected alone.
bool CScrStrucDlgModel::ButtonUp(int32_t x, int32_t y, uint32_t modifiers) {
  int32_t column = 0;
  int32_t row = 0;
  if (m_pressed.IsValid() && CellAt(x, y, column, row) && !(m_dragFlags & 2)) {
    CScrStrucItem& item = m_working.GetItem(m_pressed);
    if (modifiers == kShift) {
    } else if (modifiers == kCtrl) {
      item.SetSelected(!(m_dragFlags & 1));
    } else {
      m_working.ClearSelection(-1);
      if (m_selectedAtPress >= 2 || !(m_dragFlags & 1)) item.SetSelected(true);
    }
  }
  const bool notice = m_notice;
  m_notice = false;
  ResetDrag();
  return notice;
}

// Reading clears the flag, so one refusal is reported once.
bool CScrStrucDlgModel::TakeBeep() {
  const bool beep = m_beep;
  m_beep = false;
  return beep;
}

bool CScrStrucDlgModel::RightButtonDown(int32_t x, int32_t y) {
  int32_t column = 0;
  int32_t row = 0;
  ScrStrucPos pos;
  // A click outside a box leaves the selection alone.
  if (!CellAt(x, y, column, row) || !m_working.HitTest(column, row, true, pos)) return false;
  m_working.ClearSelection(pos.level);
  m_working.GetItem(pos).SetSelected(true);
  return true;
}

bool CScrStrucDlgModel::GetItemInfo(ItemInfo& info) const {
  ScrStrucPos pos;
  if (!m_working.FirstSelected(pos)) return false;
  const CScrStrucItem& item = m_working.GetItem(pos);
  info.item = pos;
  info.name = item.JoinedName();
  info.nameEnabled = pos.level < CScrStrucTree::kVoiceLevel;
  const int32_t first = item.sources.empty() ? -1 : item.sources.front();
  // Without a source there is no origin to name, and the parent text is left out as well.
  if (first == -1) {
    info.information = cant::LoadString(1160);
    return true;
  }
  // Items read from open documents name themselves as their source; an item with another first
  // source is described by that origin if it is still in the working tree.
  if (first == item.id)
    info.information = cant::LoadString(1163);
  else if (const CScrStrucItem* origin = m_working.FindById(pos.level, first))
    info.information = ReplaceFirst(cant::LoadString(1158), "%s", origin->JoinedName());
  else
    info.information = cant::LoadString(1159);
  const CScrStrucItem* parent = pos.level > 0 && item.parent != -1 ? m_working.FindById(pos.level - 1, item.parent) : nullptr;
  info.information += parent ? ReplaceFirst(cant::LoadString(1161), "%s", parent->JoinedName()) : cant::LoadString(1162);
  return true;
}

void CScrStrucDlgModel::ApplyItemName(const ItemInfo& info, bool ok, const std::string& name) {
  // An unchanged text is not written back, which keeps the separate name lines of a joined item.
  if (!ok || name == info.name || !m_working.IsValid(info.item)) return;
  m_working.GetItem(info.item).names = {name};
}
