// New scores from the generated templates or from parameters, the instrument table they
// start with, and the instrument template text (the user's "instemp.def" and the built-in one).
#include <gtest/gtest.h>
#include "BuildPaths.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/FileHelpers.h"
#include "files/ScoreFileLoader.h"
#include "score/model/ClefChunk.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "support/TestEnv.h"
#include "tools/instruments/InstrumentTemplateTable.h"
#include "tools/structure/NewScore.h"
#include "undo/UndoOperations.h"
#include "score/model/EventChunkClasses.h"

namespace fs = std::filesystem;

namespace {

// CANTORELLE_DATA_DIR set for the life of the object.
class DataDir {
 public:
  // The initializer runs before the body, so the old value is saved before it is replaced.
  explicit DataDir(const fs::path& dir) : m_old(std::getenv("CANTORELLE_DATA_DIR")) {
    setenv("CANTORELLE_DATA_DIR", dir.c_str(), 1);
  }
  ~DataDir() { setenv("CANTORELLE_DATA_DIR", m_old.c_str(), 1); }

 private:
  // A copy, not the pointer from getenv, because setenv may invalidate that pointer.
  std::string m_old;
};

// Gives each test an empty score attached to a document, the registrations that building and
// loading rely on, and a record of the message numbers reported. The user's template file is
// removed before and after, so tests begin with the built-in instrument table unless they write
// their own.
class NewScoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallUndoOperations();
    RegisterEventChunkClasses();
    score_tree::RegisterRecords();
    // The handler captures this fixture, so TearDown has to replace it before the fixture is
    // destroyed.
    SetScoreFileMessageHandler([this](uint32_t id, const std::string&) { messages.push_back(id); });
    fs::remove(MakeUserDataPath(instruments::kUserTableFile));
    document.score = &score;
  }
  void TearDown() override {
    SetScoreFileMessageHandler({});
    fs::remove(MakeUserDataPath(instruments::kUserTableFile));
  }
  // Builds into the fixture's score and returns BuildNewScore's result, which is 1 on success and
  // 0 when nothing was built. Without a tempo, the description keeps its own default values.
  int32_t Build(int32_t type, int32_t staves, const CSystemTemplateTable& table, int tempo[3] = nullptr) {
    CNewScoreDescription spec;
    spec.title = "Test";
    spec.composer = "Someone";
    spec.systemType = type;
    if (tempo) std::copy(tempo, tempo + 3, spec.tempo);
    CNewSystemSpec layout;
    layout.staves = static_cast<uint16_t>(staves);
    return BuildNewScore(score, &document, 0, spec, layout, PartTemplatesRecord(), table);
  }
  // Collects the instrument index of each staff, part by part and in staff order, so one
  // comparison covers both the number of staves and their instruments.
  std::vector<int32_t> StaffInstruments() const {
    std::vector<int32_t> out;
    for (CPart* part : score.GetParts())
      for (CStaff* staff : part->GetSystemManager()->GetStaves()) out.push_back(staff->GetInstrumentIndex());
    return out;
  }

  // Declared before the score and therefore destroyed after it. It refers to the score through a
  // plain pointer, which tests using a local score must redirect and set back.
  CDetachedScoreDocument document;
  CScore score;
  std::vector<uint32_t> messages;
};

}  // namespace

TEST_F(NewScoreTest, TheGeneratedTableHasOneRecordPerSystemType) {
  CSystemTemplateTable table;
  ASSERT_EQ(table.GetCount(), 18);
  // The tests below pass bare indexes as system types, such as 1 for the piano, so these positions
  // must hold.
  EXPECT_EQ(table.FindByName(new_score::kSoloTemplate), 0);
  EXPECT_EQ(table.FindByName(new_score::kPianoTemplate), 1);
  EXPECT_EQ(table.FindByName(new_score::kVocalPianoTemplate), 2);
  EXPECT_EQ(table.FindByName(new_score::kDrumTemplate), 16);
  // Staff counts in record order. Index 10 has two staves, and index 17 is the last record, which
  // BuildNewScore treats specially.
  const std::vector<int> staves = {1, 2, 3, 3, 1, 2, 2, 4, 4, 6, 2, 3, 4, 5, 11, 16, 1, 1};
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(table.Get(i).staffCount, staves[size_t(i)]) << i;
    // A record is only useful if its file exists under the program's Templates folder.
    EXPECT_TRUE(fs::exists(MakeProgramFilePath(std::string("Templates/") + table.Get(i).file))) << i;
  }
}

