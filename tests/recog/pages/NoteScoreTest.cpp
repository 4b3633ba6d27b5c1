// Note-level scoring: the self-check over every corpus page with an exact measure map, and
// hand-made results whose faults must be counted exactly.
#include <gtest/gtest.h>
#include "BuildPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <filesystem>
#include <functional>

#include "support/pages/NoteScore.h"

namespace fs = std::filesystem;
using namespace cant::pages;

namespace {

QJsonObject Note(const char* step, int octave, int midi, const char* onset, const char* dur) {
  return {{"kind", "note"}, {"step", step}, {"alter", 0}, {"octave", octave}, {"midi", midi},
          {"voice", "1"}, {"onset", onset}, {"dur", dur}};
}
QJsonObject Rest(const char* onset, const char* dur) {
  return {{"kind", "rest"}, {"voice", "1"}, {"onset", onset}, {"dur", dur}};
}
QJsonObject Measure(int index, QJsonArray notes) { return {{"index", index}, {"notes", notes}}; }

// A one-staff page of two bars in one system, measures 7 and 8 of its score:
// bar 7: C4 D4 E4 quarter rest; bar 8: G4 half, half rest.
QJsonObject SmallPage() {
  QJsonArray m{Measure(7, {Note("C", 4, 60, "0", "1/4"), Note("D", 4, 62, "1/4", "1/4"),
                           Note("E", 4, 64, "1/2", "1/4"), Rest("3/4", "1/4")}),
               Measure(8, {Note("G", 4, 67, "0", "1/2"), Rest("1/2", "1/2")})};
  QJsonObject staff{{"staff", 1}, {"measures", m}};
  QJsonObject part{{"id", "P1"}, {"staff_count", 1}, {"staves", QJsonArray{staff}}};
  return {{"measure_map", "exact"},
          {"measures", QJsonArray{7, 8}},
          {"systems", QJsonArray{QJsonObject{{"rank", 0}, {"measures", QJsonArray{7, 8}}}}},
          {"parts", QJsonArray{part}}};
}

// Edits the notes of result measure `bar` (0 or 1) of a result made from SmallPage().
void EditBar(QJsonObject* result, int bar, const std::function<void(QJsonArray&)>& f) {
  QJsonArray parts = (*result)["parts"].toArray();
  QJsonObject part = parts[0].toObject();
  QJsonArray staves = part["staves"].toArray();
  QJsonObject staff = staves[0].toObject();
  QJsonArray measures = staff["measures"].toArray();
  QJsonObject m = measures[bar].toObject();
  QJsonArray notes = m["notes"].toArray();
  f(notes);
  m["notes"] = notes;
  measures[bar] = m;
  staff["measures"] = measures;
  staves[0] = staff;
  part["staves"] = staves;
  parts[0] = part;
  (*result)["parts"] = parts;
}

QJsonObject ReadJson(const fs::path& p) {
  QFile f(QString::fromStdString(p.string()));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << p;
  return QJsonDocument::fromJson(f.readAll()).object();
}

}  // namespace

TEST(NoteScore, FractionsParseExactly) {
  struct Case {
    const char* text;
    bool ok;
    int64_t num, den;
  } cases[] = {{"0", true, 0, 1}, {"1", true, 1, 1}, {"3/8", true, 3, 8}, {"6/8", true, 3, 4},
               {"1/12", true, 1, 12}, {"1/0", false, 0, 0}, {"x", false, 0, 0}, {"1/2x", false, 0, 0}};
  for (const auto& c : cases) {
    WholeFraction f;
    EXPECT_EQ(WholeFraction::Parse(c.text, &f), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(f, (WholeFraction{c.num, c.den})) << c.text;
    }
  }
}

// Ticks hold no fifth of a note: a quintuplet timed in ticks is read as the time it stands for,
// while times that are exact in ticks, and every small fraction, stay as they are.
TEST(NoteScore, TickTimesAreReadAsTheNoteTimesTheyRound) {
  struct Case {
    const char* text;
    int64_t num, den;
  } cases[] = {{"8601/172032", 1, 20},    // a sixteenth of a quintuplet, one tick short
               {"77409/172032", 9, 20},   // the onset of its tenth note, 5 ticks short
               {"17203/172032", 1, 10},   // an eighth of a quintuplet
               {"21503/43008", 1, 2},     // a half bar after two quintuplets, 4 ticks short
               {"14336/172032", 1, 12},   // exact in ticks: a triplet eighth
               {"3/128", 3, 128},         {"7/4096", 7, 4096},  {"1/20", 1, 20}};
  for (const auto& c : cases) {
    WholeFraction f;
    ASSERT_TRUE(WholeFraction::Parse(c.text, &f)) << c.text;
    EXPECT_EQ(f, (WholeFraction{c.num, c.den})) << c.text;
  }
}

