// cant-recognize's JSON of generated pages: a multi-bar rest whose count is read stands for
// that many bars, each a rest of a whole bar; time signatures of one- and two-digit numbers
// at several stave sizes are the time of their system's bars. The JSON of a saved score
// gives a triplet's notes their triplet times, a tuplet of five's notes their exact times, and
// every clef its sign, line and octave change.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "score/tree/Score.h"
#include "support/ImportedMusicXml.h"
#include "support/TestEnv.h"
#include "support/pages/PageGenerator.h"

namespace {

namespace fs = std::filesystem;
using namespace cant;

class RecognizeToolJson : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string err;
    auto f = pages::MusicFont::Load(pages::DefaultMusicFontPath(test::BuildShareDir()), &err);
    ASSERT_TRUE(f) << err;
    font_ = new pages::MusicFont(std::move(*f));
  }
  static void TearDownTestSuite() {
    delete font_;
    font_ = nullptr;
  }

  // The page written as a TIFF file and recognised; its JSON, empty when anything failed.
  static QJsonObject Recognise(const pages::PageSpec& spec, const std::string& name) {
    std::string err;
    auto page = pages::GeneratePage(spec, *font_, &err);
    EXPECT_TRUE(page) << err;
    if (!page) return {};
    const fs::path dir = test::MakeTempDir("tool-json");
    EXPECT_TRUE(pages::WriteGeneratedPage(*page, spec, dir, name, &err)) << err;
    const fs::path json = dir / (name + ".json.out");
    QProcess tool;
    tool.start(CANT_RECOGNIZE_TOOL, {QString::fromStdString((dir / (name + ".tif")).string()), "--json",
                                     QString::fromStdString(json.string())});
    if (!tool.waitForFinished(test::WaitCapMs(300000))) {
      ADD_FAILURE() << "cant-recognize did not finish";
      return {};
    }
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    QFile f(QString::fromStdString(json.string()));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
  }

  static inline pages::MusicFont* font_ = nullptr;
};

#ifdef CANT_RECOGNIZE_TOOL
// One stave in 4/4: a bar of a whole note, a multi-bar rest of `count` bars (the bar with the
// count written above it in time-signature digits), a bar of a whole note.
TEST_F(RecognizeToolJson, AMultiBarRestExpandsToItsBarsEachARestOfTheBar) {
  struct Case {
    int spacing, count;
  };
  for (const Case c : {Case{16, 4}, Case{20, 4}, Case{24, 4}, Case{16, 7}, Case{20, 3}, Case{20, 12}, Case{24, 7},
                       Case{16, 12}}) {
    SCOPED_TRACE("spacing " + std::to_string(c.spacing) + ", " + std::to_string(c.count) + " bars");
    const int sp = c.spacing;
    pages::PageSpec spec = pages::RegularPageSpec(300, 1, sp, std::max(2, sp / 8), 400, 10.0 * sp);
    const pages::StaveSpec& st = spec.staves[0];
    const double left = st.left;
    spec.glyphs.push_back({"gClef", 0, 2, left + 0.5 * sp});
    spec.glyphs.push_back({"timeSig4", 0, 6, left + 4 * sp});
    spec.glyphs.push_back({"timeSig4", 0, 2, left + 4 * sp});
    const double start = left + 7 * sp;
    const double bar1 = start + 8 * sp, bar2 = bar1 + 14 * sp;
    spec.glyphs.push_back({"noteheadWhole", 0, 4, start + 3 * sp});
    spec.bars.push_back({int(bar1), pages::BarStyle::Single, 0, 0});
    // The H-bar in the middle of its bar, the count over it.
    const double mid = (bar1 + bar2) / 2;
    spec.glyphs.push_back({"restHBar", 0, 4, mid - 2 * sp});
    const std::string digits = std::to_string(c.count);
    double x = mid - 0.9 * sp * double(digits.size());
    for (char d : digits) {
      spec.glyphs.push_back({std::string("timeSig") + d, 0, 11, x});
      x += 1.8 * sp;
    }
    spec.bars.push_back({int(bar2), pages::BarStyle::Single, 0, 0});
    spec.glyphs.push_back({"noteheadWhole", 0, 4, bar2 + 4 * sp});
    spec.bars.push_back({st.right - 3, pages::BarStyle::Final, 0, 0});

    const QJsonObject json = Recognise(spec, "multirest-" + std::to_string(sp) + "-" + std::to_string(c.count));
    ASSERT_FALSE(json.isEmpty());
    const QJsonArray parts = json["parts"].toArray();
    ASSERT_EQ(parts.size(), 1);
    const QJsonArray measures = parts[0].toObject()["staves"].toArray()[0].toObject()["measures"].toArray();
    EXPECT_EQ(json["measure_count"].toInt(), c.count + 2);
    ASSERT_EQ(measures.size(), c.count + 2) << QJsonDocument(measures).toJson(QJsonDocument::Compact).toStdString();
    for (int i = 1; i <= c.count; ++i) {
      SCOPED_TRACE("bar " + std::to_string(i + 1));
      const QJsonArray notes = measures[i].toObject()["notes"].toArray();
      ASSERT_EQ(notes.size(), 1);
      const QJsonObject rest = notes[0].toObject();
      EXPECT_EQ(rest["kind"].toString(), "rest");
      EXPECT_EQ(rest["onset"].toString(), "0");
      EXPECT_EQ(rest["dur"].toString(), "1");
    }
    for (int i : {0, c.count + 1}) {
      const QJsonArray notes = measures[i].toObject()["notes"].toArray();
      ASSERT_EQ(notes.size(), 1) << "bar " << i + 1;
      EXPECT_EQ(notes[0].toObject()["kind"].toString(), "note") << "bar " << i + 1;
    }
  }
}

