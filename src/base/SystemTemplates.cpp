/*
 * Reads score templates from whitespace-separated tokens into records and copies a chosen one into
 * the specification of a new score. Load takes a count, then for each record eight header tokens
 * and eight fields per staff, so one missing token ends the reading. FillFromTemplate later picks
 * the paper-dependent values from a stored record.
 */
#include "base/SystemTemplates.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "base/FileHelpers.h"
#include "base/StringTable.h"

namespace {

class Tokens {
 public:
  explicit Tokens(std::istream& in) : m_in(in) {}
  bool Word(std::string& out) { return static_cast<bool>(m_in >> out); }
  bool Int(int32_t& out) {
    std::string t;
    if (!Word(t)) return false;
    char* end = nullptr;
    errno = 0;
    // strtol reports overflow only through errno, which it never clears, hence the reset above.
    // The explicit limits matter where long is wider than 32 bits.
    const long v = std::strtol(t.c_str(), &end, 10);
    if (end == t.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
  }

 private:
  std::istream& m_in;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

}  // namespace

CSystemTemplateTable::CSystemTemplateTable() { Load(MakeProgramFilePath("SysTempl.dat")); }

// The first two characters are skipped unchecked: "0x001F" gives 1 * 16 + 15 = 31. Four digits
// give at most 65535, which fits the 16-bit value FillFromTemplate stores.
int32_t CSystemTemplateTable::ParseStaffWord(const std::string& word) {
  if (word.size() != 6) return 0;
  int32_t v = 0;
  for (size_t i = 2; i < 6; ++i) v = v * 16 + HexDigit(word[i]);
  return v;
}

void CSystemTemplateTable::Load(const std::string& path) {
  m_records.clear();
  std::ifstream in(path);
  if (!in) return;
  Tokens tok(in);
  int32_t count = 0;
  if (!tok.Int(count)) return;
  // Records past the limit are left unread. A negative count runs no loop and leaves the table
  // empty.
  if (count > kMaxRecords) count = kMaxRecords;
  for (int32_t r = 0; r < count; ++r) {
    CSystemTemplate rec;
    std::string tFlag, pFlag;
    if (!tok.Word(rec.id) || !tok.Word(rec.file) || !tok.Int(rec.a0) || !tok.Int(rec.a1) || !tok.Int(rec.staffCount) ||
        !tok.Int(rec.d) || !tok.Word(tFlag) || !tok.Word(pFlag))
      return;
    rec.t = tFlag == "T";
    rec.p = pFlag == "P";
    // A record's staves are read to the end even when the record is then dropped, so the
    // next record starts at its own first token.
    for (int32_t s = 0; s < rec.staffCount; ++s) {
      CSystemTemplateStaff st;
      std::string word;
      for (int f = 0; f < 8; ++f) {
        // Field 5 is the only one read as a word and decoded as hexadecimal; the other seven are
        // decimal integers.
        bool ok = f == 5 ? tok.Word(word) : tok.Int(st.values[static_cast<size_t>(f)]);
        if (!ok) return;
        if (f == 5) st.values[5] = ParseStaffWord(word);
      }
      if (rec.staffCount <= kMaxKeptStaves) rec.staves.push_back(st);
    }
    // A negative staffCount reads no staves and drops the record; zero keeps a record without
    // staves. With 33 staves, all 33 are consumed but none is stored.
    if (rec.staffCount >= 0 && rec.staffCount <= kMaxKeptStaves) m_records.push_back(std::move(rec));
  }
}

void CSystemTemplateTable::SetRecords(std::vector<CSystemTemplate> records) {
  if (records.size() > static_cast<size_t>(kMaxRecords)) records.resize(kMaxRecords);
  m_records = std::move(records);
}

// Narrows the template's 32-bit numbers to the field widths of the specification, so larger values
// lose their high bits. The loop covers all the specification's records, so nothing remains from a
// template chosen earlier.
void CNewSystemSpec::FillFromTemplate(const CSystemTemplateTable& table, int t, int paperType) {
  if (t < 0 || t >= table.GetCount()) return;
  const CSystemTemplate& rec = table.Get(t);
  const bool a4 = paperType == 1;
  systemsPerPage = static_cast<uint16_t>(a4 ? rec.a1 : rec.a0);
  staves = static_cast<uint16_t>(rec.staffCount);
  measures = static_cast<int16_t>(rec.d);
  for (size_t i = 0; i < records.size(); ++i) {
    CNewSystemStaff& r = records[i];
    if (i >= rec.staves.size()) {
      r = CNewSystemStaff();
      continue;
    }
    const auto& v = rec.staves[i].values;
    r.lineSpacing = static_cast<uint8_t>(a4 ? v[1] : v[0]);
    r.number = static_cast<uint8_t>(v[2]);
    r.spacingBelow = static_cast<int16_t>(a4 ? v[4] : v[3]);
    r.value = static_cast<uint16_t>(v[5]);
    r.first = v[6];
    r.second = v[7];
  }
}

// The comparison is exact, including case, and the first of several equal ids wins. The -1 for no
// match can go straight to FillFromTemplate, which ignores it.
int CSystemTemplateTable::FindByName(const std::string& id) const {
  for (size_t i = 0; i < m_records.size(); ++i)
    if (m_records[i].id == id) return static_cast<int>(i);
  return -1;
}

// The limit counts bytes. An id absent from the string table gives an empty title, since substr
// accepts position 0 of an empty string.
CNewScoreDescription::CNewScoreDescription() : title(cant::LoadString(24613).substr(0, 15)) { ResetStaffTables(); }

void CNewScoreDescription::ResetStaffTables() {
  staffTable1.fill(1);
  staffTable2.fill(0);
}
