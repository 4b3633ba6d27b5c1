/*
 * Holds the page presets and stores them in one file: a version tag, a count byte and then the
 * records. Load replaces the list and returns a text to show, or an empty one. The built-in
 * presets stand in when the file cannot be loaded or its tag is not known. Presets are found by
 * display name, which depends on the length unit, but removed by comparing their values.
 */
#include "ui/pagesetup/PagePresetList.h"

#include <QFileInfo>

#include "base/FileHelpers.h"
#include "base/StringTable.h"
#include "base/RuzStream.h"

namespace {

constexpr char kTagNew[] = "VER 008";
constexpr char kTagOld[] = "VER 007";
constexpr uint16_t kVersionOld = 576;
constexpr uint16_t kVersionNew = 585;

std::string Fill(std::string text, const std::string& value) {
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

}  // namespace

void CPagePresetList::LoadDefaultPresets() {
  m_items.clear();
  for (int32_t row = 0; row < CPageTemplate::BuiltInRowCount(); ++row) {
    CPageTemplate t;
    t.SetFromBuiltIn(row);
    t.slotCode = 5;
    m_items.push_back(t);
  }
}

std::string CPagePresetList::DefaultPath() {
  const std::string folder = MakeUserDataPath("Pages");
  CreateFolderPath(folder);
  return folder + "/pages.kvp";
}

std::string CPagePresetList::Load(const std::string& path) {
  RuzStreamReader in(path);
  if (!in.LoadFile()) {
    // A file that cannot be loaded is not reported: the built-in presets are used and the message
    // is empty.
    LoadDefaultPresets();
    return {};
  }
  // The tag is written with its code-page byte; older files may hold it without one, and
  // then start with the high byte of the 16-bit length, which is 0.
  const bool tagWithCode = in.Length() > 0 && in.Data()[0] != 0;
  in.SetVersion(tagWithCode ? kVersionNew : kVersionOld);
  const std::string tag = in.ReadStdString();
  if (in.Failed() || (tag != kTagNew && tag != kTagOld)) {
    LoadDefaultPresets();
    return Fill(cant::LoadString(46040), path);
  }
  // The earlier setting was only a guess from the first byte, needed to read the tag. From here
  // the tag itself decides how the records are read.
  in.SetVersion(tag == kTagNew ? kVersionNew : kVersionOld);
  const int32_t count = in.ReadU8();
  // Past this point a failure no longer brings back the built-in presets: the list holds the
  // records read before it, or none.
  m_items.clear();
  if (in.Failed()) return Fill(cant::LoadString(46041), path);
  for (int32_t i = 0; i < count; ++i) {
    CPageTemplate t;
    if (!t.ReadRecord(in, true)) return Fill(cant::LoadString(46041), path);
    m_items.push_back(t);
  }
  return {};
}

std::vector<uint8_t> CPagePresetList::Serialize() const {
  RuzStreamWriter out;
  out.WriteStdString(kTagNew);
  // The count and the loop use the same limit, so the byte agrees with the number of records that
  // follow.
  out.WriteU8(static_cast<uint8_t>(std::min(m_items.size(), kMaxPresets)));
  // Presets past the limit are not written.
  for (size_t i = 0; i < m_items.size() && i < kMaxPresets; ++i) m_items[i].WriteRecord(out);
  return std::vector<uint8_t>(out.Data(), out.Data() + out.Length());
}

bool CPagePresetList::Save(const std::string& path, std::string* message) const {
  CreateFolderPath(ExtractFolder(path, false));
  RuzStreamWriter out(path);
  const std::vector<uint8_t> bytes = Serialize();
  out.WriteRaw(bytes.data(), bytes.size());
  if (out.WriteToFile()) return true;
  if (message) *message = Fill(cant::LoadString(46042), path);
  return false;
}

bool CPagePresetList::Add(const CPageTemplate& t) {
  // The caller has to look at the result: a full list refuses the template and stays unchanged.
  if (m_items.size() >= kMaxPresets) return false;
  m_items.push_back(t);
  return true;
}

int32_t CPagePresetList::Find(const std::string& displayName, int32_t lengthUnit) const {
  // Two presets may show the same name; the first one is found. The unit has to be the one the
  // name was made with.
  for (size_t i = 0; i < m_items.size(); ++i)
    if (DisplayName(m_items[i], lengthUnit) == displayName) return static_cast<int32_t>(i);
  return -1;
}

int32_t CPagePresetList::RemoveEqual(const CPageTemplate& t) {
  const CPageTemplate key = t;  // t may be one of the items
  const size_t before = m_items.size();
  std::erase_if(m_items, [&](const CPageTemplate& p) { return Same(p, key); });
  // The number of presets removed, which is more than 1 when there were duplicates.
  return static_cast<int32_t>(before - m_items.size());
}

// The slotCode is left out, so presets that differ only there count as the same.
bool CPagePresetList::Same(const CPageTemplate& a, const CPageTemplate& b) {
  return a.width == b.width && a.height == b.height && a.topMargin == b.topMargin &&
         a.bottomMargin == b.bottomMargin && a.leftMargin == b.leftMargin && a.rightMargin == b.rightMargin &&
         a.topOffset == b.topOffset && a.bottomOffset == b.bottomOffset && a.leftOffset == b.leftOffset &&
         a.rightOffset == b.rightOffset && a.paperType == b.paperType && a.orientation == b.orientation &&
         a.name == b.name;
}
