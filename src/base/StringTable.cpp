/*
 * Looks up program text by numeric id. The CANT_STRING lines become a compile-time array, and the
 * first call that needs it copies that array into a vector sorted by id, which later calls share
 * and search by halving. FormatString and EscapeUnprintable do not touch the table.
 */
#include "base/StringTable.h"

#include <algorithm>
#include <array>
#include <vector>

namespace cant {
namespace {

struct Entry {
  uint32_t id;
  std::string_view text;
};

#define CANT_STRING(id, text) Entry{id, text},
constexpr Entry kEntries[] = {
#include "cant_strings_all.inc"
};
#undef CANT_STRING

const std::vector<Entry>& Sorted() {
  static const std::vector<Entry> table = [] {
    std::vector<Entry> v(std::begin(kEntries), std::end(kEntries));
    // Stability keeps entries with equal ids in include order, so LoadStringView finds the one
    // listed first.
    std::stable_sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    return v;
  }();
  return table;
}

}  // namespace

std::string_view LoadStringView(uint32_t id) {
  const auto& t = Sorted();
  auto it = std::lower_bound(t.begin(), t.end(), id, [](const Entry& e, uint32_t v) { return e.id < v; });
  if (it == t.end() || it->id != id) return {};
  return it->text;
}

std::string LoadString(uint32_t id) { return std::string(LoadStringView(id)); }

bool HasString(uint32_t id) {
  const auto& t = Sorted();
  return std::binary_search(t.begin(), t.end(), Entry{id, {}}, [](const Entry& a, const Entry& b) { return a.id < b.id; });
}

size_t StringTableSize() { return Sorted().size(); }

std::pair<uint32_t, std::string_view> StringTableEntry(size_t index) {
  const auto& t = Sorted();
  if (index >= t.size()) return {0, {}};
  return {t[index].id, t[index].text};
}

std::string FormatString(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(pattern.size() + 16);
  const std::string_view* a = args.begin();
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // "%12" is argument 1 followed by a "2"; "%0", "%%" and a final "%" are copied unchanged. A
    // number beyond the arguments given is dropped from the output.
    if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      size_t n = static_cast<size_t>(pattern[i + 1] - '1');
      if (n < args.size()) out.append(a[n]);
      ++i;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

std::string EscapeUnprintable(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    // Where char is signed, 0xE9 would be negative and index outside kHex; unsigned, it gives 14
    // and 9, written \xE9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

}  // namespace cant
