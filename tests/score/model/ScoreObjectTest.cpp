#include <gtest/gtest.h>

#include <memory>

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
