/*
 * Measures how well a recognised score agrees with a page's ground truth by turning both JSON
 * trees into flat lists of notes and rests and counting equal keys. ScorePageNotes first maps
 * result measures onto page measures, then passes each measure's notes through JoinBeyondBreve and
 * ReadItem, and finally counts matches per kind, per staff measure and per system. Times go
 * through WholeFraction::Parse, which leaves them in lowest terms, so equal times compare equal
 * member by member. PageTruthAsResult and ResultWithTruthClefs build JSON in the result form that
 * can be given to ScorePageNotes.
 */
#include "support/pages/NoteScore.h"

#include <QJsonArray>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <tuple>
#include <vector>

namespace cant::pages {

namespace {

// A score times its notes in whole ticks (a double whole note is 0x54000 of them), which hold
// every power-of-two value and the thirds and sevenths of them but no fifth: a quintuplet's
// sixteenth is 8601 ticks where the page means 1/20 of a whole, and each of its notes ends a
// fraction of a tick early. A time whose denominator is a tick count of that size (above 4096)
// is therefore read as the simplest note time (a power of two times 1, 3, 5, 7, 9, 11, 13 or 15,
// at most 4096) within 1/8192 of a whole note of it, when there is one. Times with small
// denominators, every time a page's truth writes, are kept as they stand.
void SnapTickTime(WholeFraction* f) {
  // Both limits are denominators: times up to den 4096 are left alone, and a candidate may differ
  // by at most 1/8192 of a whole note.
  constexpr int64_t kLargest = 4096, kTolerance = 8192;
  if (f->den <= kLargest) return;
  static const std::vector<int64_t> denominators = [] {
    std::vector<int64_t> d;
    for (int64_t odd = 1; odd <= 15; odd += 2)
      for (int64_t v = odd; v <= kLargest; v *= 2) d.push_back(v);
    std::sort(d.begin(), d.end());
    d.erase(std::unique(d.begin(), d.end()), d.end());
    return d;
  }();
  // Denominators are tried in ascending order and the first hit wins, which makes the answer the
  // simplest one. For 8601/172032 and d = 20, scaled is 172020, k rounds up to 1 and diff is 12;
  // 12 * 8192 = 98304 is below 172032 * 20, so the time becomes 1/20.
  for (const int64_t d : denominators) {
    // The nearest multiple k/d, and whether |num/den - k/d| <= 1/kTolerance.
    const int64_t scaled = f->num * d;
    int64_t k = scaled / f->den;
    if (2 * (scaled - k * f->den) >= f->den) ++k;
    const int64_t diff = std::abs(scaled - k * f->den);  // |x - k/d| = diff / (den * d)
    // The test |x - k/d| <= 1/8192 is multiplied out by den * d * 8192, so it stays in integers
    // and has no rounding of its own.
    if (diff * kTolerance <= f->den * d) {
      const int64_t g = std::gcd(k < 0 ? -k : k, d);
      f->num = g ? k / g : 0;
      f->den = g ? d / g : 1;
      return;
    }
  }
}

}  // namespace

// Accepts "n" or "n/d" with a positive d and reduces it, so "6/8" gives 3/4. Empty text, trailing
// characters and numbers out of range return false, and *out is then left as it was. The reduction
// matters because WholeFraction compares num and den separately: an unreduced 2/4 would differ
// from 1/2.
bool WholeFraction::Parse(const std::string& text, WholeFraction* out) {
  const auto slash = text.find('/');
  try {
    size_t used = 0;
    const std::string a = text.substr(0, slash);
    // stoll throws when there are no digits or the value does not fit; the catch below turns that
    // into false. Comparing used with the length rejects text such as "3x", which stoll alone
    // would accept as 3.
    int64_t num = std::stoll(a, &used);
    if (used != a.size()) return false;
    int64_t den = 1;
    if (slash != std::string::npos) {
      const std::string b = text.substr(slash + 1);
      den = std::stoll(b, &used);
      if (used != b.size() || den <= 0) return false;
    }
    const int64_t g = std::gcd(num < 0 ? -num : num, den);
    out->num = g ? num / g : 0;
    out->den = g ? den / g : 1;
    SnapTickTime(out);
    return true;
  } catch (...) {
    return false;
  }
}

// Starting from each entry not yet absorbed, follows the chain of entries that begin exactly where
// the last one ends, and adds up their lengths. Only a total above two whole notes rewrites the
// first entry and drops the others: two tied breves become one note of "4", while two tied halves
// stay two notes.
QJsonArray JoinBeyondBreve(const QJsonArray& notes) {
  const auto time = [](const QJsonObject& n, const char* key) {
    WholeFraction f;
    return WholeFraction::Parse(n.value(key).toString("0").toStdString(), &f) ? f : WholeFraction{-1, 1};
  };
  const auto ties = [](const QJsonObject& n, const char* end) { return n.value("tie").toArray().contains(QString(end)); };
  const auto sum = [](const WholeFraction& a, const WholeFraction& b) {
    // The common denominator is the least common multiple, and the sum is reduced again so that it
    // can be compared with a parsed onset: 1/4 + 1/4 must come out as 1/2, not 2/4.
    const int64_t den = a.den * b.den / std::gcd(a.den, b.den);
    WholeFraction f{a.num * (den / a.den) + b.num * (den / b.den), den};
    const int64_t g = std::gcd(f.num < 0 ? -f.num : f.num, f.den);
    if (g > 1) f.num /= g, f.den /= g;
    return f;
  };
  std::vector<QJsonObject> list;
  for (const auto& v : notes) list.push_back(v.toObject());
  std::vector<bool> gone(list.size(), false);
  QJsonArray out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (gone[i]) continue;
    QJsonObject n = list[i];
    std::vector<size_t> chain{i};
    WholeFraction end = sum(time(n, "onset"), time(n, "dur"));
    WholeFraction length = time(n, "dur");
    const bool rest = n.value("kind").toString() == "rest";
    const WholeFraction breve{2, 1};
    // Tests whether entry j continues the chain whose last link is at. A note needs the same midi,
    // a tie start on the last link and a tie stop on j. Rests carry no ties, so they need the same
    // voice and a breve on both sides.
    const auto follows = [&](size_t at, size_t j) {
      const QJsonObject& m = list[j];
      if (time(m, "onset") != end) return false;
      if (rest)
        return m.value("kind").toString() == "rest" && m.value("voice") == n.value("voice") && time(m, "dur") == breve &&
               time(list[at], "dur") == breve;
      return m.value("kind").toString() == "note" && m.value("midi") == n.value("midi") && ties(list[at], "start") &&
             ties(m, "stop");
    };
    // The loop runs only for notes and rests; other kinds pass through unchanged. Excluding
    // entries already in the chain also guarantees an end: tied notes of zero length at one onset
    // would otherwise follow each other for ever.
    for (size_t at = i; rest || n.value("kind").toString() == "note";) {
      size_t next = list.size();
      for (size_t j = 0; j < list.size() && next == list.size(); ++j)
        if (!gone[j] && j != at && std::find(chain.begin(), chain.end(), j) == chain.end() && follows(at, j)) next = j;
      if (next == list.size()) break;
      chain.push_back(next);
      length = sum(length, time(list[next], "dur"));
      end = sum(end, time(list[next], "dur"));
      at = next;
    }
    // A chain that fails this test is not marked gone, so its later links are still written out
    // when the outer loop reaches them.
    if (chain.size() > 1 && length.num > 2 * length.den) {
      for (size_t k : chain) gone[k] = true;
      n["dur"] = length.den == 1 ? QString::number(length.num) : QString("%1/%2").arg(length.num).arg(length.den);
      // The old tie, type and dots describe only the first link. Without them, and with no tuplet
      // entry, ItemDots judges the joined length instead: a breve tied to a whole becomes "3" and
      // counts as one dot.
      n.remove("tie");
      n.remove("type");
      n.remove("dots");
    }
    out.append(n);
  }
  return out;
}