TEST(NoteScore, HandMadeResultsAreCountedExactly) {
  struct Case {
    const char* name;
    std::function<void(QJsonObject&)> edit;
    MatchCount noteheads, notes, rests, measures, systems;
  } cases[] = {
      {"perfect", [](QJsonObject&) {}, {4, 4, 4}, {4, 4, 4}, {2, 2, 2}, {2, 2, 2}, {1, 1, 1}},
      {"one wrong pitch, one missing note, one extra rest, one shifted onset",
       [](QJsonObject& r) {
         EditBar(&r, 0, [](QJsonArray& n) {
           n[1] = Note("D", 4, 63, "1/4", "1/4");  // D#4 read for D4
           n.removeAt(2);                          // E4 missed
           n.append(Rest("1/2", "1/4"));           // a rest where E4 stands
         });
         EditBar(&r, 1, [](QJsonArray& n) { n[0] = Note("G", 4, 67, "1/4", "1/2"); });  // G4 a quarter late
       },
       {4, 3, 2}, {4, 3, 1}, {2, 3, 2}, {2, 2, 0}, {1, 1, 1}},
      {"a result system with one bar more: its notes are extra and its system is wrong",
       [](QJsonObject& r) {
         QJsonArray parts = r["parts"].toArray();
         QJsonObject part = parts[0].toObject();
         QJsonArray staves = part["staves"].toArray();
         QJsonObject staff = staves[0].toObject();
         QJsonArray ms = staff["measures"].toArray();
         ms.append(Measure(2, {Note("A", 4, 69, "0", "1")}));
         staff["measures"] = ms;
         staves[0] = staff;
         part["staves"] = staves;
         parts[0] = part;
         r["parts"] = parts;
         r["systems"] = QJsonArray{QJsonObject{{"measures", QJsonArray{0, 1, 2}}}};
       },
       {4, 5, 4}, {4, 5, 4}, {2, 2, 2}, {2, 3, 2}, {1, 1, 0}},
      {"an empty bar more at the system's end: no note is extra, the system is still wrong",
       [](QJsonObject& r) {
         QJsonArray measures = r["measures"].toArray();
         measures.append(QJsonObject{{"index", 2}});
         r["measures"] = measures;
         r["systems"] = QJsonArray{QJsonObject{{"measures", QJsonArray{0, 1, 2}}}};
       },
       {4, 4, 4}, {4, 4, 4}, {2, 2, 2}, {2, 2, 2}, {1, 1, 0}},
      {"the second bar in a system of its own: it maps onto nothing, so it is missed and extra",
       [](QJsonObject& r) {
         r["systems"] = QJsonArray{QJsonObject{{"measures", QJsonArray{0}}}, QJsonObject{{"measures", QJsonArray{1}}}};
       },
       {4, 4, 3}, {4, 4, 3}, {2, 2, 1}, {2, 2, 1}, {1, 2, 0}},
      {"no systems: measures map in order",
       [](QJsonObject& r) { r.remove("systems"); }, {4, 4, 4}, {4, 4, 4}, {2, 2, 2}, {2, 2, 2}, {1, 0, 0}},
      {"a grace note and a cue note are counted apart",
       [](QJsonObject& r) {
         EditBar(&r, 0, [](QJsonArray& n) {
           QJsonObject g = Note("B", 3, 59, "0", "0");
           g["grace"] = true;
           n.append(g);
           QJsonObject c = Note("F", 4, 65, "1/2", "1/4");
           c["cue"] = true;
           n.append(c);
         });
       },
       {4, 4, 4}, {4, 4, 4}, {2, 2, 2}, {2, 2, 1}, {1, 1, 1}},
  };
  const QJsonObject page = SmallPage();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QJsonObject result = PageTruthAsResult(page);
    c.edit(result);
    NoteScore s;
    std::string err;
    ASSERT_TRUE(ScorePageNotes(page, result, &s, &err)) << err;
    EXPECT_EQ(s.noteheads, c.noteheads);
    EXPECT_EQ(s.notes, c.notes);
    EXPECT_EQ(s.rests, c.rests);
    EXPECT_EQ(s.measures, c.measures);
    EXPECT_EQ(s.systems, c.systems);
  }
}

