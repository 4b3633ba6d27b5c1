// Dynamics ranges, hairpins, tempo changes and trill lines: defaults, records of every file
// version, what they cover, and the hairpin's shape, handles and drags.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <vector>

#include "../model/EventFakes.h"
#include "SpanningFakes.h"
#include "files/RuzChunkFactory.h"
#include "score/model/HitPool.h"
#include "score/model/StemChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/GlissChunk.h"
#include "score/spanning/PedalChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TremoloChunk.h"
#include "score/spanning/TrillChunk.h"

using namespace spanfakes;

namespace {

// Reads the writer's bytes as a file of the given version that must hold exactly one object of
// class T, and hands that object to the caller. Failures are reported with EXPECT, since ASSERT
// cannot be used in a function that returns a value; the result can therefore be null, and callers
// test it before use.
template <class T>
std::unique_ptr<T> ReadOne(const RuzStreamWriter& writer, uint16_t version = 585) {
  RegisterSpanningClasses();
  auto objects = fakes::ReadAll(writer, RuzObjectTable::Global(), version);
  EXPECT_EQ(objects.size(), 1u);
  if (objects.empty()) return nullptr;
  auto* object = dynamic_cast<T*>(objects.front());
  EXPECT_NE(object, nullptr);
  return std::unique_ptr<T>(object);
}

// Writes the mark and reads it back under ReadOne's default version, 585. The original stays as it
// is, so both can be compared.
template <class T>
std::unique_ptr<T> RoundTrip(T& mark) {
  RuzStreamWriter writer;
  mark.WriteRecord(writer, false);
  return ReadOne<T>(writer);
}

// The base body of a mark record without staff and anchors.
void BaseBody(RuzStreamWriter& w) {
  // Three zero ids and a zero byte make 13 bytes, the same 13 that the tests on record lengths
  // count for the base body.
  for (int i = 0; i < 3; ++i) w.WriteU32(0);
  w.WriteU8(0);
}

}  // namespace

// ---- Defaults -------------------------------------------------------------------------------------

TEST(PerformingMarks, DefaultsByKind) {
  struct Case {
    int32_t kind, wantKind, begin, end;
  };
  // Kind 7 is not known and falls back to kind 3 with its 100 to 150. Kind 3 gets faster, while 4
  // and 9 slow down, to 35 and 50 percent.
  for (const Case& c : {Case{3, 3, 100, 150}, Case{4, 4, 100, 35}, Case{9, 9, 100, 50}, Case{7, 3, 100, 150}}) {
    CAccelerandoChunkData tempo(1, c.kind);
    EXPECT_EQ(tempo.GetKind(), c.wantKind) << c.kind;
    EXPECT_EQ(tempo.GetBeginValue(), c.begin) << c.kind;
    EXPECT_EQ(tempo.GetEndValue(), c.end) << c.kind;
    EXPECT_EQ(tempo.GetBasePitchEx(), 0x8801000u);
  }
  // A hairpin starts out 0x300 higher than the words and trills, at 0x8801300 instead of
  // 0x8801000. Its louder velocity is 110, where a written decrescendo begins at 90.
  CHairpinChunkData crescendo(1, 1), decrescendo(2, 2), other(3, 5);
  EXPECT_EQ(crescendo.GetBeginValue(), 40);
  EXPECT_EQ(crescendo.GetEndValue(), 110);
  EXPECT_EQ(crescendo.GetBasePitchEx(), 0x8801300u);
  EXPECT_EQ(crescendo.GetOpening(), 512);
  EXPECT_EQ(decrescendo.GetBeginValue(), 110);
  EXPECT_EQ(decrescendo.GetEndValue(), 40);
  // A kind outside 1-2 becomes a crescendo with velocities.
  EXPECT_EQ(other.GetKind(), 1);
  EXPECT_EQ(other.GetBeginValue(), 40);
  EXPECT_EQ(other.GetEndValue(), 110);
  CCrescendoChunkData word(4, 2);
  EXPECT_EQ(word.GetBeginValue(), 90);
  EXPECT_EQ(word.GetEndValue(), 40);
  // -1 is the voice of a mark for which none has been chosen.
  EXPECT_EQ(word.GetVoice(), -1);
  CTrillChunkData trill(5);
  EXPECT_EQ(trill.GetTrillValue(), 8);
  EXPECT_EQ(trill.GetAccidental(), 0);
  EXPECT_EQ(trill.GetBasePitchEx(), 0x8801000u);
}

// ---- Records --------------------------------------------------------------------------------------

TEST(PerformingMarkRecords, RitenutoBodyAfterTheBaseBody) {
  CAccelerandoChunkData rit(7, 9);
  RuzStreamWriter writer;
  rit.WriteRecord(writer, false);
  // Skips the 10 bytes in front of the body and the 13 of the base body. What is left is the
  // height, the kind 9, then 100 and 50 percent as 0x64 and 0x32, high byte first, and three bytes
  // for the name that is not set.
  const std::vector<uint8_t> body(writer.Data() + 10 + 13, writer.Data() + writer.Length());
  EXPECT_EQ(body, (std::vector<uint8_t>{0x08, 0x80, 0x10, 0x00, 0x00, 0x09, 0x00, 0x64, 0x00, 0x32, 0x03, 0x00, 0x00}));
  // The name is set only now, because the bytes compared above are those of a mark without one.
  rit.SetUncommonName("poco rit.");
  auto back = RoundTrip(rit);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetKind(), 9);
  EXPECT_EQ(back->GetEndValue(), 50);
  EXPECT_EQ(back->GetUncommonName(), "poco rit.");
}

