// Music font set: the glyph map against the font file, font kinds and their sizes, and
// what each primitive writes (checked on the recorded calls).
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "render/MusicFont.h"
#include "render/MusicFontSet.h"
#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "support/TestEnv.h"

namespace cant::render {
namespace {

using Op = RecordedCall::Op;

// Walks the whole glyph map and checks each row against both the font file and its metadata, so a
// row with a wrong code point or a misspelt name fails here under its own name.
TEST(GlyphMapTable, EveryEntryIsInTheFontWithTheMetadataAdvance) {
  CMusicFont font((cant::test::BuildShareDir() / "fonts/bravura").string());
  ASSERT_TRUE(font.IsValid());
  const double em = 48;  // 12 px staff space
  std::set<std::tuple<int, int, int>> keys;
  for (const GlyphMapEntry& e : GlyphMap()) {
    SCOPED_TRACE(e.name);
    // A lookup by use, position and variant must have one answer, so the three together act as a
    // key. The same position may appear again under another use.
    EXPECT_TRUE(keys.insert({static_cast<int>(e.use), e.position, e.variant}).second) << "duplicate row";
    const uint32_t index = font.GlyphIndex(e.codePoint);
    // Glyph index 0 is the font's "missing glyph", so a code point the font does not cover would
    // come back as 0.
    EXPECT_NE(index, 0u);
    ASSERT_TRUE(font.HasMetadata(e.name));
    // The metadata gives advances in staff spaces and the em is four of them: an advance of 1.5
    // becomes 1.5 * 48 / 4 = 18 px. Half a pixel of difference is accepted.
    EXPECT_NEAR(font.FontAdvance(index, em), font.Advance(e.name) * em / 4, 0.5);
  }
  // The shared instance loads from the program's data folder.
  EXPECT_TRUE(CMusicFont::Shared().IsValid());
}

// Each test gets its own recorder and font set, bound with no settings store. The recorder is
// declared first, so it is destroyed after the font set that was given its address.
class FontSetTest : public ::testing::Test {
 protected:
  // Units of 12 at zoom 100 are the basis of the literal offsets below: one staff space is 12 px,
  // half a space 6 px.
  void SetUp() override { fs.SetDC(&rec, 12, 12, 100); }
  std::vector<std::string> Names() const { return rec.GlyphNames(); }
  CRecordingSurface rec;
  CMusicFontSet fs;
};

TEST_F(FontSetTest, FontKindsAndFallbacksWithoutStore) {
  EXPECT_EQ(fs.SelectFont(0), 0);
  EXPECT_EQ(fs.GetFontHeight(0), 76);
  // A quarter of this em is 11.875 px, not 12. Expected ink positions therefore use GetMusicEm(0)
  // / 4, while expected anchor points use the whole 12.
  EXPECT_DOUBLE_EQ(fs.GetMusicEm(0), 47.5);
  EXPECT_EQ(fs.SelectFont(2), 2);
  EXPECT_EQ(fs.GetFontHeight(2), 25);
  const TextFontSpec* serif = fs.GetTextFont(2);
  ASSERT_NE(serif, nullptr);
  EXPECT_EQ(serif->family, "Liberation Serif");
  EXPECT_EQ(serif->weight, 700);
  EXPECT_TRUE(serif->italic);
  EXPECT_GT(serif->pixelSize, 25 * 0.85);  // the cell is ascent + descent, the em a bit less
  EXPECT_LT(serif->pixelSize, 25 * 0.95);
  // SelectFont returns the kind really selected. With no settings, kind 9 falls back to 2, and
  // kinds 7 and 8 fall back to 4; a kind outside the range gives -1.
  EXPECT_EQ(fs.SelectFont(9), 2);
  EXPECT_EQ(fs.SelectFont(7), 4);
  EXPECT_EQ(fs.SelectFont(8), 4);
  EXPECT_EQ(fs.SelectFont(20), -1);
  EXPECT_EQ(fs.SelectFont(-1), -1);
  // Fonts are made on first selection, so asking for a kind that was never selected gives null and
  // creates nothing.
  EXPECT_EQ(fs.GetTextFont(12), nullptr);  // not created yet
}

TEST_F(FontSetTest, FontsAreCachedUntilUnitsOrZoomChange) {
  fs.SetDC(&rec, 12, 12, 104.5);
  fs.SelectFont(0);
  fs.SelectFont(3);
  const int made = fs.FontCreations();
  // The zoom has to be kept and compared with its fraction. Stored as 104 it would differ from
  // 104.5 on each call, and the fonts would be made again every time.
  fs.SetDC(&rec, 12, 12, 104.5);  // unchanged fractional zoom
  fs.SelectFont(0);
  fs.SelectFont(3);
  EXPECT_EQ(fs.FontCreations(), made);
  // 104.5 and 104.6 are equal once cut to whole numbers, so this step catches a comparison that
  // drops the fraction.
  fs.SetDC(&rec, 12, 12, 104.6);
  fs.SelectFont(0);
  // The change outdates both fonts, but only kind 0 is selected again, so one creation is added,
  // not two.
  EXPECT_EQ(fs.FontCreations(), made + 1);
  fs.SetDC(&rec, 13, 12, 104.6);
  fs.SelectFont(0);
  EXPECT_EQ(fs.FontCreations(), made + 2);
  // 104.6 * 20 / 3 is 697.33, cut to 697.
  EXPECT_EQ(fs.GetChordUnit(), static_cast<int>(104.6 * 20 / 3));
}

TEST_F(FontSetTest, SettingsKinds) {
  test::CTestStore store;
  store.Int(8278, 150);  // coda markings size
  store.String(8268, "Arial");
  store.Bool(8269, true);
  store.Int(8272, 100);
  store.Int(8201, 100);
  fs.SetPropertiesOwner(&store);
  fs.SetDC(&rec, 12, 12, 100);
  fs.SelectFont(1);
  // The order of the integer divisions matters: 12 * 576 / 75 is cut to 92 first, then 150 * 92 /
  // 100 gives 138.
  EXPECT_EQ(fs.GetFontHeight(1), 150 * (12 * 576 / 75) / 100);
  // With a face in the store, kind 9 is a font of its own and no longer falls back to kind 2. The
  // requested Arial resolves to Liberation Sans.
  EXPECT_EQ(fs.SelectFont(9), 9);
  EXPECT_EQ(fs.GetTextFont(9)->family, "Liberation Sans");
  EXPECT_EQ(fs.GetTextFont(9)->weight, 700);
  EXPECT_EQ(fs.GetFontHeight(9), 12 * 200 / 75);
  EXPECT_EQ(fs.SelectFont(7), 7);  // size setting missing: 100 %
  EXPECT_EQ(fs.GetFontHeight(7), 12 * 308 / 75);
  fs.SelectFont(17);
  // The chord unit is cut to a whole number before scaling: 100 * 20 / 3 is 666, and 666 * 408 /
  // 75 gives 3623.
  EXPECT_EQ(fs.GetFontHeight(17), (100 * 20 / 3) * 408 / 75);
}

TEST_F(FontSetTest, TimeSignatures) {
  // A denominator of 0 asks for a sign in place of digits: numerator 2 gives the cut sign, 4 the
  // common one.
  fs.DrawTimeSignatureGlyphs(100, 200, 2, 0);
  fs.DrawTimeSignatureGlyphs(100, 200, 4, 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"timeSigCutCommon", "timeSigCommon"}));
  const auto calls = rec.CallsOf(Op::Glyphs);
  EXPECT_EQ(calls[0].glyphs.point, CPoint(100, 212));  // written one space below the middle line
  EXPECT_NEAR(calls[0].glyphs.glyphs[0].y, 200, 1e-9);  // the sign is centred on the middle line

