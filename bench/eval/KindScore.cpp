/*
 * Scores one recognised result against one page's truth by flattening both into lists of notes and
 * rests and comparing them as multisets of keys. The result's measure indexes are first translated
 * to page measures, so keys from both sides can be compared directly. Each tag found in the truth
 * is then scored on its own against everything read from the result, whatever tags the result
 * carries. Time signatures take a separate path, compared per staff and bar. Scores of several
 * pages can be added together.
 */
#include "KindScore.h"

#include <QJsonArray>

#include <algorithm>
#include <set>
#include <tuple>
#include <vector>

#include "support/pages/NoteScore.h"

namespace cant::eval {

// A tag not yet present starts from zero counts, so scores of pages with different tags can be
// summed.
KindScore& KindScore::operator+=(const KindScore& o) {
  for (const auto& [tag, c] : o.tags) tags[tag] += c;
  timesPrinted += o.timesPrinted;
  timesRead += o.timesRead;
  timesFalse += o.timesFalse;
  return *this;
}

std::string EngraverName(const QJsonObject& page) {
  const QString e = page.value("engraver").toString();
  if (e.contains("LilyPond")) return "LilyPond";
  if (e.contains("MuseScore")) return "MuseScore";
  return "other";
}

namespace {

using pages::WholeFraction;

// A measure of -1 has no page counterpart, and a group of -1 belongs to no tag group.
struct Item {
  bool rest = false;
  int staff = 0, measure = -1, midi = 0;
  WholeFraction onset, dur;
  std::string tag;
  std::string tuplet;  // "5:4" ("" outside a tuplet)
  int group = -1;
};

// Tuplets other than 3:2 are counted under "tuplet-other" as well, whatever their tag says (the
// kinds pages tag every tuplet "tuplet", the seeded pages tag them apart).
bool HasTag(const Item& i, const std::string& tag) {
  // A 5:4 item tagged "tuplet" counts under both tags; with 3:2 or no ratio it counts under
  // "tuplet" alone.
  return i.tag == tag || (tag == "tuplet-other" && i.tag == "tuplet" && !i.tuplet.empty() && i.tuplet != "3:2");
}

std::vector<std::vector<int>> Systems(const QJsonObject& o) {
  std::vector<std::vector<int>> out;
  for (const auto& s : o.value("systems").toArray()) {
    std::vector<int> ms;
    // A malformed entry becomes -1 rather than being dropped, so later measures keep their
    // position.
    for (const auto& m : s.toObject().value("measures").toArray()) ms.push_back(m.toInt(-1));
    out.push_back(std::move(ms));
  }
  return out;
}

// Calls f(staff, measureIndex, measureObject) for every staff measure, staves counted over
// the parts in order.
template <typename F>
void ForEachStaffMeasure(const QJsonObject& score, F f) {
  int staff = 0;
  for (const auto& p : score.value("parts").toArray())
    for (const auto& s : p.toObject().value("staves").toArray()) {
      for (const auto& m : s.toObject().value("measures").toArray()) f(staff, m.toObject().value("index").toInt(-1), m.toObject());
      ++staff;
    }
}

// Result measure index -> page measure index (-1: none), as NoteScore maps them.
std::map<int, int> MapMeasures(const QJsonObject& page, const QJsonObject& result) {
  std::map<int, int> toPage;
  const auto pageSystems = Systems(page), resultSystems = Systems(result);
  // Pairing by position inside each system keeps an extra bar from shifting the systems after it.
  // With page systems {0,1},{2,3} and result systems {0,1,2},{3,4}, result bar 2 maps to -1, 3 to
  // 2 and 4 to 3.
  if (!resultSystems.empty()) {
    std::set<int> taken;
    for (size_t k = 0; k < resultSystems.size(); ++k)
      for (size_t j = 0; j < resultSystems[k].size(); ++j) {
        const int r = resultSystems[k][j];
        if (toPage.count(r)) continue;
        int t = -1;
        // Each page measure is given out once, so two result bars cannot both claim it.
        if (k < pageSystems.size() && j < pageSystems[k].size() && !taken.count(pageSystems[k][j])) t = pageSystems[k][j];
        if (t >= 0) taken.insert(t);
        toPage[r] = t;
      }
    return toPage;
  }
  std::vector<int> pageMeasures, resultMeasures;
  for (const auto& m : page.value("measures").toArray()) pageMeasures.push_back(m.toInt(-1));
  for (const auto& m : result.value("measures").toArray()) resultMeasures.push_back(m.toObject().value("index").toInt(-1));
  // Without a measure list the indexes come from the staves, in order of first appearance; other
  // staves repeat them, hence the duplicate check.
  if (resultMeasures.empty())
    ForEachStaffMeasure(result, [&](int, int idx, const QJsonObject&) {
      if (std::find(resultMeasures.begin(), resultMeasures.end(), idx) == resultMeasures.end()) resultMeasures.push_back(idx);
    });
  for (size_t i = 0; i < resultMeasures.size(); ++i) toPage[resultMeasures[i]] = i < pageMeasures.size() ? pageMeasures[i] : -1;
  return toPage;
}

bool ReadItems(const QJsonObject& score, const std::map<int, int>* toPage, std::vector<Item>* out, std::string* error) {
  bool ok = true;
  ForEachStaffMeasure(score, [&](int staff, int idx, const QJsonObject& m) {
    int measure = idx;
    if (toPage) {
      const auto it = toPage->find(idx);
      measure = it == toPage->end() ? -1 : it->second;
    }
    for (const auto& v : pages::JoinBeyondBreve(m.value("notes").toArray())) {
      const QJsonObject n = v.toObject();
      const QString kind = n.value("kind").toString();
      if (kind != "note" && kind != "tab" && kind != "rest") continue;  // unpitched notes are not tagged
      if (n.value("grace").toBool() || n.value("cue").toBool()) continue;
      Item it;
      it.rest = kind == "rest";
      it.staff = staff;
      it.measure = measure;
      it.midi = it.rest ? 0 : n.value("midi").toInt(-1);
      // A missing value reads as "0". After a failed parse the reading goes on, but the false
      // return makes ScoreKinds give up.
      if (!WholeFraction::Parse(n.value("onset").toString("0").toStdString(), &it.onset) ||
          !WholeFraction::Parse(n.value("dur").toString("0").toStdString(), &it.dur)) {
        *error = "bad onset or duration";
        ok = false;
      }
      it.tag = n.value("tag").toString().toStdString();
      it.tuplet = n.value("tuplet").toString().toStdString();
      it.group = n.value("tag_group").toInt(-1);
      out->push_back(it);
    }
  });
  return ok;
}

using Key = std::tuple<bool, int, int, int64_t, int64_t, int, int64_t, int64_t>;

// The staff is left out for a tag whose notes may be read on either staff of a grand staff.
bool AnyStaff(const std::string& tag) { return tag == "cross-staff"; }

Key ExactKey(const Item& i, bool anyStaff) {
  return {i.rest, anyStaff ? -1 : i.staff, i.measure, i.onset.num, i.onset.den, i.midi, i.dur.num, i.dur.den};
}
// Onset and duration are fixed at 0/1 so that rhythm plays no part. Callers must leave rests out,
// since the key does not tell them from notes.
Key PitchKey(const Item& i, bool anyStaff) { return {false, anyStaff ? -1 : i.staff, i.measure, 0, 1, i.midi, 0, 1}; }

// How many of `wanted` the multiset `have` holds, each item of `have` used once.
int Matches(const std::vector<Key>& wanted, std::map<Key, int> have) {
  int n = 0;
  for (const Key& k : wanted) {
    auto it = have.find(k);
    if (it != have.end() && it->second > 0) {
      --it->second;
      ++n;
    }
  }
  return n;
}

// (time in force as "beats/beat type", whether it changes there) per bar of each staff.
std::map<std::pair<int, int>, std::pair<std::string, bool>> Times(const QJsonObject& score, const std::map<int, int>* toPage) {
  std::map<std::pair<int, int>, std::pair<std::string, bool>> out;
  std::map<int, std::string> last;
  ForEachStaffMeasure(score, [&](int staff, int idx, const QJsonObject& m) {
    std::string time = last[staff];
    if (m.value("time").isObject()) {
      // Going through a variant gives the same text whether the beats are stored as a number or a
      // string.
      const QJsonObject t = m.value("time").toObject();
      time = t.value("beats").toVariant().toString().toStdString() + "/" +
             t.value("beat_type").toVariant().toString().toStdString();
    }
    // A restated time is no change: 4/4, 4/4, 3/4 gives true, false, true.
    const bool change = !time.empty() && time != last[staff];
    // Updated for unmapped bars too, so the time carries on into the next mapped bar.
    last[staff] = time;
    int measure = idx;
    if (toPage) {
      const auto it = toPage->find(idx);
      measure = it == toPage->end() ? -1 : it->second;
    }
    if (measure >= 0) out[{staff, measure}] = {time, change};
  });
  return out;
}

}  // namespace

bool ScoreKinds(const QJsonObject& page, const QJsonObject& result, KindScore* score, std::string* error) {
  *score = {};
  const std::map<int, int> toPage = MapMeasures(page, result);
  std::vector<Item> truth, found;
  if (!ReadItems(page, nullptr, &truth, error)) {
    *error = "page truth: " + *error;
    return false;
  }
  if (!ReadItems(result, &toPage, &found, error)) {
    *error = "result: " + *error;
    return false;
  }
  std::set<std::string> tags;
  for (const Item& i : truth) {
    if (!i.tag.empty()) tags.insert(i.tag);
    if (HasTag(i, "tuplet-other")) tags.insert("tuplet-other");
  }
  for (const std::string& tag : tags) {
    const bool any = AnyStaff(tag);
    std::map<Key, int> exact, pitch;
    for (const Item& i : found) {
      // Rebuilt for each tag because the tag decides whether the staff is part of the key.
      ++exact[ExactKey(i, any)];
      if (!i.rest) ++pitch[PitchKey(i, any)];
    }
    TagCount& c = score->tags[tag];
    std::vector<Key> items, notes;
    std::map<int, std::vector<Key>> groups;
    for (const Item& i : truth) {
      if (!HasTag(i, tag)) continue;
      items.push_back(ExactKey(i, any));
      if (!i.rest) notes.push_back(PitchKey(i, any));
      if (!i.rest && i.group >= 0) groups[i.group].push_back(PitchKey(i, any));
    }
    c.items = int(items.size());
    c.exact = Matches(items, exact);
    c.notes = int(notes.size());
    c.onKey = Matches(notes, pitch);
    c.groups = int(groups.size());
    // A group counts only when complete: three of four notes on key add 0. Each group is matched
    // against the full pool, independently of the others.
    for (const auto& [g, keys] : groups) c.groupsFound += Matches(keys, pitch) == int(keys.size());
  }
  const auto truthTimes = Times(page, nullptr), resultTimes = Times(result, &toPage);
  for (const auto& [cell, t] : truthTimes) {
    const auto it = resultTimes.find(cell);
    if (t.second) {
      ++score->timesPrinted;
      score->timesRead += it != resultTimes.end() && it->second.first == t.first;
    }
  }
  // A result change where the truth has none, to another time than the truth's in force.
  for (const auto& [cell, r] : resultTimes) {
    if (!r.second) continue;
    const auto it = truthTimes.find(cell);
    // If the truth turns to 3/4 in bar 5 and the result in bar 6, bar 6 already has 3/4 in force
    // and is not false. A bar with no truth entry makes the change false.
    if (it == truthTimes.end() || (!it->second.second && it->second.first != r.first)) ++score->timesFalse;
  }
  return true;
}

}  // namespace cant::eval
