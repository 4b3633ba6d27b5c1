// Voice and accidental offsets inside one vertical event, on small fake chunks.
#include <gtest/gtest.h>

#include <memory>

#include "render/VerticalSkyline.h"
#include "support/TestEnv.h"

namespace cant::render {
namespace {

constexpr int kBottom = 0x88000;  // bottom line of a standard staff, own staff

class FakeStem;

class FakeNote : public ISkylineNote {
 public:
  FakeNote(FakeStem* stem, int step, bool left, int acc) : m_stem(stem), m_step(step), m_left(left), m_acc(acc) {}
  int GetStep() const override { return m_step; }
  bool IsHeadInLeftColumn() const override { return m_left; }
  int GetAccidentalCode() const override { return m_acc; }
  int GetHeadOffset() const override;
  void SetAccidentalOffset(int o) override { accidentalOffset = o; }
  const ISkylineStem* GetStem() const override;
  int accidentalOffset = -1000;

 private:
  FakeStem* m_stem;
  int m_step;
  bool m_left;
  int m_acc;
};

class FakeStem : public ISkylineStem {
 public:
  // Notes as (step above the bottom line, left column, accidental), any order.
  FakeStem(int code, bool down, std::vector<std::tuple<int, bool, int>> notes, int dots = 0, int order = 0)
      : m_code(code), m_down(down), m_dots(dots), m_order(order) {
    std::sort(notes.begin(), notes.end(), [](auto& a, auto& b) { return std::get<0>(a) > std::get<0>(b); });
    for (auto& [s, left, acc] : notes) m_notes.push_back(std::make_unique<FakeNote>(this, kBottom + s, left, acc));
  }
  int GetOrderByte() const override { return m_order; }
  int GetOffset() const override { return m_offset; }
  void SetOffset(int o) override { m_offset = o; }
  int GetDurationCode() const override { return m_code; }
  int GetDots() const override { return m_dots; }
  int Length() const { return m_down ? -7 * 128 : 7 * 128; }
  int GetUpperY() const override { return GetStoredWord1() * 256 + (m_down ? 0 : Length()); }
  int GetLowerY() const override { return GetStoredWord2() * 256 + (m_down ? Length() : 0); }
  bool IsStemDown() const override { return m_down; }
  bool HasLeftColumnHeads() const override {
    for (auto& n : m_notes)
      if (n->IsHeadInLeftColumn()) return true;
    return false;
  }
  std::vector<ISkylineNote*> GetNotes() const override {
    std::vector<ISkylineNote*> out;
    for (auto& n : m_notes) out.push_back(n.get());
    return out;
  }
  ISkylineNote* FindNoteAtStep(int step) const override {
    for (auto& n : m_notes)
      if (n->GetStep() == step) return n.get();
    return nullptr;
  }
  bool IsBeamed() const override { return false; }
  int GetFlagStartY() const override { return m_code >= 5 ? (m_down ? GetLowerY() : GetUpperY()) : 0; }
  int GetFlagEndY() const override {
    if (m_code < 5) return 0;
    const int len = 1536 + 256 * ((m_code - 5) / 2);
    return m_down ? GetLowerY() + len : GetUpperY() - len;
  }
  int GetStoredWord1() const override { return m_notes.empty() ? 0 : m_notes.front()->GetStep(); }
  int GetStoredWord2() const override { return m_notes.empty() ? 0 : m_notes.back()->GetStep(); }
  FakeNote& Note(size_t i) { return *m_notes.at(i); }

 private:
  int m_code;
  bool m_down;
  int m_dots;
  int m_order;
  int m_offset = 99;
  std::vector<std::unique_ptr<FakeNote>> m_notes;
};

int FakeNote::GetHeadOffset() const {
  return m_stem->GetOffset() + (!m_left && m_stem->HasLeftColumnHeads() ? 4 : 0);
}
const ISkylineStem* FakeNote::GetStem() const { return m_stem; }

class FakeRest : public ISkylineVoice {
 public:
  FakeRest(int code, int step, int order = 0) : m_code(code), m_step(kBottom + step), m_order(order) {}
  int GetOrderByte() const override { return m_order; }
  int GetOffset() const override { return m_offset; }
  void SetOffset(int o) override { m_offset = o; }
  int GetDurationCode() const override { return m_code; }
  int GetDots() const override { return 0; }
  int GetUpperY() const override { return (m_step + 2) * 256; }
  int GetLowerY() const override { return (m_step - 2) * 256; }

