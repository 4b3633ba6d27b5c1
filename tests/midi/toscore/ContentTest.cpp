// Measure content: spelling under key signatures, meters, voices, key values, templates,
// ties across bar lines, spans cut into single values.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <sstream>
#include <string>

#include "ToScoreFixture.h"
#include "midi/events/MidiNote.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midi/toscore/MeasureFromMidi.h"
#include "render/VerticalSkyline.h"
#include "score/model/DeferredLayout.h"
#include "score/model/SkylineViews.h"
#include "score/model/ClefChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/DurationChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/System.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/MeasureMidiBuilders.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/TreeOperations.h"
#include "score/tree/SystemManager.h"

namespace toscore_test {
namespace {

using cant::test::Cat;
using cant::test::Smf;

class ContentTest : public ToScoreTest {
 protected:
  // One melody track in n/2^p at 480 ticks per quarter, `bars` bars long.
  void ConvertNotes(const std::vector<Note>& notes, int32_t maxVoice = 0, uint8_t numerator = 4, uint8_t power = 2,
                    int32_t bars = 1, const Bytes& leading = {}, const std::string& name = "T", int32_t program = 0,
                    int32_t channel = 0) {
    const int32_t bar = 480 * 4 * numerator / (1 << power);
    const Bytes conductor =
        Cat({TimeSig(0, numerator, power), Tempo(0, 500000), Meta(uint32_t(bar * bars), 0x2F, {})});
    Read(Smf(1, 480, {conductor, TrackEvents(name, channel, program, notes, bar * bars, leading)}));
    MidiToScoreOptions options = Defaults(480);
    options.maxVoice = maxVoice;
    ASSERT_EQ(Convert(options), 1);
    ASSERT_EQ(score->GetPartCount(), 1);
  }
  CMeasure* Measure(int32_t column, int32_t staff = 0) const {
    return score->GetPart(0)->GetSystemManager()->GetStaff(staff)->GetMeasureAt(column);
  }
  static std::vector<CNoteChunk*> NotesOf(const CMeasure* measure) {
    std::vector<CNoteChunk*> out;
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* e : events)
      for (int32_t v = 0; v < 4; ++v)
        if (CDurationChunk* c = e->GetVoiceChunk(v); c && c->AsStaffStem())
          for (CNoteChunk* n : c->AsStaffStem()->GetNotes()) out.push_back(n);
    return out;
  }
  // Voice 0 of a measure as its beams group it: a letter per beam ("A" the first beam met),
  // "-" a stem without beam, "r" a rest.
  static std::string BeamGroups(const CMeasure* measure, int32_t voice = 0) {
    std::string out;
    std::vector<const IDurationBeam*> seen;
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* e : events) {
      CDurationChunk* c = e->GetVoiceChunk(voice);
      if (!c) continue;
      if (!c->AsStaffStem()) {
        out += 'r';
        continue;
      }
      const IDurationBeam* beam = c->GetBeam();
      if (!beam) {
        out += '-';
        continue;
      }
      auto it = std::find(seen.begin(), seen.end(), beam);
      if (it == seen.end()) it = seen.insert(seen.end(), beam);
      out += static_cast<char>('A' + (it - seen.begin()));
    }
    return out;
  }
};

TEST_F(ContentTest, KeysAreSpelledInTheKeySignatureAndKeepSounding) {
  struct Case {
    int8_t sharps;
    int32_t key;
    uint32_t word;
    int32_t accidental;
  } cases[] = {{4, 72, 32772, 128}, {-7, 71, 32773, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Fresh();
    ConvertNotes({{c.key, 0, 1920}}, 0, 4, 2, 1, KeySig(0, c.sharps));
    const std::vector<CNoteChunk*> notes = NotesOf(Measure(0));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->GetPitchWord() & 0xFFFF, c.word);
    EXPECT_EQ(notes[0]->GetAccidental(), c.accidental);
    EXPECT_EQ(notes[0]->GetMidiKey(false), c.key);
  }
}

TEST_F(ContentTest, ThreeEighthsInSixEightAreOneDottedQuarter) {
  ConvertNotes({{72, 0, 720}}, 0, 6, 3);
  EXPECT_EQ(Describe(Measure(0)), "v0:N4.@557061 v0:R4.");
  int32_t value = 0, dots = 0, rate = 0;
  score->GetDefaultTempo(value, dots, rate);
  EXPECT_EQ(value, 5);  // a 6/8 song at 500000 µs a quarter: 240 eighths a minute
  EXPECT_EQ(rate, 240);
}

