/*
 * Keeps the boxes of the structure tree in one vector per level and edits them by position, row
 * and id. A position (level, index) holds for the moment: sorting and removing change indices,
 * while ids and the parent links made of them stay, so code that edits between two look-ups goes
 * back through IndexOfId. Rows give the place on screen and need not follow the vector order until
 * SortLevel has run. A new box is appended after MakeRoom has shifted the boxes at its row, and
 * starts without a parent, which its maker must set. JoinChild merges sources with these steps,
 * and the checks report a fault by selecting its box.
 */
#include "tools/structure/ScrStrucTree.h"

#include <algorithm>
#include <set>

std::string CScrStrucItem::JoinedName() const {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) text += " / ";
    text += names[i];
  }
  return text;
}

// Padding can put gaps in front, so the first entry may not do: {-1, -1, 7} gives 7.
int32_t FirstRealSource(const CScrStrucItem& item) {
  for (int32_t source : item.sources)
    if (source != -1) return source;
  return -1;
}

void CScrStrucTree::AssignLevels(const CScrStrucTree& other) {
  for (int32_t level = 0; level < kLevels; ++level) m_levels[level] = other.m_levels[level];
}

int32_t CScrStrucTree::GetItemCount(int32_t level) const {
  // A level out of range counts as empty, so a loop over it does not run.
  if (level < 0 || level >= kLevels) return 0;
  return static_cast<int32_t>(m_levels[level].items.size());
}

bool CScrStrucTree::IsValid(ScrStrucPos pos) const {
  return pos.level >= 0 && pos.level < kLevels && pos.index >= 0 && pos.index < GetItemCount(pos.level);
}

CScrStrucItem* CScrStrucTree::FindById(int32_t level, int32_t id) {
  const int32_t index = IndexOfId(level, id);
  return index < 0 ? nullptr : &GetItem(level, index);
}

const CScrStrucItem* CScrStrucTree::FindById(int32_t level, int32_t id) const {
  const int32_t index = IndexOfId(level, id);
  return index < 0 ? nullptr : &GetItem(level, index);
}

int32_t CScrStrucTree::IndexOfId(int32_t level, int32_t id) const {
  // A negative id matches nothing, so a parent of -1 leads to no box.
  if (level < 0 || level >= kLevels || id < 0) return -1;
  const auto& items = m_levels[level].items;
  // Ids are handed out from 0 in append order, so until a sort or a removal shifts the vector, id
  // n sits at index n and is found at once. With ids 0, 1 and 2 and item 1 removed, id 2 stands at
  // index 1 and the scan below finds it.
  if (id < static_cast<int32_t>(items.size()) && items[static_cast<size_t>(id)].id == id) return id;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].id == id) return static_cast<int32_t>(i);
  return -1;
}

bool CScrStrucTree::HitTest(int32_t level, int32_t row, bool spanning, ScrStrucPos& pos) const {
  // A miss leaves (-1, -1) in pos, whatever the caller had there.
  pos = {};
  if (level < 0 || level >= kLevels || row < 0) return false;
  const auto& items = m_levels[level].items;
  for (size_t i = 0; i < items.size(); ++i) {
    const CScrStrucItem& item = items[i];
    // A box of height 2 at row 5 is hit by rows 5 and 6 when spanning, otherwise by row 5 alone.
    // Where boxes overlap, the first in vector order wins.
    const bool hit = spanning ? (row >= item.row && row < item.row + item.Height()) : item.row == row;
    if (hit) {
      pos = {level, static_cast<int32_t>(i)};
      return true;
    }
  }
  return false;
}

ScrStrucPos CScrStrucTree::GetRow(int32_t level, int32_t index) const {
  if (!IsValid({level, index})) return {};
  // This is not an item position: the index field carries the top row of the item.
  return {level, GetItem(level, index).row};
}

ScrStrucPos CScrStrucTree::FindParent(ScrStrucPos pos) const {
  if (!IsValid(pos) || pos.level < 1) return {};
  const int32_t index = IndexOfId(pos.level - 1, GetItem(pos).parent);
  return index < 0 ? ScrStrucPos{} : ScrStrucPos{pos.level - 1, index};
}

std::vector<int32_t> CScrStrucTree::ChildrenOf(ScrStrucPos pos) const {
  std::vector<int32_t> children;
  if (!IsValid(pos) || pos.level >= kLevels - 1) return children;
  const int32_t id = GetItem(pos).id;
  const auto& items = m_levels[pos.level + 1].items;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].parent == id) children.push_back(static_cast<int32_t>(i));
  return children;
}