// Each record is written by hand without the later field and read as a version from before it was
// added, such as 576 for a field that came with 577. The reader must not look for the field, and
// the mark must keep its default for it.
TEST(PerformingMarkRecords, OlderVersionsLeaveOutTheirLaterFields) {
  {  // 'acc-' before 577: no name.
    RuzStreamWriter w;
    w.BeginRecord(CAccelerandoChunkData::kTag, 30);
    BaseBody(w);
    w.WriteU32(0x8801000);
    w.WriteU16(4);
    w.WriteU16(100);
    w.WriteU16(35);
    w.EndRecord();
    auto tempo = ReadOne<CAccelerandoChunkData>(w, 576);
    ASSERT_TRUE(tempo);
    EXPECT_EQ(tempo->GetKind(), 4);
    EXPECT_EQ(tempo->GetEndValue(), 35);
    EXPECT_FALSE(tempo->HasUncommonName());
  }
  {  // 'cre-' before 524: no voice byte.
    RuzStreamWriter w;
    w.BeginRecord(CCrescendoChunkData::kTag, 31);
    BaseBody(w);
    // The field order differs from the tempo mark: here the kind comes first, as four bytes, then
    // the height, and the velocities take one byte each where percentages take two.
    w.WriteU32(2);
    w.WriteU32(0x8801000);
    w.WriteU8(90);
    w.WriteU8(40);
    w.EndRecord();
    auto word = ReadOne<CCrescendoChunkData>(w, 523);
    ASSERT_TRUE(word);
    EXPECT_EQ(word->GetVoice(), -1);
    EXPECT_EQ(word->GetKind(), 2);
    EXPECT_EQ(word->GetBeginValue(), 90);
    EXPECT_EQ(word->GetEndValue(), 40);
  }
  // 'tri-': 519 the value only, 520 adds the accidental, 529 voice and height.
  struct Case {
    uint16_t version;
    int32_t voice, accidental;
    uint32_t word;
  };
  // Version 529 puts the voice in front of the value but the height at the very end, so the writes
  // below cannot simply be appended in order of age. Before 529 the voice stays -1 and the height
  // stays at the default 0x8801000.
  for (const Case& c : {Case{519, -1, 0, 0x8801000u}, Case{520, -1, 32, 0x8801000u}, Case{529, 2, 32, 0x8800800u}}) {
    RuzStreamWriter w;
    w.BeginRecord(CTrillChunkData::kTag, 32);
    BaseBody(w);
    if (c.version >= 529) w.WriteU8(2);
    w.WriteU16(70);
    if (c.version >= 520) w.WriteU8(32);
    if (c.version >= 529) w.WriteU32(0x8800800);
    w.EndRecord();
    auto trill = ReadOne<CTrillChunkData>(w, c.version);
    ASSERT_TRUE(trill);
    EXPECT_EQ(trill->GetTrillValue(), 6) << c.version;  // 70 masked to its low 6 bits
    EXPECT_EQ(trill->GetVoice(), c.voice) << c.version;
    EXPECT_EQ(trill->GetAccidental(), c.accidental) << c.version;
    EXPECT_EQ(trill->GetBasePitchEx(), c.word) << c.version;
  }
}

TEST(PerformingMarkRecords, HairpinKeepsItsOpeningAndVoice) {
  // The opening is signed in the record: -700 has to come back as -700, neither clamped nor turned
  // positive.
  for (int32_t opening : {512, -700, 128}) {
    CHairpinChunkData hairpin(40, 2);
    hairpin.SetOpening(opening);
    hairpin.SetVoice(1);
    auto back = RoundTrip(hairpin);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetOpening(), opening);
    EXPECT_EQ(back->GetVoice(), 1);
    EXPECT_EQ(back->GetKind(), 2);
    EXPECT_EQ(back->GetBeginValue(), 110);
    EXPECT_EQ(back->GetBasePitchEx(), 0x8801300u);
  }
}

