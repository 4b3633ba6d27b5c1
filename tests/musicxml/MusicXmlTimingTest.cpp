// Imported scores keep the pitch and the time of every note the file writes: the corpus files
// staff by staff, and small files of the cases that went wrong (octave lines over notes of the
// other staff, nested tuplets, voices that start late or leave gaps, short bars, composite
// time signatures, tablature staves, compressed files).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/RuzStream.h"
#include "files/musicxml/XmlDocument.h"
#include "musicxml/MusicXmlMeasure.h"
#include "musicxml/MusicXmlTestSupport.h"
#include "score/model/TabulatureChunks.h"
#include "score/spanning/TupletChunk.h"

using namespace mxl_test;

namespace {

// A note: step, octave, duration, type and more children (voice, staff, notations ...).
std::string TimedNote(const std::string& step, int octave, int duration, const std::string& type,
                      const std::string& extra = "") {
  // The children are joined in a fixed order and without escaping, with `extra` last, after the
  // type. A note gets no voice or staff unless the caller puts them into `extra`, and nothing here
  // checks that `duration` agrees with `type`: that depends on the divisions of the bar the note
  // goes into.
  return "<note><pitch><step>" + step + "</step><octave>" + std::to_string(octave) + "</octave></pitch><duration>" +
         std::to_string(duration) + "</duration><type>" + type + "</type>" + extra + "</note>";
}
std::string VoiceStaff(int voice, int staff) {
  // Staves count from 1 in the file but from 0 in the imported grid, so a note of VoiceStaff(5, 2)
  // is looked for in row 1.
  return "<voice>" + std::to_string(voice) + "</voice><staff>" + std::to_string(staff) + "</staff>";
}
// Divisions count per quarter, so a bar of this 4/4 lasts 4 * `divisions`: PianoAttributes(8)
// gives bars of 32, the length that Backup(32) takes back before the lower staff is written.
std::string PianoAttributes(int divisions) {
  return "<attributes><divisions>" + std::to_string(divisions) +
         "</divisions><time><beats>4</beats><beat-type>4</beat-type></time><staves>2</staves>"
         "<clef number=\"1\"><sign>G</sign><line>2</line></clef><clef number=\"2\"><sign>F</sign><line>4</line></clef>"
         "</attributes>";
}
// Moves the writing position back, in divisions, so that the next voice or staff starts at an
// earlier time. To return to the start of the bar the duration must equal the sum of what was
// written since, not counting chord notes.
std::string Backup(int duration) { return "<backup><duration>" + std::to_string(duration) + "</duration></backup>"; }
// Writes no voice element, so the gap belongs to no voice by name and the importer has to work out
// whose rest it is.
std::string Forward(int duration) { return "<forward><duration>" + std::to_string(duration) + "</duration></forward>"; }
std::string Parts(const std::vector<std::string>& parts) {
  // Each part's id, P1, P2 and so on, is written twice, in the part list and on the body. The two
  // must agree, because the id is what ties a body to its entry. The strings in `parts` are whole
  // measures and are inserted as they stand.
  std::string list, body;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string id = "P" + std::to_string(i + 1);
    list += "<score-part id=\"" + id + "\"><part-name>" + id + "</part-name></score-part>";
    body += "<part id=\"" + id + "\">" + parts[i] + "</part>";
  }
  return "<?xml version=\"1.0\"?><score-partwise><part-list>" + list + "</part-list>" + body + "</score-partwise>";
}