// Looks at the shown levels only: with a level count of 3, a selected Voice is not found.
bool CScrStrucTree::FirstSelected(ScrStrucPos& pos) const {
  for (int32_t level = 0; level < m_levelCount; ++level) {
    pos = {level, 0};
    if (NextSelected(pos)) return true;
  }
  pos = {};
  return false;
}

// The start index is included, so a caller going on to the next selected item must first add 1 to
// pos.index. At the end pos becomes (-1, -1), with which a further call returns false at once.
bool CScrStrucTree::NextSelected(ScrStrucPos& pos) const {
  if (pos.level < 0 || pos.level >= kLevels || pos.index < 0) {
    pos = {};
    return false;
  }
  for (int32_t i = pos.index; i < GetItemCount(pos.level); ++i)
    if (GetItem(pos.level, i).IsSelected()) {
      pos.index = i;
      return true;
    }
  pos = {};
  return false;
}

int32_t CScrStrucTree::CountSelected() const {
  for (int32_t level = 0; level < m_levelCount; ++level) {
    const auto& items = m_levels[level].items;
    const auto count = std::count_if(items.begin(), items.end(), [](const CScrStrucItem& i) { return i.IsSelected(); });
    if (count) return static_cast<int32_t>(count);
  }
  return 0;
}

bool CScrStrucTree::AnySelectedIn(int32_t level) const {
  if (level < 0 || level >= kLevels) return false;
  for (const CScrStrucItem& item : m_levels[level].items)
    if (item.IsSelected()) return true;
  return false;
}

void CScrStrucTree::ClearSelection(int32_t exceptLevel) {
  for (int32_t level = 0; level < kLevels; ++level)
    if (level != exceptLevel)
      for (CScrStrucItem& item : m_levels[level].items) item.SetSelected(false);
}

// Adds to the selection, so a caller wanting a fresh range clears first. Ends in different levels
// or in a hidden level give 0.
int32_t CScrStrucTree::SelectRange(ScrStrucPos a, ScrStrucPos b) {
  if (!IsValid(a) || !IsValid(b) || a.level != b.level || a.level >= m_levelCount) return 0;
  if (a.index == b.index) {
    GetItem(a).SetSelected(true);
    return 1;
  }
  // The range is taken by rows, since the vector need not be in row order: ends at rows 5 and 2
  // select the items with a top row from 2 to 5, wherever they stand in the vector.
  const int32_t low = std::min(GetItem(a).row, GetItem(b).row);
  const int32_t high = std::max(GetItem(a).row, GetItem(b).row);
  for (CScrStrucItem& item : m_levels[a.level].items)
    if (item.row >= low && item.row <= high) item.SetSelected(true);
  return 1;
}

// Measures top rows, not heights: boxes at rows 0 and 4 give 5. With no items in the shown levels
// the count is 0.
void CScrStrucTree::RecomputeRowCount() {
  int32_t last = -1;
  for (int32_t level = 0; level < m_levelCount; ++level)
    for (const CScrStrucItem& item : m_levels[level].items) last = std::max(last, item.row);
  m_rowCount = last + 1;
}

int32_t CScrStrucTree::MakeRoom(int32_t level, int32_t row) {
  if (level < 0 || level >= kLevels || row < 0 || row > kMaxRow) return 0;
  auto& items = m_levels[level].items;
  // Boxes are marked during the walk and shifted after it. Shifting at once would make a box cover
  // the next row too and stretch the run. One-row boxes at 2, 3 and 5 with row 2 become 3, 4 and
  // 5, as the walk stops at the free row 4.
  std::vector<bool> inRun(items.size(), false);
  for (int32_t r = row;; ++r) {
    bool covered = false;
    for (size_t i = 0; i < items.size(); ++i)
      if (r >= items[i].row && r < items[i].row + items[i].Height()) {
        inRun[i] = true;
        covered = true;
      }
    if (!covered) break;
  }
  for (size_t i = 0; i < items.size(); ++i)
    if (inRun[i]) ++items[i].row;
  return 1;
}

int32_t CScrStrucTree::InsertItem(int32_t level, int32_t row) {
  if (level < 0 || level >= kLevels || m_levels[level].nextId > kMaxId) return -1;
  if (!MakeRoom(level, row)) return -1;
  CScrStrucItem item;
  // RemoveItem does not lower the counter, so the id of a removed box is not given out again and
  // an old parent link cannot hit a new box.
  item.id = m_levels[level].nextId++;
  item.sources = {-1};
  item.names = {std::string()};
  item.row = row;
  // Appending leaves existing indices valid but can move the items in memory, so references into
  // this level from before the call must not be used.
  m_levels[level].items.push_back(std::move(item));
  return GetItemCount(level) - 1;
}

