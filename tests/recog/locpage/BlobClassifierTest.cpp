#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "BeamGroupMaker.h"
#include "StaveTableMaker.h"
#include "recog/driver/RunLengths.h"
#include "recog/locpage/BlobClassifier.h"
#include "recog/locpage/LocMask.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/RestRecognizer.h"
#include "recog/locpage/WholeNoteGrouper.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {
namespace {

// A white page with staves drawn from a stave table (lines 2 px thick), black boxes added at
// will, and its run tables.
struct BlobPage {
  BlobPage(int w, int h) : w(w), h(h), bits(static_cast<size_t>(PackedStride(w) * h), 0xFF) {}
  void Black(int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    bits[static_cast<size_t>((h - 1 - y) * PackedStride(w) + x / 8)] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  }
  // Inclusive edges.
  void Box(int l, int t, int r, int b) {
    for (int y = t; y <= b; ++y)
      for (int x = l; x <= r; ++x) Black(x, y);
  }
  void Staves(const RecogStaveTable& t) {
    for (int s = 0; s < t.staveCount; ++s) {
      const RecogStaveRecord& r = t.staves[s];
      for (int j = 0; j < r.samples[0].lineCount; ++j) Box(r.left, r.samples[0].lineY[j], r.right, r.samples[0].lineY[j] + 1);
    }
  }
  CRecogRunLengths& Runs() {
    format = RecogPageFormat{w, h, PackedStride(w), PackedStride(w) * h, 1};
    runs = std::make_unique<CRecogRunLengths>(&format, &sixth, &sixtyFourth);
    EXPECT_TRUE(runs->EncodePage(format, bits.data()));
    return *runs;
  }
  int w, h;
  std::vector<uint8_t> bits;
  RecogPageFormat format;
  int16_t sixth = 50, sixtyFourth = 4;
  std::unique_ptr<CRecogRunLengths> runs;
};

using TBlob = CBlobClassifier::TBlob;

TBlob B(int l, int t, int r, int b) { return TBlob{int16_t(l), int16_t(t), int16_t(r), int16_t(b)}; }

// The rest net (and the whole-note nets) as fixed answers.
struct FixedNets : IBlobNets {
  int code = 0;
  int asked = 0;
  int wholeCode = 0;
  int wholeAsked = 0;
  int ClassifyRest(const CRecogBox&) override {
    ++asked;
    return code;
  }
  int ClassifyWholeNoteOnLine(const CRecogBox&) override {
    ++wholeAsked;
    return wholeCode;
  }
  int ClassifyWholeNoteInSpace(const CRecogBox&) override {
    ++wholeAsked;
    return wholeCode;
  }
};

TEST(BlobClassifier, RunsFollowTheirThresholdRule) {
  struct Case {
    std::vector<int16_t> p;
    int c, from;
    bool found;
    int start, end, next;
  };
  const Case cases[] = {
      {{0, 0, 3, 3, 0, 0}, 1, 0, true, 2, 4, 4},
      {{0, 2, 1, 1, 0}, 1, 0, true, 1, 4, 4},    // values at the threshold continue a run
      {{0, 1, 1, 0}, 1, 0, false, 0, 0, 0},      // none above it
      {{0, 0, 5, 5, 5}, 1, 0, true, 2, 4, 5},    // reaches the end: ends at n - 1
      {{4, 0, 4, 0}, 1, 1, true, 2, 3, 3},       // from a later start
  };
  for (const Case& c : cases) {
    int start = 0, end = 0, next = 0;
    const bool found = CBlobClassifier::FindRun(c.p.data(), int(c.p.size()), c.c, c.from, start, end, next);
    EXPECT_EQ(found, c.found);
    if (!found) continue;
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(next, c.next);
  }
}

TEST(BlobClassifier, TouchingBlobsMergeInChainsButACrossDoesNot) {
  BlobPage page(200, 200);
  RecogStaveTable t;
  test::AddStave(t, 10, 190, 80, 10, false);
  CRecogRunLengths& runs = page.Runs();
  CLocPage loc(&runs, &t, 200, 200);
  CBlobClassifier c(runs, t, loc, 200, 200);
  // A plus: neither has a corner inside the other.
  c.AddBlob(B(10, 20, 40, 24));
  c.AddBlob(B(23, 5, 27, 40));
  EXPECT_EQ(c.Blobs().size(), 2u);
  EXPECT_FALSE(CBlobClassifier::Touch(B(10, 20, 40, 24), B(23, 5, 27, 40)));
  // A blob touching on an edge joins, and the union takes in what it then touches.
  c.AddBlob(B(100, 100, 110, 110));
  c.AddBlob(B(115, 100, 125, 110));
  c.AddBlob(B(108, 105, 117, 108));  // touches both: three become one
  ASSERT_EQ(c.Blobs().size(), 3u);
  const TBlob& u = c.Blobs().back();
  EXPECT_EQ(u.left, 100);
  EXPECT_EQ(u.right, 125);
  EXPECT_EQ(u.top, 100);
  EXPECT_EQ(u.bottom, 110);
  // Leftovers are one pixel wider and higher than right - left, bottom - top.
  std::vector<CRecogBox> boxes;
  c.GetLeftoverBoxes(boxes);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes.back(), (CRecogBox{100, 100, 26, 11}));
}

