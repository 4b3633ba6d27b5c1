// Lyrics written in tracks of their own (one verse a track, as LilyPond writes them) become
// verses of the staff whose notes they are sung to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "ToScoreFixture.h"
#include "midi/toscore/LyricWords.h"
#include "recog/text/LyricWordLists.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"

namespace toscore_test {
namespace {

using cant::test::Cat;
using cant::test::Smf;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A track of syllables, one a quarter from `first` on.
Bytes LyricTrack(const std::string& name, int32_t first, const std::vector<std::string>& syllables, int32_t end) {
  Bytes out = Name(name);
  int32_t now = 0;
  for (size_t i = 0; i < syllables.size(); ++i) {
    const int32_t at = first + static_cast<int32_t>(i) * 480;
    const Bytes lyric = Meta(static_cast<uint32_t>(at - now), 0x05, Text(syllables[i]));
    out.insert(out.end(), lyric.begin(), lyric.end());
    now = at;
  }
  const Bytes eot = Meta(static_cast<uint32_t>(end - now), 0x2F, {});
  out.insert(out.end(), eot.begin(), eot.end());
  return out;
}

// The conductor track of one 4/4 bar at a quarter of 500 ms (480 ticks a quarter).
Bytes OneBarConductor() { return Cat({TimeSig(0, 4, 2), Tempo(0, 500000), Meta(1920, 0x2F, {})}); }

// The melody's track of one bar, C5 D5 E5 F5 in quarters, with `atFirst` (events of its own)
// before its first note.
Bytes MelodyBar(const Bytes& atFirst = {}) {
  return TrackEvents("Melody", 0, 0, {{72, 0, 480}, {74, 480, 480}, {76, 960, 480}, {77, 1440, 480}}, 1920, atFirst);
}

// Verse `verse` of the staff's first bar, syllable by event: "la- la-  ..." (an event
// without one gives "."); the separator follows each text.
std::string Verse(CStaff* staff, int32_t verse) {
  std::string text;
  std::vector<CVerticalEventChunk*> events;
  staff->GetMeasureAt(0)->CollectVerticalEvents(events);
  for (CVerticalEventChunk* e : events) {
    const CLyricSyllable syllable = e->GetLyric(verse);
    if (!text.empty()) text += " ";
    text += syllable.IsEmpty() ? "." : syllable.GetText() + std::string(1, syllable.GetSeparator());
  }
  return text;
}

TEST_F(ToScoreTest, LyricOnlyTracksBecomeVersesOfTheStaffTheyAreSungTo) {
  struct Case {
    const char* name;
    bool ownLyric;         // the melody carries a syllable of its own at its first note
    int32_t firstLyric;    // where the lyric tracks start
    const char* melody[3];  // verses 0 to 2 of the melody's bar
    const char* bass;       // verse 0 of the bass's bar
  } cases[] = {
      {"two verse tracks", false, 0, {"a- b- c- d-", "w- x- y- z-", ". . . ."}, ". . . ."},
      {"after the melody's own syllable", true, 0, {"own  . . .", "a- b- c- d-", "w- x- y- z-"}, ". . . ."},
      // Syllables on the bass's onsets only go to the bass.
      {"lyrics on the bass's notes", false, 240, {". . . .", ". . . .", ". . . ."}, ". a- . b-"},
  };
  const Bytes conductor = OneBarConductor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const Bytes melody = MelodyBar(c.ownLyric ? Meta(0, 0x05, Text("own")) : Bytes{});
    // The bass enters an eighth late: a rest, a dotted quarter, a rest, a dotted quarter.
    const Bytes bass = TrackEvents("Bass", 1, 32, {{48, 240, 720}, {43, 1200, 720}}, 1920);
    Bytes verse1 = LyricTrack("Verse 1", 0, {"a-", "b-", "c-", "d-"}, 1920);
    Bytes verse2 = LyricTrack("Verse 2", 0, {"w-", "x-", "y-", "z-"}, 1920);
    if (c.firstLyric > 0) {  // the bass's two onsets
      verse1 = Cat({Name("Verse 1"), Meta(240, 0x05, Text("a-")), Meta(960, 0x05, Text("b-")), Meta(720, 0x2F, {})});
      verse2 = LyricTrack("Verse 2", 0, {}, 1920);
    }
    Read(Smf(1, 480, {conductor, melody, bass, verse1, verse2}));
    ASSERT_EQ(Convert(Defaults(480)), 1);
    CSystemManager* grid = score->GetPart(0)->GetSystemManager();
    ASSERT_GE(grid->GetStaffCount(), 2);
    for (int32_t v = 0; v < 3; ++v) EXPECT_EQ(Verse(grid->GetStaff(0), v), c.melody[v]) << "verse " << v;
    EXPECT_EQ(Verse(grid->GetStaff(1), 0), c.bass);
  }
}

// The syllables on a staff, in every bar and verse.
int32_t SyllablesOn(CStaff* staff) {
  int32_t count = 0;
  for (CMeasure* measure : staff->GetMeasures()) {
    if (!measure) continue;
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* e : events)
      for (int32_t v = 0; v < e->GetVerseCount(); ++v) count += e->GetLyric(v).IsEmpty() ? 0 : 1;
  }
  return count;
}