// "TAB only" and "Guitar and TAB" start a guitar's six-string tablature: six lines a step
// below the five-line staff, the tablature clef with the standard strings, played and named
// by "Nylon Guitar"; the staff properties call it "6-string Guitar TAB".
TEST_F(NewScoreTest, TheGuitarTemplatesStartASixStringGuitarTablature) {
  const CSystemTemplateTable table;
  struct Case {
    const char* name;
    std::vector<bool> tablature;  // per staff
  };
  const Case cases[] = {{"IDR_ST_SYSTEM_TAB", {true}}, {"IDR_ST_SYSTEM_GUITAR_TAB", {false, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a score of its own. The document is pointed at it here and back at the
    // fixture's score after the loop, since this one dies at the end of each pass.
    CScore fresh;
    document.score = &fresh;
    CNewScoreDescription spec;
    spec.systemType = table.FindByName(c.name);
    // FindByName is expected to give a valid index; the check stops a missing name from being used
    // as a system type.
    ASSERT_GE(spec.systemType, 0);
    ASSERT_EQ(BuildNewScore(fresh, &document, 0, spec, CNewSystemSpec(), PartTemplatesRecord(), table), 1);
    const std::vector<CStaff*>& staves = fresh.GetPart(0)->GetSystemManager()->GetStaves();
    ASSERT_EQ(staves.size(), c.tablature.size());
    for (size_t s = 0; s < staves.size(); ++s) {
      CStaff* staff = staves[s];
      EXPECT_EQ(staff->GetInstrumentIndex(), 9) << s;
      EXPECT_EQ(staff->GetName(), "Nylon Guitar") << s;
      EXPECT_EQ(staff->IsTablatureStaff(), c.tablature[s]) << s;
      // The rest applies to tablature only. In the guitar pair the first staff is an ordinary one
      // and is done here.
      if (!c.tablature[s]) continue;
      // GetName gave "Nylon Guitar" although the staff stores no name, so changing the instrument
      // would also change the name shown.
      EXPECT_TRUE(staff->GetOwnName().empty()) << "the name follows the instrument";
      for (CMeasure* m : staff->GetMeasures()) {
        ASSERT_EQ(m->GetLineCount(), 6);
        ASSERT_EQ(m->GetParam(CMeasure::kPitchOffset), 32767);
        ASSERT_EQ(m->GetParam(CMeasure::kHiddenLineMask), 0);
      }
      const CMeasure* first = staff->GetMeasureAt(0);
      std::vector<int32_t> strings;
      // Strings are counted from the lowest. A guitar's open strings sound at 40, 45, 50, 55, 59
      // and 64, and adding 12 to each gives the written values expected here.
      for (int32_t string = 0; string < 6; ++string) strings.push_back(first->GetTabPitch(string, 0));
      EXPECT_EQ(strings, (std::vector<int32_t>{52, 57, 62, 67, 71, 76})) << "written an octave above the sound";
      ASSERT_NE(first->GetOpeningClef(), nullptr);
      // The clef carries no strings, so the pitches above must come from the standard tuning
      // rather than from the template.
      EXPECT_TRUE(first->GetOpeningClef()->GetStringPitches().empty()) << "no tuning of its own";
    }
  }
  document.score = &score;
}

TEST_F(NewScoreTest, IndexTenBuildsFromTheParametersWithoutReadingAFile) {
  // The table is read before the data directory changes. Created after it, the table would look
  // for its records in the empty folder.
  const CSystemTemplateTable table;
  const fs::path empty = cant::test::MakeTempDir("nodata");
  // With nothing in the data directory, an attempt to load a template would fail and report a
  // message, so success with no messages shows that no file was needed.
  DataDir data(empty);
  int tempo[3] = {8, 1, 90};
  // One staff is asked for, yet two are built: for this type the table's record decides the number
  // of staves, not the layout.
  ASSERT_EQ(Build(new_score::kFromParameters, 1, table, tempo), 1);
  EXPECT_TRUE(messages.empty());
  ASSERT_EQ(score.GetPartCount(), 1);
  CSystemManager* grid = score.GetPart(0)->GetSystemManager();
  EXPECT_EQ(grid->GetStaffCount(), 2);  // the Duet record's two staves
  EXPECT_EQ(grid->GetSystemCount(), table.Get(10).a0 * table.Get(10).d);
  EXPECT_EQ(score.GetTitle(), "Test");
  EXPECT_EQ(score.GetComposer(), "Someone");
  int32_t note = 0, dots = 0, rate = 0;
  score.GetDefaultTempo(note, dots, rate);
  // The three values are compared as one list in the order given to Build: note, dots and rate.
  EXPECT_EQ(std::vector<int32_t>({note, dots, rate}), std::vector<int32_t>({8, 1, 90}));
  EXPECT_EQ(StaffInstruments(), (std::vector<int32_t>{21, 24}));
}

TEST_F(NewScoreTest, TheLastIndexTakesTheTemplateOfItsStaffCount) {
  const CSystemTemplateTable table;
  struct Case {
    int32_t staves;
    std::vector<int32_t> instruments;
  };
  // The last index is a stand-alone choice that picks a template by the number of staves: two give
  // the piano pair 0 and 1, three put instrument 60 above that pair. Four staves have no such
  // match here and give a single staff with instrument 0.
  const Case cases[] = {{1, {21}}, {2, {0, 1}}, {3, {60, 0, 1}}, {4, {0}}};
  for (const Case& c : cases) {
    CScore fresh;
    document.score = &fresh;
    CNewScoreDescription spec;
    spec.systemType = table.GetCount() - 1;
    CNewSystemSpec layout;
    // The staff count goes through the layout, the only thing that differs between the cases.
    layout.staves = static_cast<uint16_t>(c.staves);
    ASSERT_EQ(BuildNewScore(fresh, &document, 0, spec, layout, PartTemplatesRecord(), table), 1) << c.staves;
    std::vector<int32_t> instruments;
    for (CStaff* staff : fresh.GetPart(0)->GetSystemManager()->GetStaves()) instruments.push_back(staff->GetInstrumentIndex());
    EXPECT_EQ(instruments, c.instruments) << c.staves;
  }
  document.score = &score;
}

TEST_F(NewScoreTest, AfterATemplateTheInstrumentsAreTheUsersAndTheTempoTheParameters) {
  const CSystemTemplateTable table;
  // Differs from the tempo of the other test, and must win over whatever tempo the piano template
  // file holds.
  int tempo[3] = {2, 0, 60};
  ASSERT_EQ(Build(1, 2, table, tempo), 1);
  // No user file exists at this point, so the table is the built-in one with 69 entries, not one
  // stored in the template.
  EXPECT_EQ(score.GetInstrumentTable().GetCount(), 69);
  EXPECT_EQ(score.GetInstrumentTable().GetName(0), "PianoR");
  int32_t note = 0, dots = 0, rate = 0;
  score.GetDefaultTempo(note, dots, rate);
  EXPECT_EQ(std::vector<int32_t>({note, dots, rate}), std::vector<int32_t>({2, 0, 60}));
  // With the user's own table, that one.
  fs::create_directories(fs::path(MakeUserDataPath(instruments::kUserTableFile)).parent_path());
  CInstrumentTemplateTable mine;
  InstrumentTemplate entry;
  entry.name = "Kazoo";
  entry.shortName = "Kz";
  mine.AddEntry(entry);
  // The file is written after the first score was built, so the second build has to read it again
  // and not reuse the earlier table.
  cant::test::WriteFileBytes(MakeUserDataPath(instruments::kUserTableFile), instruments::WriteText(mine));
  CScore second;
  document.score = &second;
  CNewScoreDescription spec;
  spec.systemType = 1;
  ASSERT_EQ(BuildNewScore(second, &document, 0, spec, CNewSystemSpec(), PartTemplatesRecord(), table), 1);
  // A count of 1 shows that the user's table replaces the built-in one entirely and is not merged
  // into it.
  EXPECT_EQ(second.GetInstrumentTable().GetCount(), 1);
  EXPECT_EQ(second.GetInstrumentTable().GetName(0), "Kazoo");
  // The local score is about to be destroyed, so the document must stop pointing at it.
  document.score = &score;
}

TEST_F(NewScoreTest, AMissingOrDamagedTemplateMakesNoScore) {
  const fs::path dir = cant::test::MakeTempDir("badtempl");
  fs::create_directories(dir / "Templates");
  // Only the piano file is written, so type 0 finds no file while type 1 finds one whose contents
  // cannot be loaded.
  cant::test::WriteFileBytes(dir / "Templates" / "piano.ruz", "RUZ \x02\x49 this is not a score at all");
  // The records come from the build folder by explicit path, because the temporary folder holds
  // templates but no table.
  CSystemTemplateTable table((fs::path(CANTORELLE_BUILD_SHARE_DIR) / "SysTempl.dat").string());
  DataDir data(dir);
  for (int32_t type : {0, 1}) {
    SCOPED_TRACE(type == 0 ? "missing" : "damaged");
    // Cleared for each case, so the list compared below holds the messages of this build alone.
    messages.clear();
    CScore fresh;
    document.score = &fresh;
    CNewScoreDescription spec;
    spec.systemType = type;
    EXPECT_EQ(BuildNewScore(fresh, &document, 0, spec, CNewSystemSpec(), PartTemplatesRecord(), table), 0);
    EXPECT_EQ(fresh.GetPartCount(), 0);
    // Both failures are reported once and under the same number, and the score is left without
    // parts.
    EXPECT_EQ(messages, (std::vector<uint32_t>{162}));
  }
  document.score = &score;
  // No usable record: nothing is built, nothing is said.
  messages.clear();
  CScore fresh;
  CNewScoreDescription spec;
  spec.systemType = 17;
  CNewSystemSpec layout;
  layout.staves = 2;
  EXPECT_EQ(BuildNewScore(fresh, &document, 0, spec, layout, PartTemplatesRecord(), CSystemTemplateTable("/none")), 0);
  EXPECT_EQ(fresh.GetPartCount(), 0);
}

TEST(InstrumentTemplateText, BuiltInTableAndRoundTrip) {
  CInstrumentTemplateTable table;
  ASSERT_TRUE(instruments::LoadDefaults(table));
  ASSERT_EQ(table.GetCount(), 69);
  EXPECT_EQ(table.GetNameSet(), 0);
  EXPECT_EQ(table.GetDrumNameSet(), 7);
  EXPECT_EQ(table.GetName(68), "Drum");
  EXPECT_EQ(table.GetProgram(68), 118);
  EXPECT_EQ(table.GetEntry(19)->transpose, -21);
  EXPECT_EQ(table.GetEntry(49)->color, 0x600000u);
  EXPECT_EQ(table.GetShortName(43), "CntTrbn");
  const std::string text = instruments::WriteText(table);
  // The inner find locates the end of the header and the outer one the end of the first template,
  // so the text compared is exactly two lines, including both line breaks. "PianoR" is padded with
  // 19 dots to 25 and "PiaR" with 7 to 11.
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "69, 0, 7,\n          0, \"PianoR\\0...................\", \"PiaR\\0.......\",   0,   0, 0,   0, "
            "\"\\000\", \"\\000\", 0,\n");
  CInstrumentTemplateTable again;
  ASSERT_TRUE(instruments::ParseText(again, text));
  // Fields are compared one at a time with the index attached, so a failure names the template
  // that differs.
  for (int32_t i = 0; i < 69; ++i) {
    EXPECT_EQ(again.GetName(i), table.GetName(i)) << i;
    EXPECT_EQ(again.GetShortName(i), table.GetShortName(i)) << i;
    EXPECT_EQ(again.GetEntry(i)->transpose, table.GetEntry(i)->transpose) << i;
    EXPECT_EQ(again.GetEntry(i)->color, table.GetEntry(i)->color) << i;
  }
}

TEST(InstrumentTemplateText, NamesBadLinesAndShrinking) {
  CInstrumentTemplateTable table;
  InstrumentTemplate entry;
  entry.name = std::string(25, 'n');
  entry.shortName = "Short";
  table.AddEntry(entry);
  // One entry sits exactly on the limit of 25 and the other is five over it, so the first must
  // come back whole and the second shortened.
  entry.name = std::string(30, 'm');
  table.AddEntry(entry);
  const std::string text = instruments::WriteText(table);
  CInstrumentTemplateTable read;
  ASSERT_TRUE(instruments::ParseText(read, text));
  EXPECT_EQ(read.GetName(0), std::string(25, 'n'));
  EXPECT_EQ(read.GetName(1), std::string(25, 'm'));
  // A line numbered out of order fails; the lines before it are read.
  CInstrumentTemplateTable builtIn;
  instruments::LoadDefaults(builtIn);
  // A copy is edited because the text returned by BuiltInText is used again further down.
  std::string broken = instruments::BuiltInText();
  const size_t third = broken.find("          2,");
  // Ten blanks, a digit and a comma make 12 characters both ways, so the only difference is the
  // number.
  broken.replace(third, 12, "          5,");
  CInstrumentTemplateTable partial = builtIn;
  // The first line of the text has to overwrite this name before the third one fails, which shows
  // that a failed parse does not roll back.
  partial.GetEntryMutable(0)->name = "Changed";
  EXPECT_FALSE(instruments::ParseText(partial, broken));
  EXPECT_EQ(partial.GetName(0), "PianoR");
  EXPECT_FALSE(instruments::ParseText(partial, "0, 0, 7,\n"));
  // The explicit length takes in the terminating zero byte: three bytes, a blank and seven letters
  // make 11, and the zero is the twelfth.
  EXPECT_FALSE(instruments::ParseText(partial, std::string("\x01\x02\xff garbage", 12)));
  // Ten templates read over a table of 69 leave ten.
  std::string ten = "10, 0, 7,\n";
  // Starts just after the built-in header, which is replaced by one announcing ten templates.
  size_t at = instruments::BuiltInText().find('\n') + 1;
  for (int i = 0; i < 10; ++i) {
    // Adding 1 keeps the line break in the copied piece, and the end of one line becomes the start
    // of the next.
    const size_t end = instruments::BuiltInText().find('\n', at) + 1;
    ten += instruments::BuiltInText().substr(at, end - at);
    at = end;
  }
  // The target starts with 69 entries, so a count of 10 proves that the surplus is dropped.
  CInstrumentTemplateTable big = builtIn;
  ASSERT_TRUE(instruments::ParseText(big, ten));
  EXPECT_EQ(big.GetCount(), 10);
  // CR LF and CR line ends read the same.
  std::string crlf;
  // Each line break grows into two characters and all others are copied, so the content is the
  // same apart from its line ends.
  for (char c : ten) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  CInstrumentTemplateTable fromCrLf;
  ASSERT_TRUE(instruments::ParseText(fromCrLf, crlf));
  EXPECT_EQ(fromCrLf.GetName(8), "Bandanion");
}