// Adds the raw counts of another score, so precision and recall taken from the sum weigh every
// item equally instead of averaging the ratios of pages.
NoteScore& NoteScore::operator+=(const NoteScore& o) {
  noteheads += o.noteheads;
  notes += o.notes;
  rests += o.rests;
  dotted += o.dotted;
  measures += o.measures;
  grace += o.grace;
  cue += o.cue;
  unpitched += o.unpitched;
  systems += o.systems;
  return *this;
}

// Both comparisons are needed: matched below truth means something was missed, matched below
// result means something was added. A score with all counts at zero is perfect.
bool NoteScore::Perfect() const {
  for (const MatchCount* m : {&noteheads, &notes, &rests, &dotted, &measures, &grace, &cue, &unpitched, &systems})
    if (m->matched != m->truth || m->matched != m->result) return false;
  return true;
}

namespace {

enum class Kind { Note, Rest, Grace, Cue, Unpitched };

// One note or rest detached from its JSON. The key functions in ScorePageNotes pick the fields
// that must agree for a given count.
struct Item {
  int staff = 0;
  int measure = 0;  // truth measure index; -1 for a result item that maps onto no page measure
  Kind kind = Kind::Note;
  int midi = 0;
  WholeFraction onset, dur;
  int dots = 0;
};

// Dots an item shows: its own "dots"; an item that names its note type without dots has none;
// otherwise its duration tells (3/2 of a plain value is one dot, 7/4 two). Tuplet durations
// never reduce to a numerator of 3 or 7 unless the tuplet names its type.
int ItemDots(const QJsonObject& n, const WholeFraction& dur) {
  if (n.contains("dots")) return n.value("dots").toInt();
  if (n.contains("type") || n.contains("tuplet")) return 0;
  // Relies on the reduced fraction: a duration written "6/16" arrives here as 3/8 and gives one
  // dot, and 7/16 gives two.
  if (dur.num == 3) return 1;
  if (dur.num == 7) return 2;
  return 0;
}

using Key = std::tuple<int, int, int, int64_t, int64_t, int64_t, int64_t>;

// Fills an Item from one JSON entry; measure is expected in page numbering, or -1. An unknown kind
// or an unreadable time returns false with a message, while a missing onset or duration reads as
// 0.
bool ReadItem(const QJsonObject& n, int staff, int measure, Item* out, std::string* error) {
  const std::string kind = n.value("kind").toString().toStdString();
  if (kind == "rest")
    out->kind = Kind::Rest;
  else if (kind == "unpitched")
    out->kind = Kind::Unpitched;
  else if (kind == "note" || kind == "tab")  // a fret number on a tablature staff is a note
    out->kind = Kind::Note;
  else {
    *error = "note of unknown kind \"" + kind + "\"";
    return false;
  }
  // Cue is decided first and overrides every kind, rests included. Grace then applies only to what
  // is still a plain note, so a cue grace note counts as a cue and keeps its duration.
  if (n.value("cue").toBool()) out->kind = Kind::Cue;
  if (out->kind == Kind::Note && n.value("grace").toBool()) out->kind = Kind::Grace;
  out->staff = staff;
  out->measure = measure;
  // Rests and unpitched notes get 0 whatever their JSON says, so a stray midi value cannot spoil
  // the keys that include it.
  out->midi = (kind == "note" || kind == "tab") ? n.value("midi").toInt() : 0;
  if (!WholeFraction::Parse(n.value("onset").toString("0").toStdString(), &out->onset) ||
      !WholeFraction::Parse(n.value("dur").toString("0").toStdString(), &out->dur)) {
    *error = "bad onset or duration";
    return false;
  }
  out->dots = ItemDots(n, out->dur);
  if (out->kind == Kind::Grace) out->dur = {};  // grace notes take no time
  return true;
}

// Calls f(staff, measureIndex, measureObject) for every staff measure of a corpus-truth/1
// parts array; returns the number of staves.
template <typename F>
int ForEachStaffMeasure(const QJsonArray& parts, F f) {
  // The number runs on across parts: with two staves in the first part, the second part starts at
  // staff 2. Truth and result staves are therefore paired by rank alone.
  int staff = 0;
  for (const auto& p : parts) {
    for (const auto& s : p.toObject().value("staves").toArray()) {
      for (const auto& m : s.toObject().value("measures").toArray()) {
        const QJsonObject mo = m.toObject();
        f(staff, mo.value("index").toInt(-1), mo);
      }
      ++staff;
    }
  }
  return staff;
}

// Reads the measure indices of each system in order. A system without measures keeps an empty
// entry, so the ranks of the systems after it do not shift.
std::vector<std::vector<int>> Systems(const QJsonObject& o) {
  std::vector<std::vector<int>> out;
  for (const auto& s : o.value("systems").toArray()) {
    std::vector<int> ms;
    for (const auto& m : s.toObject().value("measures").toArray()) ms.push_back(m.toInt(-1));
    out.push_back(std::move(ms));
  }
  return out;
}

// Size of the multiset intersection: each element of a can be used once. With a = {60, 60, 62} and
// b = {60, 60, 60} the result is 2, and the third 60 stays unmatched.
template <typename K>
int CountMatches(const std::vector<K>& a, const std::vector<K>& b) {
  std::map<K, int> left;
  for (const auto& k : a) ++left[k];
  int matched = 0;
  for (const auto& k : b) {
    auto it = left.find(k);
    if (it != left.end() && it->second > 0) {
      --it->second;
      ++matched;
    }
  }
  return matched;
}

}  // namespace