// Copies the item and then, level by level, its children. The top copy is left without a parent
// for the caller to link, and the selection is not copied.
int32_t CScrStrucTree::DuplicateItem(ScrStrucPos source, int32_t level, int32_t row) {
  if (!IsValid(source)) return -1;
  // Held by value, since InsertItem can reallocate the vector the source sits in when both share a
  // level.
  const CScrStrucItem original = GetItem(source);
  const std::vector<int32_t> children = ChildrenOf(source);
  const int32_t index = InsertItem(level, row);
  if (index < 0) return -1;
  CScrStrucItem& copy = GetItem(level, index);
  copy.sources = original.sources;
  copy.names = original.names;
  copy.colour = original.colour;
  const int32_t copyId = copy.id;
  if (source.level < kLevels - 1 && level < kLevels - 1) {
    // Children are found by id: the inserts below keep every index of the level.
    for (int32_t child : children) {
      const ScrStrucPos childPos{source.level + 1, child};
      // The child's row is read afresh on each turn, as an earlier insert may have pushed it down.
      const int32_t made = DuplicateItem(childPos, level + 1, GetItem(childPos).row + 1);
      if (made >= 0) GetItem(level + 1, made).parent = copyId;
    }
  }
  return index;
}

int32_t CScrStrucTree::DuplicateItemPadded(ScrStrucPos source, int32_t level, int32_t row, int32_t count) {
  const int32_t index = DuplicateItem(source, level, row);
  if (index < 0) return -1;
  CScrStrucItem& item = GetItem(level, index);
  // Gaps go in front, so the copied sources keep the last places: {5} with count 3 becomes {-1,
  // -1, 5}. Names grow in step because Height counts them. The copied children are not padded
  // here.
  while (static_cast<int32_t>(item.sources.size()) < count) {
    item.sources.insert(item.sources.begin(), -1);
    item.names.insert(item.names.begin(), kGapName);
  }
  return index;
}

void CScrStrucTree::PadItem(ScrStrucPos pos, int32_t count) {
  if (!IsValid(pos)) return;
  CScrStrucItem& item = GetItem(pos);
  // Gaps go at the end here: {5} with count 3 becomes {5, -1, -1}. A list already that long stays
  // as it is.
  while (static_cast<int32_t>(item.sources.size()) < count) {
    item.sources.push_back(-1);
    item.names.push_back(kGapName);
  }
}

// Pads the items below pos at all depths, but not the item at pos itself.
void CScrStrucTree::PadDescendants(ScrStrucPos pos, int32_t count) {
  for (int32_t child : ChildrenOf(pos)) {
    const ScrStrucPos childPos{pos.level + 1, child};
    PadItem(childPos, count);
    PadDescendants(childPos, count);
  }
}

int32_t CScrStrucTree::RemoveItem(ScrStrucPos pos) {
  if (!IsValid(pos)) return 0;
  int32_t removed = 0;
  const std::vector<int32_t> children = ChildrenOf(pos);
  // Children go from the highest index down, so that an erase does not shift those still to come:
  // with children 1 and 4, erasing 1 first would move the other to 3.
  for (auto it = children.rbegin(); it != children.rend(); ++it) removed += RemoveItem({pos.level + 1, *it});
  auto& items = m_levels[pos.level].items;
  items.erase(items.begin() + pos.index);
  return removed + 1;
}

// Returns 1 when an item has its top row at row, even if it is unselected and stays put. A
// selected item trades rows with the one it meets.
int32_t CScrStrucTree::MoveItemStep(int32_t level, int32_t row, int32_t step) {
  ScrStrucPos pos;
  if (!HitTest(level, row, false, pos)) return 0;
  CScrStrucItem& item = GetItem(pos);
  if (!item.IsSelected()) return 1;
  ScrStrucPos other;
  // Looked up before the row changes, as afterwards the moved item itself could be the hit.
  const bool hasOther = HitTest(level, row + step, false, other);
  item.row = row + step;
  if (hasOther && other.index != pos.index) GetItem(other).row = row;
  return 1;
}