  rec.Clear();
  fs.DrawTimeSignatureGlyphs(100, 200, 12, 8);
  ASSERT_EQ(Names(), (std::vector<std::string>{"timeSig1", "timeSig2", "timeSig8"}));
  const auto runs = rec.CallsOf(Op::Glyphs);
  // Numerator and denominator are separate runs, so each can be centred by itself whatever its
  // number of digits.
  ASSERT_EQ(runs.size(), 2u);
  // The two digits form one run whose ink is centred on x.
  const CMusicFont& font = CMusicFont::Shared();
  const double ss = fs.GetMusicEm(0) / 4;
  const auto& g = runs[0].glyphs.glyphs;
  // Ink edges come from the bounding boxes, scaled from staff spaces to pixels. Centring by
  // advance widths would miss x, since the side bearings of 1 and 2 need not match.
  const double left = g[0].x + font.BBox("timeSig1").swX * ss;
  const double right = g[1].x + font.BBox("timeSig2").neX * ss;
  EXPECT_NEAR((left + right) / 2, 100, 0.01);
  EXPECT_LT(g[0].x, g[1].x);
  EXPECT_NEAR(g[0].y, 200 - ss, 1e-9);        // numerator centred on the fourth line
  // The denominator lies exactly two 12 px spaces below the numerator: 188.125 and 212.125.
  EXPECT_NEAR(runs[1].glyphs.glyphs[0].y, 224 - ss, 1e-9);
}