std::vector<int> MeasuresPerSystem(const QJsonObject& page) {
  std::vector<int> bars;
  for (const auto& s : page.value("systems").toArray()) {
    const int n = int(s.toObject().value("measures").toArray().size());
    if (n == 0) return {};
    bars.push_back(n);
  }
  return bars;
}

// Clears *score, then fills it from both sides. Malformed input returns false before any item is
// counted. error must point to a string, as it is written on failure.
bool ScorePageNotes(const QJsonObject& page, const QJsonObject& result, NoteScore* score, std::string* error) {
  *score = {};
  std::string err;

  // Result measure -> page measure.
  std::map<int, int> toPage;
  // Bars are paired by system rank and position. If the page has {0,1,2},{3,4,5} and the result
  // {0,1},{2,3,4}, result bar 2 maps to page bar 3: page bar 2 is missed, but the second system
  // stays aligned.
  const auto pageSystems = Systems(page);
  const auto resultSystems = Systems(result);
  if (!resultSystems.empty()) {
    // Each page measure is given to one result measure at most. If page systems {0,1},{1,2} share
    // a broken measure and the result has {0,1},{2,3}, result bar 2 finds page bar 1 taken and
    // gets -1, while bar 3 still maps to 2.
    std::set<int> taken;
    for (size_t k = 0; k < resultSystems.size(); ++k)
      for (size_t j = 0; j < resultSystems[k].size(); ++j) {
        const int r = resultSystems[k][j];
        if (toPage.count(r)) continue;
        int t = -1;
        if (k < pageSystems.size() && j < pageSystems[k].size() && !taken.count(pageSystems[k][j]))
          t = pageSystems[k][j];
        if (t >= 0) taken.insert(t);
        toPage[r] = t;
      }
  } else {
    // Without systems the pairing is by overall order. The result's order comes from its
    // "measures" list or, when that is empty, from the first appearance of each index in its
    // parts. Surplus result measures map to -1.
    std::vector<int> pageMeasures;
    for (const auto& m : page.value("measures").toArray()) pageMeasures.push_back(m.toInt(-1));
    std::vector<int> resultMeasures;
    for (const auto& m : result.value("measures").toArray()) resultMeasures.push_back(m.toObject().value("index").toInt(-1));
    if (resultMeasures.empty())
      ForEachStaffMeasure(result.value("parts").toArray(), [&](int, int idx, const QJsonObject&) {
        if (std::find(resultMeasures.begin(), resultMeasures.end(), idx) == resultMeasures.end())
          resultMeasures.push_back(idx);
      });
    for (size_t i = 0; i < resultMeasures.size(); ++i)
      toPage[resultMeasures[i]] = i < pageMeasures.size() ? pageMeasures[i] : -1;
  }

  // Items of both sides, and the staff measures each side has.
  std::vector<Item> truth, found;
  std::set<std::pair<int, int>> truthCells, resultCells;
  int resultCellCount = 0;
  bool ok = true;
  ForEachStaffMeasure(page.value("parts").toArray(), [&](int staff, int idx, const QJsonObject& m) {
    truthCells.insert({staff, idx});
    // Both sides go through the same joining, so a longa written as one note matches one written
    // as two tied breves.
    for (const auto& n : JoinBeyondBreve(m.value("notes").toArray())) {
      Item it;
      if (!ReadItem(n.toObject(), staff, idx, &it, &err)) ok = false;
      truth.push_back(it);
    }
  });
  if (!ok) {
    *error = "page truth: " + err;
    return false;
  }
  ForEachStaffMeasure(result.value("parts").toArray(), [&](int staff, int idx, const QJsonObject& m) {
    auto it = toPage.find(idx);
    const int t = it == toPage.end() ? -1 : it->second;
    // Counts unmapped measures too, so that surplus bars lower the measure precision, whereas
    // resultCells holds only those with a page measure.
    ++resultCellCount;
    if (t >= 0) resultCells.insert({staff, t});
    for (const auto& n : JoinBeyondBreve(m.value("notes").toArray())) {
      Item i;
      if (!ReadItem(n.toObject(), staff, t, &i, &err)) ok = false;
      found.push_back(i);
    }
  });
  if (!ok) {
    *error = "result: " + err;
    return false;
  }

  // Result items in a measure that maps onto no page measure carry measure -1, which no
  // truth item has: they count as extra.
  auto count = [&](Kind kind, MatchCount* mc, auto key) {
    using K = decltype(key(Item{}));
    // Keys of one kind are collected from both sides and compared as multisets, so the order of
    // notes in the JSON has no influence.
    std::vector<K> a, b;
    for (const auto& i : truth)
      if (i.kind == kind) a.push_back(key(i));
    for (const auto& i : found)
      if (i.kind == kind) b.push_back(key(i));
    mc->truth += int(a.size());
    mc->result += int(b.size());
    mc->matched += CountMatches(a, b);
  };
  // Leaves time out on purpose of the key: a note with the right pitch but the wrong duration
  // still matches under noteheads and fails only under notes.
  auto pitchKey = [](const Item& i) { return std::make_tuple(i.staff, i.measure, i.midi); };
  auto noteKey = [](const Item& i) {
    return std::make_tuple(i.staff, i.measure, i.onset.num, i.onset.den, i.midi, i.dur.num, i.dur.den);
  };
  auto restKey = [](const Item& i) { return std::make_tuple(i.staff, i.measure, i.onset.num, i.onset.den, i.dur.num, i.dur.den); };
  count(Kind::Note, &score->noteheads, pitchKey);
  count(Kind::Note, &score->notes, noteKey);
  count(Kind::Rest, &score->rests, restKey);
  {
    // Dotted notes and rests, each matched as a note or rest with the same dot count.
    auto dottedKey = [](const Item& i) {
      return std::make_tuple(int(i.kind), i.staff, i.measure, i.onset.num, i.onset.den, i.midi, i.dur.num, i.dur.den,
                             i.dots);
    };
    // Each side lists only its own dotted items. A dot the result missed lowers recall, and a dot
    // it invented lowers precision.
    std::vector<decltype(dottedKey(Item{}))> a, b;
    for (const auto& i : truth)
      if ((i.kind == Kind::Note || i.kind == Kind::Rest) && i.dots > 0) a.push_back(dottedKey(i));
    for (const auto& i : found)
      if ((i.kind == Kind::Note || i.kind == Kind::Rest) && i.dots > 0) b.push_back(dottedKey(i));
    score->dotted.truth += int(a.size());
    score->dotted.result += int(b.size());
    score->dotted.matched += CountMatches(a, b);
  }
  count(Kind::Grace, &score->grace, pitchKey);
  count(Kind::Cue, &score->cue, noteKey);
  count(Kind::Unpitched, &score->unpitched, restKey);

  // Staff measures exactly right.
  std::map<std::pair<int, int>, std::vector<Key>> truthByCell, resultByCell;
  // Staff and measure are missing here because they are the map key. Dots are not compared either;
  // the last slot is a constant 0.
  auto fullKey = [](const Item& i) {
    return Key{int(i.kind), i.midi, i.onset.num, i.onset.den, i.dur.num, i.dur.den, 0};
  };
  for (const auto& i : truth) truthByCell[{i.staff, i.measure}].push_back(fullKey(i));
  for (const auto& i : found)
    if (i.measure >= 0) resultByCell[{i.staff, i.measure}].push_back(fullKey(i));
  // Bars per system, the result's k-th system against the page's.
  const std::vector<int> truthBars = MeasuresPerSystem(page);
  // truthBars is empty when any page system lists no measure; then no system can match and every
  // result system counts as extra.
  score->systems.truth = int(truthBars.size());
  score->systems.result = int(resultSystems.size());
  for (size_t k = 0; k < truthBars.size() && k < resultSystems.size(); ++k)
    score->systems.matched += int(resultSystems[k].size()) == truthBars[k];

  score->measures.truth = int(truthCells.size());
  score->measures.result = resultCellCount;
  for (const auto& cell : truthCells) {
    // Needed for empty measures: without it, a page measure with no notes that the result lacks
    // altogether would compare as two empty lists and count as right.
    if (!resultCells.count(cell)) continue;
    auto a = truthByCell[cell];
    auto b = resultByCell[cell];
    // Sorting makes the comparison independent of the order in which each side lists simultaneous
    // notes.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    if (a == b) ++score->measures.matched;
  }
  return true;
}

