// Values a MusicXML file writes that no score holds: the import refuses the file with the
// place when nothing sound can be read in their place, and otherwise reads the nearest sound
// value and names it, with its place, in the one notice.
#include <algorithm>
#include <string>
#include <vector>

#include "musicxml/MusicXmlTestSupport.h"
#include "score/model/MarkChunks.h"

using namespace mxl_test;

namespace {

// A file of one part "Violin" with one element a line, so that each line number is known:
// the lines of `bar1` begin at line 6 (the bar's first element), and `bar2` follows.
std::string File(const std::vector<std::string>& bar1, const std::vector<std::string>& bar2 = {}) {
  // These five lines fix the line numbers that the tests expect in messages: a line added or
  // removed here shifts them all. An entry of `bar1` must therefore not contain a line break.
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<score-partwise>\n"
      "<part-list><score-part id=\"P1\"><part-name>Violin</part-name></score-part></part-list>\n"
      "<part id=\"P1\">\n"
      "<measure number=\"1\">\n";
  for (const std::string& line : bar1) xml += line + "\n";
  xml += "</measure>\n";
  if (!bar2.empty()) {
    xml += "<measure number=\"2\">\n";
    for (const std::string& line : bar2) xml += line + "\n";
    xml += "</measure>\n";
  }
  return xml + "</part>\n</score-partwise>\n";
}

const char* const kAttributes =
    "<attributes><divisions>8</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
    "<clef><sign>G</sign><line>2</line></clef></attributes>";

std::string Quarter(const std::string& step = "C", const std::string& octave = "5", const std::string& more = "",
                    const std::string& duration = "8") {
  // Octave and duration are strings so that a test can write values no score holds. The type
  // remains a quarter whatever the duration says, which is what gives the import a note value to
  // fall back on. `more` follows the type and carries dots, a staff, a voice or a time
  // modification.
  return "<note><pitch><step>" + step + "</step><octave>" + octave + "</octave></pitch><duration>" + duration +
         "</duration><type>quarter</type>" + more + "</note>";
}

std::vector<CNoteChunk*> Notes(const Imported& imported) {
  // Collects the notes event by event, looking at four stem slots in each; a slot without a stem
  // is skipped. Within a stem the notes keep the stem's own order.
  std::vector<CNoteChunk*> out;
  for (CVerticalEventChunk* event : imported.ChunksOf<CVerticalEventChunk>())
    for (int32_t slot = 0; slot < 4; ++slot)
      if (CStemChunk* stem = StemOf(event, slot))
        for (CNoteChunk* note : stem->GetNotes()) out.push_back(note);
  return out;
}

TEST(MusicXmlValues, WhatCannotBeReadRefusesTheFileNamingThePlace) {
  const struct {
    const char* what;
    std::string xml;
    std::string error;
  } cases[] = {
      {"a negative length without a note value",
       File({kAttributes, "<note><pitch><step>C</step><octave>5</octave></pitch>", "<duration>-8</duration></note>"}),
       "a note of -8 divisions at bar 1, Violin, line 8: a note without a note value (a type element) needs a length "
       "of 0 divisions or more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto imported = ImportText(c.xml);
    EXPECT_EQ(imported->result, 0);
    // The whole message is compared, so a change to its wording, the part name or the line number
    // has to be made here as well.
    EXPECT_EQ(imported->error, c.error);
  }
}

TEST(MusicXmlValues, TheNearestSoundValueIsReadAndNamedWithItsPlace) {
  // Each row writes one wrong value and expects the sentence for its kind, followed by the value,
  // what it became and the place. The replacement follows from the note value where there is one:
  // a dotted half of -4 divisions becomes 16 + 8 = 24, and a quarter of 0 becomes 8.
  const struct {
    const char* what;
    // The line in the notice depends on the entry's place: 6 for the attributes, 7 for what
    // follows them and 8 after one quarter more. The limit of 999 whole notes is 999 * 32 = 31968
    // divisions, so the forward of 31969 is the shortest that is left out.
    std::vector<std::string> bar;
    // The arrow shows what was read instead. A backup that is too long shows the distance really
    // gone back, 8 for the one quarter before it, and divisions that cannot be used show those
    // that stay in force, which are 4 when the file has not declared any yet.
    std::string notice;
  } cases[] = {
      {"octave 99", {kAttributes, Quarter("C", "99")},
       "Pitches written outside the octaves 0 to 9 were moved into the nearest of them: octave 99 → 9, bar 1, "
       "Violin, line 7."},
      {"octave -3", {kAttributes, Quarter("C", "-3")},
       "Pitches written outside the octaves 0 to 9 were moved into the nearest of them: octave -3 → 0, bar 1, "
       "Violin, line 7."},
      {"alter 7",
       {kAttributes, "<note><pitch><step>C</step><alter>7</alter><octave>5</octave></pitch><duration>8</duration>"
                     "<type>quarter</type></note>"},
       "Alterations of more than two semitones, or that give no number, were read as the nearest the score writes: "
       "alter 7 → 2, bar 1, Violin, line 7."},
      {"a negative length with a note value",
       {kAttributes, "<note><pitch><step>C</step><octave>5</octave></pitch><duration>-4</duration><type>half</type>"
                     "<dot/></note>"},
       "Notes of negative length or of 0 divisions were given the length of their note value (1 division when they "
       "have none): note of -4 divisions → 24, bar 1, Violin, line 7."},
      {"a note of 0 divisions", {kAttributes, Quarter("C", "5", "", "0")},
       "Notes of negative length or of 0 divisions were given the length of their note value (1 division when they "
       "have none): note of 0 divisions → 8, bar 1, Violin, line 7."},
      {"a note of 0 divisions without a note value",
       {kAttributes, "<note><rest/><duration>0</duration></note>"},
       "Notes of negative length or of 0 divisions were given the length of their note value (1 division when they "
       "have none): note of 0 divisions → 1, bar 1, Violin, line 7."},
      {"a note of 2·10⁹ divisions", {kAttributes, Quarter("C", "5", "", "2000000000")},
       "Notes longer than any bar (999 whole notes) were given the length of their note value: note of 2000000000 "
       "divisions → 8, bar 1, Violin, line 7."},
      {"a note of 2·10⁹ divisions without a note value",
       {kAttributes, "<note><pitch><step>C</step><octave>5</octave></pitch><duration>2000000000</duration></note>"},
       "Notes longer than any bar (999 whole notes) were given the length of their note value: note of 2000000000 "
       "divisions → 64, bar 1, Violin, line 7."},
      {"a backup of negative length", {kAttributes, Quarter(), "<backup><duration>-8</duration></backup>"},
       "Backups and forwards of negative length were left out: backup of -8 divisions → left out, bar 1, Violin, "
       "line 8."},
      {"a forward of negative length", {kAttributes, "<forward><duration>-8</duration><voice>1</voice></forward>"},
       "Backups and forwards of negative length were left out: forward of -8 divisions → left out, bar 1, Violin, "
       "line 7."},
      {"a backup longer than any bar", {kAttributes, Quarter(), "<backup><duration>2000000000</duration></backup>"},
       "Backups longer than any bar (999 whole notes) went back to the start of their bar; forwards that long were "
       "left out: backup of 2000000000 divisions → 8, bar 1, Violin, line 8."},
      {"a forward longer than any bar",
       {kAttributes, "<forward><duration>31969</duration><voice>1</voice></forward>"},
       "Backups longer than any bar (999 whole notes) went back to the start of their bar; forwards that long were "
       "left out: forward of 31969 divisions → left out, bar 1, Violin, line 7."},
      {"five dots", {kAttributes, Quarter("C", "5", "<dot/><dot/><dot/><dot/><dot/>")},
       "Notes of more than three dots were given three: 5 dots → 3, bar 1, Violin, line 7."},
      {"staff 0", {kAttributes, Quarter("C", "5", "<staff>0</staff>")},
       "Staff numbers below 1 or above 32 were read as the nearest staff: staff 0 → 1, bar 1, Violin, line 7."},
      {"40 staves", {"<attributes><divisions>8</divisions><staves>40</staves></attributes>", Quarter()},
       "Parts of fewer than 1 or more than 32 staves were given the nearest count: staves 40 → 32, bar 1, Violin, "
       "line 6."},
      {"a staff the part does not declare", {kAttributes, Quarter("C", "5", "<staff>2</staff>")},
       "Notes on staves the part does not declare (its staves element) were given staves of their own: staff 2 of "
       "1, bar 1, Violin, line 7."},
      {"a tempo of 0",
       {kAttributes, "<direction><direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>0</per-minute>"
                     "</metronome></direction-type></direction>",
        Quarter()},
       "Tempos below 1 beat a minute were left out (the tempo before goes on); tempos above 1000 beats a minute "
       "became 1000: tempo 0 → left out, bar 1, Violin, line 7."},
      {"a tempo of -5",
       {kAttributes, "<direction><direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>-5</per-minute>"
                     "</metronome></direction-type></direction>",
        Quarter()},
       "Tempos below 1 beat a minute were left out (the tempo before goes on); tempos above 1000 beats a minute "
       "became 1000: tempo -5 → left out, bar 1, Violin, line 7."},
      {"a played tempo of 5000", {kAttributes, "<sound tempo=\"5000\"/>", Quarter()},
       "Tempos below 1 beat a minute were left out (the tempo before goes on); tempos above 1000 beats a minute "
       "became 1000: tempo 5000 → 1000, bar 1, Violin, line 7."},
      {"a time modification of 0 notes",
       {kAttributes, Quarter("C", "5", "<time-modification><actual-notes>0</actual-notes><normal-notes>2"
                                       "</normal-notes></time-modification>")},
       "Time modifications of 0 notes (or fewer) or of more than 1000 notes were left out: time modification 0:2 → "
       "left out, bar 1, Violin, line 7."},
      {"a time modification of 100000 notes",
       {kAttributes, Quarter("C", "5", "<time-modification><actual-notes>100000</actual-notes><normal-notes>1"
                                       "</normal-notes></time-modification>")},
       "Time modifications of 0 notes (or fewer) or of more than 1000 notes were left out: time modification "
       "100000:1 → left out, bar 1, Violin, line 7."},
      {"divisions 0", {"<attributes><divisions>0</divisions></attributes>", Quarter()},
       "Divisions below 1 were left out: the divisions before them went on, and what follows them in their "
       "attributes element was not read: divisions 0 → 4, bar 1, Violin, line 6."},
      {"divisions in words before a time and a clef",
       {"<attributes><divisions>four</divisions><time><beats>3</beats><beat-type>4</beat-type></time><clef><sign>F"
        "</sign><line>4</line></clef></attributes>",
        Quarter()},
       "Divisions below 1 were left out: the divisions before them went on, and what follows them in their "
       "attributes element was not read: divisions \"four\" → 4 (time, clef after it left out), bar 1, Violin, "
       "line 6."},
      {"12 staff lines",
       {"<attributes><divisions>8</divisions><staff-details><staff-lines>12</staff-lines></staff-details>"
        "</attributes>",
        Quarter()},
       "Staves of more than 6 lines (or fewer than 0) were given the nearest count: staff-lines 12 → 6, bar 1, "
       "Violin, line 6."},
      {"a time signature of 0 beats",
       {"<attributes><divisions>8</divisions><time><beats>0</beats><beat-type>4</beat-type></time></attributes>",
        Quarter()},
       "Time signatures of 0 beats or of beat type 0 were left out: time 0/4 → left out, bar 1, Violin, line 6."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto imported = ImportText(File(c.bar));
    // These values do not stop the import: the result must be 1, unlike the 0 of a refused file.
    ASSERT_EQ(imported->result, 1) << imported->error;
    // Comparing with a list of one also fails if a second notice appears, for instance when one
    // wrong value is reported twice or upsets something after it.
    EXPECT_EQ(imported->notices, std::vector<std::string>{c.notice});
  }
}

// The notices say what a value was read as; this test looks at the notes themselves, to show that
// the score really holds the replacement.
TEST(MusicXmlValues, WhatIsReadInPlaceOfAWrongValueSounds) {
  // Octave 99 is the C of octave 9 (MIDI key 120), not a pitch far above the staff; alter 7
  // is a double sharp.
  auto high = ImportText(File({kAttributes, Quarter("C", "99"),
                               "<note><pitch><step>D</step><alter>7</alter><octave>4</octave></pitch>"
                               "<duration>8</duration><type>quarter</type></note>"}));
  // Stops the test before the list is indexed if a note was lost or doubled.
  ASSERT_EQ(Notes(*high).size(), 2u);
  // C of octave 9 is 12 * (9 + 1) = 120.
  EXPECT_EQ(Notes(*high)[0]->GetMidiKey(true), 120);
  // D4 is key 62, and the alteration of 7 is cut to 2, which gives 64.
  EXPECT_EQ(Notes(*high)[1]->GetMidiKey(true), 64);
  // A dotted half of -4 divisions lasts a dotted half: the note after it begins on beat 4, as
  // after a dotted half of 24 divisions.
  const auto second = [](const std::string& duration) {
    // Imports a dotted half of the given duration and a quarter after it; where the quarter stands
    // shows how long the dotted half was taken to be.
    auto imported = ImportText(File({kAttributes,
                                     "<note><pitch><step>C</step><octave>5</octave></pitch><duration>" + duration +
                                         "</duration><type>half</type><dot/></note>",
                                     Quarter("D")}));
    const std::vector<CVerticalEventChunk*> events = imported->Events(0, 0);
    // The -1 stands for a bar that did not come out as two events.
    return events.size() == 2 ? events[1]->GetPosition() : -1;
  };
  // Makes sure the reference is a real position. Without it two failed imports would both give -1
  // and the comparison below would pass.
  EXPECT_GT(second("24"), 0);
  EXPECT_EQ(second("-4"), second("24"));
  // A backup of negative length moves nothing: the second note follows the first.
  auto moved = ImportText(File({kAttributes, Quarter(), "<backup><duration>-8</duration></backup>", Quarter("D")}));
  // The same bar without the backup is the reference. Had the -8 been subtracted as written, the
  // second note would have moved on to division 16 instead of standing at 8.
  auto plain = ImportText(File({kAttributes, Quarter(), Quarter("D")}));
  ASSERT_EQ(moved->Events(0, 0).size(), 2u);
  ASSERT_EQ(plain->Events(0, 0).size(), 2u);
  EXPECT_EQ(moved->Events(0, 0)[1]->GetPosition(), plain->Events(0, 0)[1]->GetPosition());
}

// A bar whose wrong lengths are read as the nearest sound ones plays and lays out as the bar
// that writes the sound ones: its notes stand where those would, and it is not marked as a bar
// of the wrong length.
TEST(MusicXmlValues, ABarOfLengthsNoBarHoldsReadsAsTheSoundBar) {
  // The ratio is out of range while the note that carries it keeps its duration of 8. With the
  // modification left out it is a plain quarter and the bar still adds up to 32.
  const std::string modified = "<time-modification><actual-notes>100000</actual-notes><normal-notes>1</normal-notes>"
                               "</time-modification>";
  const struct {
    const char* what;
    // Once its wrong value is replaced or left out, each row is a bar of four quarters. In the
    // last row the backup returns to the bar's start, so the four notes of voice 2 stand under
    // those of voice 1 and share their four events.
    std::vector<std::string> bar;
  } cases[] = {
      {"a note of 0 divisions", {kAttributes, Quarter("C", "5", "", "0"), Quarter(), Quarter(), Quarter()}},
      {"a note of 2·10⁹ divisions", {kAttributes, Quarter(), Quarter("C", "5", "", "2000000000"), Quarter(), Quarter()}},
      {"a time modification of 100000 notes", {kAttributes, Quarter(), Quarter(), Quarter("C", "5", modified), Quarter()}},
      {"a forward longer than any bar",
       {kAttributes, Quarter(), "<forward><duration>2000000000</duration><voice>1</voice></forward>", Quarter(),
        Quarter(), Quarter()}},
      {"a backup longer than any bar",
       {kAttributes, Quarter(), Quarter(), Quarter(), Quarter(), "<backup><duration>2000000000</duration></backup>",
        Quarter("E", "4", "<voice>2</voice>"), Quarter("E", "4", "<voice>2</voice>"),
        Quarter("E", "4", "<voice>2</voice>"), Quarter("E", "4", "<voice>2</voice>")}},
  };
  // Gives the positions of the first bar's events and whether the bar is marked for its rhythm.
  // The reference and the wrong bars go through the same steps, so their positions can be compared
  // directly.
  const auto read = [](const std::vector<std::string>& bar) {
    auto imported = ImportText(File(bar));
    // The times are computed before anything is read from the grid, and the second bar's check
    // further down does the same.
    imported->Grid()->ComputeVerticalTimes();
    std::vector<int32_t> positions;
    for (const CVerticalEventChunk* event : imported->Events(0, 0)) positions.push_back(event->GetPosition());
    return std::make_pair(positions, imported->Measure(0, 0)->HasRhythmError());
  };
  // The reference bar is imported as well, so no position is written into the test as a number.
  const auto sound = read({kAttributes, Quarter(), Quarter(), Quarter(), Quarter()});
  // The reference has to be four events in an unmarked bar; otherwise a fault common to both sides
  // would let the comparisons pass.
  ASSERT_EQ(sound.first.size(), 4u);
  ASSERT_FALSE(sound.second);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [positions, wrongLength] = read(c.bar);
    // Comparing the whole list catches a missing or extra event as well as one that stands in the
    // wrong place.
    EXPECT_EQ(positions, sound.first);
    EXPECT_FALSE(wrongLength);
  }
  // Divisions of 0 keep those before: the second bar's quarters (8 divisions) are quarters.
  auto kept = ImportText(File({kAttributes, Quarter(), Quarter(), Quarter(), Quarter()},
                              {"<attributes><divisions>0</divisions></attributes>", Quarter(), Quarter(), Quarter(),
                               Quarter()}));
  ASSERT_EQ(kept->result, 1) << kept->error;
  // If the 0 had brought back the 4 divisions of a file that declares none, the second bar's
  // durations of 8 would measure as halves and the bar would be twice too long.
  kept->Grid()->ComputeVerticalTimes();
  std::vector<int32_t> second;
  // Column 1 is the second bar, the one whose attributes write the divisions of 0.
  for (const CVerticalEventChunk* event : kept->Events(0, 1)) second.push_back(event->GetPosition());
  // The second bar is held against the first bar of the reference file, which works because
  // positions count within their own bar.
  EXPECT_EQ(second, sound.first);
  EXPECT_FALSE(kept->Measure(0, 1)->HasRhythmError());
}

}  // namespace
