// The voice and accidental placement against the plain one (VerticalSkylineReference) on many
// generated events: clustered chords with seconds in both columns, voices that may share heads,
// rests, flags, equal order bytes, empty stems and null notes, notes far off the staff, and
// chords large enough that the placement's lists leave their inline room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "VerticalSkylineReference.h"
#include "render/VerticalSkyline.h"

namespace cant::render {
namespace {

// Seeded random events are placed twice, once by CVerticalSkyline and once by ReferenceSkyline,
// and the two results are compared as text. Generator builds a GenEvent that owns its stems, rests
// and notes and shows them to the placement through the skyline interfaces. Both placements write
// offsets into these same objects, so ResetOffsets has to run before a placement, and Outcome has
// to be taken before the next reset. Outcome joins what was written into the event with the lists
// kept by the skyline object.
constexpr int kOwnBottom = 0x88000;  // bottom line of a standard staff, own staff
// Marks an offset that no run has written, so a skipped write shows up in the outcome text instead
// of passing for a real 0.
constexpr int kUnset = -100000;

class GenStem;

class GenNote : public ISkylineNote {
 public:
  // The stem pointer does not own anything: the stem owns this note and has to outlive it.
  GenNote(const GenStem* stem, int step, bool left, int accidental)
      : m_stem(stem), m_step(step), m_left(left), m_accidental(accidental) {}
  int GetStep() const override { return m_step; }
  bool IsHeadInLeftColumn() const override { return m_left; }
  int GetAccidentalCode() const override { return m_accidental; }
  int GetHeadOffset() const override;
  void SetAccidentalOffset(int offset) override { accidentalOffset = offset; }
  const ISkylineStem* GetStem() const override;
  int accidentalOffset = kUnset;

 private:
  const GenStem* m_stem;
  int m_step;
  bool m_left;
  int m_accidental;
};

// Vertical positions are in 1/256 of a step, which is why steps are multiplied by 256 here and the
// placement shifts them right by 8.
class GenStem : public ISkylineStem {
 public:
  int GetOrderByte() const override { return order; }
  int GetOffset() const override { return offset; }
  void SetOffset(int value) override { offset = value; }
  int GetDurationCode() const override { return code; }
  int GetDots() const override { return dots; }
  // Only an up stem reaches above its top note. With the top note at kOwnBottom + 4 and length
  // 896, the end lies 7.5 steps above the bottom line, and the shift by 8 makes that step 7.
  int GetUpperY() const override { return GetStoredWord1() * 256 + (down ? 0 : length); }
  int GetLowerY() const override { return GetStoredWord2() * 256 - (down ? length : 0); }
  bool IsStemDown() const override { return down; }
  bool HasLeftColumnHeads() const override {
    for (const GenNote* n : listed)
      if (n && n->IsHeadInLeftColumn()) return true;
    return false;
  }
  std::vector<ISkylineNote*> GetNotes() const override { return {listed.begin(), listed.end()}; }
  ISkylineNote* FindNoteAtStep(int step) const override {
    for (GenNote* n : listed)
      if (n && n->GetStep() == step) return n;
    return nullptr;
  }
  bool IsBeamed() const override { return beamed; }
  // An up stem's flag hangs down from the upper end and a down stem's rises from the lower end, so
  // the start is the lower edge in both cases. Codes below 5 have no flag and give 0.
  int GetFlagStartY() const override {
    if (code < 5) return 0;
    return down ? GetLowerY() : GetUpperY() - FlagHeight();
  }
  int GetFlagEndY() const override {
    if (code < 5) return 0;
    return down ? GetLowerY() + FlagHeight() : GetUpperY();
  }
  // Gives a step, not a 1/256 position: that of the highest note, since the list runs from high to
  // low. Null entries are passed over, and a stem without notes gives 0.
  int GetStoredWord1() const override {
    for (const GenNote* n : listed)
      if (n) return n->GetStep();
    return 0;
  }
  // Searches from the back, so it finds the lowest real note.
  int GetStoredWord2() const override {
    for (auto it = listed.rbegin(); it != listed.rend(); ++it)
      if (*it) return (*it)->GetStep();
    return 0;
  }

  // Codes 5 and 6 give 1536, which is six steps, 7 and 8 give 1792, and 9 gives 2048. The flag
  // methods rule out codes below 5 before calling it.
  int FlagHeight() const { return 1536 + ((code - 5) / 2) * 256; }