std::string TupletNote(const std::string& step, int octave, int duration, int actual, int normal,
                       const std::string& notations = "") {
  // The type stays an eighth whatever the ratio is, so the caller passes the duration already
  // scaled: at 30 divisions an eighth is 15, which 3:2 turns into 10. Inside nested brackets
  // `actual` and `normal` are the products of both ratios, as a time modification describes the
  // note and not one bracket.
  return TimedNote(step, octave, duration, "eighth",
                   "<voice>1</voice><time-modification><actual-notes>" + std::to_string(actual) +
                       "</actual-notes><normal-notes>" + std::to_string(normal) + "</normal-notes></time-modification>" +
                       (notations.empty() ? "" : "<notations>" + notations + "</notations>"));
}
// A 3:2 bracket of eighths whose second place holds a 5:2 bracket of eighths (each 1/30 of a
// whole); the inner bracket says its numbers or leaves them to the time modification.
std::string NestedBar(bool innerNumbers) {
  // Without its own numbers the inner ratio follows only from dividing the time modifications:
  // 15:4 inside 3:2 leaves 15/3 = 5 and 4/2 = 2, so 5:2.
  const std::string inner =
      innerNumbers ? "<tuplet number=\"2\" type=\"start\"><tuplet-actual><tuplet-number>5</tuplet-number></tuplet-actual>"
                     "<tuplet-normal><tuplet-number>2</tuplet-number></tuplet-normal></tuplet>"
                   : "<tuplet number=\"2\" type=\"start\"/>";
  // The durations are 10 + 10 + 5 * 4 + 10 + 10 = 60, a full 2/4 bar at 30 divisions. The inner
  // five last 20, as long as two of the outer notes. The tuplet numbers 1 and 2 pair each stop
  // with its start while both brackets are open.
  return TupletNote("G", 4, 10, 3, 2, "<tuplet number=\"1\" type=\"start\"/>") + TupletNote("A", 4, 10, 3, 2) +
         TupletNote("B", 4, 4, 15, 4, inner) + TupletNote("C", 5, 4, 15, 4) + TupletNote("D", 5, 4, 15, 4) +
         TupletNote("E", 5, 4, 15, 4) + TupletNote("F", 5, 4, 15, 4, "<tuplet number=\"2\" type=\"stop\"/>") +
         TupletNote("G", 5, 10, 3, 2) + TupletNote("A", 5, 10, 3, 2, "<tuplet number=\"1\" type=\"stop\"/>");
}

// Builds one 4/4 bar of 8 divisions for a notes staff and a tablature staff. Only the first bar
// carries attributes, so a later bar has to take its clefs, line count and tuning from the bar
// before it.
std::string GuitarBar(bool first) {
  const auto tab = [](const std::string& step, int octave, int duration, const std::string& type, int string,
                      int fret, bool chord = false, int voice = 5) {
    // The chord element comes before the pitch; such a note shares the onset of the note before it
    // and does not move the writing position on, so it is left out when a Backup is summed.
    return "<note>" + std::string(chord ? "<chord/>" : "") + "<pitch><step>" + step + "</step><octave>" +
           std::to_string(octave) + "</octave></pitch><duration>" + std::to_string(duration) + "</duration>" +
           VoiceStaff(voice, 2) + "<type>" + type + "</type><notations><technical><string>" + std::to_string(string) +
           "</string><fret>" + std::to_string(fret) + "</fret></technical></notations></note>";
  };
  std::string tuning;
  const char* steps[] = {"E", "A", "D", "G", "B", "E"};
  const int octaves[] = {2, 2, 3, 3, 3, 4};
  for (int line = 1; line <= 6; ++line)
    tuning += "<staff-tuning line=\"" + std::to_string(line) + "\"><tuning-step>" + steps[line - 1] +
              "</tuning-step><tuning-octave>" + std::to_string(octaves[line - 1]) + "</tuning-octave></staff-tuning>";
  // With 2 divisions a quarter, a quarter lasts 2, an eighth 1 and a half 4, which are the
  // durations used below.
  const std::string attributes =
      first ? "<attributes><divisions>2</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
              "<staves>2</staves><clef number=\"1\"><sign>G</sign><line>2</line><clef-octave-change>-1"
              "</clef-octave-change></clef><clef number=\"2\"><sign>TAB</sign><line>5</line></clef>"
              "<staff-details number=\"2\"><staff-lines>6</staff-lines>" + tuning + "</staff-details></attributes>"
            : "";
  // Three layers share the bar: voice 1 on the notes staff, then voices 5 and 6 on the tablature
  // staff. The first two hold 2 + 1 + 1 + 4 = 8 and the last 4 + 4 = 8, so Backup(8) goes back to
  // the bar's start both times. The chord's E4 adds nothing to the sum.
  return attributes + TimedNote("E", 3, 2, "quarter", VoiceStaff(1, 1)) + TimedNote("G", 3, 1, "eighth", VoiceStaff(1, 1)) +
         TimedNote("A", 3, 1, "eighth", VoiceStaff(1, 1)) + TimedNote("C", 4, 4, "half", VoiceStaff(1, 1)) +
         "<note><chord/><pitch><step>E</step><octave>4</octave></pitch><duration>4</duration>" + VoiceStaff(1, 1) +
         "<type>half</type></note>" + Backup(8) + tab("E", 3, 2, "quarter", 4, 2) + tab("G", 3, 1, "eighth", 3, 0) +
         tab("A", 3, 1, "eighth", 3, 2) + tab("C", 4, 4, "half", 2, 1) + tab("E", 4, 4, "half", 1, 0, true) +
         Backup(8) + tab("E", 2, 4, "half", 6, 0, false, 6) + tab("A", 2, 4, "half", 5, 0, false, 6);
}