// A lyric-only track sung to the melody gives its syllables to the melody's staff only, and
// makes no staff of its own (which, without notes, was hidden and kept copies of the
// syllables at the bars' starts).
TEST_F(ToScoreTest, LyricOnlyTracksLeaveNoSyllablesOnTheirOwnStaves) {
  const Bytes conductor = Cat({TimeSig(0, 4, 2), Tempo(0, 500000), Meta(3840, 0x2F, {})});
  const Bytes melody = TrackEvents("Melody", 0, 0,
                                   {{72, 0, 480}, {74, 480, 480}, {76, 960, 480}, {77, 1440, 480},
                                    {79, 1920, 960}, {77, 2880, 960}},
                                   3840);
  const Bytes verse1 = LyricTrack("Verse 1", 0, {"a", "b", "c", "d", "e", "", "f"}, 3840);
  const Bytes verse2 = LyricTrack("Verse 2", 0, {"w", "x", "y", "z", "v", "", "u"}, 3840);
  Read(Smf(1, 480, {conductor, melody, verse1, verse2}));
  ASSERT_EQ(Convert(Defaults(480)), 1);
  CSystemManager* grid = score->GetPart(0)->GetSystemManager();
  ASSERT_EQ(grid->GetStaffCount(), 1);
  EXPECT_EQ(SyllablesOn(grid->GetStaff(0)), 12);
  EXPECT_EQ(Verse(grid->GetStaff(0), 0), "a  b  c  d ");
  EXPECT_EQ(Verse(grid->GetStaff(0), 1), "w  x  y  z ");
}

