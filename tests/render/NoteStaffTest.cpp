// One treble staff of notes drawn through the real layouts, for an engraver's eye: chords
// with seconds on both stem sides, every accidental (parenthesised too), single and double
// dots, flags from the eighth to the 128th both ways, rests of every value and the stem
// articulations above and below. The test checks what the painter was asked to draw and
// writes "note_staff.png" beside the test program for people to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/QtDrawSurface.h"
#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "render/ScorePage.h"
#include "render/ScorePainter.h"
#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/StemNotes.h"
#include "score/model/StemChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/ScoreGrid.h"

namespace cant::render {
namespace {

using A = CStemArticulations;

constexpr int32_t kNatural = 0x08, kFlat = 0x20, kDoubleFlat = 0x30, kSharp = 0x80, kDoubleSharp = 0xC0;
constexpr int32_t kParenthesised = 0x04;
constexpr int32_t kStemLength = 0x700;

// A chord (steps) or a rest (no steps): duration code, accidentals per note, dots, stem up,
// marks (articulation byte, above), fermata (-1 above, 1 below).
struct Symbol {
  int32_t code;
  std::vector<int32_t> steps;
  std::vector<int32_t> accidentals = {};
  int32_t dots = 0;
  bool up = true;
  std::vector<std::pair<int32_t, bool>> marks = {};
  int32_t fermata = 0;
};

// Staff steps: 0x8000 the bottom line (E4 under the treble clef), 0x8004 the middle line.
std::vector<std::vector<Symbol>> Bars() {
  return {
      // Chords: seconds with the stem up and down, a chord of a second with one dot on the
      // space, a double-dotted chord, a whole-note chord with a second.
      {{4, {0x8000, 0x8001, 0x8002}},
       {4, {0x8006, 0x8007, 0x8008}, {}, 0, false},
       {4, {0x8000, 0x8001}, {}, 1},
       {4, {0x8002, 0x8004, 0x8006}, {}, 2, false},
       {2, {0x7FFE, 0x7FFF, 0x8003}}},
      // Accidentals: sharp, flat, natural, double sharp, double flat, a parenthesised sharp,
      // and a chord with two stacked accidentals.
      {{5, {0x8003}, {kSharp}},
       {5, {0x8006}, {kFlat}},
       {5, {0x8003}, {kNatural}},
       {5, {0x8002}, {kDoubleSharp}},
       {5, {0x8005}, {kDoubleFlat}, 0, false},
       {5, {0x8001}, {kSharp | kParenthesised}},
       {4, {0x8001, 0x8003, 0x8005}, {kSharp, kSharp, kFlat}, 0, false}},
      // Flags: eighth to 128th with the stem up, then down.
      {{5, {0x8001}}, {6, {0x8001}}, {7, {0x8001}}, {8, {0x8001}}, {9, {0x8001}},
       {5, {0x8007}, {}, 0, false}, {6, {0x8007}, {}, 0, false}, {7, {0x8007}, {}, 0, false},
       {8, {0x8007}, {}, 0, false}, {9, {0x8007}, {}, 0, false}},
      // Rests of every value, breve to 128th, and a dotted quarter rest.
      {{1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}, {6, {}}, {7, {}}, {8, {}}, {9, {}}, {4, {}, {}, 1}},
      // Articulations: with the stem down the marks go above, with the stem up below.
      {{4, {0x8002}, {}, 0, false, {{A::kStaccato, true}}},
       {4, {0x8002}, {}, 0, false, {{A::kAccent, true}}},
       {4, {0x8002}, {}, 0, false, {{A::kSoftAccent, true}}},
       {4, {0x8002}, {}, 0, false, {{A::kTenuto, true}}},
       {4, {0x8002}, {}, 0, false, {{A::kSforzato, true}}},
       {4, {0x8002}, {}, 0, false, {{A::kBowing, true}}},
       {4, {0x8002}, {}, 0, false, {}, -1}},
      {{4, {0x8006}, {}, 0, true, {{A::kStaccato, false}}},
       {4, {0x8006}, {}, 0, true, {{A::kAccent, false}}},
       {4, {0x8006}, {}, 0, true, {{A::kTenuto, false}, {A::kStaccato, false}}},
       {4, {0x8004}, {}, 0, false, {{A::kTurn, true}}},
       {4, {0x8004}, {}, 0, false, {{A::kMordent, true}}},
       {4, {0x8004}, {}, 0, false, {{A::kInvertedMordent, true}}},
       {4, {0x8006}, {}, 0, true, {}, 1}},
  };
}

constexpr int32_t kBarsPerLine = 3;

void FillMeasure(CMeasure* m, const std::vector<Symbol>& symbols, std::atomic<uint32_t>& ids) {
  const int32_t n = static_cast<int32_t>(symbols.size());
  for (int32_t i = 0; i < n; ++i) {
    const Symbol& s = symbols[size_t(i)];
    const int32_t position = (2 * i + 1) * 0x7000 / (2 * n);
    auto* event =
        dynamic_cast<CVerticalEventChunk*>(DoCreateMeasureChunk(m, CVerticalEventChunk::kTag, position, ++ids, 0));
    ASSERT_NE(event, nullptr);
    if (s.steps.empty()) {
      auto* rest = dynamic_cast<CRestChunk*>(DoInsertDurationChunk(event, 0, CRestChunk::kTag, s.code, ++ids));
      ASSERT_NE(rest, nullptr);
      if (s.dots) rest->SetDots(s.dots);
      continue;
    }
    auto* stem = dynamic_cast<CStemChunk*>(DoInsertDurationChunk(event, 0, CStemChunk::kTag, s.code, ++ids));
    ASSERT_NE(stem, nullptr);
    const int32_t length = kStemLength + std::max(0, s.code - 6) * 0x100;
    stem->SetStoredLength(s.up ? length : -length);
    for (size_t k = 0; k < s.steps.size(); ++k) {
      CNoteChunk* note = DoInsertNote(stem, ++ids);
      ASSERT_NE(note, nullptr);
      note->SetPitchWordUndoable(nullptr, CNoteChunk::kOwnStaff | uint32_t(s.steps[k]), false);
      if (k < s.accidentals.size() && s.accidentals[k]) note->SetAccidentalRaw(s.accidentals[k]);
    }
    if (s.dots) stem->SetDots(s.dots);
    if (!s.marks.empty()) {
      CStemArticulations marks = stem->GetArticulations();
      // A mark byte says the side (255 above, 1 below); the sforzato byte is 1 for "sf".
      for (const auto& [byte, above] : s.marks)
        marks.bytes[size_t(byte)] = byte == A::kSforzato ? 1 : (above ? 0xFF : 1);
      stem->SetArticulations(marks);
    }
    if (s.fermata) stem->SetFermata(s.fermata);
    event->Relayout();
  }
}

struct NoteStaff {
  NoteStaff() {
    RegisterEventChunkClasses();
    InstallPagination();
    score.SetDocument(&document);
    part = new CPart(++document.counter);
    part->InitForBuild(&score);
    score.AddPart(part);
    const auto bars = Bars();
    CPartPageTemplates templates;
    templates.FromRecord(part->GetPageTemplates());
    const int32_t usable = templates.GetTemplate(0).ContentWidth() - 2600;
    std::vector<int32_t> widths;
    for (size_t b = 0; b < bars.size(); ++b)
      widths.push_back(usable / kBarsPerLine + (b % kBarsPerLine == 0 ? usable % kBarsPerLine : 0));
    CSystemManager* grid =
        cant::test::FillScoreGrid(*part, 1, widths, std::vector<int32_t>(widths.size(), 1), document.counter);
    grid->RenumberBars();
    for (size_t c = 0; c < bars.size(); c += kBarsPerLine) {
      grid->GetSystem(int32_t(c))->SetParam(1, 2600);
      grid->GetSystem(int32_t(c))->SetParam(3, 300);
    }
    auto* time = new CTimeSignatureChunk(++document.counter);
    time->SetSignature(4, 4, true);
    for (size_t c = 0; c < bars.size(); ++c) time->AddSystem(grid->GetSystem(int32_t(c)), true);
    if (CBarlineChunk* last = grid->GetSystem(int32_t(bars.size()) - 1)->GetRightBarline())
      last->SetParam(CBarlineChunk::kParamKind, CBarlineChunk::kFinal);
    CMeasure* first = grid->GetSystem(0)->GetMeasure(0);
    if (CClefChunk* clef = DoInsertClef(first, 0, ++document.counter)) clef->SetKind(CClefChunk::kTreble);
    grid->GetStaff(0)->UpdateClefChain();
    for (size_t c = 0; c < bars.size(); ++c) FillMeasure(grid->GetSystem(int32_t(c))->GetMeasure(0), bars[c], document.counter);
    for (size_t c = 0; c < bars.size(); ++c) grid->GetSystem(int32_t(c))->ComputeVerticalTimes();
    PaginatePart(*part, false);
  }