// Out-of-range values are held and written clamped: velocities 0..127, percentages 1..65535,
// trill values whose low 6 bits are 0 play nothing.
TEST(PerformingMarkRecords, BadValuesLoadClamped) {
  {
    RuzStreamWriter w;
    w.BeginRecord(CHairpinChunkData::kTag, 50);
    BaseBody(w);
    w.WriteU8(0);
    w.WriteU32(1);
    w.WriteU32(0x8801300);
    // 200 does fit in the record's byte but is above the velocity limit, so it loads as 127. The
    // 60 beside it is in range and stays untouched.
    w.WriteU8(200);
    w.WriteU8(60);
    w.WriteU32(512);
    w.EndRecord();
    auto hairpin = ReadOne<CHairpinChunkData>(w);
    ASSERT_TRUE(hairpin);
    EXPECT_EQ(hairpin->GetBeginValue(), 127);
    EXPECT_EQ(hairpin->GetEndValue(), 60);
  }
  {
    RuzStreamWriter w;
    w.BeginRecord(CAccelerandoChunkData::kTag, 51);
    BaseBody(w);
    w.WriteU32(0x8801000);
    w.WriteU16(3);
    // A begin of 0 percent loads as 1, the lowest percentage allowed.
    w.WriteU16(0);
    w.WriteU16(150);
    w.WriteStdString("");
    w.EndRecord();
    auto tempo = ReadOne<CAccelerandoChunkData>(w);
    ASSERT_TRUE(tempo);
    EXPECT_EQ(tempo->GetBeginValue(), 1);
  }
  CCrescendoChunkData word(52, 1);
  // The setters clamp just as the reader does, at both ends: 300 becomes 127 and -5 becomes 0.
  word.SetBeginVelocity(300);
  word.SetEndVelocity(-5);
  EXPECT_EQ(word.GetBeginValue(), 127);
  EXPECT_EQ(word.GetEndValue(), 0);
  CAccelerandoChunkData tempo(53, 3);
  // The field has 16 bits. Without the clamp 70000 would wrap to 4464; with it the record holds
  // 65535.
  tempo.SetEndValue(70000);
  EXPECT_EQ(RoundTrip(tempo)->GetEndValue(), 65535);
  CTrillChunkData trill(54);
  // 128 has only bit 7 set, so its low six bits are 0.
  trill.SetTrillValue(128);
  EXPECT_EQ(trill.GetTrillValue(), 0);
}

// ---- What the marks cover ---------------------------------------------------------------------------

namespace {
// Two bars; each event holds the given chunks in its voice slots.
struct Staff {
  // The tests declare their chunks before this object, so the chunks outlive the events whose
  // slots point at them.
  Staff() : bars(2) {}
  fakes::FakeEvent* AddEvent(int bar, int32_t position, std::initializer_list<CDurationChunk*> voices) {
    auto* event = new fakes::FakeEvent(700 + bar * 100 + position / 100);
    // The id comes from bar and position: bar 1 at 1000 gives 810. The tests stay below 900, where
    // the counter for anchor ids starts, so the two ranges do not meet.
    event->SetPositionRaw(position);
    int slot = 0;
    // The place in the list is the voice number, and a nullptr leaves that voice empty in the
    // event.
    for (CDurationChunk* v : voices) event->slots[slot++] = v;
    event->AttachToMeasure(bars[bar]);
    return event;
  }
  template <class T>
  void Anchor(T& mark, int bar, bool start, int32_t position) {
    // The mark gets the staff's counter before its anchor is added, so that ids handed out later,
    // as in RebuildChunks, follow on from the anchors' ids.
    mark.SetIdCounter(&counter);
    AddAnchor(mark, bars[bar], start, position, ++counter);
  }
  std::atomic<uint32_t> counter{900};
  Bars bars;
};
}  // namespace

// Three marks over the same three events show the rule: the start anchor is needed, the end anchor
// is not. The links are checked from both sides, from the mark to its events and from the event to
// its marks.
TEST(PerformingMarkCover, TempoChangeCoversEventsToItsEndOrTheStaffsEnd) {
  CStemChunk a(1, 4), b(2, 4), c(3, 4);
  Staff staff;
  auto* e1 = staff.AddEvent(0, 1000, {&a});
  auto* e2 = staff.AddEvent(0, 2000, {&b});
  auto* e3 = staff.AddEvent(1, 1000, {&c});
  {
    CAccelerandoChunkData open(10, 3);  // no end anchor: to the end of the staff
    // 1500 lies between e1 at 1000 and e2 at 2000, so e1 is left out and everything after it is
    // covered.
    staff.Anchor(open, 0, true, 1500);
    open.RebuildChunks();
    EXPECT_EQ(open.GetCovered(), (std::vector<CVerticalEventChunk*>{e2, e3}));
    EXPECT_EQ(e3->GetCoveringTempoMarks().size(), 1u);

    CAccelerandoChunkData closed(20, 9);
    staff.Anchor(closed, 0, true, 500);
    // The end at 500 in bar 2 comes before e3 at 1000. The mark still has a piece in that bar,
    // hence two pieces although only events of bar 1 are covered.
    staff.Anchor(closed, 1, false, 500);
    closed.RebuildChunks();
    EXPECT_EQ(closed.GetCovered(), (std::vector<CVerticalEventChunk*>{e1, e2}));
    EXPECT_EQ(closed.GetFirstCovered(), e1);
    EXPECT_EQ(closed.GetPieces().size(), 2u);

    CAccelerandoChunkData headless(30, 4);  // no start anchor: nothing
    staff.Anchor(headless, 1, false, 1500);
    headless.RebuildChunks();
    EXPECT_TRUE(headless.GetCovered().empty());
    headless.DetachEnd(headless.GetEndAnchor());

    // The open and the closed mark both cover e2; the headless one has added nothing.
    EXPECT_EQ(e2->GetCoveringTempoMarks().size(), 2u);
    // An event that goes leaves the marks covering it.
    e2->DetachFromMeasure(e2->GetMeasure(), true, nullptr);
    EXPECT_EQ(closed.GetCovered(), (std::vector<CVerticalEventChunk*>{e1}));
    open.DetachEnd(open.GetStartAnchor());
    closed.DetachEnd(closed.GetStartAnchor());
    closed.DetachEnd(closed.GetEndAnchor());
  }
  // Both marks are gone by now. An event that still listed one would hold a pointer to a destroyed
  // object.
  EXPECT_TRUE(e1->GetCoveringTempoMarks().empty());
  EXPECT_TRUE(e3->GetCoveringTempoMarks().empty());
}

