/*
 * Loads text styles from a binary file into the inherited style table and saves them back. Reading
 * may fall back to the default copy, but writing goes to the user path only. Append, Replace and
 * Remove set m_changed, and the destructor saves only when it is set. Pack and Unpack use the same
 * fixed offsets, so a change to one needs the same change in the other.
 */
#include "tools/setup/TextStyleLib.h"

#include <QFile>
#include <QSaveFile>
#include <cstring>

#include "base/FileHelpers.h"
#include "base/RuzStream.h"

namespace {

constexpr char kTag[4] = {'S', 'T', 'S', 'L'};
constexpr uint8_t kVersion[4] = {0, 0, 0, 1};

// Goes byte by byte, so the file does not depend on the byte order of the machine: 0x00000102 is
// stored as 02 01 00 00.
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A zero-terminated field of the record as UTF-8.
std::string FieldText(const uint8_t* p, size_t size) {
  // The scan is bounded by the field size, so a field without a terminator is taken whole instead
  // of running into the next one.
  size_t n = 0;
  while (n < size && p[n] != 0) ++n;
  std::string utf8;
  ConvertToUtf8(std::string_view(reinterpret_cast<const char*>(p), n), ruz::kCodeWindows1252, utf8);
  return utf8;
}

void PutField(uint8_t* p, size_t size, const std::string& utf8) {
  const std::string bytes = Utf8ToCp1252(utf8);
  // At most size - 1 bytes are copied and no terminator is written, so the record must be zeroed
  // beforehand. A 64-byte field holds 63 characters; cutting after the conversion cannot split
  // one, since Windows-1252 uses one byte each.
  std::memcpy(p, bytes.data(), std::min(bytes.size(), size - 1));
}

}  // namespace

std::string CETextStyleLib::UserPath() { return MakeUserDataPath("Cantorel.tsl"); }
std::string CETextStyleLib::DefaultPath() { return MakeProgramFilePath("Cantorel.tsl"); }

CETextStyleLib::CETextStyleLib(std::string userPath, std::string defaultPath)
    : m_userPath(std::move(userPath)), m_defaultPath(std::move(defaultPath)) {
  SetStyleCount(0);
  Read();
}

CETextStyleLib::~CETextStyleLib() {
  // A successful Write clears the flag, so a library already saved is not written again here.
  if (!m_changed) return;
  std::string message;
  if (!Write(&message) && showMessage && !message.empty()) showMessage(message);
}

bool CETextStyleLib::Read() {
  SetStyleCount(0);
  m_userCopyForeign = false;
  QFile file(QString::fromStdString(m_userPath));
  const bool user = file.open(QIODevice::ReadOnly);
  if (!user) {
    file.setFileName(QString::fromStdString(m_defaultPath));
    if (!file.open(QIODevice::ReadOnly)) return false;
  }
  const QByteArray header = file.read(kHeaderSize);
  // The length is tested first, so the comparisons never read past a short header. An empty file
  // fails here too.
  if (header.size() != static_cast<int>(kHeaderSize) || std::memcmp(header.data(), kTag, 4) != 0 ||
      std::memcmp(header.data() + 4, kVersion, 4) != 0) {
    // Only a user copy blocks later writes; a default copy with a bad header leaves the user path
    // free to be written.
    m_userCopyForeign = user;
    return false;
  }
  for (;;) {
    const QByteArray record = file.read(kRecordSize);
    if (record.size() == static_cast<int>(kRecordSize)) {
      AddStyle(Unpack(reinterpret_cast<const uint8_t*>(record.constData())));
      continue;
    }
    // An empty read means the file ended on a record boundary. A file of 8 + 132 + 50 bytes keeps
    // one style and returns false for the 50 left over.
    return record.isEmpty();
  }
}

bool CETextStyleLib::Write(std::string* message) {
  if (m_userCopyForeign) {
    if (message) *message = "The text style library\n" + m_userPath + "\nis not a text style library; it was left as it is.";
    return false;
  }
  CreateFolderPath(ExtractFolder(m_userPath, false));
  QSaveFile file(QString::fromStdString(m_userPath));
  const std::vector<uint8_t> bytes = Serialize(*this);
  // QSaveFile replaces the target only in commit(), so a failure before that leaves the earlier
  // user copy intact.
  const bool ok = file.open(QIODevice::WriteOnly) &&
                  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) ==
                      static_cast<qint64>(bytes.size()) &&
                  file.commit();
  if (!ok && message) *message = "The text style library could not be saved to\n" + m_userPath;
  // After a failure the flag stays set, and the destructor tries once more.
  if (ok) m_changed = false;
  return ok;
}