 private:
  int m_code;
  int m_step;
  int m_order;
  int m_offset = 99;
};

class FakeEvent : public ISkylineEvent {
 public:
  ISkylineVoice* GetVoiceChunk(int slot) const override { return slot >= 0 && slot < 4 ? slots[slot] : nullptr; }
  bool GetOverlapNotes() const override { return overlap; }
  ISkylineVoice* slots[4] = {};
  bool overlap = true;
};

TEST(VerticalSkyline, SingleVoiceAndAccidentalLeftOfHeads) {
  FakeStem stem(4, false, {{4, true, 0x80}});
  FakeEvent ev;
  ev.slots[0] = &stem;
  CVerticalSkyline(ev).Run();
  EXPECT_EQ(stem.GetOffset(), 0);
  EXPECT_EQ(stem.Note(0).accidentalOffset, -1);  // the column just left of the head
}

TEST(VerticalSkyline, OppositeVoicesOnOneStepShareAHeadOnlyWhenAllowed) {
  struct Case {
    bool overlap;
    int codeA, dotsA, codeB, dotsB;
    int expected;
  };
  const Case cases[] = {
      {true, 4, 0, 4, 0, 0},   // overlap on: one head for both
      {false, 4, 0, 4, 0, 4},  // off: one head to the right
      {true, 3, 0, 4, 0, 4},   // half and quarter never share
      {true, 4, 1, 4, 0, 4},   // different dots never share
      {true, 3, 0, 3, 0, 0},
  };
  for (const Case& c : cases) {
    FakeStem down(c.codeA, true, {{4, false, 0}}, c.dotsA);
    FakeStem up(c.codeB, false, {{4, true, 0}}, c.dotsB);
    FakeEvent ev;
    ev.overlap = c.overlap;
    ev.slots[0] = &down;
    ev.slots[1] = &up;
    CVerticalSkyline(ev).Run();
    EXPECT_EQ(down.GetOffset(), 0);
    EXPECT_EQ(up.GetOffset(), c.expected) << c.overlap << c.codeA << c.dotsA << c.codeB << c.dotsB;
  }
}

TEST(VerticalSkyline, VoiceOrderSwapsAndRests) {
  // An up-stem voice listed before a down-stem voice that can share its heads trades places.
  FakeStem up(4, false, {{4, true, 0}});
  FakeStem down(4, true, {{4, false, 0}});
  FakeEvent ev;
  ev.slots[0] = &up;
  ev.slots[1] = &down;
  CVerticalSkyline sky(ev);
  sky.Run();
  ASSERT_EQ(sky.Voices().size(), 2u);
  EXPECT_EQ(sky.Voices()[0], &down);
  EXPECT_EQ(up.GetOffset(), 0);

  // A higher order byte moves a voice after the others.
  FakeStem a(4, false, {{2, true, 0}}, 0, 9);
  FakeStem b(4, false, {{6, true, 0}}, 0, 0);
  FakeEvent ev2;
  ev2.slots[0] = &a;
  ev2.slots[1] = &b;
  CVerticalSkyline sky2(ev2);
  sky2.Run();
  EXPECT_EQ(sky2.Voices()[0], &b);

  // A quarter rest in the second voice beside a chord: the largest level over its steps.
  FakeStem chord(4, false, {{2, true, 0}, {4, true, 0}, {6, true, 0}});
  FakeRest rest(4, 4);
  FakeEvent ev3;
  ev3.slots[0] = &chord;
  ev3.slots[1] = &rest;
  CVerticalSkyline sky3(ev3);
  sky3.Run();
  EXPECT_EQ(chord.GetOffset(), 0);
  EXPECT_EQ(rest.GetOffset(), 5);  // head column (4) + stem line (1)
  EXPECT_EQ(sky3.LevelAt(kBottom + 4), 5 + 4);
}

TEST(VerticalSkyline, SwappingVoiceOrder) {
  int a = 0, b = 0;
  SwapVoiceOrderBytes(3, 0, 7, 4, &a, &b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(7, 3));
  SwapVoiceOrderBytes(5, 0, 5, 4, &a, &b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(9, 5));
  SwapVoiceOrderBytes(5, 4, 5, 0, &a, &b);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(5, 9));
  SwapVoiceOrderBytes(253, 0, 253, 4, &a, &b);
  EXPECT_EQ(a, 255);  // stays a byte and still sorts last
}

TEST(VerticalSkyline, AccidentalsStackByPasses) {
  FakeStem chord(4, false, {{20, true, 0x20}, {18, true, 0x20}, {14, true, 0x20}});
  FakeEvent ev;
  ev.slots[0] = &chord;
  CVerticalSkyline sky(ev);
  sky.Run();
  std::vector<int> order;
  for (const auto& a : sky.Accidentals()) order.push_back(a.step - kBottom);
  EXPECT_EQ(order, (std::vector<int>{20, 14, 18}));
  const int at20 = chord.Note(0).accidentalOffset;
  const int at18 = chord.Note(1).accidentalOffset;
  const int at14 = chord.Note(2).accidentalOffset;
  EXPECT_EQ(at20, -1);
  EXPECT_EQ(at14, -1);
  EXPECT_LT(at18, at20);
  EXPECT_LT(at18, at14);
  EXPECT_EQ(at18, -5);  // one flat width (3) and the air between accidentals (1) further left

  // An accidental code outside the table has no extent and no width.
  int up = 9, down = 9, width = 9;
  GetAccidentalExtents(0x10, &up, &down, &width);
  EXPECT_EQ(up + down + width, 0);
  GetAccidentalExtents(52, &up, &down, &width);
  EXPECT_EQ(std::make_tuple(up, down, width), std::make_tuple(4, 3, 8));
}

TEST(VerticalSkyline, DegenerateEventsAndFarNotesStayInsideTheProfile) {
  // A stem without notes: offsets stay 0.
  FakeStem empty(4, false, {});
  FakeStem other(4, true, {{4, false, 0}});
  FakeEvent ev;
  ev.slots[0] = &empty;
  ev.slots[1] = &other;
  CVerticalSkyline(ev).Run();
  EXPECT_EQ(empty.GetOffset(), 0);
  EXPECT_EQ(other.GetOffset(), 0);

  // Notes far above and below the staff, with flags: the profile is clamped and nothing
  // outside it is read or written (the sanitizers check the accesses).
  FakeStem high(9, false, {{600, true, 0x80}, {598, false, 0x20}});
  FakeStem low(9, true, {{-700, false, 0xC0}});
  FakeEvent ev2;
  ev2.slots[0] = &high;
  ev2.slots[2] = &low;
  CVerticalSkyline sky(ev2);
  sky.Run();
  EXPECT_EQ(sky.High(), CVerticalSkyline::kHighestStep);
  EXPECT_EQ(sky.Low(), CVerticalSkyline::kLowestStep);
  EXPECT_EQ(sky.LevelAt(sky.High()), 0);
  EXPECT_EQ(sky.LevelAt(sky.Low() - 1), 0);

  // All on one step: nothing to lay out.
  FakeRest r1(4, 4);
  FakeEvent ev3;
  ev3.slots[3] = &r1;
  CVerticalSkyline(ev3).Run();
  EXPECT_EQ(r1.GetOffset(), 0);

  // Nothing here touches the settings profile.
  const char* profile = std::getenv("CANTORELLE_PROFILE");
  ASSERT_NE(profile, nullptr);
  EXPECT_TRUE(cant::test::ReadFileBytes(profile).empty());
}

}  // namespace
}  // namespace cant::render
