#pragma once
// Note-level scoring of a recognised score against a page's ground truth.
//
// Both sides are in the corpus-truth/1 form (tests/data/pages/README.md): parts, staves and,
// per staff, measures with their notes and rests; onsets and durations are exact fractions of
// a whole note. The truth is the page JSON's "parts" (the score's truth cut down to the
// measures on the page). The result names its measures by its own indices 0..n-1 in written
// order and may group them into systems ("systems": [{"measures": [...]}, ...]); its systems
// are mapped onto the page's systems bar by bar, so a missing barline costs only the rest of
// its system. Without "systems" the result's measures map onto the page's measures in order.
//
// Items are counted per staff (parts' staves in order, top first) and truth measure:
//   noteheads  pitched notes on (staff, measure, midi key)
//   notes      pitched notes on (staff, measure, onset, midi key, duration)
//   rests      rests on (staff, measure, onset, duration)
//   dotted     the notes and rests above whose truth carries a dot, matched with the same
//              dot count (a truth item without "dots" and "type" takes its dots from its
//              duration: 3/2 or 7/4 of a power of two)
//   grace, cue, unpitched notes are counted apart and never enter the three above.
// A result measure that maps onto no page measure counts all its items as extra; a page
// measure nothing maps onto counts all its items as missed. A staff measure is exactly right
// when every item of every kind matches, with nothing extra. A system's bars are right when
// the result's system holds as many measures as the page lists for the system of that rank
// (a bar too many at a system's end, such as a courtesy signature's stretch taken for a bar,
// makes its system wrong).
#include <QJsonObject>

#include <cstdint>
#include <string>
#include <vector>

namespace cant::pages {

// An exact fraction of a whole note ("3/8", "1", "0"). A fraction with a denominator above
// 4096, a time counted in a score's ticks, is read as the simplest note time within 1/8192 of
// a whole of it (8601/172032, a quintuplet's sixteenth in ticks, is 1/20), when there is one.
struct WholeFraction {
  int64_t num = 0, den = 1;
  static bool Parse(const std::string& text, WholeFraction* out);
  auto operator<=>(const WholeFraction&) const = default;
};

struct MatchCount {
  int truth = 0, result = 0, matched = 0;
  double Precision() const { return result ? double(matched) / result : (truth ? 0.0 : 1.0); }
  double Recall() const { return truth ? double(matched) / truth : 1.0; }
  double F1() const {
    const double p = Precision(), r = Recall();
    return p + r > 0 ? 2 * p * r / (p + r) : 0.0;
  }
  MatchCount& operator+=(const MatchCount& o) {
    truth += o.truth;
    result += o.result;
    matched += o.matched;
    return *this;
  }
  bool operator==(const MatchCount&) const = default;
};

struct NoteScore {
  MatchCount noteheads, notes, rests, measures;
  MatchCount dotted;
  MatchCount grace, cue, unpitched;
  MatchCount systems;  // systems whose bar count is the page's
  NoteScore& operator+=(const NoteScore& o);
  bool Perfect() const;
};

// A measure's notes with every chain of tied notes of one key that runs longer than a breve
// written as one note of its whole length, and every run of breve rests of one voice as one
// rest: a score holds nothing longer than a breve, and writes a longa as two tied breves, a
// longa rest as two breve rests. Other notes and rests stay as they are.
QJsonArray JoinBeyondBreve(const QJsonArray& notes);

// The bars of each system of a page JSON or result: the length of its "measures" list (a
// measure broken across two systems counts in both). Empty when there are no systems or one
// lists no measure (a generated page without music).
std::vector<int> MeasuresPerSystem(const QJsonObject& page);

// Scores `result` (corpus-truth/1 object) against the page JSON `page` (corpus-page/1 with
// "parts", "systems" and "measures"). False with a message when either side is malformed.
bool ScorePageNotes(const QJsonObject& page, const QJsonObject& result, NoteScore* score, std::string* error);

// The page's truth in the result form, its measures renumbered 0..n-1 in page order and
// grouped into the page's systems: what a perfect recogniser would write (the self-check).
QJsonObject PageTruthAsResult(const QJsonObject& page);

// A diagnostic for results that know where a head sits on its staff but not its pitch (no
// clef recognised): every result note with a "staff_step" (0 the bottom line) and no "midi"
// gets the pitch that step has under the clef and key the page's truth has in force at the
// start of that staff on the page. Clef changes and accidentals on the page are not applied.
QJsonObject ResultWithTruthClefs(const QJsonObject& page, const QJsonObject& result);

}  // namespace cant::pages