TEST_F(FontSetTest, ArticulationsByKind) {
  const std::vector<std::pair<int, const char*>> above = {
      {0, "articStaccatoAbove"}, {1, "articTenutoAbove"}, {2, "articAccentAbove"}, {3, "articMarcatoAbove"},
      {4, "ornamentMordent"},    {5, "ornamentShortTrill"}, {6, "stringsDownBow"}, {7, "stringsUpBow"},
      {8, "ornamentTurn"},       {9, "fermataAbove"}};
  for (const auto& [k, name] : above) {
    rec.Clear();
    fs.DrawArticulationGlyph(50, 50, k, true);
    EXPECT_EQ(Names(), std::vector<std::string>{name}) << k;
  }
  rec.Clear();
  // Kinds with a separate glyph for each side must switch when the flag is false, otherwise a
  // fermata under the staff would be drawn upside down.
  fs.DrawArticulationGlyph(50, 50, 3, false);
  fs.DrawArticulationGlyph(50, 50, 9, false);
  fs.DrawArticulationGlyph(50, 50, 0, false);
  EXPECT_EQ(Names(), (std::vector<std::string>{"articMarcatoBelow", "fermataBelow", "articStaccatoBelow"}));
  // Position 122 serves two primitives: the up-bow and the small percussion clef.
  rec.Clear();
  fs.DrawClefGlyph(10, true, 50, 50);
  fs.DrawClefGlyph(10, false, 50, 50);
  fs.DrawClefGlyph(1, true, 50, 50);
  EXPECT_EQ(Names(), (std::vector<std::string>{"unpitchedPercussionClef1", "unpitchedPercussionClef1", "gClefChange"}));
  const auto clefs = rec.CallsOf(Op::Glyphs);
  // The percussion clef keeps one glyph at both sizes, so only the pixel size tells small from
  // full. The G clef instead changes to its own small glyph.
  EXPECT_LT(clefs[0].glyphs.glyphs[0].pixelSize, clefs[1].glyphs.glyphs[0].pixelSize);
  EXPECT_EQ(clefs[0].glyphs.point, CPoint(50, 62));
  rec.Clear();
  fs.DrawArticulationGlyph(50, 50, 10, true);
  fs.DrawArticulationGlyph(50, 50, -1, false);
  EXPECT_TRUE(rec.Calls().empty());
}

