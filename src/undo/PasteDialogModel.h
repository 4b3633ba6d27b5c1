#pragma once
// The "Paste options dialog" (resource 308) without a window: which radio buttons are
// checked and enabled, what a click changes, and what OK hands to the clipboard. The Qt
// dialog binds its controls by these ids.
#include <cstdint>

#include "score/tree/PasteAssociations.h"

class CScoreClipboard;

class CDialogPasteModel {
 public:
  static constexpr int32_t kDialogId = 308;
  static constexpr int32_t kShowDialog = 2041;
  static constexpr int32_t kBefore = 2042;
  static constexpr int32_t kAfter = 2043;
  static constexpr int32_t kInsert = 2044;
  static constexpr int32_t kMerge = 2045;
  static constexpr int32_t kReplace = 2099;

  // Reads the clipboard's paste options as the dialog opens with them.
  explicit CDialogPasteModel(CScoreClipboard& clipboard);

  bool IsChecked(int32_t id) const;
  bool IsEnabled(int32_t id) const;
  // A click on a radio button or the check box. The check box sets the clipboard's flag at
  // once: unticking it holds even when the dialog is then cancelled.
  void Click(int32_t id);
  // The chosen options become the clipboard's.
  void Ok();

 private:
  CScoreClipboard& m_clipboard;
  uint8_t m_insert = 0;
  uint8_t m_replace = 0;
  uint8_t m_before = 1;
  bool m_show = true;
};