// One stave a system, each with its own time signature after the clef (a two-digit number
// as two digits side by side, the other number centred on it) and a bar of quarter notes.
TEST_F(RecognizeToolJson, TimeSignaturesOfEverySizeGiveTheirSystemsTime) {
  struct Signature {
    int beats, beatType;
    int fromSpacing;  // the smallest stave size it is read at
  };
  // Numerators of a one and a digit: the one's upright stroke is no barline, and every system
  // has its two bars.
  // Thirteen systems fill a page at the largest size; the rest go on a second page.
  const std::vector<std::vector<Signature>> pagesOf = {
      {{11, 8, 12}, {12, 8, 12}, {5, 16, 12}, {2, 4, 12}, {3, 8, 12}, {6, 8, 12}, {7, 8, 12}, {5, 4, 12}, {7, 4, 12},
       {9, 8, 12}, {11, 4, 12}, {15, 8, 12}, {10, 4, 12}},
      {{13, 8, 12}, {13, 4, 12}, {13, 2, 12}, {16, 8, 12}, {10, 8, 12}}};
  for (size_t pageNo = 0; pageNo < pagesOf.size(); ++pageNo)
  for (int sp : {12, 14, 18}) {
    const std::vector<Signature>& signatures = pagesOf[pageNo];
    SCOPED_TRACE("page " + std::to_string(pageNo + 1) + ", spacing " + std::to_string(sp));
    pages::PageSpec spec =
        pages::RegularPageSpec(300, int(signatures.size()), sp, std::max(2, sp / 8), 300, 9.0 * sp);
    const double em = 4.0 * sp;
    const auto width = [&](const std::string& digits) {
      double w = 0;
      for (char d : digits) w += font_->Bounds(std::string("timeSig") + d, em)->Width() + 0.15 * sp;
      return w;
    };
    for (size_t k = 0; k < signatures.size(); ++k) {
      const int s = int(k);
      const pages::StaveSpec& st = spec.staves[k];
      spec.glyphs.push_back({"gClef", s, 2, st.left + 0.5 * sp});
      const std::string top = std::to_string(signatures[k].beats), bottom = std::to_string(signatures[k].beatType);
      const double wide = std::max(width(top), width(bottom)), x0 = st.left + 4.0 * sp;
      for (const auto& [digits, step] : {std::pair{top, 6.0}, std::pair{bottom, 2.0}}) {
        double x = x0 + (wide - width(digits)) / 2;
        for (char d : digits) {
          const std::string glyph = std::string("timeSig") + d;
          spec.glyphs.push_back({glyph, s, step, x});
          x += font_->Bounds(glyph, em)->Width() + 0.15 * sp;
        }
      }
      const double start = x0 + wide + 3.0 * sp;
      for (int n = 0; n < 4; ++n) spec.glyphs.push_back({"noteheadBlack", s, double(3 + n), start + n * 5.0 * sp, true});
      spec.bars.push_back({int(start + 20.0 * sp), pages::BarStyle::Single, s, s});
      for (int n = 0; n < 2; ++n) spec.glyphs.push_back({"noteheadBlack", s, 4.0, start + (22.0 + 5 * n) * sp, true});
      spec.bars.push_back({st.right - 3, pages::BarStyle::Final, s, s});
    }
    const QJsonObject json = Recognise(spec, "times-" + std::to_string(pageNo + 1) + "-" + std::to_string(sp));
    ASSERT_FALSE(json.isEmpty());
    const QJsonArray systems = json["systems"].toArray();
    ASSERT_EQ(systems.size(), qsizetype(signatures.size()));
    const QJsonArray measures =
        json["parts"].toArray()[0].toObject()["staves"].toArray()[0].toObject()["measures"].toArray();
    for (size_t k = 0; k < signatures.size(); ++k) {
      if (sp < signatures[k].fromSpacing) continue;
      const QJsonArray bars = systems[qsizetype(k)].toObject()["measures"].toArray();
      EXPECT_EQ(bars.size(), 2) << "system " << k + 1;
      if (bars.isEmpty()) continue;
      const int first = bars[0].toInt();
      const QJsonObject time = measures[first].toObject()["time"].toObject();
      EXPECT_EQ((time["beats"].toString() + "/" + time["beat_type"].toString()).toStdString(),
                std::to_string(signatures[k].beats) + "/" + std::to_string(signatures[k].beatType))
          << "system " << k + 1;
    }
  }
}