int32_t CScrStrucTree::MoveSelected(int32_t level, int32_t delta) {
  if (delta == 0 || delta >= 16384 || delta <= -16384 || level < 0 || level >= kLevels) return 0;
  int32_t lowest = -1;
  int32_t highest = -1;
  for (const CScrStrucItem& item : m_levels[level].items)
    if (item.IsSelected()) {
      lowest = lowest < 0 ? item.row : std::min(lowest, item.row);
      highest = std::max(highest, item.row);
    }
  if (highest < 0) return 0;
  if (delta > 0) {
    // A block that touches the edge does not move at all, so the spacing of its items is kept.
    if (highest >= kMaxRow) return 0;
    // The walk starts at the end that leads the move, so selected items do not swap with each
    // other. With rows 2 and 3 selected and another item at 4, row 3 trades with 4, then 2 with 3:
    // the other item ends at 2 and the block at 3 and 4.
    for (int32_t r = highest; r >= 0; --r) MoveItemStep(level, r, 1);
  } else {
    if (lowest == 0) return 0;
    const int32_t last = std::max(m_rowCount - 1, highest);
    for (int32_t r = lowest; r <= last; ++r) MoveItemStep(level, r, -1);
  }
  return 1;
}

int32_t CScrStrucTree::SortLevel(int32_t level) {
  if (level < 0 || level >= kLevels) return 0;
  auto& items = m_levels[level].items;
  // Stable, so items sharing a row keep their order. Indices taken before the sort may now name
  // other items.
  std::stable_sort(items.begin(), items.end(), [](const CScrStrucItem& a, const CScrStrucItem& b) { return a.row < b.row; });
  return static_cast<int32_t>(items.size());
}

void CScrStrucTree::SortAll() {
  for (int32_t level = 0; level < kLevels; ++level) SortLevel(level);
}

void CScrStrucTree::Arrange() {
  // First pass, from the top level down: children are packed in the order of their parents, and
  // those without a parent in the level follow. Each level is sorted again before it serves as the
  // parent level, so its new rows decide the order below.
  for (int32_t a = 0; a < kLevels - 1; ++a) {
    SortLevel(a);
    SortLevel(a + 1);
    int32_t next = 0;
    auto& children = m_levels[a + 1].items;
    for (const CScrStrucItem& parent : m_levels[a].items)
      for (CScrStrucItem& child : children)
        if (child.parent == parent.id && !(child.flags & CScrStrucItem::kMark)) {
          child.row = next;
          child.flags |= CScrStrucItem::kMark;
          next += child.Height();
        }
    for (CScrStrucItem& child : children) {
      if (child.flags & CScrStrucItem::kMark) {
        child.flags &= ~CScrStrucItem::kMark;
      } else {
        child.row = next;
        next += child.Height();
      }
    }
  }
  // Second pass, from the level above the deepest shown one upwards, so that the children's rows
  // are final before they are averaged.
  for (int32_t n = m_levelCount - 2; n >= 0; --n) {
    SortLevel(n);
    int32_t largest = 0;
    auto& items = m_levels[n].items;
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      int64_t sum = 0;
      int32_t count = 0;
      for (const CScrStrucItem& child : m_levels[n + 1].items)
        if (child.parent == it->id) {
          sum += child.row;
          ++count;
        }
      if (count) {
        // Whole-number division rounds down: children at rows 0, 2 and 3 put the parent at row 1.
        it->row = static_cast<int32_t>(sum / count);
        it->flags |= CScrStrucItem::kMark;
        largest = std::max(largest, it->row);
      }
    }
    for (CScrStrucItem& item : items) {
      if (item.flags & CScrStrucItem::kMark)
        item.flags &= ~CScrStrucItem::kMark;
      else
        item.row = ++largest;
    }
  }
}

int32_t CScrStrucTree::NameOccurrence(const std::string& name) {
  for (auto& entry : m_names)
    if (entry.first == name) return entry.second++;
  m_names.emplace_back(name, 1);
  return 0;
}

