// Page scores into a part of a real score, the settings snapshot a job starts from, and a
// recognised part saved as a score file.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "files/ScoreFileWriter.h"
#include "recog/driver/RecogSettings.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/ScoreAdapter.h"
#include "score/model/ClefChunk.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/PartTemplatesRecord.h"
#include "score/tree/PartPageImages.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/model/MarkChunks.h"
#include "score/model/PedalChunks.h"
#include "score/model/TextChunk.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"

namespace cant::recog {
namespace {

// Each adapter test builds page grids by hand, hangs RecogChunk records on their bars, and passes
// pointers to the grids to AddRecognizedPart. The expectations then walk the resulting CPart
// through its system manager, where a grid column has become a system and a grid row a measure of
// that system. A grid must be filled before the conversion, since the part is built from what it
// holds at that moment. The settings test stands apart: it defines the internal settings in a
// store, with sources that answer only zeros and empty lists, and compares snapshots taken before
// and after changes.
class NoSources : public IAppSettingsSources {
 public:
  std::array<uint8_t, 4> PdfPrinterBytes() const override { return {}; }
  std::vector<std::string> InstrumentTemplateNames() const override { return {}; }
  DWORD BuiltInKeyOfNote(int) const override { return 0; }
  std::string VstPluginList() const override { return {}; }
  void DefineSharedDocumentPreferences(IPropertiesOwner&) const override {}
};

// The defaults are checked first, on a store nobody has written to, so the second snapshot can
// show which fields follow the store.
TEST(RecogSettingsSnapshot, TakesEveryRecognitionSettingFromTheInternalSet) {
  IPropertiesOwner store;
  NoSources sources;
  DefineInternalSettings(store, sources);
  RecogSettings s = SnapshotRecogSettings(store);
  EXPECT_EQ(s.recognitionOption, 6);
  EXPECT_TRUE(s.symbolOptionA);
  EXPECT_TRUE(s.symbolOptionB);
  EXPECT_FALSE(s.hymnalFonts);
  EXPECT_FALSE(s.bowings);
  EXPECT_EQ(s.joinSystemsIntoPart, 0);
  EXPECT_FALSE(s.refineStaves);
  EXPECT_FALSE(s.trackStaves);
  EXPECT_TRUE(s.tripletsOnly);
  EXPECT_FALSE(s.noChordSymbols);
  // Each value written here is the opposite of the default checked above (6 becomes 4, the flags
  // flip), so a snapshot field that ignored its setting would fail below.
  store.SetInt(513, 4);
  for (UINT id : {520u, 523u, 531u, 535u}) store.SetBool(id, true);
  store.SetBool(533, false);
  s = SnapshotRecogSettings(store);
  EXPECT_EQ(s.recognitionOption, 4);
  EXPECT_TRUE(s.hymnalFonts);
  EXPECT_TRUE(s.bowings);
  EXPECT_TRUE(s.trackStaves);
  EXPECT_TRUE(s.noChordSymbols);
  EXPECT_FALSE(s.tripletsOnly);
  // The snapshot is a copy: later changes of the store do not reach a running job.
  store.SetBool(531, false);
  EXPECT_TRUE(s.trackStaves);
}

// Builds one bar's measured data. The caller picks the left edge and the spacing so that a test
// can tell from the numbers which column and row a measure came from.
RecogMeasureData Measure(int page, int left, int spacing) {
  RecogMeasureData d;
  d.inUse = true;
  d.spaceAbove = 1000;
  d.spaceBelow = 1200;
  d.lineSpacing = spacing;
  // The rectangle is 300 wide and 80 high. PageScore moves the left edge by 300 a column, so
  // neighbouring bars meet without a gap: column 0 runs from 200 to 500, column 1 from 500 to 800.
  d.recogRect = CRect(left, 100, left + 300, 180);
  d.recogPage = page;
  return d;
}

// A page score of `rows` staves and one system of `widths.size()` bars.
CRecogScoreGrid PageScore(int rows, const std::vector<int>& widths) {
  CRecogScoreGrid g;
  g.CreatePart(1);
  for (int r = 0; r < rows; ++r) g.InsertStaff(r, 10 + r, false, {});
  // Starts at 1 because the grid already has its first column here; starting at 0 would give one
  // bar more than there are widths.
  for (size_t c = 1; c < widths.size(); ++c) g.CreateColumnAt(static_cast<int>(c), 0, 0, true, {});
  for (size_t c = 0; c < widths.size(); ++c) {
    g.SetColumnWidth(static_cast<int>(c), widths[c]);
    // The page number is 0 on every grid, whichever page it later becomes, so the adapter has to
    // supply the real one. The spacing grows by one a row: row 0 has 720, row 1 has 721.
    for (int r = 0; r < rows; ++r) g.SetMeasure(static_cast<int>(c), r, Measure(0, 200 + 300 * int(c), 720 + r));
  }
  // One page format per grid, 20000 by 28000, with the other values zero; it is looked for again
  // among the part's templates.
  g.pages.push_back({20000, 28000, 0, 0, 0, 0});
  return g;
}

// Two pages with different numbers of staves and bars are joined, with a clef, a column parameter
// and a multi-bar rest set on the first so that each can be found again at its own column.
TEST(ScoreAdapter, PageScoresFollowOneAnotherInOnePart) {
  CRecogScoreGrid first = PageScore(2, {3000, 2500});
  RecogChunk clef;
  clef.kind = RecogChunkKind::Clef;
  // The value carries bit 0x80 beside the 2, and the clef still has to come out as kBass.
  clef.value = 2 | 0x80;
  clef.position = 4096;
  first.AddMeasureChunk(1, 1, clef);
  // Column 0, parameter 1, value 500; the next line gives column 1 a rest of three bars. They sit
  // on different columns, so a mix-up of columns would show.
  first.SetColumnParam(0, 1, 500);
  first.SetMultiRestCount(1, 3);
  CRecogScoreGrid second = PageScore(3, {4000});
  std::atomic<uint32_t> ids{100};
  CScore score;
  // A list holding nothing but null gives no part. The part count of 1 after the next call shows
  // that this one left nothing behind in the score.
  EXPECT_EQ(AddRecognizedPart(score, {nullptr}, ids), nullptr);
  // The null between the pages is skipped and takes no page number: the second grid becomes page
  // 1, not page 2.
  CPart* part = AddRecognizedPart(score, {&first, nullptr, &second}, ids);
  ASSERT_NE(part, nullptr);
  ASSERT_EQ(score.GetPartCount(), 1);
  const CSystemManager* grid = part->GetSystemManager();
  // The part takes the larger staff count of the two pages, 3 rather than 2, while the bars add
  // up: 2 + 1 = 3 systems.
  ASSERT_EQ(grid->GetStaffCount(), 3);
  ASSERT_EQ(grid->GetSystemCount(), 3);
  EXPECT_EQ(grid->GetSystem(0)->GetWidth(), 3000);
  EXPECT_EQ(grid->GetSystem(1)->GetWidth(), 2500);
  EXPECT_EQ(grid->GetSystem(2)->GetWidth(), 4000);
  EXPECT_EQ(grid->GetSystem(0)->GetParam(1), 500);
  EXPECT_EQ(grid->GetSystem(1)->GetBarCount(), 3);
  // Neighbouring columns share their barline.
  EXPECT_EQ(grid->GetSystem(0)->GetRightBarline(), grid->GetSystem(1)->GetLeftBarline());
  // The first page has two staves: its third row is hidden.
  EXPECT_TRUE(grid->GetSystem(0)->GetMeasure(1)->IsVisible());
  EXPECT_FALSE(grid->GetSystem(0)->GetMeasure(2)->IsVisible());
  EXPECT_TRUE(grid->GetSystem(2)->GetMeasure(2)->IsVisible());
  // What recognition measured, with the second page's rectangles on page 1.
  const CMeasure* m = grid->GetSystem(1)->GetMeasure(1);
  // Row 1 of column 1: its left edge is 200 + 300 * 1 = 500 and its line spacing 720 + 1 = 721.
  EXPECT_EQ(m->GetRecogRect().GetPage(), 0);
  EXPECT_EQ(m->GetRecogRect().Left(), 500);
  EXPECT_EQ(grid->GetSystem(2)->GetMeasure(0)->GetRecogRect().GetPage(), 1);
  EXPECT_EQ(m->GetParam(CMeasure::kLineSpacing), 721);
  EXPECT_EQ(m->GetParam(CMeasure::kSpaceAbove), 1000);
  // The clef, in its measure at its position.
  const CClefChunk* c = m->GetClefAt(8000);
  // The measure is asked at 8000, past the clef's own 4096, and answers the clef in force there.
  // The bar before must know nothing of it, as checked below.
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetKind(), CClefChunk::kBass);
  EXPECT_EQ(c->GetPosition(), 4096);
  EXPECT_EQ(grid->GetSystem(0)->GetMeasure(1)->GetClefAt(0), nullptr);
  // Every scanned page's format is a recognised template, the pages laid out page for page.
  const PartTemplatesRecord& templates = part->GetPageTemplates();
  EXPECT_EQ(templates.mode, 0);
  // Two entries for three pointers: the null page leaves no template. The index counts from 0 but
  // the name from 1, so entry 1 is "Recognized page 2".
  ASSERT_EQ(templates.recognized.size(), 2u);
  EXPECT_EQ(templates.recognized[1].width, 20000);
  EXPECT_EQ(templates.recognized[1].height, 28000);
  EXPECT_EQ(templates.recognized[1].topMargin, 0);
  EXPECT_EQ(templates.recognized[1].name, "Recognized page 2");
  // The score is finished as a recognised one: marked as laid out like its pages; beyond
  // four staves (no instrument template) the staves are named "Part n".
  EXPECT_TRUE(score.GetParam(0));
  // Five is the smallest staff count beyond the four mentioned above, so it tests the edge of that
  // rule.
  CRecogScoreGrid wide = PageScore(5, {3000});
  CScore large;
  CPart* five = AddRecognizedPart(large, {&wide}, ids);
  ASSERT_NE(five, nullptr);
  ASSERT_EQ(five->GetSystemManager()->GetStaffCount(), 5);
  EXPECT_EQ(five->GetSystemManager()->GetStaff(0)->GetName(), "Part 1");
  EXPECT_EQ(five->GetSystemManager()->GetStaff(4)->GetName(), "Part 5");
  // Saved, the file starts with the score file's header.
  const std::filesystem::path path = cant::test::MakeTempDir("recog") / "page.ruz";
  std::string message;
  ASSERT_TRUE(SaveScoreFile(score, path.string(), &message)) << message;
  // Compares just the first four bytes, the trailing space included; the rest of the file's
  // content is not checked here.
  EXPECT_EQ(cant::test::ReadFileBytes(path).substr(0, 4), "RUZ ");
}

// The pedal marks go on the lower staff and the other two on the upper, so finding each by its
// class also shows that it reached the right row.
TEST(ScoreAdapter, PedalMarksDynamicsAndTextsBecomeTheirScoreClasses) {
  CRecogScoreGrid page = PageScore(2, {3000});
  struct Item {
    RecogChunkKind kind;
    int row, position, value;
    const char* text;
  } items[] = {{RecogChunkKind::Pedal, 1, 1000, 1, ""},
               {RecogChunkKind::Pedal, 1, 9000, 0, ""},
               {RecogChunkKind::Dynamics, 0, 2000, 7, ""},
               {RecogChunkKind::Text, 0, 3000, 0, "Allegro\nma non troppo"}};
  for (const Item& item : items) {
    RecogChunk c;
    c.kind = item.kind;
    c.position = item.position;
    c.value = item.value;
    c.text = item.text;
    c.hasPlacement = true;
    // The two parts combine to 0x87FF900, which has to arrive in the score chunk unchanged.
    c.placement = 0x8000000 | 0x7FF900;
    page.AddMeasureChunk(0, item.row, c);
  }
  std::atomic<uint32_t> ids{100};
  CScore score;
  CPart* part = AddRecognizedPart(score, {&page}, ids);
  ASSERT_NE(part, nullptr);
  CMeasure* upper = part->GetSystemManager()->GetSystem(0)->GetMeasure(0);
  CMeasure* lower = part->GetSystemManager()->GetSystem(0)->GetMeasure(1);
  auto* press = dynamic_cast<CPedalChunk*>(lower->FindNextChunk(nullptr, CPedalChunk::kTag));
  ASSERT_NE(press, nullptr);
  EXPECT_EQ(press->GetKind(), 1);
  EXPECT_EQ(press->GetPosition(), 1000);
  EXPECT_EQ(press->GetPlacement(), 0x87FF900u);
  // Passing the press as the starting point continues the search after it, so the release at 9000
  // must follow the press at 1000.
  auto* release = dynamic_cast<CPedalChunk*>(lower->FindNextChunk(press, CPedalChunk::kTag));
  ASSERT_NE(release, nullptr);
  EXPECT_EQ(release->GetKind(), 0);
  auto* dynamics = dynamic_cast<CDynaSymbolChunk*>(upper->FindNextChunk(nullptr, CDynaSymbolChunk::kTag));
  ASSERT_NE(dynamics, nullptr);
  EXPECT_EQ(dynamics->GetKind(), 7);
  auto* text = dynamic_cast<CTextChunk*>(upper->FindNextChunk(nullptr, CTextChunk::kTag));
  ASSERT_NE(text, nullptr);
  // The newline in the recognised text splits it into two lines of one text chunk, not into two
  // chunks.
  EXPECT_EQ(text->GetTextData().GetLines(), (std::vector<std::string>{"Allegro", "ma non troppo"}));
  EXPECT_EQ(text->GetPosition(), 3000);
}

TEST(ScoreAdapter, APageWithFewerStavesTakesTheBottomRowsWhenAskedFromTheBottom) {
  // Setting 524 = 0 (the program's default): a two-staff page joining a three-staff part
  // fills rows 1 and 2; from the top it fills rows 0 and 1.
  for (const bool fromBottom : {true, false}) {
    CRecogScoreGrid first = PageScore(3, {3000});
    CRecogScoreGrid second = PageScore(2, {2500});
    std::atomic<uint32_t> ids{100};
    CScore score;
    CPart* part = AddRecognizedPart(score, {&first, &second}, ids, fromBottom);
    ASSERT_NE(part, nullptr);
    const CSystemManager* grid = part->GetSystemManager();
    ASSERT_EQ(grid->GetStaffCount(), 3);
    ASSERT_EQ(grid->GetSystemCount(), 2);
    const CSystem* joined = grid->GetSystem(1);
    // The joining page is one staff short (3 - 2 = 1), so one row stays hidden: row 0 when filled
    // from the bottom, row 2 when filled from the top.
    EXPECT_EQ(joined->GetMeasure(0)->IsVisible(), !fromBottom) << fromBottom;
    // Row 1 is filled either way, by the page's first staff from the bottom and by its second from
    // the top.
    EXPECT_TRUE(joined->GetMeasure(1)->IsVisible()) << fromBottom;
    EXPECT_EQ(joined->GetMeasure(2)->IsVisible(), fromBottom) << fromBottom;
  }
}

}  // namespace
}  // namespace cant::recog

