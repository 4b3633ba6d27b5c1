// MusicXML files read into scores: positions, attributes, connections, directions,
// chord symbols, instruments and the whole corpus against its summaries.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "musicxml/MusicXmlTestSupport.h"
#include "score/model/ClefChunk.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/PedalChunks.h"
#include "score/model/TabulatureChunks.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TieChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/model/TextChunk.h"
#include "score/tree/Barline.h"
#include "files/musicxml/XmlDocument.h"
#include "render/Paginate.h"

using namespace mxl_test;

namespace {

// Writes bar 1 with the attributes that the note positions depend on. The time is split at its
// slash, so "6/8" gives beats 6 and beat type 8. Without a slash the whole text would land in both
// fields, because find then returns npos, and npos + 1 is 0.
std::string Measures(int divisions, const std::string& body, const std::string& time = "4/4") {
  const auto slash = time.find('/');
  return "<measure number=\"1\"><attributes><divisions>" + std::to_string(divisions) +
         "</divisions><time><beats>" + time.substr(0, slash) + "</beats><beat-type>" + time.substr(slash + 1) +
         "</beat-type></time><clef><sign>G</sign><line>2</line></clef></attributes>" + body + "</measure>";
}

// Picks the marks of one class out of the staff's spanning marks by dynamic_cast and keeps their
// order. The pointers still belong to the score, so the imported result has to outlive the vector.
template <class T>
std::vector<T*> MarksOf(const CStaff* staff) {
  std::vector<T*> out;
  for (CScoreObject* o : staff->GetSpanningMarks())
    if (auto* m = dynamic_cast<T*>(o)) out.push_back(m);
  return out;
}

// The code counts note values downwards from 1: 32 units at 4 divisions are 8 quarters, code 1. 24
// at 4 are 6 quarters, a whole note (2) with one dot. 28 at 8 are 3.5 quarters, a half (3) with
// two dots. A duration of 0 still gets a value, the shortest one here, 9.
TEST(MusicXmlImport, DurationWithoutTypeChoosesTheNoteValue) {
  const struct {
    int64_t duration;
    int32_t divisions, code, dots;
  } cases[] = {{7, 4, 4, 1}, {3, 8, 6, 0}, {3, 2, 4, 1}, {32, 4, 1, 0}, {28, 8, 3, 2},
               {1, 32, 9, 0}, {2, 32, 8, 0}, {0, 4, 9, 0}, {24, 4, 2, 1}};
  for (const auto& c : cases) {
    // Both start at -1, which no case expects, so an output left unwritten fails.
    int32_t code = -1, dots = -1;
    MusicXmlImporter::DurationToType(c.duration, c.divisions, code, dots);
    EXPECT_EQ(code, c.code) << c.duration << "/" << c.divisions;
    EXPECT_EQ(dots, c.dots) << c.duration << "/" << c.divisions;
  }
  // A bar is 32768 units wide. 3/4 at 2 divisions has 6 divisions, and 32768 / 6 is cut to 5461.
  // 6/8 is as long as 3/4 and gives the same number. A time of 0/0 cannot be divided by, and the
  // result is 8.
  EXPECT_EQ(MusicXmlImporter::BarUnitsPerDivision(3, 4, 2), 5461);
  EXPECT_EQ(MusicXmlImporter::BarUnitsPerDivision(6, 8, 2), 5461);
  EXPECT_EQ(MusicXmlImporter::BarUnitsPerDivision(0, 0, 4), 8);
  EXPECT_EQ(MusicXmlImporter::PercussionPositionCode(1, 2, 4), 32772);
  EXPECT_EQ(MusicXmlImporter::PercussionPositionCode(5, 6, 4), 32772);
}

TEST(MusicXmlImport, PositionsOfForwardAndChords) {
  auto forward = ImportFile("03f-Rhythm-Forward.xml");
  ASSERT_EQ(forward->result, 1) << forward->error;
  // The notes where the forwards put them; the voice's gaps before them hold hidden rests
  // (no rest the file writes), so the notes also sound there.
  std::vector<int32_t> positions;
  // Events with a stem give the positions. The rests in the four voice slots are checked in the
  // same pass, so a visible rest the import made up would fail here.
  for (CVerticalEventChunk* e : forward->Events(0, 0)) {
    if (StemOf(e)) positions.push_back(e->GetPosition());
    for (int s = 0; s < 4; ++s)
      if (auto* rest = dynamic_cast<CRestChunk*>(e->GetVoiceChunk(s))) EXPECT_TRUE(rest->IsHidden());
  }
  EXPECT_EQ(positions, (std::vector<int32_t>{10239, 26623}));
  ASSERT_EQ(forward->Events(0, 1).size(), 1u);
  EXPECT_EQ(forward->Events(0, 1)[0]->GetPosition(), 2047);

  auto chord = ImportFile("21a-Chord-Basic.xml");
  ASSERT_EQ(chord->result, 1);
  auto events = chord->Events(0, 0);
  ASSERT_EQ(events.size(), 2u);
  // Both positions fit (t + 1) x 8 - 1, with t counted in divisions from the start of the bar: t =
  // 0 gives 7, and t = 960 gives the 7687 of the rest below.
  EXPECT_EQ(events[0]->GetPosition(), 7);
  CStemChunk* stem = StemOf(events[0]);
  ASSERT_NE(stem, nullptr);
  ASSERT_EQ(stem->GetNotes().size(), 2u);
  // A4 and F4 under the treble clef: 0x8000 is the bottom line (E4).
  std::vector<uint32_t> words;
  for (auto* n : stem->GetNotes()) words.push_back(dynamic_cast<CNoteChunk*>(n)->GetPitchWord());
  // Sorted because the order of the heads within a stem is not what is tested.
  std::sort(words.begin(), words.end());
  // The low 16 bits count steps from the bottom line: F4 is one step above E4 and A4 is three, so
  // 0x8001 and 0x8003.
  EXPECT_EQ(words, (std::vector<uint32_t>{0x80000u | 0x8001u, 0x80000u | 0x8003u}));
  EXPECT_EQ(events[1]->GetPosition(), 7687);
  EXPECT_NE(dynamic_cast<CRestChunk*>(events[1]->GetVoiceChunk(0)), nullptr);
}

// The file leaves its rests on the middle line; a bar of two voices moves them off it, the
// first voice's two spaces up and the second's two spaces down, and further when the other
// voice's head beside it stands there (the second voice's E5 beside the first voice's rest);
// a bar of one voice keeps them where they are.
TEST(MusicXmlImport, RestsBesideAnotherVoiceLeaveTheMiddleLine) {
  // A quarter rest that names no line of its own, so its height is the import's choice.
  const auto rest = [](int voice) {
    return "<note><rest/><duration>1</duration><voice>" + std::to_string(voice) + "</voice><type>quarter</type></note>";
  };
  const auto note = [](const char* step, int voice) {
    return Note(step, 5, 1, "<voice>" + std::to_string(voice) + "</voice>", "quarter");
  };
  const std::string attributes = "<attributes><divisions>1</divisions><time><beats>2</beats><beat-type>4</beat-type>"
                                 "</time><clef><sign>G</sign><line>2</line></clef></attributes>";
  struct Case {
    const char* name;
    std::string body;
    // At 1 division in 2/4 a unit is 32768 / 2 = 16384, so the first event stands at 16383 and the
    // second at 32767. The steps are signed, above the middle line being positive.
    std::vector<std::pair<int32_t, int32_t>> rests;  // event position, steps from the middle line
  } cases[] = {
      {"one voice", rest(1) + note("C", 1), {{16383, 0}}},
      {"two voices", rest(1) + note("C", 1) + "<backup><duration>2</duration></backup>" + note("E", 2) + rest(2),
       {{16383, 8}, {32767, -4}}},
      {"rests of both voices together",
       rest(1) + note("C", 1) + "<backup><duration>2</duration></backup>" + rest(2) + note("E", 2),
       {{16383, -4}, {16383, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the bodies of two voices a backup of 2 returns to the start of the bar, so the second
    // voice's events fall on the positions of the first. E5 lies 3 steps above the middle line,
    // right under the usual place at 4, which sends the rest beside it to 8.
    auto imported = ImportText(OnePart("<measure number=\"1\">" + attributes + c.body + "</measure>"));
    ASSERT_EQ(imported->result, 1) << imported->error;
    std::vector<std::pair<int32_t, int32_t>> rests;
    for (CVerticalEventChunk* e : imported->Events(0, 0))
      for (int32_t slot = 0; slot < 4; ++slot)
        if (auto* r = dynamic_cast<CRestChunk*>(e->GetVoiceChunk(slot))) {
          // The bits above the low 16 must equal those of the default word. The low 16 are the
          // height, and their difference from the default is the number of steps the rest was
          // moved.
          EXPECT_EQ(r->GetPositionWord() & ~0xFFFFu, CRestChunk::kDefaultWord & ~0xFFFFu) << "its own staff";
          rests.emplace_back(e->GetPosition(),
                             int32_t(r->GetPositionWord() & 0xFFFF) - int32_t(CRestChunk::kDefaultWord & 0xFFFF));
        }
    // Sorted by position and then by step, so of two rests in one event the lower comes first: -4
    // before 4.
    std::sort(rests.begin(), rests.end());
    EXPECT_EQ(rests, c.rests);
  }
}

// Grace notes take no time. They get the small positions 1 and 2, ahead of the first timed event,
// and that event keeps the place it would have without them.
TEST(MusicXmlImport, GraceNotesAndChordElementsOnTheFirstNote) {
  auto imported = ImportText(OnePart(Measures(
      2, Note("C", 5, 2, "<chord/>", "quarter") + Note("D", 5, 1, "<grace/>", "eighth") +
             Note("E", 5, 1, "<grace/>", "eighth") + Note("G", 4, 2, "<accidental>sharp</accidental><voice>6</voice>", "quarter"))));
  ASSERT_EQ(imported->result, 1);
  auto events = imported->Events(0, 0);
  // u = 32768 / 8 = 4096: the graces at 1 and 2, the quarter at 4095. The chord element on
  // the first normal note does not move the time, so the next note (voice 6: the first free
  // slot) stands in the same event.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]->GetPosition(), 1);
  EXPECT_TRUE(events[0]->IsGrace());
  EXPECT_EQ(events[1]->GetPosition(), 2);
  EXPECT_EQ(events[2]->GetPosition(), 4095);
  // Voice number 6 does not become slot 6: the note sits in slot 1, next to the first note in slot
  // 0.
  ASSERT_NE(StemOf(events[2], 1), nullptr);
  auto* note = dynamic_cast<CNoteChunk*>(StemOf(events[2], 1)->GetNotes().front());
  // G4 with an accidental element: the displayed sharp, on the second line.
  EXPECT_EQ(note->GetPitchWord(), 0x80000u | 32770u);
  EXPECT_EQ(note->GetAccidental(), 0x80);
}

TEST(MusicXmlImport, KeySignaturesAndClefs) {
  auto keys = ImportFile("13e-KeySignatures-Cancel.xml");
  ASSERT_EQ(keys->result, 1);
  // The count has no sign. Bars one and three both have 3 and differ only in their kind, 128
  // against 32, so both values have to be compared.
  const std::pair<int32_t, int32_t> expected[] = {{3, 128}, {5, 32}, {3, 32}, {2, 128}, {2, 32}};
  for (int32_t c = 0; c < 5; ++c) {
    const CKeySignatureChunk* key = keys->Measure(0, c)->GetKeySignature();
    ASSERT_NE(key, nullptr) << c;
    EXPECT_EQ(key->GetCount(), expected[c].first) << c;
    EXPECT_EQ(key->GetKind(), expected[c].second) << c;
  }

  const struct {
    const char* sign;
    int line;
    int32_t kind;  // 0: no clef made
  } clefs[] = {{"G", 2, CClefChunk::kTreble}, {"C", 3, CClefChunk::kAlto}, {"C", 4, CClefChunk::kTenor},
               {"C", 2, CClefChunk::kMezzoSoprano}, {"F", 4, CClefChunk::kBass}, {"TAB", 5, CClefChunk::kTablature},
               {"percussion", 3, CClefChunk::kPercussion}, {"C", 1, CClefChunk::kMezzoSoprano},
               {"G", 1, CClefChunk::kTreble}, {"F", 3, CClefChunk::kBass}, {"X", 2, 0}};
  for (const auto& c : clefs) {
    // The clef comes after a note of 6 divisions, so it stands inside the bar and cannot be taken
    // for the treble clef set at the start.
    auto imported = ImportText(OnePart("<measure><attributes><divisions>8</divisions><time><beats>4</beats>"
                                       "<beat-type>4</beat-type></time></attributes>" +
                                       Note("C", 5, 6) + "<attributes><clef><sign>" + c.sign + "</sign><line>" +
                                       std::to_string(c.line) + "</line></clef></attributes>" +
                                       // (A tablature clef stands over notes that give their string and fret.)
                                       Note("C", 5, 2, "<notations><technical><string>2</string><fret>1</fret>"
                                                       "</technical></notations>") +
                                       "</measure>"));
    std::vector<const CClefChunk*> made;
    // (The first note, before any clef, reads in the treble clef set at the bar's start.)
    for (CMeasureChunk* chunk : imported->Measure(0, 0)->GetChunks())
      if (auto* clef = dynamic_cast<const CClefChunk*>(chunk); clef && clef->GetPosition() > 0) made.push_back(clef);
    // Without this branch the size check below would fail for a sign that is rightly left out.
    if (!c.kind) {
      EXPECT_TRUE(made.empty()) << c.sign << c.line;
      continue;
    }
    ASSERT_EQ(made.size(), 1u) << c.sign << c.line;
    EXPECT_EQ(made[0]->GetKind(), c.kind);
    // u = 1024 and t = 6: just before the note at t.
    EXPECT_EQ(made[0]->GetPosition(), 5632);
  }
}

TEST(MusicXmlImport, AttributesThatCarryOverOrAreLeftOut) {
  // Divisions 0 leave the divisions before them (4), and the key after them in the element is
  // not read (the notice names both, MusicXmlValuesTest): the quarter of 4 divisions is a
  // quarter, in no key.
  auto zero = ImportText(OnePart("<measure><attributes><divisions>0</divisions><key><fifths>3</fifths></key>"
                                 "</attributes>" + Note("C", 5, 4) + "</measure>"));
  ASSERT_EQ(zero->result, 1) << zero->error;
  ASSERT_EQ(zero->Events(0, 0).size(), 1u);
  EXPECT_EQ(StemOf(zero->Events(0, 0)[0])->GetDurationCode(), 4);
  const CKeySignatureChunk* noKey = zero->Measure(0, 0)->GetKeySignature();
  // Either no key at all or a key of no accidentals will do, since both read the same.
  EXPECT_TRUE(!noKey || noKey->GetCount() == 0);

  // Staff-lines 1 sets one-line bars for the part; the next part starts with five. Fifths
  // beyond seven are clamped.
  const std::string xml =
      "<score-partwise><part-list><score-part id=\"A\"><part-name>Drums</part-name></score-part>"
      "<score-part id=\"B\"><part-name>Flute</part-name></score-part></part-list>"
      "<part id=\"A\"><measure><attributes><divisions>1</divisions><staff-details><staff-lines>1</staff-lines>"
      "</staff-details></attributes></measure><measure/></part>"
      "<part id=\"B\"><measure><attributes><key><fifths>12</fifths></key></attributes></measure></part></score-partwise>";
  // Part A is row 0 and part B row 1. B states no staff lines, so five there means that A's single
  // line did not leak into the next part.
  auto parts = ImportText(xml);
  ASSERT_EQ(parts->result, 1);
  EXPECT_EQ(parts->Measure(0, 0)->GetLineCount(), 1);
  EXPECT_EQ(parts->Measure(1, 0)->GetLineCount(), 5);
  EXPECT_EQ(parts->Measure(1, 0)->GetKeySignature()->GetCount(), 7);
  EXPECT_EQ(parts->Grid()->GetStaff(0)->GetName(), "Drums");
  EXPECT_EQ(parts->Grid()->GetStaff(1)->GetName(), "Flute");
}

TEST(MusicXmlImport, LyricsOnChordsAndTheFinalBarline) {
  auto imported = ImportFile("61e-Lyrics-Chords.xml");
  ASSERT_EQ(imported->result, 1);
  auto events = imported->Events(0, 0);
  ASSERT_EQ(events.size(), 4u);
  // At four events the unit is 32768 / 4 = 8192, and event n, counted from 0, stands at (n + 1) x
  // 8192 - 1. The separator '-' ties "Ly" to "rics"; a space ends a word.
  const struct {
    int32_t position;
    const char* text;
    char separator;
  } expected[] = {{8191, "Ly", '-'}, {16383, "rics", ' '}, {24575, "on", ' '}, {32767, "chords", ' '}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i]->GetPosition(), expected[i].position);
    ASSERT_NE(StemOf(events[i]), nullptr);
    EXPECT_EQ(StemOf(events[i])->GetNotes().size(), 2u);
    EXPECT_EQ(events[i]->GetLyric(0).GetText(), expected[i].text);
    EXPECT_EQ(events[i]->GetLyric(0).GetSeparator(), expected[i].separator);
  }
  // A system of this grid is one bar, so system 0's right barline is the end of the only bar
  // looked at.
  EXPECT_EQ(imported->Grid()->GetSystem(0)->GetRightBarline()->GetKind(), CBarlineChunk::kFinal);
}

TEST(MusicXmlImport, TiesSlursTupletsAndExtenders) {
  // Makes two bars in which the first starts a tie on E5. The second has no attributes, so it also
  // relies on the divisions, time and clef of the first.
  const auto two = [](const std::string& second) {
    return OnePart(Measures(1, Note("E", 5, 4, "<tie type=\"start\"/>", "whole")) + "<measure>" + second + "</measure>");
  };
  auto tied = ImportText(two(Note("E", 5, 4, "<tie type=\"stop\"/>", "whole")));
  auto first = StemOf(tied->Events(0, 0)[0])->GetNotes().front();
  // The tie is a link from the first note to the second. Comparing the pointers shows that it
  // leads to the very note in the next bar and not to some other E5.
  EXPECT_NE(first->GetTiedNextNote(), nullptr);
  EXPECT_EQ(first->GetTiedNextNote(), StemOf(tied->Events(0, 1)[0])->GetNotes().front());
  // The second bar reads its pitch under the clef carried over from the first.
  EXPECT_EQ(StemOf(tied->Events(0, 1)[0])->GetNotes().front()->GetPitchWord(), 0x80000u | 0x8007u);
  // The stop is on F5 and the start on E5. A tie joins equal pitches, so no link is made.
  auto untied = ImportText(two(Note("F", 5, 4, "<tie type=\"stop\"/>", "whole")));
  EXPECT_EQ(StemOf(untied->Events(0, 0)[0])->GetNotes().front()->GetTiedNextNote(), nullptr);

  // Slur 7 and the slur without a number start on the same note and stop on the same note. Two
  // equal slurs over one span become one.
  auto slurs = ImportText(OnePart(Measures(
      1, Note("C", 5, 1, "<notations><slur number=\"7\" type=\"start\"/><slur type=\"start\"/></notations>", "quarter") +
             Note("D", 5, 1, "", "quarter") +
             Note("E", 5, 1, "<notations><slur number=\"7\" type=\"stop\"/><slur type=\"stop\"/></notations>", "quarter"))));
  EXPECT_EQ(MarksOf<CSlurChunkData>(slurs->Grid()->GetStaff(0)).size(), 1u);

  std::string seven;
  // The start goes on the first note and the stop on the seventh; the notes between carry just the
  // 7 to 6 ratio, from which the text "7:6" is made.
  for (int i = 0; i < 7; ++i) {
    std::string tuplet = i == 0 ? "<notations><tuplet type=\"start\"/></notations>"
                                : i == 6 ? "<notations><tuplet type=\"stop\"/></notations>" : "";
    seven += Note("C", 5, 1, "<time-modification><actual-notes>7</actual-notes><normal-notes>6</normal-notes>"
                             "</time-modification>" + tuplet, "16th");
  }
  auto tuplets = ImportText(OnePart(Measures(16, seven)));
  auto made = MarksOf<CTupletChunkData>(tuplets->Grid()->GetStaff(0));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->GetText(), "7:6");

  // The extender written on the first note appears as "_" in verse 0 of the second. Lyric number 2
  // becomes verse index 1, and number 100000 is dropped, or the verse count would not be 2.
  auto lyrics = ImportText(OnePart(Measures(
      1, Note("C", 5, 1, "<lyric><syllabic>single</syllabic><text>Ah</text><extend/></lyric>", "quarter") +
             Note("D", 5, 1, "<lyric number=\"2\"><text>two</text></lyric><lyric number=\"100000\"><text>x</text></lyric>",
                  "quarter"))));
  auto events = lyrics->Events(0, 0);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]->GetLyric(0).GetText(), "_");
  EXPECT_EQ(events[1]->GetLyric(0).GetSeparator(), '_');
  EXPECT_EQ(events[1]->GetLyric(1).GetText(), "two");
  EXPECT_EQ(events[1]->GetVerseCount(), 2);
}