// Renumbers by position in the page's "measures" list: for 12, 13, 14 a system holding {13, 14}
// becomes {1, 2}. An index not in that list becomes -1. The notes themselves are copied unchanged.
QJsonObject PageTruthAsResult(const QJsonObject& page) {
  std::map<int, int> renumber;
  QJsonArray measures;
  for (const auto& m : page.value("measures").toArray()) {
    const int t = m.toInt(-1);
    const int r = int(renumber.size());
    renumber[t] = r;
    measures.append(QJsonObject{{"index", r}});
  }
  QJsonArray systems;
  for (const auto& s : page.value("systems").toArray()) {
    QJsonArray ms;
    for (const auto& m : s.toObject().value("measures").toArray()) ms.append(renumber.count(m.toInt(-1)) ? renumber[m.toInt(-1)] : -1);
    systems.append(QJsonObject{{"measures", ms}});
  }
  QJsonArray parts;
  for (const auto& p : page.value("parts").toArray()) {
    QJsonObject po = p.toObject();
    QJsonArray staves;
    for (const auto& s : po.value("staves").toArray()) {
      QJsonObject so = s.toObject();
      QJsonArray ms;
      for (const auto& m : so.value("measures").toArray()) {
        QJsonObject mo = m.toObject();
        const int t = mo.value("index").toInt(-1);
        mo["index"] = renumber.count(t) ? renumber[t] : -1;
        ms.append(mo);
      }
      so["measures"] = ms;
      staves.append(so);
    }
    po["staves"] = staves;
    parts.append(po);
  }
  return QJsonObject{{"format", "corpus-truth/1"}, {"measures", measures}, {"systems", systems}, {"parts", parts}};
}