TEST(BlobClassifier, NearestStaveByCentre) {
  BlobPage page(600, 600);
  RecogStaveTable t;
  test::AddStave(t, 100, 500, 100, 10, false);
  test::AddStave(t, 100, 500, 300, 10, false);
  CRecogRunLengths& runs = page.Runs();
  CLocPage loc(&runs, &t, 600, 600);
  CBlobClassifier c(runs, t, loc, 600, 600);
  EXPECT_EQ(c.NearestStave(CRect(200, 90, 210, 100)), 0);
  EXPECT_EQ(c.NearestStave(CRect(200, 290, 210, 300)), 1);
  EXPECT_EQ(c.NearestStave(CRect(200, 210, 210, 210)), 0);  // halfway: the lower index
  EXPECT_EQ(c.NearestStave(CRect(10, 330, 20, 330)), 1);     // left of the staves
  RecogStaveTable none;
  CBlobClassifier empty(runs, none, loc, 600, 600);
  EXPECT_EQ(empty.NearestStave(CRect(1, 1, 2, 2)), 0);
}

// Two staves, one glyph in each stave band and one between them.
struct TwoStavePage {
  TwoStavePage() : page(500, 500) {
    test::AddStave(t, 40, 460, 100, 16, false);
    test::AddStave(t, 40, 460, 300, 16, false);
    page.Staves(t);
    page.Box(100, 118, 113, 140);  // on stave 0
    page.Box(300, 210, 320, 226);  // between the staves
    page.Box(200, 318, 212, 340);  // on stave 1
  }
  RecogStaveTable t;
  BlobPage page;
};

TEST(BlobClassifier, OptionWordChoosesTheBands) {
  TwoStavePage p;
  CRecogRunLengths& runs = p.page.Runs();
  CLocPage loc(&runs, &p.t, 500, 500);
  struct Case {
    uint32_t options;
    size_t blobs;
  };
  for (const Case& c : {Case{CBlobClassifier::kOptionGaps, 1}, Case{CBlobClassifier::kStaveBands, 2},
                        Case{CBlobClassifier::kOptionSymbolStep, 3}}) {
    CBlobClassifier blobs(runs, p.t, loc, 500, 500);
    blobs.SetOptions(c.options);
    blobs.FindBlobs();
    ASSERT_EQ(blobs.Blobs().size(), c.blobs) << std::hex << c.options;
    if (c.options == CBlobClassifier::kOptionGaps) {
      const TBlob& b = blobs.Blobs()[0];
      EXPECT_EQ(b.left, 300);
      EXPECT_EQ(b.top, 210);
      EXPECT_EQ(b.bottom, 227);  // the row after the last black one
    }
  }
}

TEST(BlobClassifier, GapRunNeverAsksTheRestRecogniser) {
  TwoStavePage p;
  CRecogRunLengths& runs = p.page.Runs();
  CLocPage loc(&runs, &p.t, 500, 500);
  FixedNets nets;
  nets.code = 114;
  CBlobClassifier blobs(runs, p.t, loc, 500, 500);
  blobs.SetOptions(CBlobClassifier::kOptionGaps);
  blobs.SetNets(&nets);
  blobs.Run();
  EXPECT_EQ(nets.asked, 0);
  EXPECT_EQ(loc.rests.GetCount(), 0);
  EXPECT_EQ(loc.measureRepeats.GetCount(), 0);
}

TEST(BlobClassifier, StaveOnTheBottomEdgeStillGivesItsBlobs) {
  BlobPage page(300, 140);
  RecogStaveTable t;
  test::AddStave(t, 20, 280, 70, 16, false);  // its band reaches below the page
  page.Staves(t);
  page.Box(100, 120, 110, 139);  // down to the last row
  CRecogRunLengths& runs = page.Runs();
  CLocPage loc(&runs, &t, 300, 140);
  CBlobClassifier blobs(runs, t, loc, 300, 140);
  blobs.SetOptions(CBlobClassifier::kStaveBands);
  blobs.FindBlobs();
  ASSERT_EQ(blobs.Blobs().size(), 1u);
  EXPECT_EQ(blobs.Blobs()[0].left, 100);
  EXPECT_EQ(blobs.Blobs()[0].bottom, 139);
}

// Whole and half rests on a stave of spacing 20 (lines at 100, 120, ... 180).
// A 600 x 300 page with one stave (lines 20 px apart, the top one at y 100) and nothing else yet.
struct OneStavePage {
  OneStavePage() : page(600, 300) {
    test::AddStave(t, 20, 580, 100, 20, false);
    page.Staves(t);
  }
  RecogStaveTable t;
  BlobPage page;
};

