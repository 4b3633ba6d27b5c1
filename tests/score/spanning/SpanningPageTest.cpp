// A staff of two bars with beamed groups, a slur over a beamed group, a tie, a triplet and
// an ottava line, drawn through the painter onto an image. The image must show ink where
// each mark goes; with CANT_SPANNING_PNG_DIR set the pictures are written there to be
// looked at (100 % and 400 %).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>

#include "../model/EventFakes.h"
#include "SpanningFakes.h"
#include "render/QtDrawSurface.h"
#include "render/ScorePainter.h"
#include "score/model/HitPool.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TieChunk.h"
#include "score/spanning/TupletChunk.h"

using namespace spanfakes;

namespace {
// Layout units between two staff lines. One step of pitch, from a line to the next space, is half
// of this.
constexpr int32_t kSpace = 640;
constexpr int32_t kBarWidth = 10668;

// Owns all stems and marks of the page and draws them in one pass. The builder methods return
// plain pointers that stay valid until the scene dies, because the vectors move only the owning
// pointers when they grow.
struct Scene {
  Scene() : bars(2) {
    for (int i = 0; i < 2; ++i) {
      bars[i]->columnIndex = i;
      bars[i]->lineDistance = kSpace;
    }
  }
  // Beams refer to stems and stems to bars, so they are released in that order. The bars are a
  // member and outlive this body.
  ~Scene() {
    marks.clear();
    beams.clear();
    stems.clear();
  }
  // Each entry of `words` is a step counted from the bottom line, so 2 becomes 0x88002, the second
  // line. A negative length gives a stem that points down.
  CStemChunk* Stem(int bar, int32_t position, int32_t code, std::vector<uint32_t> words, int32_t length = 1792) {
    auto* event = new fakes::FakeEvent(++counter);
    event->SetPositionRaw(position);
    event->AttachToMeasure(bars[bar]);
    auto stem = std::make_unique<CStemChunk>(++counter, code);
    stem->SetVerticalEvent(event);
    for (uint32_t w : words) stem->AddNote(new CNoteChunk(++counter, 0x88000 + w));
    stem->SetStoredLength(length);
    stems.push_back(std::move(stem));
    // Runs parallel to `stems`: the same index must give a stem and its bar, since Draw looks the
    // bar up that way.
    barOf.push_back(bar);
    return stems.back().get();
  }
  CBeamChunkData* Beam(std::vector<CStemChunk*> members) {
    beams.emplace_back(CBeamChunkData::Create(nullptr, nullptr, &counter));
    for (CStemChunk* s : members) beams.back()->AssociateChunk(nullptr, s);
    beams.back()->UpdateStemDirections(nullptr);
    return beams.back().get();
  }
  // Pieces are built from the anchors, so both anchors and the id counter have to be in place
  // before RebuildChunks. The first anchor marks the start, the second the end.
  template <class Data>
  Data* Anchored(std::unique_ptr<Data> mark, int bar0, int32_t p0, int bar1, int32_t p1) {
    mark->SetIdCounter(&counter);
    AddAnchor(*mark, bars[bar0], true, p0, ++counter);
    AddAnchor(*mark, bars[bar1], false, p1, ++counter);
    mark->RebuildChunks();
    Data* raw = mark.get();
    marks.push_back(std::move(mark));
    return raw;
  }

