/*
 * Holds the fixed shape of the classifier tree and turns a set of trained tables into one block of
 * bytes and back. Walk flattens the tree into a depth-first list of names; an untrained set is
 * made in that order, and a blob is accepted only if its nodes follow it. The blob carries no
 * field tags, so Serialize and Deserialize must name the same fields in the same order. The
 * built-in set is read once, on first use, and shared from then on.
 */
#include "recog/text/TextModels.h"

#include <cstring>
#include <map>

#include "recog/text/TextModelData.h"

namespace {
// A name that heads no row is a leaf: 66 rows make 66 inner nodes and 67 leaves, 133 in all, which
// must agree with kSvmNodeCount. Leading zeros count, as "08" is an inner node and "8" a leaf.
const std::vector<SvmTreeRow> kRows = {
    {"66", "64", "65"},
    {"64", "sm", "st"},
    {"65", "63", "sd"},
    {"63", "4", "62"},
    {"62", "61", "_L"},
    {"61", "25", "60"},
    {"25", "2", "z"},
    {"60", "59", "sq"},
    {"59", "57", "58"},
    {"57", "56", "si"},
    {"56", "49", "55"},
    {"49", "_K", "x"},
    {"55", "3", "54"},
    {"54", "53", "_N"},
    {"53", "26", "52"},
    {"26", "_Y", "v"},
    {"52", "51", "sa"},
    {"51", "50", "e"},
    {"50", "48", "a"},
    {"48", "47", "9"},
    {"47", "46", "m"},
    {"46", "44", "45"},
    {"44", "36", "o"},
    {"36", "_G", "_Q"},
    {"45", "43", "c"},
    {"43", "42", "g"},
    {"42", "38", "41"},
    {"38", "35", "5"},
    {"35", "8", "s"},
    {"41", "31", "37"},
    {"31", "11", "24"},
    {"11", "sh", "sn"},
    {"24", "22", "sl"},
    {"22", "16", "sj"},
    {"16", "14", "sr"},
    {"14", "12", "ss"},
    {"12", "10", "_J"},
    {"10", "08", "se"},
    {"08", "07", "t"},
    {"07", "05", "j"},
    {"05", "03", "i"},
    {"03", "01", "l"},
    {"01", "1", "_I"},
    {"37", "34", "k"},
    {"34", "32", "67"},
    {"32", "f", "y"},
    {"67", "33", "gs"},
    {"33", "04", "30"},
    {"04", "17", "h"},
    {"17", "b", "sf"},
    {"30", "28", "29"},
    {"28", "7", "_T"},
    {"29", "21", "27"},
    {"21", "19", "_E"},
    {"19", "15", "r"},
    {"15", "_F", "p"},
    {"27", "23", "6"},
    {"23", "20", "_D"},
    {"20", "13", "18"},
    {"13", "_M", "w"},
    {"18", "06", "09"},
    {"06", "02", "u"},
    {"02", "_H", "n"},
    {"09", "_B", "_R"},
    {"58", "39", "_A"},
    {"39", "d", "q"}
};

// The node goes in before its sides, so the list begins 66, 64, sm, st, 65. A name without a row
// ends the recursion; a row leading back to one of its ancestors would never end.
void Walk(const std::string& name, std::vector<std::string>& out) {
  out.push_back(name);
  for (const SvmTreeRow& r : kRows)
    if (name == r.node) {
      Walk(r.side0, out);
      Walk(r.side1, out);
      return;
    }
}

// Little-endian blob reading and writing.
struct Writer {
  std::string s;
  // Values are copied as they lie in memory, so the byte order of the blob is that of the machine.
  template <class T> void Put(T v) { s.append(reinterpret_cast<const char*>(&v), sizeof v); }
  template <class T> void PutAll(const std::vector<T>& v) {
    s.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
  }
};
struct Reader {
  std::string_view s;
  size_t pos = 0;
  bool ok = true;
  template <class T> T Get() {
    T v{};
    // A short read returns zero, leaves the position alone and clears ok for good, so a caller can
    // read several fields and test ok once.
    if (pos + sizeof v > s.size()) { ok = false; return v; }
    std::memcpy(&v, s.data() + pos, sizeof v);
    pos += sizeof v;
    return v;
  }
  template <class T> void GetAll(std::vector<T>& v, size_t n) {
    // Dividing the remaining bytes, rather than multiplying n, keeps a huge count from overflowing
    // past the test.
    if (n > (s.size() - pos) / sizeof(T)) { ok = false; return; }
    v.resize(n);
    if (n) std::memcpy(v.data(), s.data() + pos, n * sizeof(T));
    pos += n * sizeof(T);
  }
};
constexpr uint32_t kMagic = 0x4d585443;  // "CTXM"
}  // namespace