// Four things are left out for the word: v0 is in another voice, the rest is not a stem, late
// stands at 3000 after the end at 2500, and inBar2 is in the following bar. Only v1 remains.
TEST(PerformingMarkCover, DynamicsRangeCoversItsVoiceUpToItsEnd) {
  CStemChunk v0(1, 4), v1(2, 4), late(3, 4), inBar2(4, 4);
  fakes::TestDurationChunk rest(5, 4);
  Staff staff;
  staff.AddEvent(0, 1000, {&v0, &v1});
  staff.AddEvent(0, 2000, {nullptr, &rest});
  staff.AddEvent(0, 3000, {nullptr, &late});  // after the end anchor
  staff.AddEvent(1, 1000, {nullptr, &inBar2});
  CCrescendoChunkData word(10, 1);
  word.SetVoice(1);
  staff.Anchor(word, 0, true, 500);
  staff.Anchor(word, 0, false, 2500);
  word.RebuildChunks();
  EXPECT_EQ(word.GetCoveredStems(), (std::vector<CStemChunk*>{&v1}));
  EXPECT_EQ(v1.GetCoveringMarks().size(), 1u);
  EXPECT_TRUE(v0.GetCoveringMarks().empty());

  // No voice is set here, so stems of both voices count. They are listed event by event and,
  // within an event, by voice; the rest is still passed over.
  CHairpinChunkData all(20, 2);  // every voice, across the bar line
  staff.Anchor(all, 0, true, 500);
  staff.Anchor(all, 1, false, 2000);
  all.RebuildChunks();
  EXPECT_EQ(all.GetCoveredStems(), (std::vector<CStemChunk*>{&v0, &v1, &late, &inBar2}));

  // Identical or missing anchors cover nothing.
  CHairpinChunkData none(30, 1);
  staff.Anchor(none, 0, true, 500);
  none.RebuildChunks();
  EXPECT_TRUE(none.GetCoveredStems().empty());
  // The word and the two hairpins are handled through their common base. The last hairpin has no
  // end anchor, so each pointer is tested before it is detached.
  for (CLongChunkData* mark : {static_cast<CLongChunkData*>(&word), static_cast<CLongChunkData*>(&all),
                               static_cast<CLongChunkData*>(&none)})
    for (CLongChunkEnd* anchor : {mark->GetStartAnchor(), mark->GetEndAnchor()})
      if (anchor) mark->DetachEnd(anchor);
}

// Putting a stem under the trill does not change its members by itself; the list is brought up to
// date by CollectCoveredStems. Collecting again must not enter a stem twice, so first is still
// listed once.
TEST(PerformingMarkCover, NoteAddedUnderATrillJoinsAtTheNextCollection) {
  CStemChunk first(1, 3), added(2, 4);
  Staff staff;
  staff.AddEvent(0, 1000, {&first});
  CTrillChunkData trill(10);
  staff.Anchor(trill, 0, true, 500);
  staff.Anchor(trill, 0, false, 5000);
  trill.RebuildChunks();
  EXPECT_EQ(trill.GetMembers(), (std::vector<CStemChunk*>{&first}));
  staff.AddEvent(0, 3000, {&added});
  trill.CollectCoveredStems();
  EXPECT_EQ(trill.GetMembers(), (std::vector<CStemChunk*>{&first, &added}));
  EXPECT_EQ(added.GetCoveringMarks().size(), 1u);
  trill.DetachEnd(trill.GetStartAnchor());
  trill.DetachEnd(trill.GetEndAnchor());
}

// ---- The hairpin ------------------------------------------------------------------------------------

namespace {
// One hairpin in one bar, with numbers that can be followed by hand. The constructor takes the
// steps in the order they depend on each other: anchors, then the piece built from them, then the
// piece's hit rectangle, which the geometry and handle tests start from.
struct OneBarHairpin {
  explicit OneBarHairpin(int32_t kind) : bars(1), hairpin(10, kind) {
    bars[0]->lead = 1000;
    bars[0]->content = 32768;  // a position is one layout unit
    bars[0]->lineDistance = 600;
    hairpin.SetIdCounter(&counter);
    AddAnchor(hairpin, bars[0], true, 0, 11);      // x 1000
    AddAnchor(hairpin, bars[0], false, 6000, 12);  // x 7000
    hairpin.RebuildChunks();
    // The bar is placed at x 5000, so the anchors at 1000 and 7000 fall at 6000 and 12000. The 600
    // is the same line distance that the bar was given.
    piece()->AddHitRects(hitPool, 5000, 600, rects, 0);
  }
  // Handles and rectangles go back while their pools are still alive, since members are destroyed
  // only after this body has run.
  ~OneBarHairpin() {
    for (int32_t i : handles) handlePool.ReleaseHandle(i);
    for (int32_t i : rects) hitPool.ReleaseRect(i);
    hairpin.DetachEnd(hairpin.GetStartAnchor());
    hairpin.DetachEnd(hairpin.GetEndAnchor());
  }
  CHarpinChunk* piece() { return static_cast<CHarpinChunk*>(hairpin.GetPieces().at(0)); }
  CHitRect& rect() { return *hitPool.Get(rects.front()); }
  // Hands out copies, so a test can keep a handle and drag it without holding a pointer into the
  // pool.
  std::vector<CEditHandle> Handles() {
    piece()->AddHandles(handlePool, handles, rect());
    std::vector<CEditHandle> out;
    for (int32_t i : handles) out.push_back(*handlePool.Get(i));
    return out;
  }
  std::atomic<uint32_t> counter{400};
  Bars bars;
  CHairpinChunkData hairpin;
  CHitPool hitPool;
  CHandlePool handlePool;
  std::vector<int32_t> rects, handles;
};
// The default height of a hairpin, halfway between its lines: with the default opening of 512 the
// open ends lie at W + 512 and W - 512.
constexpr int32_t W = 0x8801300;
}  // namespace