TEST_F(ContentTest, SpansAreCutIntoSingleValuesAtTheBeat) {
  struct Case {
    std::vector<Note> notes;
    const char* expected;
  } cases[] = {
      // A quarter tied to a sixteenth, then a dotted eighth and a half rest.
      {{{72, 0, 600}}, "v0:N4@557061~ v0:N6@557061 v0:R5. v0:R3"},
      // One quarter from the second eighth: a single value is not cut at the beat.
      {{{72, 240, 480}}, "v0:R5 v0:N4@557061 v0:R5 v0:R3"},
      // Five sixteenths from the second eighth: an eighth tied over the beat line.
      {{{72, 240, 600}}, "v0:R5 v0:N5@557061~ v0:N5.@557061 v0:R6 v0:R3"},
      // Fifteen sixteenths are no triple-dotted half: a dotted half tied to a dotted eighth.
      {{{72, 0, 1800}}, "v0:N3.@557061~ v0:N5.@557061 v0:R6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Fresh();
    ConvertNotes(c.notes);
    EXPECT_EQ(Describe(Measure(0)), c.expected);
  }
}

// A bar left silent is one whole rest in the middle of the bar, whatever the metre, also
// when the note before it ends exactly on its bar line or the track holds only a lyric there.
TEST_F(ContentTest, SilentBarIsOneWholeRestInAnyMetre) {
  struct Case {
    uint8_t numerator, power;
    bool lyric;  // a lyric at the start of the silent bar
  } cases[] = {{2, 2, false}, {3, 4, false}, {3, 2, false}, {6, 3, false}, {4, 2, false}, {2, 2, true}, {6, 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(1 << c.power) + (c.lyric ? " lyric" : ""));
    Fresh();
    const int32_t bar = 480 * 4 * c.numerator / (1 << c.power);
    // The first bar filled by one note up to its bar line, the second silent, the third sounding.
    const Bytes conductor = Cat({TimeSig(0, c.numerator, c.power), Tempo(0, 500000), Meta(uint32_t(bar * 3), 0x2F, {})});
    Bytes track = TrackEvents("T", 0, 0, {{72, 0, bar}, {72, 2 * bar, bar}}, bar * 3);
    if (c.lyric) {
      // The lyric goes in front of the first note's end, in the silent bar.
      track = Cat({Name("T"), Ev(0, {0xC0, 0}), Ev(0, {0x90, 72, 100}), Meta(uint32_t(bar), 0x05, {'l', 'a'}),
                   Ev(0, {0x80, 72, 64}), Ev(uint32_t(bar), {0x90, 72, 100}), Ev(uint32_t(bar), {0x80, 72, 64}),
                   Meta(0, 0x2F, {})});
    }
    Read(Smf(1, 480, {conductor, track}));
    ASSERT_EQ(Convert(Defaults(480)), 1);
    EXPECT_EQ(Describe(Measure(1), true), "|16384 v0:R2");
    EXPECT_TRUE(Measure(1)->IsVisible());
    std::vector<CVerticalEventChunk*> events;
    Measure(1)->CollectVerticalEvents(events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->GetLyric(0).GetText(), c.lyric ? "la" : "");
  }
}

TEST_F(ContentTest, EqualNotesTogetherTakeTwoVoicesOnlyWhenAllowed) {
  for (int32_t maxVoice : {0, 1}) {
    SCOPED_TRACE(maxVoice);
    Fresh();
    // The same key on two channels of one track, starting and ending together.
    const Bytes conductor = Cat({TimeSig(0, 4, 2), Meta(1920, 0x2F, {})});
    const Bytes track = Cat({Name("T"), Ev(0, {0x90, 67, 90}), Ev(0, {0x91, 67, 90}), Ev(960, {0x80, 67, 0}),
                             Ev(0, {0x81, 67, 0}), Meta(960, 0x2F, {})});
    Read(Smf(1, 480, {conductor, track}));
    MidiToScoreOptions options = Defaults(480);
    options.maxVoice = maxVoice;
    ASSERT_EQ(Convert(options), 1);
    EXPECT_EQ(Describe(Measure(0)), maxVoice == 0 ? "v0:N3@557058@557058 v0:R3" : "v0:N3@557058 v1:N3@557058 v0:R3 v1:R3");
  }
}

TEST_F(ContentTest, GridsBelowOneTickCountAsOne) {
  // At 16 ticks a quarter "1/128" is half a tick, which the dialog gives as 0 ticks.
  std::string described[2];
  for (int32_t grid : {0, 1}) {
    SCOPED_TRACE(grid);
    Fresh();
    const Bytes conductor = Cat({TimeSig(0, 4, 2), Meta(64, 0x2F, {})});
    Read(Smf(1, 16, {conductor, TrackEvents("T", 0, 0, {{72, 3, 13}, {74, 16, 8}}, 64)}));
    MidiToScoreOptions options = Defaults(16);
    options.startGrid = options.durationGrid = grid;
    ASSERT_EQ(Convert(options), 1);
    described[grid] = Describe(Measure(0));
  }
  EXPECT_EQ(described[0], described[1]);
  // Unquantized: three ticks of rest (a dotted 32nd), then 13 ticks tied as 64th, 16th, 8th.
  EXPECT_EQ(described[0], "v0:R7. v0:N8@557061~ v0:N6@557061~ v0:N5@557061 v0:N5@557062 v0:R5 v0:R3");
}

TEST_F(ContentTest, KeyValuesBeyondSevenWrapAround) {
  struct Case {
    int32_t key, count, kind;
  } cases[] = {{9, 1, 0x80}, {-10, 2, 0x20}, {0, 0, 0}, {7, 7, 0x80}, {-3, 3, 0x20}, {8, 0, 0}};
  for (const Case& c : cases) {
    int32_t count = -1, kind = -1;
    ReduceMidiKeyValue(c.key, count, kind);
    EXPECT_EQ(count, c.count) << c.key;
    EXPECT_EQ(kind, c.kind) << c.key;
  }
}

// The score's instrument table as the staves see it (the score document's services do this
// in the program).
class TableServices : public IStaffServices, public IStaffInstrumentTable {
 public:
  explicit TableServices(const CInstrumentTemplateTable& table) : m_table(table) {}
  const IStaffInstrumentTable* GetInstrumentTable(const CStaff&) const override { return this; }
  int32_t GetCount() const override { return m_table.GetCount(); }
  std::string GetName(int32_t i) const override { return m_table.GetName(i); }
  std::string GetShortName(int32_t i) const override { return m_table.GetShortName(i); }
  int32_t GetProgram(int32_t i) const override { return m_table.GetProgram(i); }
  int32_t GetTranspose(int32_t i) const override {
    const InstrumentTemplate* entry = m_table.GetEntry(i);
    return entry ? entry->transpose : 0;
  }

 private:
  const CInstrumentTemplateTable& m_table;
};

TEST_F(ContentTest, TrackMatchingATemplateTakesItAndItsTransposition) {
  CInstrumentTemplateTable table;
  for (int32_t i = 0; i < 29; ++i) {
    InstrumentTemplate entry;
    entry.name = i == 28 ? "Clarinet (Bb)" : "Instrument " + std::to_string(i);
    entry.program = static_cast<uint16_t>(i == 28 ? 71 : i);
    entry.transpose = static_cast<int16_t>(i == 28 ? -2 : 0);
    table.AddEntry(entry);
  }
  score->SetInstrumentTable(table);
  TableServices services(score->GetInstrumentTable());
  SetStaffServices(&services);
  ConvertNotes({{60, 0, 1920}}, 0, 4, 2, 1, {}, "Clarinet (Bb)", 71);
  CStaff* staff = score->GetPart(0)->GetSystemManager()->GetStaff(0);
  EXPECT_EQ(staff->GetInstrumentIndex(), 28);
  const std::vector<CNoteChunk*> notes = NotesOf(Measure(0));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]->GetDiatonicStep(), 36);  // D above middle C
  SetStaffServices(nullptr);
}

TEST_F(ContentTest, NoteHeldOverTheBarLineIsTiedIntoTheNextBar) {
  ConvertNotes({{72, 1440, 960}}, 0, 4, 2, 2);
  EXPECT_EQ(Describe(Measure(0)), "v0:R3. v0:N4@557061~");
  EXPECT_EQ(Describe(Measure(1)), "v0:N4@557061 v0:R3.");
}

TEST_F(ContentTest, EmptyBarsOfAStaffWithNotesAreShownAndAStaffWithoutNotesStaysHidden) {
  const Bytes conductor = Cat({TimeSig(0, 4, 2), Meta(3840, 0x2F, {})});
  Read(Smf(1, 480, {conductor, TrackEvents("A", 0, 0, {{60, 0, 480}}, 3840), TrackEvents("B", 1, 0, {}, 3840)}));
  ASSERT_EQ(Convert(Defaults(480)), 1);
  EXPECT_TRUE(Measure(1, 0)->IsVisible());
  EXPECT_EQ(Describe(Measure(1, 0), true), "|16384 v0:R2");
  EXPECT_FALSE(Measure(0, 1)->IsVisible());
  EXPECT_FALSE(Measure(1, 1)->IsVisible());
}

TEST_F(ContentTest, NoteLongerThanABreveIsCutAndTied) {
  ConvertNotes({{72, 0, 7680}}, 0, 16, 2);  // a whole bar of 16/4
  EXPECT_EQ(Describe(Measure(0)), "v0:N1@557061~ v0:N1@557061");
}

// A note added at a fraction of the bar, as the conversion's builders add them.
struct NoteAdd {
  int32_t key;
  double fraction;
  int32_t bits;
  int32_t voice;
};

// Adds the notes in order; false as soon as one is refused.
bool AddNotes(CMeasure& measure, std::span<const NoteAdd> adds) {
  for (const NoteAdd& a : adds)
    if (!score_tree::AddNoteAtBarFractionUndoable(measure, nullptr, a.key, a.fraction, a.bits, a.voice)) return false;
  return true;
}

