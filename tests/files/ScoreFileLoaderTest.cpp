// Loading score files: the header tests and their messages, damaged part lists and grids,
// round trips of a score with the symbols of real music, damaged copies of a saved file.
#include <gtest/gtest.h>
#include "BuildPaths.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "ScoreFileTestSupport.h"
#include "base/StringTable.h"
#include "files/OlderScoreReader.h"
#include "files/RuzChunkFactory.h"
#include "render/Paginate.h"
#include "score/tree/Staff.h"
#include "score/tree/MeasureMidiBuilders.h"
#include "support/TestEnv.h"

using namespace files_test;

namespace {

constexpr uint32_t kIncorrectVersion = 35;
constexpr uint32_t kFileCorrupted = 162;
constexpr uint32_t kFileIncomplete = 61703;

class ScoreFileLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterAllRecords(); }
};

std::string Tag(uint32_t tag) { return ruz::TagToString(tag); }

// What a user sees of a score, object by object in the score's own order, without ids.
std::string Describe(CScore& score) {
  std::ostringstream out;
  out << score.GetTitle() << '|' << score.GetComposer() << '|' << score.GetPartCount() << '|'
      << score.IndexOfPart(score.GetDrumPart()) << '\n';
  for (CPart* part : score.GetParts()) {
    CSystemManager* grid = part->GetSystemManager();
    out << "part " << part->GetName() << ' ' << grid->GetStaffCount() << 'x' << grid->GetSystemCount() << '\n';
    for (CSystem* column : grid->GetSystems()) {
      out << " column " << column->GetWidth() << ' ' << column->GetMultiRestCount() << ' '
          << column->GetLeftBarline()->GetKind() << '/' << column->GetLeftBarline()->GetEndingNumbers() << ' '
          << column->GetRightBarline()->GetKind() << '/' << column->GetRightBarline()->GetEndingNumbers();
      if (CTimeSignatureChunk* time = column->GetTimeSignature()) out << " time " << time->GetNumerator();
      out << '\n';
      for (int32_t s = 0; s < grid->GetStaffCount(); ++s) {
        CMeasure* measure = column->GetMeasure(s);
        out << "  measure " << measure->IsVisible();
        if (measure->GetKeySignature()) out << " key " << measure->GetKeySignature()->GetCount();
        CScoreObjectList objects;
        measure->CollectInto(objects);
        for (CScoreObject* o : objects) {
          if (o == measure) continue;
          out << ' ' << Tag(o->GetTag());
          if (auto* note = dynamic_cast<CNoteChunk*>(o)) out << note->GetMidiKey(false);
          if (auto* voice = dynamic_cast<CDurationChunk*>(o)) out << ':' << voice->GetDurationCode();
          if (auto* clef = dynamic_cast<CClefChunk*>(o)) out << ':' << clef->GetKind();
        }
        out << '\n';
      }
    }
    for (CSystem* column : grid->GetSystems())
      for (CScoreObjectList::value_type o : [&] {
             CScoreObjectList jumps;
             column->GetRightBarline()->CollectInto(jumps);
             return jumps;
           }())
        if (auto* jump = dynamic_cast<CJumpChunk*>(o)) out << " jump " << jump->GetKind();
    out << '\n';
  }
  return out.str();
}

std::string Be32(uint32_t v) {
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string Be16(uint16_t v) { return std::string{char(v >> 8), char(v)}; }

// A whole file by hand: header, score record of an empty score except the part ids, records.
std::string FileWith(const std::vector<uint32_t>& partIds, const std::string& records,
                     uint32_t magic = ruz::kMagicRuz, uint16_t version = ruz::kCurrentVersion) {
  CScore empty;
  RuzStreamWriter fields;
  empty.WriteRuzHeaderFields(fields);
  std::string body = Be16(uint16_t(partIds.size()));
  for (uint32_t id : partIds) body += Be32(id);
  body += std::string(reinterpret_cast<const char*>(fields.Data()), fields.Length());
  return Be32(magic) + Be16(version) + "scor" + Be16(uint16_t(10 + body.size())) + Be32(0) + body + records;
}

// The records of a saved score (everything after the score record).
std::string RecordsOf(const std::string& file) {
  const size_t at = 6 + ((uint8_t(file[10]) << 8) | uint8_t(file[11]));
  return file.substr(at);
}

}  // namespace

TEST_F(ScoreFileLoaderTest, AnEmptyScoreSavesItsHeaderAndLoadsBackEmpty) {
  Document document;
  CScore score;
  const std::string bytes = SaveToBytes(score);
  EXPECT_EQ(bytes.substr(0, 10), std::string("RUZ \x02\x49scor", 10));
  EXPECT_EQ(bytes.substr(12, 6), std::string("\0\0\0\0\0\0", 6));  // id 0, no parts
  EXPECT_TRUE(RecordShapes(bytes).empty());
  MessageCatcher messages;
  CScore loaded;
  EXPECT_TRUE(LoadBytes(loaded, &document, bytes));
  EXPECT_EQ(loaded.GetPartCount(), 0);
  EXPECT_TRUE(messages.ids.empty());
  EXPECT_EQ(loaded.GetDocument(), &document);
}