namespace {

// Clef and key in force at the start of a staff on the page: the first of its measures that
// names them.
struct StaffContext {
  int bottomLine = 30;  // diatonic index (C4 = 28) of the bottom line; treble when none given
  int fifths = 0;
};

// Clef and key are searched for separately and may come from different measures; the first of each
// wins, and later changes are ignored.
StaffContext ReadStaffContext(const QJsonObject& staff) {
  StaffContext c;
  bool clef = false, key = false;
  for (const auto& m : staff.value("measures").toArray()) {
    const QJsonObject mo = m.toObject();
    if (!clef && mo.contains("clef")) {
      const QJsonObject k = mo.value("clef").toObject();
      const QString sign = k.value("sign").toString();
      const int line = k.value("line").toInt(sign == "F" ? 4 : sign == "C" ? 3 : 2);
      const int reference = sign == "F" ? 24 : sign == "C" ? 28 : 32;  // F3, C4, G4
      c.bottomLine = reference - 2 * (line - 1) + 7 * k.value("octave_change").toInt(0);
      clef = true;
    }
    if (!key && mo.contains("key")) {
      c.fifths = mo.value("key").toObject().value("fifths").toInt(0);
      key = true;
    }
    if (clef && key) break;
  }
  return c;
}

// Converts a staff step to a midi key using the clef and key signature. In treble with one sharp,
// step 1 has index 31, so letter 3 (F) in octave 4, and the result is 5 * 12 + 5 + 1 = 66.
int PitchOfStep(const StaffContext& c, int staffStep) {
  static const int semitones[] = {0, 2, 4, 5, 7, 9, 11};
  static const int sharpOrder[] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
  static const int flatOrder[] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F
  const int index = c.bottomLine + staffStep;
  // The second modulo keeps the letter within 0..6 for negative indices as well, so the octave
  // division below is exact: index -1 gives letter 6 in octave -1.
  const int letter = ((index % 7) + 7) % 7;
  const int octave = (index - letter) / 7;
  int alter = 0;
  for (int k = 0; k < std::min(7, std::abs(c.fifths)); ++k)
    if ((c.fifths > 0 ? sharpOrder[k] : flatOrder[k]) == letter) alter = c.fifths > 0 ? 1 : -1;
  return (octave + 1) * 12 + semitones[letter] + alter;
}

}  // namespace

