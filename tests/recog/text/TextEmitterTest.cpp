#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StaveTableMaker.h"
#include "TextTestChars.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/text/TextEmitter.h"
#include "recog/text/TextRecognizer.h"

using namespace cant::recog;

namespace {

TEST(MusicalTerms, LookupTable) {
  struct Case {
    const char* text;
    const char* kind;  // nullptr: not a term
    int subKind;
    const char* display;
  } cases[] = {
      {"poco rit.", "acc-", 9, "poco rit."}, {"Poco Rit", "acc-", 9, "poco rit."}, {"D.C.", "repe", 11, ""},
      {"D.C", "repe", 11, ""},               {"F", nullptr, 0, ""},                 {"P", "dyns", 5, ""},
      {"mf", "dyns", 7, ""},                 {"MF", nullptr, 0, ""},                {"cresc.", "cre-", 1, "cresc."},
      {" ~rit.* ", "acc-", 9, ""},           {"allegro", "temp", 5, ""},            {"a  tempo", "temp", 9, ""},
      {"8va", "al8-", 5, ""},                {"tr", "tri-", 0, ""},                 {"D.S.  Al Coda", "repe", 2, ""},
      {"Andantino", nullptr, 0, ""},
  };
  for (const Case& c : cases) {
    const auto t = LookupMusicalTerm(c.text);
    ASSERT_EQ(t.has_value(), c.kind != nullptr) << c.text;
    if (!t) continue;
    EXPECT_STREQ(t->kind, c.kind) << c.text;
    EXPECT_EQ(t->subKind, c.subKind) << c.text;
    EXPECT_STREQ(t->display, c.display) << c.text;
  }
}

// Records the chord symbols it is asked to make.
class Lookups : public ITextPageLookups {
 public:
  int AddGuitarChord(CRecogScoreBuilder&, int, const CRect& box, const ChordNameFields& f, int, int mode) override {
    chords.push_back({box.left, f.root, mode});
    return static_cast<int>(chords.size()) - 1;
  }
  struct Chord {
    int left, root, mode;
  };
  std::vector<Chord> chords;
};

// A word of line 1.
CTextResult Word(const char* text, int left, int top, int width, int height = 20) {
  return texttest::Char(text, left, top, width, height, 1, 1);
}

// One system of two staves (lines 300..380 and 500..580, x 100..2100) with notes at x 500,
// 800 and 1100 on the upper stave.
class EmitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    builder.CreatePart();
    builder.BeginPage("", 1, {60000, 80000}, 300);
    table = test::MakeSystems({2});
    builder.BuildMeasures(*table);
    builder.SelectSystem(0, 0);
    builder.SelectStave(0, 0);
    for (int x : {500, 800, 1100}) {
      builder.AddStem(0, x, 4, 0, false);
      builder.AddNote(0, 0, 0, CRect(x - 10, 330, x + 10, 345));
    }
  }
  // Emits one line of words whose text line starts at row y.
  void Emit(const std::vector<CTextResult>& words, int y, TextEmitOptions options = {}, CLocPage* page = nullptr) {
    CTextRecognizer rec(nullptr, &builder);
    CTextLineMetrics m;
    m.lineId = 1;
    m.firstRegularX = words.front().left;
    m.firstRegularY = y;
    m.averageHeight = 20;
    rec.Recognizer().LineMetrics() = {m};
    CTextLine line;
    line.words = words;
    rec.GetLines() = {line};
    if (page)
      rec.EmitText(*page, options);
    else
      rec.EmitText(lookups, options);
  }
  std::vector<std::string> Lyrics(int verse) const {
    std::vector<std::string> out;
    for (const auto& p : grid.chunks)
      if (p.chunk.kind == RecogChunkKind::VerticalEvent) {
        std::string s = "()";
        for (const RecogLyric& l : p.chunk.lyrics)
          if (l.verse == verse) s = l.text + l.separator;
        out.push_back(s);
      }
    return out;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& p : grid.chunks)
      if (p.chunk.kind == RecogChunkKind::Text) out.push_back(p.chunk.text);
    return out;
  }

  CRecogScoreGrid grid;
  RecogObjectIdCounter ids{0};
  CRecogScoreBuilder builder{grid, ids};
  std::unique_ptr<RecogStaveTable> table;
  Lookups lookups;
};

TEST_F(EmitTest, LyricSyllablesGoToTheNearestNotes) {
  Emit({Word("Hap", 480, 400, 40), Word("-", 600, 410, 10, 3), Word("py", 785, 400, 30), Word("day", 1085, 400, 30)},
       400);
  EXPECT_EQ(Lyrics(0), (std::vector<std::string>{"Hap-", "py ", "day "}));
  EXPECT_EQ(builder.Systems()->System(0).Stave(0).verseCount, 1);
  // A second verse under the first.
  Emit({Word("a", 490, 430, 20), Word("b", 500, 430, 10), Word("c_", 1090, 430, 20)}, 430);
  EXPECT_EQ(Lyrics(1), (std::vector<std::string>{"a b ", "()", "c_"}));
}

