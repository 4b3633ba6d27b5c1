// What a MusicXML import keeps of signs the score has no object for, and what it says it
// changed: note values, keys, unmeasured bars, clefs, rehearsal marks, chord names, verses,
// the heading and texts too long for a score file.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "files/ScoreFileWriter.h"
#include "base/RuzStream.h"
#include "musicxml/MusicXmlTestSupport.h"
#include "files/musicxml/XmlDocument.h"
#include "score/model/ClefChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/TempoChunks.h"
#include "score/model/TextChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/GlissChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/TremoloChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/PlayOrder.h"
#include "score/tree/Barline.h"

using namespace mxl_test;

namespace {

std::string Bar(int number, const std::string& attributes, const std::string& body) {
  return "<measure number=\"" + std::to_string(number) + "\">" +
         (attributes.empty() ? "" : "<attributes>" + attributes + "</attributes>") + body + "</measure>";
}

const std::string kStart = "<divisions>8</divisions><key><fifths>0</fifths></key><time><beats>4</beats>"
                           "<beat-type>4</beat-type></time><clef><sign>G</sign><line>2</line></clef>";

bool HasNoticeWith(const Imported& imported, const std::string& words) {
  return std::any_of(imported.notices.begin(), imported.notices.end(),
                     [&](const std::string& n) { return n.find(words) != std::string::npos; });
}

std::vector<CNoteChunk*> NotesOf(const Imported& imported) {
  std::vector<CNoteChunk*> out;
  for (CVerticalEventChunk* event : imported.ChunksOf<CVerticalEventChunk>())
    if (CStemChunk* stem = StemOf(event))
      for (CNoteChunk* note : stem->GetNotes()) out.push_back(note);
  return out;
}

TEST(MusicXmlKeep, EverySignChangedToFitTheScoreIsNamedInTheNotices) {
  const struct {
    const char* what;
    std::string measures;
    const char* notice;
  } cases[] = {
      {"a long", Bar(1, kStart, Note("C", 5, 64, "", "long")), "Longs and maximas became breves"},
      {"a maxima", Bar(1, kStart, Note("C", 5, 128, "", "maxima")), "Longs and maximas became breves"},
      {"a 256th", Bar(1, "<divisions>64</divisions>", Note("C", 5, 1, "", "256th") + Note("D", 5, 255, "", "")),
       "shorter than a 128th"},
      {"a 256th without a type", Bar(1, "<divisions>64</divisions>", Note("C", 5, 1) + Note("D", 5, 255)),
       "shorter than a 128th"},
      {"nine sharps", Bar(1, "<divisions>8</divisions><key><fifths>9</fifths></key>", Note("C", 5, 32)),
       "more than seven sharps or flats"},
      {"a key of its own steps",
       Bar(1,
           "<divisions>8</divisions><key><key-step>B</key-step><key-alter>-1</key-alter><key-step>E</key-step>"
           "<key-alter>-1</key-alter><key-step>F</key-step><key-alter>1</key-alter></key>",
           Note("F", 4, 32, "", "whole")),
       "Key signatures other than sharps or flats"},
      {"senza misura", Bar(1, "<divisions>8</divisions><time><senza-misura/></time>", Note("C", 5, 32)),
       "senza misura"},
      {"no clef", Bar(1, "<divisions>8</divisions><clef><sign>none</sign></clef>", Note("E", 4, 32)),
       "Staves without a clef"},
      {"a rehearsal mark of a word", Bar(1, kStart,
           "<direction><direction-type><rehearsal>Intro</rehearsal></direction-type></direction>" + Note("C", 5, 32)),
       "Rehearsal marks other than A to J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto imported = ImportText(OnePart(c.measures));
    ASSERT_EQ(imported->result, 1) << imported->error;
    EXPECT_TRUE(HasNoticeWith(*imported, c.notice));
  }
  // A file of only what the score holds says nothing.
  auto plain = ImportText(OnePart(Bar(1, kStart, Note("C", 5, 32, "", "whole"))));
  EXPECT_TRUE(plain->notices.empty());
}

// A change made in many places: the notice names six and counts the rest; the whole list, one
// place a line, is there for the message's details and the import tool.
TEST(MusicXmlKeep, ANoticeNamesSixPlacesAndTheDetailsEveryPlace) {
  const auto quarterTone = [](int bar) {
    return Bar(bar, bar == 1 ? kStart : "",
               "<note><pitch><step>C</step><alter>0.5</alter><octave>5</octave></pitch><duration>32</duration>"
               "<type>whole</type></note>");
  };
  for (const int bars : {6, 9}) {
    SCOPED_TRACE(std::to_string(bars) + " bars");
    std::string measures;
    for (int n = 1; n <= bars; ++n) measures += quarterTone(n);
    const std::string xml = OnePart(measures);
    Imported imported;
    MusicXmlImporter importer(&imported.score, nullptr);
    ASSERT_EQ(importer.ImportBuffer(nullptr, xml.data(), xml.size()), 1) << importer.GetError();
    const std::vector<std::string> named = importer.GetNotices();
    const std::vector<std::string> every = importer.GetNotices(true);
    ASSERT_EQ(named.size(), 1u);
    ASSERT_EQ(every.size(), 1u);
    EXPECT_NE(named[0].find("alter 0.5 → 1, bar 6, Music"), std::string::npos) << named[0];
    EXPECT_EQ(named[0].find("bar 7"), std::string::npos) << named[0];
    EXPECT_EQ(named[0].find("and 3 more") != std::string::npos, bars == 9) << named[0];
    EXPECT_NE(every[0].find("alter 0.5 → 1, bar " + std::to_string(bars) + ", Music."), std::string::npos) << every[0];
    EXPECT_EQ(every[0].find("more"), std::string::npos) << every[0];
    const std::string details = importer.GetNoticeDetails();
    if (bars == 6) {
      EXPECT_TRUE(details.empty()) << details;
      continue;
    }
    EXPECT_EQ(details.rfind("Microtones were rounded", 0), 0u) << details;
    for (int n = 1; n <= bars; ++n)
      EXPECT_NE(details.find("\n    alter 0.5 → 1, bar " + std::to_string(n) + ", Music\n"), std::string::npos) << details;
  }
}

TEST(MusicXmlKeep, KeysClefsAndUnmeasuredBarsKeepWhatTheScoreCanHold) {
  // Nine sharps: seven; the notes still sound what the file wrote.
  auto wide = ImportText(OnePart(Bar(1, "<divisions>8</divisions><key><fifths>-9</fifths></key>", Note("C", 5, 32))));
  const CKeySignatureChunk* key = wide->Measure(0, 0)->GetKeySignature();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetCount(), 7);

  // A key of its own steps: no key, and F sharp still sounds F sharp.
  auto own = ImportText(OnePart(Bar(1,
                                    "<divisions>8</divisions><key><key-step>F</key-step><key-alter>1</key-alter></key>"
                                    "<clef><sign>G</sign><line>2</line></clef>",
                                    "<note><pitch><step>F</step><alter>1</alter><octave>4</octave></pitch>"
                                    "<duration>32</duration><type>whole</type></note>")));
  ASSERT_EQ(NotesOf(*own).size(), 1u);
  EXPECT_EQ(NotesOf(*own).front()->GetMidiKey(true), 66);

  // Senza misura after a bar of 3/4 goes on in 3/4: no 4/4 is written in.
  auto free = ImportText(OnePart(
      Bar(1, "<divisions>8</divisions><time><beats>3</beats><beat-type>4</beat-type></time>", Note("C", 5, 24)) +
      Bar(2, "<time><senza-misura/></time>", Note("D", 5, 8) + Note("E", 5, 8) + Note("F", 5, 8) + Note("G", 5, 8))));
  ASSERT_EQ(free->Grid()->GetSystemCount(), 2);
  const CTimeSignatureChunk* second = free->Grid()->GetSystem(1)->GetTimeSignature();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetNumerator(), 3);
  EXPECT_EQ(second->GetDenominator(), 4);

