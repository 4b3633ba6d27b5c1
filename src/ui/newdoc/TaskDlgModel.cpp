/*
 * Holds the table behind the start window's buttons and tracks which button the mouse is over,
 * with the description to show for it. Lookups turn an id into a table index.
 */
#include "ui/newdoc/TaskDlgModel.h"

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"

namespace {

// Row order matters: GetButton takes id - 100 as the index, so id 103 must stay in the fourth row.
const CTaskDlgModel::Button kButtonTable[CTaskDlgModel::kButtons] = {
    {100, 2110, "Recent score", "document-open-recent", 63534, 63529},
    {101, 2111, "Browse for Files", "document-open", 63535, 32914},
    {102, 2112, "Scan Music", "scanner", 63531, 32867},
    {103, 2113, "Recognize Scans", "edit-find", 63532, 32863},
    {104, 2114, "New RUZ file", "document-new", 63536, 57600},
    {105, 2115, "MIDI to RUZ", "audio-x-generic", 63537, 63530},
    {106, 2116, "MIDI Record", "media-record", 63538, 32913},
    {107, 2117, "Image Editor", "image-x-generic", 63533, 63528},
};

}  // namespace

const CTaskDlgModel::Button& CTaskDlgModel::GetButton(int id) {
  const int i = id - kFirstButton;
  return kButtonTable[i >= 0 && i < kButtons ? i : 0];
}

uint32_t CTaskDlgModel::CommandOf(int id) {
  // The range is tested here because GetButton falls back to the first row: 108 must give 0, not
  // 63529.
  return id >= kFirstButton && id < kFirstButton + kButtons ? GetButton(id).command : 0;
}

bool CTaskDlgModel::ShowsRecentScore() const {
  if (!m_settings) return false;
  const std::string path = m_settings->GetString(kSetRecentScore);
  // A stored path of "error" counts as no recent score, like an empty one.
  return !path.empty() && path != "error";
}

void CTaskDlgModel::MouseReport(int id, bool entered) {
  if (id < kFirstButton || id >= kFirstButton + kButtons) return;
  if (entered && id != m_current) {
    m_current = id;
    m_description = cant::LoadString(GetButton(id).description);
    if (id == kFirstButton && m_settings) m_description += "\n" + m_settings->GetString(kSetRecentScore);
  } else if (!entered && id == m_current) {
    m_current = 0;
    m_description.clear();
  }
}
