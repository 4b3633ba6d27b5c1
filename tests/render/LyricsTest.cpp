// Sung text under a real laid-out staff: every vertical event gives its row a lyric item,
// which hit tests never find; the row draws each verse's syllables centred at their events,
// hyphens halfway between syllables, extender lines, and nothing when the document hides
// lyrics. The test writes "lyrics.png" beside the test program for people to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include "render/LayoutPools.h"
#include "render/MusicFont.h"
#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/QtDrawSurface.h"
#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "render/ScorePage.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "render/TextFonts.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/ClefChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/PedalChunks.h"
#include "score/model/TextChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/HitPool.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/ScoreGrid.h"

namespace cant::render {
namespace {

constexpr uint32_t kSettingLyricAppearance = 8247;

// Four quarters a bar, two bars a line; verse 0 syllable and separator per event.
struct Syllable {
  const char* text;
  char separator;
};
const std::vector<std::vector<Syllable>> kVerse0 = {
    {{"Hal", '-'}, {"le", ' '}, {"lu", '-'}, {"ja", ' '}},
    {{"A", '-'}, {"men", '_'}, {"_", ' '}, {"glo", '-'}},  // a hyphen at the line's end
    {{"ri", ' '}, {"in", '-'}, {"-", ' '}, {"ex", '-'}},   // "in" before "-": no hyphen of its own
    {{"cel", '-'}, {"sis", ' '}, {"", ' '}, {"De", '_'}},  // held on at the line's end
};

struct LyricStaff {
  LyricStaff() {
    RegisterEventChunkClasses();
    InstallPagination();
    // No page numbers nor part names: the lyrics are the page's only texts.
    document.GetProperties()->SetPrefInt(8244, 2);
    document.GetProperties()->SetPrefInt(8240, 5);
    score.SetDocument(&document);
    part = new CPart(++document.counter);
    part->InitForBuild(&score);
    score.AddPart(part);
    CPartPageTemplates templates;
    templates.FromRecord(part->GetPageTemplates());
    const int32_t usable = templates.GetTemplate(0).ContentWidth() - 2600;
    std::vector<int32_t> widths(4, usable / 2);
    CSystemManager* grid = cant::test::FillScoreGrid(*part, 1, widths, std::vector<int32_t>(4, 1), document.counter);
    grid->RenumberBars();
    for (int32_t c : {0, 2}) {
      grid->GetSystem(c)->SetParam(1, 2600);
      grid->GetSystem(c)->SetParam(3, 300);
    }
    auto* time = new CTimeSignatureChunk(++document.counter);
    time->SetSignature(4, 4, true);
    for (int32_t c = 0; c < 4; ++c) time->AddSystem(grid->GetSystem(c), true);
    if (CClefChunk* clef = DoInsertClef(grid->GetSystem(0)->GetMeasure(0), 0, ++document.counter))
      clef->SetKind(CClefChunk::kTreble);
    grid->GetStaff(0)->UpdateClefChain();
    for (int32_t c = 0; c < 4; ++c) {
      CMeasure* m = grid->GetSystem(c)->GetMeasure(0);
      for (int32_t i = 0; i < 4; ++i) {
        auto* event = dynamic_cast<CVerticalEventChunk*>(
            DoCreateMeasureChunk(m, CVerticalEventChunk::kTag, (2 * i + 1) * 0x7000 / 8, ++document.counter, 0));
        auto* stem =
            dynamic_cast<CStemChunk*>(DoInsertDurationChunk(event, 0, CStemChunk::kTag, 4, ++document.counter));
        stem->SetStoredLength(0x700);
        DoInsertNote(stem, ++document.counter)->SetPitchWordUndoable(nullptr, CNoteChunk::kOwnStaff | 0x8002u, false);
        event->Relayout();
        const Syllable& s = kVerse0[size_t(c)][size_t(i)];
        if (*s.text) event->SetLyric(0, CLyricSyllable(s.text, s.separator, 0));
        if (c == 0 && i == 0) event->SetLyric(1, CLyricSyllable("one", ' ', 1));
        events.push_back(event);
      }
      grid->GetSystem(c)->ComputeVerticalTimes();
    }
    PaginatePart(*part, false);
  }

  void Draw(CScorePainter& painter, IDrawSurface* surface, double zoom) const {
    test::DrawPartPage(*part, painter, surface, zoom);
  }

  CStaffLayout* Row(int32_t line) const { return part->GetPage(0)->GetLine(line)->GetRow(0); }
  CHitPool* Hits() const { return &part->GetPage(0)->GetPools()->hits; }