  // Registers the pages at the zoom and draws the first one.
  void Draw(CScorePainter& painter, IDrawSurface* surface, double zoom) const {
    test::DrawPartPage(*part, painter, surface, zoom);
  }

  test::CPianoDocument document;
  CScore score;
  CPart* part = nullptr;
};

std::map<std::string, int> GlyphCounts(const CRecordingSurface& rec) {
  std::map<std::string, int> counts;
  for (const std::string& name : rec.GlyphNames()) ++counts[name];
  return counts;
}

TEST(NoteStaff, EverySymbolOfTheStaffIsDrawn) {
  NoteStaff staff;
  ASSERT_GE(staff.part->GetPageCount(), 1);
  ASSERT_EQ(staff.part->GetPage(0)->GetLineCount(), 2);
  CScorePainter painter(&staff.score.GetTextStyles());
  CRecordingSurface rec;
  staff.Draw(painter, &rec, 1.0);
  const auto glyphs = GlyphCounts(rec);
  auto count = [&](const char* name) {
    auto it = glyphs.find(name);
    return it == glyphs.end() ? 0 : it->second;
  };
  SCOPED_TRACE(::testing::PrintToString(glyphs));
  EXPECT_EQ(count("gClef"), 2);
  // Black heads: 11 in the chords of bar 1, 9 accidentals, 10 flags, 14 articulations.
  EXPECT_EQ(count("noteheadBlack"), 11 + 9 + 10 + 14);
  EXPECT_EQ(count("noteheadWhole"), 3);
  for (const char* accidental : {"accidentalSharp", "accidentalFlat", "accidentalNatural", "accidentalDoubleSharp",
                                 "accidentalDoubleFlat", "accidentalParensLeft", "accidentalParensRight"})
    EXPECT_GE(count(accidental), 1) << accidental;
  EXPECT_EQ(count("accidentalSharp"), 4);
  // One dot for the chord of a second, two for the double-dotted chord's three heads, one
  // for the dotted rest.
  EXPECT_EQ(count("augmentationDot"), 1 + 2 * 3 + 1);
  // The eighths of the accidentals' bar have flags too (5 up, 1 down).
  EXPECT_EQ(count("flag8thUp"), 6);
  EXPECT_EQ(count("flag8thDown"), 2);
  for (const char* flag : {"flag16thUp", "flag32ndUp", "flag64thUp", "flag128thUp", "flag16thDown", "flag32ndDown",
                           "flag64thDown", "flag128thDown"})
    EXPECT_EQ(count(flag), 1) << flag;
  for (const char* rest : {"restDoubleWhole", "restWhole", "restHalf", "rest8th", "rest16th", "rest32nd",
                           "rest64th", "rest128th"})
    EXPECT_EQ(count(rest), 1) << rest;
  EXPECT_EQ(count("restQuarter"), 2);
  EXPECT_EQ(count("fermataAbove"), 1);
  EXPECT_EQ(count("fermataBelow"), 1);
  EXPECT_GE(count("articStaccatoAbove") + count("articStaccatoBelow"), 3);
  EXPECT_GE(count("articAccentAbove") + count("articAccentBelow"), 2);
  EXPECT_GE(count("articTenutoAbove") + count("articTenutoBelow"), 2);
  EXPECT_EQ(count("ornamentTurn"), 1);
  // The upper mordent is the short trill, the lower one the mordent with its stroke.
  EXPECT_EQ(count("ornamentShortTrill"), 1);
  EXPECT_EQ(count("ornamentMordent"), 1);
  EXPECT_EQ(count("articMarcatoAbove"), 1);  // the soft accent
  // The "sf" of the sforzato byte is set in the music font's dynamics letters.
  EXPECT_EQ(count("dynamicSforzando"), 1);
  EXPECT_EQ(count("dynamicForte"), 1);
  EXPECT_EQ(count("dynamicSforzato"), 0);
}

// Heads are drawn by their stems; a head lit by the player (or the whole stem lit) takes the
// highlight colour while the heads around it keep theirs.
TEST(NoteStaff, LitHeadsTakeTheHighlightColour) {
  struct Case {
    const char* name;
    size_t bar;
    bool wholeStem;  // light the first event's stem, else its first note
    int litHeads;
  };
  const Case cases[] = {
      {"nothing lit", 0, false, 0},
      {"a note of a chord", 0, false, 1},
      {"a chord's stem", 0, true, 3},
      {"a single eighth", 2, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoteStaff staff;
    CMeasure* measure = staff.part->GetSystemManager()->GetSystem(int32_t(c.bar))->GetMeasure(0);
    std::vector<CNoteChunk*> notes;
    ForEachStemNote(*measure, [&](CNoteChunk* n) { notes.push_back(n); });
    ASSERT_FALSE(notes.empty());
    if (c.litHeads > 0) {
      if (c.wholeStem) notes.front()->GetStem()->Highlight();
      else notes.front()->Highlight();
    }
    CScorePainter painter(&staff.score.GetTextStyles());
    CRecordingSurface rec;
    staff.Draw(painter, &rec, 1.0);
    const COLORREF lit = painter.GetColour(ColourSlot::Highlighted);
    int litHeads = 0, heads = 0;
    for (const RecordedCall& call : rec.CallsOf(RecordedCall::Op::Glyphs))
      for (const PlacedGlyph& g : call.glyphs.glyphs)
        if (std::string(g.name).rfind("notehead", 0) == 0) {
          ++heads;
          if (call.textColour == lit) ++litHeads;
        }
    EXPECT_GT(heads, 0);
    EXPECT_EQ(litHeads, c.litHeads);
  }
}

TEST(NoteStaff, WritesAPngToLookAt) {
  NoteStaff staff;
  const double zoom = 96.0 * 150 / 9144.0;  // 150 %
  const QImage image = test::DrawStaffPage(staff, zoom);
  ASSERT_FALSE(test::FindInk(image).empty);
  const std::string path = std::string(CANT_RENDER_ARTEFACT_DIR) + "/note_staff.png";
  EXPECT_TRUE(image.save(QString::fromStdString(path))) << path;
}

}  // namespace
}  // namespace cant::render