TEST(Hairpin, DecrescendoShapeAndHandles) {
  OneBarHairpin h(2);
  EXPECT_EQ(h.rect().left, 6000);
  // 9/8 of the 600 line distance is 675, and 12000 + 675 = 12675.
  EXPECT_EQ(h.rect().right, 12675);  // the end anchor plus 9/8 unit
  EXPECT_EQ(h.piece()->GetGeometry(h.rect()), (HairpinGeometry{6000, 6000, 12675, 12675, false, W + 512, W - 512}));
  struct Want {
    int32_t kind, x, y, margin;
  };
  // A decrescendo is open at its start, so it has two handles there, one for each line, and a
  // single one at the closed end. The margin of 675 is the part by which the right edge goes
  // beyond the end anchor.
  const std::vector<Want> want{{25, 6000, W + 512, 0}, {41, 6000, W - 512, 0}, {6, 12675, W, 675}};
  const std::vector<CEditHandle> handles = h.Handles();
  // The loop below indexes both lists by the same number, so the sizes must agree first.
  ASSERT_EQ(handles.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(handles[i].kind, want[i].kind);
    EXPECT_EQ(handles[i].x, want[i].x);
    EXPECT_EQ(handles[i].y, want[i].y);
    EXPECT_EQ(handles[i].margin, want[i].margin);
  }
  EXPECT_EQ(h.piece()->GetToolId(), 16505);
}

// The crescendo has the same corners and differs only in the direction flag. Its single handle for
// the closed end now comes first and the pair for the open end follows, the reverse of the
// decrescendo.
TEST(Hairpin, CrescendoHandlesAndToolId) {
  OneBarHairpin h(1);
  EXPECT_EQ(h.piece()->GetGeometry(h.rect()), (HairpinGeometry{6000, 6000, 12675, 12675, true, W + 512, W - 512}));
  std::vector<int32_t> kinds;
  for (const CEditHandle& handle : h.Handles()) kinds.push_back(handle.kind);
  EXPECT_EQ(kinds, (std::vector<int32_t>{5, 26, 42}));
  EXPECT_EQ(h.piece()->GetToolId(), 16504);
}

// Dragging either line's end sets the opening to the distance from the placement word, at
// least 128, below as above.
TEST(Hairpin, DraggingTheOpening) {
  OneBarHairpin h(2);
  std::vector<CEditHandle> handles = h.Handles();
  CEditHandle upper = handles[0];
  struct Case {
    int32_t dy, opening;
  };
  // The distance counts without its sign, so 900 and -900 both give 900, while 60 and -60 are
  // raised to 128. The same handle serves all four cases, because the result depends on the
  // dragged height and not on the opening left by the case before.
  for (const Case& c : {Case{60, 128}, Case{900, 900}, Case{-900, 900}, Case{-60, 128}}) {
    h.piece()->DragEdit(upper, 1000, W + c.dy, nullptr);
    EXPECT_EQ(h.hairpin.GetOpening(), c.opening) << c.dy;
    // The drag also passes an x, 1000, but changing the opening must not move the start anchor.
    EXPECT_EQ(h.hairpin.GetStartAnchor()->GetPosition(), 0);
  }
}

// Each bar has its own piece, yet every piece works out the whole hairpin. That is how the lines
// keep one slope across bars: the middle piece has its ends outside its own rectangle, xa to the
// left and xb to the right.
TEST(Hairpin, ThreeBarsShowTheMiddleStretchOnTheMiddlePiece) {
  Bars bars(3);
  std::atomic<uint32_t> counter{400};
  CHairpinChunkData hairpin(10, 2);
  hairpin.SetIdCounter(&counter);
  AddAnchor(hairpin, bars[0], true, 0, 11);
  AddAnchor(hairpin, bars[2], false, 16384, 12);
  hairpin.RebuildChunks();
  ASSERT_EQ(hairpin.GetPieces().size(), 3u);
  CHitPool pool;
  std::vector<int32_t> rects;
  for (CLongChunk* piece : hairpin.GetPieces()) piece->AddHitRects(pool, 0, 609, rects, 0);
  const auto* middle = static_cast<CHarpinChunk*>(hairpin.GetPieces()[1]);
  // Taking rects[1] for the second piece relies on each piece having added one rectangle, in the
  // order of the pieces.
  const HairpinGeometry g = middle->GetGeometry(*pool.Get(rects[1]));
  const HairpinGeometry first = static_cast<CHarpinChunk*>(hairpin.GetPieces()[0])->GetGeometry(*pool.Get(rects[0]));
  EXPECT_LT(g.xa, g.left);
  EXPECT_GT(g.xb, g.right);
  EXPECT_EQ(g.xb - g.xa, first.xb - first.xa);  // the same whole hairpin
  for (int32_t i : rects) pool.ReleaseRect(i);
  hairpin.DetachEnd(hairpin.GetStartAnchor());
  hairpin.DetachEnd(hairpin.GetEndAnchor());
}

