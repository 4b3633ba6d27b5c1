/*
 * Keeps a capped list of paths with the latest added first, reads and writes it as numbered
 * profile entries, and builds the menu texts.
 */
#include "app/framework/RecentFileList.h"

#include <QString>
#include <algorithm>

#include "platform/Profile.h"

CRecentFileList::CRecentFileList(int size, std::string section, std::string entryFormat)
    : m_size(size < 1 ? 1 : size), m_section(std::move(section)), m_entryFormat(std::move(entryFormat)) {}

void CRecentFileList::Add(const std::string& path) {
  if (path.empty()) return;
  // Dropping the earlier copy first keeps a path that is added again from standing in the list
  // twice.
  m_files.erase(std::remove(m_files.begin(), m_files.end(), path), m_files.end());
  m_files.insert(m_files.begin(), path);
  if (static_cast<int>(m_files.size()) > m_size) m_files.resize(static_cast<size_t>(m_size));
}

void CRecentFileList::Remove(int index) {
  if (index < 0 || index >= GetCount()) return;
  m_files.erase(m_files.begin() + index);
}

bool CRecentFileList::Remove(const std::string& path) {
  const auto it = std::find(m_files.begin(), m_files.end(), path);
  if (it == m_files.end()) return false;
  m_files.erase(it);
  return true;
}

void CRecentFileList::ReadList() {
  m_files.clear();
  for (int i = 0; i < m_size; ++i) {
    std::string entry = m_entryFormat + std::to_string(i + 1);
    std::string path = cant::GetProfileString(m_section, entry, "");
    // Empty slots are skipped, so gaps in the profile close up and the indexes run on without
    // holes.
    if (!path.empty()) m_files.push_back(path);
  }
}

void CRecentFileList::WriteList() const {
  for (int i = 0; i < m_size; ++i) {
    std::string entry = m_entryFormat + std::to_string(i + 1);
    // Slots past the end are removed, or entries of a formerly longer list would come back at the
    // next ReadList.
    if (i < GetCount())
      cant::WriteProfileString(m_section, entry, m_files[static_cast<size_t>(i)]);
    else
      cant::RemoveProfileEntry(m_section, entry);
  }
}

std::string CRecentFileList::ElidePath(const std::string& path, int maxChars) {
  const QString p = QString::fromStdString(path);
  if (maxChars < 8 || p.size() <= maxChars) return path;
  // The file name is what the user looks for: keep it whole when it leaves room for at least
  // the start of the folder, else keep its end.
  const qsizetype slash = p.lastIndexOf('/');
  const qsizetype nameLen = slash < 0 ? p.size() : p.size() - slash;  // with its slash
  // One character goes to the ellipsis and 6 are set aside for the head. With maxChars 20 and a
  // 9-character name, tail is min(9, 13) = 9, raised to 10 below, which leaves a head of 9.
  qsizetype tail = std::min<qsizetype>(nameLen, maxChars - 1 - 6);
  if (tail < maxChars / 2) tail = maxChars / 2;
  const qsizetype head = maxChars - 1 - tail;
  return (p.left(head) + QChar(0x2026) + p.right(tail)).toStdString();
}

std::string CRecentFileList::GetMenuText(int index, int maxChars) const {
  if (index < 0 || index >= GetCount()) return {};
  std::string text = "&" + std::to_string(index + 1) + " ";
  for (char c : ElidePath(m_files[static_cast<size_t>(index)], maxChars)) {
    // Doubled after the shortening, so the cut cannot split a pair.
    if (c == '&') text += '&';
    text += c;
  }
  return text;
}
