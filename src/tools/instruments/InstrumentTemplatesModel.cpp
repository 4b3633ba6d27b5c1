/*
 * Edits a private copy of an instrument template table cell by cell and keeps the voice colours
 * apart from it in m_colors, one per row. An edit runs from StartEdit, through EditText or
 * EditComboLine to fill the editor, to Commit or EndEdit; while one is open, Add and Ok refuse and
 * Cancel merely drops the edit. The colours are copied out of the table on construction and after
 * a reset, and Ok writes them back, so Table() has the chosen colours once Ok has returned true.
 * The custom colour table is separate from this and shared by the whole program.
 */
#include "tools/instruments/InstrumentTemplatesModel.h"

#include <filesystem>

#include "base/FileHelpers.h"
#include "tools/instruments/InstrumentNames.h"
#include "tools/instruments/InstrumentTemplateTable.h"

namespace instruments {

namespace {

// Exclusive right edges of the first three columns: x = 84 is still the name, x = 85 the
// abbreviation, and x = 203 or more falls through to the transposition.
constexpr int kColumnRight[] = {85, 125, 203};
constexpr int kTransposeRange = 24;

}  // namespace

// The slots are 64 bits wide so that -1 for an empty one cannot equal a 32-bit colour.
std::array<int64_t, 16>& CustomColors() {
  static std::array<int64_t, 16> colors = {0xF0FFFF, 0xFFF0F0, 0xFFF0FF, 0xF0FFF0, 0xFFFFF0, 0xF0F0FF, 0xF0F0F0,
                                           -1,       -1,       -1,       -1,       -1,       -1,       -1,
                                           -1,       -1};
  return colors;
}

bool RememberCustomColor(uint32_t color) {
  std::array<int64_t, 16>& colors = CustomColors();
  for (const int64_t c : colors)
    if (c == static_cast<int64_t>(color)) return true;
  // Seven slots are filled at the start and nine are empty, so nine new colours find room before
  // slot 0 is replaced.
  for (int64_t& c : colors) {
    if (c < 0) {
      c = color;
      return false;
    }
  }
  colors[0] = color;
  return false;
}

CInstrumentTemplatesModel::CInstrumentTemplatesModel(const CInstrumentTemplateTable& table) : m_table(table) {
  TakeColorsFromTable();
}

// Must run after the table is replaced as a whole: GetLine and Ok index m_colors by table row
// without a check of its size. A selection past the new end goes back to row 0.
void CInstrumentTemplatesModel::TakeColorsFromTable() {
  m_colors.clear();
  for (int i = 0; i < m_table.GetCount(); ++i) m_colors.push_back(m_table.GetEntry(i)->color);
  if (m_selected >= LineCount()) m_selected = 0;
}

CInstrumentTemplatesModel::Line CInstrumentTemplatesModel::GetLine(int row) const {
  Line line;
  const InstrumentTemplate* entry = m_table.GetEntry(row);
  if (!entry) return line;
  line.name = entry->name;
  line.abbreviation = entry->shortName;
  line.color = m_colors[static_cast<size_t>(row)];
  // For percussion, program is looked up as a drum number in the drum name set, and the
  // transposition text stays empty.
  if (entry->percussion) {
    line.instrument = GetInstrumentNameEx(entry->program, m_table.GetDrumNameSet());
    line.red = true;
  } else {
    line.instrument = GetInstrumentName(entry->program, m_table.GetNameSet());
    line.transpose = std::to_string(entry->transpose);
  }
  return line;
}

void CInstrumentTemplatesModel::SetLineColor(int row, uint32_t color) {
  if (row >= 0 && row < LineCount()) m_colors[static_cast<size_t>(row)] = color;
}

void CInstrumentTemplatesModel::Select(int row) {
  if (row >= 0 && row < LineCount()) m_selected = row;
}

std::vector<std::string> CInstrumentTemplatesModel::ProgramLines() const {
  std::vector<std::string> lines;
  for (int n = 0; n < 128; ++n) lines.push_back(GetInstrumentName(n, m_table.GetNameSet()));
  return lines;
}

std::vector<std::string> CInstrumentTemplatesModel::DrumLines() const {
  std::vector<std::string> lines;
  for (int n = 0; n < 128; ++n) lines.push_back(GetInstrumentNameEx(n, m_table.GetDrumNameSet()));
  return lines;
}

// Line n stands for transposition 24 - n, which gives 49 lines. EditComboLine and Commit rely on
// this order.
std::vector<std::string> CInstrumentTemplatesModel::TransposeLines() {
  std::vector<std::string> lines;
  for (int t = kTransposeRange; t >= -kTransposeRange; --t) lines.push_back(std::to_string(t));
  return lines;
}

const std::vector<std::string>& CInstrumentTemplatesModel::NameSetLines() {
  static const std::vector<std::string> lines = {"GM", "MT32", "RolandGS", "YamahaXG", "Numeric", "Custom"};
  return lines;
}

const std::vector<std::string>& CInstrumentTemplatesModel::DrumSetLines() {
  static const std::vector<std::string> lines = {"None", "GM", "RolandGS", "YamahaXG", "Numeric", "Custom"};
  return lines;
}

int CInstrumentTemplatesModel::ColumnAt(int x) {
  for (int c = 0; c < 3; ++c)
    if (x < kColumnRight[c]) return c;
  return kColumnTranspose;
}

// Refuses a second edit while one is open, and changes the edit state and the selection only when
// the cell really gets an editor.
CInstrumentTemplatesModel::Editor CInstrumentTemplatesModel::StartEdit(int row, int column) {
  const InstrumentTemplate* entry = m_table.GetEntry(row);
  if (!entry || m_editor != kNoEditor) return kNoEditor;
  Editor editor = kNoEditor;
  switch (column) {
    case kColumnName:
    case kColumnAbbreviation: editor = kTextEditor; break;
    case kColumnInstrument: editor = entry->percussion ? kDrumCombo : kProgramCombo; break;
    case kColumnTranspose: editor = entry->percussion ? kNoEditor : kTransposeCombo; break;
    default: break;
  }
  if (editor == kNoEditor) return kNoEditor;
  m_editor = editor;
  m_editRow = row;
  m_editColumn = column;
  m_selected = row;
  return editor;
}

std::string CInstrumentTemplatesModel::EditText() const {
  const InstrumentTemplate* entry = m_table.GetEntry(m_editRow);
  if (!entry) return {};
  return m_editColumn == kColumnName ? entry->name : entry->shortName;
}

int CInstrumentTemplatesModel::EditComboLine() const {
  const InstrumentTemplate* entry = m_table.GetEntry(m_editRow);
  if (!entry) return 0;
  return m_editColumn == kColumnTranspose ? kTransposeRange - entry->transpose : entry->program;
}

// A combo line out of range, such as -1 for no choice, keeps the old value, but the edit ends all
// the same.
void CInstrumentTemplatesModel::Commit(const std::string& text, int comboLine) {
  InstrumentTemplate* entry = m_table.GetEntryMutable(m_editRow);
  if (m_editor == kNoEditor || !entry) return;
  switch (m_editColumn) {
    case kColumnName: entry->name = text.substr(0, kNameLimit); break;
    case kColumnAbbreviation: entry->shortName = text.substr(0, kAbbreviationLimit); break;
    case kColumnInstrument:
      if (comboLine >= 0 && comboLine < 128) entry->program = static_cast<uint16_t>(comboLine);
      break;
    case kColumnTranspose:
      if (comboLine >= 0 && comboLine <= 2 * kTransposeRange)
        entry->transpose = static_cast<int16_t>(kTransposeRange - comboLine);
      break;
    default: break;
  }
  EndEdit();
}

void CInstrumentTemplatesModel::EndEdit() {
  if (m_editRow >= 0) m_selected = m_editRow;
  m_editor = kNoEditor;
  m_editRow = -1;
}

void CInstrumentTemplatesModel::ChooseNameSet(int line) {
  if (line >= 0 && line < 6) m_table.SetNameSet(static_cast<uint16_t>(line));
}

void CInstrumentTemplatesModel::ChooseDrumSet(int line) {
  if (line >= 0 && line < 6) m_table.SetDrumNameSet(static_cast<uint16_t>(line + 6));
}

bool CInstrumentTemplatesModel::Add() {
  if (!AddEnabled()) return false;
  const int index = AddDefaultEntry(m_table);
  if (index < 0) return false;
  InstrumentTemplate* entry = m_table.GetEntryMutable(index);
  entry->shortName = entry->name.substr(0, 3);
  entry->percussion = false;
  // The table has already grown by one row, so its colour has to be added before anything reads
  // that row.
  m_colors.push_back(0);
  m_selected = index;
  StartEdit(index, kColumnName);
  return true;
}

void CInstrumentTemplatesModel::Default() {
  if (!LoadFromFile(m_table)) {
    LoadDefaults(m_table);
    const std::string path = MakeUserDataPath(kUserTableFile);
    std::error_code ec;
    // The copy has to come before SaveToFile, which replaces the file. Errors go into ec instead
    // of being thrown, so a failed backup does not stop the reset.
    if (std::filesystem::exists(path, ec)) std::filesystem::copy_file(path, path + ".bak", std::filesystem::copy_options::overwrite_existing, ec);
    SaveToFile(m_table);
  }
  TakeColorsFromTable();
}

void CInstrumentTemplatesModel::ResetDefault() {
  LoadDefaults(m_table);
  SaveToFile(m_table);
  TakeColorsFromTable();
}

bool CInstrumentTemplatesModel::Ok(bool saveAsDefault) {
  if (m_editor != kNoEditor) return false;
  for (int i = 0; i < LineCount(); ++i) m_table.GetEntryMutable(i)->color = m_colors[static_cast<size_t>(i)];
  if (saveAsDefault) SaveToFile(m_table);
  return true;
}

// With an editor open the first call only ends the edit; the next one lets the dialog close.
bool CInstrumentTemplatesModel::Cancel() {
  if (m_editor != kNoEditor) {
    EndEdit();
    return false;
  }
  return true;
}

}  // namespace instruments