// Pairs staves by running number across all parts, as the scoring does. Result staves beyond the
// page's get the default context, treble without accidentals. The input is not changed.
QJsonObject ResultWithTruthClefs(const QJsonObject& page, const QJsonObject& result) {
  std::vector<StaffContext> contexts;
  for (const auto& p : page.value("parts").toArray())
    for (const auto& st : p.toObject().value("staves").toArray()) contexts.push_back(ReadStaffContext(st.toObject()));
  // Starting from a copy keeps the other fields, such as systems and measures, which the scoring
  // needs for its mapping.
  QJsonObject out = result;
  QJsonArray parts;
  size_t staffIndex = 0;
  for (const auto& p : result.value("parts").toArray()) {
    QJsonObject po = p.toObject();
    QJsonArray staves;
    for (const auto& st : po.value("staves").toArray()) {
      QJsonObject so = st.toObject();
      const StaffContext c = staffIndex < contexts.size() ? contexts[staffIndex] : StaffContext{};
      ++staffIndex;
      QJsonArray measures;
      for (const auto& m : so.value("measures").toArray()) {
        QJsonObject mo = m.toObject();
        QJsonArray notes;
        for (const auto& n : mo.value("notes").toArray()) {
          QJsonObject no = n.toObject();
          // A pitch already present is kept, and entries of kind "tab" are left alone.
          if (no.value("kind").toString() == "note" && !no.contains("midi") && no.contains("staff_step"))
            no["midi"] = PitchOfStep(c, no.value("staff_step").toInt());
          notes.append(no);
        }
        mo["notes"] = notes;
        measures.append(mo);
      }
      so["measures"] = measures;
      staves.append(so);
    }
    // Qt's JSON objects and arrays hold values, so each changed level has to be stored back into
    // its parent, from the note up to the parts.
    po["staves"] = staves;
    parts.append(po);
  }
  out["parts"] = parts;
  return out;
}

}  // namespace cant::pages