TEST_F(FontSetTest, OutOfRangeCodesDrawNothing) {
  fs.DrawRestGlyph(10, 10, 0);
  fs.DrawRestGlyph(10, 10, 10);
  // 0x80 is a sharp and 0x20 a flat; 0x40 and 0x10 only double them, and 0x04 only adds
  // parentheses. None of these three stands alone, and 0x28 asks for flat and natural at once.
  for (int code : {0x00, 0x10, 0x40, 0xFF, 0x04, 0x28})
    fs.DrawAccidentalGlyph(10, 10, code, true);
  fs.DrawSmallAccidentalGlyph(10, 10, 0x21, false);
  fs.DrawFlagGlyph(10, 10, 0, false);
  fs.DrawFlagGlyph(10, 10, 6, true);
  fs.DrawGraceFlagGlyph(10, 10, 0, true);
  fs.DrawTremoloGlyph(10, 10, 5, false);
  fs.DrawTremoloGlyph(10, 10, 0, true);
  fs.DrawWholeNoteGlyph(10, 10, 3, false);
  fs.DrawRehearsalGlyph(10, 10, 10, true);
  fs.DrawRehearsalGlyph(10, 10, -1, false);
  fs.DrawClefGlyph(3, false, 10, 10);
  fs.DrawClefGlyph(12, true, 10, 10);
  // Dynamics words run from 3 ("ppp") to 15 (fp), so 2 and 16 are the nearest codes outside.
  fs.DrawDynamicsWord(10, 10, 2);
  fs.DrawDynamicsWord(10, 10, 16);
  fs.DrawTempoWord(10, 10, 0);
  fs.DrawTempoChangeWord(10, 10, 5);
  // Looks at calls of every type, so even an empty glyph run would count as drawing.
  EXPECT_TRUE(rec.Calls().empty());

  // Nothing at all without a bound context.
  CMusicFontSet unbound;
  // A set that never received SetDC has no surface, and each primitive has to return before using
  // one.
  unbound.DrawNoteHeadGlyph(1, 1, 0, false, false, 0);
  unbound.DrawTimeSignatureGlyphs(1, 1, 4, 4);
  unbound.DrawChordName(1, 1, "C#m7", false);
  unbound.DrawArpeggioGlyphs(1, 1, 100, true);
  EXPECT_TRUE(rec.Calls().empty());
}

