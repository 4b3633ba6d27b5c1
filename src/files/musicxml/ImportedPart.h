#pragma once
// The part that an import of another program's file fills: made with one staff and one bar
// column, then grown column by column.
#include <cstdint>

class CScore;
class CPart;
class CSystem;

// A new part of the score with one staff, one bar column and its two barlines; the first
// page-mode value of its templates becomes `pageMode`.
CPart* CreateImportedPart(CScore& score, uint16_t pageMode);
// A bar column appended at the end of the part, with a measure on every staff row.
CSystem* AppendImportedColumn(CScore& score, CPart& part);
// Once everything is in: every staff's clef and key-signature chains are rebuilt and the
// bars numbered.
void FinishImportedPart(CPart& part);
