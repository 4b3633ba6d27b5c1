#pragma once
// The percussion map of a staff edited: the picture's fields (drum names in two columns, the
// staff positions between them) and the links made and broken on the working table, the
// percussion map dialog (template 102) without a window, and the user's named maps kept in
// "drumset_templates.dat".
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "score/tree/StaffVoiceMap.h"

struct CDrumSetTemplate {
  std::string storedName;  // spaces written as "_"
  CStaffVoiceMap map;
};
using DrumSetTemplateStore = std::map<std::string, CDrumSetTemplate>;

namespace properties {
constexpr const char* kDrumSetTemplatesFile = "drumset_templates.dat";
constexpr int32_t kFirstDrumKey = 35;
constexpr int32_t kLastDrumKey = 81;

// The header "0", "5", "25", then per template a line with its stored name and the 125
// bytes, each a space and the byte as a character. A file that cannot be read or whose
// header does not say 5 tables of 25 slots gives the one template "<default>" with the
// default map; a template holding a byte other than 0 or 35..81 is left out (the file is
// outside input) and the templates after it are read.
void ReadDrumSetTemplateFile(DrumSetTemplateStore& store, const std::filesystem::path& path);
// The user data folder's file.
void LoadDrumSetTemplates(DrumSetTemplateStore& store);
bool WriteDrumSetTemplateFile(const DrumSetTemplateStore& store, const std::filesystem::path& path);
bool WriteDrumSetTemplates(const DrumSetTemplateStore& store);
// The display name of the first template (name order) whose map is the map; empty when none.
std::string FindDrumSetTemplateName(const DrumSetTemplateStore& store, const CStaffVoiceMap& map);
}  // namespace properties

// One clickable field of the picture: a drum name (kind 0, value its key) or a staff position
// (kind 1, value the key linked to it, 0 none; index its slot).
struct CDrumField {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t value = 0;
  int32_t index = 0;
  int32_t kind = 0;
  int32_t x1 = 0, y1 = 0;
  int32_t x2 = -1, y2 = -1;
  bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// What the percussion map picture (460 x 400 pixels) shows and edits, without drawing.
class CDrumStaticModel {
 public:
  static constexpr int32_t kWidth = 460;
  static constexpr int32_t kHeight = 400;
  static constexpr int32_t kCentreY = 200;

  // The map and the line count (1..5) whose table is edited.
  void Attach(CStaffVoiceMap* map, int32_t lines);
  void Relayout();
  int32_t GetLines() const { return m_lines; }
  // The line positions drawn (three for a two-line staff, its middle left empty).
  int32_t DrawnLines() const { return m_lines == 2 ? 3 : m_lines; }
  // Positions below, on and above the staff.
  int32_t CountBelow() const { return 13 - DrawnLines(); }
  int32_t CountOn() const { return 2 * DrawnLines() - 1; }
  int32_t CountAbove() const { return 13 - DrawnLines(); }

  const std::vector<CDrumField>& Drums() const { return m_drums; }
  const std::vector<CDrumField>& Positions() const { return m_positions; }
  const std::array<uint8_t, CStaffVoiceMap::kSlots>& WorkingTable() const { return m_table; }
  const CDrumField* DrumOfKey(int32_t key) const;
  // Drum fields first, then positions, each from the last.
  const CDrumField* HitTest(int32_t x, int32_t y) const;

  // The drum joins the slot: the key leaves every other slot, the slot's former key goes.
  void Link(int32_t key, int32_t slot);
  void Unlink(int32_t slot);
  // A drag from one field to another: a link when one is a drum and the other a position.
  bool Drop(const CDrumField& source, const CDrumField& target);

 private:
  CStaffVoiceMap* m_map = nullptr;
  int32_t m_lines = 5;
  std::array<uint8_t, CStaffVoiceMap::kSlots> m_table{};
  std::vector<CDrumField> m_drums;
  std::vector<CDrumField> m_positions;
};

class CDrumSetDlg {
 public:
  enum Control : int32_t {
    kDefault = 1024,
    kLoadTemplate = 1025,
    kSaveTemplate = 1026,
    kPicture = 1088,
    kHint = 1090,
    kTabs = 2015,
    kTemplateName = 2189,
  };
  // "1 line", "2 lines" .. "5 lines".
  static std::string TabText(int32_t tab);

  // The templates loaded, the name of the staff map's template, the tab of the line count
  // (kept within 1..5) shown.
  void Open();
  // The shown table goes back into the staff map; the other tab's table is shown.
  void ChangeTab(int32_t tab);
  // After a link changed: the template map takes the shown table, and its name is looked up.
  void OnLinkChanged();
  // "&Default": the default maps shown (the staff map untouched until OK or a tab change).
  void Default();
  bool LoadTemplate(const std::string& displayName);
  bool SaveTemplate(const std::string& typedName);
  // The shown table into the staff map.
  void Ok();

  CStaffVoiceMap staffMap;
  int32_t lines = 5;
  CDrumStaticModel picture;
  const std::string& GetTemplateName() const { return m_templateName; }
  const DrumSetTemplateStore& GetTemplates() const { return m_store; }
  const CStaffVoiceMap& GetTemplateMap() const { return m_templateMap; }

 private:
  CStaffVoiceMap m_templateMap;
  DrumSetTemplateStore m_store;
  std::string m_templateName;
};