const std::vector<SvmTreeRow>& SvmTreeRows() { return kRows; }

const std::vector<std::string>& SvmNodeOrder() {
  static const std::vector<std::string> order = [] {
    std::vector<std::string> v;
    Walk("66", v);
    return v;
  }();
  return order;
}

bool SvmIsInner(const std::string& name) {
  for (const SvmTreeRow& r : kRows)
    if (name == r.node) return true;
  return false;
}

void SvmLeafSides(const std::string& leaf, std::string* side0, std::string* side1) {
  // Digits, a to n and the names with an underscore stand on side 0, the other leaves on side 1:
  // "_A" gives "_A" and "*", "sd" gives "*" and "sd".
  const bool first = (leaf.size() == 1 && ((leaf[0] >= '1' && leaf[0] <= '9') ||
                                           (leaf[0] >= 'a' && leaf[0] <= 'n'))) ||
                     (leaf.size() == 2 && leaf[0] == '_');
  *side0 = first ? leaf : "*";
  *side1 = first ? "*" : leaf;
}

int RangeRowOf(char c0, char c1) {
  // Each class has two rows: digits from 0, small letters from 18, underscore names from 70, s
  // names from 104. So 'c' is at 22, "_D" at 74 and "sl" at 118, and the last pair, "st", ends at
  // 131.
  if (c0 == 0) {
    if (c1 >= '1' && c1 <= '9') return 2 * (c1 - '1');
    if (c1 >= 'a' && c1 <= 'z') return 18 + 2 * (c1 - 'a');
    return 0;
  }
  const char* list = c0 == '_' ? "ABDEFGHIJKLMNQRTY" : c0 == 's' ? "adefhijlmnqrst" : nullptr;
  // strchr also finds the terminating zero, so a zero c1 would otherwise get a row past the end of
  // its list.
  if (!list || c1 == 0) return 0;
  const char* p = std::strchr(list, c1);
  if (!p) return 0;
  return (c0 == '_' ? 70 : 104) + 2 * static_cast<int>(p - list);
}

const int32_t* NominalFeatureRanges() {
  static const std::vector<int32_t> spans = [] {
    std::vector<int32_t> v(183);
    v[0] = 99;
    // Features 1 to 68 run in fours, two of width 64 and then two of 91: 1 and 2 get 64, 3 and 4
    // get 91, and 5 starts again.
    for (int i = 1; i <= 68; ++i) v[i] = ((i - 1) % 4) < 2 ? 64 : 91;
    for (int i = 69; i <= 116; ++i) v[i] = 100;
    v[117] = v[118] = 2048;
    for (int i = 119; i <= 182; ++i) v[i] = 64;
    return v;
  }();
  return spans.data();
}

TextModelSet TextModelSet::Untrained() {
  TextModelSet set;
  for (const std::string& name : SvmNodeOrder()) {
    SvmNodeData n;
    n.name = name;
    set.nodes.push_back(n);
  }
  return set;
}

const SvmNodeData* TextModelSet::Find(const std::string& name) const {
  // The pointer goes into the node vector and holds only until that vector changes.
  for (const SvmNodeData& n : nodes)
    if (n.name == name) return &n;
  return nullptr;
}
SvmNodeData* TextModelSet::Find(const std::string& name) {
  for (SvmNodeData& n : nodes)
    if (n.name == name) return &n;
  return nullptr;
}