TEST_F(FontSetTest, AccidentalsAndComposites) {
  const std::vector<std::pair<int, std::vector<std::string>>> cases = {
      {0x08, {"accidentalNatural"}},
      {0x20, {"accidentalFlat"}},
      {0x30, {"accidentalDoubleFlat"}},
      {0x80, {"accidentalSharp"}},
      {0xC0, {"accidentalDoubleSharp"}},
      {0x24, {"accidentalParensLeft", "accidentalFlat", "accidentalParensRight"}},
      {0xC4, {"accidentalParensLeft", "accidentalDoubleSharp", "accidentalParensRight"}},
  };
  const CMusicFont& font = CMusicFont::Shared();
  // The em is read only after kind 0 has been selected. The check below stops the test if it is
  // zero, because the ink comparisons would then mean nothing.
  fs.SelectFont(0);
  const double ss = fs.GetMusicEm(0) / 4;
  ASSERT_GT(ss, 0);
  for (const auto& [code, names] : cases) {
    rec.Clear();
    fs.DrawAccidentalGlyph(100, 50, code, true);
    EXPECT_EQ(Names(), names) << code;
    // Right-aligned: the ink of the last glyph ends at x.
    const auto calls = rec.CallsOf(Op::Glyphs);
    const auto& g = calls[0].glyphs.glyphs;
    if (g.empty()) continue;
    // Right alignment keeps the accidental's distance to its note constant. With parentheses the
    // last glyph is the closing one, so the group widens to the left.
    EXPECT_NEAR(g.back().x + font.BBox(g.back().name).neX * ss, 100, 0.01);
  }
  rec.Clear();
  fs.DrawSmallAccidentalGlyph(10, 10, 0x0C, false);
  EXPECT_EQ(Names(), (std::vector<std::string>{"accidentalParensLeft", "accidentalNatural", "accidentalParensRight"}));
  // Small accidentals use 0.6 of the music em: 47.5 * 0.6 = 28.5 px.
  EXPECT_NEAR(rec.CallsOf(Op::Glyphs)[0].glyphs.glyphs[1].pixelSize, 47.5 * 0.6, 1e-9);

  rec.Clear();
  fs.DrawTrillGlyph(10, 50, 0x80);
  EXPECT_EQ(Names(), (std::vector<std::string>{"ornamentTrill", "accidentalSharp"}));
  const auto trill = rec.CallsOf(Op::Glyphs);
  const auto& t = trill[0].glyphs.glyphs;
  // y grows downwards, so the top of the trill's ink is its baseline minus neY. The sharp's
  // baseline must be higher still, or the two signs would overlap.
  EXPECT_LT(t[1].y, t[0].y - font.BBox("ornamentTrill").neY * ss);  // above the sign

  rec.Clear();
  // The mark's index counts from zero: 2 is the third mark, "C" as a letter and "3" as a number.
  fs.DrawRehearsalGlyph(10, 50, 2, true);
  fs.DrawRehearsalGlyph(10, 50, 2, false);
  const auto texts = rec.CallsOf(Op::Text);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text.text, "C");
  EXPECT_EQ(texts[1].text.text, "3");
  EXPECT_EQ(rec.CallsOf(Op::Polyline).size(), 2u);  // each boxed
}

TEST_F(FontSetTest, TrillWaveCountsWholeElements) {
  fs.SelectFont(0);
  const double ww = 0.948 * fs.GetMusicEm(0) / 4;  // repeat offset of the wave element
  // The element count is the length divided by the offset, rounded to nearest. With ww about
  // 11.26, a length of 4 gives 0.36 and so no element, and no empty run either.
  fs.DrawTrillWave(0, 50, static_cast<int>(ww * 0.4));
  EXPECT_TRUE(rec.Calls().empty());
  fs.DrawTrillWave(0, 50, static_cast<int>(ww * 3.4));
  // Rounding up keeps the length above three and a half elements: 41 / 11.26 is 3.64, which gives
  // 4. The line before gives 38 / 11.26 = 3.4, hence 3.
  fs.DrawTrillWave(0, 50, static_cast<int>(std::ceil(ww * 3.6)));
  const auto runs = rec.CallsOf(Op::Glyphs);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].glyphs.glyphs.size(), 3u);
  EXPECT_EQ(runs[1].glyphs.glyphs.size(), 4u);
  EXPECT_NEAR(runs[0].glyphs.glyphs[1].x - runs[0].glyphs.glyphs[0].x, ww, 1e-9);
}

TEST_F(FontSetTest, ChordNamesSplitAtAccidentals) {
  test::CTestStore store;
  store.String(8197, "Arial");
  fs.SetPropertiesOwner(&store);
  // The name is cut into text, accidental and text, recorded in reading order. Full-size names use
  // kind 16 for letters and 17 for accidentals; small ones use 18 and 19.
  fs.DrawChordName(200, 100, "Bb7", false);
  ASSERT_EQ(rec.Calls().size(), 3u);
  EXPECT_EQ(rec.Calls()[0].op, Op::Text);
  EXPECT_EQ(rec.Calls()[0].text.text, "B");
  EXPECT_EQ(rec.Calls()[0].text.font.kind, 16);
  EXPECT_EQ(rec.Calls()[1].glyphs.glyphs[0].name, std::string("accidentalFlat"));
  EXPECT_EQ(rec.Calls()[1].glyphs.fontKind, 17);
  EXPECT_LT(rec.Calls()[1].glyphs.point.y, 100);  // raised
  EXPECT_EQ(rec.Calls()[2].text.text, "7");
  // The first letter starts left of 200, so the given x is not the left edge of the name.
  EXPECT_LT(rec.Calls()[0].text.point.x, 200);
  EXPECT_GT(rec.Calls()[2].text.point.x, rec.Calls()[1].glyphs.point.x);

  rec.Clear();
  fs.DrawChordName(200, 100, "#5", true);
  ASSERT_EQ(rec.Calls().size(), 2u);  // no empty run before the sharp
  EXPECT_EQ(rec.Calls()[0].glyphs.glyphs[0].name, std::string("accidentalSharp"));
  EXPECT_EQ(rec.Calls()[0].glyphs.fontKind, 19);
  EXPECT_EQ(rec.Calls()[1].text.font.kind, 18);
}

