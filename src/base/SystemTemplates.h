#pragma once
// The score templates file "SysTempl.dat" of the program folder, which lists the system
// templates the New dialog offers, and the description of a new score that dialog edits.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct CSystemTemplateStaff {
  // S0 and S1 (Letter/Legal and A4), S2, S3 and S4 (likewise), the hexadecimal word, S6, S7.
  std::array<int32_t, 8> values{};
};

struct CSystemTemplate {
  std::string id;    // looked up by the code that builds new scores ("IDR_ST_SYSTEM_PIANO")
  std::string file;  // score file in the folder "Templates" of the program folder
  int32_t a0 = 0;    // value A for Letter and Legal pages
  int32_t a1 = 0;    // value A for A4 pages
  int32_t staffCount = 0;
  int32_t d = 0;
  bool t = false;
  bool p = false;
  std::vector<CSystemTemplateStaff> staves;
};

class CSystemTemplateTable {
 public:
  static constexpr int kMaxRecords = 20;
  // A record's room for staves: longer records are read to their end and dropped.
  static constexpr int kMaxKeptStaves = 32;

  // Reads the program folder's "SysTempl.dat".
  CSystemTemplateTable();
  CSystemTemplateTable(const std::string& path) { Load(path); }

  // Reads a templates file; a missing or unreadable file leaves no records. Reading stops
  // at the first token that is missing or not of its kind; complete records before it stay.
  void Load(const std::string& path);
  int FindByName(const std::string& id) const;

  int GetCount() const { return static_cast<int>(m_records.size()); }
  const CSystemTemplate& Get(int index) const { return m_records.at(static_cast<size_t>(index)); }
  // For the tools that write the templates: records set directly (at most 20 kept).
  void SetRecords(std::vector<CSystemTemplate> records);

  // The value of a six-character staff word: its last four characters as hexadecimal
  // digits (other characters count as 0); 0 for a word of another length.
  static int32_t ParseStaffWord(const std::string& word);

 private:
  std::vector<CSystemTemplate> m_records;
};

// The system format of a new score or part: systems per page, staves per system, measures per
// system and one record per staff of the system from the top.
struct CNewSystemStaff {
  uint8_t lineSpacing = 100;
  uint8_t number = 0;         // the staff's number in the system; for a template's staff its instrument
  int16_t spacingBelow = 200;
  uint16_t value = 0;         // the template staff's bracketing word
  int32_t first = 1;          // clef of the staff
  int32_t second = 0;         // key of the staff (> 0 sharps, < 0 flats)
};

struct CNewSystemSpec {
  static constexpr int kRecords = 100;
  uint16_t systemsPerPage = 0;
  uint16_t staves = 1;
  int16_t measures = 3;
  std::array<CNewSystemStaff, kRecords> records{};

  // From template t of the table: the A4 values for paper type 1, else the Letter ones;
  // records past the template's staves reset. An index outside the table changes nothing.
  void FillFromTemplate(const CSystemTemplateTable& table, int t, int paperType);
};

// The new score the New dialog edits, as first set up.
struct CNewScoreDescription {
  CNewScoreDescription();
  // Before a template's staves are copied in: every entry of the first table 1, of the second 0.
  void ResetStaffTables();

  std::string title;  // "Untitled", at most 15 characters
  std::string composer;
  int systemType = 0;
  int insertClefs = 1;
  std::string partName;
  int titleShown = 1;
  int composerShown = 1;
  int further = 0;
  // The custom layout: line spacing, staves per system, systems per page, measures per
  // system, staff spacing, system spacing.
  int lineSpacing = 50;
  int stavesPerSystem = 2;
  int systemsPerPage = 3;
  int measuresPerSystem = 4;
  int staffSpacing = 317;
  int systemSpacing = 400;
  int tempo[3] = {4, 0, 120};
  std::array<int32_t, 64> staffTable1{};
  std::array<int32_t, 64> staffTable2{};
};
