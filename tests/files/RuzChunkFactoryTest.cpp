#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/StringTable.h"
#include "files/RuzChunkFactory.h"

// The factory only moves CScoreObject pointers around; these tests give it objects of a
// small class of their own, passed through the opaque pointer type.
namespace {

struct TestObject {
  TestObject(uint32_t tag, uint32_t id) : tag(tag), id(id) {}
  void ReadBody(RuzStreamReader& reader) { value = reader.ReadU32(); }
  uint32_t GetTag() const { return tag; }
  uint32_t GetObjectId() const { return id; }
  void SetObjectId(uint32_t v) { id = v; }
  uint32_t tag;
  uint32_t id;
  uint32_t value = 0;
};

CScoreObject* Opaque(TestObject* o) { return reinterpret_cast<CScoreObject*>(o); }
TestObject* Real(CScoreObject* o) { return reinterpret_cast<TestObject*>(o); }

constexpr uint32_t kA = ruz::MakeTag("meas");
constexpr uint32_t kB = ruz::MakeTag("note");
constexpr uint32_t kShort = ruz::MakeTag("shrt");  // reads 2 bytes less than its record
constexpr uint32_t kGreedy = ruz::MakeTag("grdy");  // reads more than its record

CScoreObject* CreateA(const RuzRecordHeader& h, RuzStreamReader& r) {
  auto* o = new TestObject(h.tag, h.id);
  o->ReadBody(r);
  return Opaque(o);
}
CScoreObject* CreateShort(const RuzRecordHeader& h, RuzStreamReader& r) {
  auto* o = new TestObject(h.tag, h.id);
  o->value = r.ReadU16();
  return Opaque(o);
}
CScoreObject* CreateGreedy(const RuzRecordHeader& h, RuzStreamReader& r) {
  auto* o = new TestObject(h.tag, h.id);
  o->ReadBody(r);
  o->ReadBody(r);
  return Opaque(o);
}

struct Objects {
  std::list<CScoreObject*> list;
  ~Objects() {
    for (CScoreObject* o : list) delete Real(o);
  }
  std::vector<std::pair<std::string, uint32_t>> Summary() const {
    std::vector<std::pair<std::string, uint32_t>> v;
    for (CScoreObject* o : list) v.emplace_back(ruz::TagToString(Real(o)->tag), Real(o)->value);
    return v;
  }
};

void Record(RuzStreamWriter& w, uint32_t tag, uint32_t id, uint32_t value) {
  w.BeginRecord(tag, id);
  w.WriteU32(value);
  w.EndRecord();
}

using Summary = std::vector<std::pair<std::string, uint32_t>>;

}  // namespace

// RuzObjectTable holds a mutex; tests build their tables in place.
#define MAKE_TABLE(name) \
  RuzObjectTable name;   \
  name.Register(kA, CreateA); name.Register(kB, CreateA); \
  name.Register(kShort, CreateShort); name.Register(kGreedy, CreateGreedy)

TEST(RuzChunkFactory, KnownRecordsInFileOrderUnknownOnesSkipped) {
  MAKE_TABLE(table);
  RuzStreamWriter w;
  Record(w, kA, 1, 11);
  w.BeginRecord(ruz::MakeTag("zzzz"), 2);  // length 14
  w.WriteU32(0xFFFFFFFF);
  EXPECT_EQ(w.EndRecord(), 18);
  EXPECT_EQ(w.Data()[19], 14);
  Record(w, kB, 3, 33);
  auto r = RuzStreamReader::FromWriter(w);
  Objects objects;
  EXPECT_EQ(RuzChunkFactory::ReadObjects(objects.list, *r, table), RuzReadStatus::Complete);
  EXPECT_EQ(objects.Summary(), (Summary{{"meas", 11}, {"note", 33}}));
  EXPECT_EQ(Real(objects.list.back())->id, 3u);
  EXPECT_TRUE(r->AtEnd());
}

TEST(RuzChunkFactory, EmptyImageGivesAnEmptyList) {
  MAKE_TABLE(table);
  RuzStreamReader r(nullptr, 0);
  Objects objects;
  EXPECT_EQ(RuzChunkFactory::ReadObjects(objects.list, r, table), RuzReadStatus::Complete);
  EXPECT_TRUE(objects.list.empty());
}

