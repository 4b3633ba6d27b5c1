#pragma once
// The check of a score's printed pages: the score printed to PDF through the program's own print
// path (the one of Print, Save as PDF and the print preview), the PDF rendered to pixels, and
// every object whose ink stands inside a neighbouring staff, on a neighbouring staff's ink or
// on a text block counted as a collision, by the kind of the object.
//
// Whose ink a pixel is, the program's prints tell: besides the print in black, the score is
// printed four more times through the same path with "Print colors" on, each time with other
// objects selected or highlighted (the only difference between the prints is the colour each
// object's ink takes). Three prints spell each object's kind in the three colours a print has
// (black, the selection colour, the highlight colour), the fourth marks the objects of every
// second staff on the page and leaves out the verses and the page's title and composer lines.
// Ink the prints disagree on is counted apart.
//
// Owners and boxes:
//   a staff's box     from its top to its bottom line, over the width of its line (as laid out);
//   an object         ink of one kind and one staff whose pieces have at most 1 mm of paper
//                     between them (the letters of a word, a note with its stem and beam);
//   text blocks       the page's title and composer lines, the credit texts an import put in the
//                     first bar (subtitle, lyricist, copyright), each verse line of each staff.
// A collision is an object that
//   - has ink inside the box of a staff other than its own (a staff two or more away included;
//     notes, beams, slurs and ties between the staves of one brace excepted: they reach across
//     by design), or, for a text block, inside any staff's box;
//   - touches (a pixel apart) ink of an object of another staff, or, for a text block, any ink
//     not its own;
//   - has ink inside a text block's box other than its own.
// Barlines, staff lines, ledger lines, brackets, part and page numbers are no objects: they are
// only run into.
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class CScore;
class IPropertiesOwner;

namespace print_check {

enum Kind : int {
  kNotes,      // heads, stems, flags, beams, rests, articulations, tuplets, tremolos, arpeggios
  kSlurs,      // slurs and ties
  kDynamics,   // dynamic signs
  kHairpins,   // hairpins and written crescendo lines
  kWords,      // words, expressions, tempo marks and tempo changes
  kRehearsal,  // rehearsal marks
  kPedal,      // pedal marks and lines
  kOctave,     // octave lines
  kVerses,     // the syllables, hyphens and extenders of the verses
  kChords,     // chord names and frames
  kFingerings, // fingerings (the score keeps none of its own: always 0)
  kCredits,    // the page's title and composer, and the credit texts of the first bar
  kOther,      // clefs, key and time signatures, jumps, breaths, trills, glissandi
  kKindCount
};

// The column name of a kind.
const char* KindName(int kind);

struct Collision {
  int page = 0;  // from 1
  int kind = kOther;
  int staff = 0;  // the object's staff row on the page (from 1; 0 for the page's own texts)
  double x = 0, y = 0, width = 0, height = 0;  // the object's ink, mm from the page's top left
  std::string what;  // what it ran into
};

struct Options {
  int dpi = 100;
  // Texts of the file's credits (MusicXmlCreditTexts): a text of the first bar column that is
  // one of them is a credit text block, not words.
  std::set<std::string> creditTexts;
  // When set, each page is written to PREFIX-pN.png as printed, the colliding objects framed.
  std::string pngPrefix;
};

struct Result {
  int pages = 0;
  std::array<int, kKindCount> byKind{};
  int total = 0;
  int64_t ink = 0;       // inked pixels of the black print
  int64_t disagree = 0;  // pixels the black and the coloured prints do not agree on
  std::vector<Collision> collisions;
};

// Prints every page of the laid-out score through the program's print path and checks the
// pages. `app` is the program's settings (colours and "Print colors" are set for the prints
// and restored). False, with the reason, when the score could not be printed or read back.
bool CheckPrintedPages(CScore& score, IPropertiesOwner& app, const Options& options, Result& result,
                       std::string& error);

// The texts a MusicXML file gives its credits, copyright lines, creators and movement title
// (each whole, and each of its lines), trimmed.
std::set<std::string> MusicXmlCreditTexts(const std::string& path);

}  // namespace print_check