// The name is also the key that CaseXml looks up and, with its spaces replaced, the name of the
// generated test. It therefore has to be unique and made of letters, digits and spaces.
struct TimingCase {
  const char* name;
  std::string xml;
  bool fullVoices = true;  // every voice fills its bar (no bar to be marked for its rhythm)
};

std::vector<TimingCase> TimingCases() {
  const std::string beamed = "<beam number=\"1\">continue</beam>";
  // At 8 divisions a quarter a 32nd lasts 1, so this C6 and the seven notes of the loop fill the
  // first beat. They stay in voice 1 and in one beam while the staff changes from 1 to 2 after the
  // first note.
  std::string run = TimedNote("C", 6, 1, "32nd", VoiceStaff(1, 1) + "<beam number=\"1\">begin</beam>");
  const char* steps[] = {"G", "E", "C", "G", "E", "C", "A"};
  const int octaves[] = {5, 5, 5, 4, 4, 4, 3};
  for (int i = 0; i < 7; ++i)
    run += TimedNote(steps[i], octaves[i], 1, "32nd",
                     VoiceStaff(1, 2) + (i == 6 ? "<beam number=\"1\">end</beam>" : beamed));
  // The direction names staff 1, so the line belongs to the upper staff even while notes of the
  // lower one are written under it. "down" opens the line and "stop" closes it, both with number
  // 1.
  const auto octaveShift = [](const char* type) {
    return "<direction><direction-type><octave-shift type=\"" + std::string(type) +
           "\" size=\"8\" number=\"1\"/></direction-type><staff>1</staff></direction>";
  };
  // Adds a note to the chord that the preceding dotted half in voice 5 began. The duration of 3
  // fits divisions of 1 only.
  const auto chordNote = [](const std::string& step, int octave) {
    return "<note><chord/><pitch><step>" + step + "</step><octave>" + std::to_string(octave) +
           "</octave></pitch><duration>3</duration>" + VoiceStaff(5, 2) + "<type>half</type><dot/></note>";
  };
  // The duration of 1 is a quarter only at 1 division a quarter, as `fourFour` declares. No staff
  // is named, which suits parts of a single staff.
  const auto quarters = [](int count, const std::string& step, int octave) {
    std::string notes;
    for (int i = 0; i < count; ++i) notes += TimedNote(step, octave, 1, "quarter", "<voice>1</voice>");
    return notes;
  };
  // Writes half a bar of 4/4 at 2 divisions a quarter. `last` is the beam value of the fourth
  // note: "end" closes the beam, while "continue" leaves it open when the staff's notes go on.
  const auto eighths = [](const std::string& octave, int staff, const char* last) {
    std::string notes;
    const char* steps[] = {"C", "D", "E", "F"};
    for (int i = 0; i < 4; ++i)
      notes += TimedNote(steps[i], std::stoi(octave), 1, "eighth",
                         VoiceStaff(1, staff) + "<beam number=\"1\">" + (i == 0 ? "begin" : i == 3 ? last : "continue") +
                             "</beam>");
    return notes;
  };
  // Goes into the first bar of a part only; the bars after it keep its time, clef and divisions.
  const std::string fourFour =
      "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
      "<clef><sign>G</sign><line>2</line></clef></attributes>";
  // The durations of a row have to add up by hand. At 2 divisions a quarter, for example, 3/8 +
  // 2/8 + 3/4 is 3 + 2 + 6 = 11 and 5+1 over 8 is 6, which the notes 3 + 2 + 6 and 2 + 4 fill
  // exactly. A wrong sum would mark the bar's rhythm and fail a case whose `fullVoices` is true.
  return {
      // An 8va line of the upper staff over a run of 32nds beamed from it into the lower staff:
      // the notes of both staves on its stems sound where the file writes them.
      {"octave line over notes of the other staff",
       Parts({"<measure>" + PianoAttributes(8) + octaveShift("down") + run +
              TimedNote("C", 6, 8, "quarter", VoiceStaff(1, 1)) + TimedNote("E", 6, 8, "quarter", VoiceStaff(1, 1)) +
              TimedNote("G", 6, 8, "quarter", VoiceStaff(1, 1)) + octaveShift("stop") + Backup(32) +
              TimedNote("C", 3, 32, "whole", VoiceStaff(5, 2)) + "</measure>"})},
      // A 5:2 bracket inside a 3:2 bracket, with and without its own numbers.
      {"nested tuplets",
       Parts({"<measure><attributes><divisions>30</divisions><time><beats>2</beats><beat-type>4</beat-type></time>"
              "<clef><sign>G</sign><line>2</line></clef></attributes>" +
              NestedBar(true) + "</measure><measure>" + NestedBar(false) + "</measure>"})},
      // The lower staff's voices start late and leave a gap (forwards without a voice): a
      // chord of six notes on the second beat, and two quarters after a beat of nothing.
      {"voices of the other staff that start late",
       Parts({"<measure>" + PianoAttributes(1) + TimedNote("C", 5, 1, "quarter", VoiceStaff(1, 1)) +
              TimedNote("D", 5, 1, "quarter", VoiceStaff(1, 1)) + TimedNote("E", 5, 1, "quarter", VoiceStaff(1, 1)) +
              TimedNote("F", 5, 1, "quarter", VoiceStaff(1, 1)) + Backup(4) + Forward(1) +
              TimedNote("C", 2, 3, "half", VoiceStaff(5, 2) + "<dot/>") + chordNote("G", 2) + chordNote("C", 3) +
              chordNote("E", 3) + chordNote("G", 3) + chordNote("C", 4) + Backup(4) +
              TimedNote("C", 2, 1, "quarter", VoiceStaff(6, 2)) + Forward(1) +
              TimedNote("E", 2, 1, "quarter", VoiceStaff(6, 2)) + TimedNote("G", 2, 1, "quarter", VoiceStaff(6, 2)) +
              "</measure>"})},
      // Bars of two beats in 4/4 play two beats, unless another part fills the bar.
      {"short bars",
       Parts({"<measure>" + fourFour + quarters(2, "A", 4) + "</measure><measure>" + quarters(4, "B", 4) +
                  "</measure><measure>" + quarters(2, "C", 5) + "</measure><measure>" + quarters(4, "D", 5) +
                  "</measure>",
              "<measure>" + fourFour + quarters(2, "A", 3) + "</measure><measure>" + quarters(4, "B", 3) +
                  "</measure><measure>" + TimedNote("C", 4, 4, "whole", "<voice>1</voice>") + "</measure><measure>" +
                  quarters(4, "D", 4) + "</measure>"}),
       false},
      // 3/8 + 2/8 + 3/4 and 5+1 over 8: bars as long as the sums.
      {"composite time signatures",
       Parts({"<measure><attributes><divisions>2</divisions><time><beats>3</beats><beat-type>8</beat-type><beats>2"
              "</beats><beat-type>8</beat-type><beats>3</beats><beat-type>4</beat-type></time><clef><sign>G</sign>"
              "<line>2</line></clef></attributes>" +
              TimedNote("C", 5, 3, "quarter", "<dot/>") + TimedNote("D", 5, 2, "quarter") +
              TimedNote("E", 5, 6, "half", "<dot/>") + "</measure><measure><attributes><time><beats>5+1</beats>"
              "<beat-type>8</beat-type></time></attributes>" +
              TimedNote("F", 5, 2, "quarter") + TimedNote("G", 5, 4, "half") + "</measure>"})},
      // Both staves in voice 1; the upper staff's beam is never ended: the lower staff's
      // "begin" starts a beam of its own on its own staff.
      {"a beam the file leaves open",
       Parts({"<measure>" + PianoAttributes(2) + eighths("5", 1, "continue") +
              TimedNote("G", 5, 4, "half", VoiceStaff(1, 1)) + Backup(8) + eighths("3", 2, "end") +
              TimedNote("G", 3, 4, "half", VoiceStaff(1, 2)) + "</measure>"})},
      // A guitar: notes staff and tablature staff, with a chord on each.
      {"guitar with tablature", Parts({"<measure>" + GuitarBar(true) + "</measure><measure>" + GuitarBar(false) +
                                       "</measure>"})},
  };
}

