// The synthetic page generator: its ground truth must match its pixels exactly, and it must
// be deterministic.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>

#include <cmath>
#include <cstdio>

#include "recog/pages/PageChecks.h"
#include "support/TestEnv.h"
#include "support/pages/PageGenerator.h"

namespace cant::pages {
namespace {

// Gives each test a loaded music font and a way to turn a PageSpec into pixels plus truth. The
// tests then compare that truth with the bitmap: directly, through the staff-line and barline
// checks in PageChecks, or byte by byte once written to disk. SetUp must have succeeded before
// Make runs, because Make dereferences font_.
class SyntheticPage : public ::testing::Test {
 protected:
  // A fatal ASSERT in SetUp makes GoogleTest skip the test body, so a missing font shows as this
  // message and not as a dereference of an empty font_.
  void SetUp() override {
    std::string err;
    auto f = MusicFont::Load(DefaultMusicFontPath(cant::test::BuildShareDir()), &err);
    ASSERT_TRUE(f) << err << " (scripts/deps puts the music font into the build tree)";
    font_ = std::move(*f);
  }
  // Uses EXPECT because ASSERT macros need a function returning void. After a failure the caller
  // goes on with a default-constructed page, so its own checks may fail as well; the first message
  // gives the cause.
  GeneratedPage Make(const PageSpec& spec) {
    std::string err;
    auto p = GeneratePage(spec, *font_, &err);
    EXPECT_TRUE(p) << err;
    return p ? std::move(*p) : GeneratedPage{};
  }
  // Optional because the font exists only once SetUp has loaded it.
  std::optional<MusicFont> font_;
};

// 300 dpi A4, 12 staves, spacing 20 px, lines 3 px: every truth line is exactly where the
// ink is, nothing else is inked, and the files come out byte-identical twice.
TEST_F(SyntheticPage, TwelveStaveA4PageMatchesItsTruthExactly) {
  const PageSpec spec = RegularPageSpec(300, 12, 20, 3, 200, 150);
  const GeneratedPage page = Make(spec);
  ASSERT_EQ(page.bitmap.Width(), 2480);
  ASSERT_EQ(page.bitmap.Height(), 3508);
  ASSERT_EQ(page.truth.staves.size(), 12u);
  // Sums the ink the truth accounts for. Comparing it with the page's total at the end proves that
  // no stray pixel lies anywhere, including places the loops don't probe.
  int64_t lineInk = 0;
  for (const StaveTruth& s : page.truth.staves) {
    ASSERT_EQ(s.lines.size(), 5u);
    EXPECT_EQ(s.spacing, 20);
    EXPECT_EQ(s.thickness, 3);
    for (size_t i = 0; i < 5; ++i) {
      const auto& l = s.lines[i];
      EXPECT_EQ(l.y_left, l.y_right);
      if (i > 0) {
        EXPECT_EQ(l.y_left - s.lines[i - 1].y_left, 20);
      }
      const int top = int(l.y_left - 1.5);  // three rows centred on y
      // Holds only if the truth y ends in .5, as the centre of three whole rows must: rows 200 to
      // 202 cover 200 up to 203, with their centre at 201.5. It also shows that the cast above cut
      // nothing off.
      ASSERT_EQ(top + 1.5, l.y_left);
      for (int x = int(s.left); x < int(s.right); ++x) {
        ASSERT_FALSE(page.bitmap.Black(x, top - 1)) << x;
        ASSERT_TRUE(page.bitmap.Black(x, top) && page.bitmap.Black(x, top + 1) && page.bitmap.Black(x, top + 2)) << x;
        ASSERT_FALSE(page.bitmap.Black(x, top + 3)) << x;
      }
      // The extent is half-open: column left is the first inked one and column right the first
      // white one, which is why the ink count uses right - left without adding 1.
      ASSERT_FALSE(page.bitmap.Black(int(s.left) - 1, top));
      ASSERT_FALSE(page.bitmap.Black(int(s.right), top));
      lineInk += 3 * int64_t(s.right - s.left);
    }
  }
  EXPECT_EQ(page.bitmap.CountBlack(), lineInk);

  const auto a = cant::test::MakeTempDir("a"), b = cant::test::MakeTempDir("b");
  std::string err;
  ASSERT_TRUE(WriteGeneratedPage(page, spec, a, "p", &err)) << err;
  // Generates the page again from the spec instead of reusing the first one, so the comparison
  // covers the generator as well as the file writers.
  ASSERT_TRUE(WriteGeneratedPage(Make(spec), spec, b, "p", &err)) << err;
  const std::string tif = cant::test::ReadFileBytes(a / "p.tif");
  // Two unreadable files could both come back empty and compare equal; this rules that out.
  EXPECT_FALSE(tif.empty());
  EXPECT_EQ(tif, cant::test::ReadFileBytes(b / "p.tif"));
  EXPECT_EQ(cant::test::ReadFileBytes(a / "p.json"), cant::test::ReadFileBytes(b / "p.json"));

  // What was written reads back as the same pixels, resolution and truth.
  auto back = ReadTiffPage(a / "p.tif", &err);
  ASSERT_TRUE(back) << err;
  EXPECT_TRUE(back->bitmap == page.bitmap);
  EXPECT_EQ(back->dpi_x, 300);
  // No root folder is given here, and the image path is still expected to resolve to the TIFF
  // beside the JSON.
  auto rec = ReadPageRecord((a / "p.json").string(), {}, &err);
  ASSERT_TRUE(rec) << err;
  ASSERT_TRUE(rec->geometry);
  EXPECT_TRUE(*rec->geometry == page.truth);
  EXPECT_EQ(rec->image_path, (a / "p.tif").string());
}

// A notehead placed at a staff step has its centre where the truth says: the ink it adds to
// the page is centred on the step's y and on the truth box.
TEST_F(SyntheticPage, NoteheadCentreLiesOnItsStaffStep) {
  PageSpec base = RegularPageSpec(300, 1, 20, 3, 400, 0);
  // The same page without a glyph. Subtracting it leaves only the pixels the notehead added, so
  // the staff lines don't distort the measured extent.
  const GeneratedPage empty = Make(base);
  for (const char* name : {"noteheadBlack", "noteheadHalf", "noteheadWhole"}) {
    for (int step = -5; step <= 13; ++step) {
      SCOPED_TRACE(std::string(name) + " at step " + std::to_string(step));
      PageSpec spec = base;
      // The fractional x makes the glyph fall between pixel columns, so the centre checks below
      // allow a pixel of rounding.
      spec.glyphs.push_back({name, 0, double(step), 1000.3, false, false});
      const GeneratedPage page = Make(spec);
      ASSERT_EQ(page.truth.symbols.size(), 1u);
      const SymbolTruth& t = page.truth.symbols[0];
      const double stepY = page.truth.staves[0].StepY(step, t.x);
      EXPECT_EQ(t.y, stepY);
      // Steps count upwards from the bottom line in half spaces of 10 px. The top line's upper
      // edge is at 400, the bottom line is four spaces (80) lower, and 1.5 is half the line
      // thickness. Step 0 is thus at 481.5 and step 8, the top line, at 401.5.
      EXPECT_EQ(stepY, 400 + 80 + 1.5 - step * 10.0);
      // Ink the glyph added (where a staff line lay already, symmetric about the step).
      int l = 1 << 30, tp = 1 << 30, r = -1, bt = -1;
      // The window holds the whole range of steps: step 13 is at y 351.5 and step -5 at 531.5. The
      // right and bottom extents are stored one past the last pixel, so (l + r) / 2 is a
      // continuous centre: columns 990 to 1009 give 1000.
      for (int y = 300; y < 700; ++y)
        for (int x = 900; x < 1100; ++x)
          if (page.bitmap.Black(x, y) && !empty.bitmap.Black(x, y)) {
            l = std::min(l, x);
            r = std::max(r, x + 1);
            tp = std::min(tp, y);
            bt = std::max(bt, y + 1);
          }
      // r keeps its starting value of -1 if no pixel was added, and the averages below would then
      // mean nothing.
      ASSERT_GE(r, 0);
      EXPECT_NEAR((l + r) / 2.0, t.box.CentreX(), 1.0);
      EXPECT_NEAR((tp + bt) / 2.0, stepY, 1.0);
      EXPECT_NEAR(t.box.CentreY(), stepY, 1.0);
      // The truth box must enclose all the added ink; it may be larger, but never cut into it.
      EXPECT_GE(l, t.box.left);
      EXPECT_LE(r, t.box.right);
      EXPECT_GE(tp, t.box.top);
      EXPECT_LE(bt, t.box.bottom);
      // Bravura noteheads are one staff space high.
      EXPECT_NEAR(t.box.Height(), 20, 1.5);
    }
  }
}

TEST_F(SyntheticPage, LedgerLinesAndStemsAreDrawnAndRecorded) {
  PageSpec spec = RegularPageSpec(300, 1, 20, 2, 400, 0);
  // Staff lines lie on the even steps 0 to 8, so a note at step 13 needs ledger lines at 10 and
  // 12, and one at -2 needs a single line there. That gives the three ledger lines and two stems
  // expected at the end.
  spec.glyphs.push_back({"noteheadBlack", 0, 13, 800, true, true});  // two ledger lines above, stem down
  spec.glyphs.push_back({"noteheadBlack", 0, -2, 1200, true, true});  // one ledger line below, stem up
  const GeneratedPage page = Make(spec);
  int ledgers = 0, stems = 0;
  for (const auto& s : page.truth.symbols) {
    if (s.name == "ledgerLine") {
      ++ledgers;
      // Black pixels equal to the box's area mean a solid rectangle with no hole or missing edge.
      EXPECT_EQ(page.bitmap.CountBlack(int(s.box.left), int(s.box.top), int(s.box.right), int(s.box.bottom)),
                int64_t(s.box.Width() * s.box.Height()));
      EXPECT_NEAR(s.box.CentreY(), page.truth.staves[0].StepY(*s.step, s.box.CentreX()), 0.5);
    } else if (s.name == "stem") {
      ++stems;
      // 70 px is three and a half staff spaces of 20 px.
      EXPECT_NEAR(s.box.Height(), 70, 1);
      EXPECT_EQ(page.bitmap.CountBlack(int(s.box.left), int(s.box.top), int(s.box.right), int(s.box.bottom)),
                int64_t(s.box.Width() * s.box.Height()));
    }
  }
  EXPECT_EQ(ledgers, 3);
  EXPECT_EQ(stems, 2);
}

// Every barline style: strokes of exactly the given widths through the whole system, white
// on both sides in the gap between the staves, and repeat dots on the right sides.
TEST_F(SyntheticPage, BarlineStylesHaveExactStrokesAndRepeatDots) {
  PageSpec spec = RegularPageSpec(300, 2, 20, 2, 400, 120);
  spec.systems = {{0, 1}};
  spec.thin_width = 3;
  spec.thick_width = 10;
  spec.bar_gap = 8;
  const BarStyle styles[] = {BarStyle::Single, BarStyle::Double, BarStyle::Final, BarStyle::RepeatStart,
                             BarStyle::RepeatEnd, BarStyle::RepeatBoth, BarStyle::Thick};
  // Both tables run parallel to styles[], so a style added there needs an entry in each. The dot
  // counts are for the whole system: two dots per stave on two staves make 4, and 8 for a repeat
  // in both directions.
  const int expectStrokes[] = {1, 2, 2, 2, 2, 3, 1};
  const int expectDots[] = {0, 0, 0, 4, 4, 8, 0};
  int x = 500;
  for (BarStyle s : styles) {
    spec.bars.push_back({x, s, 0, 1});
    x += 200;
  }
  spec.links.push_back({LinkSpec::Brace, 0, 1});
  const GeneratedPage page = Make(spec);
  // Halfway between the upper stave's bottom line and the lower stave's top line, where no staff
  // line can hide a gap beside a stroke.
  const double gapY = (page.truth.staves[0].LineY(4, 0) + page.truth.staves[1].LineY(0, 0)) / 2;
  for (size_t k = 0; k < std::size(styles); ++k) {
    SCOPED_TRACE(BarStyleName(styles[k]));
    int strokes = 0;
    for (const auto& b : page.truth.barlines) {
      // The bar at index k in the spec carries group k + 1 in the truth, so the first style is
      // looked up as group 1.
      if (b.group != int(k) + 1) continue;
      ++strokes;
      EXPECT_EQ(b.style, BarStyleName(styles[k]));
      EXPECT_EQ(b.box.Width(), b.stroke == "thick" ? 10 : 3);
      // LineY is a line's centre and the lines are 2 px thick, so 1 px takes the stroke to the
      // outer edge of the outermost lines.
      EXPECT_EQ(b.box.top, page.truth.staves[0].LineY(0, 0) - 1);
      EXPECT_EQ(b.box.bottom, page.truth.staves[1].LineY(4, 0) + 1);
      EXPECT_EQ(page.bitmap.CountBlack(int(b.box.left), int(b.box.top), int(b.box.right), int(b.box.bottom)),
                int64_t(b.box.Width() * b.box.Height()));
      EXPECT_FALSE(page.bitmap.Black(int(b.box.left) - 1, int(gapY)));
      EXPECT_FALSE(page.bitmap.Black(int(b.box.right), int(gapY)));
    }
    EXPECT_EQ(strokes, expectStrokes[k]);
    // Bars stand 200 px apart and each window is 120 px wide, so dots of neighbouring bars can't
    // mix: the first covers 460 to 580, the second 660 to 780.
    const double lo = 500 + 200.0 * k - 40, hi = lo + 120;
    int dots = 0;
    for (const auto& s : page.truth.symbols)
      if (s.name == "repeatDot" && s.box.left > lo && s.box.right < hi) {
        ++dots;
        // Steps 3 and 5 are the spaces just below and above the middle line, which is step 4.
        EXPECT_TRUE(*s.step == 3 || *s.step == 5);
        EXPECT_GT(page.bitmap.CountBlack(int(s.box.left), int(s.box.top), int(s.box.right), int(s.box.bottom)), 0);
      }
    EXPECT_EQ(dots, expectDots[k]);
  }
  ASSERT_EQ(page.truth.links.size(), 1u);
  const Box& brace = page.truth.links[0].box;
  EXPECT_LT(brace.right, page.truth.staves[0].left);
  EXPECT_NEAR(brace.top, page.truth.staves[0].LineY(0, 0), 3);
  EXPECT_NEAR(brace.bottom, page.truth.staves[1].LineY(4, 0), 3);
}

// Tilted staves and rotated, thickened pages: the truth moves with the ink.
TEST_F(SyntheticPage, TiltRotationAndThickeningKeepTruthOnTheInk) {
  struct Case {
    double rise, rotate;
    int thicken;
  } cases[] = {{30, 0, 0}, {-12, 0, 0}, {0, 1.2, 0}, {0, -0.7, 0}, {0, 0, 1}, {15, 0.9, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("rise " + std::to_string(c.rise) + " rotate " + std::to_string(c.rotate) + " thicken " +
                 std::to_string(c.thicken));
    PageSpec spec = RegularPageSpec(300, 4, 22, 2, 300, 200);
    for (auto& s : spec.staves) s.rise = c.rise;
    spec.bars.push_back({1200, BarStyle::Final, 0, 0});
    spec.degrade.rotate_degrees = c.rotate;
    spec.degrade.thicken = c.thicken;
    const GeneratedPage page = Make(spec);
    for (const auto& s : page.truth.staves) {
      // Thickening adds a pixel on both sides of a line, so 2 px become 4 with thicken at 1.
      EXPECT_EQ(s.thickness, 2 + 2 * c.thicken);
      for (size_t i = 0; i < s.lines.size(); ++i) {
        const auto a = test::CheckStaffLine(page.bitmap, s, i, 0.5);
        EXPECT_EQ(a.on_ink, a.columns);
        // Columns where the barline crosses have a run much longer than the line is thick and
        // don't count as clean, so a tenth of the columns may drop out.
        EXPECT_GT(a.clean_runs, a.columns * 9 / 10);
        EXPECT_LT(a.centre_err, 0.6);
      }
    }
    // The rotation is passed on because it decides which diagonal of its bounding box a slanted
    // stroke follows.
    for (const auto& b : page.truth.barlines) EXPECT_GT(test::BarlineInkFraction(page.bitmap, b, c.rotate, 0.5), 0.97);
  }
}

TEST_F(SyntheticPage, RandomPagesAreDeterministicPerSeed) {
  PageSpec spec = RandomPageSpec(42, 150);
  spec.degrade = {1, 0.5, 0.6, 0.002, 0.02};
  const GeneratedPage a = Make(spec), b = Make(spec);
  EXPECT_TRUE(a.bitmap == b.bitmap);
  EXPECT_TRUE(a.truth == b.truth);
  EXPECT_GT(a.truth.staves.size(), 3u);
  EXPECT_GT(a.truth.barlines.size(), 5u);
  // Keeps the same degradation, so the two specs differ only through their seeds.
  PageSpec other = RandomPageSpec(43, 150);
  other.degrade = spec.degrade;
  EXPECT_FALSE(Make(other).bitmap == a.bitmap);
  // The noise follows the seed too.
  PageSpec reseeded = spec;
  // The layout is already fixed in the copied spec. Only the seed changes, so any difference must
  // come from what the generator itself draws from it.
  reseeded.seed = 99;
  EXPECT_FALSE(Make(reseeded).bitmap == a.bitmap);
}

// The committed synthetic pages are what the generator makes today: a change of the
// generator that moves any pixel or truth value shows here.
TEST_F(SyntheticPage, CommittedSyntheticPagesRegenerateByteForByte) {
  const auto dir = cant::test::TestDataDir() / "pages" / "synthetic";
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".json") continue;
    SCOPED_TRACE(e.path().filename().string());
    std::string err;
    auto rec = ReadPageRecord(e.path().string(), {}, &err);
    ASSERT_TRUE(rec) << err;
    const QJsonObject src = rec->raw.value("source").toObject();
    const QJsonObject deg = src.value("degradation").toObject();
    // The seed is read as a double because JSON numbers are doubles, which hold any 32-bit
    // unsigned value exactly, while toInt would fall back to 0 above the int range. The layout is
    // rebuilt from seed and dpi alone; the degradation is then copied over it field by field.
    PageSpec spec = RandomPageSpec(uint32_t(src.value("seed").toDouble()), int(rec->dpi));
    spec.degrade.thicken = deg.value("thicken").toInt();
    spec.degrade.rotate_degrees = deg.value("rotate_degrees_counterclockwise").toDouble();
    spec.degrade.blur_sigma = deg.value("blur_sigma").toDouble();
    spec.degrade.noise_black = deg.value("noise_black").toDouble();
    spec.degrade.noise_white = deg.value("noise_white").toDouble();
    const auto out = cant::test::MakeTempDir("regen");
    const std::string stem = e.path().stem().string();
    ASSERT_TRUE(WriteGeneratedPage(Make(spec), spec, out, stem, &err)) << err;
    EXPECT_EQ(cant::test::ReadFileBytes(out / (stem + ".tif")), cant::test::ReadFileBytes(dir / (stem + ".tif")));
    EXPECT_EQ(cant::test::ReadFileBytes(out / (stem + ".json")), cant::test::ReadFileBytes(e.path()));
    ++n;
  }
  // Without this an empty folder would pass, since the loop would check nothing.
  EXPECT_GE(n, 2);
}

// Each fault is cleared before the next is added, so each refusal has a single cause. GeneratePage
// is called directly because Make would report the expected failure as an error.
TEST_F(SyntheticPage, BadSpecsFailWithAMessage) {
  std::string err;
  PageSpec spec = RegularPageSpec(300, 2, 20, 2, 300, 100);
  spec.glyphs.push_back({"noSuchGlyph", 0, 0, 500});
  EXPECT_FALSE(GeneratePage(spec, *font_, &err));
  EXPECT_NE(err.find("noSuchGlyph"), std::string::npos);
  spec.glyphs.clear();
  // With two staves the valid indices are 0 and 1, so a bar reaching stave 2 must be refused; the
  // system ending at stave 5 below fails likewise.
  spec.bars.push_back({500, BarStyle::Single, 1, 2});
  EXPECT_FALSE(GeneratePage(spec, *font_, &err));
  spec.bars.clear();
  spec.systems = {{0, 5}};
  EXPECT_FALSE(GeneratePage(spec, *font_, &err));
  spec.systems.clear();
  spec.width = 0;
  EXPECT_FALSE(GeneratePage(spec, *font_, &err));
}

TEST(PageFiles, UnreadableTiffsAreRefusedWithoutCrashing) {
  const auto dir = cant::test::MakeTempDir("tiff");
  std::string err;
  EXPECT_FALSE(ReadTiffPage(dir / "missing.tif", &err));
  EXPECT_FALSE(err.empty());
  cant::test::WriteFileBytes(dir / "text.tif", "this is not a TIFF file at all");
  EXPECT_FALSE(ReadTiffPage(dir / "text.tif", &err));
  // A valid page cut short in its compressed data.
  PageBitmap page(300, 200);
  page.FillRect(10, 10, 290, 190);
  // Passing false paints white stripes into the black block, so the compressed data has many
  // changes of colour and a cut falls within real content.
  for (int y = 20; y < 180; y += 7) page.FillRect(20, y, 280, y + 3, false);
  ASSERT_TRUE(WriteG4Tiff(dir / "whole.tif", page, 300, &err)) << err;
  auto whole = ReadTiffPage(dir / "whole.tif", &err);
  ASSERT_TRUE(whole) << err;
  EXPECT_TRUE(whole->bitmap == page);
  const std::string bytes = cant::test::ReadFileBytes(dir / "whole.tif");
  // Eight bytes is just the TIFF header; the other two cuts lose half the file and its last 20
  // bytes.
  for (size_t cut : {size_t(8), bytes.size() / 2, bytes.size() - 20}) {
    cant::test::WriteFileBytes(dir / "cut.tif", bytes.substr(0, cut));
    auto r = ReadTiffPage(dir / "cut.tif", &err);
    // Either outcome is accepted for a cut file, refusal or a partial decode, but a decoded page
    // must keep its full width.
    if (r) {
      EXPECT_EQ(r->bitmap.Width(), 300);  // libtiff may still decode what is there
    }
  }
  // The parent folders don't exist, and the writer must report failure.
  EXPECT_FALSE(WriteG4Tiff(dir / "no" / "such" / "dir.tif", page, 300, &err));
}

TEST(PageFiles, GeometryJsonRoundTripsAndRefusesBadIndices) {
  PageGeometry g;
  g.origin = "synthetic";
  StaveTruth s;
  s.left = 10;
  s.right = 500;
  s.spacing = 20;
  s.thickness = 2;
  for (int i = 0; i < 5; ++i) s.lines.push_back({100.0 + 20 * i, 101.5 + 20 * i});
  g.staves = {s, s};
  g.systems = {{0, 1}};
  g.barlines.push_back({Box{200, 99, 203, 281}, 0, 1, "thin", "single", 1});
  g.links.push_back({"brace", Box{0, 99, 8, 281}, 0, 1});
  g.symbols.push_back({"noteheadBlack", 1, 3.0, 300, 150, Box{300, 140, 324, 160}});
  // A stem has no staff step, so this symbol checks that an absent step survives the round trip as
  // absent.
  g.symbols.push_back({"stem", 1, std::nullopt, 300, 150, Box{300, 80, 302, 150}});
  std::string err;
  auto back = GeometryFromJson(ToJson(g), &err);
  ASSERT_TRUE(back) << err;
  EXPECT_TRUE(*back == g);
  // x 255 is midway between 10 and 500, so the line has risen by half of its 1.5 px difference:
  // 100 + 0.75.
  EXPECT_DOUBLE_EQ(g.staves[0].LineY(0, 255), 100.75);
  EXPECT_DOUBLE_EQ(g.staves[0].StepY(8, 10), 100);

  QJsonObject bad = ToJson(g);
  bad["format"] = "page-geometry/9";
  EXPECT_FALSE(GeometryFromJson(bad, &err));
  g.barlines[0].last_stave = 2;
  EXPECT_FALSE(GeometryFromJson(ToJson(g), &err));
  // Restored so that the next refusal can come only from the system's stave index 7.
  g.barlines[0].last_stave = 1;
  g.systems = {{0, 7}};
  EXPECT_FALSE(GeometryFromJson(ToJson(g), &err));
}

}  // namespace
}  // namespace cant::pages