  // A staff without a clef reads in the clef in force: the note keeps its pitch and is no
  // tablature note.
  auto none = ImportText(OnePart(
      Bar(1, "<divisions>8</divisions><clef><sign>none</sign></clef>", Note("E", 4, 32, "", "whole")) +
      Bar(2, "<clef><sign>F</sign><line>4</line></clef>", Note("G", 2, 32, "", "whole")) +
      Bar(3, "<clef><sign>none</sign></clef>", Note("A", 2, 32, "", "whole"))));
  for (CClefChunk* clef : none->ChunksOf<CClefChunk>()) EXPECT_NE(clef->GetKind(), CClefChunk::kTablature);
  const std::vector<CNoteChunk*> notes = NotesOf(*none);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0]->GetMidiKey(true), 64);
  EXPECT_EQ(notes[1]->GetMidiKey(true), 43);
  EXPECT_EQ(notes[2]->GetMidiKey(true), 45);
}

// The document setting that shows rehearsal marks as letters (1) or numbers (0).
constexpr uint32_t kRehearsalMarksSetting = 8224;

// The import into a document whose settings hold the rehearsal marks' kind.
std::unique_ptr<Imported> ImportWithSettings(const std::string& xml) {
  return ImportText(xml, Marks::Score, [](Imported& imported) {
    imported.document.Settings().CreatePreferenceSet(false);
    imported.document.Settings().AddInt(kRehearsalMarksSetting, false, -1);
  });
}

TEST(MusicXmlKeep, RehearsalMarksBecomeTheScoresMarksOrTexts) {
  const auto rehearsal = [](const char* text) {
    return std::string("<direction><direction-type><rehearsal>") + text + "</rehearsal></direction-type></direction>";
  };
  auto letters = ImportWithSettings(OnePart(Bar(1, kStart, rehearsal("A") + Note("C", 5, 32, "", "whole")) +
                                    Bar(2, "", rehearsal("C") + Note("C", 5, 32, "", "whole")) +
                                    Bar(3, "", rehearsal("Coda") + Note("C", 5, 32, "", "whole")) +
                                    Bar(4, "", rehearsal("12") + Note("C", 5, 32, "", "whole"))));
  ASSERT_EQ(letters->result, 1) << letters->error;
  const auto marks = letters->ChunksOf<CRehearsalChunk>();
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0]->GetKind(), 0);
  EXPECT_EQ(marks[1]->GetKind(), 2);
  EXPECT_EQ(letters->document.Settings().GetPrefInt(kRehearsalMarksSetting), 1);  // shown as letters
  std::vector<std::string> texts;
  for (CTextChunk* text : letters->ChunksOf<CTextChunk>()) texts.push_back(text->GetTextData().GetLines().front());
  EXPECT_EQ(texts, (std::vector<std::string>{"Coda", "12"}));

  // Numbers: the first mark chooses them, and a letter after them is written as text.
  auto numbers = ImportWithSettings(OnePart(Bar(1, kStart, rehearsal("3") + Note("C", 5, 32, "", "whole")) +
                                    Bar(2, "", rehearsal("B") + Note("C", 5, 32, "", "whole"))));
  ASSERT_EQ(numbers->ChunksOf<CRehearsalChunk>().size(), 1u);
  EXPECT_EQ(numbers->ChunksOf<CRehearsalChunk>().front()->GetKind(), 2);
  EXPECT_EQ(numbers->document.Settings().GetPrefInt(kRehearsalMarksSetting), 0);
  EXPECT_EQ(numbers->ChunksOf<CTextChunk>().size(), 1u);
}

TEST(MusicXmlKeep, ChordNamesKeepEveryDegree) {
  const auto degree = [](int value, int alter, const char* type) {
    return "<degree><degree-value>" + std::to_string(value) + "</degree-value><degree-alter>" +
           std::to_string(alter) + "</degree-alter><degree-type>" + type + "</degree-type></degree>";
  };
  const std::string sus4 = "<harmony><root><root-step>C</root-step></root><kind>suspended-fourth</kind>";
  const struct {
    std::string xml;
    const char* name;
  } cases[] = {
      {sus4 + degree(7, 0, "add") + degree(9, -1, "add") + "</harmony>", "C7sus4b9"},
      {sus4 + degree(7, 0, "add") + degree(9, 0, "add") + "</harmony>", "C9sus4"},
      {sus4 + degree(7, 0, "add") + degree(9, 0, "add") + degree(13, 0, "add") + "</harmony>", "C13sus4"},
      {sus4 + degree(7, 0, "add") + "</harmony>", "C7sus4"},
      // A kind that has its seventh keeps an added ninth as written.
      {"<harmony><root><root-step>C</root-step></root><kind>dominant</kind>" + degree(9, 0, "add") + "</harmony>",
       "C7add9"},
      // A chord of no named kind and no text: its root, bass and degrees.
      {"<harmony><root><root-step>D</root-step></root><kind>other</kind>" + degree(9, 0, "add") +
           "<bass><bass-step>F</bass-step><bass-alter>1</bass-alter></bass></harmony>",
       "Dadd9/F#"},
  };
  for (const auto& c : cases) {
    CKVXmlDocument doc;
    ASSERT_TRUE(XmlParseBuffer(doc, c.xml.data(), c.xml.size()));
    ImportedGuitarChord chord;
    int32_t staff = 0;
    ASSERT_TRUE(MusicXmlImporter::ReadHarmonyChord(*doc.m_root, chord, staff)) << c.xml;
    EXPECT_EQ(chord.Name(false), c.name);
    EXPECT_FALSE(chord.shortened) << c.name;
  }
}