// Finds a case by its exact name, so renaming a row means changing the tests that ask for it; an
// unknown name gives an empty string.
std::string CaseXml(const std::string& name) {
  for (const TimingCase& c : TimingCases())
    if (name == c.name) return c.xml;
  return {};
}

// The parameter is an index into TimingCases(), not the case itself, so the list is built anew for
// each run and must come out the same each time.
class MusicXmlTimingCase : public ::testing::TestWithParam<size_t> {};

// Reads the same text twice, once through the import and once through WrittenNotesInText, and
// matches the two lists staff by staff. No expected pitches or times are kept in the cases.
TEST_P(MusicXmlTimingCase, EveryNoteAtTheFilesPitchAndOnset) {
  const TimingCase c = TimingCases()[GetParam()];
  SCOPED_TRACE(c.name);
  auto imported = ImportText(c.xml, Marks::Score);
  ASSERT_EQ(imported->result, 1) << imported->error;
  const auto written = WrittenNotesInText(c.xml);
  const auto counts = CountRightNotes(written, ImportedNotes(*imported->part));
  ASSERT_EQ(counts.size(), written.size());
  for (size_t row = 0; row < counts.size(); ++row) {
    // Without this a staff on which nothing was found would pass the next check as 0 of 0.
    EXPECT_GT(counts[row].written, 0) << row;
    // The three counts must be equal, so a missing note, a note at a wrong pitch or time and a
    // surplus note each fail: a staff of 8 written notes that imports as 9 is wrong even if 8 of
    // them match.
    EXPECT_EQ(counts[row], (StaffCount{counts[row].written, counts[row].written, counts[row].written}))
        << "staff " << row << ": " << CountsText(counts);
  }
  // No bar is marked as failing its rhythm.
  if (!c.fullVoices) return;
  // A grid row is a staff and a column is a bar, so the loops visit each bar of each staff,
  // including those of a second part.
  CSystemManager* grid = imported->Grid();
  for (int32_t row = 0; row < grid->GetStaffCount(); ++row)
    for (int32_t column = 0; column < grid->GetSystemCount(); ++column)
      EXPECT_FALSE(imported->Measure(row, column)->HasRhythmError()) << row << " " << column;
}