TEST(MusicXmlImport, SlursArePlacedOnTheirSideAfterLayout) {
  // One slur below from A4 to C5, one above (the default) from G5 to E5, in two voices.
  const std::string below = "<notations><slur number=\"1\" type=\"start\" placement=\"below\"/></notations>";
  const std::string above = "<notations><slur number=\"2\" type=\"start\"/></notations>";
  // The stop repeats the number of its start, since the two voices are open at the same time and
  // the number pairs the ends.
  const auto stop = [](int number) {
    return "<notations><slur number=\"" + std::to_string(number) + "\" type=\"stop\"/></notations>";
  };
  // The backup of 2 divisions puts the second voice's two quarters under the first voice's two, so
  // both slurs cover the same stretch of the bar.
  auto imported = ImportText(OnePart(Measures(
      1, Note("A", 4, 1, "<voice>1</voice>" + below, "quarter") + Note("C", 5, 1, "<voice>1</voice>" + stop(1), "quarter") +
             "<backup><duration>2</duration></backup>" + Note("G", 5, 1, "<voice>2</voice>" + above, "quarter") +
             Note("E", 5, 1, "<voice>2</voice>" + stop(2), "quarter"))));
  ASSERT_EQ(imported->result, 1);
  auto slurs = MarksOf<CSlurChunkData>(imported->Grid()->GetStaff(0));
  ASSERT_EQ(slurs.size(), 2u);
  int32_t checked = 0;
  for (CSlurChunkData* slur : slurs) {
    // The stems tell which notes the slur really spans. The first and last are used below to find
    // the extents its ends are measured from.
    const auto& stems = slur->GetCoveredStems();
    ASSERT_FALSE(stems.empty());
    const CVerticalEventChunk* first = stems.front()->GetVerticalEvent();
    const CVerticalEventChunk* last = stems.back()->GetVerticalEvent();
    // The order of the marks is not assumed: a negative y of point 1 means the arc hangs below,
    // and that must be the slur of voice 0, the one written with placement "below".
    const bool isBelow = slur->GetPoint(1).y < 0;
    EXPECT_EQ(isBelow, slur->GetVoice() == 0);
    // The ends stand a staff space off the laid-out notes, the arc bending away from them.
    if (isBelow) {
      // The staff space is 512 units. Below, it is taken from the lowest extent of the event, and
      // above, added to the highest, so a stem or head sticking out pushes the slur further away.
      EXPECT_EQ(int32_t(slur->GetEndPlacement(true)), first->GetMinLowerExtent() - 512);
      EXPECT_EQ(int32_t(slur->GetEndPlacement(false)), last->GetMinLowerExtent() - 512);
      EXPECT_LT(slur->GetPoint(2).y, 0);
    } else {
      EXPECT_EQ(int32_t(slur->GetEndPlacement(true)), first->GetMaxUpperExtent() + 512);
      EXPECT_EQ(int32_t(slur->GetEndPlacement(false)), last->GetMaxUpperExtent() + 512);
      EXPECT_GT(slur->GetPoint(2).y, 0);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 2);
}

// Laying the bars out re-spaces the notes (the first of a bar moves left, the last off the
// barline); the slurs set beside them go with them: one over four quarters, one over two
// halves in the next bar.
TEST(MusicXmlImport, SlursStayOverTheirNotesWhenTheBarsAreLaidOut) {
  // Installed before the import, because the test itself calls no layout afterwards and reads the
  // moved positions straight from the result.
  InstallPagination();
  const std::string start = "<notations><slur type=\"start\" number=\"1\"/></notations>";
  const std::string stop = "<notations><slur type=\"stop\" number=\"1\"/></notations>";
  auto imported = ImportText(OnePart(
      Measures(1, Note("C", 5, 1, start, "quarter") + Note("D", 5, 1, "", "quarter") + Note("E", 5, 1, "", "quarter") +
                      Note("F", 5, 1, stop, "quarter")) +
      "<measure number=\"2\">" + Note("G", 4, 2, start, "half") + Note("E", 4, 2, stop, "half") + "</measure>"));
  ASSERT_EQ(imported->result, 1) << imported->error;
  // The layout did move the notes away from where the import first put them.
  ASSERT_LT(imported->Events(0, 0).front()->GetPosition(), 8191 - 1000);
  auto slurs = MarksOf<CSlurChunkData>(imported->Grid()->GetStaff(0));
  ASSERT_EQ(slurs.size(), 2u);
  // Puts the slur of the first bar first, since the staff's own order of marks is not relied on.
  // The two checks below expect four notes and then two.
  std::sort(slurs.begin(), slurs.end(), [](const CSlurChunkData* a, const CSlurChunkData* b) {
    return a->GetFirstChunk()->GetMeasure()->GetSystemIndex() < b->GetFirstChunk()->GetMeasure()->GetSystemIndex();
  });
  {
    SCOPED_TRACE("four quarters");
    // The count is the number of notes the slur spans, the four quarters of bar 1.
    ExpectSlurOverItsHeads(*slurs[0], 4);
  }
  {
    SCOPED_TRACE("two halves");
    ExpectSlurOverItsHeads(*slurs[1], 2);
  }
}

TEST(MusicXmlImport, DirectionsBarlinesAndPrint) {
  // Wedge 2 opens in the first bar and closes in the second. The stop of wedge 7 has no start and
  // must not make a hairpin or close wedge 2.
  auto imported = ImportText(OnePart(
      Measures(8, "<direction><direction-type><dynamics><pp/><sfz/></dynamics></direction-type></direction>"
                  "<direction><direction-type><wedge type=\"diminuendo\" number=\"2\"/></direction-type></direction>"
                  "<direction><direction-type><wedge type=\"stop\" number=\"7\"/></direction-type></direction>"
                  "<direction><direction-type><pedal type=\"change\"/></direction-type></direction>",
               "4/4")
          .replace(std::string("<direction>").size() * 0, 0, "") +
      "<measure><print new-system=\"no\"/><forward><duration>3</duration></forward>"
      "<direction><direction-type><dynamics><pp/></dynamics></direction-type></direction>"
      "<direction><direction-type><wedge type=\"stop\" number=\"2\"/></direction-type></direction></measure>"));
  ASSERT_EQ(imported->result, 1);
  std::vector<RecordedMarks::Mark> dynamics, hairpins, pedals;
  // The recorded marks come in one list, so they are sorted by what they are before their counts
  // and order are checked.
  for (const auto& m : imported->recorded.marks) {
    if (m.what == "dynamics") dynamics.push_back(m);
    if (m.what == "hairpin") hairpins.push_back(m);
    if (m.what == "pedal") pedals.push_back(m);
  }
  ASSERT_EQ(dynamics.size(), 3u);
  EXPECT_EQ(dynamics[0].kind, 4);
  // A mark stands one unit short of a note at the same time: at t = 0 the note is at 1024 - 1 =
  // 1023 and the mark at 1022.
  EXPECT_EQ(dynamics[0].position, 1022);
  // The sfz beside it, at the same place.
  EXPECT_EQ(dynamics[1].kind, 12);
  EXPECT_EQ(dynamics[1].position, 1022);
  // "pp" at t = 3 with u = 1024.
  EXPECT_EQ(dynamics[2].position, 4094);
  // One hairpin from two stops: the unmatched one left no trace. It keeps the bar it started in
  // and the bar it ended in apart, since it crosses the barline.
  ASSERT_EQ(hairpins.size(), 1u);
  EXPECT_EQ(hairpins[0].kind, 2);
  EXPECT_EQ(hairpins[0].measure, imported->Measure(0, 0));
  EXPECT_EQ(hairpins[0].endMeasure, imported->Measure(0, 1));
  // A pedal "change" is recorded as one mark of its own kind, not as a release and a press.
  ASSERT_EQ(pedals.size(), 1u);
  EXPECT_EQ(pedals[0].kind, 1);
  // The hint against a new system belongs to the bar that carries the print element, so it is
  // found on the left barline of the second bar.
  EXPECT_EQ(imported->Grid()->GetSystem(1)->GetLeftBarline()->GetBreakHint(), 2);

  auto repeats = ImportFile("45i-Repeats-Nested.xml");
  ASSERT_EQ(repeats->result, 1);
  ASSERT_EQ(repeats->Grid()->GetSystemCount(), 7);
  // A forward repeat at the start of a bar is held by the right barline of the bar before it.
  // Where a backward and a forward repeat meet there, the two become one double repeat.
  const int32_t kinds[] = {CBarlineChunk::kLeftRepeat, CBarlineChunk::kRightRepeat, CBarlineChunk::kDoubleRepeat,
                           CBarlineChunk::kRightRepeat};
  // System index c is the bar numbered c + 1, so the loop reads the barlines after bars 2 to 5.
  for (int32_t c = 1; c <= 4; ++c)
    EXPECT_EQ(repeats->Grid()->GetSystem(c)->GetRightBarline()->GetKind(), kinds[c - 1]) << "after bar " << c + 1;
  EXPECT_EQ(repeats->Grid()->GetSystem(6)->GetRightBarline()->GetKind(), CBarlineChunk::kFinal);

  // Barline edge cases on one bar: heavy-light forward with times 3, a middle location, no children.
  auto forward = ImportText(OnePart("<measure><barline location=\"left\"><bar-style>heavy-light</bar-style>"
                                    "<repeat direction=\"forward\" times=\"3\"/></barline>"
                                    "<barline location=\"middle\"><bar-style>light-light</bar-style></barline>"
                                    "<barline location=\"right\"/></measure>"));
  const CBarlineChunk* left = forward->Grid()->GetSystem(0)->GetLeftBarline();
  EXPECT_EQ(left->GetKind(), CBarlineChunk::kLeftRepeat);
  // The times of the repeat are kept as the number of passes. The barline in the middle of the bar
  // must change neither the left nor the right one, and the right one without children is a plain
  // single line.
  EXPECT_EQ(left->GetParam(CBarlineChunk::kParamPasses), 3);
  EXPECT_EQ(forward->Grid()->GetSystem(0)->GetRightBarline()->GetKind(), CBarlineChunk::kSingle);
}

const CKVXmlElement* Find(const CKVXmlElement* e, const std::string& name, int skip = 0) {
  for (const CKVXmlElement* c = e->m_firstChild; c; c = c->m_next) {
    if (c->m_name == name && skip-- == 0) return c;
    if (const CKVXmlElement* below = Find(c, name, skip)) return below;
  }
  return nullptr;
}

// Returns a copy, because the imported result is destroyed at the end of the function. EXPECT is
// used since ASSERT needs a function that returns nothing.
std::vector<ImportedGuitarChord> ChordsOf(const std::string& file) {
  auto imported = ImportFile(file);
  EXPECT_EQ(imported->result, 1);
  return imported->recorded.chords;
}

TEST(MusicXmlImport, ChordSymbolsAndFrames) {
  const auto names = ChordsOf("71a-Chordnames.xml");
  ASSERT_EQ(names.size(), 8u);
  // The same chord has two spellings: Name(false) writes "maj" and Name(true) writes "M", so both
  // are checked on the chord found by its long name.
  const auto found = std::find_if(names.begin(), names.end(),
                                  [](const ImportedGuitarChord& c) { return c.Name(false) == "Cmaj7#11"; });
  ASSERT_NE(found, names.end());
  EXPECT_EQ(found->Name(true), "CM7#11");
  const auto eflat = std::find_if(names.begin(), names.end(), [](const ImportedGuitarChord& c) { return c.root == 0x83; });
  ASSERT_NE(eflat, names.end());
  EXPECT_EQ(eflat->suffix, "add2");

  const auto frames = ChordsOf("71d-ChordsFrets-Multistaff.xml");
  ASSERT_EQ(frames.size(), 4u);
  const ImportedGuitarChord* cmajor = nullptr;
  const ImportedGuitarChord* eminor9 = nullptr;
  // The chords are recognized by root, quality and extension, so their order does not matter. The
  // pointers go into the vector above, which must not change while they are in use.
  for (const auto& c : frames) {
    if (c.root == 1 && c.quality.empty() && c.extension.empty()) cmajor = &c;
    if (c.root == 0x83 && c.quality == "min" && c.extension == "9") eminor9 = &c;
  }
  ASSERT_NE(cmajor, nullptr);
  EXPECT_EQ(cmajor->gridSize, 0x65);
  // An entry is 0x10 plus the fret: the open strings are 0x10 and the fretted ones 0x13, 0x12 and
  // 0x11. The list starts with the lowest string.
  EXPECT_EQ(std::vector<uint16_t>(cmajor->strings.begin(), cmajor->strings.begin() + 6),
            (std::vector<uint16_t>{0x10, 0x13, 0x12, 0x10, 0x11, 0x10}));
  ASSERT_NE(eminor9, nullptr);
  // The first fret is in the low four bits; the rest of the value is masked off.
  EXPECT_EQ(eminor9->firstFret & 0x0F, 4);
  EXPECT_EQ(eminor9->strings[0], 0x10);  // the open string stays open

  // Degrees, kinds and frames written inline.
  const auto degree = [](int value, int alter) {
    return "<degree><degree-value>" + std::to_string(value) + "</degree-value><degree-alter>" + std::to_string(alter) +
           "</degree-alter><degree-type>alter</degree-type></degree>";
  };
  // The harmony is left open on purpose, so that further degrees can be added. Each use closes it
  // with its own end tag.
  const std::string thirteen = "<harmony><root><root-step>G</root-step></root><kind parentheses-degrees=\"yes\">"
                               "dominant</kind>" + degree(9, -1) + degree(11, 1) + degree(13, -1);
  // The degrees alone are "b9#11b13", 8 characters, and 10 with parentheses, which is too long.
  // With #5 and #9 they come to 12, of which the first 9 stay: "b9#11b13#".
  const std::string longer = thirteen + degree(5, 1) + degree(9, 1) + "</harmony>";
  // A chord without a root, or with a root step that is no letter from A to G, is not placed. The
  // kind "other" gives the bare root unless its text attribute supplies the name. A
  // half-diminished kind is written out as "min7b5".
  const struct {
    std::string xml;
    bool placed;
    const char* name;
    // The cases that leave this out get false, so an unexpected cut in any of them fails as well.
    bool shortened;
  } cases[] = {
      // Degrees too many for their parentheses are written without them; what does not fit
      // even so is cut, and the chord says so.
      {thirteen + "</harmony>", true, "G7b9#11b13", false},
      {longer, true, "G7b9#11b13#", true},
      {"<harmony><root><root-step>C</root-step></root><kind>dominant</kind><degree><degree-value>9</degree-value>"
       "<degree-alter>0</degree-alter><degree-type>add</degree-type></degree></harmony>", true, "C7add9"},
      {"<harmony><root><root-step>A</root-step></root><kind parentheses-degrees=\"yes\">minor-seventh</kind>"
       "<degree><degree-value>9</degree-value><degree-alter>-1</degree-alter><degree-type>alter</degree-type></degree>"
       "<degree><degree-value>11</degree-value><degree-alter>1</degree-alter><degree-type>alter</degree-type></degree>"
       "</harmony>", true, "Amin7(b9#11)"},
      {"<harmony><root><root-step>B</root-step><root-alter>-1</root-alter></root><kind>half-diminished</kind>"
       "<bass><bass-step>A</bass-step><bass-alter>-1</bass-alter></bass></harmony>", true, "Bbmin7b5/Ab"},
      {"<harmony><root><root-step>H</root-step></root><kind>major</kind></harmony>", false, ""},
      {"<harmony><root><root-step>C</root-step></root><kind>other</kind></harmony>", true, "C"},
      {"<harmony><root><root-step>C</root-step></root><kind text=\"7sus4\">other</kind></harmony>", true, "C7sus4"},
      {"<harmony><kind>major</kind></harmony>", false, ""},
  };
  for (const auto& c : cases) {
    CKVXmlDocument doc;
    const std::string xml = c.xml;
    ASSERT_TRUE(XmlParseBuffer(doc, xml.data(), xml.size()));
    ImportedGuitarChord chord;
    int32_t staff = -1;
    // The result says whether a chord can be placed at all. When it cannot, the name is not looked
    // at, but the flag for a cut name must still be false.
    EXPECT_EQ(MusicXmlImporter::ReadHarmonyChord(*doc.m_root, chord, staff), c.placed) << c.xml;
    if (c.placed) EXPECT_EQ(chord.Name(false), c.name);
    EXPECT_EQ(chord.shortened, c.shortened) << c.xml;
  }

  // Frames: first fret 5 and a note at fret 7; a barre; grids too large for the chunk.
  const auto frame = [](const std::string& inner) {
    const std::string xml = "<harmony><root><root-step>C</root-step></root><kind>major</kind><frame>" + inner +
                            "</frame></harmony>";
    CKVXmlDocument doc;
    XmlParseBuffer(doc, xml.data(), xml.size());
    ImportedGuitarChord chord;
    int32_t staff = 0;
    MusicXmlImporter::ReadHarmonyChord(*doc.m_root, chord, staff);
    return chord;
  };
  auto fifth = frame("<frame-strings>6</frame-strings><frame-frets>4</frame-frets><first-fret>5</first-fret>"
                     "<frame-note><string>1</string><fret>7</fret></frame-note>");
  // String 1 is the last of six entries, index 5. The fret is counted from the first one shown: 7
  // - 5 + 1 = 3, hence 0x13. String 6, at index 0, has no frame note and gets 0x20, which is not
  // the 0x10 of an open string.
  EXPECT_EQ(fifth.strings[5], 0x13);
  EXPECT_EQ(fifth.strings[0], 0x20);
  auto barre = frame("<frame-strings>6</frame-strings><frame-frets>4</frame-frets>"
                     "<frame-note><string>6</string><fret>1</fret><barre type=\"start\"/></frame-note>"
                     "<frame-note><string>1</string><fret>1</fret><barre type=\"stop\"/></frame-note>");
  // The barre is kept with the string it starts on, string 6 at index 0. The mask leaves the fret
  // digits out of the comparison.
  EXPECT_EQ(barre.strings[0] & 0xF080, 0x5080);
  auto huge = frame("<frame-strings>40</frame-strings><frame-frets>4</frame-frets>"
                    "<frame-note><string>1</string><fret>1</fret></frame-note>");
  // Forty strings do not fit, so the grid takes the value that the six-string C major chord above
  // has too.
  EXPECT_EQ(huge.gridSize, 0x65);
}

// A wedge whose direction is placed below the staff is made under it; one without a
// placement keeps the hairpins' usual place above.
TEST(MusicXmlImport, HairpinsTakeTheirDirectionsPlacement) {
  // Both hairpins lie in one bar and the first stops where the second starts, so the placement has
  // to be read from each direction separately. Marks::Score asks for real chunks, which MarksOf
  // can then find on the staff.
  auto imported = ImportText(
      OnePart(Measures(1, "<direction placement=\"below\"><direction-type><wedge type=\"crescendo\"/></direction-type>"
                          "</direction><forward><duration>2</duration></forward>"
                          "<direction placement=\"below\"><direction-type><wedge type=\"stop\"/></direction-type>"
                          "</direction><direction><direction-type><wedge type=\"diminuendo\"/></direction-type>"
                          "</direction><forward><duration>2</duration></forward>"
                          "<direction><direction-type><wedge type=\"stop\"/></direction-type></direction>",
                       "4/4")),
      Marks::Score);
  ASSERT_EQ(imported->result, 1);
  const auto hairpins = MarksOf<CHairpinChunkData>(imported->Grid()->GetStaff(0));
  ASSERT_EQ(hairpins.size(), 2u);
  for (const CHairpinChunkData* hairpin : hairpins) {
    // After the shift the low 16 bits use the step scale of the notes: 0x8000 is the bottom line,
    // and the top line is four spaces or eight steps higher, 0x8008.
    const int32_t step = int32_t((hairpin->GetBasePitchEx() >> 8) & 0xFFFF);
    // Kind 1 is the crescendo, the one written with placement "below"; the other is the diminuendo
    // without a placement.
    if (hairpin->GetKind() == 1)
      EXPECT_LT(step, 0x8000) << "below the bottom line";
    else
      EXPECT_GT(step, 0x8008) << "above the top line";
  }
}

TEST(MusicXmlImport, DirectionsBecomeScoreChunks) {
  // The wedge runs from bar 1 into bar 2, while the pedal is pressed and released within bar 1.
  // This covers a mark over a barline and two chunks in one bar.
  auto imported = ImportText(
      OnePart(Measures(8, "<direction><direction-type><wedge type=\"diminuendo\" number=\"2\"/></direction-type>"
                          "</direction><direction><direction-type><pedal type=\"start\"/></direction-type></direction>"
                          "<forward><duration>8</duration></forward>"
                          "<direction><direction-type><pedal type=\"stop\"/></direction-type></direction>",
                       "4/4") +
              "<measure><forward><duration>3</duration></forward>"
              "<direction><direction-type><dynamics><pp/></dynamics></direction-type></direction>"
              "<direction><direction-type><wedge type=\"stop\" number=\"2\"/></direction-type></direction></measure>"),
      Marks::Score);
  ASSERT_EQ(imported->result, 1);
  // "pp" at t = 3 with u = 1024.
  const auto dynamics = imported->ChunksOf<CDynaSymbolChunk>();
  ASSERT_EQ(dynamics.size(), 1u);
  EXPECT_EQ(dynamics[0]->GetKind(), 4);
  // (3 + 1) x 1024 - 2 = 4094, the same place that the recorded marks have.
  EXPECT_EQ(dynamics[0]->GetPosition(), 4094);
  EXPECT_EQ(dynamics[0]->GetMeasure(), imported->Measure(0, 1));

  const auto hairpins = MarksOf<CHairpinChunkData>(imported->Grid()->GetStaff(0));
  ASSERT_EQ(hairpins.size(), 1u);
  EXPECT_EQ(hairpins[0]->GetKind(), 2);
  // The anchors are what hold a hairpin to its bars. They are asserted first, because the next
  // checks go through them.
  ASSERT_NE(hairpins[0]->GetStartAnchor(), nullptr);
  ASSERT_NE(hairpins[0]->GetEndAnchor(), nullptr);
  EXPECT_EQ(hairpins[0]->GetStartAnchor()->GetMeasure(), imported->Measure(0, 0));
  EXPECT_EQ(hairpins[0]->GetEndAnchor()->GetMeasure(), imported->Measure(0, 1));

  const auto pedals = imported->ChunksOf<CPedalChunk>();
  ASSERT_EQ(pedals.size(), 2u);
  // A start and a stop become two chunks of one class, told apart by IsPress. Their positions can
  // be compared directly, since both are in the first bar.
  EXPECT_TRUE(pedals[0]->IsPress());
  EXPECT_FALSE(pedals[1]->IsPress());
  EXPECT_LT(pedals[0]->GetPosition(), pedals[1]->GetPosition());
}

struct WordsCase {
  const char* name;
  std::string words;                // the direction's words elements
  std::vector<std::string> lines;   // the text's lines; none: no text
};

TEST(MusicXmlImport, WordsBecomeTextLines) {
  // Runs are joined with a space unless the text before them ended in a line break. A break at the
  // very end adds no empty line, and words of nothing but white space make no text at all.
  const std::vector<WordsCase> cases = {
      {"runs on one line", "<words>Fast</words><words>and light</words>", {"Fast and light"}},
      {"a run after a line break", "<words>Solo over form\n</words><words>After solos\n</words>",
       {"Solo over form", "After solos"}},
      {"a break within a run", "<words>Solo\nover form</words>", {"Solo", "over form"}},
      {"spaces and breaks only", "<words>\n   </words><words></words>", {}},
  };
  for (const WordsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 32 divisions at 8 a quarter fill the 4/4 bar, so the text stands in a bar without notes.
    auto imported = ImportText(
        OnePart(Measures(8, "<direction><direction-type>" + c.words + "</direction-type></direction>"
                            "<forward><duration>32</duration></forward>")),
        Marks::Score);
    ASSERT_EQ(imported->result, 1);
    const auto texts = imported->ChunksOf<CTextChunk>();
    // A case without lines ends here; the access to the first text below would otherwise read an
    // empty vector.
    if (c.lines.empty()) {
      EXPECT_TRUE(texts.empty());
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    const CTextLines lines = texts[0]->GetTextData();
    EXPECT_EQ(lines.GetLines(), c.lines);
  }
}

TEST(MusicXmlImport, ChordSymbolsBecomeGuitarChords) {
  auto names = ImportFile("71a-Chordnames.xml", Marks::Score);
  ASSERT_EQ(names->result, 1);
  std::vector<std::string> texts;
  // The flag works differently from that of the recorded chord: GetChordName(true) spells out
  // "Cmaj7#11", while Name(true) there gives "CM7#11".
  for (const CGuitarChordChunk* c : names->ChunksOf<CGuitarChordChunk>()) texts.push_back(c->GetChordName(true));
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Cmaj7#11"), texts.end());
  const auto chords = names->ChunksOf<CGuitarChordChunk>();
  const auto eflat = std::find_if(chords.begin(), chords.end(),
                                  [](const CGuitarChordChunk* c) { return c->GetData().root == 0x83; });
  ASSERT_NE(eflat, chords.end());
  // The texts of the chunk are character arrays ended by a zero, so they are turned into strings
  // before the comparison. What the recorded chord calls suffix is kept in the field added.
  EXPECT_EQ(std::string((*eflat)->GetData().added.data()), "add2");

  auto frames = ImportFile("71d-ChordsFrets-Multistaff.xml", Marks::Score);
  ASSERT_EQ(frames->result, 1);
  const CGuitarChordChunk* cmajor = nullptr;
  const CGuitarChordChunk* eminor9 = nullptr;
  for (const CGuitarChordChunk* c : frames->ChunksOf<CGuitarChordChunk>()) {
    const CGuitarChunkData& d = c->GetData();
    // A zero as first character means an empty text, so this finds the plain C major chord,
    // without quality or extension.
    if (d.root == 1 && d.quality[0] == 0 && d.extension[0] == 0) cmajor = c;
    if (d.root == 0x83 && std::string(d.quality.data()) == "min" && std::string(d.extension.data()) == "9")
      eminor9 = c;
  }
  ASSERT_NE(cmajor, nullptr);
  EXPECT_EQ(cmajor->GetData().grid, 0x65);
  // The chunk keeps the string entries just as they were recorded: 0x10 for an open string and the
  // fret added to it for the others.
  EXPECT_EQ(std::vector<uint16_t>(cmajor->GetData().strings.begin(), cmajor->GetData().strings.begin() + 6),
            (std::vector<uint16_t>{0x10, 0x13, 0x12, 0x10, 0x11, 0x10}));
  ASSERT_NE(eminor9, nullptr);
  EXPECT_EQ(eminor9->GetData().baseFret & 0x0F, 4);
  // Starts at -1 so that the 0 of the open string is seen to be written by the call. The string's
  // mark is the return value and its fret comes back through the argument.
  int32_t fret = -1;
  EXPECT_EQ(eminor9->GetStringFret(0, fret), 0x10);  // the open string stays open
  EXPECT_EQ(fret, 0);

  // Display and visibility from print-object and print-frame; chords at one position share
  // the half of the stretch before it (here from the bar's start), unless placed by offset.
  const std::string chord = "<root><root-step>C</root-step></root><kind>major</kind></harmony>";
  const struct {
    std::string harmonies;
    // P is the position of the note. Two chords share the stretch from P/2 to P: the first written
    // stands at P and the second half way, at 3P/4, or 6 eighths. With a relative-x the second
    // keeps its own place and both are at 8.
    std::vector<int32_t> positions;  // of the chords in the order written, in eighths of P
    // The default is 0. print-frame "no" gives 3 and "yes" gives 1, while print-object affects
    // only whether the chord is hidden.
    int32_t appearance;
    bool hidden;
  } cases[] = {
      {"<harmony>" + chord, {8}, 0, false},
      {"<harmony print-frame=\"no\">" + chord, {8}, 3, false},
      {"<harmony print-object=\"no\">" + chord, {8}, 0, true},
      {"<harmony print-object=\"yes\" print-frame=\"yes\">" + chord, {8}, 1, false},
      {"<harmony>" + chord + "<harmony>" + chord, {8, 6}, 0, false},
      {"<harmony>" + chord + "<harmony relative-x=\"10\">" + chord, {8, 8}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.harmonies);
    auto placed = ImportText(OnePart(Measures(2, c.harmonies + Note("C", 4, 2, "", "quarter"))), Marks::Score);
    ASSERT_EQ(placed->result, 1);
    auto made = placed->ChunksOf<CGuitarChordChunk>();
    ASSERT_EQ(made.size(), c.positions.size());
    // The object ids rise in the order of creation, so sorting by them restores the order in which
    // the chords were written, whatever their places in the bar.
    std::sort(made.begin(), made.end(),
              [](const CGuitarChordChunk* a, const CGuitarChordChunk* b) { return a->GetObjectId() < b->GetObjectId(); });
    const int32_t p = placed->Events(0, 0).at(0)->GetPosition();
    // (The bar's re-spacing after the import moves both by its own rounding.)
    for (size_t i = 0; i < made.size(); ++i) EXPECT_NEAR(made[i]->GetPosition(), p * c.positions[i] / 8, 2) << i;
    EXPECT_EQ(made[0]->GetAppearanceOverride(), c.appearance);
    EXPECT_EQ(made[0]->IsHidden(), c.hidden);
  }
  // Here the chords are not sorted by id. The checks below take them as ChunksOf gives them, from
  // left to right, so the first is the newest.
  auto three = ImportText(OnePart(Measures(1, "<harmony>" + chord + "<harmony>" + chord + "<harmony>" + chord +
                                                  Note("C", 4, 1, "", "quarter"))),
                          Marks::Score);
  auto made = three->ChunksOf<CGuitarChordChunk>();
  ASSERT_EQ(made.size(), 3u);
  const int32_t p = three->Events(0, 0).at(0)->GetPosition();
  // Newest leftmost at P/2 + P/6, the oldest at P.
  EXPECT_NEAR(made[0]->GetPosition(), int32_t(p / 2.0 + p / 6.0), 2);
  EXPECT_NEAR(made[1]->GetPosition(), int32_t(p / 2.0 + 2 * p / 6.0), 2);
  EXPECT_EQ(made[2]->GetPosition(), p);
}

TEST(MusicXmlImport, TablatureNotesOnATablatureStaff) {
  // The note carries both a pitch and a string with its fret. On a staff with a tablature clef the
  // string and fret are what must reach the score.
  const std::string tab = "<measure><attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type>"
                          "</time><clef><sign>TAB</sign><line>5</line></clef></attributes>" +
                          Note("E", 4, 1, "<notations><technical><string>1</string><fret>3</fret></technical>"
                                          "</notations>", "quarter") +
                          "</measure>";
  auto imported = ImportText(OnePart(tab), Marks::Score);
  ASSERT_EQ(imported->result, 1);
  ASSERT_TRUE(imported->Grid()->GetStaff(0)->IsTablatureStaff());
  const auto events = imported->Events(0, 0);
  ASSERT_EQ(events.size(), 1u);
  // On such a staff the voice holds a tablature stem. The cast would give null for an ordinary
  // one, and the assertion below would stop the test.
  auto* stem = dynamic_cast<CTabulatureStemChunk*>(events[0]->GetVoiceChunk(0));
  ASSERT_NE(stem, nullptr);
  EXPECT_EQ(stem->GetDurationCode(), 4);
  ASSERT_EQ(stem->GetNotes().size(), 1u);
  const CTabulatureNoteChunk* note = stem->GetNotes()[0];
  // Lines are counted from 0 at the bottom and strings from 1 at the top, so string 1 is the last
  // line; on a staff of six lines that is 5.
  EXPECT_EQ(note->GetString(), imported->Measure(0, 0)->GetLineCount() - 1);
  EXPECT_EQ(note->GetFret(), 3);
}

TEST(MusicXmlImport, MidiInstrumentsOfParts) {
  const std::string instruments =
      "<score-instrument id=\"P1-I1\"><instrument-name>Guitar</instrument-name></score-instrument>"
      "<midi-instrument id=\"P1-I1\"><midi-channel>3</midi-channel><midi-program>25</midi-program>"
      "<volume>50</volume><pan>45</pan></midi-instrument>";
  auto imported = ImportText(OnePart(Measures(1, Note("C", 5, 4, "", "whole")), instruments));
  ASSERT_EQ(imported->result, 1);
  CStaff* staff = imported->Grid()->GetStaff(0);
  // One instrument for the part serves the four voices of its staff, so each voice must find it.
  for (int32_t voice = 0; voice < 4; ++voice) {
    CMidiInstrument* instrument = staff->PeekVoiceInstrument(voice);
    ASSERT_NE(instrument, nullptr) << voice;
    EXPECT_EQ(instrument->GetName(), "Guitar");
    // Channel and program are counted from 1 in MusicXML and from 0 in the score: 3 becomes 2 and
    // 25 becomes 24.
    EXPECT_EQ(instrument->GetChannel(), 2);
    EXPECT_EQ(instrument->GetProgram(), 24);
    // The volume is a percentage: 50 x 127 / 100 = 63.5, cut to 63. The pan is an angle: 45 is
    // half way from the centre to the far right at 90 and becomes 95 on the scale up to 127.
    EXPECT_EQ(instrument->GetVolume(), 63);
    EXPECT_EQ(instrument->GetPan(), 95);
  }

  const std::string drums =
      "<score-instrument id=\"D1\"><instrument-name>Snare</instrument-name></score-instrument>"
      "<midi-instrument id=\"D1\"><midi-unpitched>39</midi-unpitched></midi-instrument>";
  auto kit = ImportText(OnePart(
      "<measure><attributes><divisions>1</divisions><clef><sign>percussion</sign></clef>"
      "<staff-details><staff-lines>1</staff-lines></staff-details></attributes>"
      "<note><unpitched><display-step>E</display-step><display-octave>4</display-octave></unpitched>"
      "<duration>1</duration><instrument id=\"D1\"/><type>quarter</type></note></measure>",
      drums));
  ASSERT_EQ(kit->result, 1);
  CStaff* drumStaff = kit->Grid()->GetStaff(0);
  // A drum staff gives its voices no instrument. The sound is chosen note by note through the
  // voice map instead.
  for (int32_t voice = 0; voice < 4; ++voice) EXPECT_EQ(drumStaff->PeekVoiceInstrument(voice), nullptr);
  auto events = kit->Events(0, 0);
  ASSERT_EQ(events.size(), 1u);
  const uint32_t word = StemOf(events[0])->GetNotes().front()->GetPitchWord();
  // On the one-line staff the note lands at 0x8004, the place of the middle line, whatever line
  // the display step E4 would have under a treble clef.
  EXPECT_EQ(word, 0x80000u | 32772u);
  // The map is keyed by the pitch word, so the word read from the note must be the one looked up.
  // The unpitched number counts from 1: 39 is stored as 38.
  EXPECT_EQ(drumStaff->VoiceMap().GetValue(1, int32_t(word)), 38);
}

TEST(MusicXmlImport, RefusedFilesSayWhy) {
  auto timewise = ImportText("<score-timewise><part-list/></score-timewise>");
  EXPECT_EQ(timewise->result, 0);
  EXPECT_NE(timewise->error.find("score-partwise"), std::string::npos);
  // A well-formed file of the wrong kind is refused but still leaves an empty score of one staff
  // and one bar. The file cut off below cannot be parsed, and its part is null.
  ASSERT_NE(timewise->part, nullptr);
  EXPECT_EQ(timewise->Grid()->GetStaffCount(), 1);
  EXPECT_EQ(timewise->Grid()->GetSystemCount(), 1);
  auto cut = ImportText("<score-partwise><part-list>");
  EXPECT_EQ(cut->result, 0);
  EXPECT_NE(cut->error.find("line"), std::string::npos) << cut->error;
  EXPECT_EQ(cut->part, nullptr);
  // Bytes that are no XML at all are told as what they are, not where the XML reader gave up.
  const struct {
    std::string bytes, error;
  } notXml[] = {
      {"M", "it is not a MusicXML file (it does not begin with \"<\", as the XML text of MusicXML does)"},
      {"", "the file is empty"},
      {std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14), "it is a MIDI file, not a MusicXML file"},
      {"\xEF\xBB\xBF  Notes of the concert", "it is not a MusicXML file (it does not begin with \"<\", as the XML "
                                              "text of MusicXML does)"},
  };
  for (const auto& c : notXml) {
    SCOPED_TRACE(c.bytes);
    auto refused = ImportText(c.bytes);
    EXPECT_EQ(refused->result, 0);
    EXPECT_EQ(refused->error, c.error);
  }
  // Text that begins as XML keeps the XML reader's reason.
  EXPECT_NE(ImportText("  \n<score-partwise>")->error.find("line"), std::string::npos);
}

// A part longer than a score file can hold is refused with the limit named, never cut short;
// one of exactly that length is read whole.
TEST(MusicXmlImport, APartLongerThanAScoreFileHoldsIsRefused) {
  // Empty bars are enough: the limit is on the number of bars, and the text stays small for a
  // large count.
  auto text = [](int bars) {
    std::string t = "<score-partwise><part-list><score-part id=\"P1\"><part-name>A</part-name></score-part>"
                    "</part-list><part id=\"P1\">";
    for (int b = 0; b < bars; ++b) t += "<measure/>";
    return t + "</part></score-partwise>";
  };
  // One bar over the limit is refused and the limit itself is accepted, so the two imports pin the
  // boundary from both sides.
  auto refused = ImportText(text(MusicXmlImporter::kMaxColumns + 1));
  EXPECT_EQ(refused->result, 0);
  EXPECT_NE(refused->error.find("more than " + std::to_string(MusicXmlImporter::kMaxColumns) + " bars"),
            std::string::npos)
      << refused->error;
  auto whole = ImportText(text(MusicXmlImporter::kMaxColumns));
  EXPECT_EQ(whole->result, 1) << whole->error;
  EXPECT_EQ(whole->Grid()->GetSystemCount(), MusicXmlImporter::kMaxColumns);
}

TEST(MusicXmlImport, HostileValuesAreClamped) {
  // The backup would lead far before the start of the bar, and the forward and the last note
  // together make 4000000000 divisions, more than a signed 32-bit number holds. The staff, verse
  // and voice numbers are out of range as well.
  std::string body = "<attributes><divisions>1</divisions><staves>1000000</staves>"
                     "<key><fifths>12</fifths></key><time><beats>-3</beats><beat-type>4</beat-type></time></attributes>"
                     "<backup><duration>1000000000</duration></backup>" +
                     Note("C", 5, 1, "<staff>1000000</staff><lyric number=\"100000\"><text>a</text></lyric>", "quarter") +
                     "<forward><duration>2000000000</duration><voice>1</voice></forward>" +
                     Note("C", 5, 2000000000, "<voice>-7</voice>");
  auto imported = ImportText(OnePart("<measure>" + body + "</measure>"));
  ASSERT_EQ(imported->result, 1);
  // A million staves are lowered to the limit for a part, so memory does not grow with the number
  // in the file.
  EXPECT_EQ(imported->Grid()->GetStaffCount(), MusicXmlImporter::kMaxStavesPerPart);
  EXPECT_EQ(imported->Measure(0, 0)->GetKeySignature()->GetCount(), 7);
  // Beats of -3 make no time signature, rather than one with a corrected value.
  EXPECT_EQ(imported->Grid()->GetSystem(0)->GetTimeSignature(), nullptr);
  // Goes through the rows one by one, because the test does not say on which staff the note for
  // staff 1000000 lands. Wherever it is, its position must stay within the 32768 units of a bar.
  for (int32_t row = 0; row < imported->Grid()->GetStaffCount(); ++row)
    for (CVerticalEventChunk* e : imported->Events(row, 0)) {
      EXPECT_GE(e->GetPosition(), 0);
      EXPECT_LE(e->GetPosition(), 32768);
    }
}

// ---- the corpus against its summaries ------------------------------------------------------

struct Counts {
  // The totals of one part, all starting from 0, each with a field of the summary to be compared
  // with.
  int staves = 0, notes = 0, rests = 0, ties = 0, lyrics = 0;
};

// Adds up over every bar of the given staves, so a part written on two staves gives one set of
// numbers, as in its summary.
Counts CountPart(const Imported& imported, const std::vector<CStaff*>& staves) {
  Counts c;
  c.staves = int(staves.size());
  for (CStaff* staff : staves)
    for (int32_t col = 0; col < imported.Grid()->GetSystemCount(); ++col)
      for (CVerticalEventChunk* e : imported.Events(staff->GetIndex(), col)) {
        // An "_" is the continuation of an extender, which the import puts on a later note. It is
        // no lyric of the file and is not counted.
        for (int32_t v = 0; v < e->GetVerseCount(); ++v)
          if (!e->GetLyric(v).IsEmpty() && e->GetLyric(v).GetText() != "_") ++c.lyrics;
        for (int32_t s = 0; s < 4; ++s) {
          CDurationChunk* chunk = e->GetVoiceChunk(s);
          // (Hidden rests fill the gaps the file leaves in a voice: they are not its rests.)
          if (dynamic_cast<CRestChunk*>(chunk) && !chunk->IsHidden()) ++c.rests;
          if (auto* stem = dynamic_cast<CStemChunk*>(chunk))
            for (auto* n : stem->GetNotes()) {
              // Each head of a chord counts as a note. A tie is counted at the note it starts
              // from, so it counts once, and a note tied on both sides adds just the tie that
              // leaves it.
              ++c.notes;
              if (n->GetTiedNextNote()) ++c.ties;
            }
        }
      }
  return c;
}

// A file that is missing or is not JSON gives an empty object, whose numbers read as 0. The caller
// then sees counts that do not match, not an error on loading.
QJsonObject Summary(const std::string& name) {
  std::ifstream in(DataFile(name), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return QJsonDocument::fromJson(QByteArray::fromStdString(s.str())).object();
}

TEST(MusicXmlImport, EveryCorpusFileMatchesItsSummary) {
  // Where the score holds a count other than the file's, by design:
  const std::map<std::string, std::string> exceptions = {
      // Multi-bar rests count one rest per bar in the summary; the import reads each
      // measure's rest as written, so they agree. Forwards with a voice add rests of
      // their own (none in the corpus).
  };
  const QJsonObject index = Summary("index.json");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DataFile("").parent_path())) {
    // The summaries lie in the same folder as the scores, so everything but the .xml files is
    // passed over.
    if (entry.path().extension() != ".xml") continue;
    ++files;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const QJsonObject summary = Summary(entry.path().stem().string() + ".json");
    auto imported = ImportFile(name, Marks::Score);
    ASSERT_EQ(imported->result, 1) << imported->error;
    EXPECT_EQ(imported->Grid()->GetSystemCount(), summary["measure_count"].toInt());
    // Chord symbols as guitar chords in the score; those with a frame have a diagram.
    const auto chords = imported->ChunksOf<CGuitarChordChunk>();
    EXPECT_EQ(int(chords.size()), summary["harmony_count"].toInt());
    // A chord has a diagram if at least one string entry is not 0; an open string counts too,
    // being 0x10.
    EXPECT_EQ(std::count_if(chords.begin(), chords.end(),
                            [](const CGuitarChordChunk* c) {
                              const auto& strings = c->GetData().strings;
                              return std::any_of(strings.begin(), strings.end(), [](uint16_t e) { return e != 0; });
                            }),
              summary["frame_count"].toInt());
    // Runs on over the parts without being reset, because the grid holds the staves of the parts
    // one after another in the order of the summary.
    int32_t row = 0;
    for (const QJsonValue& value : summary["parts"].toArray()) {
      const QJsonObject p = value.toObject();
      SCOPED_TRACE(p["id"].toString().toStdString());
      std::vector<CStaff*> staves;
      for (int i = 0; i < p["staff_count"].toInt(); ++i) staves.push_back(imported->Grid()->GetStaff(row++));
      // A summary with more staves than the score would put null pointers here, and CountPart goes
      // through every one of them.
      ASSERT_EQ(std::count(staves.begin(), staves.end(), nullptr), 0);
      const Counts c = CountPart(*imported, staves);
      EXPECT_EQ(c.notes, p["note_count"].toInt());
      EXPECT_EQ(c.rests, p["rest_count"].toInt());
      EXPECT_EQ(c.ties, p["tie_start_count"].toInt());
      EXPECT_EQ(c.lyrics, p["lyric_count"].toInt());
      // The name is read from the first staff of the part, so a part needs a staff count of at
      // least 1.
      EXPECT_EQ(staves.front()->GetName(), p["name"].toString().toStdString());
    }
    // Equal only if no staff is left over after the last part, which the lookups above would not
    // notice.
    EXPECT_EQ(row, imported->Grid()->GetStaffCount());
  }
  // Without this an empty folder would pass. A score added to the corpus or taken from it needs
  // this number changed too.
  EXPECT_EQ(files, 20);
  (void)index;
  (void)exceptions;
}

}  // namespace
