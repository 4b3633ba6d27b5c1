// cant-recognize's JSON of generated pages: a multi-bar rest whose count is read stands for
// that many bars, each a rest of a whole bar.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <filesystem>
#include <memory>
#include <string>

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
// count written above it in time-signature digits), a bar of a whole note. (The count is read
// by the text reader, which reads the music font's 4 but not yet its other digits.)
TEST_F(RecognizeToolJson, AMultiBarRestExpandsToItsBarsEachARestOfTheBar) {
  struct Case {
    int spacing, count;
  };
  for (const Case c : {Case{16, 4}, Case{20, 4}, Case{24, 4}}) {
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
#endif

}  // namespace