  int code = 4, dots = 0, order = 0, offset = kUnset, length = 7 * 128;
  bool down = false, beamed = false;
  // Owns the notes. Each is a separate allocation, so the raw pointers in the other list stay
  // valid while this vector grows.
  std::vector<std::unique_ptr<GenNote>> notes;
  std::vector<GenNote*> listed;  // highest first, with the null entries
};

// Computed when asked, so it follows the offset the placement gives the stem. A right-column head
// moves over by 4 only if the chord also has left-column heads; otherwise it sits at the stem's
// own offset.
int GenNote::GetHeadOffset() const {
  return m_stem->GetOffset() + (!m_left && m_stem->HasLeftColumnHeads() ? 4 : 0);
}
const ISkylineStem* GenNote::GetStem() const { return m_stem; }

// Covers the steps from step - down to step + up; both reaches may be 0, which leaves a rest
// without height.
class GenRest : public ISkylineVoice {
 public:
  int GetOrderByte() const override { return order; }
  int GetOffset() const override { return offset; }
  void SetOffset(int value) override { offset = value; }
  int GetDurationCode() const override { return code; }
  int GetDots() const override { return 0; }
  int GetUpperY() const override { return (step + up) * 256; }
  int GetLowerY() const override { return (step - down) * 256; }

  int code = 4, order = 0, offset = kUnset, step = kOwnBottom + 4, up = 2, down = 2;
};

class GenEvent : public ISkylineEvent {
 public:
  ISkylineVoice* GetVoiceChunk(int slot) const override { return slot >= 0 && slot < 4 ? slots[slot] : nullptr; }
  bool GetOverlapNotes() const override { return overlap; }
  // Plain pointers into the two owning lists below; null means the slot has no voice.
  ISkylineVoice* slots[4] = {};
  bool overlap = true;
  std::vector<std::unique_ptr<GenStem>> stems;
  std::vector<std::unique_ptr<GenRest>> rests;
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : m_random(seed) {}
  // The engine's sequence is fixed by the standard and the modulo adds nothing library-specific,
  // whereas the standard distributions may differ between libraries. The bound must be positive.
  int Below(int n) { return static_cast<int>(m_random() % static_cast<uint32_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }

  std::unique_ptr<GenEvent> Event() {
    auto event = std::make_unique<GenEvent>();
    event->overlap = Chance(80);
    // Zero is listed three times so that voices often tie, which tests that equal order bytes keep
    // their slot order.
    const int orders[] = {0, 0, 0, 4, 9};
    for (int slot = 0; slot < 4; ++slot) {
      if (!Chance(slot == 0 ? 90 : 55)) continue;
      if (Chance(20)) {
        auto rest = std::make_unique<GenRest>();
        rest->code = Below(11);
        rest->order = orders[Below(5)];
        rest->step = kOwnBottom + Below(13) - 2;
        rest->up = Below(4);
        rest->down = Below(4);
        event->slots[slot] = rest.get();
        event->rests.push_back(std::move(rest));
        continue;
      }
      auto stem = std::make_unique<GenStem>();
      stem->code = Below(10);
      stem->dots = Chance(70) ? 0 : 1 + Below(2);
      stem->order = orders[Below(5)];
      stem->down = Chance(50);
      stem->beamed = Chance(30);
      stem->length = 128 * (3 + Below(8));
      const bool big = Chance(3);
      // About 3 stems in 100 get no notes at all. A big chord has 30 to 49 notes, any other 1 to
      // 4.
      const int count = Chance(3) ? 0 : big ? 30 + Below(20) : 1 + Below(4);
      const int spread = big ? 60 : 10;
      std::vector<int> steps;
      for (int i = 0; i < count; ++i) {
        // Ordinary chords fall between 2 steps below the bottom line and 7 above it, so seconds
        // and repeated steps are common; big ones reach up to 57 above.
        int step = kOwnBottom + Below(spread) - 2;
        if (Chance(2)) step += Chance(50) ? 300 + Below(200) : -300 - Below(200);
        steps.push_back(step);
      }
      // The stored words take the first and last real note as highest and lowest, so the list must
      // be in descending order. Repeated steps are kept.
      std::sort(steps.begin(), steps.end(), std::greater<int>());
      const int codes[] = {0, 0, 0, 8, 12, 32, 36, 48, 52, 128, 132, 192, 196, 16};
      for (int step : steps) {
        // A null goes in only ahead of a note, so a list that is not empty holds at least one real
        // note.
        if (Chance(3)) stem->listed.push_back(nullptr);
        stem->notes.push_back(std::make_unique<GenNote>(stem.get(), step, Chance(70), codes[Below(14)]));
        stem->listed.push_back(stem->notes.back().get());
      }
      // The raw pointer is taken before the move, which hands over ownership but leaves the stem
      // at its address.
      event->slots[slot] = stem.get();
      event->stems.push_back(std::move(stem));
    }
    return event;
  }

 private:
  std::mt19937 m_random;
};

void ResetOffsets(GenEvent& event) {
  for (auto& stem : event.stems) {
    stem->offset = kUnset;
    for (auto& note : stem->notes) note->accidentalOffset = kUnset;
  }
  for (auto& rest : event.rests) rest->offset = kUnset;
}

// Everything a run leaves: the offsets it wrote, its voice order, profile and accidental list.
template <typename Skyline>
std::string Outcome(GenEvent& event, const Skyline& skyline) {
  std::string out = "slots";
  for (ISkylineVoice* v : event.slots) out += " " + (v ? std::to_string(v->GetOffset()) : std::string("-"));
  out += "\nheads";
  for (auto& stem : event.stems)
    for (auto& note : stem->notes) out += " " + std::to_string(note->accidentalOffset);
  out += "\norder";
  // Voices are written as slot numbers, because pointer values would mean nothing in a failure
  // message.
  for (ISkylineVoice* v : skyline.Voices())
    for (int slot = 0; slot < 4; ++slot)
      if (event.slots[slot] == v) out += " " + std::to_string(slot);
  out += "\nprofile " + std::to_string(skyline.Low()) + ".." + std::to_string(skyline.High());
  // The profile runs from Low up to but not including High, so the loop also asks for one step
  // beyond each end. A level other than 0 there would appear in the text.
  for (int s = skyline.Low() - 1; s <= skyline.High(); ++s)
    if (const int level = skyline.LevelAt(s)) out += " " + std::to_string(s - kOwnBottom) + ":" + std::to_string(level);
  out += "\naccidentals";
  for (const auto& a : skyline.Accidentals())
    out += " (" + std::to_string(a.step - kOwnBottom) + " " + std::to_string(a.column) + " " + std::to_string(a.order) +
           " " + std::to_string(a.headOffset) + " " + std::to_string(a.up) + " " + std::to_string(a.down) + " " +
           std::to_string(a.width) + " " + std::to_string(a.rightColumn) + " " + std::to_string(a.placed) + ")";
  return out;
}

TEST(VerticalSkylineDifferential, GeneratedEventsComeOutAsThePlainPlacementPlacesThem) {
  Generator generate(20261213);
  int single = 0, multi = 0, accidentals = 0, large = 0;
  for (int round = 0; round < 8000; ++round) {
    std::unique_ptr<GenEvent> event = generate.Event();
    ResetOffsets(*event);
    CVerticalSkyline fast(*event);
    fast.Run();
    const std::string got = Outcome(*event, fast);
    ResetOffsets(*event);
    testing::ReferenceSkyline plain(*event);
    plain.Run();
    const std::string wanted = Outcome(*event, plain);
    // Stops at the first round that differs, and the seed makes that round repeatable.
    ASSERT_EQ(got, wanted) << "round " << round;
    // An event whose four slots all stay empty counts neither as single nor as multi.
    single += fast.Voices().size() == 1;
    multi += fast.Voices().size() > 1;
    accidentals += !fast.Accidentals().empty();
    // Counts the events whose accidentals no longer fit the inline room, so the limit below proves
    // that the larger lists were exercised too.
    large += static_cast<int>(fast.Accidentals().size()) > CVerticalSkyline::kInlineAccidentals;
  }
  // The generated events reach every part of the placement.
  EXPECT_GT(single, 300) << single;
  EXPECT_GT(multi, 4000) << multi;
  EXPECT_GT(accidentals, 4000) << accidentals;
  EXPECT_GT(large, 100) << large;
}

// The same event placed twice by one object comes out the same (the lists start empty again).
TEST(VerticalSkylineDifferential, ARunRepeatedOnOneObjectGivesTheSameResult) {
  Generator generate(7);
  for (int round = 0; round < 200; ++round) {
    std::unique_ptr<GenEvent> event = generate.Event();
    CVerticalSkyline skyline(*event);
    ResetOffsets(*event);
    skyline.Run();
    const std::string first = Outcome(*event, skyline);
    // Without this reset, offsets left from the first run would hide a write the second run failed
    // to make.
    ResetOffsets(*event);
    skyline.Run();
    ASSERT_EQ(Outcome(*event, skyline), first) << "round " << round;
  }
}

}  // namespace
}  // namespace cant::render