TEST(MusicXmlKeep, VersesNamedInRomanNumeralsKeepTheirLines) {
  // Verse 1 numbered and verse 3 named "iij" as old prints do, on the same six notes: two
  // lines of six syllables, neither taking the other's place.
  const auto bar = [](const char* second, const char* mark) {
    std::string notes;
    const char* const syllables[] = {"la", "le", "li", "lo", "lu", "ly"};
    for (const char* s : syllables)
      notes += Note("C", 5, 2,
                    std::string("<lyric number=\"1\"><syllabic>single</syllabic><text>") + s + "1</text></lyric>" +
                        "<lyric number=\"" + second + "\"><syllabic>single</syllabic><text>" + s + mark +
                        "</text></lyric>",
                    "eighth");
    return notes;
  };
  auto imported = ImportText(OnePart(
      Bar(1, "<divisions>4</divisions><time><beats>3</beats><beat-type>4</beat-type></time><clef><sign>G</sign>"
             "<line>2</line></clef>",
          bar("iij", "3"))));
  ASSERT_EQ(imported->result, 1) << imported->error;
  const auto line = [&](int32_t column, int32_t verse) {
    std::vector<std::string> texts;
    for (CVerticalEventChunk* event : imported->Events(0, column)) texts.push_back(event->GetLyric(verse).GetText());
    return texts;
  };
  EXPECT_EQ(line(0, 0), (std::vector<std::string>{"la1", "le1", "li1", "lo1", "lu1", "ly1"}));
  EXPECT_EQ(line(0, 2), (std::vector<std::string>{"la3", "le3", "li3", "lo3", "lu3", "ly3"}));
}

TEST(MusicXmlKeep, TheHeadingAndCreditsAreShown) {
  const std::string xml =
      "<?xml version=\"1.0\"?><score-partwise><work><work-title>Sonata</work-title></work>"
      "<movement-title>I. Allegro</movement-title><identification><creator type=\"composer\">A. Composer</creator>"
      "<creator type=\"lyricist\">B. Poet</creator></identification>"
      "<credit page=\"1\"><credit-type>title</credit-type><credit-words default-y=\"1500\">Sonata</credit-words>"
      "</credit><credit page=\"1\"><credit-type>subtitle</credit-type><credit-words>for violin</credit-words></credit>"
      "<credit page=\"1\"><credit-type>composer</credit-type><credit-words>A. Composer</credit-words></credit>"
      "<credit page=\"2\"><credit-words>Sonata, page 2</credit-words></credit>"
      "<credit page=\"1\"><credit-type>rights</credit-type><credit-words>Public domain</credit-words></credit>"
      "<part-list><score-part id=\"P1\"><part-name>Violin</part-name><part-abbreviation>Vl.</part-abbreviation>"
      "</score-part></part-list><part id=\"P1\">" +
      Bar(1, kStart, Note("C", 5, 32, "", "whole")) + "</part></score-partwise>";
  auto imported = ImportText(xml);
  ASSERT_EQ(imported->result, 1) << imported->error;
  EXPECT_EQ(imported->score.GetTitle(), "Sonata");
  EXPECT_EQ(imported->score.GetComposer(), "A. Composer");
  // The page heading shows them.
  EXPECT_EQ(imported->part->GetParam(CPart::kParamTitleFlag), 1);
  EXPECT_EQ(imported->part->GetParam(CPart::kParamComposerFlag), 1);
  // The rest over the first bar, each once, the later pages' credits left out; the copyright
  // line last, under the staff.
  EXPECT_EQ(imported->recorded.texts,
            (std::vector<std::string>{"I. Allegro", "for violin", "B. Poet", "Public domain"}));
  for (const auto& mark : imported->recorded.marks) EXPECT_EQ(mark.measure, imported->Measure(0, 0));
  EXPECT_EQ(imported->Grid()->GetStaff(0)->GetName(), "Violin");
  EXPECT_EQ(imported->Grid()->GetStaff(0)->GetAbbreviation(), "Vl.");

  // Without a work title the movement's is the title; a credit typed as the title comes
  // last; nothing to show leaves the heading off.
  auto movement = ImportText("<?xml version=\"1.0\"?><score-partwise><movement-title>Air</movement-title>"
                             "<part-list><score-part id=\"P1\"><part-name>Music</part-name></score-part></part-list>"
                             "<part id=\"P1\">" + Bar(1, kStart, Note("C", 5, 32, "", "whole")) +
                             "</part></score-partwise>");
  EXPECT_EQ(movement->score.GetTitle(), "Air");
  EXPECT_EQ(movement->part->GetParam(CPart::kParamComposerFlag), 0);
  EXPECT_TRUE(movement->recorded.texts.empty());
}

TEST(MusicXmlKeep, ATextTooLongForAScoreFileIsCutAndTheScoreSaves) {
  // Words, a part name and a syllable each longer than a score file's text: the import cuts
  // them (between characters, never inside one), says so, and the score saves.
  std::string words;
  while (words.size() < 70000) words += "\xC3\xA9t\xC3\xA9 ";
  const std::string measures = Bar(
      1, kStart,
      "<direction><direction-type><words>" + words + "</words></direction-type></direction>" +
          Note("C", 5, 32, "<lyric number=\"1\"><syllabic>single</syllabic><text>" + words + "</text></lyric>",
               "whole"));
  const std::string xml = "<?xml version=\"1.0\"?><score-partwise><part-list><score-part id=\"P1\"><part-name>" +
                          words + "</part-name></score-part></part-list><part id=\"P1\">" + measures +
                          "</part></score-partwise>";
  auto imported = ImportText(xml, Marks::Score);
  ASSERT_EQ(imported->result, 1) << imported->error;
  EXPECT_TRUE(HasNoticeWith(*imported, "Texts longer than a score stores"));
  const auto texts = imported->ChunksOf<CTextChunk>();
  ASSERT_EQ(texts.size(), 1u);
  const std::string kept = texts.front()->GetTextData().GetLines().front();
  EXPECT_LE(kept.size(), 60000u);
  EXPECT_GT(kept.size(), 59000u);
  EXPECT_EQ(words.compare(0, kept.size(), kept), 0);
  EXPECT_LE(imported->Grid()->GetStaff(0)->GetName().size(), 60000u);
  RuzStreamWriter writer;
  EXPECT_TRUE(WriteScoreFile(imported->score, writer));
}

}  // namespace