int32_t CETextStyleLib::Append(const Style& style) {
  m_changed = true;
  return AddStyle(style);
}

void CETextStyleLib::Replace(int32_t index, const Style& style) {
  // An index without a style gives null, and then the library does not count as changed.
  if (Style* s = GetStyleMutable(index)) {
    *s = style;
    m_changed = true;
  }
}

void CETextStyleLib::Remove(int32_t index) {
  if (index < 0 || index >= GetStyleCount()) return;
  // The table is emptied and filled again from copies of the styles to keep. Later styles move
  // down by one: after removing 1 of 0, 1, 2, the former 2 is at 1.
  std::vector<Style> kept;
  for (int32_t i = 0; i < GetStyleCount(); ++i)
    if (i != index) kept.push_back(*GetStyle(i));
  SetStyleCount(0);
  for (const Style& s : kept) AddStyle(s);
  m_changed = true;
}

// The comparison minds case, and the first of several equal names wins.
int32_t CETextStyleLib::FindByName(const std::string& name) const {
  for (int32_t i = 0; i < GetStyleCount(); ++i)
    if (GetStyle(i)->name == name) return i;
  return -1;
}

std::array<uint8_t, CETextStyleLib::kRecordSize> CETextStyleLib::Pack(const Style& s) {
  // Zeroed because PutField depends on it for the end of the name.
  std::array<uint8_t, kRecordSize> r{};
  PutField(r.data(), 64, s.name);
  const CLogFont& f = s.font;
  // The name fills bytes 0 to 63, these five integers 64 to 83, the eight single bytes 84 to 91,
  // the face name 92 to 123, the colour 124 to 127 and the extra value 128 to 131.
  const int32_t ints[5] = {f.lfHeight, f.lfWidth, f.lfEscapement, f.lfOrientation, f.lfWeight};
  for (int i = 0; i < 5; ++i) PutLE32(r.data() + 64 + 4 * i, static_cast<uint32_t>(ints[i]));
  const uint8_t bytes[8] = {f.lfItalic, f.lfUnderline, f.lfStrikeOut, f.lfCharSet,
                            f.lfOutPrecision, f.lfClipPrecision, f.lfQuality, f.lfPitchAndFamily};
  std::memcpy(r.data() + 84, bytes, 8);
  std::memcpy(r.data() + 92, f.lfFaceName, 32);
  r[123] = 0;
  PutLE32(r.data() + 124, s.colour);
  PutLE32(r.data() + 128, s.extra);
  return r;
}

// Reads 132 bytes without a length check, so the caller must supply a whole record, as Read does
// by testing the size.
CETextStyleLib::Style CETextStyleLib::Unpack(const uint8_t* r) {
  Style s;
  s.name = FieldText(r, 64);
  CLogFont& f = s.font;
  int32_t* ints[5] = {&f.lfHeight, &f.lfWidth, &f.lfEscapement, &f.lfOrientation, &f.lfWeight};
  for (int i = 0; i < 5; ++i) *ints[i] = static_cast<int32_t>(GetLE32(r + 64 + 4 * i));
  uint8_t* bytes[8] = {&f.lfItalic, &f.lfUnderline, &f.lfStrikeOut, &f.lfCharSet,
                       &f.lfOutPrecision, &f.lfClipPrecision, &f.lfQuality, &f.lfPitchAndFamily};
  for (int i = 0; i < 8; ++i) *bytes[i] = r[84 + i];
  std::memcpy(f.lfFaceName, r + 92, 32);
  // The face name is copied raw, so its last byte is forced to zero to end the string even when
  // the file filled all 32.
  f.lfFaceName[31] = 0;
  s.colour = GetLE32(r + 124);
  s.extra = GetLE32(r + 128);
  return s;
}

// An empty table gives the 8 header bytes alone, which Read accepts as a library without styles.
std::vector<uint8_t> CETextStyleLib::Serialize(const CETextStyleMgr& table) {
  std::vector<uint8_t> bytes(kTag, kTag + 4);
  bytes.insert(bytes.end(), kVersion, kVersion + 4);
  for (int32_t i = 0; i < table.GetStyleCount(); ++i) {
    const auto r = Pack(*table.GetStyle(i));
    bytes.insert(bytes.end(), r.begin(), r.end());
  }
  return bytes;
}
