// Rhythm for tablature: durations from the spacing of the events against the bar length of
// the other staves, and the notation staff's rhythm copied onto the tablature staff below it.
#include <gtest/gtest.h>

#include "UndoFixture.h"
#include "score/model/ClefChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/TabRhythm.h"

namespace {

// A notation staff (0) above a six-string tablature staff (1).
class TabRhythm : public undo_test::ScoreUndoFixture {
 protected:
  // Can be called again within a test: part then points at the newest part, and helpers such as
  // Staff and Chord work on that one. A failed ASSERT in here returns from Build only, not from
  // the calling test.
  void Build(int32_t columns) {
    InstallSpanningStaffServices();
    part = AddPart(2, columns);
    for (int32_t c = 0; c < columns; ++c) MeasureAt(part, c, 1)->SetLineCount(6);
    auto* clef = new CClefChunk(++document.counter, CClefChunk::kTablature);
    clef->SetPositionRaw(0);
    MeasureAt(part, 0, 1)->AddChunk(clef);
    auto* treble = new CClefChunk(++document.counter, CClefChunk::kTreble);
    treble->SetPositionRaw(0);
    MeasureAt(part, 0, 0)->AddChunk(treble);
    // Runs after both clefs are in place, because the bars read their clef through this chain. The
    // tablature clef sits in bar 0 alone, and the check below depends on the chain having been
    // updated.
    for (int32_t s = 0; s < 2; ++s) Staff(s)->UpdateClefChain();
    ASSERT_TRUE(Staff(1)->IsTablatureStaff());
  }
  CStaff* Staff(int32_t s) { return part->GetSystemManager()->GetStaff(s); }
  CSystem* Column(int32_t c) { return part->GetSystemManager()->GetSystem(c); }
  void TimeSignature(int32_t column, int32_t numerator, int32_t denominator) {
    auto* time = new CTimeSignatureChunk(++document.counter);
    time->SetSignature(numerator, denominator, true);
    time->AddSystem(Column(column), true);
    // The fixture keeps ownership through this vector. The system is only told about the
    // signature, so the object has to outlive its use by the bar.
    signatures.emplace_back(time);
  }
  // A notation chord (keys) of a value at a position.
  CStemChunk* Chord(int32_t column, int32_t position, int32_t code, std::initializer_list<int32_t> keys,
                    int32_t slot = 0) {
    CVerticalEventChunk* event = EventAt(MeasureAt(part, column, 0), position);
    CStemChunk* stem = CreateStemUndoable(nullptr, event, slot, code);
    // The note is created with the default word first and gets its real pitch from the MIDI key
    // afterwards. Null transactions keep this setup out of the history.
    for (int32_t key : keys) CreateNoteUndoable(nullptr, stem, CNoteChunk::kDefaultWord)->SetPitchFromMidiKey(key, nullptr);
    return stem;
  }
  // A tablature chord of quarters whose keys are found strings for.
  CTabulatureStemChunk* TabChord(int32_t column, int32_t position, std::initializer_list<int32_t> keys) {
    CVerticalEventChunk* event = EventAt(MeasureAt(part, column, 1), position);
    CTabulatureStemChunk* stem = CreateTabStemUndoable(nullptr, event, 0, 4);
    // String 0 is just a starting place; UpdateMidiNote moves the note to a string that can play
    // the key.
    for (int32_t key : keys) CreateTabNoteUndoable(nullptr, stem, 0)->UpdateMidiNote(key, nullptr);
    return stem;
  }
  // Returns the event at the position, adding one only when the bar has none there. Chords of
  // different slots at one position therefore share an event, as the voices of an event must.
  CVerticalEventChunk* EventAt(CMeasure* measure, int32_t position) {
    for (CMeasureChunk* c = measure->FindNextChunk(nullptr, CVerticalEventChunk::kTag); c;
         c = measure->FindNextChunk(c, CVerticalEventChunk::kTag))
      if (c->GetPosition() == position) return static_cast<CVerticalEventChunk*>(c);
    return AddEvent(measure, position);
  }