// Dotted notes and rests: one bar of a dotted quarter C4, an eighth D4 and a dotted quarter
// rest, its truth written as the corpus writes it (the dots only in the durations).
TEST(NoteScore, DottedItemsNeedTheirDots) {
  QJsonObject page = SmallPage();
  QJsonObject plain = PageTruthAsResult(page);
  EditBar(&plain, 0, [](QJsonArray& n) {
    n = QJsonArray{Note("C", 4, 60, "0", "3/8"), Note("D", 4, 62, "3/8", "1/8"), Rest("1/2", "3/8")};
  });
  // The bar back in the page's own form (measure 7 of its score).
  {
    QJsonArray parts = page["parts"].toArray();
    QJsonObject part = parts[0].toObject();
    QJsonArray staves = part["staves"].toArray();
    QJsonObject staff = staves[0].toObject();
    QJsonArray ms = staff["measures"].toArray();
    QJsonObject m = ms[0].toObject();
    m["notes"] = plain["parts"].toArray()[0].toObject()["staves"].toArray()[0].toObject()["measures"].toArray()[0]
                     .toObject()["notes"];
    ms[0] = m;
    staff["measures"] = ms;
    staves[0] = staff;
    part["staves"] = staves;
    parts[0] = part;
    page["parts"] = parts;
  }
  auto typed = [](QJsonObject n, const char* type, int dots) {
    n["type"] = type;
    n["dots"] = dots;
    return n;
  };
  struct Case {
    const char* name;
    std::function<void(QJsonArray&)> edit;
    MatchCount dotted;
  } cases[] = {
      {"as the truth writes them", [](QJsonArray&) {}, {2, 2, 2}},
      {"as recognition writes them, type and dots named",
       [&](QJsonArray& n) {
         n[0] = typed(n[0].toObject(), "quarter", 1);
         n[1] = typed(n[1].toObject(), "eighth", 0);
         n[2] = typed(n[2].toObject(), "quarter", 1);
       },
       {2, 2, 2}},
      {"the note's dot lost", [&](QJsonArray& n) { n[0] = typed(Note("C", 4, 60, "0", "1/4"), "quarter", 0); },
       {2, 1, 1}},
      {"a dot taken for the eighth's", [&](QJsonArray& n) { n[1] = typed(Note("D", 4, 62, "3/8", "3/16"), "eighth", 1); },
       {2, 3, 2}},
      {"the rest's dot lost", [&](QJsonArray& n) { n[2] = typed(Rest("1/2", "1/4"), "quarter", 0); }, {2, 1, 1}},
      {"the dotted note on the wrong key", [&](QJsonArray& n) { n[0] = typed(Note("D", 4, 62, "0", "3/8"), "quarter", 1); },
       {2, 2, 1}},
      {"a triplet eighth is no dotted note", [&](QJsonArray& n) {
         QJsonObject t = Note("E", 4, 64, "7/8", "1/12");
         t["tuplet"] = "3:2";
         n.append(t);
       },
       {2, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QJsonObject result = plain;
    EditBar(&result, 0, c.edit);
    NoteScore s;
    std::string err;
    ASSERT_TRUE(ScorePageNotes(page, result, &s, &err)) << err;
    EXPECT_EQ(s.dotted, c.dotted);
  }
}

TEST(NoteScore, MalformedInputIsRefused) {
  QJsonObject result = PageTruthAsResult(SmallPage());
  EditBar(&result, 0, [](QJsonArray& n) { n[0] = QJsonObject{{"kind", "chord"}, {"onset", "0"}, {"dur", "1/4"}}; });
  NoteScore s;
  std::string err;
  EXPECT_FALSE(ScorePageNotes(SmallPage(), result, &s, &err));
  EXPECT_NE(err.find("chord"), std::string::npos) << err;
  result = PageTruthAsResult(SmallPage());
  EditBar(&result, 1, [](QJsonArray& n) { n[0] = Note("G", 4, 67, "0", "1/0"); });
  EXPECT_FALSE(ScorePageNotes(SmallPage(), result, &s, &err));
}

// Every corpus page with an exact measure map scores perfectly against its own truth, clean
// and degraded (a degraded page takes its clean page's truth).
TEST(NoteScore, TruthAsResultIsPerfectOnEveryCorpusPage) {
  const fs::path omr = fs::path(CANTORELLE_CORPUS_PAGES_DIR);
  ASSERT_TRUE(fs::exists(omr / "pages")) << "the corpus pages are missing: " << omr;
  int pages = 0, notes = 0;
  for (const char* folder : {"pages", "degraded"})
    for (const auto& e : fs::directory_iterator(omr / folder)) {
      if (e.path().extension() != ".json") continue;
      QJsonObject page = ReadJson(e.path());
      if (page.contains("clean_page")) page = ReadJson(omr / page["clean_page"].toString().toStdString());
      if (page["measure_map"].toString() != "exact") continue;
      SCOPED_TRACE(e.path().filename().string());
      NoteScore s;
      std::string err;
      ASSERT_TRUE(ScorePageNotes(page, PageTruthAsResult(page), &s, &err)) << err;
      EXPECT_TRUE(s.Perfect());
      EXPECT_GT(s.noteheads.truth + s.rests.truth, 0);
      ++pages;
      notes += s.noteheads.truth;
    }
  EXPECT_EQ(pages, 17);
  EXPECT_GT(notes, 300);
}
