#pragma once
// Writes NIFF files (big-endian RIFX forms) for tests: a setup section with its chunk length
// table, string table, parts and information texts, and a data section of pages, systems
// and staves whose symbols the test lists. String offsets are 2 or 4 bytes as asked.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cant::test {

class NiffWriter {
 public:
  struct Tag {
    uint8_t id;
    std::string data;
  };

  explicit NiffWriter(bool longOffsets = false) : m_long(longOffsets) {}

  static std::string U8(int v) { return std::string(1, char(uint8_t(v))); }
  static std::string I16(int v) { return {char(uint8_t(v >> 8)), char(uint8_t(v))}; }
  static std::string U32(uint32_t v) {
    return {char(uint8_t(v >> 24)), char(uint8_t(v >> 16)), char(uint8_t(v >> 8)), char(uint8_t(v))};
  }
  static std::string Chunk(const std::string& id, const std::string& data) {
    std::string out = id.substr(0, 4) + U32(uint32_t(data.size())) + data;
    if (data.size() & 1) out += '\0';
    return out;
  }
  static std::string List(const std::string& type, const std::string& body) { return Chunk("LIST", type + body); }
  static Tag Placement(int x, int y) { return {1, I16(x) + I16(y)}; }

  // A chunk with its fixed part (whose length goes into the length table) and its tags.
  std::string Element(const std::string& id, const std::string& fixed, const std::vector<Tag>& tags = {}) {
    m_lengths.emplace(id, uint32_t(fixed.size()));
    std::string data = fixed;
    for (const Tag& t : tags) {
      data += U8(t.id) + U8(int(t.data.size())) + t.data;
      if (t.data.size() & 1) data += '\0';
    }
    return Chunk(id, data);
  }
  // The offset of the text in the string table (added once).
  int32_t String(const std::string& text) {
    auto it = m_strings.find(text);
    if (it != m_strings.end()) return it->second;
    const auto at = int32_t(m_table.size());
    m_table += text + '\0';
    m_strings.emplace(text, at);
    return at;
  }
  std::string Offset(const std::string& text) {
    const int32_t at = String(text);
    return m_long ? U32(uint32_t(at)) : I16(at);
  }

  // A font of the setup section: name, size (the height is size / 20 points) and style bits
  // (1 bold, 2 italic, 4 underlined).
  void Font(const std::string& name, int size, int style) {
    m_fonts += Element("fntd", Offset(name) + I16(size) + std::string(4, '\0') + U8(style) + U8(0));
  }
  std::string TimeSlice(int type, int x, int y = 0) { return Element("tmsl", U8(type), {Placement(x, y)}); }
  std::string StaffHeader(int x, int y, int width, int height, int lines = 5, int row = -1) {
    std::vector<Tag> tags = {Placement(x, y), {48, I16(width)}, {17, I16(height)}, {29, U8(lines)}};
    if (row >= 0) tags.push_back({18, I16(row)});
    return Element("sthd", "", tags);
  }
  std::string Staff(const std::string& header, const std::string& symbols) { return List("staf", header + symbols); }
  std::string System(const std::string& staves) { return List("syst", staves); }
  std::string Page(int width, int height, const std::string& systems) {
    return List("page", Element("pghd", "", {{48, I16(width)}, {17, I16(height)}}) + systems);
  }

  // The whole file around the pages.
  std::string File(const std::string& pages, const std::string& version = "6b", int standardUnits = 1,
                   int absoluteUnits = 300, const std::string& title = "", const std::string& form = "RIFX") {
    const std::string part = Element("part", I16(1) + Offset("Part") + Offset("P") + std::string(3, '\0') + U8(0));
    m_lengths["part"] = m_long ? 14 : 10;
    std::string info;
    if (!title.empty()) info = List("INFO", Chunk("INAM", title + '\0'));
    std::string clt;
    for (const auto& [id, length] : m_lengths) clt += id + U32(length);
    std::string nnfo = version;
    nnfo.resize(8, '\0');
    nnfo += U8(0) + U8(standardUnits) + I16(absoluteUnits);
    const std::string fonts = m_fonts.empty() ? std::string() : List("fnts", m_fonts);
    const std::string setup = List("setp", Chunk("nnfo", nnfo) + Chunk("clt ", clt) + Chunk("stbl", m_table) +
                                               List("prts", part) + fonts + info);
    const std::string body = "NIFF" + setup + List("data", pages);
    return form + U32(uint32_t(body.size())) + body;
  }

 private:
  bool m_long;
  std::map<std::string, uint32_t> m_lengths;
  std::map<std::string, int32_t> m_strings;
  std::string m_table;
  std::string m_fonts;
};

}  // namespace cant::test