  test::CPianoDocument document;
  CScore score;
  CPart* part = nullptr;
  std::vector<CVerticalEventChunk*> events;
};

// The texts drawn in the lyrics style, in order, with their centres (device units).
struct DrawnText {
  std::string text;
  int centre;
  int bottom;
};

std::vector<DrawnText> LyricTexts(const CRecordingSurface& rec, const CScorePainter& painter) {
  std::vector<DrawnText> out;
  for (const RecordedCall& call : rec.CallsOf(RecordedCall::Op::Text)) {
    const TextRunSpec& run = call.text;
    // Only the lyrics: the page draws no other text here.
    const int centre =
        run.align.h == HAlign::Centre ? run.point.x : run.point.x + painter.MeasureLyricWidth(run.text) / 2;
    out.push_back({run.text, centre, run.point.y});
  }
  return out;
}

const DrawnText* Find(const std::vector<DrawnText>& texts, const std::string& text, int nth = 0) {
  for (const DrawnText& t : texts)
    if (t.text == text && nth-- == 0) return &t;
  return nullptr;
}

TEST(Lyrics, EveryEventGivesItsRowALyricItemThatHitTestsNeverFind) {
  LyricStaff staff;
  ASSERT_EQ(staff.part->GetPage(0)->GetLineCount(), 2);
  {
    // The rows build their hit rectangles when first drawn.
    CScorePainter painter(&staff.score.GetTextStyles());
    CRecordingSurface rec;
    staff.Draw(painter, &rec, 1.0);
  }
  for (int32_t line = 0; line < 2; ++line) {
    CStaffLayout* row = staff.Row(line);
    ASSERT_TRUE(row->AreHitsBuilt());
    ASSERT_EQ(row->LyricHits().size(), 8u) << line;
    int32_t previousValue = -1;
    for (size_t k = 0; k < 8; ++k) {
      const CHitRect* r = staff.Hits()->Get(row->LyricHits()[k]);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->owner, staff.events[size_t(line) * 8 + k]);
      EXPECT_TRUE(r->flags & CHitRect::kLyricItem);
      EXPECT_EQ(r->row, row);
      EXPECT_EQ(r->low, CStaffLayout::kLyricBandLow);
      EXPECT_EQ(r->high, CStaffLayout::kLyricBandHigh);
      EXPECT_GT(r->value, previousValue);
      previousValue = r->value;
      // The lyric band under the staff holds no other symbol: nothing is found there.
      const CHitRect* found = row->HitTest(r->left, 0x7FF2, 0x3000, 0, 0);
      EXPECT_TRUE(found == nullptr || !(found->flags & CHitRect::kLyricItem));
      EXPECT_EQ(std::count(row->Hits().begin(), row->Hits().end(), row->LyricHits()[k]), 0);
    }
  }
}

TEST(Lyrics, SyllablesHyphensAndExtendersAlongTheRow) {
  LyricStaff staff;
  CScorePainter painter(&staff.score.GetTextStyles());
  CRecordingSurface rec;
  staff.Draw(painter, &rec, 100.0);  // device units are layout units
  const auto texts = LyricTexts(rec, painter);
  std::vector<std::string> order;
  for (const DrawnText& t : texts)
    if (t.text.find('_') == std::string::npos) order.push_back(t.text);
  // Line 1: Hal-le lu-ja A-men___ glo- ; verse 1 "one" with its event. Line 2: ri in - ex-cel-sis De___.
  EXPECT_EQ(order, (std::vector<std::string>{"Hal", "-", "one", "le", "lu", "-", "ja", "A", "-", "men", "glo", "-", "ri",
                                             "in", "-", "ex", "-", "cel", "-", "sis", "De"}));
  auto right = [&](const char* text) { return Find(texts, text)->centre + painter.MeasureLyricWidth(text) / 2; };
  auto left = [&](const char* text) { return Find(texts, text)->centre - painter.MeasureLyricWidth(text) / 2; };
  // A hyphen halfway between the syllables it joins.
  const DrawnText* hyphen = Find(texts, "-", 0);
  ASSERT_NE(hyphen, nullptr);
  EXPECT_NEAR(hyphen->centre, (right("Hal") + left("le")) / 2, 1);
  EXPECT_NEAR(Find(texts, "-", 1)->centre, (right("lu") + left("ja")) / 2, 1);
  // The line's last hyphen: halfway from "glo" to the point halfway to the row's end.
  CStaffLayout* row = staff.Row(0);
  const int gloX = Find(texts, "glo")->centre;
  const int rowEnd = gloX - staff.Hits()->Get(row->LyricHits()[7])->value +
                     [&] {
                       int32_t w = 0;
                       for (const CMeasure* m : row->GetMeasures()) w += m->GetSystemDisplayWidth();
                       return w;
                     }();
  const int t = gloX + (rowEnd - gloX) / 2;
  EXPECT_NEAR(Find(texts, "-", 3)->centre, (right("glo") + t) / 2, 1);
  // Verse 0 stands four and a half spaces below the bottom line, clear of the next line's staff.
  const int u = staff.Row(0)->GetLineDistance();
  EXPECT_NEAR(Find(texts, "Hal")->bottom, staff.Row(0)->GetBaseY() + 9 * u / 2, 2);
  EXPECT_LT(Find(texts, "one")->bottom, staff.Row(1)->GetBaseY() - 4 * u);
  EXPECT_NEAR(Find(texts, "ri")->bottom, staff.Row(1)->GetBaseY() + 9 * u / 2, 2);
  // Verse 1 stands one text line below verse 0.
  EXPECT_GT(Find(texts, "one")->bottom, Find(texts, "Hal")->bottom);
  EXPECT_EQ(Find(texts, "one")->centre, Find(texts, "Hal")->centre);
  // Extender lines: from "men" to the "_" event, and held from "De" towards the line's end.
  std::vector<const RecordedCall*> lines;
  const std::vector<RecordedCall> textCalls = rec.CallsOf(RecordedCall::Op::Text);
  for (const RecordedCall& call : textCalls)
    if (call.text.text.find('_') != std::string::npos) lines.push_back(&call);
  ASSERT_EQ(lines.size(), 2u);
  for (const RecordedCall* call : lines) {
    EXPECT_EQ(call->text.align.h, HAlign::Left);
    EXPECT_EQ(call->text.text.find_first_not_of('_'), std::string::npos);
  }
  EXPECT_GE(lines[0]->text.point.x, right("men"));
  EXPECT_GE(lines[1]->text.point.x, right("De"));
}

// Events that carry no syllable of a verse (a grace note, a note of a voice that does not
// sing) do not break it: a melisma's line runs on under them from the syllable it holds, and
// a hyphen stays halfway between the two syllables it joins. Events that carry the melisma's
// "_" draw one unbroken line with it.
TEST(Lyrics, GraceNotesAndOtherVoicesNotesNeitherBreakAMelismaNorMoveAHyphen) {
  struct Between {
    bool grace;
    int32_t slot;
  };
  const struct {
    const char* name;
    std::vector<Between> between;
    bool held;  // the events under the melisma carry "_" (as an import gives them)
  } cases[] = {
      {"a grace note", {{true, 0}}, false},
      {"another voice's note", {{false, 1}}, false},
      {"both", {{true, 0}, {false, 1}}, false},
      {"both, carrying the melisma", {{true, 0}, {false, 1}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LyricStaff staff;
    CSystemManager* grid = staff.part->GetSystemManager();
    // Between "Hal-" and "le" (first bar) and between "men" held on and its "_" (second bar).
    std::vector<const CVerticalEventChunk*> added;
    for (int32_t column : {0, 1}) {
      CMeasure* m = grid->GetSystem(column)->GetMeasure(0);
      int32_t position = (column == 0 ? 0x0E00 : 0x2A00) + 0x0500;
      for (const Between& b : c.between) {
        auto* event = dynamic_cast<CVerticalEventChunk*>(
            DoCreateMeasureChunk(m, CVerticalEventChunk::kTag, position, ++staff.document.counter, 0));
        ASSERT_NE(event, nullptr);
        position += 0x0600;
        event->SetGrace(b.grace);
        auto* stem = dynamic_cast<CStemChunk*>(
            DoInsertDurationChunk(event, b.slot, CStemChunk::kTag, b.grace ? 5 : 4, ++staff.document.counter));
        ASSERT_NE(stem, nullptr);
        DoInsertNote(stem, ++staff.document.counter)->SetPitchWordUndoable(nullptr, CNoteChunk::kOwnStaff | 0x8000u, false);
        event->Relayout();
        if (column == 1 && c.held) event->SetLyric(0, CLyricSyllable("_", '_', 0));
        added.push_back(event);
      }
      grid->GetSystem(column)->ComputeVerticalTimes();
    }
    PaginatePart(*staff.part, false);
    CScorePainter painter(&staff.score.GetTextStyles());
    CRecordingSurface rec;
    staff.Draw(painter, &rec, 100.0);
    const auto texts = LyricTexts(rec, painter);
    ASSERT_NE(Find(texts, "men"), nullptr);
    auto right = [&](const char* text) { return Find(texts, text)->centre + painter.MeasureLyricWidth(text) / 2; };
    auto left = [&](const char* text) { return Find(texts, text)->centre - painter.MeasureLyricWidth(text) / 2; };
    EXPECT_NEAR(Find(texts, "-", 0)->centre, (right("Hal") + left("le")) / 2, 1);
    // The x of the first event put under the melisma.
    int32_t under = INT32_MAX;
    CStaffLayout* row = staff.Row(0);
    for (int32_t i : row->LyricHits())
      if (const CHitRect* r = staff.Hits()->Get(i); r && r->owner == added[c.between.size()])
        under = r->value + Find(texts, "men")->centre - staff.Hits()->Get(row->LyricHits()[5 + c.between.size()])->value;
    ASSERT_NE(under, INT32_MAX);
    std::vector<int> starts;
    for (const RecordedCall& call : rec.CallsOf(RecordedCall::Op::Text))
      if (call.text.text.find('_') != std::string::npos) starts.push_back(call.text.point.x);
    // A run of "_" makes one line: lines drawn event by event would leave gaps where each
    // snaps to the pattern of its own.
    ASSERT_EQ(starts.size(), 2u) << "one line held from \"men\", one from \"De\"";
    EXPECT_GE(starts[0], right("men"));
    EXPECT_LT(starts[0], under) << "the line runs under the added events";
  }
}

// Gives the first event's note the step, its stem the length, the marks set below it (bytes of
// its articulation record) and the fermata, lays the part out again and draws the staff.
void DrawWithFirstStem(LyricStaff& staff, uint32_t step, int32_t length, const std::vector<int>& below, int fermata,
                       CScorePainter& painter, CRecordingSurface& rec) {
  CVerticalEventChunk* event = staff.events.front();
  auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(0));
  ASSERT_NE(stem, nullptr);
  stem->SetStoredLength(length);
  if (!below.empty()) {
    CStemArticulations marks = stem->GetArticulations();
    for (int byte : below) marks.bytes[size_t(byte)] = 1;
    stem->SetArticulations(marks);
  }
  if (fermata) stem->SetFermata(fermata);
  stem->GetNotes().front()->SetPitchWordUndoable(nullptr, CNoteChunk::kOwnStaff | step, false);
  event->Relayout();
  PaginatePart(*staff.part, false);
  staff.Draw(painter, &rec, 100.0);
}

// A stem reaching down toward the verses takes the row's verses down with it, clear of the
// stem's end and of a mark under it; the other line keeps the usual place.
TEST(Lyrics, VersesMoveDownBelowTheLowestStemOfTheirRow) {
  struct Case {
    uint32_t step;      // of the first event's note, on line 1
    int32_t length;     // its stem, positive up
    bool accentBelow;
    int32_t halfSpaces;  // verse 0 below the bottom line
  } cases[] = {
      {0x8002, 0x700, false, 9},    // the usual place
      {0x8004, -0x700, false, 9},   // a stem down from the middle line ends above it
      {0x8004, -0x700, true, 12},   // an accent under it takes three steps more
      {0x8001, -0x700, false, 12},  // six steps down: six steps clearance
      {0x7FF6, -0x700, false, 23},  // far below the staff: six steps under its stem's end
      {0x7FF0, -0x700, false, 25},  // farther: at most sixteen steps further down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.step << ' ' << c.length << (c.accentBelow ? " accent" : ""));
    LyricStaff staff;
    CScorePainter painter(&staff.score.GetTextStyles());
    CRecordingSurface rec;
    DrawWithFirstStem(staff, c.step, c.length,
                      c.accentBelow ? std::vector<int>{CStemArticulations::kAccent} : std::vector<int>{}, 0, painter, rec);
    if (HasFatalFailure()) return;
    const auto texts = LyricTexts(rec, painter);
    const int u = staff.Row(0)->GetLineDistance();
    ASSERT_NE(Find(texts, "Hal"), nullptr);
    EXPECT_NEAR(Find(texts, "Hal")->bottom, staff.Row(0)->GetBaseY() + c.halfSpaces * u / 2, 2);
    EXPECT_EQ(Find(texts, "ja")->bottom, Find(texts, "Hal")->bottom) << "one line for the row";
    EXPECT_NEAR(Find(texts, "ri")->bottom, staff.Row(1)->GetBaseY() + 9 * u / 2, 2);
  }
}

// Ink boxes (device units) of what a recorded page drew: the music glyphs of marks and the
// sung syllables.
struct DrawnBox {
  std::string what;
  double left, top, right, bottom;
  bool Overlaps(const DrawnBox& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

std::vector<DrawnBox> MarkBoxes(const CRecordingSurface& rec) {
  const CMusicFont& font = CMusicFont::Shared();
  std::vector<DrawnBox> out;
  for (const RecordedCall& call : rec.CallsOf(RecordedCall::Op::Glyphs))
    for (const PlacedGlyph& g : call.glyphs.glyphs) {
      const std::string name = g.name;
      if (name.rfind("artic", 0) != 0 && name.rfind("ornament", 0) != 0 && name.rfind("fermata", 0) != 0) continue;
      const SmuflBox b = font.BBox(name);
      const double ss = g.pixelSize / 4;
      out.push_back({name, g.x + b.swX * ss, g.y - b.neY * ss, g.x + b.neX * ss, g.y - b.swY * ss});
    }
  return out;
}

std::vector<DrawnBox> SyllableBoxes(const CRecordingSurface& rec) {
  std::vector<DrawnBox> out;
  for (const RecordedCall& call : rec.CallsOf(RecordedCall::Op::Text)) {
    const TextRunSpec& run = call.text;
    const TextExtent e = MeasureText(run.font, run.text);
    double dx = 0, dy = 0;
    AlignTextOrigin(e, run.align, &dx, &dy);
    const double x = run.point.x + dx, y = run.point.y + dy;
    out.push_back({run.text, x + e.inkLeft, y + e.inkTop, x + e.inkRight, y + e.inkBottom});
  }
  return out;
}

// However many marks a stem stacks under itself, the syllables of the row stand clear of
// them: the verses move down by as much as the marks take (within the verses' largest drop,
// which the cases stay inside).
TEST(Lyrics, SyllablesStandClearOfEveryMarkStackedUnderAStem) {
  using A = CStemArticulations;
  struct Case {
    const char* name;
    uint32_t step;   // the first event's note
    int32_t length;  // its stem, positive up
    std::vector<int> below;  // articulation bytes set to "below"
    int fermata;
  } cases[] = {
      {"one accent under a stem down", 0x8004, -0x700, {A::kAccent}, 0},
      {"staccato, tenuto and accent under a stem down", 0x8004, -0x700, {A::kStaccato, A::kTenuto, A::kAccent}, 0},
      {"staccato, tenuto and accent under a low stem up", 0x7FFE, 0x700, {A::kStaccato, A::kTenuto, A::kAccent}, 0},
      {"accent and soft accent under a stem down", 0x8002, -0x700, {A::kAccent, A::kSoftAccent}, 0},
      {"a fermata alone under a stem down", 0x8004, -0x700, {}, 1},
      {"tenuto, accent and a fermata under a stem down", 0x8008, -0x700, {A::kTenuto, A::kAccent}, 1},
      {"a mordent and a turn under a stem down", 0x8006, -0x700, {A::kMordent, A::kTurn}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LyricStaff staff;
    CScorePainter painter(&staff.score.GetTextStyles());
    CRecordingSurface rec;
    DrawWithFirstStem(staff, c.step, c.length, c.below, c.fermata, painter, rec);
    if (HasFatalFailure()) return;
    const std::vector<DrawnBox> marksDrawn = MarkBoxes(rec);
    ASSERT_EQ(marksDrawn.size(), c.below.size() + (c.fermata ? 1u : 0u));
    const std::vector<DrawnBox> syllables = SyllableBoxes(rec);
    ASSERT_FALSE(syllables.empty());
    for (const DrawnBox& m : marksDrawn)
      for (const DrawnBox& t : syllables)
        EXPECT_FALSE(m.Overlaps(t)) << m.what << " [" << m.left << ',' << m.top << ' ' << m.right << ',' << m.bottom
                                    << "] meets \"" << t.what << "\" [" << t.left << ',' << t.top << ' ' << t.right
                                    << ',' << t.bottom << ']';
  }
}

TEST(Lyrics, AnEditedVerseIsNotDrawnAndHiddenLyricsNeitherDrawNorRegister) {
  LyricStaff staff;
  CScorePainter painter(&staff.score.GetTextStyles());
  staff.events[0]->SetEditedVerse(0);
  {
    CRecordingSurface rec;
    staff.Draw(painter, &rec, 1.0);
    const auto texts = LyricTexts(rec, painter);
    EXPECT_EQ(Find(texts, "Hal"), nullptr);
    EXPECT_NE(Find(texts, "one"), nullptr);
    EXPECT_NE(Find(texts, "le"), nullptr);
  }
  staff.events[0]->SetEditedVerse(-1);
  staff.document.GetProperties()->SetPrefInt(kSettingLyricAppearance, 1);  // "Don't show or print"
  PaginatePart(*staff.part, false);
  CRecordingSurface rec;
  staff.Draw(painter, &rec, 1.0);
  EXPECT_TRUE(staff.Row(0)->LyricHits().empty());
  for (const RecordedCall& call : rec.CallsOf(RecordedCall::Op::Text)) ADD_FAILURE() << call.text.text;
}

// An event's entry is taken before its voices add theirs: when those grow the pool (every
// entry moves), the event still finishes its own entry, in the pool's new storage.
TEST(Lyrics, AnEventsEntryIsRightWhenItsVoicesGrowThePool) {
  LyricStaff staff;
  CHitPool& pool = *staff.Hits();
  std::vector<int32_t> filler;
  while (pool.GetFreeCount() > 1) filler.push_back(pool.NewRect());
  const int32_t capacity = pool.GetCapacity();
  std::vector<int32_t> list;
  const int32_t u = 609;
  staff.events[0]->AddHitRects(pool, 0, u, list, 0);
  ASSERT_GT(pool.GetCapacity(), capacity);
  ASSERT_FALSE(list.empty());
  const CHitRect* event = pool.Get(list.back());
  ASSERT_EQ(event->owner, staff.events[0]);
  const CHitRect* stem = pool.Get(list.front());
  EXPECT_LT(event->left, stem->left);  // grown by one on each side past its voice
  EXPECT_GT(event->right, stem->right);
  EXPECT_GE(event->right - event->left, u * 9 / 8);
  for (int32_t i : list) pool.ReleaseRect(i);
  for (int32_t i : filler) pool.ReleaseRect(i);
}

// A tempo mark stands clear of what the notes under it raise above the staff: one space
// above the highest head, stem end or flag from half a space before its x to eight spaces
// after it; notes further on, and a mark already placed higher, leave it where it is.
TEST(TempoMarkPlacement, AMarkStandsClearOfTheFlagsAndStemsUnderIt) {
  constexpr uint32_t kDefault = CTempoMarkChunk::kDefaultPlacement;
  const struct {
    const char* name;
    size_t event;        // whose note is changed
    uint32_t step;       // its head
    int32_t code;        // its duration code
    int32_t length;      // its stem, positive up
    uint32_t placement;  // the mark's own
    int32_t expected;    // the rectangle's lower edge (-1: the stem's top + one space)
  } cases[] = {
      {"a low quarter", 0, 0x8002, 4, 0x700, kDefault, int32_t(kDefault)},
      {"an eighth on the top line, flag up", 0, 0x8008, 5, 0x700, kDefault, -1},
      {"a head over the staff, stem down", 0, 0x800B, 4, -0x700, kDefault, int32_t(kDefault) + 0x100},
      {"a high eighth out of the mark's reach", 3, 0x8008, 5, 0x700, kDefault, int32_t(kDefault)},
      {"a mark placed higher", 0, 0x8008, 5, 0x700, kDefault + 0x1000, int32_t(kDefault) + 0x1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LyricStaff staff;
    CVerticalEventChunk* event = staff.events[c.event];
    auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(0));
    ASSERT_NE(stem, nullptr);
    stem->SetDurationCode(c.code);
    stem->SetStoredLength(c.length);
    stem->GetNotes().front()->SetPitchWordUndoable(nullptr, CNoteChunk::kOwnStaff | c.step, false);
    event->Relayout();
    CMeasure* first = staff.part->GetSystemManager()->GetSystem(0)->GetMeasure(0);
    auto* mark = new CTempoMarkChunk(++staff.document.counter);
    mark->SetPositionRaw(staff.events[0]->GetPosition());
    mark->SetPlacementRaw(c.placement);
    mark->SetTempo(4, 0, 96, true);
    ASSERT_TRUE(first->AddChunk(mark));
    PaginatePart(*staff.part, false);
    CHitPool pool;
    std::vector<int32_t> list;
    mark->AddHitRects(pool, 0, 609, list, 0);
    ASSERT_EQ(list.size(), 1u);
    const int32_t expected = c.expected >= 0 ? c.expected : stem->GetUpperY(false) + 512;
    EXPECT_EQ(pool.Get(list[0])->low, expected);
    for (int32_t i : list) pool.ReleaseRect(i);
  }
}

// A tempo mark keeps clear of what stands above the staff under it as well: the marks
// stacked over a note or rest, a tempo word and a block of text where the mark would stand.
// The mark's ink (the page with the mark shown less the page without it) meets no other ink
// of the page.
TEST(TempoMarkPlacement, AMarkStandsClearOfArticulationsAndWordsUnderIt) {
  const auto noteAbove = [](LyricStaff& staff, uint32_t step, int32_t code, int32_t length) {
    auto* stem = dynamic_cast<CStemChunk*>(staff.events[0]->GetVoiceChunk(0));
    stem->SetDurationCode(code);
    stem->SetStoredLength(length);
    stem->GetNotes().front()->SetPitchWordUndoable(nullptr, CNoteChunk::kOwnStaff | step, false);
    return stem;
  };
  const auto marks = [](std::initializer_list<int32_t> bytes) {
    CStemArticulations record;
    for (int32_t b : bytes) record.bytes[size_t(b)] = 0xFF;  // above
    return record;
  };
  const struct {
    const char* name;
    std::function<void(LyricStaff&, CMeasure*)> add;
  } cases[] = {
      {"an accent and a staccato over a head above the staff, stem down",
       [&](LyricStaff& staff, CMeasure*) {
         noteAbove(staff, 0x800A, 4, -0x700)
             ->SetArticulations(marks({CStemArticulations::kAccent, CStemArticulations::kStaccato}));
       }},
      {"a tenuto and an accent over an eighth on the top line, flag up",
       [&](LyricStaff& staff, CMeasure*) {
         noteAbove(staff, 0x8008, 5, 0x700)
             ->SetArticulations(marks({CStemArticulations::kTenuto, CStemArticulations::kAccent}));
       }},
      {"a fermata over a head on the top line, stem down",
       [&](LyricStaff& staff, CMeasure*) { noteAbove(staff, 0x8008, 4, -0x700)->SetFermata(-1); }},
      {"a tempo word where the mark stands",
       [](LyricStaff& staff, CMeasure* bar) {
         ASSERT_NE(DoCreateSimpleMeasureChunk(bar, CTempoSymbolChunk::kTag, 5, ++staff.document.counter,
                                              staff.events[0]->GetPosition()),
                   nullptr);
       }},
      {"a text block over the mark's place",
       [](LyricStaff& staff, CMeasure* bar) {
         auto* text = dynamic_cast<CTextChunk*>(
             DoCreateMeasureChunk(bar, CTextChunk::kTag, staff.events[0]->GetPosition(), ++staff.document.counter, 0));
         ASSERT_NE(text, nullptr);
         text->SetLines(CTextLines("Allegro con brio", 0));
         text->SetPlacementRaw(CTempoMarkChunk::kDefaultPlacement + 0x400);
       }},
  };
  const double zoom = 96.0 * 150 / 9144.0;  // 150 %
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LyricStaff staff;
    CMeasure* first = staff.part->GetSystemManager()->GetSystem(0)->GetMeasure(0);
    c.add(staff, first);
    staff.events[0]->Relayout();
    auto* mark = new CTempoMarkChunk(++staff.document.counter);
    mark->SetPositionRaw(staff.events[0]->GetPosition());
    mark->SetTempo(4, 0, 96, false);
    ASSERT_TRUE(first->AddChunk(mark));
    PaginatePart(*staff.part, false);
    const QImage without = test::DrawStaffPage(staff, zoom);
    mark->SetTempo(4, 0, 96, true);
    PaginatePart(*staff.part, false);
    const QImage with = test::DrawStaffPage(staff, zoom);
    ASSERT_EQ(with.size(), without.size());
    QImage ink(with.size(), QImage::Format_RGB32);
    ink.fill(Qt::white);
    for (int y = 0; y < with.height(); ++y)
      for (int x = 0; x < with.width(); ++x)
        if (with.pixel(x, y) != without.pixel(x, y)) ink.setPixel(x, y, qRgb(0, 0, 0));
    const test::InkBox box = test::FindInk(ink, 255);
    ASSERT_FALSE(box.empty) << "the shown mark draws";
    const test::InkBox other = test::FindInk(without.copy(box.left, box.top, box.right - box.left, box.bottom - box.top));
    EXPECT_TRUE(other.empty) << "other ink at " << other.left + box.left << ',' << other.top + box.top
                             << " inside the mark's box " << box.left << ',' << box.top << ' ' << box.right << ','
                             << box.bottom;
  }
}

TEST(Lyrics, WritesAPngToLookAt) {
  LyricStaff staff;
  const double zoom = 96.0 * 150 / 9144.0;  // 150 %
  const QImage image = test::DrawStaffPage(staff, zoom);
  ASSERT_FALSE(test::FindInk(image).empty);
  EXPECT_TRUE(image.save(QString::fromStdString(std::string(CANT_RENDER_ARTEFACT_DIR) + "/lyrics.png")));
}

// The marks of a bar around the sung line: a text block, dynamics (a sign and a custom
// text), an expression, a breath mark, a rehearsal mark, pedal down and release, and an
// arpeggio before a chord. The test writes "marks.png" beside the test program.
TEST(Lyrics, WritesAPngWithTheMarksOfABarToLookAt) {
  LyricStaff staff;
  CMeasure* first = staff.part->GetSystemManager()->GetSystem(0)->GetMeasure(0);
  CMeasure* second = staff.part->GetSystemManager()->GetSystem(1)->GetMeasure(0);
  auto* text = dynamic_cast<CTextChunk*>(DoCreateMeasureChunk(first, CTextChunk::kTag, 0, ++staff.document.counter, 0));
  ASSERT_NE(text, nullptr);
  text->SetLines(CTextLines("Tempo di minuetto \xE2\x80\x93 \xC3\xA0 la Gavotte", 0));
  auto* forte = dynamic_cast<CDynaSymbolChunk*>(
      DoCreateSimpleMeasureChunk(first, CDynaSymbolChunk::kTag, 7, ++staff.document.counter, 0x1000));
  ASSERT_NE(forte, nullptr);
  forte->SetPlacementRaw(0x8800E00);
  auto* custom = dynamic_cast<CDynaSymbolChunk*>(
      DoCreateSimpleMeasureChunk(second, CDynaSymbolChunk::kTag, 8, ++staff.document.counter, 0x4000));
  custom->SetUncommonName("pi\xC3\xB9 f");
  custom->SetPlacementRaw(0x8800E00);
  auto* expression = dynamic_cast<CExpressionChunk*>(
      DoCreateSimpleMeasureChunk(first, CExpressionChunk::kTag, 0, ++staff.document.counter, 0x4000));
  expression->SetUncommonName("dolce");
  DoCreateSimpleMeasureChunk(first, CBreathChunk::kTag, 0, ++staff.document.counter, 0x6800);
  DoCreateSimpleMeasureChunk(second, CRehearsalChunk::kTag, 1, ++staff.document.counter, 0);
  // The pedal marks between the staff and the verses.
  for (auto [measure, kind, position] : {std::tuple{first, 1, 0x0C00}, std::tuple{second, 0, 0x7000}})
    if (auto* pedal = dynamic_cast<CPedalChunk*>(
            DoCreateSimpleMeasureChunk(measure, CPedalChunk::kTag, kind, ++staff.document.counter, position)))
      pedal->SetPlacementRaw(0x87FFC00);
  // A chord with an arpeggio: two more notes on the second event of the second bar.
  CVerticalEventChunk* chord = staff.events[5];
  auto* stem = dynamic_cast<CStemChunk*>(chord->GetVoiceChunk(0));
  DoInsertNote(stem, ++staff.document.counter)->SetPitchWordUndoable(nullptr, CNoteChunk::kOwnStaff | 0x7FFEu, false);
  DoInsertNote(stem, ++staff.document.counter)->SetPitchWordUndoable(nullptr, CNoteChunk::kOwnStaff | 0x8004u, false);
  chord->Relayout();
  ASSERT_NE(InsertArpeggioUndoable(nullptr, chord, 0), nullptr);
  PaginatePart(*staff.part, false);
  const double zoom = 96.0 * 150 / 9144.0;  // 150 %
  const QImage image = test::DrawStaffPage(staff, zoom);
  ASSERT_FALSE(test::FindInk(image).empty);
  EXPECT_TRUE(image.save(QString::fromStdString(std::string(CANT_RENDER_ARTEFACT_DIR) + "/marks.png")));
}

}  // namespace
}  // namespace cant::render