// Wherever the lyric-only tracks stand among the tracks of notes, the score gets one staff per
// track of notes, each shown, with the syllables under the notes they are sung to. A lyric
// track whose syllables meet no note start makes no staff either: it goes to the first staff
// of notes, where syllables without an event at their time are left out, as a track's own are.
TEST_F(ToScoreTest, LyricOnlyTracksSungToNotesMakeNoStaffOfTheirOwn) {
  const Bytes conductor = OneBarConductor();
  const Bytes melody = MelodyBar();
  const Bytes bass = TrackEvents("Bass", 1, 32, {{48, 240, 720}, {43, 1200, 720}}, 1920);
  const Bytes sung = LyricTrack("Words", 0, {"a", "b", "c", "d"}, 1920);
  // Syllables on the offbeats, where no track has a note.
  const Bytes apart = Cat({Name("Apart"), Meta(120, 0x05, Text("p")), Meta(480, 0x05, Text("q")), Meta(1320, 0x2F, {})});
  struct Case {
    const char* name;
    Bytes smf;
    std::vector<std::string> staves;  // names of the staves, top down
  } cases[] = {
      {"lyrics first", Smf(1, 480, {conductor, sung, melody, bass}), {"Melody", "Bass"}},
      {"lyrics between", Smf(1, 480, {conductor, melody, sung, bass}), {"Melody", "Bass"}},
      {"lyrics last", Smf(1, 480, {conductor, melody, bass, sung}), {"Melody", "Bass"}},
      {"lyrics sung to nothing", Smf(1, 480, {conductor, melody, sung, apart}), {"Melody"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    Read(c.smf);
    ASSERT_EQ(Convert(Defaults(480)), 1);
    CSystemManager* grid = score->GetPart(0)->GetSystemManager();
    ASSERT_EQ(grid->GetStaffCount(), static_cast<int32_t>(c.staves.size()));
    for (int32_t s = 0; s < grid->GetStaffCount(); ++s) {
      CStaff* staff = grid->GetStaff(s);
      EXPECT_EQ(staff->GetName(), c.staves[static_cast<size_t>(s)]) << "staff " << s;
      EXPECT_TRUE(staff->HasVisibleMeasure()) << "staff " << s;
    }
    EXPECT_EQ(Verse(grid->GetStaff(0), 0), "a  b  c  d ");
    EXPECT_EQ(SyllablesOn(grid->GetStaff(0)), 4);
  }
}

// Texts at one time are one syllable: a verse number written as a text of its own before the
// first word joins it ("1. " and "If " used to keep only "1. "), a syllable written twice is
// written once, and a held syllable (an empty text) gives way to a word at its time. The same
// holds in a track of lyrics alone. A hyphen written at a syllable's end is the one drawn.
TEST_F(ToScoreTest, LyricTextsAtOneTimeAreOneSyllable) {
  const auto texts = [](std::initializer_list<const char*> words) {
    Bytes out;
    for (const char* w : words) {
      const Bytes lyric = Meta(0, 0x05, Text(w));
      out.insert(out.end(), lyric.begin(), lyric.end());
    }
    return out;
  };
  struct Case {
    const char* name;
    Bytes first;       // the texts at the first note
    bool ownTrack;     // in a track of lyrics alone, else in the melody's track
    const char* verse;  // verse 0 of the melody's bar
  } cases[] = {
      {"verse number and word", texts({"1. ", "If "}), false, "1. If   . . ."},
      {"verse number without a blank", texts({"1.", "If"}), false, "1. If  . . ."},
      {"a word twice", texts({"la ", "la "}), false, "la   . . ."},
      {"a held syllable and a word", texts({"", "ho "}), false, "ho   . . ."},
      {"verse number and word in a lyric track", texts({"2. ", "When "}), true, "2. When   . . ."},
      // A syllable written with its hyphen keeps the one hyphen drawn after it.
      {"a syllable with its hyphen", texts({"ham-"}), false, "ham- . . ."},
  };
  const Bytes conductor = OneBarConductor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    const Bytes melody = MelodyBar(c.ownTrack ? Bytes{} : c.first);
    if (c.ownTrack)
      Read(Smf(1, 480, {conductor, melody, Cat({Name("Words"), c.first, Meta(1920, 0x2F, {})})}));
    else
      Read(Smf(1, 480, {conductor, melody}));
    ASSERT_EQ(Convert(Defaults(480)), 1);
    CSystemManager* grid = score->GetPart(0)->GetSystemManager();
    ASSERT_EQ(grid->GetStaffCount(), 1);
    EXPECT_EQ(Verse(grid->GetStaff(0), 0), c.verse);
  }
}

// A track that writes its verses at the same times (two different words at one time) gives
// each text there to the next verse, each verse on its own line ("If When" and "take lock" were
// one syllable): a verse number joins the first word of its verse, a word that both verses
// sing is each verse's, an empty text holds that verse's syllable. A track of lyrics alone
// that writes its verses so gives them all to the staff, after the staff's own.
TEST_F(ToScoreTest, TextsAtOneTimeGoIntoSuccessiveVerses) {
  // The texts at each quarter of the bar, in the order the track writes them, alone or each
  // quarter's before the melody's note there (C5 D5 E5 F5).
  const auto quarters = [](const std::vector<std::vector<const char*>>& beats, bool notes) {
    static constexpr uint8_t kKeys[4] = {72, 74, 76, 77};
    Bytes out = notes ? Cat({Name("Melody"), Ev(0, {0xC0, 0})}) : Name("Words");
    for (size_t b = 0; b < beats.size() && b < 4; ++b) {
      for (size_t i = 0; i < beats[b].size(); ++i)
        out = Cat({out, Meta(i == 0 && b > 0 && !notes ? 480 : 0, 0x05, Text(beats[b][i]))});
      if (notes) out = Cat({out, Ev(0, {0x90, kKeys[b], 100}), Ev(480, {0x80, kKeys[b], 64})});
    }
    return Cat({out, Meta(notes ? 0 : 480, 0x2F, {})});
  };
  struct Case {
    const char* name;
    std::vector<std::vector<const char*>> beats;
    bool ownTrack;          // in a track of lyrics alone, else in the melody's track
    bool ownLyric;          // the melody sings a syllable of its own at its first note
    const char* verses[3];  // verses 0 to 2 of the melody's bar
  } cases[] = {
      {"two verses", {{"If ", "When "}, {"I ", "ev"}, {"take ", "lock "}, {"it ", "it "}}, false, false,
       {"If   I   take   it  ", "When   ev- lock   it  ", ". . . ."}},
      {"verse numbers", {{"1. ", "If ", "2. ", "When "}, {"I ", "you "}, {"go ", "come "}, {"home", "back"}}, false,
       false, {"1. If   I   go   home-", "2. When   you   come   back-", ". . . ."}},
      {"a held syllable in the second verse", {{"la ", "lo"}, {"di ", ""}, {"da ", "do "}, {"dum ", "dee "}}, false,
       false, {"la   di   da   dum  ", "lo_ _  do   dee  ", ". . . ."}},
      {"a lyric track", {{"If ", "When "}, {"I ", "ev"}, {"take ", "lock "}, {"it ", "it "}}, true, true,
       {"own  . . .", "If   I   take   it  ", "When   ev- lock   it  "}},
  };
  const Bytes conductor = OneBarConductor();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    if (c.ownTrack)
      Read(Smf(1, 480, {conductor, MelodyBar(c.ownLyric ? Meta(0, 0x05, Text("own")) : Bytes{}), quarters(c.beats, false)}));
    else
      Read(Smf(1, 480, {conductor, quarters(c.beats, true)}));
    ASSERT_EQ(Convert(Defaults(480)), 1);
    CSystemManager* grid = score->GetPart(0)->GetSystemManager();
    ASSERT_EQ(grid->GetStaffCount(), 1);
    for (int32_t v = 0; v < 3; ++v) EXPECT_EQ(Verse(grid->GetStaff(0), v), c.verses[v]) << "verse " << v;
  }
}