TEST(RuzChunkFactory, BodyReadersThatReadLessOrTooMuch) {
  MAKE_TABLE(table);
  {
    RuzStreamWriter w;
    Record(w, kShort, 1, 0x00010002);
    Record(w, kB, 2, 22);
    auto r = RuzStreamReader::FromWriter(w);
    Objects objects;
    EXPECT_EQ(RuzChunkFactory::ReadObjects(objects.list, *r, table), RuzReadStatus::Complete);
    EXPECT_EQ(objects.Summary(), (Summary{{"shrt", 1}, {"note", 22}}));
  }
  {
    // A body reader asking for more than its record fails inside the record; it never
    // takes bytes of the next record. The object made stays the caller's.
    RuzStreamWriter w;
    Record(w, kGreedy, 1, 7);
    Record(w, kB, 2, 22);
    auto r = RuzStreamReader::FromWriter(w);
    Objects objects;
    EXPECT_EQ(RuzChunkFactory::ReadObjects(objects.list, *r, table), RuzReadStatus::Corrupt);
    ASSERT_EQ(objects.list.size(), 1u);
    EXPECT_EQ(Real(objects.list.front())->value, 0u);  // the failed read gave 0, not the next tag
  }
}

TEST(RuzChunkFactory, CorruptRecordsStopTheRead) {
  MAKE_TABLE(table);
  RuzStreamWriter good;
  Record(good, kA, 1, 11);
  Record(good, kB, 2, 22);
  const std::vector<uint8_t> prefix(good.Data(), good.Data() + good.Length());

  struct Case {
    const char* what;
    std::vector<uint8_t> tail;
    RuzReadStatus status;
    int32_t position;  // where the reader stops, relative to the end of the good records
  };
  const Case cases[] = {
      {"length 0", {'m', 'e', 'a', 's', 0, 0, 0, 0, 0, 3}, RuzReadStatus::ZeroLength, 6},
      {"length below the header", {'m', 'e', 'a', 's', 0, 9, 0, 0, 0, 3}, RuzReadStatus::Corrupt, 10},
      {"length past the end", {'m', 'e', 'a', 's', 0, 20, 0, 0, 0, 3, 1, 2}, RuzReadStatus::Corrupt, 10},
      {"cut inside the header", {'m', 'e', 'a'}, RuzReadStatus::Corrupt, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = prefix;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    RuzStreamReader r(bytes.data(), bytes.size());
    Objects objects;
    const RuzReadStatus status = RuzChunkFactory::ReadObjects(objects.list, r, table);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(objects.Summary(), (Summary{{"meas", 11}, {"note", 22}}));
    EXPECT_EQ(r.Position(), static_cast<int32_t>(prefix.size()) + c.position);
    EXPECT_EQ(RuzReadStatusMessageId(status), 162u);
    EXPECT_EQ(cant::LoadString(RuzReadStatusMessageId(status)), "File corrupted");
  }
}

// Cutting a saved stream at every length: each cut either reads completely (cut at a record
// boundary) or fails as corrupt; nothing is read outside the buffer (address sanitizer).
TEST(RuzChunkFactory, TruncationLoopNeverReadsOutsideTheImage) {
  MAKE_TABLE(table);
  RuzStreamWriter w;
  std::vector<size_t> boundaries{0};
  for (uint32_t i = 0; i < 6; ++i) {
    Record(w, i % 2 ? kA : ruz::MakeTag("unkn"), i + 1, i);
    boundaries.push_back(w.Length());
  }
  const std::vector<uint8_t> full(w.Data(), w.Data() + w.Length());
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    SCOPED_TRACE(cut);
    // An exact-size heap copy, so that a read one byte too far is caught.
    auto bytes = std::make_unique<uint8_t[]>(cut ? cut : 1);
    std::copy(full.begin(), full.begin() + static_cast<long>(cut), bytes.get());
    RuzStreamReader r(bytes.get(), cut);
    Objects objects;
    const RuzReadStatus status = RuzChunkFactory::ReadObjects(objects.list, r, table);
    const bool boundary = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
    EXPECT_EQ(status, boundary ? RuzReadStatus::Complete : RuzReadStatus::Corrupt);
    EXPECT_EQ(r.Failed(), !boundary);
  }
}