// The sharp or flat of a chord name keeps one size beside its letters whatever the staff and
// the zoom: without a settings store the letters are set in the staff's text kind, and the
// accidental follows them (a small staff drew a large sharp among tiny letters).
TEST(ChordNameAccidentals, KeepTheirSizeBesideTheLetters) {
  // Gives accidental size divided by letter height, or 0.0 when the drawing lacks the expected
  // runs. No real ratio is zero, so the callers' checks fail in that case instead of indexing an
  // empty list.
  const auto ratio = [](CMusicFontSet& fs, CRecordingSurface& rec, bool small) {
    rec.Clear();
    fs.DrawChordName(200, 100, "F#m7", small);
    const auto texts = rec.CallsOf(Op::Text);
    const auto glyphs = rec.CallsOf(Op::Glyphs);
    if (texts.empty() || glyphs.size() != 1u || glyphs[0].glyphs.glyphs.empty()) return 0.0;
    return glyphs[0].glyphs.glyphs[0].pixelSize / texts[0].text.font.cellHeight;
  };
  // With the store, the name's own kinds: the proportion every drawing keeps.
  CRecordingSurface stored;
  CMusicFontSet withStore;
  test::CTestStore store;
  store.String(8197, "Arial");
  withStore.SetPropertiesOwner(&store);
  withStore.SetDC(&stored, 12, 12, 100);
  for (bool small : {false, true}) {
    SCOPED_TRACE(small ? "small" : "full size");
    const double expected = ratio(withStore, stored, small);
    ASSERT_GT(expected, 0.0);
    for (int space : {4, 6, 12, 24}) {
      SCOPED_TRACE(space);
      CRecordingSurface rec;
      CMusicFontSet fs;
      fs.SetDC(&rec, space, space, 100);
      // The tolerance is a tenth of the reference ratio, so the 0.0 of a failed drawing is
      // rejected here as well.
      EXPECT_NEAR(ratio(fs, rec, small), expected, expected * 0.1);
    }
  }
}

