#pragma once
// The Instrument Templates dialog without widgets: a copy of a template table edited cell by
// cell (name, abbreviation, program, transposition), the voice colours held per line until
// OK, the two name sets, and the buttons that add templates and reset the table. Also the
// custom colour table that every colour dialog of the program shares.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "score/tree/ScoreRecords.h"

namespace instruments {

// The 16 custom colours (0x00BBGGRR, -1 for an empty slot) of the program's colour dialogs.
std::array<int64_t, 16>& CustomColors();
// True when the colour is in the table already; else it takes the first empty slot (slot 0
// when none is empty) and false is returned.
bool RememberCustomColor(uint32_t color);

class CInstrumentTemplatesModel {
 public:
  enum Column { kColumnName, kColumnAbbreviation, kColumnInstrument, kColumnTranspose };
  enum Editor { kNoEditor = 0, kTextEditor = 1153, kProgramCombo = 1137, kDrumCombo = 1144, kTransposeCombo = 1142 };
  static constexpr int kNameLimit = 25;
  static constexpr int kAbbreviationLimit = 11;
  static constexpr uint32_t kRed = 0x0000FF;

  struct Line {
    std::string name;
    std::string abbreviation;
    std::string instrument;  // the program's name (the drum's for a percussion template)
    std::string transpose;   // empty for a percussion template
    bool red = false;        // percussion: the instrument column is drawn in red
    uint32_t color = 0;
  };

  explicit CInstrumentTemplatesModel(const CInstrumentTemplateTable& table);

  const CInstrumentTemplateTable& Table() const { return m_table; }
  int LineCount() const { return m_table.GetCount(); }
  Line GetLine(int row) const;
  void SetLineColor(int row, uint32_t color);
  int Selected() const { return m_selected; }
  void Select(int row);
  bool AddEnabled() const { return m_editor == kNoEditor && m_table.GetCount() < CInstrumentTemplateTable::kMaxEntries; }

  // The lines of the program and drum combos (numbers 0..127) and of the transposition combo
  // ("24" down to "-24").
  std::vector<std::string> ProgramLines() const;
  std::vector<std::string> DrumLines() const;
  static std::vector<std::string> TransposeLines();
  static const std::vector<std::string>& NameSetLines();
  static const std::vector<std::string>& DrumSetLines();
  int NameSetLine() const { return m_table.GetNameSet(); }
  int DrumSetLine() const { return m_table.GetDrumNameSet() - 6; }

  // Column under an x position in dialog units from the list's left edge.
  static int ColumnAt(int x);

  // Starts editing a cell; the editor that opens (none for a percussion template's
  // transposition).
  Editor StartEdit(int row, int column);
  Editor GetEditor() const { return m_editor; }
  int EditRow() const { return m_editRow; }
  int EditColumn() const { return m_editColumn; }
  // What the editor opens with: the text and its limit, or the selected combo line.
  std::string EditText() const;
  int EditLimit() const { return m_editColumn == kColumnName ? kNameLimit : kAbbreviationLimit; }
  int EditComboLine() const;
  // Takes the editor's text or combo line into the table and ends the edit.
  void Commit(const std::string& text, int comboLine);
  // Ends the edit without taking anything.
  void EndEdit();

  // A name set chosen: the list's program names follow.
  void ChooseNameSet(int line);
  void ChooseDrumSet(int line);

  // "&Add": a fresh template with a black line, selected, its name being edited. False with
  // 256 templates.
  bool Add();
  // "&Default": the user's table; when it is unreadable, the built-in table, written as the
  // user's table after the old file is kept as "instemp.def.bak".
  void Default();
  // "&Reset Default": the built-in table, written as the user's table.
  void ResetDefault();
  // OK: false (stay) while an editor is open; else the colours go into the table, which is
  // saved as the user's table when asked, and true.
  bool Ok(bool saveAsDefault);
  // Cancel: false (stay, the edit dropped) while an editor is open, else true.
  bool Cancel();

 private:
  void TakeColorsFromTable();

  CInstrumentTemplateTable m_table;
  std::vector<uint32_t> m_colors;
  int m_selected = 0;
  Editor m_editor = kNoEditor;
  int m_editRow = -1;
  int m_editColumn = kColumnName;
};

}  // namespace instruments