// ---- Glissandos and two-note tremolos -----------------------------------------------------------------

TEST(Glissando, TakesTwoNotesAndKeepsThemThroughItsRecord) {
  // The notes are declared outside the block so that they outlive the glissandos and can be asked
  // at the end whether they were released.
  CNoteChunk from(1), to(2), third(3);
  {
    CGlissChunkData glissando(10);
    EXPECT_TRUE(glissando.AttachNote(&from));
    EXPECT_TRUE(glissando.AttachNote(&to));
    EXPECT_FALSE(glissando.AttachNote(&third));  // a third end is refused
    EXPECT_EQ(glissando.GetStartNote(), &from);
    EXPECT_EQ(glissando.GetEndNote(), &to);
    // A note keeps two places: 1 for the glissando leaving it and 0 for the one arriving. This is
    // why the first note is asked with 1 and the second with 0.
    EXPECT_EQ(from.GetGlissando(1), &glissando);
    EXPECT_EQ(to.GetGlissando(0), &glissando);
    EXPECT_EQ(third.GetGlissando(0), nullptr);
    // Detaching a note that is not an end does nothing, so the glissando stays complete.
    glissando.DetachNote(&third);
    EXPECT_TRUE(glissando.IsComplete());

    RuzStreamWriter writer;
    // The record is written while both notes are attached, so that it holds their ids. They are
    // detached afterwards to leave their places free for the glissando read back.
    glissando.WriteRecord(writer, false);
    glissando.DetachNote(&to);
    glissando.DetachNote(&from);
    EXPECT_EQ(from.GetGlissando(1), nullptr);
    auto back = ReadOne<CGlissChunkData>(writer);
    ASSERT_TRUE(back);
    // The notes' records name the glissando leaving the first and arriving at the second; a
    // note whose record does not name it is not taken.
    for (CNoteChunk* note : {&from, &to}) note->ResetLinkIds();
    std::list<CScoreObject*> objects{back.get()};
    fakes::ResolveAll(objects, {&from, &to});
    EXPECT_EQ(back->GetStartNote(), nullptr);
    EXPECT_EQ(from.GetGlissando(1), nullptr);
    // The link has to be named from both sides. Entry 3 holds the glissando that leaves the note
    // and entry 2 the one that arrives; with both filled in, the same resolve that failed before
    // now succeeds.
    from.LinkIds()[1][3] = back->GetObjectId();
    to.LinkIds()[1][2] = back->GetObjectId();
    fakes::ResolveAll(objects, {&from, &to});
    EXPECT_EQ(back->GetStartNote(), &from);
    EXPECT_EQ(back->GetEndNote(), &to);
    EXPECT_EQ(to.GetGlissando(0), back.get());
  }
  EXPECT_EQ(to.GetGlissando(0), nullptr);  // the glissando let go of its notes
}

TEST(TwoNoteTremolo, TakesTwoStemsAndClampsItsStrokes) {
  CStemChunk first(1, 4), third(3, 4);
  // Held by pointer so that it can be destroyed while the tremolo still exists.
  auto second = std::make_unique<CStemChunk>(2, 4);
  CLongTremoloChunkData tremolo(10);
  EXPECT_EQ(tremolo.GetStrokes(), 1);
  EXPECT_TRUE(tremolo.IsHidden());  // incomplete
  EXPECT_TRUE(tremolo.AddStem(&first));
  EXPECT_TRUE(tremolo.AddStem(second.get()));
  EXPECT_FALSE(tremolo.AddStem(&third));
  EXPECT_FALSE(tremolo.AddStem(&first));
  EXPECT_EQ(third.GetTremoloData(), nullptr);
  // The order of adding decides which stem is first.
  EXPECT_TRUE(first.IsFirstTremoloStem());
  EXPECT_FALSE(second->IsFirstTremoloStem());
  EXPECT_EQ(tremolo.GetOtherStem(&first), second.get());
  tremolo.RemoveStem(&third);  // neither end: nothing changes
  EXPECT_TRUE(tremolo.IsComplete());

  struct Case {
    int32_t set, strokes;
  };
  // Strokes are kept within 1 to 8: 0 is raised to 1 and 200 is lowered to 8. This goes through
  // the general property calls, which must clamp as well.
  for (const Case& c : {Case{3, 3}, Case{0, 1}, Case{200, 8}}) {
    tremolo.SetProperty(CLongTremoloChunkData::kStrokesProperty, c.set);
    EXPECT_EQ(tremolo.GetProperty(CLongTremoloChunkData::kStrokesProperty), c.strokes) << c.set;
  }
  // A stem that goes leaves the tremolo.
  second.reset();
  EXPECT_EQ(tremolo.GetSecondStem(), nullptr);
  EXPECT_FALSE(tremolo.IsComplete());
}

