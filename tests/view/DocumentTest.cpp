/*
 * Drives CCantorelle4Doc through its public calls: opening MIDI, MusicXML, NIFF and score files,
 * making new scores, copying a part, saving, and starting and stopping recordings. DocumentTest
 * prepares settings, a layout and a hook that catches message boxes; its tests typically write a
 * file into a temporary directory, pass the path to a document, then check the model it built and
 * the boxes it showed. RecordingTest adds a fake recorder and two views. Settings, box hook,
 * new-score maker and recording services are shared by the whole program, so they are put in place
 * before a document needs them and taken away in TearDown.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <unistd.h>

#include "app/framework/MessageBox.h"
#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "midi/file/MidiFileReader.h"
#include "midi/file/ReaderFixture.h"
#include "app/framework/View.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "support/TestEnv.h"
#include "view/Cantorelle4Doc.h"
#include "view/EngineFakes.h"
#include "view/DocumentSettings.h"
#include "view/palettes/PaletteManager.h"
#include "view/ViewTestSupport.h"
#include "score/model/EventChunkClasses.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/TreeOperations.h"
#include "score/tree/Part.h"
#include "score/tree/PartPageImages.h"
#include "score/tree/PartPageImagesTestFiles.h"
#include "support/NiffWriter.h"
#include "support/OlderScoreWriter.h"
#include "score/tree/Score.h"
#include "score/tree/SystemManager.h"

namespace {

namespace fs = std::filesystem;
using cant::test::MakeTempDir;
using cant::test::TestDataDir;

using Sources = view_test::SettingsSources;

// A fresh profile with the program's settings defined (shared document pages included), and
// a message-box hook that records every box.
class DocumentTest : public ::testing::Test {
 protected:
  // The profile is made fresh before the settings are defined, and app_ is filled before
  // SetAppProperties publishes it, because documents copy their shared pages from app_ when they
  // are constructed.
  void SetUp() override {
    cant::test::UseFreshProfile();
    DefineApplicationSettings(app_, Sources());
    cant::SetAppProperties(&app_);
    // The hook hands back a default-constructed answer, so a box that asks a question counts as
    // left without an answer; SaveModified() then returns false. Tests that need a Yes or No
    // install a hook of their own.
    cant::fw::SetMessageBoxHook([this](const cant::fw::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return cant::fw::MessageBoxAnswer{};
    });
    view_test::InstallTestLayout();
    score_tree::RegisterRecords();
  }
  void TearDown() override {
    // The hook captures this and the program holds a pointer to app_, and both outlive the fixture
    // unless cleared here. The new-score maker is static as well: a maker left behind would make
    // the test for a missing dialog pass or fail by test order.
    cant::fw::SetMessageBoxHook(nullptr);
    cant::SetAppProperties(nullptr);
    CCantorelle4Doc::SetNewScoreMaker({});
  }

  IPropertiesOwner app_;
  // Boxes in the order they were shown since the test began or since the last clear(). Tests that
  // loop over cases clear it each time round, so that boxes_[0] belongs to the current case.
  std::vector<cant::fw::MessageBoxRequest> boxes_;
  // GoogleTest builds a new fixture object for each test, so this initializer gives every test its
  // own directory, and fixed names such as "song.mid" cannot meet between tests.
  fs::path dir_ = MakeTempDir("doc");
};

TEST_F(DocumentTest, AMidiFileOfAnyCaseOpensAsASongWithoutScore) {
  const fs::path song = dir_ / "SONG.MID";
  // The sample is copied under an upper-case name, so the test fails if the extension is compared
  // with its case.
  fs::copy_file(TestDataDir() / "midi" / "lilypond-61a-Lyrics.mid", song);
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnOpenDocument(song.string()));
  EXPECT_EQ(doc.GetScore(), nullptr);
  ASSERT_NE(doc.GetMidi(), nullptr);
  EXPECT_EQ(doc.GetMidi()->GetDivision(), 384);
  // One entry per track of the model: three tracks, with all eleven notes in the middle one. The
  // tracks without notes are kept, unlike a track the reader drops, which leaves no entry at all.
  EXPECT_EQ(cant::test::ModelNotesPerTrack(*doc.GetMidi()), (std::vector<int>{0, 11, 0}));
  EXPECT_TRUE(doc.HasOwnMidi());
  EXPECT_FALSE(doc.HasOwnScore());
  EXPECT_NE(doc.GetTransaction(), nullptr);
  EXPECT_TRUE(doc.IsReady());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DocumentTest, ATruncatedMidiFileShowsTheReadersMessageAndFails) {
  const std::string bytes = cant::test::ReadFileBytes(TestDataDir() / "midi" / "lilypond-61a-Lyrics.mid");
  // Makes sure that cutting at 60 bytes really removes something. The cut lies well past the 14
  // bytes of a MIDI header chunk, so the file is still recognised as MIDI and fails further in.
  ASSERT_GT(bytes.size(), 60u);
  const fs::path cut = dir_ / "cut.mid";
  cant::test::WriteFileBytes(cut, bytes.substr(0, 60));
  // Reading the same cut file directly gives the reader's own message, which the box must repeat
  // word for word. The test thus holds even if the reader's wording changes.
  CMidi probe;
  CMidiFileReader reader(cut.string());
  ASSERT_FALSE(reader.ReadFile(&probe));

  CCantorelle4Doc doc;
  EXPECT_FALSE(doc.OnOpenDocument(cut.string()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, reader.GetOpenErrorMessage());
  // The file by its whole path, as the other readers' messages name it.
  EXPECT_EQ(boxes_[0].text.rfind(cut.string() + ": ", 0), 0u) << boxes_[0].text;
  EXPECT_NE(boxes_[0].text.find(" at byte "), std::string::npos);
  EXPECT_EQ(boxes_[0].caption, "MIDI file");
  // The mask keeps bits 4 to 7 of the flags, where the icon is coded, so the check does not depend
  // on which buttons the box has.
  EXPECT_EQ(boxes_[0].flags & 0xF0, cant::fw::MB_ICONSTOP);
  EXPECT_EQ(doc.GetMidi(), nullptr);
  // The document must be ready again on the failing path too, not just after a file has opened.
  EXPECT_TRUE(doc.IsReady());
}

// Two tracks; the second, named "Bass", runs past the tick range with nine deltas of
// 2^28 - 1 and is left out by the reader.
std::string SongWithATrackTooLong() {
  // The bytes are a zero delta, the track name event with four letters, then a first note at tick
  // 0. Each turn of the loop adds the largest delta MIDI can write and a note. Eight deltas sum to
  // 2147483640, still within a signed 32-bit number; the ninth brings 2415919095, which is beyond
  // it.
  std::string overflow = {0x00, '\xFF', 0x03, 4, 'B', 'a', 's', 's', 0x00, '\x90', 50, 1};
  for (int i = 0; i < 9; ++i) overflow += std::string{'\xFF', '\xFF', '\xFF', 0x7F, '\x90', static_cast<char>(61 + i), 1};
  // One note that starts at tick 0 and is released 0x60 = 96 ticks later, which is one quarter
  // note at the division of 96 given in the header below.
  const std::string fine = {0x00, '\x90', 60, 64, 0x60, '\x80', 60, 0};
  auto track = [](std::string events) {
    // The end-of-track event is added before the size is taken, because the chunk length must
    // cover it. The events come in by value, so appending leaves the caller's string as it was.
    events += std::string{0x00, '\xFF', 0x2F, 0x00};
    const auto n = static_cast<uint32_t>(events.size());
    // MIDI files store lengths with the highest byte first, so the four bytes are written by
    // shifting and do not depend on the byte order of the machine.
    return std::string("MTrk") + static_cast<char>(n >> 24) + static_cast<char>(n >> 16) + static_cast<char>(n >> 8) +
           static_cast<char>(n) + events;
  };
  // The length 14 is passed explicitly because the header contains zero bytes; without it the
  // string would end after "MThd". The fields are a length of 6, format 1, two tracks and a
  // division of 96.
  return std::string("MThd\0\0\0\6\0\1\0\2\0\x60", 14) + track(fine) + track(overflow);
}

TEST_F(DocumentTest, AMidiTrackLeftOutIsToldByNameAfterTheSongOpens) {
  const fs::path song = dir_ / "dropped.mid";
  cant::test::WriteFileBytes(song, SongWithATrackTooLong());
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnOpenDocument(song.string()));
  ASSERT_NE(doc.GetMidi(), nullptr);
  // A single entry, so the dropped track leaves no empty track behind in the model.
  EXPECT_EQ(cant::test::ModelNotesPerTrack(*doc.GetMidi()), (std::vector<int>{1}));
  ASSERT_EQ(boxes_.size(), 1u);
  // The number is the track's place in the file counted from 1, and the name comes from the
  // track's own name event, although none of its notes are kept.
  EXPECT_EQ(boxes_[0].text, "Event delta-time too big, track droped: track 2 \"Bass\"");
  EXPECT_EQ(boxes_[0].caption, "MIDI file");
  // A warning icon and not the stop icon of a failed read, since the song did open.
  EXPECT_EQ(boxes_[0].flags & 0xF0, cant::fw::MB_ICONEXCLAMATION);
}

TEST_F(DocumentTest, ATextFileNamedMidIsRefusedWithItsName) {
  const fs::path text = dir_ / "readme.mid";
  // The extension sends this plain text to the MIDI reader, so it is the content that gets it
  // refused. The message names the file and says what it is not, instead of giving a byte position
  // as for a cut file.
  cant::test::WriteFileBytes(text, "This folder holds the songs of the concert.\n");
  CCantorelle4Doc doc;
  EXPECT_FALSE(doc.OnOpenDocument(text.string()));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Cannot open \"" + text.string() + "\": it is not a MIDI file.");
  EXPECT_EQ(doc.GetMidi(), nullptr);
}

// A file of one byte "M" is refused by the reader its name chooses, for what it is: a MIDI
// file cut short, or no MusicXML file (not where the XML reader gave up).
TEST_F(DocumentTest, AOneByteFileIsRefusedWithItsReadersReason) {
  // The path is known only at run time, so each expected message is kept in two pieces and joined
  // around it. Comparing the whole text also proves that nothing is added before or after.
  const struct {
    const char* name;
    const char* start;  // before the path
    const char* end;    // after it
  } cases[] = {
      {"m.mid", "", ": Unexpected end of MIDI file at byte 1"},
      {"m.xml", "The file\n",
       "\ncould not be opened as a score: it is not a MusicXML file (it does not begin with \"<\", as the XML text of "
       "MusicXML does)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / c.name;
    cant::test::WriteFileBytes(path, "M");
    boxes_.clear();
    CCantorelle4Doc doc;
    EXPECT_FALSE(doc.OnOpenDocument(path.string()));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, c.start + path.string() + c.end);
  }
}

TEST_F(DocumentTest, NamesWithoutAKnownExtensionFailSilently) {
  // The last name shows that only the final extension counts: ".bak" hides the ".ruz" before it.
  for (const char* name : {"noextension", "music.txt", "score.ruz.bak"}) {
    SCOPED_TRACE(name);
    const fs::path p = dir_ / name;
    // The bytes are the four that a saved score file begins with, so the content alone does not
    // get a file opened when its extension is unknown.
    cant::test::WriteFileBytes(p, "RUZ ");
    CCantorelle4Doc doc;
    EXPECT_FALSE(doc.OnOpenDocument(p.string()));
    EXPECT_TRUE(doc.IsReady());
  }
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DocumentTest, AnUnreadableScoreFileFailsAndRestoresReady) {
  // The file is never created, so opening fails at the first access, before any score could be
  // attached to the document.
  const fs::path p = dir_ / "missing.ruz";
  CCantorelle4Doc doc;
  EXPECT_FALSE(doc.OnOpenDocument(p.string()));
  EXPECT_EQ(doc.GetScore(), nullptr);
  EXPECT_TRUE(doc.IsReady());
}

TEST_F(DocumentTest, AScoreFileOpensWithItsMidiAndSettings) {
  const fs::path p = dir_ / "piano.ruz";
  {
    // The saving document goes out of scope before the file is opened again, so what is checked
    // below can have come only from the file.
    CCantorelle4Doc doc;
    view_test::AddPart(doc, 2, 12);
    doc.GetScore()->SetTitle("Builder Song");
    // The value must differ from the program's default, which is 5 in a fresh profile; otherwise a
    // setting that was never stored would still pass.
    doc.SetPrefInt(doc_setting::kPartNames, 2);
    ASSERT_TRUE(doc.OnSaveDocument(p.string()));
  }
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnOpenDocument(p.string())) << "a saved score did not open";
  ASSERT_NE(doc.GetScore(), nullptr);
  ASSERT_NE(doc.GetMidi(), nullptr);
  // The score and the document point to the same MIDI object, so what is played and what the score
  // refers to cannot drift apart.
  EXPECT_EQ(doc.GetScore()->GetMidi(), doc.GetMidi());
  EXPECT_EQ(doc.GetMidi()->GetPartCount(), 1);  // the score's MIDI form, ready to play
  EXPECT_EQ(doc.GetScore()->GetTitle(), "Builder Song");
  EXPECT_EQ(doc.GetPrefInt(doc_setting::kPartNames), 2);
  // Opening a score also leaves traces in the program's settings: string 265 takes the full path
  // and string 266 its directory, with the slash at the end.
  EXPECT_EQ(app_.GetString(265), p.string());
  EXPECT_EQ(app_.GetString(266), dir_.string() + "/");
  EXPECT_TRUE(doc.IsReady());
}

TEST_F(DocumentTest, NewDocumentsTakeTheSharedPagesFromTheProgram) {
  EXPECT_EQ(app_.GetPrefInt(doc_setting::kPartNames), 5);
  {
    CCantorelle4Doc doc;
    EXPECT_EQ(doc.GetPrefInt(doc_setting::kPartNames), 5);
  }
  // Changing the program's value reaches documents built afterwards. The steps below show that a
  // document holds its own copy: first goes to 1 while the program stays at 3, and second, built
  // later, starts from 3 and not from 1.
  app_.SetPrefInt(doc_setting::kPartNames, 3);
  CCantorelle4Doc first;
  EXPECT_EQ(first.GetPrefInt(doc_setting::kPartNames), 3);
  first.SetPrefInt(doc_setting::kPartNames, 1);
  EXPECT_EQ(first.GetPrefInt(doc_setting::kPartNames), 1);
  EXPECT_EQ(app_.GetPrefInt(doc_setting::kPartNames), 3);
  CCantorelle4Doc second;
  EXPECT_EQ(second.GetPrefInt(doc_setting::kPartNames), 3);
}

TEST_F(DocumentTest, TextSymbolRowsHaveTheirFontsAndStyles) {
  CCantorelle4Doc doc;
  // Each row covers five consecutive settings counted from first: the font name, bold, italic, a
  // flag that is off, and the number 100. For 8286 those are 8286 to 8290. Inserting a setting
  // inside a row would shift the ones after it.
  struct Row {
    UINT first;
    const char* font;
    bool bold, italic;
  } rows[] = {{8256, "Times New Roman", true, true}, {8262, "Times New Roman", true, true},
              {8268, "Times New Roman", true, true}, {8274, "Times New Roman", true, true},
              {8280, "Times New Roman", true, true}, {8286, "Times New Roman", false, true},
              {8293, "Arial", false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.first);
    EXPECT_EQ(doc.GetPrefString(r.first), r.font);
    EXPECT_EQ(doc.GetPrefBool(r.first + 1), r.bold);
    EXPECT_EQ(doc.GetPrefBool(r.first + 2), r.italic);
    EXPECT_FALSE(doc.GetPrefBool(r.first + 3));
    EXPECT_EQ(doc.GetPrefInt(r.first + 4), 100);
  }
  EXPECT_EQ(doc.GetInt(doc_setting::kSavedMeasureNumbers), 2);
  // 8324 and 8326 are the two randomizer sliders of the next test; their defaults of 5 and 15 lie
  // inside its range of 1 to 50.
  EXPECT_EQ(doc.GetPrefInt(8324), 5);
  EXPECT_EQ(doc.GetPrefInt(8326), 15);
  EXPECT_EQ(doc.GetPrefInt(8300), 1);
  EXPECT_EQ(doc.GetPreferenceSet()->GetTitle(), "Document Preferences");
  // The pages in the dialog's order.
  std::vector<uint32_t> titles;
  for (const auto& [index, page] : doc.GetPreferenceSet()->Pages()) titles.push_back(page->GetTitleId());
  EXPECT_EQ(titles, (std::vector<uint32_t>{54005, 53002, 53001, 54019, 53000, 53017}));
}

TEST_F(DocumentTest, TheRandomizerSlidersRunFromOneToFiftyWithAPercentLabel) {
  CCantorelle4Doc doc;
  for (UINT id : {8324u, 8326u}) {
    const CPropertyItem* item = doc.GetPreferenceSet()->FindItem(id);
    ASSERT_NE(item, nullptr);
    // The checks inside the loop run only for a slider, so an item without one would pass unseen.
    // The flag makes its absence a failure.
    bool slider = false;
    for (const CPropertyControl& c : item->GetControls())
      if (c.kind == CPropertyControl::kSlider) {
        slider = true;
        EXPECT_EQ(c.minimum, 1);
        EXPECT_EQ(c.maximum, 50);
        ASSERT_FALSE(c.texts.empty());
        // A printf-style format kept as the last text of the control: a value of 5 reads as "5%",
        // the doubled sign giving one percent sign.
        EXPECT_EQ(c.texts.back(), "%d%%");
      }
    EXPECT_TRUE(slider);
  }
}

TEST_F(DocumentTest, ANewDialogDocumentHasAutoBeamingAndSpacingAndNoExclusiveTool) {
  // The palette is one global object, so modes set for earlier work are still there when a new
  // document is made. Two are set here to prove that OnNewDocument clears them.
  g_paletteManager.SetModeFlags(0, palette_mode::kSelect | palette_mode::kNudge);
  // Stands in for the new-score dialog: it fills the document it is given, and true means the user
  // accepted. The setter is static, so the maker serves every document until TearDown removes it.
  CCantorelle4Doc::SetNewScoreMaker([](CCantorelle4Doc& d) {
    view_test::AddPart(d, 1, 4);
    return true;
  });
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnNewDocument());
  const uint32_t mode = g_paletteManager.GetModeFlags();
  EXPECT_TRUE(mode & palette_mode::kAutoBeaming);
  EXPECT_TRUE(mode & palette_mode::kAutoSpacing);
  // Takes the bits of the exclusive group and removes the two automatic modes from them; nothing
  // may be left, so the select and nudge modes set above have to be gone if they belong to the
  // group.
  EXPECT_EQ(mode & palette_mode::kExclusiveMask & ~(palette_mode::kAutoBeaming | palette_mode::kAutoSpacing), 0u);
  ASSERT_NE(doc.GetScore(), nullptr);
  EXPECT_EQ(doc.GetScore()->GetMidi(), doc.GetMidi());
  EXPECT_GT(doc.GetScore()->GetPages().size(), 0u);
  EXPECT_TRUE(doc.IsReady());
}

TEST_F(DocumentTest, ANewDocumentWithoutItsDialogFailsAndRestoresReady) {
  // Two ways to end without a score: first no maker is installed at all, which relies on earlier
  // tests having removed theirs, then a maker returns false as for a cancelled dialog. Both must
  // fail and leave the document ready.
  CCantorelle4Doc doc;
  EXPECT_FALSE(doc.OnNewDocument());
  EXPECT_TRUE(doc.IsReady());
  CCantorelle4Doc::SetNewScoreMaker([](CCantorelle4Doc&) { return false; });
  EXPECT_FALSE(doc.OnNewDocument());
  EXPECT_TRUE(doc.IsReady());
}

TEST_F(DocumentTest, APartCopyTakesTheSourcesSettings) {
  CCantorelle4Doc source;
  CPart* a = view_test::AddPart(source, 1, 3, 10668, "Flute");
  view_test::AddPart(source, 1, 3, 10668, "Oboe");
  // Set to 4 on the source, while a new document starts with the program's 5, so the copy can show
  // 4 only if InitFromPart carries the settings over.
  source.SetPrefInt(doc_setting::kPartNames, 4);
  source.SetPrefBool(8322, true);
  CCantorelle4Doc copy;
  ASSERT_TRUE(copy.InitFromPart(&source, a));
  ASSERT_NE(copy.GetScore(), nullptr);
  // Only the part that was passed in is copied; "Oboe" stays behind, and "Flute" becomes part 0 of
  // the new score.
  EXPECT_EQ(copy.GetScore()->GetPartCount(), 1);
  EXPECT_EQ(copy.GetScore()->GetPart(0)->GetName(), "Flute");
  EXPECT_EQ(copy.GetPrefInt(doc_setting::kPartNames), 4);
  EXPECT_TRUE(copy.GetPrefBool(8322));
  EXPECT_TRUE(copy.HasOwnScore());
  EXPECT_TRUE(copy.IsReady());
}

}  // namespace

namespace {

// The recorder, the per-track views and the track quantiser as the document sees them.
class FakeRecording : public CCantorelle4Doc::IRecordingServices {
 public:
  // The arguments of one StartRecording call, kept so that a test can compare several starts after
  // they were all made.
  struct Start {
    std::vector<CMidiTrack*> tracks;
    std::vector<int32_t> list, values;
    int32_t mode;
  };
  // at() throws for a view the test has not given a track, so a document asking about the wrong
  // view fails the test instead of receiving null.
  CMidiTrack* GetViewTrack(CView* view) const override { return tracks.at(view); }
  // The two views give different values, so the values list shows which view each entry came from
  // and in what order. Needs views to be filled, which RecordingTest::SetUp does.
  int32_t GetViewRecordValue(CView* view) const override { return view == views[0] ? 7 : 9; }
  int32_t GetViewGrid(CView*) const override { return grid; }
  // Only notes the call. No run begins, and so the document reports that the MIDI input could not
  // be opened after a start from the keyboard.
  void StartRecording(CMidi&, const std::vector<CMidiTrack*>& t, const std::vector<int32_t>& list,
                      const std::vector<int32_t>& values, int32_t mode) override {
    starts.push_back({t, list, values, mode});
  }
  std::vector<CMidiTrack*> GetRecordedTracks(CMidi&) const override { return recorded; }
  void InitQuantizer(int32_t minimumLength, int32_t gridKind) override { inits.push_back({minimumLength, gridKind}); }
  void QuantizeTrack(CMidiTrack* track, int32_t g) override { quantized.push_back({track, g}); }
  // The state of the transaction is noted at the moment of the call, because by the time the test
  // can look the document has closed it again.
  void ApplyTrackToScore(CMidiTrack* track, CUndoTransaction* transaction) override {
    applied.push_back(track);
    stepOpen.push_back(transaction && transaction->IsOpen());
  }

  std::vector<CView*> views;
  std::map<CView*, CMidiTrack*> tracks;
  int32_t grid = 96;
  std::vector<Start> starts;
  std::vector<CMidiTrack*> recorded;
  std::vector<std::pair<int32_t, int32_t>> inits;
  std::vector<std::pair<CMidiTrack*, int32_t>> quantized;
  std::vector<CMidiTrack*> applied;
  std::vector<bool> stepOpen;
};

class RecordingTest : public DocumentTest {
 protected:
  // The base fixture comes first, as the documents need its settings. The views already exist
  // here, since member initializers run before SetUp; the fake receives plain pointers and views_
  // keeps the ownership.
  void SetUp() override {
    DocumentTest::SetUp();
    CCantorelle4Doc::SetRecordingServices(&fake_);
    for (auto& v : views_) fake_.views.push_back(v.get());
  }
  // The document class holds a bare pointer to fake_, so it is cleared before the fixture and its
  // fake are destroyed. The order is the reverse of SetUp.
  void TearDown() override {
    CCantorelle4Doc::SetRecordingServices(nullptr);
    DocumentTest::TearDown();
  }
  FakeRecording fake_;
  std::unique_ptr<CView> views_[2] = {std::make_unique<CView>(), std::make_unique<CView>()};
};

// Play while armed: one track as played (mode 0, step time 2), two hands with the split pitch
// first, the drum kit in mode 1.
TEST_F(RecordingTest, PlayWhileArmedRecordsIntoTheArmedTracks) {
  const fs::path song = dir_ / "song.mid";
  fs::copy_file(TestDataDir() / "midi" / "lilypond-61a-Lyrics.mid", song);
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnOpenDocument(song.string()));
  CMidiPart* part = doc.GetMidi()->GetPart(0);
  // Tracks 1 and 2 are fetched next, so the part must have at least three tracks, counted from 0.
  ASSERT_GE(part->GetTrackCount(), 3);
  CMidiTrack* left = part->GetTrack(1);
  CMidiTrack* right = part->GetTrack(2);
  CView* a = views_[0].get();
  CView* b = views_[1].get();
  fake_.tracks = {{a, left}, {b, right}};
  // The fake starts no run: each start from the keyboard says the input could not be opened;
  // the drum kit needs no input.
  std::vector<std::string> boxes;
  // This hook fills a local list by reference, so the fixture's hook is kept and put back once the
  // boxes have been checked.
  const auto oldHook = cant::fw::SetMessageBoxHook([&](const cant::fw::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return cant::fw::MessageBoxAnswer{};
  });

  doc.StartArmedRecording();  // nothing armed
  EXPECT_TRUE(fake_.starts.empty());
  // Arming names one view, or two for two hands, and the split pitch; the fourth argument picks
  // the drum kit. Each later call replaces the arming before it, so one document can go through
  // all the cases.
  doc.ArmRecording(a, nullptr, 60, false, false);
  EXPECT_TRUE(doc.IsRecordingArmed());
  doc.StartArmedRecording();
  // Step mode belongs to the document and not to the arming: it is switched on for the second
  // start alone and must be switched off again, or the two-hand start would also run in mode 2.
  doc.SetStepRecordMode(true);
  doc.StartArmedRecording();
  doc.SetStepRecordMode(false);
  doc.ArmRecording(a, b, 60, false, false);
  doc.StartArmedRecording();
  doc.ArmRecording(a, nullptr, 0, true, false);
  doc.StartArmedRecording();
  // One start per armed call: single track, step time, two hands, drum kit. The call made with
  // nothing armed adds none.
  ASSERT_EQ(fake_.starts.size(), 4u);
  EXPECT_EQ(fake_.starts[0].tracks, std::vector<CMidiTrack*>{left});
  // One entry per track. For a single track it is 128, one above the highest MIDI note number of
  // 127; for two hands the split pitch of 60 comes before it.
  EXPECT_EQ(fake_.starts[0].list, std::vector<int32_t>{128});
  EXPECT_EQ(fake_.starts[0].values, std::vector<int32_t>{7});
  EXPECT_EQ(fake_.starts[0].mode, 0);
  EXPECT_EQ(fake_.starts[1].mode, 2);
  EXPECT_EQ(fake_.starts[2].tracks, (std::vector<CMidiTrack*>{left, right}));
  EXPECT_EQ(fake_.starts[2].list, (std::vector<int32_t>{60, 128}));
  EXPECT_EQ(fake_.starts[2].values, (std::vector<int32_t>{7, 9}));
  EXPECT_EQ(fake_.starts[3].tracks, std::vector<CMidiTrack*>{left});
  EXPECT_EQ(fake_.starts[3].mode, 1);
  // Three boxes for four starts, because the drum kit does not use the MIDI input.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[0].find("MIDI input could not be opened"), std::string::npos);
  cant::fw::SetMessageBoxHook(oldHook);
  // Without a first view nothing is armed, even though a second view, a split pitch and both flags
  // are given.
  doc.ArmRecording(nullptr, b, 60, true, true);
  EXPECT_FALSE(doc.IsRecordingArmed());
}

// Stop in a MIDI document quantises every recorded track once (consecutive repeats skipped)
// to the view's grid, minimum length a third of it, and disarms.
TEST_F(RecordingTest, StopInASongQuantisesEveryRecordedTrack) {
  const fs::path song = dir_ / "song.mid";
  fs::copy_file(TestDataDir() / "midi" / "lilypond-61a-Lyrics.mid", song);
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnOpenDocument(song.string()));
  CMidiPart* part = doc.GetMidi()->GetPart(0);
  CMidiTrack* t1 = part->GetTrack(1);
  CMidiTrack* t2 = part->GetTrack(2);
  fake_.tracks = {{views_[0].get(), t1}};
  // Only neighbours are compared when repeats are skipped: the second t1 is dropped, but the last
  // one follows t2 and is quantised again, which gives t1, t2, t1.
  fake_.recorded = {t1, t1, t2, t1};
  doc.StopPlayback();  // nothing armed: nothing quantised
  EXPECT_TRUE(fake_.inits.empty());
  doc.ArmRecording(views_[0].get(), nullptr, 0, false, false);
  doc.StopPlayback();
  ASSERT_EQ(fake_.inits.size(), 1u);
  // The fake's grid is 96, so the minimum length is 96 / 3 = 32. The second number is 1 for a
  // song; the score test below expects 2.
  EXPECT_EQ(fake_.inits[0], (std::pair<int32_t, int32_t>{32, 1}));
  EXPECT_EQ(fake_.quantized, (std::vector<std::pair<CMidiTrack*, int32_t>>{{t1, 96}, {t2, 96}, {t1, 96}}));
  // This document has no score, so no track is applied to one.
  EXPECT_TRUE(fake_.applied.empty());
  EXPECT_FALSE(doc.IsRecordingArmed());
}

// Stop in a score document: only tracks with a staff are quantised, each rebuilding its
// staff inside one nameless step; the tempo track (no staff) stays as recorded.
TEST_F(RecordingTest, StopInAScoreRebuildsOnlyStaffTracksInOneStep) {
  const fs::path p = dir_ / "piano.ruz";
  {
    // The score is saved and opened again because opening builds its MIDI form, whose tracks the
    // test needs.
    CCantorelle4Doc doc;
    view_test::AddPart(doc, 2, 4);
    ASSERT_TRUE(doc.OnSaveDocument(p.string()));
  }
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnOpenDocument(p.string()));
  CMidiPart* part = doc.GetMidi()->GetPart(0);
  std::vector<CMidiTrack*> staffTracks;
  CMidiTrack* loose = nullptr;
  // Sorts the tracks by whether they have a staff. If several had none, loose would keep the last
  // of them. The cast to void gives both branches of the conditional the same type, since
  // push_back returns nothing.
  for (size_t i = 0; i < size_t(part->GetTrackCount()); ++i)
    (part->GetTrack(i)->GetScoreStaff() ? staffTracks.push_back(part->GetTrack(i)) : void(loose = part->GetTrack(i)));
  ASSERT_EQ(staffTracks.size(), 2u);
  ASSERT_NE(loose, nullptr);
  // A grid so small that a third of it, 2 / 3, is 0 in whole numbers. The 1 expected below shows
  // that the minimum length never falls to zero here.
  fake_.grid = 2;
  fake_.tracks = {{views_[0].get(), staffTracks[0]}};
  // The track without a staff comes first and the staves are in reverse, so the result shows both
  // that loose is skipped and that the recorder's order is kept.
  fake_.recorded = {loose, staffTracks[1], staffTracks[0]};
  const int steps = doc.GetUndoHistory().GetUndoCount();
  doc.ArmRecording(views_[0].get(), nullptr, 0, false, false);
  doc.StopPlayback();
  ASSERT_EQ(fake_.inits.size(), 1u);
  EXPECT_EQ(fake_.inits[0], (std::pair<int32_t, int32_t>{1, 2}));
  EXPECT_EQ(fake_.applied, (std::vector<CMidiTrack*>{staffTracks[1], staffTracks[0]}));
  // The same step is open for both tracks, and the check further down finds it closed once
  // StopPlayback has returned.
  EXPECT_EQ(fake_.stepOpen, (std::vector<bool>{true, true}));
  EXPECT_EQ(fake_.quantized.size(), 2u);
  EXPECT_FALSE(doc.GetTransaction()->IsOpen());
  // Both staves together may add one undo step at most. None is allowed as well, since the fake
  // changes nothing in the score.
  EXPECT_LE(doc.GetUndoHistory().GetUndoCount(), steps + 1);
  EXPECT_FALSE(doc.IsRecordingArmed());
}


// ---- scores of other programs --------------------------------------------------------------

TEST_F(DocumentTest, MusicXmlFilesOpenAsScoresWhateverTheCaseOfTheirName) {
  const std::string xml = cant::test::ReadFileBytes(TestDataDir() / "musicxml" / "61e-Lyrics-Chords.xml");
  for (const char* name : {"LYRICS.XML", "lyrics.musicxml"}) {
    SCOPED_TRACE(name);
    const fs::path p = dir_ / name;
    cant::test::WriteFileBytes(p, xml);
    CCantorelle4Doc doc;
    ASSERT_TRUE(doc.OnOpenDocument(p.string()));
    ASSERT_NE(doc.GetScore(), nullptr);
    ASSERT_EQ(doc.GetScore()->GetPartCount(), 1);
    EXPECT_EQ(doc.GetScore()->GetPart(0)->GetSystemManager()->GetSystemCount(), 1);
    EXPECT_NE(doc.GetMidi(), nullptr);
    EXPECT_TRUE(doc.IsReady());
  }
  EXPECT_TRUE(boxes_.empty());
}

// Saving a score that came from a MusicXML, NIFF or MIDI file never writes over that file:
// Save asks for a ".ruz" name (offering the file's own name), and later saves go there.
TEST_F(DocumentTest, SavingAnImportedScoreAsksForAScoreFileInsteadOfWritingOverTheSource) {
  // Replaces the file dialog: answer is the path the user would choose, and leaving it empty means
  // cancel. The count shows whether a save asked at all, which the result of DoFileSave alone does
  // not tell.
  class AskingDoc : public CCantorelle4Doc {
   public:
    std::string AskSavePath() override {
      ++asked;
      return answer;
    }
    int asked = 0;
    std::string answer;
  };
  const std::string xml = cant::test::ReadFileBytes(TestDataDir() / "musicxml" / "61e-Lyrics-Chords.xml");
  const fs::path source = dir_ / "Lyrics.XML";
  cant::test::WriteFileBytes(source, xml);
  AskingDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(source.string()));
  doc.SetPathName(source.string(), false);  // as the document template does after opening
  EXPECT_EQ(doc.SuggestedSaveName(), "Lyrics.ruz");
  EXPECT_FALSE(doc.DoFileSave());  // the user cancels the name: nothing is written
  EXPECT_EQ(doc.asked, 1);
  // The source is compared byte for byte after the cancelled save and again after the real one, as
  // either could have touched it.
  EXPECT_EQ(cant::test::ReadFileBytes(source), xml);
  doc.answer = (dir_ / "Lyrics.ruz").string();
  ASSERT_TRUE(doc.DoFileSave());
  EXPECT_EQ(doc.asked, 2);
  EXPECT_EQ(cant::test::ReadFileBytes(source), xml);
  // The chosen name becomes the document's path. That is what lets the next save go straight to
  // the file, so asked stays at 2.
  EXPECT_EQ(doc.GetPathName(), doc.answer);
  ASSERT_TRUE(doc.DoFileSave());  // a score file is saved in place
  EXPECT_EQ(doc.asked, 2);
  EXPECT_EQ(cant::test::ReadFileBytes(doc.answer).substr(0, 4), "RUZ ");

  // A known music extension is replaced whatever its case. In "Op. 12" the text after the dot is
  // no such extension, so the name is kept and ".ruz" added; "Score1.ruz" is not given a second
  // one; and ".xml" has nothing before its dot, so it counts as the whole name.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"song.mid", "song.ruz"}, {"SONG.MIDI", "SONG.ruz"}, {"piece.nif", "piece.ruz"},
      {"piece.musicxml", "piece.ruz"}, {"Op. 12", "Op. 12.ruz"}, {"Score1.ruz", "Score1.ruz"}, {".xml", ".xml.ruz"}};
  for (const auto& [title, offered] : names) {
    CCantorelle4Doc other;
    other.SetTitle(title);
    EXPECT_EQ(other.SuggestedSaveName(), offered) << title;
  }
}

// A new score with a title at its head is offered that title as its file name, and the save
// question names it so; without a title of its own it stays "Untitled 1". A score with a file
// keeps the file's name.
TEST_F(DocumentTest, ANewScoreIsOfferedTheTitleAtItsHeadAsItsName) {
  // The second title shows the cleaning: blanks and the line break at the ends go, the slash,
  // which cannot stand in a file name, becomes a space, and the colon stays. "Untitled" is treated
  // like an empty title, so the document's own name is used.
  const struct {
    const char* title;
    const char* question;
    const char* offered;
  } cases[] = {
      {"Morning Song", "Morning Song", "Morning Song.ruz"},
      {"  AC/DC: Live\n", "AC DC: Live", "AC DC: Live.ruz"},
      {"Untitled", "Untitled 1", "Untitled 1.ruz"},
      {"", "Untitled 1", "Untitled 1.ruz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    CCantorelle4Doc doc;
    // Two titles are in play: the one at the head of the score, set here, and the document's
    // window title, set on the next line, which serves when the first gives no name.
    doc.EnsureScore()->SetTitle(c.title);
    doc.SetTitle("Untitled 1");
    doc.SetModifiedFlag(true);
    boxes_.clear();
    EXPECT_FALSE(doc.SaveModified());  // the question, left without an answer
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, std::string("Save changes to ") + c.question + "?");
    EXPECT_EQ(doc.SuggestedSaveName(), c.offered);
    doc.SetModifiedFlag(false);
  }
  // With a path set, the file's name wins over the title at the head of the score.
  CCantorelle4Doc saved;
  saved.EnsureScore()->SetTitle("Morning Song");
  const std::string path = (dir_ / "morning.ruz").string();
  saved.SetPathName(path, false);
  EXPECT_EQ(saved.SuggestedSaveName(), "morning.ruz");
}

TEST_F(DocumentTest, WhatAMusicXmlImportChangedIsShownInOneMessage) {
  // A C clef on the first line and an F clef on the third: neither has a sign in the score.
  const std::string xml =
      "<score-partwise><part-list><score-part id=\"P1\"><part-name>M</part-name></score-part></part-list>"
      "<part id=\"P1\"><measure><attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type>"
      "</time><clef><sign>C</sign><line>1</line></clef></attributes><note><pitch><step>C</step><octave>4</octave>"
      "</pitch><duration>4</duration><type>whole</type></note></measure><measure><attributes><clef><sign>F</sign>"
      "<line>3</line></clef></attributes><note><pitch><step>C</step><octave>3</octave></pitch><duration>4</duration>"
      "<type>whole</type></note><direction><direction-type><dynamics><sfp/></dynamics></direction-type></direction>"
      "</measure></part></score-partwise>";
  const fs::path p = dir_ / "clefs.xml";
  cant::test::WriteFileBytes(p, xml);
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnOpenDocument(p.string()));
  ASSERT_NE(doc.GetScore(), nullptr);
  // Several things are changed, two of them clefs, yet a single box appears. In its text the first
  // and the last place of "nearest clef" are the same, so the sentence stands there once.
  ASSERT_EQ(boxes_.size(), 1u);
  const std::string& text = boxes_[0].text;
  EXPECT_NE(text.find(p.string()), std::string::npos) << text;
  EXPECT_NE(text.find("nearest clef"), std::string::npos) << text;
  EXPECT_NE(text.find("nearest sign"), std::string::npos) << text;
  // Said once, however often it happened.
  EXPECT_EQ(text.find("nearest clef"), text.rfind("nearest clef")) << text;
}

TEST_F(DocumentTest, AChangeMadeInMorePlacesThanTheMessageNamesListsThemAllInItsDetails) {
  // Nine bars of quarter tones: the message names six; its details every one.
  RegisterEventChunkClasses();
  RegisterSpanningClasses();
  InstallSpanningStaffServices();
  std::string bars;
  // Only the first bar carries divisions, time and clef, which stay in force for the rest. The
  // alteration of -0.5 is a quarter tone down, so each of the nine bars has one change of the same
  // kind.
  for (int n = 1; n <= 9; ++n)
    bars += "<measure number=\"" + std::to_string(n) + "\">" +
            (n == 1 ? "<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time>"
                      "<clef><sign>G</sign><line>2</line></clef></attributes>"
                    : "") +
            "<note><pitch><step>C</step><alter>-0.5</alter><octave>5</octave></pitch><duration>4</duration>"
            "<type>whole</type></note></measure>";
  const fs::path p = dir_ / "quarter-tones.xml";
  cant::test::WriteFileBytes(p, "<score-partwise><part-list><score-part id=\"P1\"><part-name>Oboe</part-name>"
                                "</score-part></part-list><part id=\"P1\">" + bars + "</part></score-partwise>");
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnOpenDocument(p.string()));
  ASSERT_EQ(boxes_.size(), 1u);
  // Nine bars less the six that are named leaves 3. Bar 9 is therefore missing from the text and
  // is found only in the details, where every bar has a line with its part name.
  EXPECT_NE(boxes_[0].text.find("and 3 more"), std::string::npos) << boxes_[0].text;
  EXPECT_EQ(boxes_[0].text.find("bar 9"), std::string::npos) << boxes_[0].text;
  for (int n = 1; n <= 9; ++n)
    EXPECT_NE(boxes_[0].details.find("bar " + std::to_string(n) + ", Oboe\n"), std::string::npos) << boxes_[0].details;
}

TEST_F(DocumentTest, AFailedImportNamesTheFileAndTheCause) {
  // Only a piece of each message is compared, the cause; the file name is checked apart. The
  // samples are zero-terminated strings, so none may contain a zero byte, or the file would be cut
  // there. "PK" with bytes 3 and 4 is how a ZIP archive begins, which is what compressed MusicXML
  // is.
  const struct {
    const char* name;
    const char* bytes;
    const char* cause;
  } cases[] = {
      {"timewise.xml", "<score-timewise><part-list/></score-timewise>", "not a score-partwise"},
      {"cut.xml", "<score-partwise>\n<part-list>", "line 2"},
      {"packed.mxl", "PK\x03\x04", "compressed MusicXML"},
      // Compressed MusicXML under an uncompressed file's name.
      {"packed.xml", "PK\x03\x04\x14\x06META-INF/container.xml", "compressed MusicXML"},
      {"packed.musicxml", "PK\x03\x04\x14\x06", "compressed MusicXML"},
      // A value nothing can be read in place of: named with its bar, part and line.
      {"negative.xml",
       "<score-partwise><part-list><score-part id=\"P1\"><part-name>Oboe</part-name></score-part></part-list>\n"
       "<part id=\"P1\"><measure number=\"7\"><note><pitch><step>C</step><octave>5</octave></pitch>\n"
       "<duration>-8</duration></note></measure></part></score-partwise>",
       "could not be opened as a score: a note of -8 divisions at bar 7, Oboe, line 3: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    const fs::path p = dir_ / c.name;
    cant::test::WriteFileBytes(p, c.bytes);
    CCantorelle4Doc doc;
    EXPECT_FALSE(doc.OnOpenDocument(p.string()));
    EXPECT_EQ(doc.GetScore(), nullptr);
    EXPECT_TRUE(doc.IsReady());
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find(p.string()), std::string::npos) << boxes_[0].text;
    EXPECT_NE(boxes_[0].text.find(c.cause), std::string::npos) << boxes_[0].text;
  }
}


TEST_F(DocumentTest, NiffFilesOpenAsScoresAndDamagedOnesSayWhy) {
  cant::test::NiffWriter w;
  // Two time-slices, at 0 and at 100, and one rest: enough music for the reader to build a score
  // without showing a box.
  const std::string staff = w.TimeSlice(1, 0) + w.TimeSlice(2, 100) + w.Element("rest", cant::test::NiffWriter::U8(4));
  const std::string file =
      w.File(w.Page(2550, 3300, w.System(w.Staff(w.StaffHeader(100, 100, 1000, 40), staff))), "6b", 1, 300, "Song");
  const fs::path good = dir_ / "song.NIF";
  cant::test::WriteFileBytes(good, file);
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnOpenDocument(good.string()));
  ASSERT_NE(doc.GetScore(), nullptr);
  EXPECT_EQ(doc.GetScore()->GetTitle(), "Song");
  EXPECT_TRUE(boxes_.empty());

  const fs::path bad = dir_ / "wave.nif";
  // Only the four signature bytes are exchanged and everything after them stays valid, so the
  // refusal can come from nothing else. RIFF and RIFX differ in byte order.
  cant::test::WriteFileBytes(bad, "RIFF" + file.substr(4));
  CCantorelle4Doc other;
  EXPECT_FALSE(other.OnOpenDocument(bad.string()));
  EXPECT_EQ(other.GetScore(), nullptr);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "\"" + bad.string() +
                                "\" is not a valid NIFF file !\nIt begins with \"RIFF\" where a NIFF file begins with \"RIFX\".");
  EXPECT_EQ(boxes_[0].flags & 0xF0, 0u);  // said plainly, without an icon

  // A version the reader does not know is told for information.
  const fs::path newer = dir_ / "newer.nif";
  // The same content as the good file except for the version text, "6c" instead of "6b", so the
  // version alone decides that it is refused.
  cant::test::WriteFileBytes(
      newer, w.File(w.Page(2550, 3300, w.System(w.Staff(w.StaffHeader(100, 100, 1000, 40), staff))), "6c", 1, 300, "Song"));
  CCantorelle4Doc third;
  EXPECT_FALSE(third.OnOpenDocument(newer.string()));
  // The list is not cleared between the two refusals, so this file's message is the second, at
  // index 1.
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_NE(boxes_[1].text.find("6c"), std::string::npos) << boxes_[1].text;
  EXPECT_EQ(boxes_[1].flags & 0xF0, cant::fw::MB_ICONINFORMATION);
}

// A file whose second system has a time-slice without its place opens with what came before
// it, and tells why the rest is missing, for information; the wait cursor of the import is
// gone once the file is open.
TEST_F(DocumentTest, NiffFilesWhoseDataEndsEarlyOpenWithWhatCameBefore) {
  cant::test::NiffWriter w;
  const std::string first = w.TimeSlice(1, 0) + w.TimeSlice(2, 100) + w.Element("rest", cant::test::NiffWriter::U8(4));
  // The element is written by hand with one byte of data, because TimeSlice() would also write the
  // place that has to be missing.
  const std::string second = w.Element("tmsl", cant::test::NiffWriter::U8(1));
  const fs::path path = dir_ / "short.nif";
  cant::test::WriteFileBytes(path, w.File(w.Page(2550, 3300,
                                                 w.System(w.Staff(w.StaffHeader(100, 100, 1000, 40), first)) +
                                                     w.System(w.Staff(w.StaffHeader(100, 400, 1000, 40), second)))));
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnOpenDocument(path.string()));
  ASSERT_NE(doc.GetScore(), nullptr);
  ASSERT_EQ(doc.GetScore()->GetPartCount(), 1);
  EXPECT_GE(doc.GetScore()->GetPart(0)->GetSystemManager()->GetSystemCount(), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "File \"" + path.string() + "\" has not enough graphical data .");
  EXPECT_EQ(boxes_[0].flags & 0xF0, cant::fw::MB_ICONINFORMATION);
  // Qt keeps override cursors on a stack and returns null when it is empty, so each wait cursor
  // set during the import has been taken off again, even though the data ended early.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(DocumentTest, ScoreFilesOlderThanVersion512OpenAsScores) {
  // The writer is told to use version 290, well below 512. The music is two events, at 100 and at
  // 700, with a barline at 500 between them.
  cant::test::OlderScoreWriter w(290);
  const std::string records = w.Record("sbeg") + w.Clef(1, 10) + w.Event(100) + w.Stem(4, 0, 1, 0, 100) +
                              w.Note(132) + w.Barline(132, 500) + w.Event(700) + w.Stem(3, 0, 0, 0, 700) +
                              w.Record("send");
  const std::string system = w.System({{0, 0, 200}}, {w.StaffLine(100, 1100, records)});
  const fs::path p = dir_ / "old.ruz";
  cant::test::WriteFileBytes(p, w.File({w.Style("A", 10)}, {40}, {w.Part({"Violin"}, {w.Page(300, {system})})}, "Old"));
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnOpenDocument(p.string()));
  ASSERT_NE(doc.GetScore(), nullptr);
  EXPECT_EQ(doc.GetScore()->GetTitle(), "Old");
  ASSERT_EQ(doc.GetScore()->GetPartCount(), 1);
  EXPECT_EQ(doc.GetScore()->GetPart(0)->GetSystemManager()->GetSystemCount(), 2);
  EXPECT_TRUE(boxes_.empty());
}

// A score file that another program wrote since the document opened it, or since it was last
// saved, is not written over without a question; "No" leaves that file as it stands.
TEST_F(DocumentTest, SavingOverAFileAnotherProgramChangedAsksFirst) {
  const fs::path p = dir_ / "shared.ruz";
  {
    CCantorelle4Doc doc;
    view_test::AddPart(doc, 1, 4);
    ASSERT_TRUE(doc.OnSaveDocument(p.string()));
  }
  // The hook reads this variable by reference, so assigning to it later changes the button that
  // the next question gets.
  int answer = cant::fw::IDNO;
  std::vector<std::string> asked;
  // Takes the place of the fixture's hook for the rest of the test, so questions arrive in asked
  // and boxes_ stays empty. TearDown removes it.
  cant::fw::SetMessageBoxHook([&](const cant::fw::MessageBoxRequest& r) {
    asked.push_back(r.text);
    cant::fw::MessageBoxAnswer a;
    a.button = answer;
    return a;
  });
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnOpenDocument(p.string()));
  doc.SetPathName(p.string(), false);  // as the document template does after opening
  doc.SetModifiedFlag(true);

  // Unchanged on disk: saved at once.
  ASSERT_TRUE(doc.DoFileSave());
  EXPECT_TRUE(asked.empty());

  // Another program writes the file: one of each kind of change a stamp must see (new content
  // of another size; the same size replaced by a new file through a rename).
  const std::string theirs = "written by another program";
  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  // The changes are functions so that each runs in its own turn: by the time the second one reads
  // the file, the first round has ended with the score saved over it again.
  const std::vector<Change> changes = {
      {"rewritten in place", [&] { cant::test::WriteFileBytes(p, theirs); }},
      {"replaced by a renamed file of the same size", [&] {
         const std::string mine = cant::test::ReadFileBytes(p);
         std::string other = mine;
         // XOR with a value other than zero always alters the byte, so the content differs while
         // the size stays the same. The rename then puts a different file under the old name.
         other[other.size() - 1] = char(other.back() ^ 0x55);
         const fs::path temp = dir_ / "shared.tmp";
         cant::test::WriteFileBytes(temp, other);
         fs::rename(temp, p);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.apply();
    doc.SetModifiedFlag(true);
    // Taken after the other program's change and before the save, so it is their content that a
    // refused save has to leave in place.
    const std::string onDisk = cant::test::ReadFileBytes(p);
    asked.clear();
    answer = cant::fw::IDNO;
    EXPECT_FALSE(doc.DoFileSave());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(p.string()), std::string::npos) << asked[0];
    EXPECT_EQ(cant::test::ReadFileBytes(p), onDisk);
    // A save that was turned down must leave the document marked as changed, or closing it would
    // lose the work without a question.
    EXPECT_TRUE(doc.IsModified());
    // Still asked on the next try; a box closed without an answer keeps the file too.
    answer = cant::fw::IDCANCEL;
    EXPECT_FALSE(doc.DoFileSave());
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(cant::test::ReadFileBytes(p), onDisk);
    // Yes writes the score over it; the next save asks nothing.
    answer = cant::fw::IDYES;
    ASSERT_TRUE(doc.DoFileSave());
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(cant::test::ReadFileBytes(p).substr(0, 4), "RUZ ");
    // Writing the file must also renew what the document remembers about it; otherwise it would
    // take its own save for a change by another program and ask again.
    ASSERT_TRUE(doc.DoFileSave());
    EXPECT_EQ(asked.size(), 3u);
  }
  // A file removed meanwhile loses nothing: written again without a question.
  fs::remove(p);
  asked.clear();
  ASSERT_TRUE(doc.DoFileSave());
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(fs::exists(p));
}

// A score whose page images would take more memory than a part may hold opens with the pages
// that fit and one message saying how many were left out, not the message about image files
// that cannot be found (they are where the score says).
TEST_F(DocumentTest, PageImagesPastTheMemoryBudgetAreToldAsSuch) {
  const fs::path tiff = dir_ / "Scans.tif";
  ASSERT_TRUE(tree_test::WriteBilevelTiff(tiff.string(), 3, 640, 800, 300));
  const fs::path p = dir_ / "scanned.ruz";
  {
    CCantorelle4Doc doc;
    view_test::AddPart(doc, 1, 4);
    CPart* part = doc.GetScore()->GetPart(0);
    // Slots of the part count from 0 and pages of the TIFF from 1, hence slot + 1. The last
    // argument is the number of pages in the file.
    for (int32_t slot = 0; slot < 3; ++slot) ASSERT_TRUE(part->SetPageImage(slot, tiff.string(), slot + 1, 3));
    ASSERT_TRUE(doc.OnSaveDocument(p.string()));
  }
  // The budget is static, so the guard puts the old value back even when a failed ASSERT leaves
  // the test early. A page of 640 by 800 dots at one bit each takes 80 * 800 = 64000 bytes; the
  // budget of 64100 holds one page but not two, so two of the three are left out. It is set after
  // the first document is saved, so preparing the file is not limited.
  struct Budget {
    int64_t old;
    explicit Budget(int64_t bytes) : old(CPartPageImageList::SetMemoryBudget(bytes)) {}
    ~Budget() { CPartPageImageList::SetMemoryBudget(old); }
  } budget(640 / 8 * 800 + 100);
  boxes_.clear();
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnOpenDocument(p.string()));
  const CPartPageImageList& images = doc.GetScore()->GetPart(0)->GetPageImages();
  ASSERT_EQ(images.GetCount(), 3);
  EXPECT_TRUE(images.GetImage(0)->IsLoaded());
  EXPECT_EQ(images.CountOverBudget(), 2);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find("2 page images were not loaded"), std::string::npos) << boxes_[0].text;
  EXPECT_NE(boxes_[0].text.find("MB of memory"), std::string::npos) << boxes_[0].text;
}

// The budget is the whole score's, not each part's: a score whose parts name different page
// files (or one file under different names) passes it once, with one message, however many
// parts share its pages. Hard links of one file are one file: decoded once for every part.
TEST_F(DocumentTest, PageImagesOfAllPartsCountAgainstOneBudget) {
  const fs::path tiff = dir_ / "Scans.tif";
  ASSERT_TRUE(tree_test::WriteBilevelTiff(tiff.string(), 4, 640, 800, 300));
  const fs::path linked = dir_ / "Scans again.tif";
  // A hard link gives the same file a second name, so comparing paths would take the two for
  // different files and decode the shared page twice.
  ASSERT_EQ(::link(tiff.c_str(), linked.c_str()), 0);
  const fs::path p = dir_ / "two parts.ruz";
  {
    CCantorelle4Doc doc;
    view_test::AddPart(doc, 1, 4);
    view_test::AddPart(doc, 1, 4);
    ASSERT_EQ(doc.GetScore()->GetPartCount(), 2);
    CPart* first = doc.GetScore()->GetPart(0);
    CPart* second = doc.GetScore()->GetPart(1);
    // Pages 1 and 2 in the first part; the hard link's page 2 (the same page) and pages 3 and
    // 4 in the second.
    ASSERT_TRUE(first->SetPageImage(0, tiff.string(), 1, 4));
    ASSERT_TRUE(first->SetPageImage(1, tiff.string(), 2, 4));
    ASSERT_TRUE(second->SetPageImage(0, linked.string(), 2, 4));
    ASSERT_TRUE(second->SetPageImage(1, tiff.string(), 3, 4));
    ASSERT_TRUE(second->SetPageImage(2, tiff.string(), 4, 4));
    ASSERT_TRUE(doc.OnSaveDocument(p.string()));
  }
  // The budget is 64000 * 5 / 2 = 160000 bytes. Pages 1 and 2 take 128000, and a third would need
  // 192000. The link's page 2 costs nothing more, while pages 3 and 4 of the second part do not
  // fit.
  struct Budget {
    int64_t old;
    explicit Budget(int64_t bytes) : old(CPartPageImageList::SetMemoryBudget(bytes)) {}
    ~Budget() { CPartPageImageList::SetMemoryBudget(old); }
  } budget(640 / 8 * 800 * 5 / 2);  // two and a half pages
  boxes_.clear();
  CCantorelle4Doc doc;
  ASSERT_TRUE(doc.OnOpenDocument(p.string()));
  const CPartPageImageList& first = doc.GetScore()->GetPart(0)->GetPageImages();
  const CPartPageImageList& second = doc.GetScore()->GetPart(1)->GetPageImages();
  EXPECT_TRUE(first.AllLoaded());
  ASSERT_TRUE(second.GetImage(0)->IsLoaded());
  // Equal addresses prove that both parts share one decoded image and not two equal copies.
  // constBits() is used because bits() on a shared QImage could make a copy of its own and so
  // change the address.
  EXPECT_EQ(second.GetImage(0)->GetImage().constBits(), first.GetImage(1)->GetImage().constBits());
  EXPECT_TRUE(second.GetImage(1)->IsOverBudget());
  EXPECT_TRUE(second.GetImage(2)->IsOverBudget());
  // Gathers the distinct pixel buffers of both parts: three slots are loaded, but two of them
  // share a buffer, so the set holds 2.
  std::set<const uchar*> decoded;
  for (const CPartPageImageList* list : {&first, &second})
    for (int32_t slot = 0; slot < list->GetCount(); ++slot)
      if (list->GetImage(slot)->IsLoaded()) decoded.insert(list->GetImage(slot)->GetImage().constBits());
  EXPECT_EQ(decoded.size(), 2u);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find("2 page images were not loaded"), std::string::npos) << boxes_[0].text;
  // The limit applies to the whole score, so the message must not speak of one part.
  EXPECT_EQ(boxes_[0].text.find("one part"), std::string::npos) << boxes_[0].text;
}

}  // namespace
