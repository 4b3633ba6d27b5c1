// Imported scores sound and read as their files write them: pitches from the alteration, the
// members of tuplets, the clef a part without one reads in, bars of many divisions, ties
// written only as notations, tempo, transposition and the lyric lines of several voices;
// each checked straight after the import and again after a save and reopen.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "files/ScoreFileTestSupport.h"
#include "files/musicxml/XmlDocument.h"
#include "musicxml/MusicXmlTestSupport.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/ClefChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Barline.h"

using namespace mxl_test;

namespace {

constexpr int32_t kQuarter = 43008;  // duration units
constexpr int32_t kTick = kQuarter / 48;

// A pitched note: step, alteration ("" for none), octave, duration, type and more children.
std::string P(const std::string& step, const std::string& alter, int octave, int duration, const std::string& type,
              const std::string& extra = "") {
  return "<note><pitch><step>" + step + "</step>" + (alter.empty() ? "" : "<alter>" + alter + "</alter>") +
         "<octave>" + std::to_string(octave) + "</octave></pitch><duration>" + std::to_string(duration) +
         "</duration><type>" + type + "</type>" + extra + "</note>";
}

std::string Attributes(int divisions, const std::string& more = "<clef><sign>G</sign><line>2</line></clef>") {
  return "<attributes><divisions>" + std::to_string(divisions) +
         "</divisions><time><beats>4</beats><beat-type>4</beat-type></time>" + more + "</attributes>";
}

// What each staff plays, bar by bar: for every rest and stem "bar v slot @ onset : duration"
// (in 48ths of a quarter) and "=" the keys of its notes ("r" for a rest, "~" after a key tied
// from the note before, "g" before a grace note's entry).
std::vector<std::string> Heard(CPart& part) {
  CSystemManager* grid = part.GetSystemManager();
  grid->ComputeVerticalTimes();
  std::vector<std::string> staves;
  for (int32_t row = 0; row < grid->GetStaffCount(); ++row) {
    std::ostringstream out;
    for (int32_t column = 0; column < grid->GetSystemCount(); ++column) {
      CMeasure* m = grid->GetSystem(column)->GetMeasure(row);
      if (!m) continue;
      for (CMeasureChunk* chunk : m->GetChunks()) {
        auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
        if (!event) continue;
        for (int32_t slot = 0; slot < 4; ++slot) {
          CDurationChunk* d = event->GetVoiceChunk(slot);
          if (!d) continue;
          if (out.tellp() > 0) out << ' ';
          if (event->IsGrace()) out << 'g';
          out << column << 'v' << slot << '@' << event->GetTime() / kTick << ':' << d->GetDuration(false) / kTick
              << '=';
          if (d->IsRest()) {
            out << 'r';
            continue;
          }
          auto* stem = dynamic_cast<CStemChunk*>(d);
          std::vector<std::pair<int32_t, bool>> keys;
          if (!stem) {
            // Tablature: the keys of its strings and frets.
            std::vector<int32_t> tab;
            d->CollectMidiKeys(tab);
            for (int32_t key : tab) keys.emplace_back(key, false);
          }
          if (!stem) {
            std::sort(keys.begin(), keys.end());
            for (size_t i = 0; i < keys.size(); ++i) out << (i ? "," : "") << keys[i].first;
            continue;
          }
          for (CNoteChunk* note : stem->GetNotes()) keys.emplace_back(note->GetMidiKey(false), note->GetTie(0) != nullptr);
          std::sort(keys.begin(), keys.end());
          for (size_t i = 0; i < keys.size(); ++i) out << (i ? "," : "") << keys[i].first << (keys[i].second ? "~" : "");
        }
      }
    }
    staves.push_back(out.str());
  }
  return staves;
}

// The score saved to the score file's bytes and read back into a new score.
struct Reopened {
  explicit Reopened(const CScore& score) {
    score_tree::RegisterRecords();
    RegisterPartRecord();
    const std::string bytes = files_test::SaveToBytes(score);
    ok = files_test::LoadBytes(imported.score, &imported.document, bytes);
  }
  CPart* Part() const { return imported.score.GetParts().empty() ? nullptr : imported.score.GetParts().front(); }
  Imported imported{Marks::Score};
  bool ok = false;
};

struct Case {
  const char* name;
  std::string xml;
  std::vector<std::string> staves;
};

std::vector<Case> Cases() {
  const std::string triplet = "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
                              "</time-modification>";
  return {
      // Two sharps: C and F sound as their alterations say, whatever the key and the
      // accidentals written (or not) before them in the bar.
      {"alter",
       OnePart("<measure>" + Attributes(1, "<key><fifths>2</fifths></key><clef><sign>G</sign><line>2</line></clef>") +
               P("C", "", 5, 1, "quarter") + P("F", "1", 4, 1, "quarter") + P("F", "", 4, 1, "quarter") +
               P("F", "1", 4, 1, "quarter") + "</measure><measure>" + P("B", "-1", 4, 2, "half") +
               P("C", "1", 5, 1, "quarter") + P("E", "0.5", 4, 1, "quarter") + "</measure>"),
       {"0v0@0:48=72 0v0@48:48=66 0v0@96:48=65 0v0@144:48=66 1v0@0:96=70 1v0@96:48=73 1v0@144:48=65"}},
      // A written triplet, then one given only by its time modification; the other voice's
      // half note at the same onset keeps its value.
      {"tuplets",
       OnePart("<measure>" + Attributes(6) +
               P("C", "", 5, 2, "eighth", "<voice>1</voice>" + triplet + "<notations><tuplet type=\"start\"/></notations>") +
               P("D", "", 5, 2, "eighth", "<voice>1</voice>" + triplet) +
               P("E", "", 5, 2, "eighth", "<voice>1</voice>" + triplet + "<notations><tuplet type=\"stop\"/></notations>") +
               P("F", "", 5, 2, "eighth", "<voice>1</voice>" + triplet) +
               P("G", "", 5, 2, "eighth", "<voice>1</voice>" + triplet) +
               P("A", "", 5, 2, "eighth", "<voice>1</voice>" + triplet) + P("B", "", 5, 12, "half", "<voice>1</voice>") +
               "<backup><duration>24</duration></backup>" + P("C", "", 4, 12, "half", "<voice>2</voice>") +
               P("C", "", 4, 12, "half", "<voice>2</voice>") + "</measure>"),
       {"0v0@0:16=72 0v1@0:96=60 0v0@16:16=74 0v0@32:16=76 0v0@48:16=77 0v0@64:16=79 0v0@80:16=81 0v0@96:96=83 "
        "0v1@96:96=60"}},
      // No clef: the treble clef.
      {"no clef",
       OnePart("<measure><attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
               "</attributes>" +
               P("C", "", 4, 1, "quarter") + P("E", "", 4, 1, "quarter") + P("G", "", 4, 1, "quarter") +
               P("C", "", 5, 1, "quarter") + "</measure>"),
       {"0v0@0:48=60 0v0@48:48=64 0v0@96:48=67 0v0@144:48=72"}},
      // 40,000 divisions in a bar.
      {"many divisions",
       OnePart("<measure>" + Attributes(10000) + P("C", "", 4, 10000, "quarter") + P("D", "", 4, 10000, "quarter") +
               P("E", "", 4, 10000, "quarter") + P("F", "", 4, 10000, "quarter") + "</measure><measure>" +
               P("C", "", 4, 2500, "16th") + P("D", "", 4, 2500, "16th") + P("E", "", 4, 2500, "16th") +
               P("F", "", 4, 2500, "16th") + P("G", "", 4, 30000, "half", "<dot/>") + "</measure>"),
       {"0v0@0:48=60 0v0@48:48=62 0v0@96:48=64 0v0@144:48=65 1v0@0:12=60 1v0@12:12=62 1v0@24:12=64 1v0@36:12=65 "
        "1v0@48:144=67"}},
      // Voice 1 goes on from the upper staff into the lower one without a backup: timed on,
      // its stems in the upper staff. The lower staff's own voice starts after a backup.
      {"cross staff",
       OnePart("<measure>" +
               Attributes(1, "<staves>2</staves><clef number=\"1\"><sign>G</sign><line>2</line></clef>"
                             "<clef number=\"2\"><sign>F</sign><line>4</line></clef>") +
               P("C", "", 5, 1, "quarter", "<voice>1</voice><staff>1</staff>") +
               P("D", "", 5, 1, "quarter", "<voice>1</voice><staff>1</staff>") +
               P("C", "", 3, 1, "quarter", "<voice>1</voice><staff>2</staff>") +
               P("D", "", 3, 1, "quarter", "<voice>1</voice><staff>2</staff>") +
               "<backup><duration>4</duration></backup>" + P("C", "", 2, 4, "whole", "<voice>5</voice><staff>2</staff>") +
               "</measure>"),
       {"0v0@0:48=72 0v0@48:48=74 0v0@96:48=48 0v0@144:48=50", "0v0@0:192=36"}},
      // A six-string bass in tablature, tuned B0 E1 A1 D2 G2 C3: string 6 open is B0, string 1
      // at the third fret D#3.
      {"bass tablature",
       OnePart("<measure>" +
               Attributes(1, "<clef><sign>TAB</sign><line>5</line></clef><staff-details><staff-lines>6</staff-lines>"
                             "<staff-tuning line=\"1\"><tuning-step>B</tuning-step><tuning-octave>0</tuning-octave></staff-tuning>"
                             "<staff-tuning line=\"2\"><tuning-step>E</tuning-step><tuning-octave>1</tuning-octave></staff-tuning>"
                             "<staff-tuning line=\"3\"><tuning-step>A</tuning-step><tuning-octave>1</tuning-octave></staff-tuning>"
                             "<staff-tuning line=\"4\"><tuning-step>D</tuning-step><tuning-octave>2</tuning-octave></staff-tuning>"
                             "<staff-tuning line=\"5\"><tuning-step>G</tuning-step><tuning-octave>2</tuning-octave></staff-tuning>"
                             "<staff-tuning line=\"6\"><tuning-step>C</tuning-step><tuning-octave>3</tuning-octave></staff-tuning>"
                             "</staff-details>") +
               P("B", "", 0, 2, "half", "<notations><technical><string>6</string><fret>0</fret></technical></notations>") +
               P("D", "1", 3, 2, "half", "<notations><technical><string>1</string><fret>3</fret></technical></notations>") +
               "</measure>"),
       {"0v0@0:96=23 0v0@96:96=51"}},
      // An 8va line over two notes: written an octave lower, sounding as the file says.
      {"octave line",
       OnePart("<measure>" + Attributes(1) +
               "<direction><direction-type><octave-shift type=\"down\" size=\"8\"/></direction-type></direction>" +
               P("C", "", 6, 1, "quarter") + P("E", "", 6, 1, "quarter") +
               "<direction><direction-type><octave-shift type=\"stop\" size=\"8\"/></direction-type></direction>" +
               P("C", "", 6, 2, "half") + "</measure>"),
       {"0v0@0:48=84 0v0@48:48=88 0v0@96:96=84"}},
      // A tie written only as a notation carries the sharp into the next bar.
      {"tied",
       OnePart("<measure>" + Attributes(1) +
               P("F", "1", 5, 4, "whole", "<accidental>sharp</accidental><notations><tied type=\"start\"/></notations>") +
               "</measure><measure>" + P("F", "1", 5, 4, "whole", "<notations><tied type=\"stop\"/></notations>") +
               "</measure>"),
       {"0v0@0:192=78 1v0@0:192=78~"}},
  };
}

class MusicXmlSound : public ::testing::TestWithParam<size_t> {};

TEST_P(MusicXmlSound, NotesAsTheFileWritesThem) {
  const Case c = Cases()[GetParam()];
  SCOPED_TRACE(c.name);
  auto imported = ImportText(c.xml, Marks::Score);
  ASSERT_EQ(imported->result, 1) << imported->error;
  EXPECT_EQ(Heard(*imported->part), c.staves);
  Reopened reopened(imported->score);
  ASSERT_TRUE(reopened.ok);
  ASSERT_NE(reopened.Part(), nullptr);
  EXPECT_EQ(Heard(*reopened.Part()), c.staves) << "after a save and reopen";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MusicXmlSound, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = Cases()[info.param].name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace

namespace {

std::vector<const CTempoMarkChunk*> TempoMarks(const CMeasure* m) {
  std::vector<const CTempoMarkChunk*> marks;
  for (CMeasureChunk* chunk : m->GetChunks())
    if (auto* mark = dynamic_cast<const CTempoMarkChunk*>(chunk)) marks.push_back(mark);
  return marks;
}

TEST(MusicXmlSoundMarks, TempoFromMetronomeMarksAndSounds) {
  // A metronome mark with its sound, a sound alone within the next bar (only played), and
  // the same tempo stated again by the second part (one mark for the score).
  const std::string measures = "<measure>" + Attributes(1) +
                               "<direction><direction-type><metronome><beat-unit>half</beat-unit><beat-unit-dot/>"
                               "<per-minute>c. 40</per-minute></metronome></direction-type><sound tempo=\"120\"/>"
                               "</direction>" +
                               P("C", "", 5, 4, "whole") + "</measure><measure>" + P("C", "", 5, 2, "half") +
                               "<sound tempo=\"132.4\"/>" + P("C", "", 5, 2, "half") + "</measure>";
  const std::string xml =
      "<score-partwise><part-list><score-part id=\"A\"><part-name>A</part-name></score-part>"
      "<score-part id=\"B\"><part-name>B</part-name></score-part></part-list><part id=\"A\">" +
      measures + "</part><part id=\"B\">" + measures + "</part></score-partwise>";
  auto imported = ImportText(xml, Marks::Score);
  ASSERT_EQ(imported->result, 1);
  const struct {
    int32_t column, value, dots, tempo, position;
    bool shown;
  } expected[] = {{0, 3, 1, 40, 8190, true}, {1, 4, 0, 132, 3 * 8192 - 2, false}};
  for (const auto& e : expected) {
    auto marks = TempoMarks(imported->Measure(0, e.column));
    ASSERT_EQ(marks.size(), 1u) << e.column;
    int32_t value = 0, dots = 0, tempo = 0;
    marks[0]->GetTempoParts(&value, &dots, &tempo);
    EXPECT_EQ(value, e.value);
    EXPECT_EQ(dots, e.dots);
    EXPECT_EQ(tempo, e.tempo);
    EXPECT_EQ(marks[0]->IsShown(), e.shown);
    EXPECT_TRUE(TempoMarks(imported->Measure(1, e.column)).empty());
  }
}

TEST(MusicXmlSoundMarks, TranspositionOfEveryPartWithItsOctaveChange) {
  const auto part = [](const char* id, const std::string& transpose, const std::string& instrument) {
    return std::make_pair("<score-part id=\"" + std::string(id) + "\"><part-name>" + id + "</part-name>" +
                              instrument + "</score-part>",
                          "<part id=\"" + std::string(id) + "\"><measure>" +
                              Attributes(1, "<clef><sign>G</sign><line>2</line></clef><transpose>" + transpose +
                                                "</transpose>") +
                              P("C", "", 5, 4, "whole") + "</measure></part>");
  };
  const std::string trumpetInstrument =
      "<score-instrument id=\"A-I1\"><instrument-name>Trumpet</instrument-name></score-instrument>"
      "<midi-instrument id=\"A-I1\"><midi-channel>1</midi-channel><midi-program>57</midi-program></midi-instrument>";
  const auto trumpet = part("A", "<diatonic>-1</diatonic><chromatic>-2</chromatic>", trumpetInstrument);
  const auto clarinet = part("B", "<diatonic>2</diatonic><chromatic>3</chromatic>", "");
  const auto tenor = part("C", "<diatonic>-1</diatonic><chromatic>-2</chromatic><octave-change>-1</octave-change>", "");
  const std::string xml = "<score-partwise><part-list>" + trumpet.first + clarinet.first + tenor.first +
                          "</part-list>" + trumpet.second + clarinet.second + tenor.second + "</score-partwise>";
  auto imported = ImportText(xml, Marks::Score);
  ASSERT_EQ(imported->result, 1);
  const int32_t expected[] = {-2, 3, -14};
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t voice = 0; voice < 4; ++voice) {
      CMidiInstrument* instrument = imported->Grid()->GetStaff(row)->PeekVoiceInstrument(voice);
      ASSERT_NE(instrument, nullptr) << row << voice;
      EXPECT_EQ(instrument->GetTranspose(), expected[row]) << row << voice;
    }
}

TEST(MusicXmlSoundMarks, LyricsOfTwoVoicesAndNamedVerses) {
  const auto sung = [](const char* text, const char* number) {
    return "<lyric number=\"" + std::string(number) + "\"><syllabic>single</syllabic><text>" + text + "</text></lyric>";
  };
  auto imported = ImportText(OnePart(
      "<measure>" + Attributes(1) + P("C", "", 5, 2, "half", "<voice>1</voice>" + sung("la", "1")) +
      P("D", "", 5, 2, "half", "<voice>1</voice>" + sung("li", "1")) + "<backup><duration>4</duration></backup>" +
      P("C", "", 4, 2, "half", "<voice>2</voice>" + sung("lo", "1")) +
      P("D", "", 4, 2, "half", "<voice>2</voice>" + sung("lu", "1")) + "</measure><measure>" +
      P("E", "", 5, 2, "half", "<voice>1</voice>" + sung("verse", "verse1") + sung("chorus", "chorus")) +
      P("E", "", 5, 2, "half", "<voice>1</voice>" + sung("two", "verse1")) + "</measure>"));
  ASSERT_EQ(imported->result, 1);
  const struct {
    int32_t column, event;
    std::vector<std::string> verses;
  } expected[] = {{0, 0, {"la", "lo"}}, {0, 1, {"li", "lu"}}, {1, 0, {"verse", "chorus"}}, {1, 1, {"two"}}};
  for (const auto& e : expected) {
    auto events = imported->Events(0, e.column);
    ASSERT_GT(events.size(), size_t(e.event));
    for (size_t v = 0; v < e.verses.size(); ++v)
      EXPECT_EQ(events[size_t(e.event)]->GetLyric(int32_t(v)).GetText(), e.verses[v]) << e.column << e.event << v;
  }
}

TEST(MusicXmlSoundMarks, AMelismaRunsUntilARestOfItsVoiceOrItsEnd) {
  const std::string grace = "<note><grace slash=\"yes\"/><pitch><step>D</step><octave>5</octave></pitch>"
                            "<voice>1</voice><type>eighth</type></note>";
  const std::string rest = "<note><rest/><duration>2</duration><voice>1</voice><type>quarter</type></note>";
  const std::string v1 = "<voice>1</voice>", v2 = "<voice>2</voice>";
  auto imported = ImportText(OnePart(
      "<measure>" + Attributes(2) +
      P("C", "", 5, 2, "quarter", v1 + "<lyric><syllabic>single</syllabic><text>Ah</text><extend/></lyric>") + grace +
      P("D", "", 5, 2, "quarter", v1) + rest + P("E", "", 5, 2, "quarter", v1) +
      "<backup><duration>8</duration></backup>" + P("C", "", 4, 1, "eighth", v2) + P("D", "", 4, 1, "eighth", v2) +
      P("C", "", 4, 6, "half", v2 + "<dot/>") + "</measure><measure>" +
      P("F", "", 5, 2, "quarter", "<lyric><syllabic>single</syllabic><text>la</text><extend/></lyric>") +
      P("G", "", 5, 2, "quarter", "<lyric><extend type=\"stop\"/></lyric>") + P("A", "", 5, 2, "quarter") +
      P("B", "", 5, 2, "quarter", "<lyric><syllabic>single</syllabic><text>end</text></lyric>") + "</measure>"));
  ASSERT_EQ(imported->result, 1);
  const auto verse = [&](int32_t column) {
    std::vector<std::string> texts;
    for (CVerticalEventChunk* event : imported->Events(0, column))
      texts.push_back((event->IsGrace() ? "g:" : "") + event->GetLyric(0).GetText());
    return texts;
  };
  // The syllable; its line under the grace note and the melisma's note; the rest ends it,
  // and the note after the rest sings nothing. (The other voice's eighth comes after the
  // rest in the file: the melisma has ended when it is read.)
  EXPECT_EQ(verse(0), (std::vector<std::string>{"Ah", "", "g:_", "_", "", ""}));
  // A melisma that says where it ends.
  EXPECT_EQ(verse(1), (std::vector<std::string>{"la", "_", "", "end"}));
}

TEST(MusicXmlSoundMarks, TitleAndComposer) {
  const auto heading = [](const std::string& elements) {
    auto imported = ImportText("<score-partwise>" + elements +
                               "<part-list><score-part id=\"P1\"><part-name>M</part-name></score-part></part-list>"
                               "<part id=\"P1\"><measure/></part></score-partwise>");
    return std::make_pair(imported->score.GetTitle(), imported->score.GetComposer());
  };
  const std::string credits =
      "<credit page=\"1\"><credit-type>title</credit-type><credit-words>Credit Title</credit-words></credit>"
      "<credit page=\"1\"><credit-type>composer</credit-type><credit-words>Credit Composer</credit-words></credit>";
  EXPECT_EQ(heading("<work><work-title> Sonata </work-title></work><movement-title>Allegro</movement-title>"
                    "<identification><creator type=\"lyricist\">L</creator><creator type=\"composer\">C</creator>"
                    "</identification>" + credits),
            std::make_pair(std::string("Sonata"), std::string("C")));
  EXPECT_EQ(heading("<movement-title>Allegro</movement-title>" + credits),
            std::make_pair(std::string("Allegro"), std::string("Credit Composer")));
  EXPECT_EQ(heading(credits), std::make_pair(std::string("Credit Title"), std::string("Credit Composer")));
}

TEST(MusicXmlSoundMarks, OffsetsPlaceChordSymbolsAndDirectionsLater) {
  // Two chord symbols and a dynamics mark written before a bar's whole note, the second
  // chord and the mark two beats on by their offsets (u = 8192).
  const std::string harmony = "<harmony><root><root-step>C</root-step></root><kind>major</kind>";
  auto imported = ImportText(OnePart(
      "<measure>" + Attributes(1) + harmony + "</harmony>" + harmony + "<offset>2</offset></harmony>" +
      "<direction><direction-type><dynamics><p/></dynamics></direction-type><offset>2</offset></direction>" +
      P("C", "", 5, 4, "whole") + "</measure>"));
  ASSERT_EQ(imported->result, 1);
  std::vector<int32_t> chords, dynamics;
  for (const auto& m : imported->recorded.marks) {
    if (m.what == "chord") chords.push_back(m.position);
    if (m.what == "dynamics") dynamics.push_back(m.position);
  }
  EXPECT_EQ(chords, (std::vector<int32_t>{8191, 3 * 8192 - 1}));
  EXPECT_EQ(dynamics, (std::vector<int32_t>{3 * 8192 - 2}));
}

TEST(MusicXmlSoundMarks, WordsSignsFermatasArpeggiosAndEndings) {
  const auto direction = [](const std::string& type) {
    return "<direction><direction-type>" + type + "</direction-type></direction>";
  };
  auto imported = ImportText(OnePart(
      "<measure>" + Attributes(1) + direction("<words>dolce</words><words>e legato</words>") + direction("<segno/>") +
      P("C", "", 5, 4, "whole", "<notations><fermata type=\"inverted\"/><arpeggiate direction=\"down\"/></notations>") +
      "<note><chord/><pitch><step>E</step><octave>5</octave></pitch><duration>4</duration><type>whole</type>"
      "<notations><arpeggiate direction=\"down\"/></notations></note>" + "</measure>"
      "<measure><barline location=\"left\"><ending number=\"1, 2\" type=\"start\"/></barline>" +
      "<note><rest/><duration>4</duration><type>whole</type><notations><fermata/></notations></note>" +
      direction("<coda/>") +
      "<barline location=\"right\"><bar-style>light-heavy</bar-style><ending number=\"1, 2\" type=\"stop\"/>"
      "<repeat direction=\"backward\"/></barline></measure>"
      "<measure><barline location=\"left\"><ending number=\"3\" type=\"start\"/></barline>" +
      P("C", "", 5, 4, "whole") + "</measure>"));
  ASSERT_EQ(imported->result, 1);
  EXPECT_EQ(imported->recorded.texts, std::vector<std::string>{"dolce e legato"});
  CSystemManager* grid = imported->Grid();
  EXPECT_TRUE(grid->GetSystem(0)->GetLeftBarline()->HasJump(6));
  EXPECT_TRUE(grid->GetSystem(1)->GetRightBarline()->HasJump(8));
  EXPECT_EQ(grid->GetSystem(0)->GetRightBarline()->GetEndingNumbers(), 0x3u);
  EXPECT_TRUE(grid->GetSystem(1)->GetRightBarline()->GetEndingEnd());
  EXPECT_EQ(grid->GetSystem(1)->GetRightBarline()->GetEndingNumbers(), 0x4u);
  EXPECT_EQ(grid->GetSystem(1)->GetRightBarline()->GetKind(), CBarlineChunk::kRightRepeat);
  auto first = imported->Events(0, 0), second = imported->Events(0, 1);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  // The inverted fermata stands under its note (1), the upright one over it (-1).
  EXPECT_EQ(first[0]->GetVoiceChunk(0)->GetFermata(), 1);
  ASSERT_NE(first[0]->GetArpeggio(), nullptr);
  EXPECT_EQ(dynamic_cast<CArpeggioChunk*>(first[0]->GetArpeggio())->GetDirection(), 1);
  EXPECT_EQ(second[0]->GetVoiceChunk(0)->GetFermata(), -1);
}

TEST(MusicXmlSoundMarks, MusicFontCharactersInWordsAreSignsOrReadableText) {
  const struct {
    const char* name;
    std::string words;  // the words element(s)
    std::string sound;  // the direction's sound element
    bool late;          // the direction follows the bar's note (else it precedes it)
    std::vector<int32_t> left, right;  // jump kinds on the bar's left and right barlines
    std::vector<std::string> texts;
    size_t notices;
  } cases[] = {
      {"a coda sign at the bar's start", "<words>\xEE\x81\x88</words>", "", false, {8}, {}, {}, 0},
      {"a segno sign between spaces", "<words> \xEE\x81\x87 </words>", "", false, {6}, {}, {}, 0},
      {"a coda sign that sends on to the coda", "<words relative-y=\"40.00\">\xEE\x81\x88</words>",
       "<sound tocoda=\"coda\"/>", true, {}, {9}, {}, 0},
      {"a coda element that sends on to the coda", "", "<sound tocoda=\"coda\"/>", true, {}, {9}, {}, 0},
      {"Unicode's segno and D.S. signs", "<words>\xF0\x9D\x84\x8B</words><words>\xEE\x81\x85</words>", "", true, {},
       {6, 12}, {}, 0},
      {"a coda sign within words", "<words>To \xEE\x81\x88</words>", "", true, {}, {}, {"To Coda"}, 1},
      {"dynamics letters", "<words>\xEE\x94\xA2\xEE\x94\xA2 subito</words>", "", false, {}, {}, {"ff subito"}, 1},
      {"a note sign the score has none for", "<words>Swing \xEE\x87\x95</words>", "", false, {}, {}, {"Swing"}, 1},
      {"nothing but a sign the score has none for", "<words>\xEE\x87\x95</words>", "", false, {}, {}, {}, 1},
      {"a sign within words and an unknown one", "<words>\xEE\x87\x95 al \xEE\x81\x88</words>", "", false, {}, {},
       {"al Coda"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string signs = c.words.empty() ? "<coda/>" : c.words;
    const std::string direction =
        "<direction placement=\"above\"><direction-type>" + signs + "</direction-type>" + c.sound + "</direction>";
    const std::string note = P("C", "", 5, 4, "whole");
    auto imported = ImportText(OnePart("<measure>" + Attributes(1) + (c.late ? note + direction : direction + note) +
                                       "</measure><measure>" + note + "</measure>"));
    ASSERT_EQ(imported->result, 1);
    EXPECT_EQ(imported->recorded.texts, c.texts);
    CSystem* column = imported->Grid()->GetSystem(0);
    const auto kinds = [](const CBarlineChunk* barline) {
      std::vector<int32_t> out;
      for (const CJumpChunk* jump : barline->GetJumps()) out.push_back(jump->GetKind());
      return out;
    };
    EXPECT_EQ(kinds(column->GetLeftBarline()), c.left);
    EXPECT_EQ(kinds(column->GetRightBarline()), c.right);
    EXPECT_EQ(imported->notices.size(), c.notices);
  }
}

TEST(MusicXmlSoundMarks, NotesUnderAnOctaveLineAreWrittenAnOctaveNearer) {
  const std::vector<Case> cases = Cases();
  const auto line = *std::find_if(cases.begin(), cases.end(),
                                  [](const Case& c) { return std::string(c.name) == "octave line"; });
  auto imported = ImportText(line.xml, Marks::Score);
  ASSERT_EQ(imported->result, 1);
  auto events = imported->Events(0, 0);
  ASSERT_EQ(events.size(), 3u);
  const auto at = [&](size_t i) {
    return CNoteChunk::StaffPosition(StemOf(events[i])->GetNotes().front()->GetPitchWord());
  };
  // C6 under the line stands where C5 would, seven steps below the C6 after it.
  EXPECT_EQ(at(0), at(2) - 7);
  EXPECT_EQ(StemOf(events[0])->GetOctaveShift(), 1);
  EXPECT_EQ(StemOf(events[2])->GetOctaveShift(), 0);
}

TEST(MusicXmlSoundMarks, APickupIsBarZero) {
  const std::string bars = "<measure implicit=\"yes\">" + Attributes(1) + P("G", "", 4, 1, "quarter") +
                           "</measure><measure>" + P("C", "", 5, 4, "whole") + "</measure>";
  auto pickup = ImportText(OnePart(bars));
  ASSERT_EQ(pickup->result, 1);
  pickup->Grid()->RenumberBars();
  EXPECT_EQ(pickup->Grid()->GetSystem(0)->GetLeftBarline()->GetBarNumber(), 0);
  EXPECT_EQ(pickup->Grid()->GetSystem(1)->GetLeftBarline()->GetBarNumber(), 1);
}

TEST(MusicXmlSoundMarks, APickupLastsWhatItHoldsSoTheBarsAfterItStartOnTime) {
  // A quarter before a 4/4 bar, and a bar split at a repeat into three beats and one: each
  // part lasts what it holds.
  const std::string bars = "<measure implicit=\"yes\">" + Attributes(1) + P("G", "", 4, 1, "quarter") +
                           "</measure><measure>" + P("C", "", 5, 4, "whole") + "</measure><measure>" +
                           P("C", "", 5, 3, "half", "<dot/>") + "</measure><measure implicit=\"yes\">" +
                           P("D", "", 5, 1, "quarter") + "</measure>";
  auto pickup = ImportText(OnePart(bars), Marks::Score);
  ASSERT_EQ(pickup->result, 1);
  const auto lengths = [](CPart& part) {
    CSystemManager* grid = part.GetSystemManager();
    grid->ComputeVerticalTimes();
    std::vector<int32_t> out;
    for (int32_t column = 0; column < grid->GetSystemCount(); ++column) {
      CSystem* system = grid->GetSystem(column);
      // What the column plays for: its time signature's bar, or what it holds when it is not
      // counted against its signature.
      out.push_back(system->GetPerformanceFlag() ? system->GetTimeSignature()->GetBarDuration()
                                                 : system->GetContentDuration());
    }
    return out;
  };
  const std::vector<int32_t> expected = {kQuarter, 4 * kQuarter, 3 * kQuarter, kQuarter};
  EXPECT_EQ(lengths(*pickup->part), expected);
  EXPECT_FALSE(pickup->Measure(0, 0)->HasRhythmError());
  Reopened reopened(pickup->score);
  ASSERT_TRUE(reopened.ok);
  EXPECT_EQ(lengths(*reopened.Part()), expected) << "after a save and reopen";
}

TEST(MusicXmlSoundMarks, ClefsWithoutASignOfTheirOwnKeepThePitches) {
  const struct {
    const char* clef;
    int32_t kind;
    bool notice;
  } cases[] = {
      {"<sign>G</sign><line>2</line><clef-octave-change>-1</clef-octave-change>", CClefChunk::kTrebleOttavaBassa, false},
      {"<sign>F</sign><line>4</line><clef-octave-change>1</clef-octave-change>", CClefChunk::kBassOttavaAlta, false},
      {"<sign>F</sign><line>3</line>", CClefChunk::kBass, true},
      {"<sign>C</sign><line>1</line>", CClefChunk::kMezzoSoprano, true},
      {"<sign>C</sign><line>5</line>", CClefChunk::kTenor, true},
      {"<sign>G</sign><line>1</line>", CClefChunk::kTreble, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clef);
    auto imported = std::make_unique<Imported>(Marks::Score);
    MusicXmlImporter importer(&imported->score, nullptr);
    const std::string xml = OnePart("<measure>" + Attributes(1, std::string("<clef>") + c.clef + "</clef>") +
                                    P("A", "", 3, 2, "half") + P("E", "-1", 4, 2, "half") + "</measure>");
    ASSERT_EQ(importer.ImportBuffer(nullptr, xml.data(), xml.size()), 1);
    imported->part = importer.GetPart();
    const CClefChunk* clef = imported->Measure(0, 0)->GetClefAt(0);
    ASSERT_NE(clef, nullptr);
    EXPECT_EQ(clef->GetKind(), c.kind);
    EXPECT_EQ(Heard(*imported->part), std::vector<std::string>{"0v0@0:96=57 0v0@96:96=63"});
    EXPECT_EQ(importer.GetNotices().size(), c.notice ? 1u : 0u);
  }
}

}  // namespace

namespace {

// The keys the file's pitch elements sound (step, octave, alter), notes that continue a tie
// and grace and cue notes left out, counted per key.
std::map<int32_t, int32_t> WrittenKeys(const CKVXmlElement& e, bool& tablature) {
  std::map<int32_t, int32_t> keys;
  const auto walk = [&](const CKVXmlElement& element, auto&& self) -> void {
    if (element.m_name == "sign" && element.m_text == "TAB") tablature = true;
    if (element.m_name == "note") {
      const CKVXmlElement* pitch = nullptr;
      bool skip = false;
      for (const CKVXmlElement* c = element.m_firstChild; c; c = c->m_next) {
        if (c->m_name == "pitch") pitch = c;
        if (c->m_name == "grace" || c->m_name == "cue") skip = true;
        if (c->m_name == "tie") {
          std::string type;
          c->GetAttribute("type", type);
          if (type == "stop") skip = true;
        }
      }
      if (!pitch || skip) return;
      static const int32_t kSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
      int32_t step = 0, octave = 4;
      double alter = 0;
      for (const CKVXmlElement* p = pitch->m_firstChild; p; p = p->m_next) {
        if (p->m_name == "step") step = int32_t(std::string("CDEFGAB").find(p->m_text));
        if (p->m_name == "octave") octave = std::atoi(p->m_text.c_str());
        if (p->m_name == "alter") alter = std::atof(p->m_text.c_str());
      }
      ++keys[(octave + 1) * 12 + kSemitones[std::clamp(step, 0, 6)] + int32_t(std::lround(alter))];
      return;
    }
    for (const CKVXmlElement* c = element.m_firstChild; c; c = c->m_next) self(*c, self);
  };
  walk(e, walk);
  return keys;
}

TEST(MusicXmlSoundCorpus, EveryNoteOfTheCorpusSoundsItsWrittenPitch) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DataFile("").parent_path())) {
    if (entry.path().extension() != ".xml") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    CKVXmlDocument document;
    ASSERT_TRUE(XmlParseFile(document, entry.path().string()));
    bool tablature = false;
    const std::map<int32_t, int32_t> written = WrittenKeys(*document.m_root, tablature);
    if (tablature) continue;
    ++files;
    auto imported = ImportFile(name, Marks::Score);
    ASSERT_EQ(imported->result, 1);
    std::map<int32_t, int32_t> heard;
    for (CVerticalEventChunk* event : imported->ChunksOf<CVerticalEventChunk>()) {
      if (event->IsGrace()) continue;
      for (int32_t slot = 0; slot < 4; ++slot)
        if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)))
          for (CNoteChunk* note : stem->GetNotes())
            if (!note->GetTie(0)) ++heard[note->GetMidiKey(true)];
    }
    EXPECT_EQ(heard, written);
  }
  EXPECT_GT(files, 15);
}

}  // namespace
