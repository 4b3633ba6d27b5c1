// Head selection on a stem, the head search beside a stem, heads along a stem, slanted bands
// and stem splitting.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <array>
#include <cmath>

#include "StemPageFixture.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stem/HeadCandidates.h"
#include "recog/stem/HeadFinder.h"
#include "recog/stem/HeadSearch.h"
#include "recog/stem/SlantedBand.h"
#include "recog/stem/StemAnalysis.h"
#include "support/TestEnv.h"
#include "support/pages/PageBitmap.h"
#include "support/pages/PageTruth.h"

namespace cant::recog::test {
namespace {

using cant::pages::ChordSpec;

std::unique_ptr<CLocStem> NewSelectionStem(const CRect& r) {
  auto s = std::make_unique<CLocStem>();
  s->Reset(nullptr, true);
  s->stemRect = s->boundingRect = r;
  s->valid = 1;
  return s;
}

// A note slot as the matching leaves it.
void PutNote(CLocStem& s, int key, int top, bool left, bool solid, double score, int height = 18) {
  CLocNote& n = s.notes[s.noteCount++];
  n.Clear();
  n.key = static_cast<unsigned>(key);
  n.headRect = left ? CRect(s.stemRect.left - 24, top, s.stemRect.left, top + height)
                    : CRect(s.stemRect.right, top, s.stemRect.right + 24, top + height);
  n.leftOfStem = left ? 1 : 0;
  n.solid = solid ? 1 : 0;
  n.score = score;
  n.accepted = 1;
  (left ? s.leftHeads : s.rightHeads)++;
}

std::vector<int> SelectedKeys(const CLocStem& s) {
  std::vector<int> k;
  for (int i = 0; i < s.noteCount; ++i) k.push_back(static_cast<int>(s.notes[i].key));
  return k;
}

TEST(HeadSelection, SecondsOnOneSideKeepTheBetter) {
  StemPage page(StavesPage(20, 1), {});
  auto s = NewSelectionStem(CRect(500, 100, 503, 300));
  PutNote(*s, 131, 270, true, true, 0.91);
  PutNote(*s, 132, 261, true, true, 0.97);
  s->headsRect = CRect(476, 261, 500, 288);
  CLocStemAnalysis::CheckHeads(*s, page.Params(0));
  EXPECT_EQ(SelectedKeys(*s), std::vector<int>{132});
  EXPECT_EQ(s->notes[0].accepted, 1u);
  EXPECT_EQ(s->solidHeads, 1);
}

TEST(HeadSelection, HollowSolidHollowLosesTheSolid) {
  StemPage page(StavesPage(20, 1), {});
  auto s = NewSelectionStem(CRect(500, 100, 503, 330));
  PutNote(*s, 133, 250, true, false, 0.95);
  PutNote(*s, 132, 260, true, true, 0.99);
  PutNote(*s, 131, 270, true, false, 0.95);
  s->headsRect = CRect(476, 250, 500, 288);
  CLocStemAnalysis::CheckHeads(*s, page.Params(0));
  for (int i = 0; i < s->noteCount; ++i) EXPECT_EQ(s->notes[i].solid, 0u);
  // The two hollow heads are two steps apart: both stay.
  EXPECT_EQ(SelectedKeys(*s), (std::vector<int>{133, 131}));
}

TEST(HeadSelection, DuplicatesNearTheStemEnd) {
  StemPage page(StavesPage(20, 1), {});
  for (bool firstLeft : {true, false}) {
    SCOPED_TRACE(firstLeft);
    auto s = NewSelectionStem(CRect(500, 100, 503, 300));
    PutNote(*s, 131, 100, firstLeft, true, 0.9);
    PutNote(*s, 131, 100, !firstLeft, false, 0.9);
    s->headsRect = CRect(476, 100, 527, 118);
    CLocStemAnalysis::CheckHeads(*s, page.Params(0));
    ASSERT_EQ(s->noteCount, 1);
    // Near the top: the left one of a pair at one key goes when it comes first.
    EXPECT_EQ(s->notes[0].solid, firstLeft ? 0u : 1u);
  }
}

TEST(HeadSearch, DarkerBoxesAndChains) {
  StemPage page(StavesPage(20, 1), {});
  CLocStemHeadSearch search;
  search.Init(CRecogBox{500, 100, 3, 200}, &page.ctx, &page.Params(0));
  const auto note = [](int top, int fill) {
    CLocNote n;
    n.Clear();
    n.headRect = CRect(476, top, 500, top + 18);
    n.fillRatio = fill;
    return n;
  };
  struct Case {
    std::vector<std::pair<int, int>> notes;  // top, fill ratio
    std::vector<int> kept;                   // fill ratios left, in order
  } cases[] = {
      {{{100, 900}, {105, 750}}, {900}},
      {{{100, 750}, {105, 900}}, {900}},
      {{{100, 900}, {105, 850}}, {900}},
      {{{100, 800}, {105, 800}}, {800}},                 // equal: the earlier stays
      {{{100, 800}, {110, 820}, {120, 780}}, {800, 780}},  // A-B-C chain: {A, C}
      {{{100, 800}, {150, 700}}, {800, 700}},            // apart: both
  };
  for (const Case& c : cases) {
    std::vector<CLocNote> notes;
    for (auto [top, fill] : c.notes) notes.push_back(note(top, fill));
    search.SetNotes(notes);
    search.ResolveOverlaps();
    std::vector<int> kept;
    for (int i = 0; i < search.NoteCount(); ++i) kept.push_back(search.Note(i).fillRatio);
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(HeadSearch, RepeatedPositionsSearchedOnceAndHeadsFound) {
  std::vector<ChordSpec> chords(1);
  chords[0].x = 600;
  chords[0].steps = {1, 5};
  chords[0].up = true;
  StemPage page(StavesPage(20, 1), chords);
  const auto& sb = page.truth.stems[0].box;
  CLocStemHeadSearch search;
  search.Init(CRecogBox{int(sb.left), int(sb.top), int(sb.Width()), int(sb.Height())}, &page.ctx, &page.Params(0));
  for (const auto& h : page.truth.heads) {
    const int y = int(std::lround(h.box.CentreY()));
    ASSERT_TRUE(search.AddEntry(128 + int(h.step), y));
    ASSERT_TRUE(search.AddEntry(128 + int(h.step), y + 3));  // the same position again
  }
  search.AddEntry(134, int(std::lround(page.truth.heads[0].box.CentreY())) - 60);  // blank paper
  search.Run();
  EXPECT_EQ(search.EntryCount(), 3);
  ASSERT_EQ(search.NoteCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(search.Note(i).leftOfStem, 1u);
    EXPECT_GT(search.Note(i).fillRatio, 700);
  }
  // The entry table holds 100.
  CLocStemHeadSearch full;
  full.Init(CRecogBox{500, 100, 3, 200}, &page.ctx, &page.Params(0));
  for (int i = 0; i < kMaxHeadSearchEntries; ++i) ASSERT_TRUE(full.AddEntry(i, 100));
  EXPECT_FALSE(full.AddEntry(500, 100));
}

TEST(HeadsAlongStem, ChordWithASecondAndLedgerLines) {
  // An up stem with heads at steps -4 (two ledger lines below), 1 and a second 2 (right of
  // the stem).
  std::vector<ChordSpec> chords(1);
  chords[0].x = 600;
  chords[0].steps = {-4, 1, 2};
  chords[0].up = true;
  StemPage page(StavesPage(20, 2), chords);
  const auto& sb = page.truth.stems[0].box;
  auto stem = NewSelectionStem(CRect(int(sb.left), int(sb.top), int(sb.right), int(sb.bottom)));
  CollectHeadCandidates(*stem, page.ctx, page.Params(0));
  std::vector<ChosenHead> chosen;
  CLocStemHeadFinder finder(*stem, stem->candidatesA.entries, stem->candidatesA.entries + stem->candidatesA.count,
                            page.Params(0), page.ctx, page.page.ctx.staveTable, 0);
  finder.Run(chosen);
  std::vector<std::pair<int, int>> got;
  for (const ChosenHead& h : chosen) got.emplace_back(h.position, h.rightOfStem);
  std::sort(got.begin(), got.end());
  const std::vector<std::pair<int, int>> expected = {{124, 0}, {129, 0}, {130, 1}};
  EXPECT_EQ(got, expected);
}

TEST(HeadsAlongStem, EngravedOpenHeadsOnLines) {
  // Half-note heads of an engraved page: the open-head test takes a line's share off the
  // middle columns of a head on a line, the stave's summed line weight over five (one line's
  // thickness); taken five times over, it leaves an open head on a line too little ink and the
  // head is lost (the middle heads of hollow chords, half notes on lines). Each case copies
  // one stem with its heads from the page onto a drawn stave with the page's spacing.
  const std::filesystem::path dir = cant::test::TestDataDir() / "pages" / "engraved";
  std::string err;
  auto record = cant::pages::ReadPageRecord((dir / "lp-own-lyrics-p1.json").string(), {}, &err);
  ASSERT_TRUE(record) << err;
  auto image = cant::pages::ReadTiffPage(record->image_path, &err);
  ASSERT_TRUE(image) << err;
  const QJsonObject geometry = record->raw.value("geometry").toObject();
  const QJsonArray staves = geometry.value("staves").toArray();

  struct Case {
    const char* name;
    double stemLeft, stemTop;  // the stem's box on the page
  } cases[] = {
      {"a line head between a space head and a line head, stem up", 1133.91, 440.305},
      {"a head on the middle line, stem down", 709.576, 701.664},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::array<double, 4>> heads;
    std::vector<int> expected;
    std::array<double, 4> stemBox{};
    int stave = -1;
    for (const auto& v : geometry.value("symbols").toArray()) {
      const QJsonObject o = v.toObject();
      const QJsonArray sb = o.value("stem").toObject().value("box").toArray();
      if (o.value("name").toString() != "notehead" || sb.size() != 4) continue;
      if (std::abs(sb[0].toDouble() - c.stemLeft) > 0.5 || std::abs(sb[1].toDouble() - c.stemTop) > 0.5) continue;
      const QJsonArray b = o.value("box").toArray();
      heads.push_back({b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble()});
      expected.push_back(128 + int(std::lround(o.value("step").toDouble())));
      stemBox = {sb[0].toDouble(), sb[1].toDouble(), sb[2].toDouble(), sb[3].toDouble()};
      stave = o.value("stave").toInt();
    }
    ASSERT_FALSE(heads.empty());
    const double topLine = staves[stave].toObject().value("lines").toArray()[0].toArray()[0].toDouble();

    cant::pages::PageSpec spec = SmallPage(1200, 700);
    spec.staves.push_back(MakeStave(200, 100, 1100, 20.75, 2));
    StemPage page(spec, {});
    // The record's line weight as the barline stage measured it on this page: the count of a
    // column that crosses only the five lines (2 to 3 rows each).
    page.page.ctx.staveTable->staves[0].lineThickness = 12;
    const int dx = 600 - int(std::lround(stemBox[0])), dy = 200 - int(std::lround(topLine));
    // The pixels around the stem and its heads (with the stave lines there), and the oracle's
    // heads, moved onto the drawn stave.
    cant::pages::StemmedTruth truth;
    auto copy = [&](const std::array<double, 4>& b) {
      for (int y = int(b[1]) - 3; y < int(b[3]) + 4; ++y)
        for (int x = int(b[0]) - 30; x < int(b[2]) + 30; ++x)
          page.page.generated.bitmap.Set(x + dx, y + dy, image->bitmap.Black(x, y));
    };
    copy(stemBox);
    for (const auto& h : heads) {
      copy(h);
      cant::pages::HeadTruth t;
      t.box = cant::pages::Box{h[0] + dx, h[1] + dy, h[2] + dx, h[3] + dy};
      t.solid = false;
      truth.heads.push_back(t);
    }
    page.page.Encode();
    OracleNets oracle(&truth);
    page.ctx.nets = &oracle;

    auto stem = NewSelectionStem(CRect(int(std::lround(stemBox[0])) + dx, int(std::lround(stemBox[1])) + dy,
                              int(std::lround(stemBox[2])) + dx, int(std::lround(stemBox[3])) + dy));
    CollectHeadCandidates(*stem, page.ctx, page.Params(0));
    std::vector<ChosenHead> chosen;
    CLocStemHeadFinder finder(*stem, stem->candidatesA.entries, stem->candidatesA.entries + stem->candidatesA.count,
                              page.Params(0), page.ctx, page.page.ctx.staveTable, 0);
    finder.Run(chosen);
    std::vector<int> got;
    for (const ChosenHead& h : chosen) got.push_back(h.position);
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
  }
}

TEST(HeadsAlongStem, LimitsAndSkips) {
  StemPage page(StavesPage(20, 1), {});
  auto stem = NewSelectionStem(CRect(500, 150, 503, 300));
  std::vector<ChosenHead> chosen;
  CLocStemHeadFinder finder(*stem, nullptr, nullptr, page.Params(0), page.ctx, nullptr, 0);
  finder.Measure();
  // A box overlapping a note of the stem by a fifth of the smaller area is not tried.
  PutNote(*stem, 131, 200, true, true, 1.0);  // (476, 200) - (500, 218): area 432
  const long before = page.ctx.measureHeadCalls;
  EXPECT_FALSE(finder.TestHead(CRect(476, 218 - 5, 500, 218 - 5 + 18), 0, 130, chosen));  // overlap 24*5 = 120 > 86
  EXPECT_EQ(page.ctx.measureHeadCalls, before);

  // No ledger search near the page's left edge: (3s + 1)/2 = 30.
  auto nearEdge = NewSelectionStem(CRect(28, 150, 31, 300));
  std::vector<ChosenHead> none;
  CLocStemHeadFinder edge(*nearEdge, nullptr, nullptr, page.Params(0), page.ctx, nullptr, 0);
  const long q = page.ctx.measureHeadCalls;
  edge.Run(none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(page.ctx.measureHeadCalls, q);
}

TEST(HeadsAlongStem, SixteenRecordedSeventeenClassified) {
  // Seventeen heads on a long stroke beside a five-line stave; the oracle calls each a head.
  std::vector<ChordSpec> chords;
  cant::pages::PageSpec tall = StavesPage(20, 1, 1600);
  tall.height = 1000;
  StemPage page(tall, chords);
  // Draw 20 separate solid blobs left of a long stem, two spacings apart.
  auto stem = NewSelectionStem(CRect(800, 30, 803, 30 + 20 * 40 + 20));
  page.page.Fill(800, 30, 803, 30 + 20 * 40 + 20);
  std::vector<CLocNoteCandidate> cands;
  cant::pages::StemmedTruth fake;
  for (int k = 0; k < 20; ++k) {
    const int top = 40 + 40 * k;
    page.page.Fill(778, top, 800, top + 18);
    CLocNoteCandidate c;
    c.rect = CRect(777, top - 1, 800, top + 19);
    c.side = 0;
    c.staffStep = 131;
    cands.push_back(c);
    cant::pages::HeadTruth h;
    h.box = cant::pages::Box{777, double(top - 1), 800, double(top + 19)};
    h.solid = true;
    fake.heads.push_back(h);
  }
  page.page.Encode();
  OracleNets oracle(&fake);
  page.ctx.nets = &oracle;
  std::vector<ChosenHead> chosen;
  CLocStemHeadFinder finder(*stem, nullptr, nullptr, page.Params(0), page.ctx, nullptr, 0);
  finder.Measure();
  for (int k = 0; k < 20; ++k) finder.TestHead(cands[size_t(k)].rect, 0, 200 + k, chosen);
  EXPECT_GE(finder.Classified(), 17);
  EXPECT_EQ(chosen.size(), 16u);
  // A position already tried is not tried again.
  const long calls = page.ctx.measureHeadCalls;
  finder.TestHead(cands[0].rect, 0, 200, chosen);
  EXPECT_EQ(page.ctx.measureHeadCalls, calls);
}

TEST(HeadsAlongStem, NotFiveLinedNoCandidatePass) {
  cant::pages::PageSpec spec = SmallPage(1200, 600);
  spec.staves.push_back(MakeStave(200, 100, 1100, 20, 3, 4));
  std::vector<ChordSpec> chords(1);
  chords[0].x = 600;
  chords[0].steps = {1};
  StemPage page(spec, chords);
  const auto& sb = page.truth.stems[0].box;
  auto stem = NewSelectionStem(CRect(int(sb.left), int(sb.top), int(sb.right), int(sb.bottom)));
  CollectHeadCandidates(*stem, page.ctx, page.Params(0));
  ASSERT_GT(stem->candidatesA.count, 0);
  std::vector<ChosenHead> chosen;
  CLocStemHeadFinder finder(*stem, stem->candidatesA.entries, stem->candidatesA.entries + stem->candidatesA.count,
                            page.Params(0), page.ctx, nullptr, 0);
  finder.Run(chosen);
  EXPECT_TRUE(chosen.empty());
}

TEST(SlantedBand, BandsAndEndCheck) {
  StemPage page(StavesPage(20, 1), {});
  // yA and yB 3 rows apart: false at once.
  int yA = 100, yB = 103, yFar = -7;
  EXPECT_FALSE(FindBeamBand(page.ctx, yA, yB, yFar, 500, 540, 0.0));
  EXPECT_EQ(yFar, -7);
  EXPECT_EQ(yA, 100);

  struct Case {
    int beamEnd;   // last column + 1 of a beam from x 500
    int thinFrom;  // from here the beam is 2 rows thin (0: never)
    bool ok;
  } cases[] = {
      {540, 0, true},    // stops at xB
      {581, 0, false},   // runs on to the reflected column
      {540, 510, false}, // thins within the first third
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beamEnd * 1000 + c.thinFrom);
    StemPage p(StavesPage(20, 1), {});
    const int end = c.thinFrom ? c.thinFrom : c.beamEnd;
    p.page.Fill(500, 58, end, 73);  // three quarters of the 20 rows searched
    if (c.thinFrom) p.page.Fill(c.thinFrom, 58, c.beamEnd, 60);
    p.page.Encode();
    int a = 56, b = 76, f = 0;
    EXPECT_EQ(FindBeamBand(p.ctx, a, b, f, 500, 540, 0.0), c.ok);
  }
  // No column inside the page: counts 0.
  int16_t buf[4];
  int mn = 1, mx = 1, me = 1;
  CountBlackInSlantedBand(page.ctx, page.ctx.pageWidth + 5, 10, 4, 10, 0.0, buf, &mn, &mx, &me);
  EXPECT_EQ(me, 0);
}

TEST(StemSplit, CutRows) {
  StemPage page(StavesPage(20, 1), {});
  {
    // Centres 10, 14, 30 with no gap and no repeated step: cut at 12, in the closest pair.
    auto s = NewSelectionStem(CRect(500, 0, 503, 60));
    PutNote(*s, 140, 1, true, true, 1, 18);   // centre 10
    PutNote(*s, 138, 5, true, true, 1, 18);   // centre 14
    PutNote(*s, 134, 21, true, true, 1, 18);  // centre 30
    s->UpdateHeadRects();
    auto lower = NewSelectionStem(CRect());
    CLocStemAnalysis::SplitStem(*s, *lower, page.ctx);
    EXPECT_EQ(s->stemRect.bottom, 12);
    EXPECT_EQ(lower->stemRect.top, 13);
    EXPECT_EQ(SelectedKeys(*s), (std::vector<int>{140}));
    EXPECT_EQ(SelectedKeys(*lower), (std::vector<int>{138, 134}));
    EXPECT_EQ(s->stemDown, 0);
    EXPECT_EQ(lower->stemDown, 1);
  }
  {
    // Two heads on one step on opposite sides: the right one goes down.
    auto s = NewSelectionStem(CRect(500, 100, 503, 300));
    PutNote(*s, 131, 191, true, true, 1);
    PutNote(*s, 131, 191, false, true, 1);
    s->UpdateHeadRects();
    auto lower = NewSelectionStem(CRect());
    CLocStemAnalysis::SplitStem(*s, *lower, page.ctx);
    ASSERT_EQ(lower->noteCount, 1);
    EXPECT_EQ(lower->notes[0].leftOfStem, 0u);
    EXPECT_EQ(s->noteCount, 1);
  }
  {
    // All heads left, one hollow and three solid: the hollow one goes down, wherever it is.
    auto s = NewSelectionStem(CRect(500, 100, 503, 300));
    PutNote(*s, 140, 100, true, false, 1);
    PutNote(*s, 136, 140, true, true, 1);
    PutNote(*s, 134, 160, true, true, 1);
    PutNote(*s, 132, 180, true, true, 1);
    s->UpdateHeadRects();
    auto lower = NewSelectionStem(CRect());
    CLocStemAnalysis::SplitStem(*s, *lower, page.ctx);
    ASSERT_EQ(lower->noteCount, 1);
    EXPECT_EQ(lower->notes[0].solid, 0u);
    EXPECT_EQ(s->noteCount, 3);
  }
  {
    // FindGap with from and to one row apart: none, outputs untouched.
    int g1 = 5, g2 = 6;
    EXPECT_FALSE(CLocStemAnalysis::FindGap(page.ctx, 1, 100, 101, 500, 502, g1, g2));
    EXPECT_EQ(g1, 5);
    EXPECT_EQ(g2, 6);
  }
}

TEST(StemAnalysis, FurtherBeamLinesAtAnEnd) {
  // A stem with two beam lines leaving its top to the right, 10 rows thick every 15 rows,
  // ending 22 columns beside the stem; the stub knows the first line.
  for (bool second : {true, false}) {
    SCOPED_TRACE(second);
    StemPage page(StavesPage(20, 1), {});
    page.page.Fill(500, 100, 503, 300);
    page.page.Fill(503, 100, 525, 110);
    if (second) page.page.Fill(503, 115, 525, 125);
    page.page.Encode();
    auto s = NewSelectionStem(CRect(500, 100, 503, 300));
    s->topStub.rightCount = 1;
    s->topStub.firstLineY = 100;
    s->topStub.lastRightLineY = 115;
    s->topStub.step = 15;
    CLocStemAnalysis::CountEndBeams(*s, page.ctx, 0, page.Params(0));
    EXPECT_EQ(s->topStub.rightCount, second ? 2 : 1);
    EXPECT_EQ(s->topStub.leftCount, 0);
    if (second) {
      EXPECT_EQ(s->topStub.lastRightLineY, 130);
    }
    // An end counting two lines already is left alone.
    s->topStub.leftCount = 2;
    const int right = s->topStub.rightCount;
    CLocStemAnalysis::CountEndBeams(*s, page.ctx, 0, page.Params(0));
    EXPECT_EQ(s->topStub.rightCount, right);
  }
}

TEST(StemAnalysis, BeamLinesAndCovers) {
  auto s = NewSelectionStem(CRect(500, 100, 503, 300));
  s->topStub.leftCount = 2;
  s->topStub.firstLineY = 100;
  s->topStub.step = 12;
  s->topStub.lastLeftLineY = 124;
  int x = 0, y1 = 0, y2 = 0;
  EXPECT_TRUE(CLocStemAnalysis::GetBeamLine(*s, 0, 0, 1, x, y1, y2));
  EXPECT_EQ(x, 500);
  EXPECT_EQ(y1, 112);
  EXPECT_EQ(y2, 124);
  EXPECT_FALSE(CLocStemAnalysis::GetBeamLine(*s, 0, 0, 2, x, y1, y2));  // i equal to the count
  EXPECT_FALSE(CLocStemAnalysis::GetBeamLine(*s, 0, 1, 0, x, y1, y2));
  const CRecogBox cover = CLocStemAnalysis::GetBeamCover(*s, 0, 2);
  EXPECT_EQ(cover, (CRecogBox{500, 100, 3, 24}));
  EXPECT_EQ(CLocStemAnalysis::GetBeamCover(*s, 1, 2), CRecogBox{});
  CLocStemAnalysis::UpdateDirection(*s);
  EXPECT_EQ(s->stemDown, 0);  // beams at the top end
}

}  // namespace
}  // namespace cant::recog::test
