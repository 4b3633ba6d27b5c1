// cant-eval: runs recognition on a set of test pages and compares it with their ground truth,
// stage by stage, as far as recognition exists.
//
//   cant-eval [--pages INDEX.json] [--only SUBSTRING] [--tracking] [--truth-as-result] [--records] [--quiet]
//             [--text-only] [--text-lines] [--set tune|heldout|real-tune|real-heldout]
//
// INDEX.json lists the pages (default: tests/data/pages/index.json). For every stage it prints
// one table (a row per page) and one summary line, then pages per second. A stage whose
// recogniser is not built prints "not available". --tracking detects staves by tracking
// instead of projection (the program's setting 531). --truth-as-result feeds the ground truth
// back as the recognition result, which checks the evaluator itself (every score must be
// perfect). --records prints the stave records the barline stage was given beside the truth.
// A tilted page is turned back and read again, as the program does; its truth is turned with it.
// --results DIR scores the recognised scores that cant-recognize wrote as DIR/<page>.json
// (corpus-truth/1) note by note against every page with an exact measure map; a degraded page
// takes its clean page's truth; on pages whose staves have the truth's bar counts it also scores
// the time signature and clef in force per staff-bar. --truth-clefs gives the result's heads that carry a staff
// step but no pitch (no clef recognised) the pitch of that step under the truth's clef and
// key: a diagnostic of heads, steps and bars while clefs are not recognised.
// The text stage reads the text in the bands around the detected staves and compares it with
// the pages' text truth (TextStage.h); --text-only runs it alone, --text-lines prints every
// read line and every truth line beside the words read for it.
// The index's page sets (entries with "set") are read only when asked for with --set NAME, and
// then alone: the seeded sets tune and heldout, and the sets of music by others real-tune and
// real-heldout. A held-out set (a name ending in "heldout") is for measuring: only summary lines
// are printed (no page rows, no per-page listings), so no one tunes on its pages.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KindScore.h"
#include "NoteheadStage.h"
#include "TextStage.h"
#include "Recognisers.h"
#include "support/pages/NoteScore.h"
#include "support/pages/PageTruth.h"

namespace fs = std::filesystem;
using namespace cant;
using namespace cant::eval;
using pages::PageGeometry;
using pages::PageRecord;