// A syllable held by an extender line ("ja!" read as "ja" and "!", then the line): the
// punctuation closes the syllable without a space, the line is its separator, and the next
// syllable goes under the next note.
TEST_F(EmitTest, PunctuationReadApartClosesItsSyllable) {
  Emit({Word("ja", 480, 400, 30), Word("!", 514, 400, 5), Word("_", 525, 418, 250, 2), Word("Tra", 785, 400, 40)}, 400);
  EXPECT_EQ(Lyrics(0), (std::vector<std::string>{"ja!_", "Tra ", "()"}));
}

TEST_F(EmitTest, VerseNumbersAndSyllablesReadAsOneWordAreTakenApart) {
  struct Case {
    std::vector<CTextResult> words;
    std::vector<std::string> verse;
  } cases[] = {
      // The verse number in front is no syllable.
      {{Word("1.", 400, 400, 20), Word("Hap", 480, 400, 40), Word("-", 600, 410, 10, 3), Word("py", 785, 400, 30),
        Word("day", 1085, 400, 30)},
       {"Hap-", "py ", "day "}},
      // Syllables set close together come as one word: each part goes to its own note.
      {{Word("2.", 400, 430, 20), Word("Hap-py day", 480, 430, 650)}, {"Hap-", "py ", "day "}},
      // Hyphens at a word's ends stay with it; "3" without its point is a syllable.
      {{Word("3", 490, 460, 20), Word("-Hap", 785, 460, 40), Word("py-", 1085, 460, 40)}, {"3 ", "-Hap ", "py- "}},
      // A verse number set close to the first syllable, read as one word with it: the number
      // goes, and the syllable keeps its part of the box, which lies under the first note.
      {{Word("4.Tra", 430, 480, 100), Word("la", 790, 480, 20), Word("la", 1090, 480, 20)}, {"Tra ", "la ", "la "}},
      {{Word("12.Tra", 390, 490, 120), Word("la", 790, 490, 20)}, {"Tra ", "la ", "()"}},
      // A verse number whose point was lost, in front of the syllable of the same note.
      {{Word("5", 440, 500, 14), Word("La", 485, 500, 30), Word("la", 790, 500, 20)}, {"La ", "la ", "()"}},
  };
  int verse = 0;
  for (const Case& c : cases) {
    Emit(c.words, c.words.front().top);
    EXPECT_EQ(Lyrics(verse), c.verse) << verse;
    ++verse;
  }
}

// A 1 or a 0 before a small letter, or between letters, in a syllable is read as the letter
// it looks like; digits alone, beside other digits and signs, or after a word stay digits.
TEST_F(EmitTest, DigitsInsideWordsOfSyllablesAreLetters) {
  struct Case {
    const char* read;
    const char* syllable;
  } cases[] = {{"1a", "la"}, {"p1ay", "play"}, {"l0ve", "love"}, {"1", "1"},
               {"10", "10"},  {"(1)", "(1)"},  {"Voice1", "Voice1"}};
  int verse = 0;
  for (const Case& c : cases) {
    Emit({Word(c.read, 490, 400 + 15 * verse, 20), Word("la", 790, 400 + 15 * verse, 20)}, 400 + 15 * verse);
    EXPECT_EQ(Lyrics(verse)[0], std::string(c.syllable) + " ") << c.read;
    ++verse;
  }
}

TEST_F(EmitTest, NinthLyricLineIsRefused) {
  CRecogStaveInfo* stave = builder.CursorStaveRecord(0);
  stave->verseCount = 8;
  stave->lastVerseY = 390;
  // Left as text, in two blocks: the gap is wider than twice the words' height.
  Emit({Word("Hap", 480, 400, 40), Word("py", 785, 400, 30)}, 400);
  EXPECT_EQ(Lyrics(8), (std::vector<std::string>{"()", "()", "()"}));
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Hap", "py"}));
  EXPECT_EQ(stave->verseCount, 8);
}

TEST_F(EmitTest, TermsBecomeMarks) {
  Emit({Word("poco", 600, 420, 40), Word("rit.", 650, 420, 30)}, 420);
  ASSERT_EQ(grid.spans.size(), 1u);
  EXPECT_EQ(grid.spans[0].kind, RecogSpanKind::Accelerando);
  EXPECT_EQ(grid.spans[0].value, 9);
  EXPECT_EQ(grid.spans[0].name, "poco rit.");
  EXPECT_TRUE(Lyrics(0) == (std::vector<std::string>{"()", "()", "()"}));
}