// Looks for a child of target that matches the source. A match takes over the source's sources and
// names, and level and row go unused; otherwise a padded copy is made there and linked to target.
int32_t CScrStrucTree::JoinChild(int32_t mode, ScrStrucPos source, int32_t level, int32_t row, ScrStrucPos target,
                                 int32_t count) {
  if (!IsValid(source) || !IsValid(target) || (mode != 0 && mode != 1)) return -1;
  const CScrStrucItem sourceItem = GetItem(source);
  const int32_t targetId = GetItem(target).id;
  int32_t match = -1;
  const std::vector<int32_t> children = ChildrenOf(target);
  if (mode == 0) {
    const std::string name = sourceItem.names.empty() ? std::string() : sourceItem.names.front();
    // Parts of the same name are told apart by how often the name was asked for: the second call
    // with "Violin" gets 1 and so picks the second child whose first name is "Violin". The count
    // goes down on matching names alone.
    int32_t k = NameOccurrence(name);
    for (int32_t child : children) {
      const CScrStrucItem& item = GetItem(target.level + 1, child);
      if (!item.names.empty() && item.names.front() == name && k-- == 0) {
        match = child;
        break;
      }
    }
  } else {
    for (int32_t child : children)
      if (GetItem(target.level + 1, child).colour == sourceItem.colour) {
        match = child;
        break;
      }
  }
  if (match < 0) {
    const int32_t index = DuplicateItemPadded(source, level, row, count);
    if (index < 0) return -1;
    GetItem(level, index).parent = targetId;
    RecomputeRowCount();
    return index;
  }
  const int32_t matchLevel = target.level + 1;
  CScrStrucItem& matched = GetItem(matchLevel, match);
  matched.sources.insert(matched.sources.end(), sourceItem.sources.begin(), sourceItem.sources.end());
  matched.names.insert(matched.names.end(), sourceItem.names.begin(), sourceItem.names.end());
  if (mode == 0) {
    const int32_t matchId = matched.id;
    // Voices of the source, found again by id: a voice made new is appended to the level.
    std::vector<int32_t> voiceIds;
    for (int32_t voice : ChildrenOf(source)) voiceIds.push_back(GetItem(source.level + 1, voice).id);
    for (int32_t voiceId : voiceIds) {
      const int32_t voice = IndexOfId(source.level + 1, voiceId);
      const int32_t matchIndex = IndexOfId(matchLevel, matchId);
      if (voice < 0 || matchIndex < 0) continue;
      // The source Part's Voices are matched by colour among the Voices of the matched Part. Both
      // indices are looked up by id on each turn, and an unmatched Voice is inserted at its
      // source's row.
      JoinChild(1, {source.level + 1, voice}, kVoiceLevel, GetItem(source.level + 1, voice).row,
                {matchLevel, matchIndex}, count);
    }
  }
  return match;
}

int32_t CScrStrucTree::CheckStructure(ScrStrucPos& pos) {
  ClearSelection(-1);
  pos = {};
  auto fail = [&](int32_t level, int32_t index, int32_t code) {
    pos = {level, index};
    GetItem(pos).SetSelected(true);
    return code;
  };
  // Missing parents are looked for in all levels before any child count, so code 1 comes ahead of
  // the others.
  for (int32_t level = 1; level < kLevels; ++level)
    for (int32_t i = 0; i < GetItemCount(level); ++i)
      if (GetItem(level, i).parent == -1) return fail(level, i, 1);
  for (int32_t level = 0; level < kLevels - 1; ++level)
    for (int32_t i = 0; i < GetItemCount(level); ++i) {
      const auto children = static_cast<int32_t>(ChildrenOf({level, i}).size());
      // A Part without Voices passes; Documents and Score Parts need at least one child.
      if (level <= kScorePartLevel && children == 0) return fail(level, i, 2);
      if (level == kDocumentLevel && children > kMaxDocumentChildren) return fail(level, i, 3);
      if (level == kPartLevel && children > kMaxPartChildren) return fail(level, i, 5);
    }
  return 0;
}

// Compares Voices by their first real source alone; Voices made of gaps are skipped.
int32_t CScrStrucTree::CheckVoiceMixing(const CScrStrucTree& initial, ScrStrucPos& pos) {
  pos = {};
  for (int32_t i = 0; i < GetItemCount(kPartLevel); ++i) {
    std::set<int32_t> staves;
    for (int32_t voice : ChildrenOf({kPartLevel, i})) {
      const int32_t source = FirstRealSource(GetItem(kVoiceLevel, voice));
      if (source < 0 || source >= initial.GetItemCount(kVoiceLevel)) continue;
      // The source id serves as an index here, so the initial tree must still hold each Voice at
      // the index equal to its id.
      staves.insert(initial.GetItem(kVoiceLevel, source).parent);
    }
    if (staves.size() > 1) {
      // The selection is replaced on a fault only; a tree that passes keeps the one it had.
      ClearSelection(-1);
      pos = {kPartLevel, i};
      GetItem(pos).SetSelected(true);
      return 6;
    }
  }
  return 0;
}