namespace {

struct PageEntry {
  std::string name;
  std::string kind;
  PageRecord record;
  int clean_staves = -1;  // a degraded page without geometry: the staves of its clean page
  std::string root;       // the folder the page's relative paths start from
};

// A held-out page set is measured, never looked at page by page.
bool IsHeldOut(const std::string& set) {
  static const std::string tail = "heldout";
  return set.size() >= tail.size() && set.compare(set.size() - tail.size(), tail.size(), tail) == 0;
}

bool LoadIndex(const std::string& index, const std::string& only, const std::string& set, std::vector<PageEntry>* out,
               std::string* err) {
  QFile f(QString::fromStdString(index));
  if (!f.open(QIODevice::ReadOnly)) {
    *err = "cannot open " + index;
    return false;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
  if (!doc.isObject()) {
    *err = index + ": not a JSON object";
    return false;
  }
  const fs::path base = fs::path(index).parent_path();
  for (const auto& v : doc.object().value("pages").toArray()) {
    const QJsonObject o = v.toObject();
    const std::string json = o.value("json").toString().toStdString();
    if (!only.empty() && json.find(only) == std::string::npos) continue;
    // A seeded set's pages are read only when that set is asked for, and then alone.
    if (o.value("set").toString().toStdString() != set) continue;
    const std::string root = (base / o.value("root").toString().toStdString()).string();
    std::string e;
    auto rec = pages::ReadPageRecord((base / json).string(), root, &e);
    if (!rec) {
      std::fprintf(stderr, "skipped: %s\n", e.c_str());
      continue;
    }
    int cleanStaves = -1;
    const std::string clean = rec->raw.value("clean_page").toString().toStdString();
    if (!rec->geometry && !clean.empty()) {
      auto c = pages::ReadPageRecord((fs::path(root) / clean).string(), root, &e);
      if (c && c->geometry) cleanStaves = int(c->geometry->staves.size());
    }
    out->push_back({fs::path(json).replace_extension().string(), o.value("kind").toString().toStdString(),
                    std::move(*rec), cleanStaves, root});
  }
  return true;
}

// ---------------------------------------------------------------- truth as a result

class TruthStaves : public IStaveRecogniser {
 public:
  explicit TruthStaves(const PageGeometry** g) : g_(g) {}
  std::string Name() const override { return "ground truth (self-check)"; }
  bool FindStaves(const PageInput&, std::vector<FoundStave>* out) override {
    for (const auto& s : (*g_)->staves) {
      FoundStave f;
      f.left = int(std::floor(s.left));
      f.right = int(std::ceil(s.right));
      f.spacing = s.spacing;
      for (int k = 0; k < 5; ++k) {
        FoundStave::Sample sm;
        sm.x = int(s.left + (s.right - s.left) * k / 4);
        for (size_t i = 0; i < s.lines.size(); ++i) sm.line_y.push_back(int(std::floor(s.LineY(i, sm.x))));
        f.samples.push_back(sm);
      }
      out->push_back(f);
    }
    return true;
  }

 private:
  const PageGeometry** g_;
};

class TruthBarlines : public IBarlineRecogniser {
 public:
  explicit TruthBarlines(const PageGeometry** g) : g_(g), staves_(g) {}
  std::string Name() const override { return "ground truth (self-check)"; }
  bool FindBarlines(const PageInput& page, std::vector<FoundStave>* staves, std::vector<FoundBarline>* out) override {
    staves_.FindStaves(page, staves);
    for (int s = 0; s < int((*g_)->staves.size()); ++s)
      for (const size_t i : pages::BarlineEntriesOf(**g_, s)) {
        const auto& b = (*g_)->barlines[i];
        out->push_back({s, int(std::floor(b.box.left)), int(std::floor(b.box.top)), int(std::ceil(b.box.right)),
                        int(std::ceil(b.box.bottom)), b.stroke == "thick"});
      }
    return true;
  }

 private:
  const PageGeometry** g_;
  TruthStaves staves_;
};

// ---------------------------------------------------------------- matching

double MidY(const FoundStave& f, size_t line) {
  // Line centre at the stave's middle sample, in continuous units.
  if (f.samples.empty()) return 0;
  const auto& s = f.samples[f.samples.size() / 2];
  return line < s.line_y.size() ? s.line_y[line] + 0.5 : 0;
}

struct StaveMatch {
  int expected = 0, found = 0, matched = 0, line_count_ok = 0;
  // Over every sample inside the truth stave's extent of the staves matched with the right
  // line count: lines whose centre lies within 2 px of the truth; staves whose spacing lies
  // within 1 px of it (staves of two lines or more that report a spacing).
  int lines_checked = 0, lines_near = 0, spacing_checked = 0, spacing_near = 0;
  double line_err_sum = 0;
  int line_err_n = 0;
  double line_err_max = 0;
  std::vector<int> truth_of_found;  // per found stave: matched truth index or -1
};

StaveMatch MatchStaves(const PageGeometry& g, const std::vector<FoundStave>& found) {
  StaveMatch m;
  m.expected = int(g.staves.size());
  m.found = int(found.size());
  m.truth_of_found.assign(found.size(), -1);
  std::vector<bool> used(g.staves.size(), false);
  for (size_t fi = 0; fi < found.size(); ++fi) {
    const FoundStave& f = found[fi];
    if (f.samples.empty() || f.samples[f.samples.size() / 2].line_y.empty()) continue;
    const int x = f.samples[f.samples.size() / 2].x;
    const double fy0 = MidY(f, 0), fy1 = MidY(f, f.samples[f.samples.size() / 2].line_y.size() - 1);
    // The truth stave whose extent holds the found stave's middle, horizontally and vertically.
    int best = -1;
    double bestD = 1e9;
    for (size_t ti = 0; ti < g.staves.size(); ++ti) {
      const auto& t = g.staves[ti];
      if (used[ti] || x < t.left - 1 || x > t.right + 1) continue;
      const double d = std::abs((fy0 + fy1) / 2 - (t.LineY(0, x) + t.LineY(t.lines.size() - 1, x)) / 2);
      if (d < std::max(t.spacing, 8.0) && d < bestD) {  // a one-line stave has no spacing
        bestD = d;
        best = int(ti);
      }
    }
    if (best < 0) continue;
    used[size_t(best)] = true;
    m.truth_of_found[fi] = best;
    ++m.matched;
    const auto& t = g.staves[size_t(best)];
    const auto& s = f.samples[f.samples.size() / 2];
    if (s.line_y.size() == t.lines.size()) {
      ++m.line_count_ok;
      for (size_t i = 0; i < t.lines.size(); ++i) {
        const double e = std::abs(s.line_y[i] + 0.5 - t.LineY(i, s.x));
        m.line_err_sum += e;
        m.line_err_max = std::max(m.line_err_max, e);
        ++m.line_err_n;
      }
      for (const auto& sample : f.samples) {
        if (sample.x < t.left || sample.x > t.right || sample.line_y.size() != t.lines.size()) continue;
        for (size_t i = 0; i < t.lines.size(); ++i) {
          ++m.lines_checked;
          m.lines_near += std::abs(sample.line_y[i] + 0.5 - t.LineY(i, sample.x)) <= 2.0;
        }
      }
      if (t.lines.size() >= 2 && f.spacing > 0) {
        ++m.spacing_checked;
        m.spacing_near += std::abs(f.spacing - t.spacing) <= 1.0;
      }
    }
  }
  return m;
}

struct BarMatch {
  int expected = 0, found = 0, matched = 0, kind_ok = 0;
};

// Truth strokes become one entry per stave they cross, as the barline tables hold them.
BarMatch MatchBarlines(const PageGeometry& g, const StaveMatch& sm, const std::vector<FoundBarline>& found) {
  struct Entry {
    int stave;
    double cx, tol;
    bool thick;
    bool used = false;
  };
  std::vector<Entry> truth;
  for (int s = 0; s < int(g.staves.size()); ++s)
    for (const size_t i : pages::BarlineEntriesOf(g, s)) {
      const auto& b = g.barlines[i];
      truth.push_back({s, b.box.CentreX(), std::max(3.0, g.staves[size_t(s)].spacing / 4), b.stroke == "thick"});
    }
  BarMatch m;
  m.expected = int(truth.size());
  m.found = int(found.size());
  for (const auto& f : found) {
    if (f.stave < 0 || size_t(f.stave) >= sm.truth_of_found.size()) continue;
    const int ts = sm.truth_of_found[size_t(f.stave)];
    if (ts < 0) continue;
    const double cx = (f.left + f.right) / 2.0;
    Entry* best = nullptr;
    for (auto& t : truth)
      if (!t.used && t.stave == ts && std::abs(t.cx - cx) <= t.tol && (!best || std::abs(t.cx - cx) < std::abs(best->cx - cx)))
        best = &t;
    if (!best) continue;
    best->used = true;
    ++m.matched;
    if (best->thick == f.thick) ++m.kind_ok;
  }
  return m;
}

// --records: the stave records of the barline stage's input beside the truth staves, and the
// truth strokes no entry matched, to see where detected staves lose barlines.
void PrintRecords(const std::string& name, const PageGeometry& g, const std::vector<FoundStave>& found,
                  const StaveMatch& sm, const std::vector<FoundBarline>& bars) {
  std::printf("-- %s\n", name.c_str());
  for (size_t fi = 0; fi < found.size(); ++fi) {
    const FoundStave& f = found[fi];
    const int t = sm.truth_of_found[fi];
    std::printf("  found %2zu -> truth %2d: left %5d right %5d join %2d rjoin %2d spacing %4.1f samples %zu",
                fi, t, f.left, f.right, f.joinFlags, f.rightJoinFlags, f.spacing, f.samples.size());
    if (t >= 0) {
      const auto& ts = g.staves[size_t(t)];
      std::printf(" | truth left %7.1f right %7.1f lines %zu spacing %4.1f", ts.left, ts.right, ts.lines.size(), ts.spacing);
    }
    std::printf("\n    entries:");
    for (const auto& b : bars)
      if (b.stave == int(fi)) std::printf(" %d-%d%s", b.left, b.right, b.thick ? "T" : "");
    if (t >= 0) {
      std::printf("\n    truth:  ");
      for (const size_t i : pages::BarlineEntriesOf(g, t)) {
        const auto& b = g.barlines[i];
        std::printf(" %.0f-%.0f%s", b.box.left, b.box.right, b.stroke == "thick" ? "T" : "");
      }
    }
    std::printf("\n");
  }
}

double Pct(int a, int b) { return b > 0 ? 100.0 * a / b : 100.0; }

// ---------------------------------------------------------------- notes

QJsonObject ReadJsonObject(const std::string& path, std::string* err) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) {
    *err = "cannot open " + path;
    return {};
  }
  QJsonParseError pe;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
  if (!doc.isObject()) *err = path + ": " + pe.errorString().toStdString();
  return doc.object();
}

