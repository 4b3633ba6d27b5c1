// Settings blocks in score files: per item its 32-bit id, a type byte and the value,
// ended by a 32-bit 0. All numbers big-endian.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/PropertiesOwner.h"
#include "base/RuzStream.h"

int32_t DoubleToHundredths(double v);

namespace {

// Files up to these versions kept ints and doubles in one byte and fonts as raw blocks.
constexpr uint16_t kLastVersionWithByteNumbers = 527;
constexpr uint16_t kLastVersionWithRawFonts = 525;

bool IsRecordType(uint8_t t) {
  switch (t) {
    case 'b': case 'i': case '2': case 'd': case 's': case 'p': case 'f': return true;
    default: return false;
  }
}

// Reads the value of a record whose type byte has been consumed, into a throw-away item,
// so that the stream moves past exactly that record.
bool SkipRecordValue(RuzStreamReader& in, uint8_t type) {
  std::unique_ptr<CPropertyItem> temp;
  switch (type) {
    case 'b': temp = std::make_unique<CPropertyItem_bool>(nullptr, 0, false); break;
    case 'i': temp = std::make_unique<CPropertyItem_int>(nullptr, 0, 0); break;
    case '2': temp = std::make_unique<CPropertyItem_dword>(nullptr, 0, 0); break;
    case 'd': temp = std::make_unique<CPropertyItem_double>(nullptr, 0, 0.0); break;
    case 's': temp = std::make_unique<CPropertyItem_string>(nullptr, 0, std::string()); break;
    case 'p': temp = std::make_unique<CPropertyItem_filepath>(nullptr, 0, std::string()); break;
    case 'f': temp = std::make_unique<CPropertyItem_font>(nullptr, 0, CLogFont{}); break;
    default: return !in.Failed();
  }
  // The item reads (and ignores) the type byte itself: step back onto it.
  if (!in.Seek(in.Position() - 1)) return false;
  return temp->ReadFromRuz(in);
}

}  // namespace

bool CPropertyItem::ReadFromRuz(RuzStreamReader& in) { return !in.Failed(); }
bool CPropertyItem::WriteToRuz(RuzStreamWriter& out) const { return !out.Failed(); }

bool CPropertyItem_bool::ReadFromRuz(RuzStreamReader& in) {
  in.ReadU8();  // type byte
  uint8_t v = in.ReadU8();
  if (in.Failed()) return false;
  m_value = v != 0;
  return true;
}

bool CPropertyItem_bool::WriteToRuz(RuzStreamWriter& out) const {
  out.WriteU8('b');
  out.WriteU8(m_value ? 1 : 0);
  return !out.Failed();
}

bool CPropertyItem_int::ReadFromRuz(RuzStreamReader& in) {
  in.ReadU8();
  int32_t v = in.Version() <= kLastVersionWithByteNumbers ? in.ReadU8() : in.ReadI32();
  if (in.Failed()) return false;
  m_value = v;
  return true;
}

bool CPropertyItem_int::WriteToRuz(RuzStreamWriter& out) const {
  out.WriteU8('i');
  out.WriteI32(m_value);
  return !out.Failed();
}

bool CPropertyItem_dword::ReadFromRuz(RuzStreamReader& in) {
  in.ReadU8();
  uint32_t v = in.ReadU32();
  if (in.Failed()) return false;
  m_value = v;
  return true;
}

bool CPropertyItem_dword::WriteToRuz(RuzStreamWriter& out) const {
  out.WriteU8('2');
  out.WriteU32(m_value);
  return !out.Failed();
}

bool CPropertyItem_double::ReadFromRuz(RuzStreamReader& in) {
  in.ReadU8();
  // Hundredths are written as a signed number; reading them back as signed keeps negative
  // values negative.
  int32_t h = in.Version() <= kLastVersionWithByteNumbers ? in.ReadU8() : in.ReadI32();
  if (in.Failed()) return false;
  m_value = h / 100.0;
  return true;
}

bool CPropertyItem_double::WriteToRuz(RuzStreamWriter& out) const {
  out.WriteU8('d');
  out.WriteI32(DoubleToHundredths(m_value));
  return !out.Failed();
}

bool CPropertyItem_string::ReadFromRuz(RuzStreamReader& in) {
  in.ReadU8();
  std::string v = in.ReadCString(ruz::kCodeUtf8);
  if (in.Failed()) return false;
  m_value = std::move(v);
  return true;
}

