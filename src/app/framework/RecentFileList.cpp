#include "app/framework/RecentFileList.h"

#include <algorithm>

#include "platform/Profile.h"

CRecentFileList::CRecentFileList(int size, std::string section, std::string entryFormat)
    : m_size(size < 1 ? 1 : size), m_section(std::move(section)), m_entryFormat(std::move(entryFormat)) {}

void CRecentFileList::Add(const std::string& path) {
  if (path.empty()) return;
  m_files.erase(std::remove(m_files.begin(), m_files.end(), path), m_files.end());
  m_files.insert(m_files.begin(), path);
  if (static_cast<int>(m_files.size()) > m_size) m_files.resize(static_cast<size_t>(m_size));
}

void CRecentFileList::Remove(int index) {
  if (index < 0 || index >= GetCount()) return;
  m_files.erase(m_files.begin() + index);
}

void CRecentFileList::ReadList() {
  m_files.clear();
  for (int i = 0; i < m_size; ++i) {
    std::string entry = m_entryFormat + std::to_string(i + 1);
    std::string path = cant::GetProfileString(m_section, entry, "");
    if (!path.empty()) m_files.push_back(path);
  }
}

void CRecentFileList::WriteList() const {
  for (int i = 0; i < m_size; ++i) {
    std::string entry = m_entryFormat + std::to_string(i + 1);
    if (i < GetCount())
      cant::WriteProfileString(m_section, entry, m_files[static_cast<size_t>(i)]);
    else
      cant::RemoveProfileEntry(m_section, entry);
  }
}

std::string CRecentFileList::GetMenuText(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  std::string text = "&" + std::to_string(index + 1) + " ";
  for (char c : m_files[static_cast<size_t>(index)]) {
    if (c == '&') text += '&';
    text += c;
  }
  return text;
}