void PrintCount(const char* name, const pages::MatchCount& m) {
  std::printf("  %-10s truth %6d, found %6d, matched %6d: precision %5.1f%%, recall %5.1f%%, F1 %5.1f%%\n", name, m.truth,
              m.result, m.matched, 100 * m.Precision(), 100 * m.Recall(), 100 * m.F1());
}

// Bars of each system of a generated page, whose truth lists no measures (it has no music):
// one more than the barlines whose middle lies more than half a stave height inside the
// system's first stave's ends. A barline's middle is that of all its strokes (a final or
// double barline's strokes together): the bare stave past its last stroke is what makes a
// bar after it. A barline drawn in pieces (one stroke group per bracket group or per stave)
// counts once: groups within a line spacing of each other are one barline.
std::vector<int> GeneratedBarsPerSystem(const PageGeometry& g) {
  std::vector<int> bars;
  for (const auto& sys : g.systems) {
    if (sys.empty()) {
      bars.push_back(0);
      continue;
    }
    const pages::StaveTruth& st = g.staves[size_t(sys.front())];
    const double half = 2 * st.spacing;
    std::map<int, std::pair<double, double>> groups;  // group -> its strokes' left and right
    for (const auto& b : g.barlines) {
      if (b.first_stave < sys.front() || b.first_stave > sys.back()) continue;
      auto [it, fresh] = groups.try_emplace(b.group, b.box.left, b.box.right);
      if (!fresh) it->second = {std::min(it->second.first, b.box.left), std::max(it->second.second, b.box.right)};
    }
    std::vector<double> xs;
    for (const auto& [group, ends] : groups) {
      const double x = (ends.first + ends.second) / 2;
      if (x > st.left + half && x < st.right - half) xs.push_back(x);
    }
    std::sort(xs.begin(), xs.end());
    int count = 0;
    for (size_t i = 0; i < xs.size(); ++i) count += i == 0 || xs[i] - xs[i - 1] > st.spacing;
    bars.push_back(1 + count);
  }
  return bars;
}

// The page JSON that holds a page's musical truth: a degraded page's clean page.
QJsonObject MusicTruth(const PageEntry& e) {
  const std::string clean = e.record.raw.value("clean_page").toString().toStdString();
  if (clean.empty()) return e.record.raw;
  std::string err;
  return ReadJsonObject((fs::path(e.root) / clean).string(), &err);
}

// Bars of each truth system: the measures the truth lists for it, as a reader counts them (a
// courtesy signature's stretch after a system's last barline is no bar, a multi-bar rest is
// one bar: the system's `printed_bars` where it holds one); a generated page without music
// falls back on its barlines.
std::vector<int> TruthBarsPerSystem(const PageEntry& e) {
  const QJsonObject truth = MusicTruth(e);
  std::vector<int> bars = pages::MeasuresPerSystem(truth);
  const QJsonArray systems = truth.value("systems").toArray();
  for (size_t k = 0; k < bars.size() && k < size_t(systems.size()); ++k)
    bars[k] = systems[int(k)].toObject().value("printed_bars").toInt(bars[k]);
  if (bars.empty() && e.record.geometry) bars = GeneratedBarsPerSystem(*e.record.geometry);
  return bars;
}

std::string Join(const std::vector<int>& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) s += (i ? "," : "") + std::to_string(v[i]);
  return s.empty() ? "-" : s;
}