TEST(BlobClassifier, BlockRestsReachTheRestManager) {
  OneStavePage one;
  BlobPage& page = one.page;
  RecogStaveTable& t = one.t;
  page.Box(100, 122, 123, 131);  // hangs from the second line: whole
  page.Box(250, 130, 273, 139);  // sits on the middle line: half
  page.Box(400, 144, 423, 153);  // touches neither line: both searches find a line
  CRecogRunLengths& runs = page.Runs();
  CLocPage loc(&runs, &t, 600, 300);
  CBlobClassifier blobs(runs, t, loc, 600, 300);
  blobs.SetOptions(CBlobClassifier::kOptionSymbolStep);
  blobs.Run();
  ASSERT_EQ(loc.rests.GetCount(), 2);
  std::vector<std::pair<int, int>> found;
  for (int i = 0; i < loc.rests.GetCount(); ++i) {
    const auto* r = static_cast<const CLocMgrRest::TRestItem*>(loc.rests.GetItem(i));
    found.emplace_back(r->rect.left, r->duration);
  }
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::pair<int, int>>{{100, 2}, {250, 3}}));
  // The block that was refused is left over.
  std::vector<CRecogBox> left;
  blobs.GetLeftoverBoxes(left);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].x, 400);
}

// A piece of beam the mask left between two beamed stems looks like a block rest sitting on
// the middle line (and the rest net may call it one); on the band of the group's beams it is
// none. Stave of spacing 20 (lines at 100 .. 180); two up-stems at x 200 and 320 under two
// beams 8 rows thick (rows 120-127 and 132-139, so the stem ends meet beams from 120 to 139);
// the piece: rows 130-139, columns 250-273.
TEST(BlobClassifier, BeamPieceBetweenBeamedStemsIsNoRest) {
  struct Case {
    const char* what;
    bool group;        // the two stems make a beam group
    int beamTop;       // its line (the outer beam's top edge) at the stem ends
    int netCode;       // the rest net's answer for what the shape test leaves
    int duration;      // the rest found, 0 none
  };
  const Case cases[] = {
      {"no beam group: the block is a half rest", false, 120, 0, 3},
      {"on the beams' band: no rest", true, 120, 0, 0},
      {"on the band, the net calling it a block: no rest", true, 120, 194, 0},
      {"beams well above the piece: a half rest", true, 40, 0, 3},
  };
  for (const Case& c : cases) {
    OneStavePage one;
    BlobPage& page = one.page;
    RecogStaveTable& t = one.t;
    page.Box(250, 130, 273, 139);
    CRecogRunLengths& runs = page.Runs();
    CLocPage loc(&runs, &t, 600, 300);
    if (c.group) {
      ASSERT_TRUE(test::AddUpBeamGroup(loc, t, 200, 323, c.beamTop, 200, 8, 20));
    }
    FixedNets nets;
    nets.code = c.netCode;
    CBlobClassifier blobs(runs, t, loc, 600, 300);
    blobs.SetOptions(CBlobClassifier::kOptionSymbolStep);
    blobs.SetNets(&nets);
    blobs.Run();
    if (c.duration == 0) {
      EXPECT_EQ(loc.rests.GetCount(), 0) << c.what;
      std::vector<CRecogBox> left;
      blobs.GetLeftoverBoxes(left);
      EXPECT_EQ(left.size(), 1u) << c.what;
      continue;
    }
    ASSERT_EQ(loc.rests.GetCount(), 1) << c.what;
    EXPECT_EQ(static_cast<const CLocMgrRest::TRestItem*>(loc.rests.GetItem(0))->duration, c.duration) << c.what;
  }
}

// The net answers for what the shapes did not explain; the stave's rests come in with their
// durations and nothing else does.
TEST(BlobClassifier, NetPostPassAddsRestsAndRemovesTheirBlobs) {
  struct Case {
    int code;
    int duration;  // 0: no rest
  };
  const Case cases[] = {{114, 4}, {195, 4}, {115, 5}, {199, 5}, {116, 6}, {117, 7}, {171, 0}, {0, 0}, {97, 0}};
  for (const Case& c : cases) {
    OneStavePage one;
    BlobPage& page = one.page;
    RecogStaveTable& t = one.t;
    page.Box(200, 112, 212, 165);  // a tall stroke: no block
    CRecogRunLengths& runs = page.Runs();
    CLocPage loc(&runs, &t, 600, 300);
    FixedNets nets;
    nets.code = c.code;
    CBlobClassifier blobs(runs, t, loc, 600, 300);
    blobs.SetOptions(CBlobClassifier::kOptionSymbolStep);
    blobs.SetNets(&nets);
    blobs.Run();
    std::vector<CRecogBox> left;
    blobs.GetLeftoverBoxes(left);
    if (c.duration == 0) {
      EXPECT_EQ(loc.rests.GetCount(), 0) << c.code;
      EXPECT_EQ(left.size(), 1u) << c.code;
      continue;
    }
    ASSERT_EQ(loc.rests.GetCount(), 1) << c.code;
    const auto* r = static_cast<const CLocMgrRest::TRestItem*>(loc.rests.GetItem(0));
    EXPECT_EQ(r->duration, c.duration) << c.code;
    EXPECT_EQ(r->symbolCode, c.code);
    EXPECT_TRUE(left.empty());
  }
}