// The notice that names a change, or empty.
std::string NoticeWith(const Imported& imported, const std::string& words) {
  for (const std::string& n : imported.notices)
    if (n.find(words) != std::string::npos) return n;
  return std::string();
}

TEST(MusicXmlKeep, ClefsWithoutPitchesKeepTheNotesPitchesAndEachChangeIsNamedWithItsBar) {
  auto imported = ImportFile("fixtures/clefs-tab-none.xml", Marks::Score);
  ASSERT_EQ(imported->result, 1) << imported->error;
  // Every bar's C4 is still a pitched note sounding C4: none became a tablature note.
  const std::vector<CNoteChunk*> notes = NotesOf(*imported);
  ASSERT_EQ(notes.size(), 4u);
  for (CNoteChunk* note : notes) EXPECT_EQ(note->GetMidiKey(true), 60);
  for (CClefChunk* clef : imported->ChunksOf<CClefChunk>()) EXPECT_NE(clef->GetKind(), CClefChunk::kTablature);
  // Bars 2 and 3 read in the alto clef of bar 1; bar 4's C1 clef is the nearest, C2.
  EXPECT_EQ(imported->Measure(0, 2)->GetClefAt(INT32_MAX)->GetKind(), CClefChunk::kAlto);
  EXPECT_EQ(imported->Measure(0, 3)->GetClefAt(INT32_MAX)->GetKind(), CClefChunk::kMezzoSoprano);
  // The one message says what became what, and where.
  const std::string noClef = NoticeWith(*imported, "Staves without a clef");
  EXPECT_NE(noClef.find("TAB clef → C3 (the notes give no string and fret), bar 2, Viola"), std::string::npos)
      << noClef;
  EXPECT_NE(noClef.find("no clef → C3, bar 3, Viola"), std::string::npos) << noClef;
  const std::string nearest = NoticeWith(*imported, "nearest clef");
  EXPECT_NE(nearest.find("C1 clef → C2, bar 4, Viola"), std::string::npos) << nearest;
}

TEST(MusicXmlKeep, CommonAndCutTimeKeepTheirSigns) {
  auto imported = ImportFile("fixtures/time-signs.xml", Marks::Score);
  ASSERT_EQ(imported->result, 1) << imported->error;
  ASSERT_EQ(imported->Grid()->GetSystemCount(), 3);
  const struct {
    int32_t numerator, denominator, bar;
  } expected[] = {{4, 0, CTimeSignatureChunk::kWhole}, {2, 0, CTimeSignatureChunk::kWhole},
                  {3, 4, CTimeSignatureChunk::kWhole * 3 / 4}};
  for (int32_t c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    const CTimeSignatureChunk* time = imported->Grid()->GetSystem(c)->GetTimeSignature();
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->GetNumerator(), expected[c].numerator);
    EXPECT_EQ(time->GetDenominator(), expected[c].denominator);
    EXPECT_EQ(time->GetBarDuration(), expected[c].bar);
  }
  // The signs are the score's own; the single number is drawn as 3/4 and said so.
  EXPECT_EQ(imported->notices.size(), 1u);
  EXPECT_NE(NoticeWith(*imported, "single-number 3/4 → 3/4, bar 3, Flute"), "");
}

TEST(MusicXmlKeep, EndingTextsOpenEndingsAndExtremeDynamicsAreNamed) {
  auto imported = ImportFile("fixtures/endings-and-dynamics.xml", Marks::Recorded);
  ASSERT_EQ(imported->result, 1) << imported->error;
  // ppppp and ffffff are the score's softest and loudest signs.
  std::vector<int32_t> kinds;
  for (const auto& mark : imported->recorded.marks)
    if (mark.what == "dynamics") kinds.push_back(mark.kind);
  EXPECT_EQ(kinds, (std::vector<int32_t>{13, 14}));
  const std::string dynamics = NoticeWith(*imported, "nearest sign");
  EXPECT_NE(dynamics.find("ppppp → pppp, bar 1, Oboe"), std::string::npos) << dynamics;
  EXPECT_NE(dynamics.find("ffffff → ffff, bar 2, Oboe"), std::string::npos) << dynamics;
  // The endings keep their numbers and ends; the text and the open end are named.
  CSystemManager* grid = imported->Grid();
  EXPECT_EQ(grid->GetSystem(1)->GetLeftBarline()->GetEndingNumbers(), 1u);
  EXPECT_EQ(grid->GetSystem(2)->GetLeftBarline()->GetEndingNumbers(), 2u);
  // The last ending, left open, is drawn open: nothing after it needs its end.
  EXPECT_FALSE(grid->GetSystem(2)->GetRightBarline()->GetEndingEnd());
  EXPECT_NE(NoticeWith(*imported, "ending \"Foo\" → 1., bar 2, Oboe"), "");
  EXPECT_EQ(NoticeWith(*imported, "open ending"), "");
  // A number as its ending's text says nothing.
  EXPECT_EQ(NoticeWith(*imported, "\"2.\""), "");
}

