#pragma once
// What the New Document dialog does without its window: the system types of the score
// templates (all of them for a new document, those marked for parts in New Part mode), the
// custom layout and its settings (224 to 230), the tempo, and what it hands over on OK.
#include <cstdint>
#include <string>
#include <vector>

#include "base/SystemTemplates.h"
#include "score/tree/PartTemplatesRecord.h"

class IPropertiesOwner;

class CNewEmfDlgModel {
 public:
  // Control ids of the dialog (template 153).
  enum : int {
    kIdPageSetup = 1024,
    kIdTempo = 1025,
    kIdClefs = 1040,
    kIdShowTitle = 1050,
    kIdShowComposer = 1051,
    kIdSystemType = 1136,
    kIdStaves = 1152,
    kIdSystems = 1153,
    kIdStaffSpacing = 1154,
    kIdSystemSpacing = 1155,
    kIdLineSpacing = 1156,
    kIdMeasures = 1157,
    kIdTitle = 1162,
    kIdComposer = 1163,
    kIdPartName = 1164,
    kIdTypeLabel = 1000,
  };
  // Settings: the last type chosen and the custom layout.
  enum : uint32_t {
    kSetType = 224,
    kSetStaves = 225,
    kSetSystems = 226,
    kSetStaffSpacing = 227,
    kSetSystemSpacing = 228,
    kSetLineSpacing = 229,
    kSetMeasures = 230,
  };
  // The most staves a custom system takes (a template record's room).
  static constexpr int kStaffLimit = 32;
  static constexpr const char* kNoTemplateMessage =
      "No score template is installed for this system type.\nPlease choose another type.";

  struct Range {
    int id;
    int low;
    int high;
  };
  // The custom fields with their ranges, in the order they are checked.
  static const std::vector<Range>& Ranges();
  // The coded entries of the type list ("+02--Piano": part-mode mark, staff count, two
  // marks, the text), in list order.
  static const std::vector<std::string>& CodedTypes();

  CNewEmfDlgModel(IPropertiesOwner* settings, const CSystemTemplateTable& table);

  // New Document mode, or New Part mode with the title and composer of the score (if any).
  void Open(bool newDocument, const std::string& title = {}, const std::string& composer = {});
  bool IsNewDocument() const { return m_newDocument; }
  std::string GetCaption() const;
  std::string GetTypeLabel() const;
  // The texts the list shows.
  const std::vector<std::string>& GetEntries() const { return m_entries; }
  int GetSelection() const { return m_selection; }
  bool AreCustomFieldsEnabled() const { return m_customEnabled; }
  bool IsTitleEditable() const { return m_newDocument; }
  bool IsTempoEnabled() const { return m_newDocument; }

  // A type picked in the list (its index in the list shown).
  void SelectType(int listIndex);
  // The values of the custom fields as the controls hold them.
  int GetField(int id) const;
  void SetField(int id, int value);
  // The Tempo dialog ended with these values.
  void SetTempo(int unit, int dots, int rate);
  // OK: false with the range message when a field is out of range (the dialog stays).
  bool Accept(std::string& message);

  // What the caller builds from after OK.
  CNewScoreDescription spec;
  CNewSystemSpec layout;
  PartTemplatesRecord pageTemplates;
  int paperType = 0;

 private:
  int MapTypeIndex(int listIndex) const;
  int CustomIndex() const { return static_cast<int>(CodedTypes().size()) - 1; }
  void ApplySystemType(int type, bool refill);
  void LoadCustomValues();

  IPropertiesOwner* m_settings;
  const CSystemTemplateTable& m_table;
  bool m_newDocument = true;
  std::vector<std::string> m_entries;
  std::vector<bool> m_partMarks;   // per entry of the full list
  std::vector<int> m_fullIndex;    // per entry shown: its index in the full list
  int m_selection = 0;
  bool m_customEnabled = false;
};