// A fingering reader that reads a 3 in every box it is asked.
struct ThreeReader : IBlobRecognizers {
  std::vector<std::pair<CRecogBox, int>> asked;
  int ReadFingering(const CRecogBox& box, int stave) override {
    asked.emplace_back(box, stave);
    return 3;
  }
};

TEST(BlobClassifier, FingeringPostPassKeepsTheDigitsItReads) {
  struct Case {
    bool fingerings;    // the page's text is read
    bool staveCreated;  // the blob's stave has its localiser
    bool read;
  };
  const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    OneStavePage one;
    BlobPage& page = one.page;
    RecogStaveTable& t = one.t;
    page.Box(300, 200, 309, 215);  // a digit-sized blob under the stave
    CRecogRunLengths& runs = page.Runs();
    CLocPage loc(&runs, &t, 600, 300);
    if (c.staveCreated) loc.GetStave(0);
    FixedNets nets;
    ThreeReader reader;
    CBlobClassifier blobs(runs, t, loc, 600, 300);
    blobs.SetOptions(CBlobClassifier::kOptionSymbolStep);
    blobs.SetNets(&nets);
    blobs.SetRecognizers(&reader);
    blobs.SetFingerings(c.fingerings);
    blobs.Run();
    std::vector<CRecogBox> left;
    blobs.GetLeftoverBoxes(left);
    if (!c.read) {
      EXPECT_TRUE(reader.asked.empty());
      EXPECT_TRUE(loc.fingeringCandidates.empty());
      EXPECT_EQ(left.size(), 1u);
      continue;
    }
    ASSERT_EQ(reader.asked.size(), 1u);
    EXPECT_EQ(reader.asked[0].second, 0);
    ASSERT_EQ(loc.fingeringCandidates.size(), 1u);
    const CRecogBox& b = loc.fingeringCandidates[0].box;
    EXPECT_EQ(b.x, 300);
    EXPECT_EQ(b.y, 200);
    EXPECT_EQ(b.width, 10);
    EXPECT_EQ(b.height, 16);
    EXPECT_EQ(loc.fingeringCandidates[0].digit, 3);
    EXPECT_TRUE(left.empty()) << "the digit's blob is explained";
  }
}

// A trill test that finds the sign (x 200 to 240, y 40 to 70, ends exclusive) when asked about
// the blob of its r and wave, which starts at x 216.
struct TrillAtTheR : IBlobRecognizers {
  int TestTrill(const CRecogBox& box, CRecogBox& out) override {
    if (box.x != 216) return 0;
    out = CRecogBox{200, 40, 40, 30};
    return 201;
  }
};

TEST(BlobClassifier, ATrillTakesThePiecesOfItsSignUpToItsEdges) {
  // The sign's t as a separate blob (inclusive edges), beside the r whose wave runs on; the rest
  // net takes what it is asked about for a rest.
  struct Case {
    int l, t, r, b;
    bool taken;
  };
  const Case cases[] = {
      {202, 44, 211, 66, true},   // well inside the sign
      {200, 40, 211, 69, true},   // reaching the sign's top, left and bottom edges
      {232, 62, 239, 69, true},   // in its bottom right corner
      {202, 44, 211, 72, false},  // running on below it
  };
  for (const Case& c : cases) {
    OneStavePage one;
    BlobPage& page = one.page;
    RecogStaveTable& t = one.t;
    page.Box(c.l, c.t, c.r, c.b);
    // The r's stem, and the wave running on from its top, one stroke.
    page.Box(216, 48, 218, 69);
    for (int x = 219; x <= 280; ++x) {
      const int y = 48 + std::abs((x - 219) % 8 - 4);
      page.Box(x, y, x, y + 2);
    }
    CRecogRunLengths& runs = page.Runs();
    CLocPage loc(&runs, &t, 600, 300);
    FixedNets nets;
    nets.code = 114;
    TrillAtTheR trill;
    CBlobClassifier blobs(runs, t, loc, 600, 300);
    blobs.SetOptions(CBlobClassifier::kOptionSymbolStep);
    blobs.SetNets(&nets);
    blobs.SetRecognizers(&trill);
    blobs.Run();
    std::vector<CRecogBox> left;
    blobs.GetLeftoverBoxes(left);
    EXPECT_EQ(loc.trills.GetCount(), 1) << c.l << "," << c.b;
    // A piece the sign took is neither a rest nor left over.
    EXPECT_EQ(loc.rests.GetCount() + static_cast<int>(left.size()), c.taken ? 0 : 1) << c.l << "," << c.b;
  }
}

