#pragma once
// The recent-file list of the File menu, kept in the profile under "Recent File List",
// entries "File1" ... "FileN".
#include <string>
#include <vector>

class CRecentFileList {
 public:
  explicit CRecentFileList(int size = 4, std::string section = "Recent File List", std::string entryFormat = "File");

  int GetSize() const { return m_size; }
  int GetCount() const { return static_cast<int>(m_files.size()); }
  const std::string& operator[](int index) const { return m_files.at(static_cast<size_t>(index)); }

  // Moves the path to the top (paths are compared exactly; the list keeps GetSize() entries).
  void Add(const std::string& path);
  void Remove(int index);
  // Removes the path (compared exactly); false when it was not listed.
  bool Remove(const std::string& path);
  void ReadList();
  void WriteList() const;

  // The menu text of entry index: "&1 " and the path, with '&' doubled; a path longer than
  // maxChars characters is shortened in the middle, keeping its start and its file name.
  std::string GetMenuText(int index, int maxChars = kMenuTextChars) const;
  static constexpr int kMenuTextChars = 60;

  // A path shortened in the middle to at most maxChars characters ("..." as one character).
  static std::string ElidePath(const std::string& path, int maxChars);

 private:
  int m_size;
  std::string m_section;
  std::string m_entryFormat;
  std::vector<std::string> m_files;
};
