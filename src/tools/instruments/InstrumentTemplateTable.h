#pragma once
// The instrument template table's text form: the user's default table "instemp.def" in the
// user data folder and the table built into the program (69 templates), which a new score
// starts from when the user has none.
#include <string>

#include "score/tree/ScoreRecords.h"

namespace instruments {

// The file name of the user's table in the user data folder.
inline constexpr const char* kUserTableFile = "instemp.def";

// Reads a template text over the table's content (templates present are overwritten, not
// cleared first). False for a text that is not one: no header count, a line numbered out of
// order, more than 256 templates; the templates read before the fault stay overwritten.
bool ParseText(CInstrumentTemplateTable& table, const std::string& text);
// The template text of the table, with LF line ends.
std::string WriteText(const CInstrumentTemplateTable& table);
bool SaveToPath(const CInstrumentTemplateTable& table, const std::string& path);
// Writes the user's "instemp.def".
bool SaveToFile(const CInstrumentTemplateTable& table);
// A fresh template: its index as number, "Piano" as both names, program and transposition
// 0, not percussion; the colour stays.
void InitEntry(InstrumentTemplate& entry, int32_t index);
// Appends a fresh template; its index, or -1 when the table holds 256.
int32_t AddDefaultEntry(CInstrumentTemplateTable& table);
bool LoadFromPath(CInstrumentTemplateTable& table, const std::string& path);
// The user's "instemp.def".
bool LoadFromFile(CInstrumentTemplateTable& table);
// The built-in table.
bool LoadDefaults(CInstrumentTemplateTable& table);
const std::string& BuiltInText();
// The table a new score starts from: the user's file, else the built-in table.
CInstrumentTemplateTable MakeDefaultTable();

}  // namespace instruments