TEST(BlobClassifier, SpecksAndEdgesAreHarmless) {
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 20; ++round) {
    const int w = 150 + int(next() % 300), h = 120 + int(next() % 200);
    BlobPage page(w, h);
    RecogStaveTable t;
    const int s = 6 + int(next() % 20);
    test::AddStave(t, int(next() % 30) - 10, w - int(next() % 30) + 10, int(next() % h) - s, s, false);
    page.Staves(t);
    for (int k = 0; k < 400; ++k) page.Black(int(next() % w), int(next() % h));
    for (int k = 0; k < 6; ++k) {
      const int x = int(next() % w), y = int(next() % h);
      page.Box(x, y, x + int(next() % 40), y + int(next() % 40));  // some cut by the edges
    }
    page.Box(0, 0, 5, h - 1);
    page.Box(w - 4, 0, w - 1, h - 1);
    CRecogRunLengths& runs = page.Runs();
    CLocPage loc(&runs, &t, w, h);
    FixedNets nets;
    nets.code = int(next() % 3) == 0 ? 194 : 114;
    CBlobClassifier blobs(runs, t, loc, w, h);
    blobs.SetNets(&nets);
    blobs.SetOptions(CBlobClassifier::kOptionSymbolStep);
    blobs.Run();
    std::vector<CRecogBox> left;
    blobs.GetLeftoverBoxes(left);
    for (const CRecogBox& b : left) {
      EXPECT_GE(b.x, 0);
      EXPECT_LE(b.x + b.width - 1, w);
      EXPECT_GE(b.y, 0);
      EXPECT_LE(b.y + b.height - 1, h);
    }
  }
}

// ---- the rest recogniser ----

struct RestPage {
  RestPage() : page(600, 400) {
    test::AddStave(t, 20, 580, 150, 20, false);  // lines at 150, 170, 190, 210, 230
    page.Staves(t);
  }
  RecogStaveTable t;
  BlobPage page;
};

TEST(RestRecognizer, BlockPlaceDecidesWholeOrHalf) {
  struct Case {
    const char* what;
    CRect block;  // inclusive; the blob takes in the line it touches
    bool accepted;
    int duration;
  };
  const Case cases[] = {
      {"hangs below the second line", CRect(100, 170, 123, 181), true, 2},
      {"sits on the middle line", CRect(100, 180, 123, 191), true, 3},
      {"floats between lines 3 and 4", CRect(100, 194, 123, 203), false, 0},
      {"far above with no ledger line", CRect(100, 40, 123, 49), false, 0},
      {"hangs from a ledger line above", CRect(100, 128, 123, 139), true, 2},
      {"too high to be a block", CRect(100, 170, 123, 290), false, 0},
  };
  for (const Case& c : cases) {
    RestPage p;
    p.page.Box(c.block.left, c.block.top, c.block.right, c.block.bottom);
    if (c.block.top == 128) p.page.Box(c.block.left - 10, 128, c.block.right + 10, 129);
    CRecogRunLengths& runs = p.page.Runs();
    CRestRecognizer rests(runs, p.t, 600, 400, nullptr);
    CRect r = c.block;
    int duration = 0, score = -1;
    EXPECT_EQ(rests.Classify(r, 0, duration, score), c.accepted) << c.what;
    if (c.accepted) {
      EXPECT_EQ(duration, c.duration) << c.what;
      EXPECT_EQ(score, 0) << c.what;
    }
  }
}

// Shapes that are no rest of any kind.
TEST(RestRecognizer, StrokesAndTallGlyphsAreNoRests) {
  const CRect shapes[] = {
      CRect(100, 20, 110, 380),   // taller than the stave height and four spacings
      CRect(100, 150, 103, 215),  // a stem
      CRect(100, 160, 160, 175),  // a beam-like slab
  };
  for (const CRect& shape : shapes) {
    RestPage p;
    p.page.Box(shape.left, shape.top, shape.right, shape.bottom);
    CRecogRunLengths& runs = p.page.Runs();
    CRestRecognizer rests(runs, p.t, 600, 400, nullptr);
    CRect r = shape;
    int duration = 0, score = 0;
    EXPECT_FALSE(rests.Classify(r, 0, duration, score)) << shape.left << "," << shape.top << " " << shape.bottom;
  }
}

TEST(RestRecognizer, StaveIndexAbove35IsNoRest) {
  RestPage p;
  CRecogRunLengths& runs = p.page.Runs();
  RecogStaveTable big;
  big.staveCount = 36;
  CRestRecognizer rests(runs, big, 600, 400, nullptr);
  CRect r(100, 170, 123, 181);
  int duration = 0, score = 0;
  EXPECT_FALSE(rests.Classify(r, 36, duration, score));
  int netDuration = 0;
  EXPECT_EQ(rests.ClassifyByNet(CRecogBox{100, 170, 24, 12}, 40, netDuration).box.width, 0);
}

TEST(RestRecognizer, NetBlockIsWholeBelowALineAndHalfOnOne) {
  struct Case {
    CRect block;  // inclusive
    int duration;
    int code;
  };
  const Case cases[] = {
      {CRect(100, 172, 123, 181), 2, 112},  // hangs from the second line
      {CRect(100, 180, 123, 189), 3, 113},  // sits on the middle line
      {CRect(100, 131, 123, 140), 3, 113},  // above the stave, bottom within 2 s of the top line
      {CRect(100, 236, 123, 245), 2, 112},  // below the stave
  };
  for (const Case& c : cases) {
    RestPage p;
    p.page.Box(c.block.left, c.block.top, c.block.right, c.block.bottom);
    CRecogRunLengths& runs = p.page.Runs();
    FixedNets nets;
    nets.code = 194;
    CRestRecognizer rests(runs, p.t, 600, 400, &nets);
    int duration = 0;
    const auto found = rests.ClassifyByNet(
        CRecogBox{c.block.left, c.block.top, c.block.right - c.block.left + 1, c.block.bottom - c.block.top + 1}, 0,
        duration);
    EXPECT_EQ(duration, c.duration) << c.block.top;
    EXPECT_EQ(found.symbolCode, c.code) << c.block.top;
    EXPECT_GT(found.box.width, 0);
  }
}