namespace cant::recog {
namespace {

// The chunks nest three deep: an event in the bar, a stem in the event, fret numbers in the stem.
// Each add answers the handle that the next level needs as its parent, so the order of the calls
// is fixed.
TEST(ScoreAdapter, TablatureStemsAndFretNumbersBecomeTablatureChunks) {
  CRecogScoreGrid page = PageScore(1, {3000});
  RecogChunk event;
  event.kind = RecogChunkKind::VerticalEvent;
  event.position = 8192;
  const int handle = page.AddMeasureChunk(0, 0, event);
  RecogChunk stem;
  stem.kind = RecogChunkKind::TabStem;
  stem.duration = 5;
  stem.dots = 1;
  const int stemHandle = page.AddToChunk(handle, stem);
  struct Fret {
    int string, fret;
  } frets[] = {{3, 7}, {3, 9} /* the string is taken: dropped */, {0, 250} /* kept on the neck */};
  for (const Fret& f : frets) {
    RecogChunk note;
    note.kind = RecogChunkKind::TabNote;
    // A tablature note has its string in count and its fret in value.
    note.count = f.string;
    note.value = f.fret;
    page.AddToChunk(stemHandle, note);
  }
  std::atomic<uint32_t> ids{100};
  CScore score;
  CPart* part = AddRecognizedPart(score, {&page}, ids);
  ASSERT_NE(part, nullptr);
  CMeasure* m = part->GetSystemManager()->GetSystem(0)->GetMeasure(0);
  auto* made = dynamic_cast<CVerticalEventChunk*>(m->FindFirstChunk(CVerticalEventChunk::kTag));
  ASSERT_NE(made, nullptr);
  auto* tab = dynamic_cast<CTabulatureStemChunk*>(made->GetVoiceChunk(0));
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetDurationCode(), 5);
  EXPECT_EQ(tab->GetDots(), 1);
  // Three notes go in and two come out. String 3 keeps the first fret it was given, 7, and loses
  // the later 9; the fret of 250 on string 0 is brought down to 99.
  ASSERT_EQ(tab->GetNotes().size(), 2u);
  EXPECT_EQ(tab->GetNotes()[0]->GetString(), 3);
  EXPECT_EQ(tab->GetNotes()[0]->GetFret(), 7);
  EXPECT_EQ(tab->GetNotes()[1]->GetFret(), 99);
}


// Lyrics and chord names share one bar here, so each kind is collected by its tag and compared
// with its own table.
TEST(ScoreAdapter, LyricsReachTheEventsAndChordNamesBecomeChordSymbols) {
  CRecogScoreGrid page = PageScore(1, {3000});
  // Events with their syllables as the text pass left them: verses out of order, a gap, a
  // verse the event cannot hold and an empty syllable (both dropped).
  struct EventCase {
    int position;
    std::vector<RecogLyric> lyrics;
    std::vector<std::tuple<int, std::string, char>> expected;  // verse, text, separator
  } cases[] = {
      {1000, {{0, "Glo", '-'}, {1, "Praise", ' '}}, {{0, "Glo", '-'}, {1, "Praise", ' '}}},
      {2000, {{2, "ri", '_'}, {0, "a", ' '}}, {{0, "a", ' '}, {1, "", ' '}, {2, "ri", '_'}}},
      {3000, {{CVerticalEventChunk::kMaxVerse + 1, "x", ' '}, {-1, "y", ' '}, {0, "", '-'}}, {}},
      // (The text reader's letters are Windows-1252; the score's are UTF-8.)
      {4000, {{0, "\xC4-ve", '-'}}, {{0, "Ä-ve", '-'}}},
  };
  for (const EventCase& e : cases) {
    RecogChunk c;
    // The kind is left at RecogChunk's default, which has to come out as a vertical event.
    c.position = e.position;
    const int event = page.AddMeasureChunk(0, 0, c);
    RecogChunk stem;
    stem.kind = RecogChunkKind::Stem;
    stem.duration = 4;
    page.AddToChunk(event, stem);
    // Syllables are set on the event through its handle, so the event must be in the grid first.
    // They go in as listed, verse 2 before verse 0 in the second case.
    for (const RecogLyric& l : e.lyrics) page.SetLyric(event, l);
  }
  // A chord name read as B flat minor 7 over F, with a grid of 6 strings and 5 frets, base
  // fret 3 and one string entry; and one with no grid that shows names only.
  std::array<uint8_t, 56> record{};
  // Byte 0 is the root, with bit 0x80 for the flat, and byte 1 the bass. With the text pieces at
  // bytes 2, 6 and 12 the name reads Bb + m + 7 + (add9) + /F.
  record[0] = 0x80 | 7;  // B flat
  record[1] = 4;         // F
  record[2] = 'm';
  record[6] = '7';
  const std::string added = "(add9)";
  // The six characters take bytes 12 to 17; the record starts zeroed, so zeros follow them up to
  // the grid byte at 22.
  std::copy(added.begin(), added.end(), record.begin() + 12);
  // The high half of the byte is the number of strings, 6, and the low half the number of frets,
  // 5.
  record[22] = 0x65;
  record[23] = 3;
  // String entries are two bytes each from byte 24, low byte first. Entry 5 is at bytes 34 and 35,
  // so 0x34 and 0x12 read back as 0x1234.
  record[24 + 2 * 5] = 0x34;
  record[24 + 2 * 5 + 1] = 0x12;
  std::array<uint8_t, 56> bare{};
  // With no other byte set the name is a plain "D" without a slash, and the zero grid byte gives
  // way to the default grid.
  bare[0] = 2;  // D
  struct ChordCase {
    std::array<uint8_t, 56> record;
    int value, position;
    std::string name;
    int grid, appearance;
  } chords[] = {{record, 0, 1500, "Bbm7(add9)/F", 0x65, 0}, {bare, 3, 2500, "D", CGuitarChunkData::kDefaultGrid, 3}};
  for (const ChordCase& k : chords) {
    RecogChunk c;
    c.kind = RecogChunkKind::GuitarChord;
    c.position = k.position;
    // The chunk's value becomes the chord symbol's appearance override: 0 for the first chord, 3
    // for the names-only one.
    c.value = k.value;
    c.chord = k.record;
    c.lookUp = true;
    c.hasPlacement = true;
    c.placement = 0x8000000 | 0x800C00;
    page.AddMeasureChunk(0, 0, c);
  }

  std::atomic<uint32_t> ids{100};
  CScore score;
  CPart* part = AddRecognizedPart(score, {&page}, ids);
  ASSERT_NE(part, nullptr);
  CMeasure* m = part->GetSystemManager()->GetSystem(0)->GetMeasure(0);
  std::vector<CVerticalEventChunk*> events;
  for (CMeasureChunk* c = m->FindNextChunk(nullptr, CVerticalEventChunk::kTag); c;
       c = m->FindNextChunk(c, CVerticalEventChunk::kTag))
    if (auto* e = dynamic_cast<CVerticalEventChunk*>(c)) events.push_back(e);
  // Stops the test on a wrong count, since the loop indexes cases by the event's number. The cases
  // are listed by rising position, so event i belongs to case i.
  ASSERT_EQ(events.size(), std::size(cases));
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    const EventCase& e = cases[i];
    EXPECT_EQ(events[i]->GetPosition(), e.position);
    // The count runs to the highest verse kept, gaps included: verses 0 and 2 give 3. The case
    // whose syllables are all dropped gives 0, yet its event is still there.
    ASSERT_EQ(events[i]->GetVerseCount(), static_cast<int32_t>(e.expected.size()));
    for (const auto& [verse, text, separator] : e.expected) {
      const CLyricSyllable s = events[i]->GetLyric(verse);
      EXPECT_EQ(s.GetText(), text);
      EXPECT_EQ(s.IsEmpty(), text.empty());
      // A gap such as verse 1 of the second case only has to be empty; its separator and verse
      // byte are not compared.
      if (!text.empty()) {
        EXPECT_EQ(s.GetSeparator(), separator);
        EXPECT_EQ(s.GetVerseByte(), verse);
      }
    }
  }
  std::vector<CGuitarChordChunk*> made;
  for (CMeasureChunk* c = m->FindNextChunk(nullptr, CGuitarChordChunk::kTag); c;
       c = m->FindNextChunk(c, CGuitarChordChunk::kTag))
    if (auto* g = dynamic_cast<CGuitarChordChunk*>(c)) made.push_back(g);
  // As with the events, the count guards the indexing below, and the chords were added by rising
  // position.
  ASSERT_EQ(made.size(), std::size(chords));
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(made[i]->GetPosition(), chords[i].position);
    EXPECT_EQ(made[i]->GetPlacement(), 0x8800C00u);
    EXPECT_EQ(made[i]->GetChordName(false), chords[i].name);
    EXPECT_EQ(made[i]->GetData().grid, chords[i].grid);
    EXPECT_EQ(made[i]->GetAppearanceOverride(), chords[i].appearance);
  }
  EXPECT_EQ(made[0]->GetData().baseFret, 3);
  EXPECT_EQ(made[0]->GetData().strings[5], 0x1234);
}

}  // namespace
}  // namespace cant::recog