// Other dynamics written with a music font's letters (private-use characters the text fonts
// do not draw) read as the letters they show: a sign when the score has one, else named
// legibly as left out.
TEST(MusicXmlKeep, OtherDynamicsInAMusicFontsLettersReadAsTheirLetters) {
  const struct {
    const char* what;
    const char* text;
    int32_t kind;        // the sign made, 0 none
    const char* notice;  // the change named, "" none
  } cases[] = {
      {"mf", "\uE521\uE522", 7, ""},
      {"sfz, spaced", " \uE524\uE522\uE525 ", 12, ""},
      {"ffz", "\uE522\uE522\uE525", 12, "ffz → sfz, bar 1, Music"},
      {"letters of no sign", "\uE522\uE521\uE522", 0, "dynamics fmf → left out, bar 1, Music"},
      {"a music font's other sign", "\uE4E5", 0, "dynamics of a music font's signs → left out, bar 1, Music"},
      {"plain letters", "mp", 6, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string direction = std::string("<direction placement=\"below\"><direction-type><dynamics>") +
                                  "<other-dynamics>" + c.text + "</other-dynamics></dynamics></direction-type></direction>";
    auto imported = ImportText(OnePart(Bar(1, kStart, direction + Note("C", 5, 32, "", "whole"))));
    ASSERT_EQ(imported->result, 1) << imported->error;
    std::vector<int32_t> kinds;
    for (const auto& mark : imported->recorded.marks)
      if (mark.what == "dynamics") kinds.push_back(mark.kind);
    EXPECT_EQ(kinds, c.kind ? std::vector<int32_t>{c.kind} : std::vector<int32_t>{});
    if (*c.notice) {
      EXPECT_TRUE(HasNoticeWith(*imported, c.notice));
    } else {
      EXPECT_TRUE(imported->notices.empty());
    }
    // No notice names what a reader cannot see.
    for (const std::string& notice : imported->notices) EXPECT_EQ(notice.find("\xEE"), std::string::npos) << notice;
  }
}

// The document setting that prints the parts' names (5: not at all, 1: on the first line).
constexpr uint32_t kPartNamesSetting = 8240;

// The step of a placement word (0x8000 the bottom line, 0x8008 the top line of five).
int32_t StepOf(uint32_t word) { return int32_t((word >> 8) & 0xFFFF); }

TEST(MusicXmlKeep, MarksStandWhereAMusicianReadsThem) {
  std::ifstream in(DataFile("fixtures/drawn-marks.xml"), std::ios::binary);
  const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(xml.empty());
  auto imported = ImportText(xml, Marks::Score, [](Imported& imported) {
    imported.document.Settings().CreatePreferenceSet(false);
    imported.document.Settings().AddInt(kPartNamesSetting, false, 5);
    imported.document.Settings().AddInt(kRehearsalMarksSetting, false, -1);
  });
  ASSERT_EQ(imported->result, 1) << imported->error;
  // The upright fermatas stand over their notes, the inverted one under its note.
  const auto upper = imported->Events(0, 0), lower = imported->Events(1, 0);
  ASSERT_EQ(upper.size(), 2u);
  ASSERT_EQ(lower.size(), 1u);
  for (CVerticalEventChunk* event : upper) EXPECT_EQ(StemOf(event)->GetFermata(), -1);
  EXPECT_EQ(StemOf(lower[0])->GetFermata(), 1);
  // The part's name is printed beside its staves.
  EXPECT_EQ(imported->document.Settings().GetPrefInt(kPartNamesSetting), 1);
  // The octave line stands over the notes it covers, and the rehearsal mark over the line.
  CLongChunkData* octave = nullptr;
  for (CScoreObject* object : imported->Grid()->GetStaff(0)->GetSpanningMarks())
    if (auto* line = dynamic_cast<CLongChunkData*>(object); line && line->GetTag() == CAll8ChunkData::kTag) octave = line;
  ASSERT_NE(octave, nullptr);
  int32_t highest = 0;
  for (CVerticalEventChunk* event : imported->Events(0, 1))
    highest = std::max(highest, StepOf(uint32_t(event->GetMaxUpperExtent())));
  EXPECT_GT(highest, 0x8008);  // the stems reach over the staff
  const int32_t line = StepOf(octave->GetBasePitchEx());
  EXPECT_GE(line, highest + 2);
  const auto rehearsals = imported->ChunksOf<CRehearsalChunk>();
  ASSERT_EQ(rehearsals.size(), 1u);
  EXPECT_GE(StepOf(rehearsals[0]->GetPlacement()) - 4, line + 3);
  // The copyright line stands under the first line's lowest staff, not over the music; the
  // message says so.
  std::vector<const CMeasure*> copyright;
  for (CTextChunk* text : imported->ChunksOf<CTextChunk>()) {
    const CTextLines lines = text->GetTextData();
    for (const std::string& l : lines.GetLines())
      if (l.find("Copyright") != std::string::npos) copyright.push_back(dynamic_cast<const CMeasure*>(text->GetMeasure()));
  }
  ASSERT_EQ(copyright.size(), 1u);
  EXPECT_EQ(copyright[0], imported->Measure(1, 0));
  EXPECT_NE(NoticeWith(*imported, "\"Copyright 2026 A. Composer\" → text under bar 1"), "");
}

TEST(MusicXmlKeep, TrillsGlissandosAndOrnamentsAreBuiltAndTheRestNamed) {
  auto imported = ImportFile("fixtures/spanning-marks.xml", Marks::Score);
  ASSERT_EQ(imported->result, 1) << imported->error;
  std::vector<CTrillChunkData*> trills;
  std::vector<CGlissChunkData*> glissandos;
  for (CScoreObject* object : imported->Grid()->GetStaff(0)->GetSpanningMarks()) {
    if (auto* trill = dynamic_cast<CTrillChunkData*>(object)) trills.push_back(trill);
    if (auto* glissando = dynamic_cast<CGlissChunkData*>(object)) glissandos.push_back(glissando);
  }
  // The wavy line from bar 1 to the C of bar 2 trills its three notes; the trill mark alone
  // its one note.
  ASSERT_EQ(trills.size(), 2u);
  std::sort(trills.begin(), trills.end(),
            [](CTrillChunkData* a, CTrillChunkData* b) { return a->GetMembers().size() > b->GetMembers().size(); });
  EXPECT_EQ(trills[0]->GetStartAnchor()->GetMeasure(), imported->Measure(0, 0));
  EXPECT_EQ(trills[0]->GetEndAnchor()->GetMeasure(), imported->Measure(0, 1));
  ASSERT_EQ(trills[0]->GetMembers().size(), 3u);
  EXPECT_EQ(trills[0]->GetMembers().back()->GetNotes().front()->GetMidiKey(true), 72);
  ASSERT_EQ(trills[1]->GetMembers().size(), 1u);
  EXPECT_EQ(trills[1]->GetMembers().front()->GetNotes().front()->GetMidiKey(true), 74);
  // The glissando and the slide: C5 up to G5, G5 down to C5.
  ASSERT_EQ(glissandos.size(), 2u);
  std::vector<std::pair<int32_t, int32_t>> ends;
  for (CGlissChunkData* g : glissandos) {
    ASSERT_TRUE(g->GetStartNote() && g->GetEndNote());
    ends.push_back({g->GetStartNote()->GetMidiKey(true), g->GetEndNote()->GetMidiKey(true)});
  }
  std::sort(ends.begin(), ends.end());
  EXPECT_EQ(ends, (std::vector<std::pair<int32_t, int32_t>>{{72, 79}, {79, 72}}));
  // The turn over the E, the mordent under it.
  const auto bar2 = imported->Events(0, 1);
  ASSERT_EQ(bar2.size(), 3u);
  const CStemArticulations marks = StemOf(bar2[2])->GetArticulations();
  EXPECT_EQ(marks.bytes[CStemArticulations::kTurn], 255);
  EXPECT_EQ(marks.bytes[CStemArticulations::kMordent], 1);
  // What the score cannot hold is named, with its bar.
  const std::string left = NoticeWith(*imported, "were left out");
  for (const char* what : {"bracket → left out, bar 3, Violin", "dashes → left out, bar 3, Violin"})
    EXPECT_NE(left.find(what), std::string::npos) << left;
  EXPECT_EQ(left.find("glissando"), std::string::npos);
  EXPECT_EQ(left.find("tremolo"), std::string::npos);
}

// The score draws a note on its stem's staff or the next one. On three staves, a chord or a
// beam that reaches from the upper staff down to the lowest gives the lowest staff's notes
// stems (and a beam) of their own there, and says so; a beam written before its note's
// staff still begins on that staff. No bar is left with a voice that does not add up.
TEST(MusicXmlKeep, NotesOfTheLowestOfThreeStavesStandOnIt) {
  auto imported = ImportFile("fixtures/three-staves-far.xml", Marks::Score);
  ASSERT_EQ(imported->result, 1) << imported->error;
  ASSERT_EQ(imported->Grid()->GetStaffCount(), 3);
  imported->Grid()->ComputeVerticalTimes();
  // The keys each staff holds, bar by bar, and no note drawn on another staff than its stem's.
  const std::vector<std::vector<std::vector<int32_t>>> expected = {
      {{72, 74, 76}, {67, 67, 72}, {72}, {72}},
      {{64}, {64}, {64}, {64}},
      {{43, 48}, {48, 52}, {43, 48, 50, 52, 53}, {48}},
  };
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t bar = 0; bar < 4; ++bar) {
      SCOPED_TRACE("staff " + std::to_string(row + 1) + ", bar " + std::to_string(bar + 1));
      std::vector<int32_t> keys;
      for (CVerticalEventChunk* event : imported->Events(row, bar))
        for (int32_t slot = 0; slot < 4; ++slot)
          if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot)))
            for (CNoteChunk* note : stem->GetNotes()) {
              keys.push_back(note->GetMidiKey(false));
              EXPECT_EQ(note->GetPitchWord() & 0x2F0000u, 0x80000u) << note->GetMidiKey(false);
            }
      std::sort(keys.begin(), keys.end());
      EXPECT_EQ(keys, expected[size_t(row)][size_t(bar)]);
      EXPECT_FALSE(imported->Measure(row, bar)->HasRhythmError());
    }
  // The lowest staff's beamed eighths share a beam of that staff.
  for (const auto& [bar, count] : {std::pair{1, 2}, std::pair{2, 4}}) {
    std::set<CBeamChunkData*> beams;
    int32_t beamed = 0;
    for (CVerticalEventChunk* event : imported->Events(2, bar))
      if (CStemChunk* stem = StemOf(event); stem && stem->GetBeam()) {
        beams.insert(dynamic_cast<CBeamChunkData*>(stem->GetBeam()));
        ++beamed;
      }
    EXPECT_EQ(beamed, count) << "bar " << bar + 1;
    ASSERT_EQ(beams.size(), 1u) << "bar " << bar + 1;
    EXPECT_EQ((*beams.begin())->GetStaff(), imported->Grid()->GetStaff(2));
  }
  const std::string notice = NoticeWith(*imported, "reaching past the next staff");
  EXPECT_NE(notice.find("chord across staves → chords on each staff, bar 1, Organ"), std::string::npos) << notice;
  EXPECT_NE(notice.find("beam across staves → beams on each staff, bar 2, Organ"), std::string::npos) << notice;
  EXPECT_EQ(notice.find("bar 3"), std::string::npos) << notice;
}