// The MusicXML text imported and saved as the program does, then cant-recognize's JSON of
// the saved file.
void JsonOfSavedImport(const std::string& xml, const std::string& name, QJsonObject* out) {
  const fs::path dir = test::MakeTempDir("tool-json-" + name);
  const fs::path saved = dir / (name + ".ruz");
  ASSERT_NO_FATAL_FAILURE(test::ImportMusicXmlAndSave(xml, saved));
  const fs::path json = dir / (name + ".json");
  QProcess tool;
  tool.start(CANT_RECOGNIZE_TOOL, {"page.tif", "--json-of", QString::fromStdString(saved.string()), "--json",
                                   QString::fromStdString(json.string())});
  ASSERT_TRUE(tool.waitForFinished(test::WaitCapMs(300000))) << "cant-recognize did not finish";
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  QFile f(QString::fromStdString(json.string()));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  *out = QJsonDocument::fromJson(f.readAll()).object();
}

// A bar of 2/4 with an eighth-note triplet and a quarter, imported and saved as the program
// does: the JSON of the saved file gives the triplet's notes a third of a quarter each and the
// quarter its place on the second beat.
TEST(RecognizeToolJsonOfSaved, ATripletOfASavedScoreKeepsItsTimes) {
  const auto eighth = [](const char* step, const char* tuplet) {
    std::string n = std::string("<note><pitch><step>") + step +
                    "</step><octave>5</octave></pitch><duration>2</duration><type>eighth</type>"
                    "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>";
    if (*tuplet) n += std::string("<notations><tuplet type=\"") + tuplet + "\"/></notations>";
    return n + "</note>";
  };
  const std::string xml =
      "<score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>Flute</part-name></score-part>"
      "</part-list><part id=\"P1\"><measure number=\"1\"><attributes><divisions>6</divisions>"
      "<time><beats>2</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>" +
      eighth("C", "start") + eighth("D", "") + eighth("E", "stop") +
      "<note><pitch><step>F</step><octave>5</octave></pitch><duration>6</duration><type>quarter</type></note>"
      "</measure></part></score-partwise>";
  QJsonObject doc;
  ASSERT_NO_FATAL_FAILURE(JsonOfSavedImport(xml, "triplet", &doc));
  const QJsonArray notes = doc["parts"].toArray()[0].toObject()["staves"].toArray()[0].toObject()["measures"]
                               .toArray()[0].toObject()["notes"].toArray();
  std::vector<std::string> times;
  for (const auto& n : notes)
    times.push_back(n.toObject()["step"].toString().toStdString() + " " + n.toObject()["onset"].toString().toStdString() +
                    " " + n.toObject()["dur"].toString().toStdString());
  const std::vector<std::string> expected = {"C 0 1/12", "D 1/12 1/12", "E 1/6 1/12", "F 1/4 1/4"};
  EXPECT_EQ(times, expected);
}