std::string TextModelSet::Serialize() const {
  Writer w;
  w.Put<uint32_t>(kMagic);
  w.Put<uint32_t>(1);
  w.Put<uint32_t>(static_cast<uint32_t>(nodes.size()));
  for (const SvmNodeData& n : nodes) {
    w.Put<uint32_t>(static_cast<uint32_t>(n.name.size()));
    w.s += n.name;
    w.Put<int32_t>(n.sideLabel[0]);
    w.Put<int32_t>(n.sideLabel[1]);
    w.Put<int32_t>(n.model.l);
    w.Put<int32_t>(n.model.label[0]);
    w.Put<int32_t>(n.model.label[1]);
    w.Put<int32_t>(n.model.nSV[0]);
    w.Put<int32_t>(n.model.nSV[1]);
    // No length is written for these: the reader derives them from l, so sv must hold l times 183
    // values and coef l.
    w.PutAll(n.model.sv);
    w.PutAll(n.model.coef);
    w.Put<double>(n.model.rho);
  }
  // These tables have no lengths either and must keep the sizes their declarations give them.
  w.PutAll(ranges);
  w.PutAll(digit.scale);
  w.PutAll(digit.offset);
  w.PutAll(digit.weights);
  w.PutAll(digit.bias);
  w.PutAll(digit.aspect);
  w.PutAll(flag.scale);
  w.PutAll(flag.offset);
  w.PutAll(flag.weights);
  w.Put<double>(flag.rho);
  return w.s;
}

bool TextModelSet::Deserialize(std::string_view blob) {
  Reader r{blob};
  if (r.Get<uint32_t>() != kMagic || r.Get<uint32_t>() != 1) return false;
  const uint32_t count = r.Get<uint32_t>();
  if (!r.ok || count != static_cast<uint32_t>(kSvmNodeCount)) return false;
  // Everything is read into a local set and moved over at the very end, which leaves the caller's
  // set untouched on failure.
  TextModelSet set;
  set.trained = true;
  for (uint32_t i = 0; i < count && r.ok; ++i) {
    SvmNodeData n;
    const uint32_t len = r.Get<uint32_t>();
    if (!r.ok || len > 8 || r.pos + len > blob.size()) return false;
    n.name.assign(blob.data() + r.pos, len);
    r.pos += len;
    n.sideLabel[0] = r.Get<int32_t>();
    n.sideLabel[1] = r.Get<int32_t>();
    n.model.l = r.Get<int32_t>();
    n.model.label[0] = r.Get<int32_t>();
    n.model.label[1] = r.Get<int32_t>();
    n.model.nSV[0] = r.Get<int32_t>();
    n.model.nSV[1] = r.Get<int32_t>();
    // The counts are checked before they size a vector, because a negative l would turn into an
    // enormous size. A folded model has l = 1 with nSV 1 and 0, hence 183 values and one
    // coefficient.
    if (!r.ok || n.model.l < 0 || n.model.l > 100000 || n.model.nSV[0] < 0 || n.model.nSV[1] < 0 ||
        n.model.nSV[0] + n.model.nSV[1] != n.model.l)
      return false;
    r.GetAll(n.model.sv, static_cast<size_t>(n.model.l) * 183);
    r.GetAll(n.model.coef, static_cast<size_t>(n.model.l));
    n.model.rho = r.Get<double>();
    set.nodes.push_back(std::move(n));
  }
  r.GetAll(set.ranges, kRangeRows * 183);
  r.GetAll(set.digit.scale, kDigitInputs);
  r.GetAll(set.digit.offset, kDigitInputs);
  r.GetAll(set.digit.weights, kDigitInputs * 10);
  r.GetAll(set.digit.bias, 10);
  r.GetAll(set.digit.aspect, 10 * 2 * 183);
  r.GetAll(set.flag.scale, 183);
  r.GetAll(set.flag.offset, 183);
  r.GetAll(set.flag.weights, 182);
  set.flag.rho = r.Get<double>();
  // Bytes left over are refused like missing ones, since both mean that the layout differs.
  if (!r.ok || r.pos != blob.size()) return false;
  // Every node of the tree must be present, in its order.
  const std::vector<std::string>& order = SvmNodeOrder();
  // Indexing is within range because the node count was compared with kSvmNodeCount above.
  for (size_t i = 0; i < order.size(); ++i)
    if (set.nodes[i].name != order[i]) return false;
  *this = std::move(set);
  return true;
}

const TextModelSet& BuiltInTextModels() {
  // Read straight from the program's data: no copy of the blob, and the untrained set is
  // made only when the blob is missing or malformed.
  static const TextModelSet set = [] {
    TextModelSet s;
    const char* begin = nullptr;
    const char* end = nullptr;
    text_model_data::Get(&begin, &end);
    if (!(begin && end > begin && s.Deserialize(std::string_view(begin, static_cast<size_t>(end - begin)))))
      s = TextModelSet::Untrained();
    return s;
  }();
  return set;
}