  CPart* part = nullptr;
  // Owns the time signatures. As a member of the derived fixture it is destroyed before the base
  // fixture's own members.
  std::vector<std::unique_ptr<CTimeSignatureChunk>> signatures;
};

// One bar of notation, the tablature events against it and the durations they should get. The
// codes halve the value at each step: 3 is a half, 4 a quarter, 6 a sixteenth. Expected entries
// pair up with positions by index.
struct SpacingCase {
  const char* name;
  int32_t numerator;  // 0: no time signature
  std::vector<int32_t> notation;  // duration codes of the notation staff's events
  std::vector<int32_t> positions;  // of the tablature events
  std::vector<std::pair<int32_t, int32_t>> expected;  // code, dots
};

TEST_F(TabRhythm, DurationsFromSpacing) {
  // An eighth counts 21504, so a 4/4 bar is 172032 and a 3/4 bar 129024. In the first case
  // positions 0 and 16384 split the bar in half, 64512 each, which is a dotted quarter. In the
  // fourth the bar runs from 8192 to 32768: the first event has 8192 / 24576 of 172032 = 57344,
  // nearer to a dotted quarter (64512) than to a quarter (43008). The second has 114688, nearer to
  // a dotted half (129024) than to a half (86016).
  const SpacingCase cases[] = {
      {"three quarters under 3/4", 3, {4, 4, 4}, {0, 16384}, {{4, 1}, {4, 1}}},
      {"4/4 tallied last loses the tie", 4, {4, 4, 4}, {0, 16384}, {{4, 1}, {4, 1}}},
      {"four quarters, no signature", 0, {4, 4, 4, 4}, {0, 8192, 16384, 24576}, {{4, 0}, {4, 0}, {4, 0}, {4, 0}}},
      // Shares 0 and 33.3 of the bar from 8192 on; halfway between two values the longer wins.
      {"measured from the first event", 0, {4, 4, 4, 4}, {8192, 16384}, {{4, 1}, {3, 1}}},
      {"no other staff: a whole note", 0, {}, {0, 16384}, {{3, 0}, {3, 0}}},
      {"a bar of nothing stays as it was", 0, {9}, {0, 16384}, {{4, 0}, {4, 0}}},
  };
  for (const SpacingCase& c : cases) {
    // A new part for each case, so chords of the previous case are not counted as other staves'
    // music.
    Build(1);
    if (c.numerator) TimeSignature(0, c.numerator, 4);
    int32_t position = 0;
    for (int32_t code : c.notation) {
      Chord(0, position, code, {60});
      // The notation events lie closer together than their quarters would suggest. The bar length
      // still comes out right, because it is taken from the duration codes and not from these
      // positions.
      position += 4096;
    }
    std::vector<CTabulatureStemChunk*> stems;
    for (int32_t p : c.positions) stems.push_back(TabChord(0, p, {64}));
    // The stems were created as undotted quarters, so a case expecting code 4 without dots also
    // covers a bar the estimator does not touch.
    CTabDurationEstimator().Run(*MeasureAt(part, 0, 1));
    for (size_t i = 0; i < stems.size(); ++i) {
      EXPECT_EQ(stems[i]->GetDurationCode(), c.expected[i].first) << c.name << " " << i;
      EXPECT_EQ(stems[i]->GetDots(), c.expected[i].second) << c.name << " " << i;
    }
    // Releases this case's signature; the next case attaches its own to the new columns.
    signatures.clear();
  }
}

TEST(TabDurationTally, FilledBarsCountToTheNearestEighth) {
  const std::pair<uint32_t, uint32_t> cases[] = {{120000, 129024}, {21000, 21504}, {10751, 0}, {172032, 172032}};
  for (auto [filled, key] : cases) {
    CTabDurationEstimator estimator;
    // The rounding is done here, and the estimator receives a whole number of eighths. Adding half
    // an eighth before dividing rounds to nearest: 120000 + 10752 = 130752, which holds 21504 six
    // times, giving 129024. For 10751 the sum is 21503, one short of an eighth, giving 0.
    estimator.CountDuration((filled + 10752) / 21504 * 21504);
    // The estimator is new for each value, so the front entry is the one just counted.
    EXPECT_EQ(estimator.GetTally().front().duration, key) << filled;
  }
}

// Chords of bare pitches for the matching.
CStaffRhythmCopier::ChordList Chords(std::initializer_list<std::vector<int32_t>> pitches) {
  CStaffRhythmCopier::ChordList list;
  for (const std::vector<int32_t>& chord : pitches) {
    CNoteChord c;
    // A group of nothing but a pitch, which is what the matching compares. An empty pitch list
    // yields a chord without groups, standing for a rest.
    for (int32_t p : chord) c.groups.push_back({{}, p});
    list.push_back(c);
  }
  return list;
}

// Counts the chords that a matching call has paired up. Matching reports its pairs by setting
// partner in the lists it is given, so this is read after the call.
size_t Partnered(const CStaffRhythmCopier::ChordList& list) {
  size_t n = 0;
  for (const CNoteChord& c : list) n += c.partner != nullptr;
  return n;
}

TEST(TabRhythmMatching, ChordsAndMeasures) {
  // Six against seven: the notation's extra grace event in the middle is skipped once.
  auto tab = Chords({{40}, {45}, {50}, {55}, {59}, {64}});
  auto notation = Chords({{40}, {45}, {50}, {61}, {55}, {59}, {64}});
  EXPECT_TRUE(CStaffRhythmCopier::MeasuresMatch(tab, notation));
  // All six tablature chords find a partner, so the chords behind the extra 61 are matched one
  // place further along.
  EXPECT_EQ(Partnered(tab), 6u);
  // Equal counts, one mismatch in the middle: matched from the back up to it.
  tab = Chords({{40}, {45}, {50}, {55}, {59}, {64}});
  notation = Chords({{40}, {45}, {51}, {55}, {59}, {64}});
  EXPECT_TRUE(CStaffRhythmCopier::MeasuresMatch(tab, notation));
  // The pair 50 and 51 stays unmatched while the chords on both sides of it are paired; a single
  // mismatch does not sink the bar.
  EXPECT_EQ(Partnered(tab), 5u);
  EXPECT_EQ(tab[2].partner, nullptr);
  // Two mismatches among four: no match.
  tab = Chords({{40}, {45}, {50}, {55}});
  notation = Chords({{41}, {45}, {51}, {55}});
  EXPECT_FALSE(CStaffRhythmCopier::MeasuresMatch(tab, notation));

  // Pitches are compared by their place in the octave: 40 and 52 both leave 4 when divided by 12,
  // and 47 and 59 both leave 11. One or two groups and three groups follow different rules, so
  // {40, 47} matches the single 59 although {40, 44, 47} does not match {40, 47}.
  struct ChordCase {
    std::vector<int32_t> a, b;
    bool match;
  } cases[] = {
      {{40}, {52}, true},                  // octaves apart
      {{40, 47}, {59}, true},              // the highest equals the other's lowest
      {{40, 47}, {41, 46}, false},
      {{40, 44, 47}, {52, 56, 59}, true},
      {{40, 44, 47}, {40, 45, 47}, true},  // three groups tolerate one difference
      {{40, 44, 47}, {41, 45, 47}, false},
      {{40, 44, 47}, {40, 47}, false},     // three groups against two: the counts differ
      {{}, {}, true},                      // rests only
      {{}, {40}, false},
  };
  for (const ChordCase& c : cases) {
    // Lists of one chord, built anew for each case because a successful match marks both chords as
    // taken.
    auto a = Chords({c.a});
    auto b = Chords({c.b});
    EXPECT_EQ(CStaffRhythmCopier::ChordsMatch(a[0], b[0]), c.match) << c.a.size() << " " << c.b.size();
    if (c.match) {
      // The same two chords no longer match once they are partners, which keeps one notation chord
      // from serving two tablature chords.
      EXPECT_FALSE(CStaffRhythmCopier::ChordsMatch(a[0], b[0])) << "partnered only once";
    }
  }
}

TEST_F(TabRhythm, CopiesValuesBeamsAndTupletsOfTheNotationStaff) {
  Build(1);
  TimeSignature(0, 4, 4);
  // The values fill a 4/4 bar: a dotted quarter, three sixteenths in the time of two, which make
  // an eighth, and a half. The triplet's positions divide the 8192 between 8192 and 16384 into
  // thirds.
  CStemChunk* first = Chord(0, 0, 4, {57, 64});
  CStemChunk* second = Chord(0, 8192, 6, {60});
  CStemChunk* third = Chord(0, 10922, 6, {62});
  CStemChunk* fourth = Chord(0, 13653, 6, {64});
  CStemChunk* fifth = Chord(0, 16384, 3, {69}, 1);
  first->SetDots(1);
  ASSERT_EQ(fifth->GetVoice(), 1);
  // A beam and a triplet over the three sixteenths.
  CBeamChunkData* beam = CBeamChunkData::Create(nullptr, Staff(0));
  ASSERT_NE(beam, nullptr);
  for (CStemChunk* s : {second, third, fourth}) s->SetBeam(beam);
  std::atomic<uint32_t>* ids = Staff(0)->GetIdCounter();
  auto* triplet = dynamic_cast<CTupletChunkData*>(
      spanning::CreateMark(nullptr, *Staff(0), CTupletChunkData::kTag, spanning::NewId(nullptr, ids), 0));
  ASSERT_NE(triplet, nullptr);
  triplet->SetData(3, 2, "3");
  triplet->SetVoice(0);
  // The anchors stand one unit outside the first and last sixteenth, at 8192 - 1 and 13653 + 1, so
  // that all three stems lie between them.
  spanning::CreateAnchor(nullptr, *triplet, *MeasureAt(part, 0, 0), triplet->GetStartAnchorTag(),
                         spanning::NewId(nullptr, ids), 8191);
  spanning::CreateAnchor(nullptr, *triplet, *MeasureAt(part, 0, 0), triplet->GetEndAnchorTag(),
                         spanning::NewId(nullptr, ids), 13654);
  // Fills in the members from the anchors, so both anchors must exist first. The checks below make
  // sure the source tuplet is complete before it is copied.
  triplet->CollectMembers();
  ASSERT_EQ(second->GetTupletAt(0), triplet);
  ASSERT_EQ(fourth->GetTupletAt(0), triplet);

  std::vector<CTabulatureStemChunk*> tab;
  // Deliberately off the notation's positions, 8000 against 8192 for example: the pairs have to be
  // found by order and pitch.
  const int32_t positions[] = {0, 8000, 11000, 13500, 16000};
  const std::initializer_list<int32_t> keys[] = {{57, 64}, {60}, {62}, {64}, {69}};
  for (int i = 0; i < 5; ++i) tab.push_back(TabChord(0, positions[i], keys[i]));

  part->GetSystemManager()->RefineTablatureStaves();

  // The tablature chords began as undotted quarters, so the dot and the sixteenths can only have
  // come from the edit.
  const std::pair<int32_t, int32_t> values[] = {{4, 1}, {6, 0}, {6, 0}, {6, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(tab[size_t(i)]->GetDurationCode(), values[i].first) << i;
    EXPECT_EQ(tab[size_t(i)]->GetDots(), values[i].second) << i;
  }
  // The notation's voice-1 note: the tablature note went to voice slot 1.
  CDurationChunk* lower = tab[4]->GetVerticalEvent() ? tab[4]->GetVerticalEvent()->GetVoiceChunk(1) : nullptr;
  ASSERT_NE(lower, nullptr);
  EXPECT_EQ(lower->GetDurationCode(), 3);
  // One tablature beam of the three stems.
  ASSERT_NE(tab[1]->GetBeam(), nullptr);
  // The copy must be a beam of its own and not the notation staff's beam shared across staves.
  EXPECT_NE(tab[1]->GetBeam(), static_cast<IDurationBeam*>(beam));
  EXPECT_EQ(tab[2]->GetBeam(), tab[1]->GetBeam());
  EXPECT_EQ(tab[3]->GetBeam(), tab[1]->GetBeam());
  EXPECT_EQ(tab[0]->GetBeam(), nullptr);
  // One tablature tuplet from just before the first to just after the last.
  IDurationTuplet* copy = tab[1]->GetTupletAt(0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(tab[3]->GetTupletAt(0), copy);
  // Measured from the tablature's own events: 8000 - 1 and 13500 + 1, not from the anchors at 8191
  // and 13654.
  EXPECT_EQ(copy->GetStartAnchor()->GetPosition(), 7999);
  EXPECT_EQ(copy->GetEndAnchor()->GetPosition(), 13501);
  EXPECT_EQ(copy->GetActualCount(), 3);
  EXPECT_EQ(copy->GetNormalCount(), 2);
}

TEST_F(TabRhythm, TheRhythmGlyphOfABeamedStemIsAQuarter) {
  Build(1);
  CTabulatureStemChunk* a = TabChord(0, 0, {64});
  CTabulatureStemChunk* b = TabChord(0, 8192, {64});
  CTabulatureStemChunk* c = TabChord(0, 16384, {64});
  CTabulatureStemChunk* alone = TabChord(0, 24576, {64});
  for (CTabulatureStemChunk* s : {a, b, c, alone}) s->SetDurationCode(6);
  CBeamChunkData* pairBeam = CBeamChunkData::Create(nullptr, Staff(1));
  CBeamChunkData* loneBeam = CBeamChunkData::Create(nullptr, Staff(1));
  ASSERT_TRUE(pairBeam && loneBeam);
  a->SetBeam(pairBeam);
  b->SetBeam(pairBeam);
  alone->SetBeam(loneBeam);
  // All four stems carry code 6. Sharing a beam with another stem turns the glyph into 4, while a
  // beam holding a single stem counts as none.
  EXPECT_EQ(a->GetRhythmFlagCode(), 4);
  EXPECT_EQ(b->GetRhythmFlagCode(), 4);
  EXPECT_EQ(c->GetRhythmFlagCode(), 6);      // no beam
  EXPECT_EQ(alone->GetRhythmFlagCode(), 6);  // a beam of one stem
}

TEST_F(TabRhythm, StavesMatchingInOnlyHalfTheBarsAreLeftAlone) {
  Build(2);
  std::vector<CTabulatureStemChunk*> tab;
  const int32_t keys[4] = {60, 62, 64, 65};
  for (int32_t i = 0; i < 4; ++i) {
    // Written as code 5 where the tablature has 4, so any copied value would show.
    Chord(0, i * 8192, 5, {keys[i]});
    Chord(1, i * 8192, 5, {keys[i] + 1});  // the second bar differs everywhere
    tab.push_back(TabChord(0, i * 8192, {keys[i]}));
    tab.push_back(TabChord(1, i * 8192, {keys[i]}));
  }
  CStaffRhythmCopier().Run(*Staff(1), *Staff(0));
  // Bar 0 matches fully, yet it is left alone as well: the decision is made for the staff as a
  // whole, and one matching bar of two is not enough.
  for (CTabulatureStemChunk* stem : tab) EXPECT_EQ(stem->GetDurationCode(), 4);
}

}  // namespace