// A lyric track goes to the staff whose notes its syllables meet most often, each time counted
// once: a syllable written twice on a beat where only the piano starts a chord made the voice's
// verse land under the piano.
TEST_F(ToScoreTest, ASyllableWrittenTwiceDoesNotMoveItsVerseToAnotherStaff) {
  const Bytes conductor = OneBarConductor();
  const Bytes voice = TrackEvents("Voice", 0, 52, {{72, 0, 480}, {74, 480, 480}, {76, 960, 480}, {77, 1440, 480}}, 1920);
  // The piano meets the words at 0, 240 and 960 only.
  const Bytes piano =
      TrackEvents("Piano", 1, 0, {{60, 0, 240}, {64, 240, 720}, {62, 960, 960}}, 1920);
  const Bytes words = Cat({Name("Words"), Meta(0, 0x05, Text("a ")), Meta(240, 0x05, Text("oh ")),
                           Meta(0, 0x05, Text("oh ")), Meta(240, 0x05, Text("b ")), Meta(480, 0x05, Text("c ")),
                           Meta(960, 0x2F, {})});
  Read(Smf(1, 480, {conductor, voice, piano, words}));
  ASSERT_EQ(Convert(Defaults(480)), 1);
  CSystemManager* grid = score->GetPart(0)->GetSystemManager();
  ASSERT_EQ(grid->GetStaffCount(), 2);
  EXPECT_EQ(SyllablesOn(grid->GetStaff(1)), 0);
  EXPECT_EQ(Verse(grid->GetStaff(0), 0), "a   b   c   .");
}