// Stage "score": the page's score as the recognition job leaves it, against the page's
// systems: staves found, systems and staves per system, bars per system.
void ScoreStage(const std::vector<PageEntry>& entries, StaveAlgorithm algorithm, bool quiet) {
  std::unique_ptr<ISystemRecogniser> rec = MakeSystemRecogniser(algorithm);
  if (!rec) {
    std::printf("== score\nscore: not available\n");
    return;
  }
  if (!quiet)
    std::printf("== score (%s)\n%-66s %-22s %-22s %s\n", rec->Name().c_str(), "page", "truth staves/bars",
                "found staves/bars", "note");
  int pages = 0, counted = 0, countRight = 0, shaped = 0, shapeRight = 0, systems = 0, barsExact = 0, fallback = 0;
  double seconds = 0;
  for (const auto& e : entries) {
    std::vector<int> truthStaves, truthBars;
    int truthCount = -1;
    if (e.record.geometry) {
      for (const auto& sys : e.record.geometry->systems) truthStaves.push_back(int(sys.size()));
      truthBars = TruthBarsPerSystem(e);
      truthCount = int(e.record.geometry->staves.size());
    } else if (e.record.system_count > 0 && e.record.staves_per_system > 0) {
      truthStaves.assign(size_t(e.record.system_count), e.record.staves_per_system);
      truthBars = TruthBarsPerSystem(e);
      if (truthBars.size() != truthStaves.size()) truthBars.clear();
      truthCount = e.record.system_count * e.record.staves_per_system;
    } else if (e.clean_staves >= 0) {
      truthCount = e.clean_staves;
    } else {
      continue;
    }
    std::string lerr;
    auto page = pages::ReadTiffPage(e.record.image_path, &lerr);
    if (!page) continue;
    ++pages;
    PageInput in{&page->bitmap, e.record.dpi > 0 ? e.record.dpi : page->dpi_x};
    FoundSystems found;
    const auto t0 = std::chrono::steady_clock::now();
    rec->FindSystems(in, &found);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int staves = 0;
    for (int n : found.stavesPerSystem) staves += n;
    ++counted;
    countRight += staves == truthCount;
    fallback += found.stavesByTracking;
    std::string note;
    if (staves != truthCount) note = "staves " + std::to_string(staves) + " of " + std::to_string(truthCount);
    if (!truthStaves.empty()) {
      ++shaped;
      const bool right = found.stavesPerSystem == truthStaves;
      shapeRight += right;
      if (!truthBars.empty()) {
        systems += int(truthBars.size());
        if (right)
          for (size_t k = 0; k < truthBars.size(); ++k) barsExact += found.barsPerSystem[k] == truthBars[k];
      }
      if (!right) note += note.empty() ? "systems differ" : "; systems differ";
    }
    if (found.stavesByTracking) note += note.empty() ? "found by tracking" : "; found by tracking";
    if (found.turned) note += note.empty() ? "turned" : "; turned";
    if (!quiet)
      std::printf("%-66s %-22s %-22s %s\n", e.name.c_str(),
                  (Join(truthStaves) + " / " + Join(truthBars)).c_str(),
                  (Join(found.stavesPerSystem) + " / " + Join(found.barsPerSystem)).c_str(), note.c_str());
  }
  std::printf("score: %d pages; stave count right on %d of %d (%d by the tracking fallback); systems and staves per "
              "system right on %d of %d; bars per system exact on %d of %d systems; %.1f pages/s\n",
              pages, countRight, counted, fallback, shapeRight, shaped, barsExact, systems,
              seconds > 0 ? pages / seconds : 0.0);
}

// Clefs and time signatures per staff-bar, on a page whose result has the truth's staves with
// the truth's bar count each (staves and bars paired in order). Each side's clef and time are
// those in force: the bar's own, else the last one its staff wrote on the page. Times: the bars
// whose truth has one, right when beats and beat type agree; false ones, on pages whose truth
// writes a time somewhere: result times in bars whose truth has none, and result time signatures
// (a change of the result's time in force) where the page prints none, to a time other than the
// truth's in force (a 4/4 read from bar 9 of a 2/4 page is a false one, not only wrong times;
// a truth change read a bar late is a miss). Clefs: the bars whose
// truth has one, right on sign, line and octave change.
struct HeaderScore {
  int pages = 0, skipped = 0;
  int times = 0, timesRight = 0, timesFalse = 0;
  int clefs = 0, clefsRight = 0;
  HeaderScore& operator+=(const HeaderScore& o) {
    pages += o.pages, skipped += o.skipped, times += o.times, timesRight += o.timesRight;
    timesFalse += o.timesFalse, clefs += o.clefs, clefsRight += o.clefsRight;
    return *this;
  }
};

std::vector<QJsonArray> StaffMeasures(const QJsonObject& score) {
  std::vector<QJsonArray> out;
  for (const auto& p : score.value("parts").toArray())
    for (const auto& s : p.toObject().value("staves").toArray()) out.push_back(s.toObject().value("measures").toArray());
  return out;
}

// (clef, time) in force per bar of a staff, as texts ("" for none; a null clef or time is none).
std::vector<std::pair<std::string, std::string>> HeadersInForce(const QJsonArray& measures) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string clef, time;
  for (const auto& v : measures) {
    const QJsonObject m = v.toObject();
    if (m.value("clef").isObject()) {
      const QJsonObject c = m.value("clef").toObject();
      clef = c.value("sign").toString().toStdString() + std::to_string(c.value("line").toInt()) + "/" +
             std::to_string(c.value("octave_change").toInt());
    }
    if (m.value("time").isObject()) {
      const QJsonObject t = m.value("time").toObject();
      time = t.value("beats").toVariant().toString().toStdString() + "/" +
             t.value("beat_type").toVariant().toString().toStdString();
    }
    out.emplace_back(clef, time);
  }
  return out;
}