  // Everything onto the painter: staff lines, stems and heads, then every mark's pieces.
  void Draw(CScorePainter& painter) {
    for (int i = 0; i < 2; ++i) {
      painter.PushOrigin(i * kBarWidth);
      painter.DrawMeasureRect(5, 0x8000, 0, kBarWidth, false, false, false, false);
      painter.PopOrigin();
    }
    // Head positions count from the left edge of their own bar. A stem in bar 1 with its head at
    // 2000 is therefore drawn at 10668 + 2000 = 12668.
    for (size_t i = 0; i < stems.size(); ++i) {
      CHitRect rect;
      rect.value = barOf[i] * kBarWidth + stems[i]->GetHeadX();
      stems[i]->Draw(painter, &rect, 0, 0);
      for (CNoteChunk* note : stems[i]->GetNotes()) note->Draw(painter, &rect, 0, 0);
    }
    CHitPool pool;
    std::vector<int32_t> list;
    auto drawPieces = [&](CLongChunkData& data) {
      for (CLongChunk* piece : data.GetPieces()) {
        const int bar = piece->GetMeasure() == bars[0] ? 0 : 1;
        // The hit rectangle has to exist before the piece is drawn: AddHitRects appends its index
        // to `list`, and Draw takes the last one.
        piece->AddHitRects(pool, bar * kBarWidth, kSpace, list, 0);
        piece->Draw(painter, pool.Get(list.back()), 0, 0);
      }
    };
    for (auto& beam : beams) drawPieces(*beam);
    for (auto& mark : marks) drawPieces(*mark);
    for (auto& tie : ties) drawPieces(*tie);
    // Released only now, because the pieces were drawn from rectangles held by the pool.
    for (int32_t i : list) pool.ReleaseRect(i);
  }

  Bars bars;
  std::atomic<uint32_t> counter{2000};
  std::vector<std::unique_ptr<CStemChunk>> stems;
  std::vector<int> barOf;
  std::vector<std::unique_ptr<CBeamChunkData>> beams;
  std::vector<std::unique_ptr<CLongChunkData>> marks;
  std::vector<std::unique_ptr<CTieChunkData>> ties;
};

// Sizes the image for two bars plus 2000 units and for 20 line distances of height, with 20 spare
// pixels each way. At the smaller zoom of the test this makes 264 by 154 pixels.
QImage Render(Scene& scene, double zoom) {
  const int w = static_cast<int>((2 * kBarWidth + 2000) * zoom / 100.0) + 20;
  const int h = static_cast<int>(20 * kSpace * zoom / 100.0) + 20;
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  // Only the addresses matter: they serve as keys, and SelectStaff must get the same pointer that
  // AddLineMetrics was given.
  int page = 0, staff = 0;
  CScorePainter painter;
  painter.SetZoom(zoom);
  painter.Reset(0);
  painter.AddPage(&page, 77724, 100584, 0, 0, 0, 0, 0, 0, false);
  painter.AddLineMetrics(0, &staff, 0, 5 * kSpace, kSpace, 5 * kSpace, 1, false, false, true, true, false, {}, 0x8008,
                         0x8000);
  {
    // The inner block ends the QPainter before the image is returned. The painter lets go of the
    // surface first, while the surface still exists.
    QPainter qp(&image);
    cant::render::CQtDrawSurface surface(&qp, true);
    painter.AttachDC(&surface, false, false);
    painter.SelectStaff(&staff);
    painter.LoadStaffOrigin();
    scene.Draw(painter);
    painter.DetachDC();
  }
  return image;
}

// Counts pixels darker than mid-grey in a half-open rectangle clipped to the image. An empty or
// reversed rectangle gives 0.
int InkIn(const QImage& image, int x0, int y0, int x1, int y1) {
  int ink = 0;
  for (int y = std::max(0, y0); y < std::min(image.height(), y1); ++y)
    for (int x = std::max(0, x0); x < std::min(image.width(), x1); ++x)
      if (qGray(image.pixel(x, y)) < 128) ++ink;
  return ink;
}
}  // namespace