// The corpus's LilyPond song keeps all seven syllables of its lyric track, on the voice's staff.
TEST_F(ToScoreTest, LilyPondLyricTrackKeepsEverySyllable) {
  const std::string bytes = cant::test::ReadFileBytes(cant::test::TestDataDir() / "midi" / "lilypond-61a-Lyrics.mid");
  ASSERT_FALSE(bytes.empty());
  Read(Bytes(bytes.begin(), bytes.end()));
  ASSERT_EQ(Convert(Defaults(song.GetDivision())), 1);
  CStaff* voice = score->GetPart(0)->GetSystemManager()->GetStaff(0);
  int32_t syllables = 0;
  for (CMeasure* measure : voice->GetMeasures()) {
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* e : events) syllables += e->GetLyric(0).IsEmpty() ? 0 : 1;
  }
  EXPECT_EQ(syllables, 7);
}

// LilyPond writes each syllable bare ("Tra" "la" "li" "Ja!"), marking neither word ends nor
// joins: no syllable is joined to the next by a hyphen. A track that marks some word ends
// ("py ", "day ") still joins the bare syllables to the next ("Hap-py").
TEST_F(ToScoreTest, SyllablesOfATrackThatMarksNoWordEndsStandApart) {
  const std::string bytes = cant::test::ReadFileBytes(cant::test::TestDataDir() / "midi" / "lilypond-61a-Lyrics.mid");
  ASSERT_FALSE(bytes.empty());
  Read(Bytes(bytes.begin(), bytes.end()));
  ASSERT_EQ(Convert(Defaults(song.GetDivision())), 1);
  std::string separators;
  for (CMeasure* measure : score->GetPart(0)->GetSystemManager()->GetStaff(0)->GetMeasures()) {
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* e : events)
      if (!e->GetLyric(0).IsEmpty()) separators += e->GetLyric(0).GetSeparator();
  }
  EXPECT_EQ(separators, "       ");

  const struct {
    std::vector<std::string> texts;
    const char* verse;
  } cases[] = {
      {{"Tra", "la", "li", "Ja!"}, "Tra  la  li  Ja! "},
      {{"Hap", "py ", "birth", "day "}, "Hap- py   birth- day  "},
      {{"Hap-", "py", "birth-", "day"}, "Hap- py- birth- day-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verse);
    // The syllables in a lyric track of their own, and on the melody's own notes.
    for (const bool own : {false, true}) {
      Fresh();
      Bytes sung = Name("Melody");
      const uint8_t keys[] = {72, 74, 76, 77};
      for (size_t i = 0; i < c.texts.size() && i < 4; ++i)
        sung = Cat({sung, Meta(0, 0x05, Text(c.texts[i])), Ev(0, {0x90, keys[i], 100}), Ev(480, {0x80, keys[i], 64})});
      sung = Cat({sung, Meta(0, 0x2F, {})});
      if (own)
        Read(Smf(1, 480, {OneBarConductor(), sung}));
      else
        Read(Smf(1, 480, {OneBarConductor(), MelodyBar(), LyricTrack("Verse", 0, c.texts, 1920)}));
      ASSERT_EQ(Convert(Defaults(480)), 1);
      EXPECT_EQ(Verse(score->GetPart(0)->GetSystemManager()->GetStaff(0), 0), c.verse) << (own ? "own" : "track");
    }
  }
}

// Word lists of two languages, a few words each with their syllables.
class FewWords : public ILyricWordLists {
 public:
  int32_t GetLanguageCount() const override { return 2; }
  int32_t CountSyllables(int32_t language, const std::string& word) const override {
    static const std::map<std::string, int32_t> kWords[2] = {
        {{"a", 1}, {"way", 1}, {"away", 2}, {"be", 1}, {"at", 1}, {"beat", 1}, {"holy", 2}, {"night", 1}},
        {{"s\xC3\xBC\xC3\x9F" "es", 2}, {"licht", 1}, {"aus", 1}, {"goldenen", 3}, {"gold", 1}, {"glanz", 1}}};
    std::string lower;
    for (char c : word) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const auto found = kWords[language].find(lower);
    return found == kWords[language].end() ? 0 : found->second;
  }
};