// The conversion fills a measure in a batch (the clef and key context is applied only where
// it is read): the notes come out exactly as when they are added one at a time. Voice 1 is
// filled first, then voice 2, as the conversion does: voice 2's F natural between voice 1's
// two F sharps takes a natural, and the later F sharp, which sounded F sharp through the first
// one's sharp, takes a sharp of its own; voice 2's B against voice 1's B flat in one event is
// written so that both sound their keys.
TEST_F(ContentTest, NotesAddedInABatchComeOutAsNotesAddedOneAtATime) {
  ConvertNotes({{60, 3840, 1920}}, 0, 4, 2, 3);
  const NoteAdd adds[] = {{61, 0.0, 128, 1},   {66, 0.25, 128, 1}, {66, 0.5, 128, 1},  {70, 0.75, 128, 1},
                          {73, 0.0, 64, 2},    {74, 0.125, 64, 2}, {72, 0.25, 64, 2},  {65, 0.375, 64, 2},
                          {67, 0.5, 64, 2},    {69, 0.625, 64, 2}, {71, 0.75, 64, 2},  {68, 0.875, 64, 2}};
  CMeasure* single = Measure(0);
  CMeasure* batched = Measure(1);
  single->DeleteVerticalEventsUndoable(nullptr);  // their whole rests
  batched->DeleteVerticalEventsUndoable(nullptr);
  ASSERT_TRUE(AddNotes(*single, adds));
  {
    CMeasure::BatchScope batch(*batched);
    ASSERT_TRUE(AddNotes(*batched, adds));
    EXPECT_TRUE(batched->IsBatchOpen());
  }
  EXPECT_FALSE(batched->IsBatchOpen());
  EXPECT_FALSE(batched->IsContextPending());
  EXPECT_EQ(Describe(batched, true), Describe(single, true));
  const std::vector<CNoteChunk*> a = NotesOf(single);
  const std::vector<CNoteChunk*> b = NotesOf(batched);
  ASSERT_EQ(a.size(), std::size(adds));
  ASSERT_EQ(b.size(), a.size());
  std::vector<int32_t> wanted, sounding;
  for (const NoteAdd& add : adds) wanted.push_back(add.key);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(b[i]->GetMidiKey(false), a[i]->GetMidiKey(false)) << i;
    EXPECT_EQ(b[i]->GetStoredMidiKey(), a[i]->GetStoredMidiKey()) << i;
    EXPECT_EQ(b[i]->GetMidiKey(false), b[i]->GetStoredMidiKey()) << i;
    sounding.push_back(b[i]->GetMidiKey(false));
  }
  std::sort(wanted.begin(), wanted.end());
  std::sort(sounding.begin(), sounding.end());
  EXPECT_EQ(sounding, wanted);
  // The later F sharp carries its own sharp now, and the G sounding with it (G and G flat)
  // its natural.
  EXPECT_EQ(Describe(single, true),
            "|0 v1:N4@557055a32 v2:N5@557062a32 |4096 v2:N5@557062a8 |8192 v1:N4@557057a128 v2:N5@557061 "
            "|12288 v2:N5@557057a8 |16384 v1:N4@557057a128 v2:N5@557058a8 |20480 v2:N5@557059 "
            "|24576 v1:N4@557060a32 v2:N5@557060a8 |28672 v2:N5@557058a128");
}

// Two notes of one letter sounding together each show the accidental they need, the plain one
// a natural, and one stem never holds two heads on one position; the notes after them in the
// bar still sound their keys.
TEST_F(ContentTest, NotesOfOneLetterTogetherEachShowTheirOwnAccidental) {
  struct Case {
    const char* name;
    std::vector<Note> notes;
    int32_t maxVoice;
    std::vector<int32_t> keys;  // sounding, in the order of NotesOf
    int32_t plainKey;           // the plain note, which shows a natural
    bool oneStem;
  } cases[] = {
      {"chord C C sharp", {{60, 0, 480}, {61, 0, 480}, {60, 480, 480}, {61, 960, 480}}, 0, {60, 61, 60, 61}, 60, true},
      {"chord C sharp C", {{61, 0, 480}, {60, 0, 480}, {61, 480, 480}}, 0, {60, 61, 61}, 60, true},
      {"chord D D flat", {{62, 0, 480}, {61, 0, 480}}, 0, {61, 62}, 62, true},
      {"D flat in voice 1, D in voice 2", {{61, 0, 960}, {62, 0, 480}, {62, 480, 480}}, 1, {61, 62, 62}, 62, false},
      {"F in voice 1, F sharp in voice 2", {{65, 0, 960}, {66, 0, 480}, {65, 1440, 480}}, 1, {65, 66, 65}, 65, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    ConvertNotes(c.notes, c.maxVoice);
    const std::vector<CNoteChunk*> notes = NotesOf(Measure(0));
    std::vector<int32_t> keys;
    for (CNoteChunk* n : notes) keys.push_back(n->GetMidiKey(false));
    EXPECT_EQ(keys, c.keys) << Describe(Measure(0));
    // The first two notes sound together: the plain one shows a natural, the other its own
    // accidental, and in one stem they sit on two positions.
    ASSERT_GE(notes.size(), 2u);
    CNoteChunk* plain = notes[0]->GetMidiKey(false) == c.plainKey ? notes[0] : notes[1];
    CNoteChunk* altered = plain == notes[0] ? notes[1] : notes[0];
    EXPECT_EQ(plain->GetAccidental(), 8) << Describe(Measure(0));
    EXPECT_NE(altered->GetAccidental(), 0);
    EXPECT_NE(altered->GetAccidental(), 8);
    EXPECT_EQ(notes[0]->GetStem() == notes[1]->GetStem(), c.oneStem);
    if (c.oneStem) EXPECT_NE(notes[0]->GetPitchWord(), notes[1]->GetPitchWord());
  }
}

// A chord at beat 2.75 that follows a dotted eighth holding one of its keys stays one chord
// at 2.75 with the rest of the beat after it, and the bar adds up: with four voices, and with
// two voices of which one is held by a whole note, where the chord's longer note finds no
// free voice and takes the length of the chord it starts with instead of being left out.
TEST_F(ContentTest, ChordAfterADottedChordStaysAChord) {
  struct Case {
    int32_t maxVoice;
    std::vector<Note> notes;
    const char* expected;
  } cases[] = {
      {3,
       {{48, 0, 480}, {60, 480, 360}, {64, 480, 360}, {60, 840, 120}, {67, 840, 120}},
       "|0 v0:N4@557059 |8192 v0:N5.@557066@557068 |14336 v0:N6@557066@557070 |16384 v0:R3"},
      {1,
       {{40, 0, 1920}, {60, 480, 360}, {60, 840, 120}, {64, 840, 240}},
       "|0 v0:R4 v1:N2@557054 |8192 v0:N5.@557066 |14336 v0:N6@557066@557068 |16384 v0:R3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxVoice);
    Fresh();
    ConvertNotes(c.notes, c.maxVoice);
    EXPECT_EQ(Describe(Measure(0), true), c.expected);
    EXPECT_EQ(Measure(0)->GetContentDuration(), Measure(0)->GetBarDuration());
    EXPECT_EQ(report.notesWithoutVoice, 0);
    EXPECT_EQ(NotesOf(Measure(0)).size(), c.notes.size());
  }
}

// A drum staff gives every drum key a position of its own: the keys of the track, however
// many, and a key added later that the staff's map does not hold yet.
TEST_F(ContentTest, EveryDrumKeyHasAPositionOfItsOwn) {
  const std::vector<std::vector<int32_t>> keySets = {
      {36}, {36, 38}, {35, 38, 42}, {36, 38, 42, 46}, {27, 36, 38, 42, 49},
      {36, 38, 42, 46, 49, 51}, {27, 28, 35, 36, 38, 40, 42, 44, 46, 49, 51, 57, 82, 87}};
  for (const std::vector<int32_t>& keys : keySets) {
    SCOPED_TRACE(keys.size());
    Fresh();
    std::vector<Note> notes;
    for (size_t i = 0; i < keys.size(); ++i) notes.push_back({keys[i], static_cast<int32_t>(i % 16) * 120, 120});
    ConvertNotes(notes, 3, 4, 2, 1, {}, "Drums", 0, 9);
    std::vector<int32_t> sounding;
    std::set<uint32_t> positions;
    for (CNoteChunk* n : NotesOf(Measure(0))) {
      sounding.push_back(n->GetMidiKey(false));
      positions.insert(n->GetPitchWord());
    }
    std::sort(sounding.begin(), sounding.end());
    EXPECT_EQ(sounding, keys) << Describe(Measure(0));
    EXPECT_EQ(positions.size(), keys.size());
    // A key the map does not hold: a position of its own, recorded in the map.
    for (int32_t added : {81, 31}) {
      CNoteChunk* note = score_tree::AddNoteAtBarFractionUndoable(*Measure(0), nullptr, added, 0.9375, 32, 3);
      ASSERT_NE(note, nullptr);
      EXPECT_EQ(note->GetMidiKey(false), added) << Describe(Measure(0));
      EXPECT_EQ(positions.count(note->GetPitchWord()), 0u);
      positions.insert(note->GetPitchWord());
    }
    for (CNoteChunk* n : NotesOf(Measure(0)))
      if (n->GetMidiKey(false) != 81 && n->GetMidiKey(false) != 31)
        EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), n->GetMidiKey(false))) << n->GetMidiKey(false);
  }
}

