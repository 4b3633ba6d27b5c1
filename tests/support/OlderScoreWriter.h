#pragma once
// Writes score files of the page-oriented layout older than version 512 (versions 264 to
// 299) for tests: text styles, the staff-size table, parts with staves and names, pages
// with their resolution, systems of staff lines and the graphic records of each line.
#include <cstdint>
#include <string>
#include <vector>

namespace cant::test {

class OlderScoreWriter {
 public:
  explicit OlderScoreWriter(int version) : v(version) {}

  static std::string U8(int x) { return std::string(1, char(uint8_t(x))); }
  static std::string U16(int x) { return {char(uint8_t(x >> 8)), char(uint8_t(x))}; }
  static std::string U32(uint32_t x) { return U16(int(x >> 16)) + U16(int(x & 0xFFFF)); }
  static std::string Zeros(size_t n) { return std::string(n, '\0'); }
  static std::string Text(const std::string& s) { return U16(int(s.size())) + s; }
  static std::string LE32(int32_t x) {
    return {char(uint8_t(x)), char(uint8_t(x >> 8)), char(uint8_t(x >> 16)), char(uint8_t(x >> 24))};
  }

  // A 132-byte text style entry.
  static std::string Style(const std::string& name, int height, const std::string& face = "Arial") {
    std::string e = name.substr(0, 63);
    e.resize(64, '\0');
    e += LE32(height) + LE32(7) + LE32(0) + LE32(0) + LE32(400) + Zeros(8);
    std::string f = face.substr(0, 31);
    f.resize(32, '\0');
    return e + f + LE32(0) + LE32(0);
  }

  // A record: header (by version) then the body bytes.
  std::string Record(const std::string& tag, const std::string& body = "", int ax = 0, int ay = 0, int bx = 0,
                     int by = 0, int count = 1, int flags = 0, int xOffset = 0) const {
    std::string out = tag.substr(0, 4) + U8(count);
    out += v < 285 ? U8(xOffset) : U8(flags) + U16(xOffset);
    if (tag[3] != '~' && tag[3] != '^') out += U16(ax) + U16(ay) + U16(bx) + U16(by);
    return out + body;
  }
  // A stem (kind 0: a rest) with its articulation bytes A to F (B to F from version 273),
  // its lower edge at `by`.
  std::string Stem(int duration, int dots, int kind, int voice, int x, const std::string& marks = std::string(6, '\0'),
                   int by = 40) const {
    std::string body = U8(duration) + U8(dots) + U8(kind) + U8(voice) + U8(0) + marks.substr(0, 1);
    body += v < 273 ? Zeros(2) : marks.substr(1, 5) + (v >= 289 ? Zeros(3) : "");
    body += Zeros(1) + (v >= 293 ? Zeros(1) : "") + (v >= 296 ? Zeros(4) : "");
    return Record("stem", body, x, 0, x, by);
  }
  std::string Note(int step) const {
    return Record("not~", U8(0) + U8(step) + Zeros(2) + U8(0) + (v < 290 ? Zeros(1) : Zeros(2)) +
                              (v >= 274 ? Zeros(2) : ""));
  }
  std::string Event(int x, int lyricOffset = 0) const {
    return Record("vrte", Zeros(6) + (v >= 266 ? U16(lyricOffset) : ""), x, 0, x, 40);
  }
  std::string Barline(int code, int x, int endingByte = 0, int endingCount = 0) const {
    return Record("barl", Zeros(4) + U8(code) + U8(0) + U8(endingByte) + U8(endingCount), x, 0, x, 40);
  }
  std::string Clef(int kind, int x) const { return Record("clef", U8(kind) + U8(0), x, 0, x + 30, 40); }
  std::string Tuplet(int group, int a, int b) const {
    return Record("tupl", U16(group) + Zeros(2) + (v >= 280 ? Zeros(4) : "") + U8(a) + U8(b) + Zeros(4));
  }
  // Tie ends ("tieb" opens, "tie-" closes) and beams ("beam" opens, "bea~" continues).
  std::string Tie(bool opens, int group) const {
    std::string body = U16(group) + Zeros(1) + Zeros(16) + Zeros(4);
    const bool voiced = v >= 294;
    return Record(opens ? "tieb" : "tie-", body + (voiced ? U16(0) : ""));
  }
  std::string Beam(bool opens, int group) const {
    return opens ? Record("beam", U16(group) + Zeros(2) + (v >= 280 ? Zeros(4) : ""))
                 : Record("bea~", U16(group) + Zeros(2));
  }
  // A slur from ax to bx with its four points (x, y pairs: start, two inner points, end).
  std::string Slur(int ax, int bx, const std::vector<int>& points = std::vector<int>(8, 0)) const {
    const bool voiced = v >= 291;
    std::string body = U16(0) + Zeros(1);
    for (size_t i = 0; i < 8; ++i) body += U16(i < points.size() ? points[i] : 0);
    return Record("slur", body + Zeros(4) + (voiced ? U16(0) : "") + (v >= 295 ? Zeros(1) : ""), ax, 0, bx, 0);
  }
  // A jump sign or bar repeat ("repe"), a dynamics symbol ("dyns") at x.
  std::string Value(const std::string& tag, int value, int x) const {
    return Record(tag, U8(value) + U8(0), x, 0, x, 0);
  }
  std::string Text(int offset, int x) const { return Record("text", U16(offset) + Zeros(2), x, 0, x, 0); }