bool CPropertyItem_string::WriteToRuz(RuzStreamWriter& out) const {
  out.WriteU8(static_cast<uint8_t>(m_type));
  out.WriteCString(m_value, ruz::kCodeUtf8);
  return !out.Failed();
}

bool CPropertyItem_font::ReadFromRuz(RuzStreamReader& in) {
  in.ReadU8();
  CLogFont f = m_value;
  if (in.Version() <= kLastVersionWithRawFonts) {
    uint8_t raw[sizeof(CLogFont)] = {};
    std::memcpy(raw, &f, sizeof raw);
    int stored = in.ReadLengthPrefixedBlock(raw, sizeof raw);
    if (stored < 0 || in.Failed()) return false;
    std::memcpy(&f, raw, sizeof raw);
  } else {
    f.lfHeight = in.ReadI32();
    f.lfWidth = in.ReadI32();
    f.lfEscapement = in.ReadI32();
    f.lfOrientation = in.ReadI32();
    f.lfWeight = in.ReadI32();
    f.lfItalic = in.ReadU8();
    f.lfUnderline = in.ReadU8();
    f.lfStrikeOut = in.ReadU8();
    f.lfCharSet = in.ReadU8();
    f.lfOutPrecision = in.ReadU8();
    f.lfClipPrecision = in.ReadU8();
    f.lfQuality = in.ReadU8();
    f.lfPitchAndFamily = in.ReadU8();
    std::string face = in.ReadCString(ruz::kCodeUtf8);
    if (in.Failed()) return false;
    std::memset(f.lfFaceName, 0, sizeof f.lfFaceName);
    std::memcpy(f.lfFaceName, face.data(), std::min(face.size(), sizeof f.lfFaceName - 1));
  }
  f.lfFaceName[sizeof f.lfFaceName - 1] = '\0';
  m_value = f;
  return true;
}

bool CPropertyItem_font::WriteToRuz(RuzStreamWriter& out) const {
  out.WriteU8('f');
  out.WriteI32(m_value.lfHeight);
  out.WriteI32(m_value.lfWidth);
  out.WriteI32(m_value.lfEscapement);
  out.WriteI32(m_value.lfOrientation);
  out.WriteI32(m_value.lfWeight);
  for (uint8_t b : {m_value.lfItalic, m_value.lfUnderline, m_value.lfStrikeOut, m_value.lfCharSet, m_value.lfOutPrecision,
                    m_value.lfClipPrecision, m_value.lfQuality, m_value.lfPitchAndFamily})
    out.WriteU8(b);
  std::string face(m_value.lfFaceName, strnlen(m_value.lfFaceName, 31));
  out.WriteCString(face, ruz::kCodeUtf8);
  return !out.Failed();
}

bool CPropertySet::WriteToRuz(RuzStreamWriter& out) const {
  std::shared_lock lock(m_lock);
  for (const auto& [id, item] : m_items) {
    out.WriteU32(id);
    if (!item->WriteToRuz(out)) return false;
  }
  out.WriteU32(0);
  return !out.Failed();
}

bool CPropertySet::ReadFromRuz(RuzStreamReader& in) {
  std::unique_lock lock(m_lock);
  for (;;) {
    const uint32_t id = in.ReadU32();
    if (in.Failed()) return false;
    if (id == 0) return true;
    // The type byte decides how long the record is. A record of the item's own type is
    // read into it; a record of another type (a setting whose type changed between
    // versions) is passed over whole, so the rest of the block is not misread.
    const int32_t at = in.Position();
    const uint8_t stored = in.Remaining() > 0 ? in.Data()[at] : 0;
    CPropertyItem* item = FindItem(id);
    bool ok;
    if (item && item->GetType() == 'c') {
      ok = true;  // a command item's record is its id alone
    } else if (item && static_cast<uint8_t>(item->GetType()) == stored) {
      ok = item->ReadFromRuz(in);
    } else if (IsRecordType(stored)) {
      in.ReadU8();
      ok = SkipRecordValue(in, stored);
    } else {
      ok = !in.Failed();  // a command record: its id alone
    }
    if (!ok) return false;
  }
}

bool IPropertiesOwner::WriteToRuz(RuzStreamWriter& out) const {
  if (m_prefs && !m_prefs->WriteToRuz(out)) return false;
  if (m_internal && !m_internal->WriteToRuz(out)) return false;
  return !out.Failed();
}

bool IPropertiesOwner::ReadFromRuz(RuzStreamReader& in) {
  if (m_prefs && !m_prefs->ReadFromRuz(in)) return false;
  if (m_internal && !m_internal->ReadFromRuz(in)) return false;
  return true;
}