TEST(RestRecognizer, NetQuarterPieceGrowsToAQuarterRest) {
  RestPage p;
  p.page.Box(100, 170, 112, 190);
  CRecogRunLengths& runs = p.page.Runs();
  FixedNets nets;
  nets.code = 198;  // the lower piece: grows upward from its bottom
  CRestRecognizer rests(runs, p.t, 600, 400, &nets);
  int duration = 0;
  const auto found = rests.ClassifyByNet(CRecogBox{100, 170, 13, 21}, 0, duration);
  EXPECT_EQ(duration, 4);
  EXPECT_EQ(found.symbolCode, 114);
  EXPECT_EQ(found.box.height, (9 * 20 + 2) / 4);
  EXPECT_EQ(found.box.y + found.box.height, 170 + 21);
  // Too small, too far from the stave, off the page: no question asked.
  for (const CRecogBox& b : {CRecogBox{100, 170, 4, 21}, CRecogBox{100, 20, 13, 21}, CRecogBox{590, 170, 20, 21}}) {
    nets.asked = 0;
    EXPECT_EQ(rests.ClassifyByNet(b, 0, duration).box.width, 0);
    EXPECT_EQ(nets.asked, 0);
  }
}

// ---- stemless heads ----

using TCandidate = CStaveCandidateGrouper::TCandidate;

// A page with one stave (spacing 20, lines at 100 .. 180) for the grouper.
struct HeadPage {
  HeadPage() : page(600, 300) {
    test::AddStave(t, 20, 580, 100, 20, false);
    page.Staves(t);
  }
  // A hollow head: a ring 30 wide and 19 high, walls 7 px at the sides, 4 at top and bottom.
  void Ring(int left, int top) {
    page.Box(left, top, left + 29, top + 3);
    page.Box(left, top + 15, left + 29, top + 18);
    page.Box(left, top, left + 6, top + 18);
    page.Box(left + 23, top, left + 29, top + 18);
  }
  RecogStaveTable t;
  BlobPage page;
};

TEST(WholeNotes, HollowHeadInASpaceBecomesOneStemlessNote) {
  HeadPage p;
  p.Ring(200, 121);  // the space between the second and third lines: step 133
  CRecogRunLengths& runs = p.page.Runs();
  CLocPage loc(&runs, &p.t, 600, 300);
  FixedNets nets;
  nets.wholeCode = 97;
  CBlobClassifier blobs(runs, p.t, loc, 600, 300);
  blobs.SetOptions(CBlobClassifier::kOptionSymbolStep);
  blobs.SetNets(&nets);
  blobs.Run();
  EXPECT_GT(nets.wholeAsked, 0);
  CLocStave* stave = loc.GetExistingStave(0);
  ASSERT_NE(stave, nullptr);
  ASSERT_EQ(stave->StemCount(), 1);
  const CLocStem& group = stave->stems[0];
  ASSERT_EQ(group.noteCount, 1);  // the finds on the lines beside it were the same head
  EXPECT_EQ(group.notes[0].key, 133u);
  EXPECT_EQ(group.notesAddedDirectly, 1);
  std::vector<CRecogBox> left;
  blobs.GetLeftoverBoxes(left);
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(loc.rests.GetCount(), 0);
}

TEST(WholeNotes, NetRefusalOrAFilledHeadGivesNothing) {
  for (const bool filled : {false, true}) {
    HeadPage p;
    if (filled) p.page.Box(200, 121, 229, 139);
    else p.Ring(200, 121);
    CRecogRunLengths& runs = p.page.Runs();
    CLocPage loc(&runs, &p.t, 600, 300);
    FixedNets nets;
    nets.wholeCode = filled ? 97 : 171;
    CStaveCandidateGrouper grouper(loc, runs, p.t, 600, 300, &nets);
    grouper.AddBox(CRecogBox{200, 121, 30, 19});
    std::vector<TCandidate> found;
    grouper.Run(found);
    EXPECT_TRUE(found.empty()) << (filled ? "filled" : "refused");
    if (filled) {
      EXPECT_EQ(grouper.SpaceShape(CRecogBox{200, 120, 30, 21}), 0);
    } else {
      EXPECT_GT(grouper.SpaceShape(CRecogBox{200, 120, 30, 21}), 699);
    }
  }
}