// A bar of 2/4 with a tuplet of five and what follows it, imported and saved as the program
// does: the score keeps fifths of a value a unit short each, and the JSON gives the tuplet's notes
// and the note after them their exact times all the same.
TEST(RecognizeToolJsonOfSaved, ATupletOfFiveOfASavedScoreKeepsItsExactTimes) {
  struct Case {
    const char* type;
    int duration;  // in divisions of 20 a quarter
    const char* after;
    std::vector<std::string> expected;
  } cases[] = {
      {"16th", 4, "<note><pitch><step>G</step><octave>5</octave></pitch><duration>20</duration><type>quarter</type></note>",
       {"C 0 1/20", "D 1/20 1/20", "E 1/10 1/20", "F 3/20 1/20", "G 1/5 1/20", "G 1/4 1/4"}},
      {"eighth", 8, "", {"C 0 1/10", "D 1/10 1/10", "E 1/5 1/10", "F 3/10 1/10", "G 2/5 1/10"}},
  };
  for (const Case& c : cases) {
    const auto note = [&c](const char* step, const char* tuplet) {
      std::string n = std::string("<note><pitch><step>") + step + "</step><octave>5</octave></pitch><duration>" +
                      std::to_string(c.duration) + "</duration><type>" + c.type +
                      "</type><time-modification><actual-notes>5</actual-notes><normal-notes>4</normal-notes>"
                      "</time-modification>";
      if (*tuplet) n += std::string("<notations><tuplet type=\"") + tuplet + "\"/></notations>";
      return n + "</note>";
    };
    const std::string xml =
        "<score-partwise version=\"3.1\"><part-list><score-part id=\"P1\"><part-name>Flute</part-name></score-part>"
        "</part-list><part id=\"P1\"><measure number=\"1\"><attributes><divisions>20</divisions>"
        "<time><beats>2</beats><beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>" +
        note("C", "start") + note("D", "") + note("E", "") + note("F", "") + note("G", "stop") + c.after +
        "</measure></part></score-partwise>";
    QJsonObject doc;
    ASSERT_NO_FATAL_FAILURE(JsonOfSavedImport(xml, std::string("five-") + c.type, &doc));
    const QJsonArray notes = doc["parts"].toArray()[0].toObject()["staves"].toArray()[0].toObject()["measures"]
                                 .toArray()[0].toObject()["notes"].toArray();
    std::vector<std::string> times;
    for (const auto& n : notes)
      times.push_back(n.toObject()["step"].toString().toStdString() + " " +
                      n.toObject()["onset"].toString().toStdString() + " " +
                      n.toObject()["dur"].toString().toStdString());
    EXPECT_EQ(times, c.expected) << c.type;
  }
}

// A score of one part a clef, imported and saved: the JSON of the saved file gives each part's
// measure the clef as the engraved pages' truth writes it (sign, line, octave change; the
// percussion and tablature clefs on the middle line).
TEST(RecognizeToolJsonOfSaved, EveryClefIsWrittenAsTheTruthWritesIt) {
  struct Case {
    const char* sign;
    int line;
    int octave;
  };
  const Case cases[] = {{"G", 2, 0}, {"F", 4, 0},  {"C", 3, 0},          {"C", 4, 0},  {"G", 2, -1},
                        {"G", 2, 1}, {"F", 4, -1}, {"percussion", 3, 0}, {"TAB", 3, 0}};
  std::string list, parts;
  int id = 0;
  for (const Case& c : cases) {
    const std::string part = "P" + std::to_string(++id);
    list += "<score-part id=\"" + part + "\"><part-name>" + part + "</part-name></score-part>";
    std::string clef = std::string("<clef><sign>") + c.sign + "</sign><line>" + std::to_string(c.line) + "</line>";
    if (c.octave) clef += "<clef-octave-change>" + std::to_string(c.octave) + "</clef-octave-change>";
    parts += "<part id=\"" + part + "\"><measure number=\"1\"><attributes><divisions>1</divisions>"
             "<time><beats>4</beats><beat-type>4</beat-type></time>" + clef + "</clef></attributes>"
             "<note><rest/><duration>4</duration><type>whole</type></note></measure></part>";
  }
  const std::string xml = "<score-partwise version=\"3.1\"><part-list>" + list + "</part-list>" + parts + "</score-partwise>";
  QJsonObject doc;
  ASSERT_NO_FATAL_FAILURE(JsonOfSavedImport(xml, "clefs", &doc));
  // The first measure's clef of every stave, down the score.
  std::vector<QJsonObject> read;
  for (const auto& part : doc["parts"].toArray())
    for (const auto& stave : part.toObject()["staves"].toArray())
      read.push_back(stave.toObject()["measures"].toArray()[0].toObject()["clef"].toObject());
  ASSERT_EQ(read.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const QJsonObject& clef = read[i];
    EXPECT_EQ(clef["sign"].toString().toStdString(), c.sign) << i;
    EXPECT_EQ(clef["line"].toInt(-1), c.line) << c.sign;
    EXPECT_EQ(clef["octave_change"].toInt(0), c.octave) << c.sign << " " << c.line;
  }
}

#endif

}  // namespace
