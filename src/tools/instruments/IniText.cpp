/*
 * Holds an INI text as a flat list of lines and answers lookups by scanning that list, so there is
 * no index to keep in step with edits. Load passes the file's bytes to Parse, which replaces the
 * list; Text and Save join the lines again. Get and Set share one path: FindSection finds the
 * header, then FindKey searches from there to the next header.
 */
#include "tools/instruments/IniText.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace instruments {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Bytes go through unsigned char because tolower is undefined for negative values, which a plain
// char above 127 can be.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The section name of a header line, or false when the line is not one.
bool HeaderName(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return false;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  // Whatever follows the bracket is ignored: "[ Drums ] x" gives "Drums", and "[]" gives an empty
  // name.
  name = Trim(line.substr(1, close - 1));
  return true;
}

}  // namespace

bool CIniText::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  Parse(content.str());
  return true;
}

void CIniText::Parse(std::string_view text) {
  m_lines.clear();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    m_lines.emplace_back(line);
    // Steps over the newline. A last line without one has end at the text's size, so start passes
    // it and the loop stops; "a\n" gives one line, not an extra empty one.
    start = end + 1;
  }
}

// The last line gets a newline too, even when the parsed text had none.
std::string CIniText::Text() const {
  std::string text;
  for (const std::string& line : m_lines) {
    text += line;
    text += '\n';
  }
  return text;
}

bool CIniText::Save(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::string text = Text();
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushing before the state is read lets a failure to write buffered bytes show in the result.
  return static_cast<bool>(out.flush());
}

int CIniText::FindSection(std::string_view section) const {
  for (size_t i = 0; i < m_lines.size(); ++i) {
    std::string_view name;
    // With duplicate sections the first one wins.
    if (HeaderName(m_lines[i], name) && SameName(name, section)) return static_cast<int>(i);
  }
  return -1;
}

int CIniText::FindKey(int header, std::string_view key, size_t& end) const {
  int found = -1;
  size_t i = static_cast<size_t>(header) + 1;
  for (; i < m_lines.size(); ++i) {
    std::string_view name;
    if (HeaderName(m_lines[i], name)) break;
    const std::string_view line = m_lines[i];
    const size_t eq = line.find('=');
    // The first of duplicate keys is kept, but the scan runs on to the next header because `end`
    // is needed too.
    if (found < 0 && eq != std::string_view::npos && SameName(Trim(line.substr(0, eq)), key)) {
      found = static_cast<int>(i);
    }
  }
  end = i;
  return found;
}

std::string CIniText::Get(std::string_view section, std::string_view key, std::string_view fallback) const {
  const int header = FindSection(section);
  if (header < 0) return std::string(fallback);
  size_t end = 0;
  const int line = FindKey(header, key, end);
  if (line < 0) return std::string(fallback);
  const std::string_view text = m_lines[static_cast<size_t>(line)];
  // Only the first equals sign separates, so "a=b=c" gives "b=c". FindKey returns only lines that
  // have one.
  return std::string(Trim(text.substr(text.find('=') + 1)));
}

void CIniText::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string entry = std::string(key) + "=" + std::string(value);
  int header = FindSection(section);
  if (header < 0) {
    m_lines.push_back("[" + std::string(section) + "]");
    m_lines.push_back(std::move(entry));
    return;
  }
  size_t end = 0;
  const int line = FindKey(header, key, end);
  if (line >= 0) {
    // The whole line is replaced, so the key takes the caller's spelling.
    m_lines[static_cast<size_t>(line)] = std::move(entry);
    return;
  }
  // After the section's last key, before any blank lines that part it from the next one.
  while (end > static_cast<size_t>(header) + 1 && Trim(m_lines[end - 1]).empty()) --end;
  // With the header at 0, a key at 1, blanks at 2 and 3 and the next header at 4, `end` drops from
  // 4 to 2 and the entry goes in at 2.
  m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(end), std::move(entry));
}

}  // namespace instruments