TEST(TwoNoteTremolo, RecordKeepsStemsAndStrokesAndClampsBadCounts) {
  CStemChunk a(1, 3), b(2, 3);
  CLongTremoloChunkData tremolo(10);
  tremolo.AddStem(&a);
  tremolo.AddStem(&b);
  tremolo.SetStrokes(3);
  RuzStreamWriter writer;
  tremolo.WriteRecord(writer, false);
  // After the 10 bytes in front and the 13 of the base body come 9 more: two stem ids of four
  // bytes and one byte for the strokes.
  EXPECT_EQ(writer.Length(), 10u + 13u + 9u);
  // The stems are let go before the record is read back, because a stem still held by the old
  // tremolo could not show that the new one had taken it.
  tremolo.RemoveStem(&b);
  tremolo.RemoveStem(&a);
  auto back = ReadOne<CLongTremoloChunkData>(writer);
  ASSERT_TRUE(back);
  std::list<CScoreObject*> objects{back.get()};
  fakes::ResolveAll(objects, {&a, &b});
  EXPECT_EQ(back->GetFirstStem(), &a);
  EXPECT_EQ(back->GetSecondStem(), &b);
  EXPECT_EQ(back->GetStrokes(), 3);
  back.reset();
  EXPECT_EQ(a.GetTremoloData(), nullptr);

  RuzStreamWriter bad;
  bad.BeginRecord(CLongTremoloChunkData::kTag, 11);
  BaseBody(bad);
  bad.WriteU32(1);
  bad.WriteU32(2);
  bad.WriteU8(200);
  bad.EndRecord();
  // The stem ids 1 and 2 are not resolved here; only the stroke count matters, and 200 loads as 8.
  EXPECT_EQ(ReadOne<CLongTremoloChunkData>(bad)->GetStrokes(), 8);
}

// ---- Pedal records -----------------------------------------------------------------------------------

// Steps named in any order come back in bar order; a step count the record cannot hold makes
// the load fail ("File corrupted").
TEST(PedalRecords, StepsComeBackSortedAndBadCountsFail) {
  RegisterSpanningClasses();
  RuzStreamWriter writer;
  writer.BeginRecord(CLongPedalChunkData::kTag, 40);
  BaseBody(writer);
  writer.WriteU16(8);
  writer.WriteU32(0x87ff000);
  writer.WriteU32(1536);
  // The ids are listed out of order on purpose. Step 41 stands at 1000, 42 at 2000 and 43 at 3000,
  // so sorting by position must give 1000, 2000, 3000.
  writer.WriteIdList(std::vector<uint32_t>{43, 41, 42});
  writer.EndRecord();
  // The steps' records name their pedal, as a saved file's do.
  CLongPedalChunkData owner(40, CLongPedalChunkData::kWithChanges);
  for (uint32_t id : {41u, 42u, 43u}) {
    CLongPedalStepChunk step(id);
    step.SetPositionRaw(int32_t(id - 40) * 1000);
    step.SetDataRaw(&owner);
    step.WriteRecord(writer, false);
    // The link is cleared again before the step is destroyed, so that no connection to owner is
    // left behind.
    step.SetDataRaw(nullptr);
  }
  auto objects = fakes::ReadAll(writer, RuzObjectTable::Global());
  ASSERT_EQ(objects.size(), 4u);
  // The pedal's record knows its steps only as ids; they become pointers here, once all four
  // objects have been read.
  fakes::ResolveAll(objects);
  auto* pedal = dynamic_cast<CLongPedalChunkData*>(objects.front());
  ASSERT_NE(pedal, nullptr);
  EXPECT_EQ(pedal->GetKind(), 8);
  EXPECT_EQ(pedal->GetProperty0(), 1536);
  pedal->SortSteps();
  std::vector<int32_t> positions;
  for (const CLongPedalStepChunk* step : pedal->GetSteps()) positions.push_back(step->GetPosition());
  EXPECT_EQ(positions, (std::vector<int32_t>{1000, 2000, 3000}));
  // The number of controls depends on the place in the pedal: 8 for the first step, 12 for one in
  // the middle and 4 for the last. The steps therefore have to be sorted before it is asked.
  EXPECT_EQ(pedal->GetSteps().front()->GetControlCount(), 8);
  EXPECT_EQ(pedal->GetSteps()[1]->GetControlCount(), 12);
  EXPECT_EQ(pedal->GetSteps().back()->GetControlCount(), 4);
  for (CScoreObject* o : objects) delete o;

  RuzStreamWriter bad;
  bad.BeginRecord(CLongPedalChunkData::kTag, 50);
  BaseBody(bad);
  bad.WriteU16(8);
  bad.WriteU32(0x87ff000);
  bad.WriteU32(2304);
  // Claims 60000 ids, while only three follow. The reader has to stop with an error rather than
  // read on past the record.
  bad.WriteU16(60000);
  for (uint32_t id : {1u, 2u, 3u}) bad.WriteU32(id);
  bad.EndRecord();
  auto reader = RuzStreamReader::FromWriter(bad);
  std::list<CScoreObject*> read;
  const RuzReadStatus status = RuzChunkFactory::ReadObjects(read, *reader, RuzObjectTable::Global());
  EXPECT_NE(status, RuzReadStatus::Complete);
  EXPECT_EQ(RuzReadStatusMessageId(status), 162u);
  // The list may hold objects even after a failed read, and they belong to the caller.
  for (CScoreObject* o : read) delete o;
}

