#pragma once
// The structure tree behind the Score Structure dialog: four levels of boxes (RUZ Documents,
// Score Parts, Parts, Voices), one column each. Every item remembers the items of the tree as
// first read (the initial items) that it stands for, one per source in time order, so that a
// new score can later be assembled from the staves and voices those items name.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Index of an item: its level (column) and its index in that level's vector; (-1, -1) is none.
struct ScrStrucPos {
  int32_t level = -1;
  int32_t index = -1;
  bool IsValid() const { return level >= 0 && index >= 0; }
  bool operator==(const ScrStrucPos&) const = default;
};

struct CScrStrucItem {
  // The window text colour (the item's colour when none was set).
  static constexpr uint32_t kDefaultColour = 0xFF000008u;
  static constexpr uint32_t kSelected = 0x1;
  static constexpr uint32_t kMark = 0x2;

  int32_t id = -1;                    // unique within the level (16-bit range)
  std::vector<int32_t> sources;       // ids of initial items of the level; -1 a gap
  int32_t parent = -1;                // id in the level above; -1 none
  int32_t row = 0;                    // top row of the box
  uint32_t flags = 0;
  uint32_t colour = kDefaultColour;
  std::vector<std::string> names;     // one line per source; "---" for a padded gap

  int32_t Height() const { return static_cast<int32_t>(names.size()); }
  bool IsSelected() const { return (flags & kSelected) != 0; }
  void SetSelected(bool on) { flags = on ? (flags | kSelected) : (flags & ~kSelected); }
  // The name lines joined with " / ".
  std::string JoinedName() const;
  bool operator==(const CScrStrucItem&) const = default;
};

class CScrStrucTree {
 public:
  static constexpr int32_t kLevels = 4;
  static constexpr int32_t kDocumentLevel = 0;
  static constexpr int32_t kScorePartLevel = 1;
  static constexpr int32_t kPartLevel = 2;
  static constexpr int32_t kVoiceLevel = 3;
  static constexpr int32_t kMaxRow = 16383;
  // Ids stay 16-bit values: an id past this would read as the gap mark.
  static constexpr int32_t kMaxId = 32767;
  static constexpr int32_t kMaxDocumentChildren = 32;
  static constexpr int32_t kMaxPartChildren = 4;
  static constexpr const char* kGapName = "---";

  struct Level {
    std::vector<CScrStrucItem> items;
    int32_t nextId = 0;
    bool operator==(const Level&) const = default;
  };

  // Copies the four levels and their id counters (not the name table, the level count or
  // the row count).
  void AssignLevels(const CScrStrucTree& other);

  // ---- Queries ------------------------------------------------------------------------------
  int32_t GetLevelCount() const { return m_levelCount; }
  void SetLevelCount(int32_t count) { m_levelCount = count == 4 ? 4 : 3; }
  int32_t GetRowCount() const { return m_rowCount; }
  int32_t GetItemCount(int32_t level) const;
  const Level& GetLevel(int32_t level) const { return m_levels[level]; }
  Level& GetLevel(int32_t level) { return m_levels[level]; }
  CScrStrucItem& GetItem(int32_t level, int32_t index) { return m_levels[level].items[static_cast<size_t>(index)]; }
  const CScrStrucItem& GetItem(int32_t level, int32_t index) const {
    return m_levels[level].items[static_cast<size_t>(index)];
  }
  CScrStrucItem& GetItem(ScrStrucPos pos) { return GetItem(pos.level, pos.index); }
  const CScrStrucItem& GetItem(ScrStrucPos pos) const { return GetItem(pos.level, pos.index); }
  bool IsValid(ScrStrucPos pos) const;
  CScrStrucItem* FindById(int32_t level, int32_t id);
  const CScrStrucItem* FindById(int32_t level, int32_t id) const;
  int32_t IndexOfId(int32_t level, int32_t id) const;
  // With spanning, the first item whose rows contain the row; without, the first whose top
  // row is the row.
  bool HitTest(int32_t level, int32_t row, bool spanning, ScrStrucPos& pos) const;
  ScrStrucPos GetRow(int32_t level, int32_t index) const;
  ScrStrucPos FindParent(ScrStrucPos pos) const;
  // Indices, in vector order, of the items of the level below whose parent is the item.
  std::vector<int32_t> ChildrenOf(ScrStrucPos pos) const;
  bool FirstSelected(ScrStrucPos& pos) const;
  // Continues in the same level from the given index (inclusive).
  bool NextSelected(ScrStrucPos& pos) const;
  // Selected items of the first shown level that has any.
  int32_t CountSelected() const;
  bool AnySelectedIn(int32_t level) const;

  // ---- Edits --------------------------------------------------------------------------------
  // Clears the selection of every level but exceptLevel (-1: all).
  void ClearSelection(int32_t exceptLevel);
  int32_t SelectRange(ScrStrucPos a, ScrStrucPos b);
  void RecomputeRowCount();
  // Moves the run of items covering the rows from `row` on one row down.
  int32_t MakeRoom(int32_t level, int32_t row);
  // A new item (one gap source, one empty name line) at the row; its index or -1.
  int32_t InsertItem(int32_t level, int32_t row);
  // A copy of the item (and below the Voices of its subtree) at the row; its index or -1.
  int32_t DuplicateItem(ScrStrucPos source, int32_t level, int32_t row);
  int32_t DuplicateItemPadded(ScrStrucPos source, int32_t level, int32_t row, int32_t count);
  void PadItem(ScrStrucPos pos, int32_t count);
  void PadDescendants(ScrStrucPos pos, int32_t count);
  // The item and its subtree; the number of items removed.
  int32_t RemoveItem(ScrStrucPos pos);
  int32_t MoveItemStep(int32_t level, int32_t row, int32_t step);
  // The selected block of the level moves one row towards delta's sign.
  int32_t MoveSelected(int32_t level, int32_t delta);
  int32_t SortLevel(int32_t level);
  void SortAll();
  // Packs the deepest level top-down in the order of its parents and sets every parent at
  // the average top row of its children; childless items follow below.
  void Arrange();
  // How often the name was asked for before (the table lives as long as the tree).
  int32_t NameOccurrence(const std::string& name);
  // Mode 0: a Part (level 2) joined into the Score Part target; mode 1: a Voice (level 3)
  // into the Part target. The joined or newly made item's index.
  int32_t JoinChild(int32_t mode, ScrStrucPos source, int32_t level, int32_t row, ScrStrucPos target, int32_t count);

  // ---- Checks -------------------------------------------------------------------------------
  // 0 when the tree can be applied; else the code of the first fault, with the offending
  // item selected and named: 1 no parent, 2 no child, 3 too many Score Parts, 5 too many
  // Voices.
  int32_t CheckStructure(ScrStrucPos& pos);
  // 6 when a Part holds voices of two different initial staves (the Part selected).
  int32_t CheckVoiceMixing(const CScrStrucTree& initial, ScrStrucPos& pos);

  bool operator==(const CScrStrucTree& other) const { return m_levels[0] == other.m_levels[0] &&
      m_levels[1] == other.m_levels[1] && m_levels[2] == other.m_levels[2] && m_levels[3] == other.m_levels[3]; }

 private:
  std::vector<std::pair<std::string, int32_t>> m_names;
  int32_t m_levelCount = 3;
  int32_t m_rowCount = 0;
  Level m_levels[kLevels];
};

// The first source of an item that is not a gap, or -1.
int32_t FirstRealSource(const CScrStrucItem& item);