TEST_F(FontSetTest, DynamicsWordsAreTheMusicFontsLettersUnlessAFaceWasChosen) {
  struct Case {
    int kind;
    std::vector<std::string> names;
  } cases[] = {{8, {"dynamicForte"}},
               {6, {"dynamicMezzo", "dynamicPiano"}},
               {12, {"dynamicSforzando", "dynamicForte", "dynamicZ"}},
               {15, {"dynamicForte", "dynamicPiano"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    rec.Clear();
    fs.DrawDynamicsWord(10, 20, c.kind);
    ASSERT_TRUE(rec.CallsOf(Op::Text).empty());
    const auto runs = rec.CallsOf(Op::Glyphs);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(Names(), c.names);
    // 20 + 12 / 2 = 26.
    EXPECT_EQ(runs[0].glyphs.point, CPoint(10, 26));  // baseline half a space below
    // Side by side, the first letter's ink at the mark's x.
    for (size_t i = 1; i < runs[0].glyphs.glyphs.size(); ++i)
      EXPECT_GT(runs[0].glyphs.glyphs[i].x, runs[0].glyphs.glyphs[i - 1].x);
    EXPECT_NEAR(runs[0].glyphs.glyphs[0].y, 26, 1e-9);
  }
  // The size setting scales the letters.
  rec.Clear();
  fs.DrawDynamicsWord(10, 20, 8);
  const double normal = rec.CallsOf(Op::Glyphs)[0].glyphs.glyphs[0].pixelSize;
  test::CTestStore store;
  store.Int(8272, 150);
  // Handing over the owner is enough for the new size to apply; no further SetDC is needed before
  // drawing.
  fs.SetPropertiesOwner(&store);
  rec.Clear();
  fs.DrawDynamicsWord(10, 20, 8);
  EXPECT_NEAR(rec.CallsOf(Op::Glyphs)[0].glyphs.glyphs[0].pixelSize, normal * 1.5, 1e-6);
  // A face of the user's choice writes the word in it.
  store.String(8268, "Arial");
  // The face was stored after the last drawing. Moving the zoom from 100 to 99 outdates the cached
  // fonts, so the next drawing reads the setting.
  fs.SetDC(&rec, 12, 12, 99);
  rec.Clear();
  fs.DrawDynamicsWord(10, 20, 3);
  ASSERT_EQ(rec.CallsOf(Op::Text).size(), 1u);
  EXPECT_EQ(rec.CallsOf(Op::Text)[0].text.text, "ppp");
  EXPECT_EQ(rec.CallsOf(Op::Text)[0].text.point, CPoint(10, 26));
  // The store is local to this test and dies before the fixture's font set, so the pointer to it
  // is cleared first.
  fs.SetPropertiesOwner(nullptr);
}

TEST_F(FontSetTest, WordsTextsAndHalo) {
  fs.DrawTempoWord(10, 20, 9);
  fs.DrawOttavaText(10, 20, false);
  fs.DrawCrescendoWord(10, 20, false);
  const auto t = rec.CallsOf(Op::Text);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].text.text, "a tempo");
  EXPECT_EQ(t[0].text.point, CPoint(10, 26));
  EXPECT_EQ(t[1].text.text, "8vb");
  EXPECT_EQ(t[2].text.text, "decrescendo");

  rec.Clear();
  fs.DrawFretNumber(50, 50, 10, 2);
  fs.DrawFretNumber(50, 50, 7, 2);
  fs.DrawFretNumber(50, 50, 7, 0);
  const auto f = rec.CallsOf(Op::Text);
  // With 2 as last argument a number takes four texts, with 0 just one: 4 + 4 + 1 = 9. The leading
  // text has a zero for each digit, "00" for 10 and "0" for 7, in kind 13.
  ASSERT_EQ(f.size(), 9u);
  EXPECT_EQ(f[0].text.text, "00");
  EXPECT_EQ(f[4].text.text, "0");
  EXPECT_EQ(f[8].text.text, "7");
  EXPECT_EQ(f[8].text.font.kind, 14);
  EXPECT_EQ(f[0].text.font.kind, 13);
  // The text's y is its top edge, so half the cell height is taken off to centre the number on 50.
  EXPECT_EQ(f[8].text.point.y, 50 - fs.GetFontHeight(14) / 2);

  rec.Clear();
  fs.DrawClefGlyph(11, false, 10, 100);
  const auto tab = rec.CallsOf(Op::Text);
  ASSERT_EQ(tab.size(), 3u);
  EXPECT_EQ(tab[0].text.text + tab[1].text.text + tab[2].text.text, "TAB");
  // The middle letter is one space right of x, and two spaces less a half below y: (10 + 12, 100 +
  // 24 - 6) = (22, 118).
  EXPECT_EQ(tab[1].text.point, CPoint(22, 100 + 24 - 6));

  rec.Clear();
  fs.DrawMetronome(10, 100, 5, 1, 120);
  EXPECT_EQ(Names(), (std::vector<std::string>{"metNote8thUp", "metAugmentationDot"}));
  const auto m = rec.CallsOf(Op::Text);
  ASSERT_EQ(m.size(), 1u);
  // The spaces belong to the text: they separate the equals sign from the note and whatever
  // follows the number.
  EXPECT_EQ(m[0].text.text, " = 120  ");
  EXPECT_EQ(m[0].text.font.kind, 3);
}

