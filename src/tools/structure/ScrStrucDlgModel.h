#pragma once
// What the Score Structure dialog does, without its window: the stored and working trees, the
// buttons and the context menu's commands, the mouse (select, move, reconnect), the checks of
// "Apply to New" and the Item Properties texts. The dialog binds its controls to this by id
// and paints the working tree.
#include <cstdint>
#include <string>

#include "tools/structure/ScrStrucTree.h"

class CScrStrucDlgModel {
 public:
  // Control and command ids of the dialog (template 132) and its menu.
  enum : uint32_t {
    kIdApply = 1,
    kIdCancel = 2,
    kIdAdd = 1024,
    kIdRemove = 1025,
    kIdDuplicate = 1026,
    kIdReset = 1027,
    kIdArrange = 1028,
    kIdMerge = 1029,
    kIdJoin = 1030,
    kIdShowVoices = 1040,
    kIdView = 1119,
    kIdScrollBar = 1168,
    kIdInsertDocument = 256,
    kIdInsertScorePart = 257,
    kIdInsertPart = 258,
    kIdProperties = 260,
  };
  static constexpr int32_t kRowHeight = 19;
  // Preference: warn when a voice cannot move to another part.
  static constexpr uint32_t kPrefWarnVoiceMixing = 81;

  struct Buttons {
    bool add = false;
    bool remove = false;
    bool duplicate = false;
    bool merge = false;
    bool join = false;
  };
  enum Modifiers : uint32_t { kShift = 1, kCtrl = 2 };

  // The stored tree: filled by the model before the dialog opens, the edited tree after OK.
  CScrStrucTree& Stored() { return m_stored; }
  CScrStrucTree& Working() { return m_working; }
  const CScrStrucTree& Working() const { return m_working; }

  // Loads the working tree and arranges it; the client width of the view sets the columns.
  void InitDialog(int32_t viewWidth, int32_t viewHeight);
  int32_t GetColumnWidth() const { return m_columnWidth; }
  int32_t GetScrollOffset() const { return m_scroll; }
  int32_t GetViewHeight() const { return m_viewHeight; }
  // Scroll bar range in pixels (rows x row height) and whether it is enabled.
  int32_t GetScrollRange() const { return m_working.GetRowCount() * kRowHeight; }
  bool IsScrollEnabled() const { return m_viewHeight < GetScrollRange(); }
  void ScrollTo(int32_t offset);
  // Line (1 step of 19 px), page up or down (to the top or end).
  void ScrollLines(int32_t lines);
  void ScrollPage(bool down);
  void ScrollRowIntoView(int32_t row);
  Buttons GetButtons() const;

  // ---- Commands -----------------------------------------------------------------------------
  // The Add button: true when it inserted; false when the caller is to drop down the Insert
  // menu (nothing selected) or nothing happens (a Voice selected).
  bool Add(bool& showInsertMenu);
  // Inserts a new item at the row of the level with the parent of its neighbours.
  int32_t InsertAt(int32_t level, int32_t row);
  void Remove();
  void Duplicate();
  void Reset();
  void Arrange();
  void Merge();
  void Join();
  void ShowVoices(bool on);

  // ---- Apply --------------------------------------------------------------------------------
  // 0: the working tree went to the stored tree and the dialog ends; else the code of
  // the fault (its item selected and scrolled into view) and the message to show.
  int32_t Apply(std::string& message);
  static std::string MessageOf(int32_t code);

  // ---- Mouse (view coordinates) ----------------------------------------------------------------
  // The cell of a point: false outside any column box area.
  bool CellAt(int32_t x, int32_t y, int32_t& column, int32_t& row) const;
  void ButtonDown(int32_t x, int32_t y, uint32_t modifiers);
  void MouseMove(int32_t x, int32_t y);
  // True when the voice-mixing notice is due (the caller shows it when preference 81 is on).
  bool ButtonUp(int32_t x, int32_t y, uint32_t modifiers);
  // True when the refused reconnection beeped during the last move.
  bool TakeBeep();
  bool IsDragging() const { return m_pressed.IsValid(); }
  // Right button: the box under the point selected alone; true when the Item menu opens.
  bool RightButtonDown(int32_t x, int32_t y);

  // ---- Item Properties ---------------------------------------------------------------------------
  struct ItemInfo {
    ScrStrucPos item;
    std::string name;
    std::string information;
    bool nameEnabled = false;
  };
  // The first selected item's texts; false with nothing selected.
  bool GetItemInfo(ItemInfo& info) const;
  // After the dialog: OK with a changed text makes it the item's single name line.
  void ApplyItemName(const ItemInfo& info, bool ok, const std::string& name);

 private:
  void ResetDrag();
  CScrStrucTree m_stored;
  CScrStrucTree m_working;
  int32_t m_columnWidth = 1;
  int32_t m_viewHeight = 0;
  int32_t m_scroll = 0;
  // Drag state.
  ScrStrucPos m_pressed;
  int32_t m_lastColumn = -1;
  int32_t m_lastRow = -1;
  int32_t m_selectedAtPress = 0;
  uint32_t m_dragFlags = 0;  // 1 the pressed item was selected before; 2 something moved
  bool m_notice = false;
  bool m_beep = false;
};
