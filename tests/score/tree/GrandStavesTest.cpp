// Keyboard staves: the pan controllers of the two hands, and the barline group of a part
// of two staves.
#include <gtest/gtest.h>

#include <vector>

#include "score/model/MidiEventChunks.h"
#include "score/tree/Measure.h"
#include "support/LayoutBuilder.h"

namespace {

using layout_test::ScoreBuilder;

// The default comparison covers all four fields, so comparing two vectors of these also checks the
// number and the order of the control changes.
struct Pan {
  int32_t voice;
  int32_t controller;
  int32_t value;
  int32_t position;
  bool operator==(const Pan&) const = default;
};

// Reads the first bar only, in the order of its chunk list, and takes entry 0 of each control
// chunk. Chunks of other kinds are skipped, so they do not disturb a comparison.
std::vector<Pan> Pans(const CStaff* staff) {
  std::vector<Pan> pans;
  for (CMeasureChunk* chunk : staff->GetMeasureAt(0)->GetChunks())
    if (auto* control = dynamic_cast<CControlEvChunk*>(chunk))
      pans.push_back({control->GetControlVoice(0), control->GetController(0), control->GetControlValue(0),
                      control->GetPosition()});
  return pans;
}

// One pan change for each of the voices 0 to 3, at the start of the bar. The stored value is the
// pan times 128: 114 becomes 14592 and 14 becomes 1792.
std::vector<Pan> FourVoices(int32_t pan) {
  std::vector<Pan> pans;
  for (int32_t v = 0; v < 4; ++v) pans.push_back({v, 10, pan * 128, 0});
  return pans;
}

class GrandStavesTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterMidiEventChunkClasses(); }
};

TEST_F(GrandStavesTest, TheHandsOfAKeyboardGetTheirPans) {
  struct Case {
    const char* name;
    std::vector<int32_t> templates;  // per staff; -1 makes an ossia staff
    std::vector<std::vector<Pan>> pans;
  };
  // A pair counts when a staff with template 0 is followed by one with template 1. The reverse
  // order or another template below gives neither staff a pan, and an ossia staff in between is
  // passed over without getting any.
  const Case cases[] = {
      {"right and left hand", {0, 1}, {FourVoices(114), FourVoices(14)}},
      {"left hand above the right", {1, 0}, {{}, {}}},
      {"a flute under the right hand", {0, 21}, {{}, {}}},
      {"two keyboards", {0, 1, 0, 1}, {FourVoices(114), FourVoices(14), FourVoices(114), FourVoices(14)}},
      {"an ossia staff between the hands", {0, -1, 1}, {FourVoices(114), {}, FourVoices(14)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second bar is there so that the test can show it stays empty.
    ScoreBuilder b(static_cast<int32_t>(c.templates.size()), {1000, 1000});
    for (size_t s = 0; s < c.templates.size(); ++s) {
      CStaff* staff = b.Staff(static_cast<int32_t>(s));
      if (c.templates[s] < 0)
        staff->SetOssiaKind(1);
      else
        staff->SetInstrumentIndexRaw(c.templates[s]);
    }
    b.part->SetUpGrandStavesUndoable(nullptr);
    for (size_t s = 0; s < c.templates.size(); ++s) EXPECT_EQ(Pans(b.Staff(static_cast<int32_t>(s))), c.pans[s]) << s;
    // Only the first bar holds them.
    for (size_t s = 0; s < c.templates.size(); ++s)
      EXPECT_TRUE(b.Staff(static_cast<int32_t>(s))->GetMeasureAt(1)->GetChunks().empty());
  }
}

TEST_F(GrandStavesTest, PanValuesAreSevenBitsScaled) {
  ScoreBuilder b(1, {1000});
  // Only the low seven bits count: 128 + 5 is 133, which leaves 5 and is stored as 640.
  b.Staff(0)->SetPanUndoable(nullptr, 128 + 5);
  EXPECT_EQ(Pans(b.Staff(0)), FourVoices(5));
}

TEST_F(GrandStavesTest, TwoRealStavesFormOneBarlineGroup) {
  struct Case {
    const char* name;
    std::vector<bool> ossia;
    std::vector<uint32_t> before;
    std::vector<uint32_t> after;
  };
  // The low 7 survives while the other bits are rebuilt: 0x777 becomes 0x307. In a group the first
  // real staff gets 0x300, the last 0x500 and an ossia staff between them 0x100; an ossia staff
  // above loses its 0x100. With three real staves even the old bits stay untouched.
  const Case cases[] = {
      {"two staves", {false, false}, {7, 7}, {0x307, 0x507}},
      {"brackets and old barline bits go", {false, false}, {0x777, 0x017}, {0x307, 0x507}},
      {"an ossia staff between joins", {false, true, false}, {7, 7, 7}, {0x307, 0x107, 0x507}},
      {"an ossia staff above stays out", {true, false, false}, {0x107, 7, 7}, {0x007, 0x307, 0x507}},
      {"three real staves: nothing", {false, false, false}, {0x17, 7, 0x47}, {0x17, 7, 0x47}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b(static_cast<int32_t>(c.ossia.size()), {1000});
    for (size_t s = 0; s < c.ossia.size(); ++s) {
      CStaff* staff = b.Staff(static_cast<int32_t>(s));
      // Kind 2 here and kind 1 in the pan test are both treated as ossia, so the value only has to
      // differ from that of a real staff.
      if (c.ossia[s]) staff->SetOssiaKind(2);
      staff->SetBracketingRaw(c.before[s]);
      // Template 21 is not one of the keyboard hands, so the group must come from the number of
      // real staves alone.
      staff->SetInstrumentIndexRaw(21);
    }
    b.part->SetUpGrandStavesUndoable(nullptr);
    for (size_t s = 0; s < c.ossia.size(); ++s) EXPECT_EQ(b.Staff(static_cast<int32_t>(s))->GetBracketing(), c.after[s]) << s;
  }
}

}  // namespace