// Chords across three staves with two notes on the lowest stand on one stem, made on the
// middle staff (one voice, every bar adding up), whichever staff the chord is written from:
// half notes, eighths each with its flag, and eighths under one beam, made on the middle staff
// too (the lowest staff's notes had a stem of their own with a flag or a beam of one note
// beside the shared stem).
TEST(MusicXmlKeep, AChordAcrossThreeStavesStandsOnOneStem) {
  using Stems = std::vector<std::vector<int32_t>>;
  struct Case {
    const char* file;
    std::vector<Stems> middle;  // per bar, the notes of each stem of the middle staff
    std::vector<int32_t> beamed;  // per bar, the stems under a beam
  };
  const std::vector<Case> cases = {
      {"fixtures/chords-three-staves.xml",
       {{{48, 55, 67, 76}, {41, 48, 69, 77}},
        {{43, 50, 71, 74}, {48, 52, 72, 76}},
        {{41, 53, 69, 77}, {43, 55, 71, 74}},
        {{48, 55, 67, 76}}},
       {0, 0, 0, 0}},
      {"fixtures/chords-three-staves-eighths.xml",
       {{{48, 55, 67, 76}, {41, 48, 69, 77}, {48, 55, 67, 76}, {41, 48, 69, 77}},
        {{48, 55, 67, 76}, {41, 48, 69, 77}, {48, 55, 67, 76}, {41, 48, 69, 77}}},
       {0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto imported = ImportFile(c.file, Marks::Score);
    ASSERT_EQ(imported->result, 1) << imported->error;
    ASSERT_EQ(imported->Grid()->GetStaffCount(), 3);
    imported->Grid()->ComputeVerticalTimes();
    for (int32_t row = 0; row < 3; ++row)
      for (int32_t bar = 0; bar < int32_t(c.middle.size()); ++bar) {
        SCOPED_TRACE("staff " + std::to_string(row + 1) + ", bar " + std::to_string(bar + 1));
        Stems stems;
        int32_t beamed = 0;
        for (CVerticalEventChunk* event : imported->Events(row, bar))
          for (int32_t slot = 0; slot < 4; ++slot)
            if (auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(slot))) {
              EXPECT_EQ(slot, 0);
              std::vector<int32_t> keys;
              for (CNoteChunk* note : stem->GetNotes()) keys.push_back(note->GetMidiKey(false));
              std::sort(keys.begin(), keys.end());
              stems.push_back(keys);
              if (stem->GetBeam()) ++beamed;
            }
        EXPECT_EQ(stems, row == 1 ? c.middle[size_t(bar)] : Stems{});
        EXPECT_EQ(beamed, row == 1 ? c.beamed[size_t(bar)] : 0);
        EXPECT_FALSE(imported->Measure(row, bar)->HasRhythmError());
      }
  }
}

// An orchestra in nested part groups: each section's bracket and joined barlines, the piano's
// brace, and the inner groups' names before the parts they number; what the score cannot
// draw (a bracket inside a bracket, a name beside a bracket) is named.
TEST(MusicXmlKeep, PartGroupsGetTheirBracketsBarlinesAndNames) {
  auto imported = ImportFile("fixtures/staff-groups.xml", Marks::Score);
  ASSERT_EQ(imported->result, 1) << imported->error;
  ASSERT_EQ(imported->Grid()->GetStaffCount(), 14);
  // Bracket 0x10 (start 0x20, end 0x40), brace 0x100 (0x200, 0x400), barlines drawn through 1
  // (2, 4; a staff on its own is 7).
  const uint32_t expected[14] = {0x33, 0x11, 0x55, 0x33, 0x11, 0x55, 7, 0x307, 0x507, 0x33, 0x11, 0x11, 0x11, 0x55};
  const char* const names[14] = {"Flutes 1",  "Flutes 2",   "Clarinets in B♭ 1, 2", "Horns in F 1, 2",
                                 "Horns in F 3, 4", "Trumpet in C", "Timpani", "Piano", "Piano", "Violins I",
                                 "Violins II", "Viola", "Violoncello", "Contrabass"};
  const char* const abbreviations[14] = {"Fl. 1", "Fl. 2", "Cl. 1, 2", "Hn. 1, 2", "Hn. 3, 4", "Tpt.", "Timp.",
                                         "Pno.", "Pno.", "Vn. I", "Vn. II", "Va.", "Vc.", "Cb."};
  for (int32_t row = 0; row < 14; ++row) {
    const CStaff* staff = imported->Grid()->GetStaff(row);
    EXPECT_EQ(staff->GetBracketing(), expected[row]) << "staff " << row + 1;
    EXPECT_EQ(staff->GetName(), names[row]);
    EXPECT_EQ(staff->GetAbbreviation(), abbreviations[row]);
  }
  const std::string groups = NoticeWith(*imported, "Part groups are drawn");
  EXPECT_NE(groups.find("square bracket \"Flutes\" inside bracket \"Woodwinds\" → left out"), std::string::npos)
      << groups;
  const std::string unnamed = NoticeWith(*imported, "Part-group names");
  EXPECT_NE(unnamed.find("group \"Brass\" → left out"), std::string::npos) << unnamed;
  EXPECT_EQ(unnamed.find("group \"Horns"), std::string::npos) << unnamed;
}

// Groups as files write them outside an orchestra: the word each staff gets.
TEST(MusicXmlKeep, PartGroupsOfEveryKindOfSign) {
  const auto part = [](int n, const std::string& name) {
    return "<score-part id=\"P" + std::to_string(n) + "\"><part-name>" + name + "</part-name></score-part>";
  };
  const auto group = [](int number, const std::string& type, const std::string& inner = "") {
    return "<part-group number=\"" + std::to_string(number) + "\" type=\"" + type + "\">" + inner + "</part-group>";
  };
  const struct {
    const char* what;
    std::string list;
    std::vector<uint32_t> words;
  } cases[] = {
      {"a brace over two parts joins them into one grand staff",
       group(1, "start", "<group-symbol>brace</group-symbol><group-barline>yes</group-barline>") + part(1, "Right") +
           part(2, "Left") + group(1, "stop") + part(3, "Bass"),
       {0x303, 0x505, 7}},
      {"a square bracket alone is a bracket; barlines stay apart",
       group(1, "start", "<group-symbol>square</group-symbol><group-barline>no</group-barline>") + part(1, "A") +
           part(2, "B") + group(1, "stop") + part(3, "C"),
       {0x37, 0x57, 7}},
      {"a group never ended runs to the last part",
       part(1, "A") + group(2, "start", "<group-symbol>bracket</group-symbol>") + part(2, "B") + part(3, "C"),
       {7, 0x37, 0x57}},
      {"a brace inside a bracket stands beside it",
       group(1, "start", "<group-symbol>bracket</group-symbol>") + part(1, "A") +
           group(2, "start", "<group-symbol>brace</group-symbol>") + part(2, "B") + part(3, "C") + group(2, "stop") +
           group(1, "stop"),
       {0x37, 0x317, 0x557}},
      {"a group of no sign, and one that holds no part, draw nothing",
       group(1, "start", "<group-symbol>none</group-symbol>") + part(1, "A") + part(2, "B") + group(1, "stop") +
           group(1, "start", "<group-symbol>bracket</group-symbol>") + group(1, "stop") + part(3, "C"),
       {7, 7, 7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string parts;
    for (int n = 1; n <= 3; ++n)
      parts += "<part id=\"P" + std::to_string(n) + "\">" +
               Bar(1, "<divisions>1</divisions><clef><sign>G</sign><line>2</line></clef>", Note("C", 5, 4, "", "whole")) +
               "</part>";
    auto imported = ImportText("<?xml version=\"1.0\"?><score-partwise><part-list>" + c.list + "</part-list>" + parts +
                               "</score-partwise>");
    ASSERT_EQ(imported->result, 1) << imported->error;
    ASSERT_EQ(imported->Grid()->GetStaffCount(), 3);
    for (int32_t row = 0; row < 3; ++row)
      EXPECT_EQ(imported->Grid()->GetStaff(row)->GetBracketing(), c.words[size_t(row)]) << "staff " << row + 1;
  }
}

// Directions as the fixture writes them: a section's rehearsal text, tempo and pedal written
// after a bar's last note open the next bar, as does a hairpin started there; a hairpin that
// stops on the next bar's first beat (where an ffz stands) ends at the barline before it; an
// ffz gets the nearest sign and is named.
TEST(MusicXmlKeep, DirectionsAfterABarsLastNoteOpenTheNextBar) {
  auto imported = ImportFile("fixtures/directions.xml");
  ASSERT_EQ(imported->result, 1) << imported->error;
  const auto barOf = [&](const CMeasure* m) {
    for (int32_t c = 0; c < imported->Grid()->GetSystemCount(); ++c)
      if (imported->Measure(0, c) == m) return c + 1;
    return 0;
  };
  std::vector<std::string> marks;
  for (const RecordedMarks::Mark& m : imported->recorded.marks) {
    std::string what = m.what + " " + std::to_string(m.kind) + " bar " + std::to_string(barOf(m.measure));
    if (m.what == "hairpin") what += " to bar " + std::to_string(barOf(m.endMeasure));
    marks.push_back(what);
  }
  // Texts (the rehearsal words), dynamics (12 sfz, 5 p), pedals (1 down), hairpins (1
  // crescendo, 2 diminuendo), in the order read.
  const std::vector<std::string> expected = {"text 0 bar 1",      "text 0 bar 2",  "hairpin 1 bar 3 to bar 3",
                                             "dynamics 12 bar 4", "text 0 bar 5",  "pedal 1 bar 5",
                                             "pedal 0 bar 6",     "dynamics 5 bar 8", "hairpin 2 bar 8 to bar 8"};
  EXPECT_EQ(marks, expected);
  // The marks recorded here take every rehearsal mark as text.
  EXPECT_EQ(imported->recorded.texts, (std::vector<std::string>{"A", "Verse", "Refrain"}));
  // At the bar's start: at its first note, the texts before it.
  for (const RecordedMarks::Mark& m : imported->recorded.marks)
    if (m.what == "text" || m.what == "pedal") {
      const auto events = imported->Events(0, barOf(m.measure) - 1);
      ASSERT_FALSE(events.empty());
      EXPECT_LE(m.position, events.front()->GetPosition()) << m.what << " in bar " << barOf(m.measure);
    }
  EXPECT_NE(NoticeWith(*imported, "nearest sign").find("ffz → sfz, bar 4, Voice"), std::string::npos);
  // The tempo marks: bar 1's and the one written after bar 4's note.
  auto drawn = ImportFile("fixtures/directions.xml", Marks::Score);
  ASSERT_EQ(drawn->result, 1) << drawn->error;
  std::vector<int32_t> tempoBars;
  for (int32_t c = 0; c < drawn->Grid()->GetSystemCount(); ++c)
    for (CMeasureChunk* chunk : drawn->Measure(0, c)->GetChunks())
      if (dynamic_cast<CTempoMarkChunk*>(chunk)) tempoBars.push_back(c + 1);
  EXPECT_EQ(tempoBars, (std::vector<int32_t>{1, 5}));
}

// An ending the file leaves open stays open where the bars play the same without its end;
// where a repeat after it needs the end (its passes would run on into the repeat), it stays
// closed and the message says so. Either way the bars play as the file writes them.
TEST(MusicXmlKeep, AnOpenLastEndingIsDrawnOpenWhereThePlayingAllowsIt) {
  const auto ending = [](const char* number, const char* type) {
    return std::string("<ending number=\"") + number + "\" type=\"" + type + "\"/>";
  };
  const auto bar = [](int n, const std::string& left, const std::string& right, const char* step) {
    return "<measure number=\"" + std::to_string(n) + "\">" +
           (n == 1 ? "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                     "<clef><sign>G</sign><line>2</line></clef></attributes>"
                   : "") +
           (left.empty() ? "" : "<barline location=\"left\">" + left + "</barline>") +
           Note(step, 5, 4, "", "whole") + (right.empty() ? "" : "<barline location=\"right\">" + right + "</barline>") +
           "</measure>";
  };
  const std::string back = "<bar-style>light-heavy</bar-style><repeat direction=\"backward\"/>";
  const std::string endings = bar(1, "", "", "C") + bar(2, ending("1", "start"), ending("1", "stop") + back, "D") +
                              bar(3, ending("2", "start"), ending("2", "discontinue"), "E");
  const struct {
    const char* name;
    std::string after;
    bool closed;
    std::vector<int32_t> played;
  } cases[] = {
      {"the piece goes on", bar(4, "", "", "F"), false, {0, 1, 0, 2, 3}},
      {"a repeat follows",
       bar(4, "<bar-style>heavy-light</bar-style><repeat direction=\"forward\"/>", "", "F") + bar(5, "", back, "G"),
       true, {0, 1, 0, 2, 3, 4, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto imported = ImportText(OnePart(endings + c.after), Marks::Score);
    ASSERT_EQ(imported->result, 1) << imported->error;
    EXPECT_EQ(imported->Grid()->GetSystem(2)->GetRightBarline()->GetEndingEnd(), c.closed);
    CPlayOrder order;
    imported->part->BuildPlayOrder(order);
    std::vector<int32_t> played;
    for (const PlayOrderEntry& e : order.GetEntries()) played.push_back(e.columnIndex);
    EXPECT_EQ(played, c.played);
    EXPECT_EQ(NoticeWith(*imported, "open ending → closed, bar 3, Music") != "", c.closed);
  }
}

// Tremolos: a single note's strokes on its stem; two notes that share the time of one joined
// by a two-note tremolo of the file's strokes, timed as the file says (the ratio that halves
// them not shown as a tuplet); an unmeasured tremolo named as left out.
TEST(MusicXmlKeep, TremolosOfOneAndOfTwoNotes) {
  auto imported = ImportFile("fixtures/tremolos.xml", Marks::Score);
  ASSERT_EQ(imported->result, 1) << imported->error;
  imported->Grid()->ComputeVerticalTimes();
  const auto bar1 = imported->Events(0, 0), bar2 = imported->Events(0, 1);
  ASSERT_EQ(bar1.size(), 4u);
  ASSERT_EQ(bar2.size(), 4u);
  EXPECT_EQ(StemOf(bar1[0])->GetArticulations().bytes[CStemArticulations::kTremolo], 3);
  EXPECT_EQ(StemOf(bar1[3])->GetArticulations().bytes[CStemArticulations::kTremolo], 0);
  const struct {
    CVerticalEventChunk *first, *second;
    int32_t strokes, code;
  } pairs[] = {{bar1[1], bar1[2], 2, 3}, {bar2[1], bar2[2], 3, 4}};
  for (const auto& p : pairs) {
    CStemChunk* first = StemOf(p.first);
    CStemChunk* second = StemOf(p.second);
    ASSERT_TRUE(first && second);
    CLongTremoloChunkData* tremolo = first->GetTremoloData();
    ASSERT_NE(tremolo, nullptr);
    EXPECT_EQ(tremolo, second->GetTremoloData());
    EXPECT_EQ(tremolo->GetFirstStem(), first);
    EXPECT_EQ(tremolo->GetSecondStem(), second);
    EXPECT_EQ(tremolo->GetStrokes(), p.strokes);
    EXPECT_EQ(first->GetDurationCode(), p.code);
    // Each sounds half its written value, and nothing shows the ratio.
    EXPECT_EQ(2 * first->GetDuration(true), CStemChunk(0, p.code).GetDuration(true));
    for (CTupletChunkData* tuplet : imported->ChunksOf<CTupletChunkData>()) EXPECT_TRUE(tuplet->IsHidden());
  }
  // Onsets in eighths: each note of the half-note tremolo takes a quarter, of the quarter-note
  // tremolo an eighth.
  std::vector<int32_t> onsets;
  for (const auto* bar : {&bar1, &bar2})
    for (CVerticalEventChunk* e : *bar) onsets.push_back(e->GetTime() * 2 / 43008);
  EXPECT_EQ(onsets, (std::vector<int32_t>{0, 2, 4, 6, 0, 2, 3, 4}));
  for (int32_t bar = 0; bar < 2; ++bar) EXPECT_FALSE(imported->Measure(0, bar)->HasRhythmError());
  const std::string left = NoticeWith(*imported, "were left out");
  EXPECT_NE(left.find("unmeasured tremolo → left out, bar 2, Violin"), std::string::npos) << left;
  EXPECT_EQ(left.find("bar 1"), std::string::npos) << left;
}