  // Marks from ax to bx at the height by: tempo changes ("acct", "ritt"), crescendo lines
  // ("cres") and ottavas ("all8") with their value; trills with their accidental value.
  std::string Line(const std::string& tag, int group, int value, int ax, int bx, int by, int voice = -1) const {
    std::string body = U16(group) + U16(0) + (v < 278 ? U8(value) : U16(value));
    if ((tag == "cres" || tag == "acct") && v >= 290) body += U16(0);
    if (tag == "ritt" && v >= 297) body += U16(0);
    if (v >= 291 && (tag == "cres" || tag == "all8")) body += U16(voice);
    return Record(tag, body, ax, 0, bx, by);
  }
  std::string Trill(int group, int value, int ax, int bx, int by, int voice = -1) const {
    return Record("tril", U16(group) + U8(value) + (v >= 292 ? U8(0) : "") + (v >= 291 ? U16(voice) : ""), ax, 0,
                  bx, by);
  }
  // A metronome mark (note value, dots, tempo) and a tempo word of its kind.
  std::string TempoMark(int value, int dots, int tempo, int x) const {
    return Record("temk", U16(dots << 8 | value) + U16(tempo), x, 0, x, 0);
  }
  std::string TempoWord(int kind, int x) const {
    return Record("temp", U8(kind) + U8(0) + (v >= 290 ? Zeros(4) : ""), x, 0, x, 0);
  }
  // One-byte symbols: breath marks ("brth"), rehearsal figures ("fing"), pedal signs ("pedl").
  std::string Symbol(const std::string& tag, int value, int x) const { return Record(tag, U8(value), x, 0, x, 0); }
  std::string GuitarChord(int root, const std::string& quality, const std::string& extension,
                          const std::string& added, int grid, int baseFret, const std::vector<int>& strings, int ax,
                          int bx) const {
    std::string body = U8(root) + U8(0) + Text(quality) + Text(extension) + Text(added) + U8(grid) + U8(baseFret);
    for (int i = 0; i < (grid >> 4); ++i) body += U16(i < int(strings.size()) ? strings[size_t(i)] : 0);
    return Record("guch", body, ax, 0, bx, 0);
  }
  std::string Arpeggio(int group, int third, int direction, int ay, int by) const {
    return Record("arpg", U16(group) + U8(0) + U8(0) + U8(third) + (v >= 299 ? U8(direction) : ""), 0, ay, 0, by);
  }
  // A pedal line ("pedd") and one of its steps ("ped^", x from the line's start).
  std::string PedalLine(int group, int steps, int value, int ax, int ay, int bx, int by) const {
    return Record("pedd", U16(group) + (v < 275 ? U8(steps) : U16(steps)) + U8(value), ax, ay, bx, by);
  }
  std::string PedalStep(int group, int index, int value, int x) const {
    if (v < 275) return Record("ped^", U16(group) + U8(index) + U8(value) + U16(x));
    return Record("ped^", U16(x) + U16(group) + U16(index) + U8(value));
  }