TEST_F(EmitTest, ChordLinesNeedMoreThanHalfChordNames) {
  struct Case {
    std::vector<CTextResult> words;
    size_t chords;
  };
  const std::vector<Case> cases = {
      {{Word("C", 500, 250, 15), Word("G7", 800, 250, 25), Word("the", 1100, 250, 30)}, 2},
      {{Word("C", 500, 250, 15), Word("end", 800, 250, 30), Word("the", 1100, 250, 30)}, 0},
  };
  for (const Case& c : cases) {
    lookups.chords.clear();
    Emit(c.words, 250, TextEmitOptions{false, false, false, true});
    EXPECT_EQ(lookups.chords.size(), c.chords);
    for (const auto& ch : lookups.chords) EXPECT_EQ(ch.mode, 3);
  }
}

TEST_F(EmitTest, ChordNamesBecomeChordItemsThroughThePageLocaliser) {
  CLocPage page(nullptr, table.get(), 60000, 80000);
  Emit({Word("Bbm7", 500, 250, 45), Word("G", 800, 250, 15), Word("D/F#", 1100, 250, 40)}, 250,
       TextEmitOptions{false, false, false, true}, &page);
  struct Expected {
    uint8_t root, bass;
    const char* quality;
    const char* extension;
  } expected[] = {{7 | 0x80, 0, "m", "7"}, {5, 0, "", ""}, {2, 4 | 0x40, "", ""}};
  std::vector<const RecogChunk*> chords;
  for (const auto& p : grid.chunks)
    if (p.chunk.kind == RecogChunkKind::GuitarChord) chords.push_back(&p.chunk);
  ASSERT_EQ(chords.size(), std::size(expected));
  for (size_t i = 0; i < chords.size(); ++i) {
    SCOPED_TRACE(i);
    const RecogChunk& c = *chords[i];
    EXPECT_EQ(c.chord[0], expected[i].root);
    EXPECT_EQ(c.chord[1], expected[i].bass);
    EXPECT_STREQ(reinterpret_cast<const char*>(&c.chord[2]), expected[i].quality);
    EXPECT_STREQ(reinterpret_cast<const char*>(&c.chord[6]), expected[i].extension);
    EXPECT_EQ(c.chord[22], 0);  // no grid: the symbol takes one where it is made
    EXPECT_TRUE(c.lookUp);
    EXPECT_EQ(c.value, 3);      // names only
  }
  EXPECT_LT(chords[0]->position, chords[1]->position);
}

// Under the lower stave, the last of its system, with lyrics outside systems off: every verse
// line under its notes is a verse, a line that is not under them stays text.
TEST_F(EmitTest, EveryVerseUnderTheLastStaveOfASystem) {
  builder.SelectStave(0, 1);
  for (int x : {600, 900, 1200}) {
    builder.AddStem(0, x, 4, 0, false);
    builder.AddNote(0, 0, 0, CRect(x - 10, 530, x + 10, 545));
  }
  struct Line {
    std::vector<CTextResult> words;
    int y;
  };
  const std::vector<Line> lines = {
      {{Word("1.", 480, 620, 20), Word("Hap", 580, 620, 40), Word("py", 885, 620, 30), Word("day", 1185, 620, 30)}, 620},
      {{Word("2.", 480, 650, 20), Word("Sun", 580, 650, 40), Word("ny", 885, 650, 30), Word("sky", 1185, 650, 30)}, 650},
      {{Word("3.", 480, 680, 20), Word("All", 585, 680, 30), Word("is", 890, 680, 20), Word("well", 1180, 680, 40)}, 680},
      // Credits set under the verses, away from the notes.
      {{Word("Words", 1500, 720, 60), Word("and", 1570, 720, 40), Word("music", 1620, 720, 60)}, 720},
  };
  // The upper stave's line under its notes is lyrics as before.
  Emit({Word("Up", 490, 400, 20), Word("per", 790, 400, 30)}, 400);
  for (const Line& l : lines) Emit(l.words, l.y);
  const std::vector<std::vector<std::string>> verses = {
      {"Up ", "per ", "()", "Hap ", "py ", "day "},
      {"()", "()", "()", "Sun ", "ny ", "sky "},
      {"()", "()", "()", "All ", "is ", "well "},
  };
  for (size_t v = 0; v < verses.size(); ++v) EXPECT_EQ(Lyrics(int(v)), verses[v]) << v;
  EXPECT_EQ(builder.Systems()->System(0).Stave(1).verseCount, 3);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Words and music"}));
}

TEST_F(EmitTest, TextBlocksSplitAtWideGaps) {
  // Below the lower stave, the last of its system: no lyrics there.
  Emit({Word("Words", 200, 620, 60), Word("here", 270, 620, 40), Word("far", 400, 620, 30), Word("x", 900, 620, 10)},
       620);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Words here", "far"}));
}

}  // namespace
