// The paste options dialog's state and clicks.
#include "undo/PasteDialogModel.h"

#include "undo/ScoreClipboard.h"

CDialogPasteModel::CDialogPasteModel(CScoreClipboard& clipboard) : m_clipboard(clipboard) {
  const PasteOptions& options = clipboard.GetOptions();
  m_insert = options.insertBars ? 1 : 0;
  m_replace = m_insert ? 0 : (options.replace ? 1 : 0);
  m_before = options.beforeBarline ? 1 : 0;
  // The box starts ticked: the dialog only shows while the flag is on.
  m_show = true;
}

bool CDialogPasteModel::IsChecked(int32_t id) const {
  switch (id) {
    case kInsert: return m_insert != 0;
    case kMerge: return !m_insert && !m_replace;
    case kReplace: return !m_insert && m_replace;
    case kBefore: return m_before != 0;
    case kAfter: return m_before == 0;
    case kShowDialog: return m_show;
    default: return false;
  }
}

bool CDialogPasteModel::IsEnabled(int32_t id) const {
  // Where new bars go matters only when bars are inserted.
  if (id == kBefore || id == kAfter) return m_insert != 0;
  return true;
}

void CDialogPasteModel::Click(int32_t id) {
  switch (id) {
    case kInsert: m_insert = 1; m_replace = 0; break;
    case kMerge: m_insert = 0; m_replace = 0; break;
    case kReplace: m_insert = 0; m_replace = 1; break;
    case kBefore: if (m_insert) m_before = 1; break;
    case kAfter: if (m_insert) m_before = 0; break;
    case kShowDialog:
      m_show = !m_show;
      m_clipboard.SetShowDialog(m_show);
      break;
    default: break;
  }
}

void CDialogPasteModel::Ok() {
  PasteOptions& options = m_clipboard.GetOptions();
  options.insertBars = m_insert;
  options.replace = m_replace;
  options.beforeBarline = m_before;
}
