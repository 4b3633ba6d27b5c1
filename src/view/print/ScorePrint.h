#pragma once
// Printing a score: every laid-out page of the score drawn for output (black, or in colour
// with "Print colors") on a sheet of its own, fitted and centred on the printable area.
// Printing, "Save as PDF" and the print preview all go through PrintScorePages.
class CScore;
class QPrinter;

namespace cant::view {

// The pages a print of the score covers (1 to this count).
int ScorePrintPageCount(CScore* score);

// Gives the sheet the first page's paper size and orientation (a Letter score prints on
// Letter, a landscape score across), as the print dialog then offers them.
void MatchPrinterPage(CScore* score, QPrinter& printer);

// Prints pages `from` to `to` (from 1, clamped to the score's pages), one page per sheet.
// False when the printer could not be opened or there is nothing to print.
bool PrintScorePages(CScore* score, QPrinter& printer, int from, int to);

}  // namespace cant::view