// The syllables of the staff's bars, each text followed by its separator.
std::string Sung(CStaff* staff) {
  std::string text;
  for (CMeasure* measure : staff->GetMeasures()) {
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* e : events)
      if (const CLyricSyllable syllable = e->GetLyric(0); !syllable.IsEmpty())
        text += (text.empty() ? "" : " ") + syllable.GetText() + std::string(1, syllable.GetSeparator());
  }
  return text;
}

// Syllables of a file that marks no word ends join into words where the word lists know them
// together (the verse read in the language whose list knows most of it): a hyphen between
// "gol", "de" and "nen", none between "be" and "at" ("beat" is sung in one syllable) nor after
// a syllable that a punctuation mark ends; syllables no list knows together stand apart.
TEST_F(ToScoreTest, BareSyllablesJoinWhereTheWordListsKnowTheWord) {
  FewWords lists;
  SetLyricWordLists(&lists);
  struct Guard {
    ~Guard() { SetLyricWordLists(nullptr); }
  } guard;
  const struct {
    std::vector<std::string> texts;
    const char* sung;
  } cases[] = {
      {{"S\xC3\xBC", "\xC3\x9F" "es", "Licht!", "Aus", "gol", "de", "nen", "Glanz"},
       "S\xC3\xBC- \xC3\x9F" "es  Licht!  Aus  gol- de- nen  Glanz "},
      {{"a", "way", "be", "at", "ho", "ly", "night", "a"}, "a- way  be  at  ho- ly  night  a "},
      {{"Tra", "la", "li", "Ja!", "Tra", "la", "li", "Ja!"}, "Tra  la  li  Ja!  Tra  la  li  Ja! "},
  };
  const Bytes conductor = Cat({TimeSig(0, 4, 2), Tempo(0, 500000), Meta(3840, 0x2F, {})});
  const uint8_t keys[] = {72, 74, 76, 77, 76, 74, 72, 71};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sung);
    // The syllables on the melody's own notes, and in a lyric track of their own.
    for (const bool own : {true, false}) {
      Fresh();
      Bytes sung = Name("Melody"), melody = Name("Melody");
      for (size_t i = 0; i < c.texts.size(); ++i) {
        const Bytes note = Cat({Ev(0, {0x90, keys[i], 100}), Ev(480, {0x80, keys[i], 64})});
        sung = Cat({sung, Meta(0, 0x05, Text(c.texts[i])), note});
        melody = Cat({melody, note});
      }
      sung = Cat({sung, Meta(0, 0x2F, {})});
      melody = Cat({melody, Meta(0, 0x2F, {})});
      if (own)
        Read(Smf(1, 480, {conductor, sung}));
      else
        Read(Smf(1, 480, {conductor, melody, LyricTrack("Verse", 0, c.texts, 3840)}));
      ASSERT_EQ(Convert(Defaults(480)), 1);
      EXPECT_EQ(Sung(score->GetPart(0)->GetSystemManager()->GetStaff(0)), c.sung) << (own ? "own" : "track");
    }
  }
}

// The program's own word lists (generated from the system's English and German lists when the
// build finds them) join a German verse's syllables and an English one's.
TEST(LyricWordLists, TheProgramsListsJoinSyllablesIntoWords) {
  const std::filesystem::path folder = std::getenv("CANTORELLE_DATA_DIR") ? std::getenv("CANTORELLE_DATA_DIR") : "";
  if (!std::ifstream(folder / "en.dic").good() || !std::ifstream(folder / "ger.dic").good())
    GTEST_SKIP() << "word lists not generated (wamerican, wngerman, hyphen-en-us, hyphen-de)";
  InstallLyricWordLists(folder.string());
  const ILyricWordLists* lists = GetLyricWordLists();
  SetLyricWordLists(nullptr);
  ASSERT_NE(lists, nullptr);
  EXPECT_EQ(JoinBareSyllables({"S\xC3\xBC", "\xC3\x9F" "es", "Licht!", "Aus", "gol", "de", "nen", "Glanz"}, *lists),
            (std::vector<bool>{true, false, false, false, true, true, false, false}));
  EXPECT_EQ(JoinBareSyllables({"Si", "lent", "night,", "ho", "ly", "night"}, *lists),
            (std::vector<bool>{true, false, false, true, false, false}));
}

}  // namespace
}  // namespace toscore_test