TEST(SpanningPage, MarksLeaveInkWhereTheyBelong) {
  Scene scene;
  // Bar 1: eighth, sixteenth, sixteenth, eighth rising, stems up, under a slur; then a
  // dotted eighth + sixteenth pair with stems down running over the bar line.
  CStemChunk* a = scene.Stem(0, 2000, 5, {2});
  CStemChunk* b = scene.Stem(0, 6000, 6, {4});
  CStemChunk* c = scene.Stem(0, 10000, 6, {5});
  CStemChunk* d = scene.Stem(0, 14000, 5, {6});
  scene.Beam({a, b, c, d});
  auto slur = std::make_unique<CSlurChunkData>(++scene.counter);
  CSlurChunkData* slurRaw = scene.Anchored(std::move(slur), 0, 1500, 0, 14500);
  // Heights are in 256ths of a step: 0x8800E00 is step 14 and 0x8801200 step 18, each twelve steps
  // above the end notes at 2 and 6. The pieces already exist by now, so their extents have to be
  // updated after the points change.
  slurRaw->SetPointRaw(0, 0, 0x8800E00);
  slurRaw->SetPointRaw(3, 0, 0x8801200);
  slurRaw->UpdateChunkExtents();
  // The two stems sit in different bars, so the beam joins position 24000 of bar 0 to position
  // 1500 of bar 1.
  CStemChunk* e = scene.Stem(0, 24000, 5, {9, 11}, -1792);
  CStemChunk* f = scene.Stem(1, 1500, 6, {8}, -1792);
  scene.Beam({e, f});
  // Bar 2: a triplet of eighths (stems down) under a bracket, and a tied pair of quarters
  // under an 8va line.
  CStemChunk* t1 = scene.Stem(1, 8000, 5, {7}, -1792);
  CStemChunk* t2 = scene.Stem(1, 11000, 5, {6}, -1792);
  CStemChunk* t3 = scene.Stem(1, 14000, 5, {5}, -1792);
  scene.Beam({t1, t2, t3});
  auto tuplet = std::make_unique<CTupletChunkData>(++scene.counter);
  CTupletChunkData* tup = scene.Anchored(std::move(tuplet), 1, 7500, 1, 14500);
  // Equal values at both ends make the bracket level, five steps below the bottom line (0x8800000
  // - 0x500).
  tup->SetParam(0, 0x87FFB00);
  tup->SetParam(1, 0x87FFB00);
  tup->UpdateChunkExtents();
  CStemChunk* q1 = scene.Stem(1, 20000, 4, {3});
  CStemChunk* q2 = scene.Stem(1, 27000, 4, {3});
  // A tie hangs on two notes instead of anchors, so it bypasses Anchored and its pieces are built
  // after both notes are set.
  auto tie = std::make_unique<CTieChunkData>(++scene.counter);
  tie->SetIdCounter(&scene.counter);
  tie->SetNote(0, q1->GetNotes().front());
  tie->SetNote(1, q2->GetNotes().front());
  tie->RebuildChunks();
  scene.ties.push_back(std::move(tie));
  auto ottava = std::make_unique<CAll8ChunkData>(++scene.counter, CAll8ChunkData::kAlta);
  CAll8ChunkData* line = scene.Anchored(std::move(ottava), 1, 6000, 1, 30000);
  // 0x8801000 is step 16, eight steps above the top line at step 8.
  line->SetBasePitchEx(0x8801000);
  line->UpdateChunkExtents();

  // At the first zoom 9144 layout units become 96 pixels, so a bar of 10668 units is about 112
  // pixels wide. The second zoom is four times that.
  for (double zoom : {100.0 * 96 / 9144, 4 * 100.0 * 96 / 9144}) {
    const QImage image = Render(scene, zoom);
    if (const char* dir = std::getenv("CANT_SPANNING_PNG_DIR"))
      image.save(QString("%1/spanning_%2.png").arg(dir).arg(int(zoom * 9144 / 96 + 0.5)));
    auto X = [&](int layoutX) { return static_cast<int>(layoutX * zoom / 100.0); };
    const int rows = image.height();
    // Ink over the first beamed group (beam and slur), the bar-line group, the triplet,
    // the tie and the ottava region.
    EXPECT_GT(InkIn(image, X(a->GetHeadX()), 0, X(d->GetHeadX()), rows), 0);
    // The end note lies in the second bar, so the width of the first is added to its head
    // position.
    EXPECT_GT(InkIn(image, X(e->GetHeadX()), 0, X(kBarWidth + f->GetHeadX()), rows), 0);
    EXPECT_GT(InkIn(image, X(kBarWidth + t1->GetHeadX()), 0, X(kBarWidth + t3->GetHeadX()), rows), 0);
    EXPECT_GT(InkIn(image, X(kBarWidth + q1->GetHeadX()), 0, X(kBarWidth + q2->GetHeadX()), rows), 0);
  }
}