void ScoreHeaders(const QJsonObject& page, const QJsonObject& result, HeaderScore* h) {
  const auto truth = StaffMeasures(page), found = StaffMeasures(result);
  bool same = truth.size() == found.size();
  for (size_t k = 0; same && k < truth.size(); ++k) same = truth[k].size() == found[k].size();
  if (!same) {
    ++h->skipped;
    return;
  }
  ++h->pages;
  bool truthTimes = false;
  for (const auto& staff : truth)
    for (const auto& m : staff) truthTimes = truthTimes || m.toObject().value("time").isObject();
  for (size_t k = 0; k < truth.size(); ++k) {
    const auto t = HeadersInForce(truth[k]), r = HeadersInForce(found[k]);
    for (size_t b = 0; b < t.size(); ++b) {
      const bool truthPrints = !t[b].second.empty() && (b == 0 || t[b].second != t[b - 1].second);
      const bool resultPrints = !r[b].second.empty() && (b == 0 || r[b].second != r[b - 1].second);
      if (!t[b].first.empty()) {
        ++h->clefs;
        h->clefsRight += t[b].first == r[b].first;
      }
      if (!t[b].second.empty()) {
        ++h->times;
        h->timesRight += t[b].second == r[b].second;
        if (resultPrints && !truthPrints && r[b].second != t[b].second) ++h->timesFalse;
      } else if (truthTimes && !r[b].second.empty()) {
        ++h->timesFalse;
      }
    }
  }
}

double Share(int part, int whole) { return whole ? 100.0 * part / whole : 100.0; }

struct KindsByEngraver {
  int pages = 0;
  pages::NoteScore notes;
  KindScore kinds;
};

// The kinds pages' figures per engraver: the notes stage's F1s over its pages, then per tag the
// tagged notes and rests read exactly, the tagged notes on their key and the tag groups found,
// and the time signatures printed, read and false.
void PrintKinds(const std::map<std::string, KindsByEngraver>& kinds, const std::string& set) {
  if (kinds.empty()) return;
  if (set.empty())
    std::printf("  kinds pages (index kind engraved-kinds):\n");
  else
    std::printf("  kinds pages (set %s):\n", set.c_str());
  for (const auto& [engraver, by] : kinds)
    std::printf("  kinds %s: %d pages; noteheads F1 %.1f%%, notes F1 %.1f%%, rests F1 %.1f%%, dotted %d of %d, "
                "bars exact %d of %d\n",
                engraver.c_str(), by.pages, 100 * by.notes.noteheads.F1(), 100 * by.notes.notes.F1(),
                100 * by.notes.rests.F1(), by.notes.dotted.matched, by.notes.dotted.truth, by.notes.measures.matched,
                by.notes.measures.truth);
  for (const auto& [engraver, by] : kinds) {
    for (const auto& [tag, c] : by.kinds.tags) {
      std::printf("  kind %s %s: %d items, %d exact (%.1f%%); %d notes, %d on key (%.1f%%)", tag.c_str(),
                  engraver.c_str(), c.items, c.exact, Share(c.exact, c.items), c.notes, c.onKey,
                  Share(c.onKey, c.notes));
      if (c.groups) std::printf("; groups %d of %d found", c.groupsFound, c.groups);
      std::printf("\n");
    }
    const KindScore& k = by.kinds;
    std::printf("  kind times %s: %d printed, %d read (%.1f%%), %d false\n", engraver.c_str(), k.timesPrinted,
                k.timesRead, Share(k.timesRead, k.timesPrinted), k.timesFalse);
  }
  // One line per engraver with the figures of the recognition table: notes and rests F1,
  // dotted items exact, cross-staff items exact, long and short values exact, notes after a
  // clef change on their key, octave lines applied, tuplets other than 3:2 exact.
  for (const auto& entry : kinds) {
    const std::string& engraver = entry.first;
    const auto& by = entry.second;  // named, not bound: the lambda below captures it
    const auto tag = [&](const char* name) {
      const auto it = by.kinds.tags.find(name);
      return it == by.kinds.tags.end() ? TagCount{} : it->second;
    };
    const TagCount cross = tag("cross-staff"), longShort = tag("long-short"), clef = tag("clef-change"),
                   octave = tag("octave-line"), other = tag("tuplet-other");
    std::printf("  table %s: notes F1 %.1f%%; rests F1 %.1f%%; dotted %d of %d (%.1f%%); cross-staff %d of %d (%.1f%%); "
                "long-short %d of %d (%.1f%%); after a clef change %d of %d on key (%.1f%%), %d of %d changes; "
                "octave lines %d of %d; tuplets not 3:2 %d of %d (%.1f%%)\n",
                engraver.c_str(), 100 * by.notes.notes.F1(), 100 * by.notes.rests.F1(), by.notes.dotted.matched,
                by.notes.dotted.truth, Share(by.notes.dotted.matched, by.notes.dotted.truth), cross.exact, cross.items,
                Share(cross.exact, cross.items), longShort.exact, longShort.items, Share(longShort.exact, longShort.items),
                clef.onKey, clef.notes, Share(clef.onKey, clef.notes), clef.groupsFound, clef.groups,
                octave.groupsFound, octave.groups, other.exact, other.items, Share(other.exact, other.items));
  }
}