TEST(WholeNotes, ChordsGroupByXAndDropDoubledAndCoveredHeads) {
  HeadPage p;
  CRecogRunLengths& runs = p.page.Runs();
  struct Case {
    const char* what;
    std::vector<TCandidate> candidates;
    std::vector<std::vector<unsigned>> groups;  // keys per stem, stems by decreasing left edge
  };
  const Case cases[] = {
      {"two heads one width apart in x: one chord",
       {{100, 110, 30, 20, 133, 0}, {120, 130, 30, 20, 131, 0}},
       {{133, 131}}},
      {"more than a width apart: two notes",
       {{100, 110, 30, 20, 133, 0}, {170, 130, 30, 20, 131, 0}},
       {{131}, {133}}},
      {"the same head on a line and in the space beside it: the space keeps it",
       {{100, 110, 30, 20, 132, 0}, {105, 120, 30, 20, 131, 0}},
       {{131}}},
      {"a step apart but a quarter width or more apart in x: both stay",
       {{100, 110, 30, 20, 132, 0}, {108, 120, 30, 20, 131, 0}},
       {{132, 131}}},
      {"over a time signature: not committed",
       {{40, 110, 30, 20, 133, 0}},
       {}},
  };
  for (const Case& c : cases) {
    CLocPage loc(&runs, &p.t, 600, 300);
    loc.timeSignatures.AddValueItem(0, CRect(30, 100, 60, 180), 0);
    CStaveCandidateGrouper grouper(loc, runs, p.t, 600, 300, nullptr);
    EXPECT_EQ(grouper.GroupAndCommit(c.candidates), int(c.candidates.size())) << c.what;
    std::vector<std::vector<unsigned>> groups;
    if (CLocStave* stave = loc.GetExistingStave(0))
      for (int i = 0; i < stave->StemCount(); ++i) {
        std::vector<unsigned> keys;
        for (int k = 0; k < stave->stems[i].noteCount; ++k) keys.push_back(stave->stems[i].notes[k].key);
        groups.push_back(keys);
      }
    EXPECT_EQ(groups, c.groups) << c.what;
  }
}

TEST(WholeNotes, ChordTakesTenHeadsAndAFullStaveNone) {
  HeadPage p;
  CRecogRunLengths& runs = p.page.Runs();
  CLocPage loc(&runs, &p.t, 600, 300);
  std::vector<TCandidate> chord;
  for (int k = 0; k < 12; ++k) chord.push_back({300, 40 + 20 * k, 30, 20, 150 - 2 * k, 0});
  CStaveCandidateGrouper grouper(loc, runs, p.t, 600, 300, nullptr);
  grouper.GroupAndCommit(chord);
  CLocStave* stave = loc.GetExistingStave(0);
  ASSERT_NE(stave, nullptr);
  ASSERT_EQ(stave->StemCount(), 1);
  EXPECT_EQ(stave->stems[0].noteCount, CStaveCandidateGrouper::kMaxChordNotes);
  EXPECT_EQ(stave->stems[0].notes[9].key, 132u);
  while (stave->StemCount() < kMaxStemsPerStave) stave->AddStem(CRect(10, 10, 12, 50));
  EXPECT_FALSE(grouper.CommitGroup(0, {{400, 110, 30, 20, 133, 0}}));
  EXPECT_EQ(stave->StemCount(), kMaxStemsPerStave);
}

TEST(WholeNotes, AHeadLiesBetweenTheLinesEndsAndNotBeforeTheStartClef) {
  HeadPage p;  // lines from x 20 to 580, spacing 20
  CRecogRunLengths& runs = p.page.Runs();
  struct Case {
    const char* what;
    std::vector<CRect> clefs;  // of stave 0
    int x;                     // the window's left edge (30 wide)
    bool kept;
  };
  const Case cases[] = {
      {"left of the lines (an instrument name)", {}, -10, false},
      {"its centre just left of the lines", {}, 4, false},
      {"its centre just inside the lines", {}, 6, true},
      {"right of the lines' end", {}, 570, false},
      {"between the lines' start and the start clef", {CRect(60, 80, 90, 200)}, 20, false},
      {"right of the start clef", {CRect(60, 80, 90, 200)}, 100, true},
      {"left of a clef further in (a change of clef)", {CRect(300, 80, 330, 200)}, 100, true},
  };
  for (const Case& c : cases) {
    CLocPage loc(&runs, &p.t, 600, 300);
    for (const CRect& r : c.clefs) loc.clefs.AddValueItem(0, r, 1);
    CStaveCandidateGrouper grouper(loc, runs, p.t, 600, 300, nullptr);
    EXPECT_EQ(grouper.WithinStave(CRecogBox{c.x, 120, 30, 21}, 0), c.kept) << c.what;
  }
}