// The range ends at the size of the list, so a new row in TimingCases() becomes a test without a
// change here.
INSTANTIATE_TEST_SUITE_P(Fixtures, MusicXmlTimingCase, ::testing::Range<size_t>(0, TimingCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = TimingCases()[info.param].name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "short bars" becomes "short_bars". Other punctuation in a
                           // case name would not be replaced.
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// The two bars hold the same notes; only the first writes the inner bracket's numbers. The same
// expectations for both show that the ratio is worked out correctly from the time modifications
// too.
TEST(MusicXmlTiming, NestedTupletsGiveEachBracketItsOwnRatio) {
  auto imported = ImportText(CaseXml("nested tuplets"), Marks::Score);
  ASSERT_EQ(imported->result, 1);
  for (int32_t column = 0; column < 2; ++column) {
    auto events = imported->Events(0, column);
    // Four outer and five inner notes. Events 2 to 6 are the inner ones, so event 2 is the first
    // inside the 5:2 bracket and event 7 the first after it.
    ASSERT_EQ(events.size(), 9u);
    // Inner notes: an eighth of 5:2 within 3:2, 1/30 of a whole; outer notes 1/12.
    EXPECT_NEAR(StemOf(events[2])->GetDuration(true), 172032 / 30, 2) << column;
    // A whole note is 172032 units. An eighth, 21504, times 2/3 is exactly 14336, so this is
    // compared exactly; a further 2/5 gives 5734.4, which no integer holds, hence the tolerance of
    // 2 on the inner notes.
    EXPECT_EQ(StemOf(events[7])->GetDuration(true), 172032 / 12) << column;
  }
  // The outer bracket stands above the inner one (their numbers apart).
  std::vector<CTupletChunkData*> brackets;
  // The staff's list can hold other kinds of spanning marks, so the cast picks out the tuplets.
  for (CScoreObject* mark : imported->Grid()->GetStaff(0)->GetSpanningMarks())
    if (auto* tuplet = dynamic_cast<CTupletChunkData*>(mark)) brackets.push_back(tuplet);
  // Two brackets in each of two bars. The loop below reads them in pairs and would step past the
  // end with an odd number.
  ASSERT_EQ(brackets.size(), 4u);
  for (size_t i = 0; i < brackets.size(); i += 2) {
    // The two brackets of a bar are expected next to each other in the list, but either may come
    // first; the count of 3 tells which is the outer one.
    const auto* outer = brackets[i]->GetActualCount() == 3 ? brackets[i] : brackets[i + 1];
    const auto* inner = outer == brackets[i] ? brackets[i + 1] : brackets[i];
    EXPECT_EQ(inner->GetActualCount(), 5);
    EXPECT_EQ(inner->GetNormalCount(), 2);
    EXPECT_GT(outer->GetParam(0), inner->GetParam(0));
    EXPECT_GT(outer->GetParam(1), inner->GetParam(1));
  }
}

TEST(MusicXmlTiming, ShortBarsLastWhatTheyHoldAndTablatureStavesKeepTheirLines) {
  auto bars = ImportText(CaseXml("short bars"), Marks::Score);
  ASSERT_EQ(bars->result, 1);
  std::vector<bool> metric;
  for (int32_t column = 0; column < bars->Grid()->GetSystemCount(); ++column)
    metric.push_back(bars->Grid()->GetSystem(column)->GetPerformanceFlag());
  // Bar 1 has two quarters in both parts and so lasts two beats: false. Bar 3 has two quarters in
  // the first part, but the second part's whole note fills it, so it keeps the length of its time
  // signature like the full bars 2 and 4.
  EXPECT_EQ(metric, (std::vector<bool>{false, true, true, true}));

  auto guitar = ImportText(CaseXml("guitar with tablature"), Marks::Score);
  ASSERT_EQ(guitar->result, 1);
  // Column 1 is the second bar, which has no attributes, so the 5 and 6 lines must have been
  // carried over from the first bar. Row 1 is the tablature staff.
  EXPECT_EQ(guitar->Measure(0, 1)->GetLineCount(), 5);
  EXPECT_EQ(guitar->Measure(1, 1)->GetLineCount(), 6);
  EXPECT_TRUE(guitar->Grid()->GetStaff(1)->IsTablatureStaff());
}

TEST(MusicXmlTiming, CompressedMusicXmlUnderAnyNameIsNotRead) {
  // The length of 8 is needed because the literal contains zero bytes: without it the string would
  // end at the first of them, after five characters. The import gets the text alone, so it can
  // recognise the archive only by its content.
  const std::string zip = std::string("PK\x03\x04\x14\x00\x06\x00", 8) + "META-INF/container.xml";
  auto imported = ImportText(zip);
  EXPECT_EQ(imported->result, 0);
  EXPECT_NE(imported->error.find("compressed MusicXML"), std::string::npos) << imported->error;
}

TEST(MusicXmlTiming, CorpusNotesAtTheirPitchAndOnset) {
  // Right notes per staff.
  const std::map<std::string, std::string> expected = {
      {"01e-Pitches-ParenthesizedAccidentals.xml", "16/16"},
      {"02d-Rests-Multimeasure-TimeSignatures.xml", "1/1"},
      {"03f-Rhythm-Forward.xml", "3/3"},
      {"11b-TimeSignatures-NoTime.xml", "3/3 3/3"},
      {"11d-TimeSignatures-ComplexMultiple.xml", "11/11"},
      {"12b-Clefs-NoKeyOrClef.xml", "2/2"},
      {"13e-KeySignatures-Cancel.xml", "5/5"},
      {"21a-Chord-Basic.xml", "2/2"},
      {"24d-AfterGrace.xml", "2/2"},
      {"32d-Arpeggio.xml", "18/18"},
      {"41e-StaffGroups-InstrumentNames-Linebroken.xml", "22/22"},
      {"41g-StaffGroups-NestingOrder.xml", "0/0 0/0 0/0 0/0 0/0 0/0 0/0 0/0"},
      {"43b-MultiStaff-DifferentKeys.xml", "1/1 1/1"},
      {"45i-Repeats-Nested.xml", "7/7"},
      {"46e-PickupMeasure-SecondVoiceStartsLater.xml", "5/5"},
      {"61e-Lyrics-Chords.xml", "8/8"},
      {"71a-Chordnames.xml", "8/8"},
      {"71d-ChordsFrets-Multistaff.xml", "8/8 8/8"},
      {"72c-TransposingInstruments-Change.xml", "3/3"},
      {"74a-FiguredBass.xml", "5/5"},
  };
  std::map<std::string, std::string> table;
  // The folder is listed and the table is not, so an .xml file added there without a row in
  // `expected` fails the comparison, as does a row whose file has gone. The listing has no fixed
  // order; the map sorts it by name.
  for (const auto& entry : std::filesystem::directory_iterator(DataFile("").parent_path())) {
    if (entry.path().extension() != ".xml") continue;
    const std::string name = entry.path().filename().string();
    auto imported = ImportFile(name, Marks::Score);
    // A file that does not import ends the whole test here, before the table is compared, whereas
    // wrong notes only change that file's line.
    ASSERT_EQ(imported->result, 1) << name;
    const auto written = WrittenNotes(entry.path().string());
    const auto counts = CountRightNotes(written, ImportedNotes(*imported->part));
    table[name] = CountsText(counts);
    // MXL_DUMP=1 prints the notes of every staff that is not all right.
    if (std::getenv("MXL_DUMP")) {
      const auto have = ImportedNotes(*imported->part);
      for (size_t r = 0; r < counts.size(); ++r) {
        // The number of imported notes is compared as well, so a staff whose written notes are all
        // right but which has extra ones is still printed.
        if (counts[r].right == counts[r].written && counts[r].imported == counts[r].written) continue;
        std::printf("%s staff %zu\n  file:", name.c_str(), r);
        // Either list may have fewer staves than `counts`, so each is checked before it is
        // indexed. A note prints as its key, then @ and its onset.
        if (r < written.size())
          for (const NoteAt& n : written[r]) std::printf(" %d@%.4f", n.key, n.onset);
        std::printf("\n  score:");
        if (r < have.size())
          for (const NoteAt& n : have[r]) std::printf(" %d@%.4f", n.key, n.onset);
        std::printf("\n");
      }
    }
  }
  // Comparing the whole table after the loop shows the wrong lines of several files in one run.
  EXPECT_EQ(table, expected);
  for (const auto& [name, line] : table) std::printf("%-50s %s\n", name.c_str(), line.c_str());
}

// "Sound grace notes:" (0 on the beat, 1 before the beat).
constexpr uint32_t kGraceSetting = 8320;

// A grace note written after a note with steal-time-previous sounds at that note's end
// whatever the document's setting says, and the next note keeps its beat; a grace note
// without it sounds as the setting says. The grace byte 2 that marks it survives the
// score file.
TEST(MusicXmlTiming, AfterGraceNotesSoundAtTheEndOfTheNoteBefore) {
  struct Case {
    int setting;  // -1: the document does not hold the setting
    const char* grace;
    bool onTheBeat;  // the grace takes the beat of the note after it
  };
  // Each of the two grace forms meets the three states of the setting. Only a plain grace with
  // setting 0 takes the beat; a missing setting acts like 1, and steal-time-previous outweighs all
  // three.
  const Case cases[] = {
      {0, "<grace steal-time-previous=\"20\"/>", false}, {1, "<grace steal-time-previous=\"20\"/>", false},
      {-1, "<grace steal-time-previous=\"20\"/>", false}, {0, "<grace/>", true},
      {1, "<grace/>", false}, {-1, "<grace/>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.setting) + " " + c.grace);
    // The grace note has no duration, as it takes no time in the file: the two halves, 4 + 4 at 2
    // divisions a quarter, fill the bar alone, and the grace comes between them as event 1.
    const std::string xml = Parts(
        {"<measure><attributes><divisions>2</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
         "<clef><sign>G</sign><line>2</line></clef></attributes>" +
         TimedNote("E", 5, 4, "half", "<voice>1</voice>") + "<note>" + c.grace +
         "<pitch><step>G</step><octave>5</octave></pitch><voice>1</voice><type>16th</type></note>" +
         TimedNote("E", 5, 4, "half", "<voice>1</voice>") + "</measure>"});
    auto imported = ImportText(xml, Marks::Score, [&c](Imported& i) {
      if (c.setting < 0) return;
      i.document.Settings().CreatePreferenceSet(false);
      i.document.Settings().AddInt(kGraceSetting, false, c.setting);
    });
    ASSERT_EQ(imported->result, 1) << imported->error;
    const auto events = imported->Events(0, 0);
    ASSERT_EQ(events.size(), 3u);
    ASSERT_TRUE(events[1]->IsGrace());
    const bool after = std::string(c.grace).find("steal-time-previous") != std::string::npos;
    // The kind depends on the file alone: steal-time-previous gives kGraceAfter even when the
    // setting is 0. The setting matters only for the times checked below.
    EXPECT_EQ(events[1]->GetGraceKind(), after ? CVerticalEventChunk::kGraceAfter : CVerticalEventChunk::kGraceBefore);
    // The grace's length is asked of the event and not fixed here. It must be above 0, or the two
    // branches below would expect the same times and could not be told apart.
    const int32_t half = 172032 / 2, grace = events[1]->GetMaxDuration(true);
    ASSERT_GT(grace, 0);
    if (c.onTheBeat) {
      // The grace starts on the third beat, at 86016, and pushes the second half note later by its
      // own length; the first half note gives up nothing.
      EXPECT_EQ(events[1]->GetTime(), half);
      EXPECT_EQ(events[2]->GetTime(), half + grace);
      EXPECT_EQ(StemOf(events[0])->GetGraceReduction(), 0);
    } else {
      // The grace ends where the second half note begins, at 86016, and the first half note is
      // shortened by exactly that length.
      EXPECT_EQ(events[1]->GetTime(), half - grace);
      EXPECT_EQ(events[2]->GetTime(), half);
      EXPECT_EQ(StemOf(events[0])->GetGraceReduction(), grace);
    }
    // The grace byte goes into the event's record and comes back from it.
    RuzStreamWriter writer;
    // The record is read into a fresh event, so the kind can only come from the stream. ReadBody
    // has to take the fields in the order in which WriteBody puts them.
    events[1]->WriteBody(writer, false);
    auto reader = RuzStreamReader::FromWriter(writer);
    CVerticalEventChunk read(0);
    read.ReadBody(*reader);
    EXPECT_EQ(read.GetGraceKind(), events[1]->GetGraceKind());
  }
}

}  // namespace