int NotesStage(const std::vector<PageEntry>& entries, bool truthAsResult, const std::string& resultsDir, bool quiet,
               bool truthClefs, const std::string& set) {
  if (!truthAsResult && resultsDir.empty()) {
    std::printf("== notes\nnotes: not available (give --results DIR with cant-recognize output)\n");
    return 0;
  }
  std::printf("== notes (%s)%s\n", truthAsResult ? "ground truth (self-check)" : resultsDir.c_str(),
              truthClefs ? ", pitches of unpitched heads from the truth's clefs and keys" : "");
  if (!quiet)
    std::printf("%-66s %13s %13s %13s %13s %13s %13s %13s %13s\n", "page", "heads F1", "notes F1", "rests F1", "dotted",
                "bars exact", "system bars", "times", "clefs");
  pages::NoteScore sum;
  HeaderScore headers;
  int scored = 0, failed = 0, without = 0;
  // The pages written for kinds of notation (index kind engraved-kinds), per engraver.
  std::map<std::string, KindsByEngraver> kinds;
  for (const auto& e : entries) {
    QJsonObject page = e.record.raw;
    std::string err;
    const std::string clean = page.value("clean_page").toString().toStdString();
    if (!clean.empty()) {
      page = ReadJsonObject((fs::path(e.root) / clean).string(), &err);
    }
    if (page.value("measure_map").toString() != "exact") {
      ++without;
      continue;
    }
    QJsonObject result;
    if (truthAsResult) {
      result = pages::PageTruthAsResult(page);
    } else {
      result = ReadJsonObject((fs::path(resultsDir) / (fs::path(e.name).filename().string() + ".json")).string(), &err);
      if (truthClefs && err.empty()) result = pages::ResultWithTruthClefs(page, result);
    }
    pages::NoteScore s;
    if (!err.empty() || !pages::ScorePageNotes(page, result, &s, &err)) {
      std::printf("%-66s %s\n", e.name.c_str(), err.c_str());
      ++failed;
      continue;
    }
    KindScore k;
    if (e.kind == "engraved-kinds" || e.kind == "engraved-sets" || e.kind == "engraved-real") {
      if (!ScoreKinds(page, result, &k, &err)) {
        std::printf("%-66s %s\n", e.name.c_str(), err.c_str());
        ++failed;
        continue;
      }
      KindsByEngraver& by = kinds[EngraverName(page)];
      ++by.pages;
      by.notes += s;
      by.kinds += k;
    }
    ++scored;
    sum += s;
    HeaderScore h;
    ScoreHeaders(page, result, &h);
    headers += h;
    if (!quiet)
      std::printf("%-66s %12.1f%% %12.1f%% %12.1f%% %6d/%-6d %6d/%-6d %6d/%-6d %13s %13s\n", e.name.c_str(),
                  100 * s.noteheads.F1(), 100 * s.notes.F1(), 100 * s.rests.F1(), s.dotted.matched, s.dotted.truth,
                  s.measures.matched, s.measures.truth, s.systems.matched, s.systems.truth,
                  h.pages ? (std::to_string(h.timesRight) + "/" + std::to_string(h.times) +
                             (h.timesFalse ? " +" + std::to_string(h.timesFalse) : std::string()))
                                .c_str()
                          : "bars differ",
                  h.pages ? (std::to_string(h.clefsRight) + "/" + std::to_string(h.clefs)).c_str() : "");
  }
  std::printf("notes: %d pages scored, %d could not be, %d without an exact measure map\n", scored, failed, without);
  PrintCount("noteheads", sum.noteheads);
  PrintCount("notes", sum.notes);
  PrintCount("rests", sum.rests);
  PrintCount("dotted", sum.dotted);
  PrintCount("bars", sum.measures);
  PrintCount("systems", sum.systems);
  PrintCount("grace", sum.grace);
  PrintCount("cue", sum.cue);
  PrintCount("unpitched", sum.unpitched);
  std::printf("  headers: %d pages with the truth's bars per staff (%d not); times right %d of %d (%.1f%%), %d false; "
              "clefs in force right %d of %d (%.1f%%)\n",
              headers.pages, headers.skipped, headers.timesRight, headers.times,
              headers.times ? 100.0 * headers.timesRight / headers.times : 100.0, headers.timesFalse, headers.clefsRight,
              headers.clefs, headers.clefs ? 100.0 * headers.clefsRight / headers.clefs : 100.0);
  PrintKinds(kinds, set);
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  std::string index = CANT_EVAL_DEFAULT_PAGES, only, resultsDir, set;
  bool truthAsResult = false, quiet = false, records = false, truthClefs = false, misses = false;
  bool textOnly = false, textLines = false;
  StaveAlgorithm algorithm = StaveAlgorithm::Projection;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--pages" && i + 1 < argc) index = argv[++i];
    else if (a == "--only" && i + 1 < argc) only = argv[++i];
    else if (a == "--truth-as-result") truthAsResult = true;
    else if (a == "--truth-clefs") truthClefs = true;
    else if (a == "--results" && i + 1 < argc) resultsDir = argv[++i];
    else if (a == "--records") records = true;
    else if (a == "--tracking") algorithm = StaveAlgorithm::Tracking;
    else if (a == "--quiet") quiet = true;
    else if (a == "--set" && i + 1 < argc) set = argv[++i];
    else if (a == "--misses") misses = true;  // noteheads stage: list missed heads and false notes
    else if (a == "--text-only") textOnly = true;  // the pages and the text stage alone
    else if (a == "--text-lines") textLines = true;  // text stage: every truth line and its reading
    else {
      std::fprintf(stderr,
                   "usage: cant-eval [--pages INDEX.json] [--only SUBSTRING] [--tracking] [--truth-as-result] [--records] "
                   "[--results DIR [--truth-clefs]] [--misses] [--text-only] [--text-lines] [--quiet] "
                   "[--set tune|heldout|real-tune|real-heldout]\n");
      return 2;
    }
  }
  if (IsHeldOut(set)) {
    // Measured, never looked at: summaries only.
    if (!only.empty() || records || misses || textLines) {
      std::fprintf(stderr, "cant-eval: --set %s prints summaries only (no --only, --records, --misses, --text-lines)\n",
                   set.c_str());
      return 2;
    }
    quiet = true;
  }
  std::vector<PageEntry> entries;
  std::string err;
  if (!LoadIndex(index, only, set, &entries, &err)) {
    std::fprintf(stderr, "%s\n", err.c_str());
    return 1;
  }

  std::vector<TextPage> textPages;
  for (const auto& e : entries) textPages.push_back({e.name, e.kind, &e.record});
  if (textOnly) {
    TextStage(textPages, {algorithm, quiet, textLines});
    return 0;
  }

  const PageGeometry* current = nullptr;
  std::unique_ptr<IStaveRecogniser> staves = truthAsResult ? std::make_unique<TruthStaves>(&current)
                                                              : MakeStaveRecogniser(algorithm);
  std::unique_ptr<IBarlineRecogniser> bars =
      truthAsResult ? std::make_unique<TruthBarlines>(&current) : MakeBarlineRecogniser(algorithm);

  struct Row {
    std::string name;
    bool loaded = false;
    std::string load_note;
    bool has_geometry = false;
    StaveMatch st;
    BarMatch bl;
    bool st_ran = false, bl_ran = false;
    bool bl_reached = false;  // recognition got as far as the barline stage on the page
    bool turned = false, bl_turned = false;  // read again turned back (the rotated retry)
    // Pages without geometry whose JSON gives systems x staves per system (other engravers'
    // pages), or whose clean page has geometry (degraded corpus pages): the stave count alone
    // is compared.
    int count_expected = -1, count_found = -1;
  };
  std::vector<Row> rows;
  double loadSeconds = 0, staveSeconds = 0, barSeconds = 0;
  int staveTimed = 0;  // pages the stave recogniser ran on, with or without geometry
  using Clock = std::chrono::steady_clock;
  for (const auto& e : entries) {
    Row r;
    r.name = e.name;
    const auto t0 = Clock::now();
    std::string lerr;
    auto page = pages::ReadTiffPage(e.record.image_path, &lerr);
    loadSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    if (!page) {
      r.load_note = lerr;
      rows.push_back(r);
      continue;
    }
    r.loaded = true;
    if (e.record.width_px && (page->bitmap.Width() != e.record.width_px || page->bitmap.Height() != e.record.height_px))
      r.load_note = "size differs from its JSON";
    r.has_geometry = e.record.geometry.has_value();
    if (r.has_geometry) {
      current = &*e.record.geometry;
      PageInput in{&page->bitmap, e.record.dpi > 0 ? e.record.dpi : page->dpi_x};
      if (staves) {
        std::vector<FoundStave> found;
        const auto t1 = Clock::now();
        staves->FindStaves(in, &found);
        staveSeconds += std::chrono::duration<double>(Clock::now() - t1).count();
        ++staveTimed;
        const PageTurn turn = staves->LastTurn();
        r.turned = turn.Turned();
        r.st = MatchStaves(turn.Turned() ? TurnGeometry(*current, turn) : *current, found);
        r.st_ran = true;
      }
      if (bars) {
        std::vector<FoundStave> fs;
        std::vector<FoundBarline> fb;
        const auto t1 = Clock::now();
        r.bl_reached = bars->FindBarlines(in, &fs, &fb);
        barSeconds += std::chrono::duration<double>(Clock::now() - t1).count();
        const PageTurn turn = bars->LastTurn();
        const PageGeometry g = turn.Turned() ? TurnGeometry(*current, turn) : *current;
        const StaveMatch sm = MatchStaves(g, fs);
        r.bl = MatchBarlines(g, sm, fb);
        if (records) PrintRecords(e.name, g, fs, sm, fb);
        r.bl_turned = turn.Turned();
        r.bl_ran = true;
      }
    } else if (staves && !truthAsResult &&
               ((e.record.system_count > 0 && e.record.staves_per_system > 0) || e.clean_staves >= 0)) {
      PageInput in{&page->bitmap, e.record.dpi > 0 ? e.record.dpi : page->dpi_x};
      std::vector<FoundStave> found;
      const auto t1 = Clock::now();
      staves->FindStaves(in, &found);
      staveSeconds += std::chrono::duration<double>(Clock::now() - t1).count();
      ++staveTimed;
      r.count_expected = e.clean_staves >= 0 ? e.clean_staves : e.record.system_count * e.record.staves_per_system;
      r.count_found = int(found.size());
    }
    rows.push_back(r);
  }

  // Stage: pages.
  int loaded = 0, withGeom = 0;
  if (!quiet) std::printf("== pages\n%-66s %-6s %s\n", "page", "loaded", "note");
  for (const auto& r : rows) {
    loaded += r.loaded;
    withGeom += r.has_geometry;
    if (!quiet) std::printf("%-66s %-6s %s\n", r.name.c_str(), r.loaded ? "yes" : "NO", r.load_note.c_str());
  }
  std::printf("pages: %zu listed, %d loaded, %d with geometry truth; reading %.1f pages/s\n", rows.size(), loaded,
              withGeom, loadSeconds > 0 ? loaded / loadSeconds : 0.0);

  // Stage: staves.
  if (!staves) {
    std::printf("== staves\nstaves: not available\n");
  } else {
    int e = 0, f = 0, m = 0, lc = 0, n = 0, pagesExact = 0, pagesRun = 0, pagesTurned = 0;
    int lines = 0, linesNear = 0, spacings = 0, spacingsNear = 0;
    double sum = 0, mx = 0;
    if (!quiet) std::printf("== staves (%s)\n%-66s %5s %5s %5s %9s %9s %11s %9s\n", staves->Name().c_str(), "page",
                            "truth", "found", "match", "mean err", "max err", "lines+-2px", "space+-1");
    for (const auto& r : rows) {
      if (!r.st_ran) continue;
      ++pagesRun;
      pagesTurned += r.turned;
      e += r.st.expected;
      f += r.st.found;
      m += r.st.matched;
      lc += r.st.line_count_ok;
      sum += r.st.line_err_sum;
      n += r.st.line_err_n;
      mx = std::max(mx, r.st.line_err_max);
      lines += r.st.lines_checked;
      linesNear += r.st.lines_near;
      spacings += r.st.spacing_checked;
      spacingsNear += r.st.spacing_near;
      pagesExact += r.st.expected == r.st.found && r.st.matched == r.st.expected;
      if (!quiet)
        std::printf("%-66s %5d %5d %5d %9.2f %9.2f %5d/%-5d %4d/%-4d%s\n", r.name.c_str(), r.st.expected, r.st.found,
                    r.st.matched, r.st.line_err_n ? r.st.line_err_sum / r.st.line_err_n : 0.0, r.st.line_err_max,
                    r.st.lines_near, r.st.lines_checked, r.st.spacing_near, r.st.spacing_checked,
                    r.turned ? " (turned)" : "");
    }
    int countPages = 0, countRight = 0;
    for (const auto& r : rows) {
      if (r.count_expected < 0) continue;
      ++countPages;
      countRight += r.count_found == r.count_expected;
      if (!quiet) std::printf("%-66s %5d %5d %5s (count only)\n", r.name.c_str(), r.count_expected, r.count_found, "-");
    }
    if (countPages > 0)
      std::printf("staves, pages without geometry: %d pages, count right on %d (%.1f%%)\n", countPages, countRight,
                  Pct(countRight, countPages));
    std::printf("staves: %d pages (%d turned and read again), count right on %d (%.1f%%); %d truth, %d found, recall %.1f%%, precision %.1f%%; "
                "line count right %.1f%%; line error mean %.2f px, max %.2f px; lines within 2 px %d of %d (%.1f%%), "
                "spacing within 1 px %d of %d (%.1f%%); %.1f pages/s\n",
                pagesRun, pagesTurned, pagesExact, Pct(pagesExact, pagesRun), e, f, Pct(m, e), Pct(m, f), Pct(lc, m),
                n ? sum / n : 0.0, mx, linesNear, lines, Pct(linesNear, lines), spacingsNear, spacings,
                Pct(spacingsNear, spacings), staveSeconds > 0 ? staveTimed / staveSeconds : 0.0);
  }

  // Stage: barlines.
  if (!bars) {
    std::printf("== barlines\nbarlines: not available\n");
  } else {
    int e = 0, f = 0, m = 0, k = 0, pagesRun = 0, pagesReached = 0;
    if (!quiet) std::printf("== barlines (%s)\n%-66s %5s %5s %5s %5s\n", bars->Name().c_str(), "page", "truth", "found",
                            "match", "kind");
    int eReached = 0, mReached = 0;
    for (const auto& r : rows) {
      if (!r.bl_ran) continue;
      ++pagesRun;
      e += r.bl.expected;
      f += r.bl.found;
      m += r.bl.matched;
      k += r.bl.kind_ok;
      if (r.bl_reached) {
        ++pagesReached;
        eReached += r.bl.expected;
        mReached += r.bl.matched;
      }
      if (!quiet)
        std::printf("%-66s %5d %5d %5d %5d%s%s\n", r.name.c_str(), r.bl.expected, r.bl.found, r.bl.matched, r.bl.kind_ok,
                    r.bl_reached ? "" : " (stopped before the stage)", r.bl_turned ? " (turned)" : "");
    }
    // A page stops before the barline stage when no stave is found. A page whose staves lie at
    // a slope is turned back and read again, as the program does; its row says "(turned)".
    std::printf("barlines: %d pages, %d reached the stage; %d truth entries, %d found, recall %.1f%%, precision "
                "%.1f%%, thin/thick right %.1f%%; recall on the pages that reached the stage %.1f%%; %.1f pages/s\n",
                pagesRun, pagesReached, e, f, Pct(m, e), Pct(m, f), Pct(k, m), Pct(mReached, eReached),
                barSeconds > 0 ? pagesRun / barSeconds : 0.0);
  }
  std::printf("== symbols\nsymbols: not available\n");
  if (truthAsResult)
    std::printf("== score\nscore: not available with the ground truth as result\n");
  else
    ScoreStage(entries, algorithm, quiet);
  if (!truthAsResult) {
    std::vector<NoteheadPage> heads;
    for (const auto& e : entries) heads.push_back({e.name, e.kind, &e.record});
    NoteheadStage(heads, {algorithm, quiet, misses});
  }
  if (!truthAsResult) TextStage(textPages, {algorithm, quiet, textLines});
  const int notesFailed = NotesStage(entries, truthAsResult, resultsDir, quiet, truthClefs, set);
  return loaded == int(rows.size()) && notesFailed == 0 ? 0 : 1;
}
