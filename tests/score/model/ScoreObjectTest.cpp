#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include "score/model/ScoreObject.h"
#include "score/model/ScoreSyncObject.h"

namespace {

struct ScoreSide : CScoreSyncObject {};
struct MidiSide : CMidiSyncObject {};
// A MIDI note group forgets only its own side when detached.
struct OwnSideOnly : CMidiSyncObject {
  CScoreSyncObject* DetachSyncPartner() override {
    CScoreSyncObject* old = GetSyncPartner();
    CMidiSyncObject::SetSyncPartner(nullptr);
    return old;
  }
};

TEST(SyncPairing, RelinkingFromScoreSideLeavesOldPartnerWithout) {
  ScoreSide s;
  MidiSide m1, m2;
  s.SetSyncPartner(&m1);
  EXPECT_EQ(m1.GetSyncPartner(), &s);
  s.SetSyncPartner(&m2);
  EXPECT_EQ(m1.GetSyncPartner(), nullptr);
  EXPECT_EQ(s.GetSyncPartner(), &m2);
  EXPECT_EQ(m2.GetSyncPartner(), &s);
}

TEST(SyncPairing, NullForgetsOnlyThisSide) {
  ScoreSide s;
  MidiSide m;
  s.SetSyncPartner(&m);
  s.SetSyncPartner(nullptr);
  EXPECT_EQ(s.GetSyncPartner(), nullptr);
  EXPECT_EQ(m.GetSyncPartner(), &s);
  m.SetSyncPartner(nullptr);
  EXPECT_EQ(m.GetSyncPartner(), nullptr);

  s.SetSyncPartner(&m);
  m.SetSyncPartner(nullptr);
  EXPECT_EQ(s.GetSyncPartner(), &m);
  EXPECT_EQ(s.DetachSyncPartner(), &m);
  EXPECT_EQ(s.GetSyncPartner(), nullptr);
}

// The previous score partner of a MIDI object is let go, from whichever side the new link
// is made, and even when the MIDI object only forgets its own side on detaching.
TEST(SyncPairing, LinkingTakenPartnerClearsItsPreviousPartner) {
  for (int fromMidiSide = 0; fromMidiSide < 2; ++fromMidiSide) {
    ScoreSide s1, s2;
    MidiSide m;
    s1.SetSyncPartner(&m);
    if (fromMidiSide)
      m.SetSyncPartner(&s2);
    else
      s2.SetSyncPartner(&m);
    EXPECT_EQ(s1.GetSyncPartner(), nullptr) << fromMidiSide;
    EXPECT_EQ(s2.GetSyncPartner(), &m);
    EXPECT_EQ(m.GetSyncPartner(), &s2);
  }
  ScoreSide s1, s2;
  OwnSideOnly group;
  s1.SetSyncPartner(&group);
  s2.SetSyncPartner(&group);
  EXPECT_EQ(s1.GetSyncPartner(), nullptr);
  EXPECT_EQ(group.GetSyncPartner(), &s2);
}

TEST(SyncPairing, DestroyingEitherSideUnlinksTheOther) {
  MidiSide m;
  {
    ScoreSide s;
    s.SetSyncPartner(&m);
  }
  EXPECT_EQ(m.GetSyncPartner(), nullptr);
  ScoreSide s;
  {
    MidiSide m2;
    m2.SetSyncPartner(&s);
    EXPECT_EQ(s.GetSyncPartner(), &m2);
  }
  EXPECT_EQ(s.GetSyncPartner(), nullptr);
}

TEST(SyncPairing, DestroyingAnObjectWhosePartnerMovedOnLeavesTheNewLink) {
  ScoreSide s2;
  MidiSide m;
  auto s1 = std::make_unique<ScoreSide>();
  s1->SetSyncPartner(&m);
  s1->SetSyncPartner(nullptr);  // s1 forgets, m still points at s1
  s2.SetSyncPartner(&m);
  s1.reset();
  EXPECT_EQ(m.GetSyncPartner(), &s2);
  EXPECT_EQ(s2.GetSyncPartner(), &m);
}

TEST(SyncPairing, DetachWithoutPartnerAndRelinkingSamePartnerChangeNothing) {
  ScoreSide s;
  MidiSide m;
  EXPECT_EQ(s.DetachSyncPartner(), nullptr);
  EXPECT_EQ(m.DetachSyncPartner(), nullptr);
  s.SetSyncPartner(&m);
  s.SetSyncPartner(&m);
  m.SetSyncPartner(&s);
  EXPECT_EQ(s.GetSyncPartner(), &m);
  EXPECT_EQ(m.GetSyncPartner(), &s);
  EXPECT_EQ(m.DetachSyncPartner(), &s);
  EXPECT_EQ(s.GetSyncPartner(), nullptr);
}

class Recorder : public CScoreObject {
 public:
  Recorder(uint32_t id) : CScoreObject(ruz::MakeTag("text"), id) {}
  void ResolveLink(CScoreObject* object) override { seen.push_back(object->GetObjectId()); }
  std::vector<uint32_t> seen;
};

TEST(ScoreObject, ResolveLinkTableHandsOnlyKnownIdsInRowOrder) {
  Recorder a(1), b(2), c(3), owner(10);
  CScoreObjectIdMap map{{1, &a}, {2, &b}, {3, &c}};
  owner.ResolveLinkTable(map);
  EXPECT_TRUE(owner.seen.empty());
  owner.LinkIds() = {{2}, {}, {99, 3, 1}};
  owner.ResolveLinkTable(map);
  EXPECT_EQ(owner.seen, (std::vector<uint32_t>{2, 3, 1}));
  EXPECT_TRUE(owner.LinkTableContains(2, 99));
  EXPECT_FALSE(owner.LinkTableContains(1, 99));
  EXPECT_FALSE(owner.LinkTableContains(7, 1));
}

// The id table answers what the map answers, whatever order the ids come in and however
// sparse they are (dense ids take the direct index, sparse ones the sorted search).
TEST(ScoreObject, IdTableFindsWhatTheMapFinds) {
  struct Case {
    const char* name;
    std::vector<uint32_t> ids;  // entered in this order, object i under ids[i]
    bool unique;
  };
  const Case cases[] = {
      {"dense rising", {1, 2, 3, 4, 5, 6}, true},
      {"dense from zero", {0, 1, 2}, true},
      {"sparse rising", {3, 1000, 70000, 4000000000u}, true},
      {"out of order", {9, 4, 7, 5, 6, 8}, true},
      {"repeated id, later kept", {1, 2, 3, 2, 4}, false},
      {"repeated sparse id", {4000000000u, 5, 4000000000u}, false},
      {"highest id", {UINT32_MAX - 1, UINT32_MAX}, true},
      {"one entry", {77}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<Recorder>> objects;
    CScoreObjectIdTable table;
    CScoreObjectIdMap map;
    for (uint32_t id : c.ids) {
      objects.push_back(std::make_unique<Recorder>(id));
      table.Add(id, objects.back().get());
      map[id] = objects.back().get();
    }
    EXPECT_EQ(table.Finish(), c.unique);
    EXPECT_EQ(table.Size(), map.size());
    for (const auto& [id, object] : map) EXPECT_EQ(table.Find(id), object) << id;
    for (uint32_t absent : {10u, 999u, 3999999999u, 0u, UINT32_MAX})
      if (!map.count(absent)) EXPECT_EQ(table.Find(absent), nullptr) << absent;

    // Link resolution through either gives the same calls.
    Recorder viaMap(100), viaTable(101);
    viaMap.LinkIds() = {{c.ids.back()}, {12345}, c.ids};
    viaTable.LinkIds() = viaMap.LinkIds();
    viaMap.ResolveLinkTable(map);
    viaTable.ResolveLinkTable(table);
    EXPECT_EQ(viaTable.seen, viaMap.seen);
  }
  CScoreObjectIdTable empty;
  EXPECT_TRUE(empty.Finish());
  EXPECT_EQ(empty.Find(1), nullptr);
}

// A link table longer than the ids kept on the stack, and a ResolveLink that rewrites the
// table while it is walked: every id read before the walk is handed on, in order.
TEST(ScoreObject, ResolveLinkTableWalksACopyOfLongTables) {
  class Resetting : public Recorder {
   public:
    using Recorder::Recorder;
    void ResolveLink(CScoreObject* object) override {
      Recorder::ResolveLink(object);
      LinkIds().assign(3, {});
    }
  };
  std::vector<std::unique_ptr<Recorder>> objects;
  CScoreObjectIdTable table;
  std::vector<uint32_t> ids;
  for (uint32_t id = 1; id <= 100; ++id) {
    objects.push_back(std::make_unique<Recorder>(id));
    table.Add(id, objects.back().get());
    ids.push_back(101 - id);
  }
  ASSERT_TRUE(table.Finish());
  Resetting owner(500);
  owner.LinkIds() = {{}, ids, {7}};
  owner.ResolveLinkTable(table);
  ids.push_back(7);
  EXPECT_EQ(owner.seen, ids);
}

// Objects of many sizes come and go through the pool: each keeps its own bytes, and the
// pool's count returns to where it was.
TEST(ScoreObject, PooledObjectsKeepTheirBytesAndAreGivenBack) {
  struct Sized : CScoreObject {
    explicit Sized(uint32_t id) : CScoreObject(ruz::MakeTag("text"), id) {}
  };
  struct Padded : Sized {
    explicit Padded(uint32_t id) : Sized(id) { for (size_t i = 0; i < sizeof(bytes); ++i) bytes[i] = char(id + i); }
    char bytes[700];
  };
  struct Large : Sized {
    explicit Large(uint32_t id) : Sized(id) {}
    char bytes[5000] = {};
  };
  const size_t before = CScoreObject::PooledBytesInUse();
  std::vector<std::unique_ptr<CScoreObject>> objects;
  for (uint32_t round = 0; round < 2; ++round) {
    for (uint32_t i = 0; i < 3000; ++i) {
      if (i % 3 == 0) objects.push_back(std::make_unique<Sized>(i));
      if (i % 3 == 1) objects.push_back(std::make_unique<Padded>(i));
      if (i % 3 == 2) objects.push_back(std::make_unique<Large>(i));
    }
    for (size_t i = 0; i < objects.size(); ++i) {
      EXPECT_EQ(objects[i]->GetObjectId(), uint32_t(i));
      if (auto* padded = dynamic_cast<Padded*>(objects[i].get()))
        EXPECT_EQ(padded->bytes[699], char(uint32_t(i) + 699));
    }
    // Every other object goes first, so that freed and fresh blocks mix in the next round.
    for (size_t i = 0; i < objects.size(); i += 2) objects[i].reset();
    objects.clear();
  }
  EXPECT_EQ(CScoreObject::PooledBytesInUse(), before);
}

// Link rows keep up to four ids inside the object and move longer rows to the heap: growing
// across that edge, copying and moving either kind, and reading and writing id lists of
// either kind keep every id.
TEST(ScoreObject, LinkRowsKeepTheirIdsInsideAndOnTheHeap) {
  for (const size_t count : {size_t(0), size_t(1), size_t(4), size_t(5), size_t(9), size_t(2000)}) {
    SCOPED_TRACE(count);
    std::vector<uint32_t> expected;
    CLinkIdRow row;
    for (size_t i = 0; i < count; ++i) {
      row.push_back(uint32_t(i * 7 + 1));
      expected.push_back(uint32_t(i * 7 + 1));
    }
    EXPECT_EQ(row, expected);
    CLinkIdRow copy(row);
    EXPECT_EQ(copy, expected);
    CLinkIdRow moved(std::move(copy));
    EXPECT_EQ(moved, expected);
    EXPECT_TRUE(copy.empty());
    CLinkIdRow assigned{1, 2, 3, 4, 5, 6};
    assigned = moved;
    EXPECT_EQ(assigned, expected);
    assigned = std::move(moved);
    EXPECT_EQ(assigned, expected);
    row.resize(count + 3);
    ASSERT_EQ(row.size(), count + 3);
    EXPECT_EQ(row[count + 2], 0u);
    row.assign(count, 9u);
    EXPECT_EQ(row, std::vector<uint32_t>(count, 9u));

    RuzStreamWriter writer;
    writer.WriteIdList(assigned);
    auto reader = RuzStreamReader::FromWriter(writer);
    CLinkIdRow read{42};
    EXPECT_EQ(reader->ReadIdList(read), int(count));
    EXPECT_EQ(read, expected);
    // A list cut short empties the row.
    EXPECT_EQ(reader->ReadIdList(read), 0);
    EXPECT_TRUE(read.empty());
  }
}

// A table's rows dropped by a shrink come back empty when it grows again.
TEST(ScoreObject, LinkTableRowsComeBackEmpty) {
  CLinkIdTable table;
  table = {{1}, {2, 3, 4, 5, 6, 7}, {8}, {9}};
  ASSERT_EQ(table.size(), 4u);
  table.resize(1);
  table.resize(4);
  EXPECT_EQ(table[0], std::vector<uint32_t>{1});
  for (size_t row = 1; row < 4; ++row) EXPECT_TRUE(table[row].empty()) << row;
  CLinkIdTable copy(table);
  copy[0].push_back(2);
  EXPECT_EQ(copy[0], (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(table[0], std::vector<uint32_t>{1});
}

TEST(ScoreObject, FirstLinkIdAndSelectionFlags) {
  Recorder o(5);
  EXPECT_EQ(o.GetFirstLinkId(), 0u);
  o.SetFirstLinkId(42);
  EXPECT_EQ(o.LinkIds().size(), 3u);
  EXPECT_EQ(o.GetFirstLinkId(), 42u);

  EXPECT_FALSE(o.SaveSelection());
  o.Select();
  EXPECT_TRUE(o.SaveSelection());
  EXPECT_TRUE(o.GetSavedSelection());
  o.Deselect();
  EXPECT_FALSE(o.SaveSelection());
  EXPECT_FALSE(o.GetSavedSelection());

  CScoreObjectList list;
  o.CollectInto(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front(), &o);
}

}  // namespace