TEST_F(ScoreFileLoaderTest, HeadersDecideWhetherAndHowAFileIsRefused) {
  Document source;
  CScore rich;
  BuildRichScore(rich, source);
  const std::string saved = SaveToBytes(rich);
  struct Case {
    const char* name;
    std::string bytes;
    bool loads;
    std::vector<uint32_t> messages;
  };
  std::string ruz2 = saved;
  ruz2[3] = '2';
  std::string v586 = saved;
  v586[5] = 0x4A;
  std::string v511 = saved;
  v511[4] = 0x01;
  v511[5] = 0xFF;
  std::string unknown = saved;
  unknown[0] = 'X';
  const Case cases[] = {
      {"RUZ2 loads like RUZ", ruz2, true, {}},
      {"version 586", v586, false, {kIncorrectVersion}},
      {"version 511 without an older reader", v511, false, {kIncorrectVersion}},
      {"unknown magic", unknown, false, {}},
      {"five bytes", saved.substr(0, 5), false, {kFileCorrupted}},
      {"empty", std::string(), false, {kFileCorrupted}},
      {"header only", saved.substr(0, 6), false, {kFileCorrupted}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document;
    MessageCatcher messages;
    CScore score;
    EXPECT_EQ(LoadBytes(score, &document, c.bytes), c.loads);
    EXPECT_EQ(messages.ids, c.messages);
    EXPECT_EQ(score.GetPartCount(), c.loads ? 2 : 0);
  }
}

TEST_F(ScoreFileLoaderTest, DamagedPartListsAndGridsAreDroppedOrRefused) {
  Document source;
  CScore rich;
  BuildRichScore(rich, source);
  const uint32_t a = rich.GetPart(0)->GetObjectId();
  const uint32_t b = rich.GetPart(1)->GetObjectId();
  const std::string records = RecordsOf(SaveToBytes(rich));
  // A zero-length record in the middle of the file.
  std::string zero = records;
  zero.replace(records.size() / 2, 0, std::string("meas\0\0\0\0\0\0", 10));
  // A staff the first part names but that is not in the file: its "staf" record renamed.
  std::string noStaff = records;
  const size_t staf = noStaff.find("staf");
  ASSERT_NE(staf, std::string::npos);
  noStaff.replace(staf, 4, "xxxx");
  // A column missing likewise.
  std::string noColumn = records;
  noColumn.replace(noColumn.find("syst"), 4, "xxxx");
  struct Case {
    const char* name;
    std::vector<uint32_t> partIds;
    std::string records;
    bool loads;
    int32_t parts;
    uint32_t firstPart;  // the file id of the first loaded part
  };
  const Case cases[] = {
      {"both parts", {a, b}, records, true, 2, a},
      {"a missing part is dropped", {a, 999999, b}, records, true, 2, a},
      {"a part listed twice loads once", {b, a, b}, records, true, 2, b},
      {"a part left out of the list stays out", {b}, records, true, 1, b},
      {"no part listed", {}, records, true, 0, 0},
      {"a zero-length record", {a, b}, zero, false, 0, 0},
      {"a staff slot left empty", {a, b}, noStaff, false, 0, 0},
      {"a column slot left empty", {a, b}, noColumn, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document;
    MessageCatcher messages;
    CScore score;
    const bool loaded = LoadBytes(score, &document, FileWith(c.partIds, c.records));
    EXPECT_EQ(loaded, c.loads);
    EXPECT_EQ(messages.ids, c.loads ? std::vector<uint32_t>{} : std::vector<uint32_t>{kFileCorrupted});
    ASSERT_EQ(score.GetPartCount(), c.parts);
    if (c.parts > 0) {
      EXPECT_EQ(score.GetPart(0)->GetName(), c.firstPart == a ? "Voice and piano" : "Drums");
      for (int32_t i = 0; i < c.parts; ++i) EXPECT_EQ(score.GetPart(i)->GetIndex(), i);
    }
    // The drum part is only matched among the listed parts (the score record here stores 0).
    EXPECT_EQ(score.GetDrumPart(), nullptr);
  }
}

TEST_F(ScoreFileLoaderTest, SaveLoadSaveKeepsEverythingWithFreshIds) {
  Document source;
  source.counter = 70000;
  CScore rich;
  BuildRichScore(rich, source);
  const std::string first = SaveToBytes(rich);

  Document d1;
  CScore one;
  MessageCatcher messages;
  ASSERT_TRUE(LoadBytes(one, &d1, first));
  EXPECT_TRUE(messages.ids.empty());
  EXPECT_EQ(Describe(one), Describe(rich));
  EXPECT_EQ(one.GetDrumPart(), one.GetPart(1));
  EXPECT_EQ(one.GetTitle(), "St\xC3\xA4ndchen");
  int32_t value = 0, dots = 0, rate = 0;
  one.GetDefaultTempo(value, dots, rate);
  EXPECT_EQ(std::vector<int32_t>({value, dots, rate}), std::vector<int32_t>({4, 1, 72}));
  // Fresh ids: every object of the loaded score carries a distinct id of the new document.
  CScoreObjectList objects;
  one.CollectInto(objects);
  std::set<uint32_t> ids;
  for (CScoreObject* o : objects) {
    EXPECT_GE(o->GetObjectId(), 1u);
    EXPECT_LE(o->GetObjectId(), d1.counter.load());
    ids.insert(o->GetObjectId());
  }
  EXPECT_EQ(ids.size(), objects.size());

  const std::string second = SaveToBytes(one);
  // The fuzz target's seeds (tests/fuzz/scorefile/corpus) are this score with and without its
  // spanning marks; CANT_WRITE_SEED names the folder they are written to.
  if (const char* seeds = std::getenv("CANT_WRITE_SEED")) {
    Document plain;
    CScore plainScore;
    BuildRichScore(plainScore, plain, false);
    cant::test::WriteFileBytes(std::string(seeds) + "/two-parts.ruz", SaveToBytes(plainScore));
    cant::test::WriteFileBytes(std::string(seeds) + "/two-parts-marks.ruz", first);
  }
  EXPECT_EQ(second.size(), first.size());
  EXPECT_EQ(RecordShapes(second), RecordShapes(first));
  EXPECT_NE(second, first);  // the ids differ

  Document d2;
  CScore two;
  ASSERT_TRUE(LoadBytes(two, &d2, second));
  const std::string third = SaveToBytes(two);
  EXPECT_EQ(third, second);
  EXPECT_EQ(Describe(two), Describe(rich));
}

// Two records naming one id refuse the file; an object whose id lies far from the others
// (the id table then cannot be a dense array) loads like any other, and one that nothing
// names is let go without changing the score.
TEST_F(ScoreFileLoaderTest, TheIdTableTakesIdsFarApartAndRefusesAnIdTwice) {
  Document source;
  CScore rich;
  BuildRichScore(rich, source);
  const uint32_t a = rich.GetPart(0)->GetObjectId();
  const uint32_t b = rich.GetPart(1)->GetObjectId();
  const std::string records = RecordsOf(SaveToBytes(rich));
  // The first measure record, found by walking the records' lengths.
  std::string measure;
  for (size_t at = 0; at + 10 <= records.size();) {
    const size_t length = (uint8_t(records[at + 4]) << 8) | uint8_t(records[at + 5]);
    ASSERT_GE(length, 10u);
    if (records.compare(at, 4, "meas") == 0) {
      measure = records.substr(at, length);
      break;
    }
    at += length;
  }
  ASSERT_FALSE(measure.empty());
  std::string farAway = measure;
  farAway.replace(6, 4, Be32(0xF0000000u));

  Document plainDocument;
  CScore plain;
  ASSERT_TRUE(LoadBytes(plain, &plainDocument, FileWith({a, b}, records)));
  const std::string plainSaved = SaveToBytes(plain);
  struct Case {
    const char* name;
    std::string records;
    bool loads;
  };
  const Case cases[] = {
      {"a loose measure with an id far away", records + farAway, true},
      {"the far measure first", farAway + records, true},
      {"a measure record twice", records + measure, false},
      {"a measure record twice, far apart", records + farAway + farAway, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document;
    MessageCatcher messages;
    CScore score;
    EXPECT_EQ(LoadBytes(score, &document, FileWith({a, b}, c.records)), c.loads);
    EXPECT_EQ(messages.ids, c.loads ? std::vector<uint32_t>{} : std::vector<uint32_t>{kFileCorrupted});
    if (!c.loads) {
      EXPECT_EQ(score.GetPartCount(), 0);
      continue;
    }
    EXPECT_EQ(Describe(score), Describe(plain));
    EXPECT_EQ(RecordShapes(SaveToBytes(score)), RecordShapes(plainSaved));
  }
}

// A damaged file is refused with the program's "File corrupted" and, on a line after it, what
// the reader found wrong and where: the record by its tag, id and byte, or the part and the id
// it names.
TEST_F(ScoreFileLoaderTest, ACorruptFileIsRefusedWithWhatIsWrongAndWhere) {
  Document source;
  CScore rich;
  BuildRichScore(rich, source);
  const uint32_t a = rich.GetPart(0)->GetObjectId();
  const uint32_t b = rich.GetPart(1)->GetObjectId();
  const std::string saved = SaveToBytes(rich);
  const std::string records = RecordsOf(saved);
  const size_t scoreEnd = saved.size() - records.size();
  // The first measure record and where it starts in the file.
  size_t measureAt = std::string::npos;
  std::string measure;
  for (size_t at = 0; at + 10 <= records.size();) {
    const size_t length = (uint8_t(records[at + 4]) << 8) | uint8_t(records[at + 5]);
    ASSERT_GE(length, 10u);
    if (records.compare(at, 4, "meas") == 0) {
      measureAt = at;
      measure = records.substr(at, length);
      break;
    }
    at += length;
  }
  ASSERT_FALSE(measure.empty());
  const uint32_t measureId = (uint32_t(uint8_t(measure[6])) << 24) | (uint32_t(uint8_t(measure[7])) << 16) |
                             (uint32_t(uint8_t(measure[8])) << 8) | uint32_t(uint8_t(measure[9]));
  const std::string withHeader = FileWith({a, b}, records);
  const size_t recordsAt = withHeader.size() - records.size();
  auto byte = [&](size_t inRecords) { return std::to_string(recordsAt + inRecords); };

  std::string zero = records;
  zero.replace(measureAt, 0, std::string("meas\0\0\0\0\0\0", 10));
  std::string shortBody = records;  // the measure record cut to its header
  shortBody.replace(measureAt, measure.size(), measure.substr(0, 4) + Be16(10) + measure.substr(6, 4));
  std::string noStaff = records;
  noStaff.replace(noStaff.find("staf"), 4, "xxxx");
  std::string staffId;
  {
    const size_t at = records.find("staf");
    staffId = std::to_string((uint32_t(uint8_t(records[at + 6])) << 24) | (uint32_t(uint8_t(records[at + 7])) << 16) |
                             (uint32_t(uint8_t(records[at + 8])) << 8) | uint32_t(uint8_t(records[at + 9])));
  }
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {"five bytes", saved.substr(0, 5), {"5 bytes long, shorter than a score file's header"}},
      {"a score record cut short", saved.substr(0, scoreEnd - 7), {"score record", "cut short"}},
      {"a zero-length record", FileWith({a, b}, zero), {"record \"meas\" at byte " + byte(measureAt), "length of 0"}},
      {"a record past the end of the file", withHeader.substr(0, recordsAt + measureAt + 12),
       {"record \"meas\" at byte " + byte(measureAt), "the file ends 12 bytes after its start"}},
      {"a record too short for what it holds", FileWith({a, b}, shortBody),
       {"record \"meas\" (id " + std::to_string(measureId) + ") at byte " + byte(measureAt), "does not fit in its 10 bytes"}},
      {"a record twice", FileWith({a, b}, records + measure), {"\nTwo records have the id " + std::to_string(measureId) + "."}},
      {"a staff missing", FileWith({a, b}, noStaff),
       {"part with id " + std::to_string(a), "staff id " + staffId, "which no record has"}},
  };
  const std::string corrupted = cant::LoadString(kFileCorrupted);
  ASSERT_FALSE(corrupted.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<uint32_t, std::string>> shown;
    SetScoreFileMessageHandler([&](uint32_t id, const std::string& text) { shown.emplace_back(id, text); });
    Document document;
    CScore score;
    EXPECT_FALSE(LoadBytes(score, &document, c.bytes));
    SetScoreFileMessageHandler(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, kFileCorrupted);
    const std::string& text = shown[0].second;
    EXPECT_EQ(text.rfind(corrupted + "\n", 0), 0u) << text;
    for (const std::string& part : c.told) EXPECT_NE(text.find(part), std::string::npos) << text << "\nlacks: " << part;
  }
}

TEST_F(ScoreFileLoaderTest, ADrumPartIdOfZeroMatchesNoPart) {
  Document source;
  CScore rich;
  BuildRichScore(rich, source);
  rich.SetDrumTrack(nullptr, nullptr);
  Document document;
  CScore loaded;
  ASSERT_TRUE(LoadBytes(loaded, &document, SaveToBytes(rich)));
  EXPECT_EQ(loaded.GetDrumPart(), nullptr);
  EXPECT_EQ(loaded.GetPartCount(), 2);
}

TEST_F(ScoreFileLoaderTest, TruncatedAndFlippedCopiesOpenOrFailCleanly) {
  Document source;
  CScore rich;
  BuildRichScore(rich, source);
  const std::string saved = SaveToBytes(rich);
  auto check = [&](const std::string& bytes, const char* what, size_t at) {
    Document document;
    MessageCatcher messages;
    CScore score;
    const bool loaded = LoadBytes(score, &document, bytes);
    if (loaded) {
      // A copy cut short never loads silently; a flipped byte may make one look short.
      if (bytes.size() < saved.size())
        EXPECT_EQ(messages.ids, std::vector<uint32_t>{kFileIncomplete}) << what << ' ' << at;
      else
        EXPECT_TRUE(messages.ids.empty() || messages.ids == std::vector<uint32_t>{kFileIncomplete}) << what << ' ' << at;
    } else {
      ASSERT_EQ(messages.ids.size(), 1u) << what << ' ' << at;
      EXPECT_TRUE(messages.ids[0] == kFileCorrupted || (messages.ids[0] == kIncorrectVersion && at >= 4 && at < 6))
          << what << ' ' << at << ' ' << messages.ids[0];
      EXPECT_EQ(score.GetPartCount(), 0);
    }
  };
  for (size_t length = 0; length < saved.size(); length += 7) check(saved.substr(0, length), "cut at", length);
  std::mt19937 random(21);
  for (int i = 0; i < 200; ++i) {
    std::string flipped = saved;
    const size_t at = 4 + random() % (saved.size() - 4);  // the magic is tested apart
    flipped[at] = char(flipped[at] ^ (1 + random() % 255));
    check(flipped, "flip at", at);
  }
}

// The saved score cut after each of its records (the score record included): refused, or
// loaded with the message that its end is missing, never loaded silently short. The whole
// file and a file of before the records-length record load without a message.
TEST_F(ScoreFileLoaderTest, AFileCutAtARecordBoundaryIsNeverLoadedSilentlyShort) {
  Document source;
  CScore rich;
  BuildRichScore(rich, source);
  const std::string saved = SaveToBytes(rich);
  auto be16 = [&](size_t at) { return size_t((uint8_t(saved[at]) << 8) | uint8_t(saved[at + 1])); };
  std::vector<size_t> boundaries{6 + be16(10)};
  while (boundaries.back() + 10 <= saved.size()) boundaries.push_back(boundaries.back() + be16(boundaries.back() + 4));
  ASSERT_EQ(boundaries.back(), saved.size());
  ASSERT_EQ(saved.substr(boundaries[0], 4), "len~");
  ASSERT_GT(boundaries.size(), 20u);
  struct Outcome {
    bool loaded = false;
    std::vector<uint32_t> messages;
    int parts = 0;
    std::string resaved;
  };
  auto load = [](const std::string& bytes) {
    Document document;
    MessageCatcher messages;
    CScore score;
    Outcome out;
    out.loaded = LoadBytes(score, &document, bytes);
    out.messages = messages.ids;
    out.parts = score.GetPartCount();
    if (out.loaded) out.resaved = SaveToBytes(score);
    return out;
  };
  int refused = 0, told = 0;
  for (size_t b = 0; b + 1 < boundaries.size(); ++b) {
    SCOPED_TRACE(boundaries[b]);
    const Outcome cut = load(saved.substr(0, boundaries[b]));
    EXPECT_EQ(cut.messages, std::vector<uint32_t>{cut.loaded ? kFileIncomplete : kFileCorrupted});
    (cut.loaded ? told : refused) += 1;
  }
  EXPECT_GT(told, 0);
  EXPECT_GT(refused, 0);

  const Outcome whole = load(saved);
  EXPECT_TRUE(whole.loaded);
  EXPECT_TRUE(whole.messages.empty());
  EXPECT_EQ(whole.parts, 2);
  // A file written before the records-length record (the same file without it) loads
  // as it always did, into the same score.
  const Outcome old = load(saved.substr(0, boundaries[0]) + saved.substr(boundaries[1]));
  EXPECT_TRUE(old.loaded);
  EXPECT_TRUE(old.messages.empty());
  EXPECT_EQ(old.parts, 2);
  EXPECT_TRUE(old.resaved == whole.resaved);
  // Readers of before it do not know the record and skip it, as every record outside the
  // format's objects.
  EXPECT_FALSE(RuzObjectTable::Global().Expects(ruz::kTagRecordsLength));
  EXPECT_EQ(RuzObjectTable::Global().Find(ruz::kTagRecordsLength), nullptr);
}

TEST_F(ScoreFileLoaderTest, AScoreRecordLongerThanTheLengthFieldLoadsBack) {
  Document source;
  CScore score;
  score.SetDocument(&source);
  AddPart(score, source, 1, {1});
  for (int32_t i = 0; i < 1500; ++i) {
    CETextStyleMgr::Style style;
    style.name = "Style " + std::to_string(i);
    style.extra = DWORD(i);
    score.GetTextStyles().AddStyle(style);
  }
  const std::string bytes = SaveToBytes(score);
  ASSERT_GT(bytes.size(), 65535u);
  EXPECT_EQ(bytes.substr(10, 2), "\xFF\xFF");
  Document document;
  CScore loaded;
  ASSERT_TRUE(LoadBytes(loaded, &document, bytes));
  EXPECT_EQ(loaded.GetTextStyles().GetStyleCount(), score.GetTextStyles().GetStyleCount());
  EXPECT_EQ(loaded.GetPartCount(), 1);
}

namespace {
// An older-file reader that hands over one part made by hand.
class FakeOlderReader : public IOlderScoreReader {
 public:
  bool Read(RuzStreamReader&, CScore&, std::list<CScoreObject*>& objects, std::vector<uint32_t>& partIds) override {
    ++calls;
    return true;
  }
  int calls = 0;
};
}  // namespace

TEST_F(ScoreFileLoaderTest, OlderFilesGoToTheOlderReaderOnceOneIsInstalled) {
  FakeOlderReader older;
  SetOlderScoreReader(&older);
  Document document;
  MessageCatcher messages;
  CScore score;
  std::string bytes = FileWith({}, "");
  bytes[4] = 0x01;
  bytes[5] = 0xFF;
  EXPECT_TRUE(LoadBytes(score, &document, bytes));
  EXPECT_EQ(older.calls, 1);
  SetOlderScoreReader(nullptr);
  CScore again;
  EXPECT_FALSE(LoadBytes(again, &document, bytes));
  EXPECT_EQ(messages.ids, std::vector<uint32_t>{kIncorrectVersion});
}

TEST_F(ScoreFileLoaderTest, TheProgressTextNamesTheFile) {
  EXPECT_EQ(LoadingFileText("/home/u/Scores/St\xC3\xA4ndchen.ruz"),
            "Loading file\nSt\xC3\xA4ndchen.ruz\nplease wait...");
}


TEST_F(ScoreFileLoaderTest, OnlyADocumentWithAViewIsLaidOutAndPaginated) {
  InstallPagination();
  Document source;
  CScore rich;
  BuildRichScore(rich, source);
  const std::string bytes = SaveToBytes(rich);
  for (const bool hasView : {false, true}) {
    SCOPED_TRACE(hasView);
    int calls = 0;
    SetScoreLoadLayoutHook([&](CScore&, IScoreDocument*) {
      ++calls;
      return hasView;
    });
    Document document;
    CScore score;
    ASSERT_TRUE(LoadBytes(score, &document, bytes));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(score.GetPart(0)->GetPageCount() > 0, hasView);
    EXPECT_EQ(score.GetPages().empty(), !hasView);
  }
  SetScoreLoadLayoutHook(nullptr);
}

namespace {
// Where the first record of the tag begins in a saved file, and its length (0 when none).
std::pair<size_t, size_t> FindRecord(const std::string& bytes, const char (&tag)[5]) {
  auto be16 = [&](size_t at) { return size_t((uint8_t(bytes[at]) << 8) | uint8_t(bytes[at + 1])); };
  size_t at = 6 + be16(10);
  while (at + 10 <= bytes.size()) {
    const size_t length = be16(at + 4);
    if (bytes.compare(at, 4, tag, 4) == 0) return {at, length};
    if (length == 0) break;
    at += length;
  }
  return {0, 0};
}
}  // namespace

// A tie record that has lost one of its notes goes as empty while that note still names it:
// the note must not be left pointing at the freed tie (it is written when the score saves).
TEST_F(ScoreFileLoaderTest, ANoteNamingATieThatLostItDropsTheLink) {
  Document source;
  CScore rich;
  BuildRichScore(rich, source);
  const std::string saved = SaveToBytes(rich);
  const auto [at, length] = FindRecord(saved, "tie-");
  ASSERT_GT(length, 9u);
  // The record ends with the start note's id, the end note's id and one byte.
  for (const size_t side : {0u, 1u}) {
    SCOPED_TRACE(side == 0 ? "start note lost" : "end note lost");
    std::string damaged = saved;
    damaged.replace(at + length - 9 + 4 * side, 4, std::string(4, '\0'));
    Document document;
    MessageCatcher messages;
    CScore score;
    ASSERT_TRUE(LoadBytes(score, &document, damaged));
    CScoreObjectList objects;
    score.CollectInto(objects);
    std::set<const INoteLink*> ties;
    for (CScoreObject* o : objects)
      if (auto* tie = dynamic_cast<INoteLink*>(o)) ties.insert(tie);
    EXPECT_TRUE(ties.empty());
    for (CScoreObject* o : objects) {
      if (o->GetTag() != CNoteChunk::kTag) continue;
      for (int32_t end = 0; end < 2; ++end)
        if (const INoteLink* tie = static_cast<CNoteChunk*>(o)->GetTie(end))
          EXPECT_TRUE(ties.count(tie)) << "a note points at a tie that is gone";
    }
    // What loaded saves and loads again.
    Document again;
    CScore copy;
    EXPECT_TRUE(LoadBytes(copy, &again, SaveToBytes(score)));
  }
}

// A copy whose second part record lost its id (two bytes cleared, found by fuzzing): the
// part is no longer in the part list and goes; every barline left belongs to the part whose
// columns hold it (a barline naming the part that went was left pointing at it).
TEST_F(ScoreFileLoaderTest, BarlinesBelongToThePartOfTheirColumns) {
  const std::string bytes = cant::test::ReadFileBytes(std::filesystem::path(CANTORELLE_SOURCE_DIR) /
                                                      "tests/fuzz/scorefile/corpus/damaged-barline-of-unlisted-part.ruz");
  ASSERT_FALSE(bytes.empty());
  Document document;
  MessageCatcher messages;
  CScore score;
  ASSERT_TRUE(LoadBytes(score, &document, bytes));
  ASSERT_EQ(score.GetPartCount(), 1);
  CPart* part = score.GetPart(0);
  for (CSystem* column : part->GetSystemManager()->GetSystems())
    for (const CBarlineChunk* barline : {column->GetLeftBarline(), column->GetRightBarline()}) {
      ASSERT_NE(barline, nullptr);
      EXPECT_EQ(barline->GetPart(), part);
    }
  Document again;
  CScore copy;
  EXPECT_TRUE(LoadBytes(copy, &again, SaveToBytes(score)));
}

// A damaged file whose columns name a part that the part list leaves out: that part is
// freed after loading, and the columns, staves and barlines the kept part lists belong to
// the kept part (before, saving read the freed part through them).
TEST_F(ScoreFileLoaderTest, ColumnsNamingAFreedPartBelongToThePartKeepingThem) {
  const std::string bytes = cant::test::ReadFileBytes(std::filesystem::path(CANTORELLE_SOURCE_DIR) /
                                                      "tests/fuzz/scorefile/damaged-column-of-freed-part.ruz");
  ASSERT_FALSE(bytes.empty());
  Document document;
  MessageCatcher messages;
  CScore score;
  LoadBytes(score, &document, bytes);
  for (CPart* part : score.GetParts()) {
    CSystemManager* grid = part->GetSystemManager();
    for (CSystem* column : grid->GetSystems()) {
      if (!column) continue;
      EXPECT_EQ(column->GetPart(), part);
      for (const CBarlineChunk* barline : {column->GetLeftBarline(), column->GetRightBarline()})
        if (barline) EXPECT_EQ(barline->GetPart(), part);
    }
    for (CStaff* staff : grid->GetStaves())
      if (staff) EXPECT_EQ(staff->GetSystemManager(), grid);
  }
  if (score.GetPartCount() == 0) return;
  Document again;
  CScore copy;
  EXPECT_TRUE(LoadBytes(copy, &again, SaveToBytes(score)));
}

// Notes, rests and clefs made outside an undo step (as the recognition adapter and the MIDI
// conversion make them) take ids from the score's counter: a score built that way saves and
// loads back with every object, instead of being refused for objects without ids.
TEST_F(ScoreFileLoaderTest, SymbolsMadeWithoutAnUndoStepGetIdsAndLoadBack) {
  Document source;
  CScore built;
  built.SetDocument(&source);
  CPart* part = AddPart(built, source, 1, {1, 1});
  CMeasure* first = M(part, 0, 0);
  CMeasure* second = M(part, 0, 1);
  ASSERT_NE(score_tree::AddNoteAtBarFractionUndoable(*first, nullptr, 60, 0.0, 4, 0), nullptr);
  ASSERT_NE(score_tree::AddNoteAtBarFractionUndoable(*first, nullptr, 64, 0.0, 4, 0), nullptr);
  ASSERT_NE(score_tree::AddRestAtBarFractionUndoable(*first, nullptr, 0.5, 3, 0), nullptr);
  ASSERT_NE(score_tree::AddWholeBarRestUndoable(*second, nullptr), nullptr);

  CScoreObjectList objects;
  built.CollectInto(objects);
  std::set<uint32_t> ids;
  for (CScoreObject* o : objects) {
    EXPECT_NE(o->GetObjectId(), 0u);
    ids.insert(o->GetObjectId());
  }
  EXPECT_EQ(ids.size(), objects.size());

  Document d1;
  CScore loaded;
  MessageCatcher messages;
  ASSERT_TRUE(LoadBytes(loaded, &d1, SaveToBytes(built)));
  EXPECT_TRUE(messages.ids.empty());
  EXPECT_EQ(Describe(loaded), Describe(built));
}

// An ossia staff above the first staff and a page image in the first part's slot come back
// with their kinds and file; a second save of the loaded score is byte-identical to a third.
TEST_F(ScoreFileLoaderTest, AnOssiaStaffAndAPageImageSlotComeBack) {
  Document source;
  source.counter = 70000;
  CScore rich;
  BuildRichScore(rich, source);
  CPart* part = rich.GetPart(0);
  CStaff* top = part->GetSystemManager()->GetStaves()[0];
  ASSERT_NE(top->GetOrAddOssiaAbove(nullptr, 0, top), nullptr);
  const std::string scan =
      (cant::test::TestDataDir() / "pages" / "engraved" / "lp-01e-Pitches-ParenthesizedAccidentals-p1.tif").string();
  ASSERT_TRUE(part->SetPageImage(0, scan, 1, 1));
  auto kinds = [](CPart* p) {
    std::vector<int32_t> k;
    for (CStaff* staff : p->GetSystemManager()->GetStaves()) k.push_back(staff->GetOssiaKind());
    return k;
  };
  const std::vector<int32_t> expected = kinds(part);
  ASSERT_EQ(std::count(expected.begin(), expected.end(), CStaff::kOssiaAbove), 1);

  Document d1;
  CScore one;
  MessageCatcher messages;
  ASSERT_TRUE(LoadBytes(one, &d1, SaveToBytes(rich)));
  EXPECT_TRUE(messages.ids.empty());
  EXPECT_EQ(kinds(one.GetPart(0)), expected);
  EXPECT_EQ(Describe(one), Describe(rich));
  std::string file;
  int32_t page = 0;
  ASSERT_TRUE(one.GetPart(0)->GetPageImage(0, file, page));
  EXPECT_EQ(file, scan);
  EXPECT_EQ(page, 0);  // the first page of the file, counted from 0
  EXPECT_EQ(one.GetPart(0)->GetSystemManager()->GetStaves()[1]->CountOssiaAbove(), 1);

  const std::string second = SaveToBytes(one);
  Document d2;
  CScore two;
  ASSERT_TRUE(LoadBytes(two, &d2, second));
  EXPECT_EQ(SaveToBytes(two), second);
  EXPECT_EQ(kinds(two.GetPart(0)), expected);
}

namespace {
// Every spanning mark on the score's staves and what it is linked with point at each other:
// its anchors (a pedal's steps, a glissando's notes, a tremolo's stems) are in bars and name it
// back, and every anchor, note and stem of the score that names a mark is one of that mark's
// ends, the mark being on a staff. Returns how many marks there are, by tag.
std::map<std::string, int> ExpectMarksAndEndsPointAtEachOther(const CScore& score) {
  std::map<std::string, int> counts;
  std::set<const CLongChunkData*> marks;
  for (const CPart* part : score.GetParts())
    for (const CStaff* staff : part->GetSystemManager()->GetStaves())
      for (CScoreObject* object : staff->GetSpanningMarks()) {
        auto* mark = dynamic_cast<CLongChunkData*>(object);
        if (!mark) {
          ADD_FAILURE() << "a staff lists " << Tag(object->GetTag()) << " as a spanning mark";
          continue;
        }
        marks.insert(mark);
        ++counts[Tag(mark->GetTag())];
        if (auto* pedal = dynamic_cast<CLongPedalChunkData*>(mark)) {
          for (const CLongPedalStepChunk* step : pedal->GetSteps()) {
            EXPECT_EQ(step->GetData(), pedal);
            EXPECT_NE(step->GetMeasure(), nullptr);
          }
        } else if (auto* gliss = dynamic_cast<CGlissChunkData*>(mark)) {
          if (gliss->GetStartNote()) EXPECT_EQ(gliss->GetStartNote()->GetGlissando(1), gliss);
          if (gliss->GetEndNote()) EXPECT_EQ(gliss->GetEndNote()->GetGlissando(0), gliss);
          EXPECT_TRUE(!gliss->GetStartNote() || gliss->GetStartNote() != gliss->GetEndNote());
        } else if (auto* tremolo = dynamic_cast<CLongTremoloChunkData*>(mark)) {
          for (const CStemChunk* stem : {tremolo->GetFirstStem(), tremolo->GetSecondStem()})
            if (stem) EXPECT_EQ(stem->GetTremoloData(), tremolo);
          EXPECT_TRUE(!tremolo->GetFirstStem() || tremolo->GetFirstStem() != tremolo->GetSecondStem());
        } else {
          for (const CLongChunkEnd* anchor : {mark->GetStartAnchor(), mark->GetEndAnchor()})
            if (anchor) {
              EXPECT_EQ(anchor->GetData(), mark) << Tag(anchor->GetTag());
              EXPECT_NE(anchor->GetMeasure(), nullptr);
            }
        }
      }
  for (const CPart* part : score.GetParts())
    for (CSystem* column : part->GetSystemManager()->GetSystems())
      for (int32_t row = 0; row < column->GetMeasureCount(); ++row) {
        CScoreObjectList objects;
        column->GetMeasure(row)->CollectInto(objects);
        for (CScoreObject* object : objects) {
          if (auto* step = dynamic_cast<CLongPedalStepChunk*>(object)) {
            if (CLongPedalChunkData* pedal = step->GetPedal()) {
              EXPECT_TRUE(marks.count(pedal));
              const auto& steps = pedal->GetSteps();
              EXPECT_EQ(std::count(steps.begin(), steps.end(), step), 1);
            }
          } else if (auto* anchor = dynamic_cast<CLongChunkEnd*>(object)) {
            if (CLongChunkData* mark = anchor->GetData()) {
              EXPECT_TRUE(marks.count(mark)) << Tag(anchor->GetTag());
              EXPECT_TRUE(mark->GetStartAnchor() == anchor || mark->GetEndAnchor() == anchor) << Tag(anchor->GetTag());
            }
          } else if (auto* note = dynamic_cast<CNoteChunk*>(object)) {
            for (int32_t side = 0; side < 2; ++side)
              if (auto* gliss = dynamic_cast<CGlissChunkData*>(note->GetGlissando(side))) {
                EXPECT_TRUE(marks.count(gliss));
                EXPECT_EQ(side == 0 ? gliss->GetEndNote() : gliss->GetStartNote(), note);
              }
          } else if (auto* stem = dynamic_cast<CStemChunk*>(object)) {
            if (CLongTremoloChunkData* tremolo = stem->GetTremoloData()) {
              EXPECT_TRUE(marks.count(tremolo));
              EXPECT_TRUE(tremolo->GetFirstStem() == stem || tremolo->GetSecondStem() == stem);
            }
          }
        }
      }
  return counts;
}

// A saved file's bytes, patched by the ids of its records.
struct SavedBytes {
  std::string bytes;

  uint32_t U32(size_t at) const {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
  }
  void Put(size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(value >> (24 - 8 * i));
  }
  // Where the record of the object begins, and its length.
  std::pair<size_t, size_t> Record(uint32_t id) const {
    size_t at = 6 + ((uint8_t(bytes[10]) << 8) | uint8_t(bytes[11]));
    while (at + 10 <= bytes.size()) {
      const size_t length = (uint8_t(bytes[at + 4]) << 8) | uint8_t(bytes[at + 5]);
      if (length < 10) break;
      if (U32(at + 6) == id) return {at, length};
      at += length;
    }
    ADD_FAILURE() << "no record " << id;
    return {0, 0};
  }
  // The record's own id.
  void SetId(uint32_t id, uint32_t to) { Put(Record(id).first + 6, to); }
  // The 32-bit field `index` of the record's body.
  void SetField(uint32_t id, size_t index, uint32_t to) { Put(Record(id).first + 10 + 4 * index, to); }
  // The record's body names `named` (in a list of ids): it names `to` there instead.
  void Rename(uint32_t id, uint32_t named, uint32_t to) {
    const auto [at, length] = Record(id);
    for (size_t k = at + 10; k + 4 <= at + length; ++k)
      if (U32(k) == named) return Put(k, to);
    ADD_FAILURE() << "record " << id << " does not name " << named;
  }
};
}  // namespace

// A damaged file can name a spanning mark's ends wrongly: an anchor of id 0 (which names
// nothing), a mark that names no end while its anchor names the mark, ends of another kind,
// two marks claiming one end. Whatever the damage, a mark and its ends point at each other or
// not at all, so that nothing is left pointing at an end or a mark that went, and the file
// saves and loads again. An undamaged file keeps every mark whole.
TEST_F(ScoreFileLoaderTest, ALongMarkAndItsEndsPointAtEachOtherOrNotAtAll) {
  Document source;
  CScore built;
  BuildRichScore(built, source);
  AddEveryKindOfMark(built, source);
  SavedBytes saved{SaveToBytes(built)};
  // One of the fuzz target's seeds (tests/fuzz/scorefile/corpus) is this score; CANT_WRITE_SEED
  // names the folder it is written to.
  if (const char* seeds = std::getenv("CANT_WRITE_SEED"))
    cant::test::WriteFileBytes(std::string(seeds) + "/every-kind-of-mark.ruz", saved.bytes);
  // The marks of the first part by tag (two pedals, glissandi and tremolos: first and second).
  std::map<std::string, std::vector<CLongChunkData*>> marks;
  std::map<const CLongChunkData*, uint32_t> staffIds;
  CSystemManager* grid = built.GetPart(0)->GetSystemManager();
  for (CStaff* staff : grid->GetStaves())
    for (CScoreObject* object : staff->GetSpanningMarks()) {
      marks[Tag(object->GetTag())].push_back(static_cast<CLongChunkData*>(object));
      staffIds[static_cast<CLongChunkData*>(object)] = staff->GetObjectId();
    }
  const std::map<std::string, int> all = [&] {
    Document document;
    CScore score;
    EXPECT_TRUE(LoadBytes(score, &document, saved.bytes));
    return ExpectMarksAndEndsPointAtEachOther(score);
  }();
  EXPECT_EQ(all, (std::map<std::string, int>{{"acc-", 1}, {"al8-", 1}, {"cre-", 1}, {"dyn-", 1}, {"gli-", 2},
                                             {"oss-", 1}, {"ped-", 2}, {"slu-", 1}, {"tie-", 1}, {"tre-", 2},
                                             {"tri-", 1}, {"tup-", 1}}));
  auto idOf = [](const CScoreObject* object) { return object->GetObjectId(); };
  auto staffOf = [&](CLongChunkData* mark) { return staffIds.at(mark); };

  struct Case {
    std::string what;
    SavedBytes damaged;
    std::string lost;  // the tag of a mark that the damage takes out of the score, if any
  };
  std::vector<Case> cases;
  const char* kAnchored[] = {"slu-", "al8-", "tup-", "tri-", "dyn-", "cre-", "acc-", "oss-"};
  for (const char* tag : kAnchored) {
    CLongChunkData* mark = marks[tag].at(0);
    // A mark of another kind, on another staff where there is one.
    CLongChunkData* other = marks[std::string(tag) == "slu-" ? "dyn-" : "slu-"].at(0);
    for (const int side : {0, 1}) {
      CLongChunkEnd* anchor = side == 0 ? mark->GetStartAnchor() : mark->GetEndAnchor();
      CLongChunkEnd* otherAnchor = side == 0 ? other->GetStartAnchor() : other->GetEndAnchor();
      const std::string name = std::string(tag) + (side == 0 ? " start: " : " end: ");
      Case c{name + "the anchor's id is 0", saved, ""};
      c.damaged.SetId(idOf(anchor), 0);
      cases.push_back(c);
      c = {name + "unlisted, it names no anchor there, and that anchor, of id 0, names it", saved,
           std::string(tag)};
      c.damaged.SetId(idOf(anchor), 0);
      c.damaged.SetField(idOf(mark), 1 + size_t(side), 0);
      c.damaged.Rename(staffOf(mark), idOf(mark), 0xFFFFFF);
      cases.push_back(c);
      c = {name + "it names an anchor of another kind", saved, ""};
      c.damaged.SetField(idOf(mark), 1 + size_t(side), idOf(otherAnchor));
      cases.push_back(c);
      c = {name + "the anchor names a mark of another kind", saved, ""};
      c.damaged.SetField(idOf(anchor), 2, idOf(other));
      cases.push_back(c);
    }
  }
  // Two pedals: the first lists a step of the second (no bar lists that step, so the load lets it
  // go), or both list it; a step of id 0.
  auto* pedal1 = static_cast<CLongPedalChunkData*>(marks["ped-"].at(0));
  auto* pedal2 = static_cast<CLongPedalChunkData*>(marks["ped-"].at(1));
  const uint32_t step1 = idOf(pedal1->GetSteps().at(0)), step2 = idOf(pedal2->GetSteps().at(0));
  const uint32_t step2Bar = idOf(dynamic_cast<CMeasure*>(pedal2->GetSteps().at(0)->GetMeasure()));
  Case c{"a pedal lists an unkept step of another pedal", saved, ""};
  c.damaged.Rename(idOf(pedal1), step1, step2);
  c.damaged.Rename(step2Bar, step2, 0xFFFFFF);
  cases.push_back(c);
  c = {"two pedals list an unkept step, which names the first", saved, ""};
  c.damaged.Rename(idOf(pedal1), step1, step2);
  c.damaged.SetField(step2, 2, idOf(pedal1));
  c.damaged.Rename(step2Bar, step2, 0xFFFFFF);
  cases.push_back(c);
  c = {"a pedal step's id is 0", saved, ""};
  c.damaged.SetId(step1, 0);
  cases.push_back(c);
  // Two glissandi or two tremolos claiming one note or stem (the second glissando's body: the
  // base's 13 bytes, then the two note ids).
  for (const char* tag : {"gli-", "tre-"})
    for (const int side : {0, 1}) {
      CLongChunkData* first = marks[tag].at(0);
      CLongChunkData* second = marks[tag].at(1);
      const CScoreObject* claimed = nullptr;
      if (auto* gliss = dynamic_cast<CGlissChunkData*>(first))
        claimed = side == 0 ? static_cast<CScoreObject*>(gliss->GetStartNote()) : gliss->GetEndNote();
      else
        claimed = side == 0 ? static_cast<CLongTremoloChunkData*>(first)->GetFirstStem()
                            : static_cast<CLongTremoloChunkData*>(first)->GetSecondStem();
      const size_t at = saved.Record(idOf(second)).first + 10 + 13 + 4 * size_t(side);
      c = {std::string(tag) + (side == 0 ? " start" : " end") + " claimed by two", saved, ""};
      c.damaged.Put(at, idOf(claimed));
      cases.push_back(c);
    }

  for (const Case& damaged : cases) {
    SCOPED_TRACE(damaged.what);
    MessageCatcher messages;
    std::string again;
    {
      Document document;
      CScore score;
      ASSERT_TRUE(LoadBytes(score, &document, damaged.damaged.bytes));
      std::map<std::string, int> counts = ExpectMarksAndEndsPointAtEachOther(score);
      std::map<std::string, int> expected = all;
      if (!damaged.lost.empty() && --expected[damaged.lost] == 0) expected.erase(damaged.lost);
      EXPECT_EQ(counts, expected);
      again = SaveToBytes(score);
    }
    Document document;
    CScore reloaded;
    ASSERT_TRUE(LoadBytes(reloaded, &document, again));
    ExpectMarksAndEndsPointAtEachOther(reloaded);
  }
}

// Bar columns follow one another: a column's left barline is the right barline of the column
// before it, and no barline stands at two places. A damaged file can name as a column's
// barline one that stands elsewhere in the grid; the load keeps each place's barline once (a
// copy would be written twice by a save, and the saved file refused as holding an id twice).
TEST_F(ScoreFileLoaderTest, EachBarlineStandsAtOnePlaceBetweenItsColumns) {
  Document source;
  CScore built;
  BuildRichScore(built, source);
  SavedBytes saved{SaveToBytes(built)};
  CSystemManager* grid = built.GetPart(0)->GetSystemManager();
  auto column = [&](int32_t c) { return grid->GetSystem(c)->GetObjectId(); };
  auto left = [&](int32_t c) { return grid->GetSystem(c)->GetLeftBarline()->GetObjectId(); };
  auto right = [&](int32_t c) { return grid->GetSystem(c)->GetRightBarline()->GetObjectId(); };
  struct Case {
    const char* what;
    int32_t column;
    size_t field;  // of the column's record body: 1 the left barline, 2 the right one
    uint32_t barline;
  };
  const Case cases[] = {
      {"the third column's right barline is the first column's left one", 2, 2, left(0)},
      {"the last column's right barline is the first column's right one", 3, 2, right(0)},
      {"the second column's left barline is the third column's right one", 1, 1, right(2)},
      {"the first column's left barline is the last column's right one", 0, 1, right(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SavedBytes damaged = saved;
    damaged.SetField(column(c.column), c.field, c.barline);
    auto expectBarlinesInPlace = [](CScore& score) {
      for (CPart* part : score.GetParts()) {
        std::set<const CBarlineChunk*> seen;
        const auto& columns = part->GetSystemManager()->GetSystems();
        for (size_t i = 0; i < columns.size(); ++i) {
          CBarlineChunk* before = columns[i]->GetLeftBarline();
          CBarlineChunk* after = columns[i]->GetRightBarline();
          if (i > 0) EXPECT_EQ(before, columns[i - 1]->GetRightBarline()) << i;
          for (CBarlineChunk* barline : {i == 0 ? before : nullptr, after})
            if (barline) EXPECT_TRUE(seen.insert(barline).second) << i;
          if (before) EXPECT_EQ(before->GetRightSystem(), columns[i]) << i;
          if (after) EXPECT_EQ(after->GetLeftSystem(), columns[i]) << i;
        }
      }
    };
    std::string again;
    {
      Document document;
      CScore score;
      ASSERT_TRUE(LoadBytes(score, &document, damaged.bytes));
      expectBarlinesInPlace(score);
      again = SaveToBytes(score);
    }
    Document document;
    CScore reloaded;
    ASSERT_TRUE(LoadBytes(reloaded, &document, again));
    expectBarlinesInPlace(reloaded);
    EXPECT_EQ(reloaded.GetPart(0)->GetSystemManager()->GetSystemCount(), 4);
  }
}