  // A staff line: left and right in pixels, its records (ending with "send") and its text block.
  std::string StaffLine(int left, int right, const std::string& records, const std::string& textBlock = "",
                        int total = 0) const {
    std::string out = Zeros(2) + U16(left) + U16(0) + U16(right) + U16(0);
    if (v >= 279) out += Zeros(2);
    out += Zeros(4) + Zeros(6) + U16(total);
    if (v >= 266) out += U16(int(textBlock.size()));
    return out + records + (v >= 266 ? textBlock : "");
  }
  struct Entry {
    int staff, size, distance;
  };
  std::string System(const std::vector<Entry>& entries, const std::vector<std::string>& lines) const {
    std::string out = Zeros(6) + U16(int(entries.size()));
    for (const Entry& e : entries)
      out += U8(e.staff) + U8(0) + U8(e.size) + Zeros(v < 273 ? 8 : 4) + U16(e.distance) + U16(0);
    out += Zeros(10);
    for (const std::string& line : lines) out += line;
    return out;
  }
  // A page of 8.5 x 11 inches at the resolution with margins of 100, 120, 140 and 160 pixels.
  // The page may name its image file and the image's page number.
  std::string Page(int resolution, const std::vector<std::string>& systems, const std::string& image = "",
                   int imageNumber = 0) const {
    std::string out = Zeros(2) + U16(0) + U16(0) + U16(0) + U16(resolution) + U16(0) + U16(resolution * 17 / 2) +
                      U16(resolution * 11) + U16(100) + U16(120) + U16(140) + U16(160) + Text(image) + U16(imageNumber) +
                      U16(int(systems.size()));
    for (const std::string& s : systems) out += s;
    return out;
  }
  std::string Part(const std::vector<std::string>& staffNames, const std::vector<std::string>& pages,
                   const std::string& name = "Part") const {
    std::string out = Zeros(26);
    if (v <= 275) out += Zeros(4) + U16(0);
    out += Zeros(4) + U16(int(staffNames.size()));
    for (size_t i = 0; i < staffNames.size(); ++i)
      out += Zeros(3) + U8(1) + U8(1) + U8(1) + U8(1) + (v < 273 ? Zeros(4) : "") + U16(0) + U16(0);
    for (const std::string& n : staffNames) out += (v >= 276 ? U16(0xFFFF) : "") + Text(n) + Text("");
    if (v >= 276) out += Zeros(size_t(v >= 288 ? 36 : 32) * 40);
    if (v >= 282) out += Zeros(3);
    if (v >= 283) out += Zeros(1);
    out += Text(name) + Text("") + U16(int(pages.size()));
    for (const std::string& p : pages) out += p;
    return out;
  }
  std::string File(const std::vector<std::string>& styles, const std::vector<int>& staffHeights,
                   const std::vector<std::string>& parts, const std::string& title = "Old") const {
    std::string out = "RUZ " + U16(v);
    if (v >= 267) {
      out += U16(int(styles.size()));
      for (const std::string& s : styles) out += s;
    }
    out += U16(int(staffHeights.size()));
    for (int h : staffHeights) out += U16(0) + U16(h);
    out += U16(0) + U16(0);       // instrument table: no entries, name set 0
    if (v >= 292) out += U16(0);  // drum track
    out += Zeros(22);
    if (v <= 275) out += Zeros(4) + U16(0);
    out += U16(int(parts.size())) + Text(title) + Text("Composer");
    if (v >= 286) out += Zeros(2);
    out += Zeros(2);
    if (v >= 265) out += Zeros(2);
    if (v >= 271) out += U16(0);
    if (v >= 276) out += Zeros(518);
    if (v >= 287) out += Zeros(33);
    for (const std::string& p : parts) out += p;
    return out;
  }

  int v;
};

}  // namespace cant::test
