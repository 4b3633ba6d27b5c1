/*
 * Holds one constant row per net and finds a row by engine position or by table name. Entry i of a
 * row's label array is the label of output i, so the order inside an array is part of the net's
 * meaning. A row's output count must equal its array's length, because label lookups use it as
 * their bound.
 */
#include "recog/nets/NetCatalog.h"

namespace duzirir {

namespace {

// Not sorted: 13 stands between 7 and 9, and 8 does not occur. Reordering the entries would give
// outputs the wrong labels.
constexpr int kAll[93] = {
    34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59,
    66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91,
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
    2, 3, 4, 5, 6, 7, 13, 9, 10, 11, 12, 14, 15, 16, 27, 28, 29, 30, 31, 32, 33, 60, 61, 62, 63, 64, 65,
    92, 93, 94, 95};

// Two runs that leave out 113: 96 to 112 gives 17 labels and 114 to 166 gives 53, which together
// fill the 70 entries exactly.
struct MusicalLabels {
  int v[70];
  constexpr MusicalLabels() : v() {
    int k = 0;
    for (int c = 96; c <= 112; ++c) v[k++] = c;
    for (int c = 114; c <= 166; ++c) v[k++] = c;
  }
};
constexpr MusicalLabels kMusical;

constexpr int kDot[] = {15, 171};
constexpr int kFlag[] = {202, 203, 204, 205, 206, 171};
constexpr int kHeads[] = {169, 170, 171};
constexpr int kDigits[] = {17, 18, 19, 20, 21, 22, 23, 24, 25, 26};
constexpr int kTimeNumbers[] = {173, 174, 175, 176, 177, 178, 179, 180, 183, 171};
constexpr int kTrill[] = {201, 171};
constexpr int kRests[] = {114, 115, 116, 117, 194, 195, 197, 198, 199, 200, 171};
constexpr int kSemicircle[] = {125, 126, 171};
constexpr int kShortTie[] = {207, 208, 171};
constexpr int kSimile[] = {193, 171};
constexpr int kSingleDigits[] = {18, 19, 20, 21, 22, 171};
constexpr int kStemMiddle[] = {191, 171};
constexpr int kStemNote[] = {169, 171};
constexpr int kPedals[] = {158, 159, 171};
constexpr int kWhole[] = {97, 171};

// Row i must hold position i + 1, since GetNetInfo indexes by position and does not search. Nets
// with the same labels share an array, so an edit to kHeads, kStemNote or kWhole changes several
// nets.
const NetInfo kNets[kNetCount] = {
    {1, "AllNet", "all", 93, kAll},
    {2, "DotNet", "dotNet", 2, kDot},
    {3, "FlagNet", "flagNet", 6, kFlag},
    {4, "MusicalSymbolsNet", "musicalSymbolsNet", 70, kMusical.v},
    {5, "NoteheadsNet", "noteheadsNet", 3, kHeads},
    {6, "NetDigits", "digitRecognitionNet", 10, kDigits},
    {7, "TimeSignNumbersNet", "timeSignNumbersNet", 10, kTimeNumbers},
    {8, "TrillNet", "TrillNet", 2, kTrill},
    {9, "RestsNet", "restsNet", 11, kRests},
    {10, "SemicircleTimeSignNet", "semicircleTimeSignNet", 3, kSemicircle},
    {11, "ShortTieNet", "shortTieNet", 3, kShortTie},
    {12, "SimileMarkNet", "SimileMarkNet", 2, kSimile},
    {13, "SingleDigitsNet", "SingleDigitsNet", 6, kSingleDigits},
    {14, "SolidNoteheadsNet", "solidNoteheadsNet", 3, kHeads},
    {15, "StemMiddlesNet", "stemMiddlesNet", 2, kStemMiddle},
    {16, "StemNotesLinesNet", "stemNotesLinesNet", 2, kStemNote},
    {17, "StemNotesSpacesNet", "stemNotesSpacesNet", 2, kStemNote},
    {18, "PedalsNet", "pedalsNet", 3, kPedals},
    {19, "WholeNotesOnLineNet", "wholeNotesOnLinesNet", 2, kWhole},
    {20, "WholeNotesOnSpaceNet", "wholeNotesOnSpacesNet", 2, kWhole},
    {21, "WholeNotesNet", "wholeNotesNet", 2, kWhole},
};

}  // namespace

const NetInfo& GetNetInfo(int position) { return kNets[position - 1]; }

// Compares the name field, case included, and not className: "all" finds the first row, while
// "AllNet" gives null.
const NetInfo* FindNetInfo(const std::string& name) {
  for (const auto& n : kNets)
    if (name == n.name) return &n;
  return nullptr;
}

}  // namespace duzirir