// The second voice's stems point down, the first voice's as the notes would have them.
TEST_F(ContentTest, StemsOfTheSecondVoicePointDown) {
  ConvertNotes({{79, 0, 1920}, {60, 0, 480}, {62, 480, 480}, {76, 960, 480}, {64, 1440, 480}}, 1);
  std::vector<CVerticalEventChunk*> events;
  Measure(0)->CollectVerticalEvents(events);
  int32_t second = 0;
  for (CVerticalEventChunk* e : events)
    if (CDurationChunk* chunk = e->GetVoiceChunk(1); chunk && chunk->AsStaffStem()) {
      ++second;
      EXPECT_TRUE(chunk->AsStaffStem()->IsStemDown()) << Describe(Measure(0), true);
    }
  EXPECT_EQ(second, 4) << Describe(Measure(0), true);
}

// Beside another voice a rest stands clear of the middle of the staff: the first voice's
// above, the second voice's below; a voice alone keeps its rests on the middle line.
TEST_F(ContentTest, RestsOfTwoVoicesStandAboveAndBelow) {
  const struct {
    const char* name;
    std::vector<Note> notes;
    int32_t maxVoice;
    std::vector<std::pair<int32_t, int32_t>> rests;  // voice slot, step from the middle line
  } cases[] = {
      {"first voice rests", {{79, 0, 960}, {60, 0, 480}, {62, 480, 1440}}, 1, {{0, 4}}},
      {"second voice rests", {{79, 0, 1920}, {60, 0, 480}, {64, 960, 960}}, 1, {{1, -4}}},
      {"one voice", {{72, 0, 960}}, 0, {{0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    ConvertNotes(c.notes, c.maxVoice);
    std::vector<CVerticalEventChunk*> events;
    Measure(0)->CollectVerticalEvents(events);
    std::vector<std::pair<int32_t, int32_t>> rests;
    for (CVerticalEventChunk* e : events)
      for (int32_t v = 0; v < 4; ++v)
        if (CDurationChunk* chunk = e->GetVoiceChunk(v); chunk && chunk->IsRest())
          rests.emplace_back(v, int32_t(chunk->GetPositionWord() & 0xFFFF) - 0x8004);
    EXPECT_EQ(rests, c.rests) << Describe(Measure(0), true);
  }
}

// Converted eighths and shorter are beamed by the meter's beat groups, as a musician writes
// them: quarters and longer end a run, a lone short note keeps its flag.
TEST_F(ContentTest, ShortNotesAreBeamedByBeat) {
  auto run = [](int32_t from, int32_t count, int32_t length) {
    std::vector<Note> notes;
    for (int32_t i = 0; i < count; ++i) notes.push_back({72 + (i % 3), from + i * length, length});
    return notes;
  };
  auto join = [](std::vector<Note> a, const std::vector<Note>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    std::vector<Note> notes;
    uint8_t numerator, power;
    const char* groups;
  } cases[] = {
      {"eighths in 4/4: pairs by quarter", run(0, 8, 240), 4, 2, "AABBCCDD"},
      {"sixteenths, a quarter, eighths, a quarter in 4/4", join(join(run(0, 4, 120), run(480, 1, 480)), join(run(960, 2, 240), run(1440, 1, 480))), 4, 2, "AAAA-BB-"},
      {"eighths in 6/8: two groups of three", run(0, 6, 240), 6, 3, "AAABBB"},
      {"an eighth and a quarter, then three eighths in 6/8", join(join(run(0, 1, 240), run(240, 1, 480)), run(720, 3, 240)), 6, 3, "--AAA"},
      {"eighths in 2/2: groups of four", run(0, 8, 240), 2, 1, "AAAABBBB"},
      {"eighths in 3/4", run(0, 6, 240), 3, 2, "AABBCC"},
      {"an eighth rest before an eighth, then eighths", join(run(240, 1, 240), run(480, 6, 240)), 4, 2, "r-AABBCC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    ConvertNotes(c.notes, 0, c.numerator, c.power);
    EXPECT_EQ(BeamGroups(Measure(0)), c.groups) << Describe(Measure(0));
  }
}

// Clefs a reader can follow, chosen over the whole staff: a passage that reads better in the
// other clef gets it, a bar or two only when its notes would stand far off the staff (three
// ledger lines and more, not a harp's D4-F4 bars between low and high ones, nor one C3), and
// the same notes get the same clef wherever they stand. Bars before the first notes take the
// clef of the first bar that has notes.
TEST_F(ContentTest, ClefsAreChosenOverTheWholeStaff) {
  constexpr int32_t T = CClefChunk::kTreble, B = CClefChunk::kBass;
  const std::vector<int32_t> high = {72, 76, 79, 84}, low = {43, 48, 40, 45}, middle = {62, 65, 62, 65};
  const std::vector<int32_t> between = {55, 60, 64, 57};  // G3 C4 E4 A3: two ledger lines at most in either clef
  struct Case {
    const char* what;
    std::vector<std::vector<int32_t>> bars;  // the keys of each bar, a quarter each; none: an empty bar
    std::vector<int32_t> clefs;              // the clef in force at each bar's start
  } cases[] = {
      {"a bar alone below the staff", {{67}, {48}, {65}, {72}}, {T, T, T, T}},
      {"a harp's bars between low and high ones",
       {middle, {60, 57, 48, 52}, middle, {60, 69, 65, 69}, middle, {60, 57, 48, 52}, middle, {60, 69, 65, 69}},
       {T, T, T, T, T, T, T, T}},
      {"two low bars, and back for two high ones", {high, low, low, {60, 62}, high, high}, {T, B, B, T, T, T}},
      {"two low bars, a high one alone far above them", {low, low, high, low}, {B, B, T, B}},
      {"two low bars with one around G3 between them", {high, low, {55, 57}, low, high, high}, {T, B, B, B, T, T}},
      {"two low bars far apart", {high, low, {55, 57}, {}, middle, {}, low, high, high}, {T, B, B, B, B, B, B, T, T}},
      {"a left hand walking down",
       {{64, 60, 57, 55}, {50, 53, 57, 50}, {50, 53, 57, 50}, {50, 53, 57, 50}},
       {B, B, B, B}},
      {"a left hand walking down from G4, three ledger lines over the bass staff",
       {{67, 60, 64, 55}, {50, 53, 57, 50}, {50, 53, 57, 50}, {50, 53, 57, 50}},
       {T, B, B, B}},
      {"a bass line with one high note", {{43, 50, 55, 62}, {45, 52, 57, 64}}, {B, B}},
      {"a melody leaping two octaves", {{48, 72, 60, 60}}, {T}},
      {"empty bars around G3", {{}, {55}, {55}, {}}, {B, B, B, B}},
      {"empty bars before E4 and E3", {{}, {}, {64}, {52}}, {B, B, B, B}},
      {"the same passage after low bars and after high ones",
       {low, low, low, between, between, between, high, high, high, between, between, between},
       {B, B, B, B, B, B, T, T, T, B, B, B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    std::vector<Note> notes;
    for (size_t bar = 0; bar < c.bars.size(); ++bar)
      for (size_t i = 0; i < c.bars[bar].size(); ++i)
        notes.push_back({c.bars[bar][i], static_cast<int32_t>(bar * 1920 + i * 480), 480});
    ConvertNotes(notes, 0, 4, 2, static_cast<int32_t>(c.bars.size()));
    for (size_t bar = 0; bar < c.clefs.size(); ++bar) {
      CClefChunk* clef = Measure(static_cast<int32_t>(bar))->GetClefAt(0);
      ASSERT_NE(clef, nullptr);
      EXPECT_EQ(clef->GetKind(), c.clefs[bar]) << "bar " << bar + 1;
    }
  }
}

// A staff in bass clef whose upper voice climbs one and two ledger lines above it for bars on
// end, over a lower voice that reads as well in treble, goes back to treble (four voices: a
// run of eighths from C4 to F4 over G3 in half notes, after two low bars).
TEST_F(ContentTest, AnUpperVoiceAboveTheBassStaffGoesBackToTreble) {
  constexpr int32_t T = CClefChunk::kTreble, B = CClefChunk::kBass;
  std::vector<Note> notes;
  for (int32_t bar = 0; bar < 2; ++bar)
    for (int32_t q = 0; q < 4; ++q) notes.push_back({q % 2 ? 40 : 45, bar * 1920 + q * 480, 480});
  const int32_t run[] = {60, 62, 64, 65, 64, 62, 60, 62};
  for (int32_t bar = 2; bar < 5; ++bar) {
    for (int32_t e = 0; e < 8; ++e) notes.push_back({run[e], bar * 1920 + e * 240, 240});
    for (int32_t h = 0; h < 2; ++h) notes.push_back({55, bar * 1920 + h * 960, 960});
  }
  std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.tick < b.tick; });
  ConvertNotes(notes, 3, 4, 2, 5);
  const int32_t clefs[] = {B, B, T, T, T};
  for (int32_t bar = 0; bar < 5; ++bar) {
    CClefChunk* clef = Measure(bar)->GetClefAt(0);
    ASSERT_NE(clef, nullptr);
    EXPECT_EQ(clef->GetKind(), clefs[bar]) << "bar " << bar + 1;
  }
}

// A line around middle C (a tenor, G3 to E4) that reads about as well in either clef is read
// in the clef of the hand its track is named for: bass for a left hand or an organ's pedal,
// treble for a right hand.
TEST_F(ContentTest, AHandNamedTrackAroundMiddleCReadsInItsHandsClef) {
  constexpr int32_t T = CClefChunk::kTreble, B = CClefChunk::kBass;
  const struct {
    const char* name;
    int32_t clef;
  } cases[] = {{"left", B}, {"Piano LH", B}, {"pedal", B}, {"right", T}, {"Organ R", T}};
  const int32_t tenor[] = {60, 59, 64, 62, 60, 60, 59, 55, 57, 55, 60, 60};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    std::vector<Note> notes;
    for (int32_t q = 0; q < 12; ++q) notes.push_back({tenor[q], q * 480, 480});
    ConvertNotes(notes, 0, 4, 2, 3, {}, c.name, 19);
    for (int32_t bar = 0; bar < 3; ++bar) EXPECT_EQ(Measure(bar)->GetClefAt(0)->GetKind(), c.clef) << "bar " << bar + 1;
  }
}

// A piano written on two staves (treble over bass, one program) gets its brace, with the
// barlines drawn through both; staves carry their track names. Two instruments of different
// programs stay apart.
TEST_F(ContentTest, PianoOnTwoStavesGetsItsBraceAndStavesTheirTrackNames) {
  struct Case {
    int32_t lowerProgram;
    uint32_t upper, lower;
  } cases[] = {{0, 1 | 2 | 256 | 512, 1 | 4 | 256 | 1024}, {32, CStaff::kDefaultBracketing, CStaff::kDefaultBracketing}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lowerProgram);
    Fresh();
    const Bytes conductor = Cat({TimeSig(0, 4, 2), Meta(1920, 0x2F, {})});
    Read(Smf(1, 480, {conductor, TrackEvents("Right hand", 0, 0, {{72, 0, 1920}}, 1920),
                      TrackEvents("Left hand", 1, c.lowerProgram, {{43, 0, 1920}}, 1920)}));
    ASSERT_EQ(Convert(Defaults(480)), 1);
    CSystemManager* grid = score->GetPart(0)->GetSystemManager();
    EXPECT_EQ(grid->GetStaff(0)->GetBracketing(), c.upper);
    EXPECT_EQ(grid->GetStaff(1)->GetBracketing(), c.lower);
    EXPECT_EQ(grid->GetStaff(0)->GetName(), "Right hand");
    EXPECT_EQ(grid->GetStaff(1)->GetName(), "Left hand");
  }
}

// A song for voice and piano braces the piano's two staves whatever clefs they are read in
// (a left hand opening around middle C, a right hand sitting low in bass clef), and the voice
// never shares the piano's brace: not when it is sung without a program of its own (piano,
// program 0), with syllables or without, on a channel of its own beside a piano on one channel
// or on two.
TEST_F(ContentTest, VoiceAndPianoSongBracesThePianosStaves) {
  const std::vector<Note> high = {{72, 0, 1920}, {74, 1920, 1920}, {76, 3840, 1920}};
  const std::vector<Note> lowRight = {{55, 0, 1920}, {57, 1920, 1920}, {53, 3840, 1920}};
  struct Case {
    const char* what;
    int32_t voiceProgram;
    bool sung;
    const char* pianoName;
    int32_t leftChannel;
    std::vector<Note> right, left;
  } cases[] = {
      {"a left hand opening around middle C", 52, false, "Piano", 2, {{64, 0, 1920}, {67, 1920, 1920}, {72, 3840, 1920}},
       {{67, 0, 480}, {60, 480, 480}, {64, 960, 480}, {55, 1440, 480}, {43, 1920, 1920}, {36, 3840, 1920}}},
      {"a voice without a program", 0, false, "Piano", 2, {{64, 0, 1920}, {67, 1920, 1920}, {72, 3840, 1920}},
       {{43, 0, 1920}, {48, 1920, 1920}, {36, 3840, 1920}}},
      {"a left hand entering in the second bar", 52, false, "Piano", 2,
       {{64, 0, 1920}, {67, 1920, 1920}, {72, 3840, 1920}}, {{43, 1920, 1920}, {36, 3840, 1920}}},
      {"a sung voice over a low right hand", 0, true, "", 2, lowRight, {{36, 0, 1920}, {41, 1920, 1920}, {31, 3840, 1920}}},
      {"a voice over a low right hand, the piano on one channel", 0, false, "", 1, lowRight,
       {{36, 0, 1920}, {41, 1920, 1920}, {31, 3840, 1920}}},
      {"a voice over a low right hand, the piano on two channels", 0, false, "", 2, lowRight,
       {{36, 0, 1920}, {41, 1920, 1920}, {31, 3840, 1920}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    const Bytes conductor = Cat({TimeSig(0, 4, 2), Meta(5760, 0x2F, {})});
    const Bytes words = c.sung ? Cat({Meta(0, 0x05, {'l', 'a'})}) : Bytes{};
    Read(Smf(1, 480, {conductor, TrackEvents(c.sung ? "" : "Voice", 0, c.voiceProgram, high, 5760, words),
                      TrackEvents(c.pianoName, 1, 0, c.right, 5760), TrackEvents(c.pianoName, c.leftChannel, 0, c.left, 5760)}));
    ASSERT_EQ(Convert(Defaults(480)), 1);
    CSystemManager* grid = score->GetPart(0)->GetSystemManager();
    ASSERT_EQ(grid->GetStaffCount(), 3);
    EXPECT_EQ(grid->GetStaff(0)->GetBracketing(), CStaff::kDefaultBracketing);
    EXPECT_EQ(grid->GetStaff(1)->GetBracketing(), 1u | 2u | 256u | 512u);
    EXPECT_EQ(grid->GetStaff(2)->GetBracketing(), 1u | 4u | 256u | 1024u);
  }
}

// A piano written in one track, each hand on a channel of its own (and a program of its own,
// as a blues's honky-tonk right hand over a bright left hand), is split into two staves that
// share a brace, whatever clefs they are read in, and also when the track carries the song's
// syllables; two instruments of one track, a piano over a bass, stay apart.
TEST_F(ContentTest, APianoSplitFromOneTrackGetsItsBrace) {
  struct Case {
    const char* what;
    int32_t rightProgram, leftProgram, rightKey;
    bool sung, braced;
  } cases[] = {
      {"two piano programs", 3, 1, 67, true, true},
      {"a right hand in bass clef", 0, 0, 55, false, true},
      {"a piano over a bass", 0, 33, 67, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    const Bytes conductor = Cat({TimeSig(0, 4, 2), Meta(3840, 0x2F, {})});
    const Bytes track = Cat({Name("Honky-tonk Piano"), c.sung ? Meta(0, 0x05, {'l', 'a'}) : Bytes{},
                             Ev(0, {0xC0, uint8_t(c.rightProgram)}),
                             Ev(0, {0xC1, uint8_t(c.leftProgram)}), Ev(0, {0x90, uint8_t(c.rightKey), 80}),
                             Ev(0, {0x91, 36, 80}), Ev(1920, {0x80, uint8_t(c.rightKey), 0}), Ev(0, {0x81, 36, 0}),
                             Ev(0, {0x90, uint8_t(c.rightKey + 2), 80}), Ev(0, {0x91, 31, 80}),
                             Ev(1920, {0x80, uint8_t(c.rightKey + 2), 0}), Ev(0, {0x81, 31, 0}), Meta(0, 0x2F, {})});
    Read(Smf(1, 480, {conductor, track}));
    ASSERT_EQ(Convert(Defaults(480)), 1);
    CSystemManager* grid = score->GetPart(0)->GetSystemManager();
    ASSERT_EQ(grid->GetStaffCount(), 2);
    EXPECT_EQ(grid->GetStaff(0)->GetBracketing(), c.braced ? 1u | 2u | 256u | 512u : CStaff::kDefaultBracketing);
    EXPECT_EQ(grid->GetStaff(1)->GetBracketing(), c.braced ? 1u | 4u | 256u | 1024u : CStaff::kDefaultBracketing);
  }
}

// The staves of one keyboard instrument share one brace, by what its tracks are: a piano on
// three staves from three tracks of its name is braced over all three; an organ's hands are
// braced and its pedal stands outside the brace, its barlines drawn through with theirs
// (tracks named right, left and pedal, or three organ tracks on one channel); a piano's hands
// named as such are braced also on two programs; a track whose name says another instrument
// is never braced as a piano whatever its program.
TEST_F(ContentTest, BracesGoOverTheStavesOfOneKeyboardInstrument) {
  constexpr uint32_t D = CStaff::kDefaultBracketing;
  constexpr uint32_t First = 1 | 2 | 256 | 512, Inner = 1 | 256, Last = 1 | 4 | 256 | 1024;
  constexpr uint32_t HandsEnd = 1 | 256 | 1024, Pedal = 1 | 4;
  struct Track {
    const char* name;
    int32_t channel, program, key;
  };
  struct Case {
    const char* what;
    std::vector<Track> tracks;
    std::vector<uint32_t> bracketing;
  } cases[] = {
      {"an organ chorale of right, left and pedal",
       {{"right", 0, 19, 72}, {"left", 1, 19, 60}, {"pedal", 2, 19, 36}},
       {First, HandsEnd, Pedal}},
      {"an organ on three staves of one channel",
       {{"Organ", 0, 19, 72}, {"Organ", 0, 19, 55}, {"Organ", 0, 19, 36}},
       {First, HandsEnd, Pedal}},
      {"a piano on three staves", {{"Piano", 0, 0, 79}, {"Piano", 0, 0, 64}, {"Piano", 0, 0, 40}}, {First, Inner, Last}},
      {"a piano on three staves named for its hands",
       {{"Piano RH RH", 0, 0, 79}, {"Piano RH LH", 1, 0, 64}, {"Piano LH", 2, 0, 40}},
       {First, Inner, Last}},
      {"a guitar and a bass on the piano program", {{"Electric Guitar", 0, 0, 64}, {"Electric Bass", 1, 0, 40}}, {D, D}},
      {"a piano's hands on two programs", {{"Piano RH", 0, 0, 72}, {"Piano LH", 1, 1, 43}}, {First, Last}},
      {"strings over a piano on one channel",
       {{"Strings", 0, 0, 76}, {"Piano R", 0, 0, 67}, {"Piano L", 0, 0, 43}},
       {D, First, Last}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    Bytes file = Cat({cant::test::Header(1, static_cast<uint16_t>(c.tracks.size() + 1), 480),
                      cant::test::Track(Cat({TimeSig(0, 4, 2), Meta(3840, 0x2F, {})}))});
    for (const Track& t : c.tracks)
      file = Cat({file, cant::test::Track(TrackEvents(t.name, t.channel, t.program,
                                                      {{t.key, 0, 1920}, {t.key + 2, 1920, 1920}}, 3840))});
    Read(file);
    ASSERT_EQ(Convert(Defaults(480)), 1);
    CSystemManager* grid = score->GetPart(0)->GetSystemManager();
    ASSERT_EQ(grid->GetStaffCount(), static_cast<int32_t>(c.bracketing.size()));
    for (size_t s = 0; s < c.bracketing.size(); ++s)
      EXPECT_EQ(grid->GetStaff(static_cast<int32_t>(s))->GetBracketing(), c.bracketing[s]) << "staff " << s + 1;
  }
}

// A time signature is written where it changes: a column whose signature in force is already
// the bar's records none.
TEST_F(ContentTest, TimeSignaturesAreWrittenWhereTheyChange) {
  const Bytes conductor = Cat({TimeSig(0, 4, 2), TimeSig(3840, 3, 2), TimeSig(2880, 4, 2), Meta(3840, 0x2F, {})});
  Read(Smf(1, 480, {conductor, TrackEvents("T", 0, 0, {{60, 0, 480}, {62, 3840, 480}, {64, 6720, 480}}, 10560)}));
  ASSERT_EQ(Convert(Defaults(480)), 1);
  std::string begins;
  for (CSystem* column : score->GetPart(0)->GetSystemManager()->GetSystems()) {
    const CTimeSignatureChunk* signature = column->GetTimeSignature();
    ASSERT_NE(signature, nullptr);
    begins += column->BeginsTimeSignature() ? std::to_string(signature->GetNumerator()) + "/" +
                                                 std::to_string(signature->GetDenominator()) + " "
                                           : "- ";
  }
  EXPECT_EQ(begins, "4/4 - 3/4 - 4/4 - ");
}

// Each event's time, then the measure's content length and rhythm flag.
std::string Timing(const CMeasure* measure) {
  std::ostringstream out;
  std::vector<CVerticalEventChunk*> events;
  measure->CollectVerticalEvents(events);
  for (CVerticalEventChunk* e : events) out << e->GetPosition() << "@" << e->GetTime() << " ";
  out << "| " << measure->GetContentDuration() << (measure->HasRhythmError() ? " error" : "");
  return out.str();
}

// Inside a batch the timing pass waits for the next look-up by time and for the batch's end:
// after every note or rest (dotted values, a second voice, an event put in before the others)
// the times a builder finds are those of a measure filled one chunk at a time, and after the
// batch so are the content length and the rhythm flag.
TEST_F(ContentTest, TimesInABatchAreTheTimesOfChunksAddedOneAtATime) {
  ConvertNotes({{60, 3840, 1920}}, 0, 4, 2, 3);
  struct Add {
    int32_t key;  // -1: a rest
    double fraction;
    int32_t bits;
    int32_t voice;
  };
  const Add adds[] = {{60, 0.0, 96, 0},  {62, 0.1875, 32, 0}, {64, 0.25, 128, 0}, {-1, 0.5, 64, 0},
                      {65, 0.625, 64, 0}, {67, 0.75, 192, 0}, {55, 0.0, 256, 1},  {57, 0.5, 128, 1},
                      {-1, 0.75, 128, 1}, {59, 0.125, 32, 0}, {48, 0.1875, 16, 2}};
  auto add = [](CMeasure& measure, const Add& a) {
    return a.key < 0 ? score_tree::AddRestAtBarFractionUndoable(measure, nullptr, a.fraction, a.bits, a.voice) != nullptr
                     : score_tree::AddNoteAtBarFractionUndoable(measure, nullptr, a.key, a.fraction, a.bits, a.voice) !=
                           nullptr;
  };
  CMeasure* single = Measure(0);
  CMeasure* batched = Measure(1);
  single->DeleteVerticalEventsUndoable(nullptr);
  batched->DeleteVerticalEventsUndoable(nullptr);
  {
    CMeasure::BatchScope batch(*batched);
    for (size_t i = 0; i < std::size(adds); ++i) {
      const bool one = add(*single, adds[i]);
      ASSERT_EQ(add(*batched, adds[i]), one) << i;
      batched->ApplyPendingTimes();
      EXPECT_FALSE(batched->AreTimesPending());
      const std::string wanted = Timing(single);
      const std::string found = Timing(batched);
      EXPECT_EQ(found.substr(0, found.find('|')), wanted.substr(0, wanted.find('|'))) << i;
    }
    // A dot given inside the batch waits as well (voice 1's half note becomes dotted and
    // pushes the events after it).
    for (CMeasure* measure : {single, batched}) {
      CVerticalEventChunk* first = measure->FindVerticalEventAtPosition(0, true, false);
      ASSERT_NE(first, nullptr);
      ASSERT_NE(first->GetVoiceChunk(1), nullptr);
      first->GetVoiceChunk(1)->SetDotsUndoable(nullptr, 1, false);
    }
    EXPECT_TRUE(batched->AreTimesPending());
  }
  EXPECT_FALSE(batched->AreTimesPending());
  EXPECT_EQ(Timing(batched), Timing(single));
  EXPECT_EQ(Describe(batched, true), Describe(single, true));
}

// The clef and key context of a measure as its events and notes hold it: each event's time,
// own clef and accidental state before and after it, each note's pitch word, accidental and
// key.
std::string Context(const CMeasure* measure) {
  std::ostringstream out;
  std::vector<CVerticalEventChunk*> events;
  measure->CollectVerticalEvents(events);
  for (CVerticalEventChunk* e : events) {
    out << "|" << e->GetPosition() << "@" << e->GetTime() << " c" << (e->GetOwnClef() ? e->GetOwnClef()->GetKind() : 0) << " b";
    for (int32_t v : e->GetStateBefore()) out << v << ",";
    out << " a";
    for (int32_t v : e->GetStateAfter()) out << v << ",";
    for (int32_t v = 0; v < 4; ++v)
      if (CDurationChunk* c = e->GetVoiceChunk(v); c && c->AsStaffStem())
        for (CNoteChunk* n : c->AsStaffStem()->GetNotes())
          out << " v" << v << ":" << n->GetPitchWord() << "/" << n->GetAccidental() << "=" << n->GetMidiKey(false);
  }
  return out.str();
}

// A builder's changes lie at its event or after it, so a batch brings the context up to date
// from there on only. After every note or rest added (measures with a key signature, with a
// clef change half-way, a later voice's notes put between an earlier voice's, accidentals that
// reach later notes), the context so brought up to date is the context a pass over the whole
// measure gives, and the measure ends as when the notes are added one at a time.
TEST_F(ContentTest, ContextBroughtUpToDateFromAChangeIsTheWholeMeasuresContext) {
  struct Add {
    int32_t key;  // -1: a rest
    double fraction;
    int32_t bits;
    int32_t voice;
  };
  struct Case {
    int32_t clefAtHalf;  // clef kind inserted at the middle of the bar, 0: none
    std::vector<Add> adds;
  };
  // Each voice is filled from the start of the bar on, as the conversion fills it.
  const Case cases[] = {
      {0,
       {{66, 0.0, 128, 0}, {64, 0.25, 128, 0}, {65, 0.5, 128, 0}, {-1, 0.75, 128, 0}, {61, 0.0, 64, 1},
        {63, 0.125, 64, 1}, {66, 0.25, 64, 1}, {68, 0.375, 64, 1}, {68, 0.5, 64, 1}, {67, 0.625, 64, 1},
        {69, 0.75, 64, 1}, {64, 0.875, 64, 1}}},
      {CClefChunk::kBass,
       {{66, 0.0, 128, 0}, {66, 0.25, 128, 0}, {42, 0.5, 128, 0}, {54, 0.75, 128, 0}, {70, 0.0, 128, 1},
        {-1, 0.25, 128, 1}, {56, 0.5, 64, 1}, {44, 0.625, 64, 1}, {42, 0.75, 64, 1}, {43, 0.875, 64, 1},
        {45, 0.5, 256, 2}}},
      {CClefChunk::kAlto,
       {{61, 0.0, 64, 0}, {61, 0.125, 64, 0}, {62, 0.25, 64, 0}, {63, 0.375, 64, 0}, {60, 0.5, 64, 0},
        {61, 0.625, 64, 0}, {63, 0.75, 64, 0}, {62, 0.875, 64, 0}, {62, 0.0, 512, 1}}},
  };
  const int32_t count = static_cast<int32_t>(std::size(cases));
  ConvertNotes({{60, 1920 * (2 * count - 1), 1920}}, 3, 4, 2, 2 * count, KeySig(0, -3));
  for (int32_t c = 0; c < count; ++c) {
    const Case& test = cases[static_cast<size_t>(c)];
    CMeasure* single = Measure(2 * c);
    CMeasure* batched = Measure(2 * c + 1);
    for (CMeasure* m : {single, batched}) {
      m->DeleteVerticalEventsUndoable(nullptr);
      if (test.clefAtHalf) {
        CClefChunk* clef =
            score_tree::InsertClefUndoable(nullptr, m, CMeasure::kBarEnd / 2, score_tree::NewObjectId(nullptr, *m));
        ASSERT_NE(clef, nullptr);
        clef->SetKindUndoable(nullptr, test.clefAtHalf);
      }
    }
    auto add = [](CMeasure& m, const Add& a) {
      return a.key < 0 ? score_tree::AddRestAtBarFractionUndoable(m, nullptr, a.fraction, a.bits, a.voice) != nullptr
                       : score_tree::AddNoteAtBarFractionUndoable(m, nullptr, a.key, a.fraction, a.bits, a.voice) !=
                             nullptr;
    };
    for (const Add& a : test.adds) ASSERT_TRUE(add(*single, a)) << c;
    {
      CMeasure::BatchScope batch(*batched);
      for (size_t i = 0; i < test.adds.size(); ++i) {
        ASSERT_TRUE(add(*batched, test.adds[i])) << c << " " << i;
        batched->ApplyPendingContext();
        const std::string fromTheChange = Context(batched);
        batched->ApplyClefAndKeyContext();  // no change declared: the whole measure
        ASSERT_TRUE(batched->IsContextPending());
        batched->ApplyPendingContext();
        EXPECT_EQ(fromTheChange, Context(batched)) << c << " " << i;
      }
    }
    EXPECT_EQ(Context(batched), Context(single)) << c;
    EXPECT_EQ(Describe(batched, true), Describe(single, true)) << c;
    const std::vector<CNoteChunk*> notes = NotesOf(single);
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](CNoteChunk* n) { return n->GetAccidental() != 0; })) << c;
  }
}

// The placement of a measure: each voice's offset, seconds and overhang, each head's side and
// each accidental's offset.
std::string Placement(const CMeasure* measure) {
  std::ostringstream out;
  std::vector<CVerticalEventChunk*> events;
  measure->CollectVerticalEvents(events);
  for (CVerticalEventChunk* e : events) {
    out << "|" << e->GetTime();
    for (int32_t v = 0; v < 4; ++v) {
      CDurationChunk* c = e->GetVoiceChunk(v);
      if (!c) continue;
      out << " v" << v << ":x" << c->GetHorizontalOffset() << "o" << c->GetLeftOverhang();
      if (CStemChunk* stem = c->AsStaffStem()) {
        out << (stem->HasSeconds() ? "s" : "") << "[";
        for (CNoteChunk* n : stem->GetNotes()) {
          out << (n->IsHeadOnLeft() ? "L" : "R");
          if (n->GetAccidental()) out << "a" << n->GetAccidentalOffset();
          out << "h" << n->GetHeadOffset() << " ";
        }
        out << "]";
      }
    }
  }
  return out.str();
}

// Chords with seconds in two voices of one event, with accidentals: in a batch, heads, voices
// and accidentals are placed once at the end, exactly where adding the notes one at a time
// puts them; a read while the batch is open sees the placement of the notes so far.
TEST_F(ContentTest, PlacementOfNotesAddedInABatchIsThePlacementOfNotesAddedOneAtATime) {
  ConvertNotes({{60, 5760, 1920}}, 0, 4, 2, 4);
  const NoteAdd adds[] = {{64, 0.0, 128, 0},  {65, 0.0, 128, 0},  {67, 0.0, 128, 0},  {62, 0.0, 128, 1},
                          {63, 0.0, 128, 1},  {61, 0.25, 128, 0}, {62, 0.25, 128, 0}, {66, 0.25, 128, 1},
                          {68, 0.25, 128, 1}, {70, 0.5, 256, 0},  {71, 0.5, 256, 0},  {69, 0.5, 256, 0},
                          {58, 0.5, 256, 1},  {57, 0.5, 256, 1},  {56, 0.5, 256, 1}};
  CMeasure* single = Measure(0);
  CMeasure* batched = Measure(1);
  CMeasure* readInBatch = Measure(2);
  for (CMeasure* m : {single, batched, readInBatch}) m->DeleteVerticalEventsUndoable(nullptr);
  ASSERT_TRUE(AddNotes(*single, adds));
  {
    CMeasure::BatchScope batch(*batched);
    ASSERT_TRUE(AddNotes(*batched, adds));
    EXPECT_TRUE(score_model::IsLayoutDeferred());
    EXPECT_TRUE(score_model::g_layoutPending);
  }
  EXPECT_FALSE(score_model::IsLayoutDeferred());
  EXPECT_FALSE(score_model::g_layoutPending);
  const std::string wanted = Placement(single);
  EXPECT_NE(wanted.find("L"), std::string::npos);
  EXPECT_NE(wanted.find(":x4"), std::string::npos);  // a voice moved aside
  EXPECT_NE(wanted.find("a-"), std::string::npos);   // an accidental moved in front
  EXPECT_EQ(Placement(batched), wanted);
  EXPECT_EQ(Describe(batched, true), Describe(single, true));
  // Read half-way (the reads place what is marked), then the rest of the notes.
  {
    CMeasure::BatchScope batch(*readInBatch);
    ASSERT_TRUE(AddNotes(*readInBatch, std::span(adds).first(7)));
    const std::string before = Placement(readInBatch);
    EXPECT_FALSE(score_model::g_layoutPending);
    ASSERT_TRUE(AddNotes(*readInBatch, std::span(adds).subspan(7)));
    EXPECT_NE(before, Placement(readInBatch));
  }
  EXPECT_EQ(Placement(readInBatch), wanted);
}

// An event places a lone stem or rest without accidentals itself; every event comes out as
// the skyline places it, whatever offsets were there before.
TEST_F(ContentTest, EveryEventIsPlacedAsTheSkylinePlacesIt) {
  ConvertNotes({{60, 0, 480}, {61, 480, 240}, {62, 480, 240}, {64, 960, 480}, {66, 960, 480}, {67, 1440, 480},
                {48, 1920, 960}, {52, 1920, 960}, {54, 2400, 480}},
               3, 4, 2, 2);
  auto scramble = [](CVerticalEventChunk* e) {
    for (int32_t v = 0; v < 4; ++v)
      if (CDurationChunk* c = e->GetVoiceChunk(v)) {
        c->SetHorizontalOffset(7);
        if (CStemChunk* stem = c->AsStaffStem())
          for (CNoteChunk* n : stem->GetNotes()) n->SetAccidentalOffset(-7);
      }
  };
  int32_t lone = 0, several = 0;
  for (int32_t column = 0; column < 2; ++column) {
    CMeasure* measure = Measure(column);
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* e : events) (e->CountVoices() == 1 ? lone : several) += 1;
    for (CVerticalEventChunk* e : events) {
      scramble(e);
      score_model::SkylineEventView view(*e);
      cant::render::CVerticalSkyline(view).Run();
    }
    const std::string bySkyline = Placement(measure);
    for (CVerticalEventChunk* e : events) {
      scramble(e);
      e->Relayout();
    }
    EXPECT_EQ(Placement(measure), bySkyline) << column;
  }
  EXPECT_GT(lone, 2);
  EXPECT_GT(several, 0);
}

// A stem, its event and a whole measure's events may go while their placement waits.
TEST_F(ContentTest, ChunksDeletedWhileTheirPlacementWaitsLeaveNothingBehind) {
  ConvertNotes({{60, 0, 1920}}, 0, 4, 2, 1);
  CMeasure* measure = Measure(0);
  measure->DeleteVerticalEventsUndoable(nullptr);
  {
    score_model::DeferredLayoutScope outer;
    CMeasure::BatchScope batch(*measure);
    CNoteChunk* a = score_tree::AddNoteAtBarFractionUndoable(*measure, nullptr, 60, 0.0, 128, 0);
    CNoteChunk* b = score_tree::AddNoteAtBarFractionUndoable(*measure, nullptr, 62, 0.0, 128, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    b->GetStem()->DetachFromVerticalEvent(true);  // the stem goes, its event stays marked
    ASSERT_NE(score_tree::AddNoteAtBarFractionUndoable(*measure, nullptr, 64, 0.5, 128, 0), nullptr);
    measure->DeleteVerticalEventsUndoable(nullptr);  // every event goes
    ASSERT_NE(score_tree::AddNoteAtBarFractionUndoable(*measure, nullptr, 65, 0.25, 512, 0), nullptr);
  }
  EXPECT_FALSE(score_model::g_layoutPending);
  EXPECT_EQ(Describe(measure, true), "|8192 v0:N2@557057");
}

TEST_F(ContentTest, SingleNoteValues) {
  for (int32_t v : {0, 4, 32, 128, 192, 224, 384, 512, 1024, 1536}) EXPECT_TRUE(IsSingleNoteValue(v)) << v;
  for (int32_t v : {160, 320, 640, 5, 100}) EXPECT_FALSE(IsSingleNoteValue(v)) << v;
  EXPECT_EQ(AlignDownToGrid(100, 200, 64), (std::pair<int32_t, int32_t>{64, 256}));
  EXPECT_EQ(AlignUpToGrid(100, 64), 128);
  EXPECT_EQ(AlignUpToGrid(128, 64), 128);
}

}  // namespace
}  // namespace toscore_test