// The ledger stacks are looked for on the masked page with every stem and its heads put back
// where they lie beyond the stave's outer lines (the ledger lines through them with them); the
// stems' ink inside the stave stays erased, and once the stacks are found the mask holds the
// masked page again, its run tables with it.
TEST(WholeNotes, LedgerStacksAreFoundWithTheStemsBeyondTheStavePutBack) {
  // The mask erases a stem's rectangle and its heads' rectangles, as the stem passes' boxes.
  class Passes : public ILocStavePasses {
   public:
    void AddToMask(CLocStem& stem, CLocMask& mask, int pass, const CLocStaveParams& params) override {
      if (pass != 0) return;
      std::vector<CRect> boxes;
      GetMaskBoxes(stem, params, boxes);
      for (const CRect& r : boxes) mask.FillBox(r);
    }
    void FindLedgerStacks(CLocStave&, int, int, int, bool above, std::vector<std::vector<CRecogBox>>&) override {
      if (!above) return;
      ++calls;
      int16_t buffer[64];
      for (size_t i = 0; i < seen.size(); ++i) seen[i] = runs->CountBlackInRect(regions[i], buffer);
    }
    const CRecogRunLengths* runs = nullptr;
    std::vector<CRecogBox> regions;
    std::vector<long> seen;
    int calls = 0;
  };
  HeadPage p;  // lines at rows 100 .. 180, spacing 20, from x 20 to 580
  // A quarter on the second ledger line above the stave, its stem down into the stave: the
  // ledger lines at rows 80 and 60 run through it.
  p.page.Box(280, 80, 340, 81);
  p.page.Box(280, 60, 340, 61);
  p.page.Box(300, 52, 324, 68);   // head
  p.page.Box(324, 60, 326, 150);  // stem
  // A quarter inside the stave, its stem up into the space above it.
  p.page.Box(400, 131, 424, 147);
  p.page.Box(424, 70, 426, 139);
  const int w = p.page.w, h = p.page.h;
  CRecogRunLengths& runs = p.page.Runs();
  const std::vector<CRecogBox> regions{
      {285, 50, 50, 20},   // the head and the ledger lines' middles through it
      {324, 82, 3, 17},    // the stem between the first ledger line and the stave
      {324, 102, 3, 48},   // the stem inside the stave
      {400, 131, 25, 17},  // the head inside the stave
      {424, 72, 3, 27},    // its stem above the stave
  };
  const bool beyond[] = {true, true, false, false, true};
  auto count = [&] {
    int16_t buffer[64];
    std::vector<long> counts;
    for (const CRecogBox& r : regions) counts.push_back(runs.CountBlackInRect(r, buffer));
    return counts;
  };
  const std::vector<long> unmasked = count();
  Passes passes;
  passes.runs = &runs;
  passes.regions = regions;
  passes.seen.assign(regions.size(), -1);
  CLocPage loc(&runs, &p.t, w, h);
  loc.SetStavePasses(&passes);
  CLocStave* stave = loc.GetStave(0);
  ASSERT_NE(stave, nullptr);
  auto addStem = [&](const CRect& stem, int key, const CRect& head) {
    CLocStem& s = stave->stems[stave->AddStem(stem)];
    s.AddNote(key, head);
    s.stemRect = stem;
  };
  addStem(CRect(324, 60, 327, 151), 140, CRect(300, 52, 325, 69));
  addStem(CRect(424, 70, 427, 140), 131, CRect(400, 131, 425, 148));
  LocPageImage image{p.page.bits.data(), w, h, PackedStride(w)};
  loc.BuildMask(&image, p.t);
  ASSERT_TRUE(loc.IsImageMasked());
  ASSERT_TRUE(runs.Settle());
  const std::vector<long> masked = count();
  for (size_t i = 0; i < regions.size(); ++i) EXPECT_LT(masked[i], unmasked[i]) << "region " << i;
  const std::vector<uint8_t> maskedBits = p.page.bits;
  CStaveCandidateGrouper grouper(loc, runs, p.t, w, h, nullptr);
  std::vector<TCandidate> found;
  grouper.RunLedgers(found);
  ASSERT_EQ(passes.calls, 1);
  for (size_t i = 0; i < regions.size(); ++i)
    EXPECT_EQ(passes.seen[i], beyond[i] ? unmasked[i] : masked[i]) << "region " << i;
  EXPECT_EQ(image.bits, p.page.bits.data());
  EXPECT_TRUE(p.page.bits == maskedBits);
  ASSERT_TRUE(runs.Settle());
  EXPECT_EQ(count(), masked);
}

TEST(WholeNotes, BarlineKeepsNeighbouringBoxesInTwoClusters) {
  HeadPage p;
  CRecogRunLengths& runs = p.page.Runs();
  CLocPage loc(&runs, &p.t, 600, 300);
  CStaveCandidateGrouper grouper(loc, runs, p.t, 600, 300, nullptr);
  const std::vector<CRecogBox> boxes{{100, 110, 30, 20}, {145, 112, 30, 20}};
  EXPECT_EQ(grouper.Cluster(boxes).size(), 1u);
  loc.barlines.AddValueItem(0, CRect(138, 100, 141, 181), 0);
  EXPECT_EQ(grouper.Cluster(boxes).size(), 2u);
  // Without staves nothing is clustered.
  RecogStaveTable none;
  CStaveCandidateGrouper bare(loc, runs, none, 600, 300, nullptr);
  EXPECT_TRUE(bare.Cluster(boxes).empty());
}

}  // namespace
}  // namespace cant::recog