TEST_F(FontSetTest, ArpeggioElementsAndArrow) {
  fs.SelectFont(0);
  fs.DrawArpeggioGlyphs(100, 40, 160, true);
  const auto runs = rec.CallsOf(Op::Glyphs);
  ASSERT_EQ(runs.size(), 1u);
  const auto& g = runs[0].glyphs.glyphs;
  ASSERT_GE(g.size(), 2u);
  // The last glyph is left out because it carries the arrow. The size check above also makes g[1]
  // valid further down.
  for (size_t i = 0; i + 1 < g.size(); ++i) {
    EXPECT_EQ(std::string(g[i].name), "wiggleArpeggiatoUp");
    EXPECT_EQ(g[i].rotation, 90);
  }
  EXPECT_EQ(std::string(g.back().name), "wiggleArpeggiatoUpArrow");
  // Elements follow each other by the repeat offset and cover the range.
  const double h = std::lround(1.02 * fs.GetMusicEm(0) / 4);
  EXPECT_NEAR(g[1].y - g[0].y, h, 1e-9);
  // Either end may miss the range by at most half an element: the first starts at 46 or higher up,
  // the last reaches at least 154.
  EXPECT_LE(g.front().y, 40 + h / 2);
  EXPECT_GE(g.back().y + h, 160 - h / 2);
}

}  // namespace
}  // namespace cant::render

namespace cant::render {
namespace {

TEST(MusicFontFiles, MissingOrDamagedFilesDrawNothing) {
  const auto dir = cant::test::MakeTempDir("font");
  EXPECT_FALSE(CMusicFont(dir.string()).IsValid());
  const auto good = cant::test::BuildShareDir() / "fonts/bravura";
  cant::test::WriteFileBytes(dir / "bravura.otf", cant::test::ReadFileBytes(good / "bravura.otf"));
  // The font file is good here, so only the metadata can cause the refusal: broken syntax, a wrong
  // top-level type, a number where boxes belong, and a corner with one coordinate.
  for (const std::string bad : {"{", "[]", "{\"glyphBBoxes\": 3}", "{\"glyphBBoxes\": {\"x\": {\"bBoxNE\": [1]}}}"}) {
    cant::test::WriteFileBytes(dir / "metadata.json", bad);
    EXPECT_FALSE(CMusicFont(dir.string()).IsValid()) << bad;
  }
  // A data folder without the font: primitives draw nothing visible and do not fail.
  const auto empty = cant::test::MakeTempDir("data");
  CMusicFont::SetDataFolder(empty.string());
  CRecordingSurface rec;
  CMusicFontSet fs;
  fs.SetDC(&rec, 12, 12, 100);
  fs.DrawNoteHeadGlyph(10, 10, 0, false, false, 0);
  fs.DrawTrillWave(0, 0, 100);
  fs.DrawArpeggioGlyphs(0, 0, 100, true);
  // Runs may still be recorded without a font, but each glyph in them must have index 0.
  for (const auto& c : rec.CallsOf(RecordedCall::Op::Glyphs))
    for (const auto& g : c.glyphs.glyphs) EXPECT_EQ(g.glyphIndex, 0u);
  // The data folder is shared by the whole process, so it is set back before other tests use the
  // shared font. The check after it shows that an earlier failed load does not stick.
  CMusicFont::SetDataFolder("");
  EXPECT_TRUE(CMusicFont::Shared().IsValid());
}

}  // namespace
}  // namespace cant::render