// The stems of a tremolo are each other's linked chunk: a change of value or dots of one is
// made on the other too, and both keep their written durations. A stem on its own, or the
// only stem of an unfinished tremolo, has no linked chunk.
TEST(TwoNoteTremolo, StemsAreLinkedChunksWhileTheTremoloHoldsThem) {
  CStemChunk first(1, 4), second(2, 4), alone(3, 4);
  const int32_t quarter = first.GetDuration(true);
  struct Expect {
    const CStemChunk* stem;
    bool partner;
    const CDurationChunk* linked;
  };
  // Checks the partner flag and the linked chunk together for each stem given. The label says at
  // which stage of the test a failure happened.
  auto check = [](const char* when, std::initializer_list<Expect> expected) {
    for (const Expect& e : expected) {
      EXPECT_EQ(e.stem->HasTremoloPartner(), e.partner) << when << " stem " << e.stem->GetObjectId();
      EXPECT_EQ(e.stem->GetLinkedChunk(), e.linked) << when << " stem " << e.stem->GetObjectId();
    }
  };
  check("before", {{&first, false, nullptr}, {&alone, false, nullptr}});
  {
    CLongTremoloChunkData tremolo(10);
    ASSERT_TRUE(tremolo.AddStem(&first));
    // The flag is already true with one stem, since it tells that the stem belongs to a tremolo;
    // the linked chunk stays null until there is another stem to point to.
    check("one stem", {{&first, true, nullptr}});
    ASSERT_TRUE(tremolo.AddStem(&second));
    check("two stems", {{&first, true, &second}, {&second, true, &first}, {&alone, false, nullptr}});
    EXPECT_EQ(first.GetDuration(true), quarter);
    EXPECT_EQ(second.GetDuration(true), quarter);

    // The change is made on the second stem first and on the first one after that, to show that
    // the link works in both directions.
    second.SetDurationCode(3);
    EXPECT_EQ(first.GetDurationCode(), 3);
    first.SetDots(1);
    EXPECT_EQ(second.GetDots(), 1);
    // Code 3 is worth two quarters and the dot adds half of that, which makes three.
    EXPECT_EQ(first.GetDuration(true), 3 * quarter);
    alone.SetDurationCode(5);
    EXPECT_EQ(first.GetDurationCode(), 3);

    tremolo.RemoveStem(&first);
    check("second left", {{&first, false, nullptr}, {&second, true, nullptr}});
    // Once removed, the first stem can change without the other: the second keeps code 3.
    first.SetDurationCode(4);
    EXPECT_EQ(second.GetDurationCode(), 3);
  }
  check("after", {{&second, false, nullptr}});
}

// The partner of a tremolo: the next stem of the voice in the bar, of the same value.
TEST(TwoNoteTremolo, FindsItsPartnerAndAlignsNoAnchorBeforeTheBar) {
  struct Case {
    int32_t secondCode, secondDots;
    bool grace, wanted;
  };
  // Only the first case finds a partner. The others each differ from it in one point: another
  // duration code, a dot, or a grace event.
  for (const Case& c : {Case{3, 0, false, true}, Case{4, 0, false, false}, Case{3, 1, false, false}, Case{3, 0, true, false}}) {
    CStemChunk first(1, 3), second(2, c.secondCode), other(3, 3);
    second.SetDots(c.secondDots);
    first.SetVoiceRaw(1);
    second.SetVoiceRaw(1);
    other.SetVoiceRaw(0);
    Bars bars(1);
    auto* a = new fakes::FakeEvent(10);
    a->SetPositionRaw(1000);
    a->slots[1] = &first;
    a->AttachToMeasure(bars[0]);
    // Stands between the two stems, so the search must pass over an event that has nothing in
    // voice 1 instead of giving up there.
    auto* between = new fakes::FakeEvent(11);  // another voice only
    between->SetPositionRaw(2000);
    between->slots[0] = &other;
    between->AttachToMeasure(bars[0]);
    auto* b = new fakes::FakeEvent(12);
    b->SetPositionRaw(3000);
    b->slots[1] = &second;
    b->grace = c.grace;
    b->AttachToMeasure(bars[0]);
    // The slots lead only from event to stem. The search begins at a stem, so each stem also needs
    // the way back to its event.
    first.SetVerticalEventRaw(a);
    second.SetVerticalEventRaw(b);
    other.SetVerticalEventRaw(between);
    EXPECT_EQ(FindTremoloPartner(first), c.wanted ? &second : nullptr) << c.secondCode << c.secondDots << c.grace;
  }
  // A recognised trill starting near the bar's first event never puts an anchor before 0.
  CStemChunk stem(1, 4);
  Staff staff;
  staff.AddEvent(0, 0, {&stem});
  CTrillChunkData trill(10);
  staff.Anchor(trill, 0, true, 40);
  staff.Anchor(trill, 0, false, 900);
  // The only stem stands at 0. The start moves from 40 to 0 and the end from 900 to 1, just behind
  // the stem, so the start still comes before the end.
  trill.AlignAfterRecognition();
  EXPECT_EQ(trill.GetStartAnchor()->GetPosition(), 0);
  EXPECT_EQ(trill.GetEndAnchor()->GetPosition(), 1);
  trill.DetachEnd(trill.GetStartAnchor());
  trill.DetachEnd(trill.GetEndAnchor());
}