TEST(RuzChunkFactory, GlobalTableTakesOnlyTagsOfTheFormat) {
  EXPECT_EQ(RuzObjectTable::KnownTags().size(), 62u);
  EXPECT_TRUE(RuzObjectTable::IsKnownTag(ruz::MakeTag("dyn]")));
  EXPECT_FALSE(RuzObjectTable::IsKnownTag(ruz::MakeTag("scor")));
  EXPECT_FALSE(RuzObjectTable::IsKnownTag(ruz::MakeTag("slu~")));
  EXPECT_FALSE(RuzObjectTable::Global().Register(ruz::MakeTag("zzzz"), CreateA));
  EXPECT_FALSE(RuzObjectTable::Global().Register(kA, nullptr));

  // A record of a known class whose library has not registered it stops the read rather
  // than dropping the object; "scor" and "~" pieces are skipped.
  RuzStreamWriter w;
  Record(w, ruz::MakeTag("scor"), 1, 0);
  Record(w, ruz::MakeTag("slu~"), 2, 0);
  Record(w, ruz::MakeTag("brth"), 3, 0);
  auto r = RuzStreamReader::FromWriter(w);
  std::list<CScoreObject*> objects;
  EXPECT_EQ(RuzChunkFactory::ReadObjects(objects, *r, RuzObjectTable::Global()),
            RuzReadStatus::NoCreator);
  EXPECT_TRUE(objects.empty());
  EXPECT_EQ(r->Position(), 28 + 10);
}

TEST(RuzChunkFactory, SortIdMapAndRenumber) {
  TestObject note(kB, 5), meas(kA, 6), part(ruz::MakeTag("part"), 5), staf(ruz::MakeTag("staf"), 9);
  std::list<TestObject*> list{&note, &meas, &part, &staf};
  auto rank = [](uint32_t tag) {
    if (tag == ruz::MakeTag("part")) return 1;
    if (tag == ruz::MakeTag("staf")) return 2;
    if (tag == ruz::MakeTag("meas")) return 5;
    return 9;
  };
  StdPtrList::Sort(list, rank);
  EXPECT_EQ(list, (std::list<TestObject*>{&part, &staf, &meas, &note}));

  std::map<uint32_t, TestObject*> map{{77, &note}};
  BuildObjectIdMap(list, map);
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map[5], &note);  // the later of two objects with one id
  EXPECT_EQ(map[9], &staf);

  std::atomic<uint32_t> counter{100};
  RuzIdRenumberer renumberer(&counter);
  std::list<TestObject*> three{&part, &staf, &meas};
  renumberer.Renumber(three);
  EXPECT_EQ(part.id, 101u);
  EXPECT_EQ(staf.id, 102u);
  EXPECT_EQ(meas.id, 103u);
  EXPECT_EQ(counter, 103u);
  renumberer.Renumber(three);  // a second pass never reuses ids
  EXPECT_EQ(part.id, 104u);
  EXPECT_EQ(counter, 106u);

  counter = 0xFFFFFFFF;
  EXPECT_EQ(renumberer.NextId(), 1u);  // id 0 means "no object"
}

// The product entry point reads through the global table, where the score libraries
// register their classes.
TEST(RuzChunkFactory, ProductEntryUsesTheGlobalTable) {
  ASSERT_TRUE(RuzObjectTable::Global().Register(kA, CreateA));
  RuzStreamWriter w;
  Record(w, kA, 1, 11);
  Record(w, ruz::MakeTag("zzzz"), 2, 0);
  Record(w, kA, 3, 33);
  w.WriteU32(kA);
  w.WriteU16(0);  // a record of length 0
  auto r = RuzStreamReader::FromWriter(w);
  Objects objects;
  EXPECT_FALSE(RuzChunkFactory::ReadObjects(objects.list, *r));
  EXPECT_EQ(objects.Summary(), (Summary{{"meas", 11}, {"meas", 33}}));
}
