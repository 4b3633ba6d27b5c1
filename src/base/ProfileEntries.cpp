/*
 * Reads and writes profile entries whose section, entry name and default come from a string
 * resource. LoadProfileKey does the lookup for the integer, binary and rectangle functions alike,
 * and they leave the profile alone when the string does not exist. Rectangles travel as eight
 * bytes packed by hand, so the stored form does not depend on the machine's byte order.
 */
#include "base/ProfileEntries.h"

#include <cstdlib>
#include <cstring>

#include "base/StringTable.h"
#include "platform/Profile.h"

bool LoadProfileKey(UINT id, std::string parts[3]) {
  if (!cant::HasString(id)) return false;
  const std::string text = cant::LoadString(id);
  const size_t a = text.find('\n');
  if (a == std::string::npos) {
    parts[0] = text;
    parts[1].clear();
    parts[2].clear();
    return true;
  }
  parts[0] = text.substr(0, a);
  // With "Win\nPos\n5" the breaks are at 3 and 7, giving "Win", "Pos" and "5"; a further newline
  // would stay in the third part.
  const size_t b = text.find('\n', a + 1);
  if (b == std::string::npos) {
    parts[1] = text.substr(a + 1);
    parts[2].clear();
    return true;
  }
  parts[1] = text.substr(a + 1, b - a - 1);
  parts[2] = text.substr(b + 1);
  return true;
}

int GetProfileIntById(UINT id) {
  std::string p[3];
  if (!LoadProfileKey(id, p)) return 0;
  // An empty default gives 0, since strtol finds no digits in it.
  const int def = static_cast<int>(std::strtol(p[2].c_str(), nullptr, 10));
  return cant::GetProfileInt(p[0], p[1], def);
}

bool GetProfileBinaryById(UINT id, void* dst, UINT length) {
  std::string p[3];
  if (!LoadProfileKey(id, p)) return false;
  auto stored = cant::GetProfileBinary(p[0], p[1]);
  if (!stored) return false;
  // An entry shorter than length leaves the rest of dst as it was and still counts as success.
  std::memcpy(dst, stored->data(), std::min<size_t>(stored->size(), length));
  return true;
}

bool WriteProfileIntById(UINT id, int value) {
  std::string p[3];
  return LoadProfileKey(id, p) && cant::WriteProfileInt(p[0], p[1], value);
}

bool WriteProfileBinaryById(UINT id, const void* data, UINT length) {
  std::string p[3];
  return LoadProfileKey(id, p) && cant::WriteProfileBinary(p[0], p[1], data, length);
}

bool GetProfileRectById(UINT id, CRect* rect) {
  std::string p[3];
  if (!LoadProfileKey(id, p)) return false;
  auto stored = cant::GetProfileBinary(p[0], p[1]);
  if (!stored || stored->size() < 8) return false;
  auto at = [&](int i) {
    const auto lo = static_cast<uint8_t>((*stored)[static_cast<size_t>(2 * i)]);
    const auto hi = static_cast<uint8_t>((*stored)[static_cast<size_t>(2 * i + 1)]);
    // The step through int16_t restores the sign: bytes FE FF make 0xFFFE, which becomes -2.
    return static_cast<int>(static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8))));
  };
  *rect = CRect(at(0), at(1), at(2), at(3));
  return true;
}

bool WriteProfileRectById(UINT id, const CRect* rect) {
  uint8_t bytes[8];
  const int v[4] = {rect->left, rect->top, rect->right, rect->bottom};
  for (int i = 0; i < 4; ++i) {
    // Only the low 16 bits are kept, so coordinates have to lie in -32768..32767 to read back
    // unchanged.
    const auto w = static_cast<uint16_t>(static_cast<int16_t>(v[i]));
    bytes[2 * i] = static_cast<uint8_t>(w & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(w >> 8);
  }
  return WriteProfileBinaryById(id, bytes, sizeof bytes);
}

CRect ClipToWorkArea(const CRect& stored, const CRect& workArea) {
  CRect r;
  r.IntersectRect(stored, workArea);
  return r;
}
