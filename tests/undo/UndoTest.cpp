#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/StringTable.h"
#include "files/RuzChunkFactory.h"
#include "base/RuzStream.h"
#include "undo/MidiAtomOperation.h"
#include "undo/ScoreAtomOperation.h"
#include "undo/ScoreOperationCatalogue.h"
#include "undo/UndoTransaction.h"

// A small stand-in for the score tree: nodes by id with their containers, behind the path
// resolver interface. Nodes travel through the operations as opaque CScoreObject pointers.
namespace {

enum class Kind { Part, System, Staff, Measure, Chunk };

struct Node {
  uint32_t id = 0;
  Kind kind = Kind::Part;
  Node* part = nullptr;
  Node* staff = nullptr;
  Node* system = nullptr;
  Node* parent = nullptr;  // measure of a chunk, chunk of a child
  int value = 0;
};

CScoreObject* Opaque(Node* n) { return reinterpret_cast<CScoreObject*>(n); }
Node* AsNode(CScoreObject* o) { return reinterpret_cast<Node*>(o); }

class FakeScore : public IScorePathResolver {
 public:
  Node* Add(uint32_t id, Kind kind, Node* part = nullptr, Node* staff = nullptr,
            Node* system = nullptr, Node* parent = nullptr) {
    auto n = std::make_unique<Node>();
    *n = Node{id, kind, part, staff, system, parent, 0};
    Node* raw = n.get();
    m_nodes[id] = std::move(n);
    return raw;
  }
  void Remove(uint32_t id) { m_nodes.erase(id); }
  Node* Get(uint32_t id) {
    auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : it->second.get();
  }
  int lookups = 0;

  CScoreObject* FindPartById(uint32_t id) override { return Find(id, Kind::Part, [](Node*) { return true; }); }
  CScoreObject* FindStaffById(CScoreObject* part, uint32_t id) override {
    return Find(id, Kind::Staff, [&](Node* n) { return Opaque(n->part) == part; });
  }
  CScoreObject* FindSystemById(CScoreObject* part, uint32_t id) override {
    return Find(id, Kind::System, [&](Node* n) { return Opaque(n->part) == part; });
  }
  CScoreObject* FindMeasureInSystem(CScoreObject* system, uint32_t id) override {
    return Find(id, Kind::Measure, [&](Node* n) { return Opaque(n->system) == system; });
  }
  CScoreObject* FindMeasureInStaff(CScoreObject* staff, uint32_t id) override {
    return Find(id, Kind::Measure, [&](Node* n) { return Opaque(n->staff) == staff; });
  }
  CScoreObject* FindChunkById(CScoreObject* measure, uint32_t id) override {
    return Find(id, Kind::Chunk, [&](Node* n) { return Opaque(n->parent) == measure; });
  }
  CScoreObject* FindChildById(CScoreObject* chunk, uint32_t id) override {
    return Find(id, Kind::Chunk, [&](Node* n) { return Opaque(n->parent) == chunk; });
  }

 private:
  template <class Pred>
  CScoreObject* Find(uint32_t id, Kind kind, Pred pred) {
    ++lookups;
    Node* n = Get(id);
    return n && n->kind == kind && pred(n) ? Opaque(n) : nullptr;
  }
  std::map<uint32_t, std::unique_ptr<Node>> m_nodes;
};

class FakeDocument : public IUndoDocument {
 public:
  FakeScore score;
  bool hasScore = true;
  int autosaveEdits = 0;
  IScorePathResolver* GetUndoScore() override { return hasScore ? &score : nullptr; }
  IMidiPathResolver* GetUndoMidi() override { return nullptr; }
  void CountAutosaveEdit() override { ++autosaveEdits; }
};

// Fills an operation's path from a measure or chunk node, as the tree's constructors will.
void FillPath(CScoreAtomOperation& op, Node* target) {
  std::vector<Node*> chain;
  for (Node* n = target; n && n->kind == Kind::Chunk; n = n->parent) chain.insert(chain.begin(), n);
  Node* measure = chain.empty() ? target : chain.front()->parent;
  op.SetPathLevel(CScoreAtomOperation::kMeasure, Opaque(measure), measure->id);
  op.SetPathLevel(CScoreAtomOperation::kStaff, Opaque(measure->staff), measure->staff ? measure->staff->id : 0);
  op.SetPathLevel(CScoreAtomOperation::kSystem, Opaque(measure->system), measure->system ? measure->system->id : 0);
  for (size_t i = 0; i < chain.size(); ++i)
    op.SetPathLevel(CScoreAtomOperation::kChunk + static_cast<int>(i), Opaque(chain[i]), chain[i]->id);
  op.SetChunkDepth(static_cast<int32_t>(chain.size()));
  Node* part = measure->staff ? measure->staff->part : measure->system->part;
  op.SetPathLevel(CScoreAtomOperation::kPart, Opaque(part), part->id);
}

int g_liveOps = 0;

// Sets the value of the path's last object; a drag-like class when given a merge kind.
class COpTestValue : public CScoreValueOperation<COpTestValue, int> {
 public:
  COpTestValue(Node* target, int newValue, int32_t mergeKind = 0, int32_t index = 0)
      : CScoreValueOperation(mergeKind, index, target->value, newValue) {
    FillPath(*this, target);
    ++g_liveOps;
  }
  explicit COpTestValue(const Record& r) : CScoreValueOperation(r) { ++g_liveOps; }
  ~COpTestValue() override { --g_liveOps; }

  bool Apply(const int& value) {
    Node* n = AsNode(GetPathObject(CScoreAtomOperation::kMeasure + GetChunkDepth()));
    if (!n) return false;
    n->value = value;
    return true;
  }
};

// Creates a chunk under the recorded id in a measure (the path stops at the measure), and
// its inverse deletes it: the pairing the creation classes follow.
class COpTestChunkDel;
class COpTestChunkIns : public CScoreAtomOperation {
 public:
  COpTestChunkIns(Node* measure, uint32_t newId) {
    FillPath(*this, measure);
    SetPathId(kChunk, newId);  // the id of the object to come
    SetChunkDepth(0);
  }
  COpTestChunkIns(const PathIds& ids, IScorePathResolver* score) {
    SetPathIds(ids);
    SetScore(score);
  }
  bool Execute() override;
  std::unique_ptr<COperation> CreateInverse() const override;
};

class COpTestChunkDel : public CScoreAtomOperation {
 public:
  COpTestChunkDel(const PathIds& ids, IScorePathResolver* score) {
    SetPathIds(ids);
    SetChunkDepth(1);
    SetScore(score);
  }
  bool Execute() override {
    if (!ResolveTarget()) return false;
    static_cast<FakeScore*>(GetScore())->Remove(GetPathId(kChunk));
    return true;
  }
  std::unique_ptr<COperation> CreateInverse() const override {
    return std::make_unique<COpTestChunkIns>(GetPathIds(), GetScore());
  }
};

bool COpTestChunkIns::Execute() {
  if (!ResolveTarget()) return false;
  auto* score = static_cast<FakeScore*>(GetScore());
  if (score->Get(GetPathId(kChunk))) return false;
  score->Add(GetPathId(kChunk), Kind::Chunk, nullptr, nullptr, nullptr,
             AsNode(GetPathObject(kMeasure)));
  return true;
}
std::unique_ptr<COperation> COpTestChunkIns::CreateInverse() const {
  return std::make_unique<COpTestChunkDel>(GetPathIds(), GetScore());
}

// A grid of one part, one staff, one bar column, one measure and chunks 10 to 13, with
// child 20 in chunk 10 and grandchild 30 in child 20.
class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeScore& s = doc.score;
    part = s.Add(1, Kind::Part);
    system = s.Add(2, Kind::System, part);
    staff = s.Add(3, Kind::Staff, part);
    measure = s.Add(4, Kind::Measure, part, staff, system);
    for (uint32_t id = 10; id <= 13; ++id) chunks.push_back(s.Add(id, Kind::Chunk, nullptr, nullptr, nullptr, measure));
    child = s.Add(20, Kind::Chunk, nullptr, nullptr, nullptr, chunks[0]);
    grandchild = s.Add(30, Kind::Chunk, nullptr, nullptr, nullptr, child);
    history.SetDocument(&doc);
  }

  // One step of the given string id with a value change per (node, value).
  void Step(UINT id, std::vector<std::pair<Node*, int>> changes) {
    t.Begin(id);
    for (auto& [node, value] : changes) EXPECT_TRUE(t.Add(std::make_unique<COpTestValue>(node, value)));
    t.End();
  }

  // Declared first, so it checks after the history and the transaction are gone.
  struct LeakCheck {
    LeakCheck() { g_liveOps = 0; }
    ~LeakCheck() { EXPECT_EQ(g_liveOps, 0) << "operations leaked"; }
  } leakCheck;
  FakeDocument doc;
  CUndoHistory history;
  std::atomic<uint32_t> counter{100};
  CUndoTransaction t{&doc, &history, &counter};
  Node* part;
  Node* system;
  Node* staff;
  Node* measure;
  std::vector<Node*> chunks;
  Node* child;
  Node* grandchild;
};

}  // namespace

TEST_F(UndoTest, NestedBeginsMakeOneStepNamedByTheOuterId) {
  EXPECT_NE(t.Begin(44093), nullptr);
  EXPECT_EQ(t.Begin(44004), nullptr);
  EXPECT_TRUE(t.Add(std::make_unique<COpTestValue>(chunks[0], 5)));
  EXPECT_EQ(chunks[0]->value, 5);  // executed at once
  t.End();
  EXPECT_EQ(history.GetStepCount(), 0u);
  t.End();
  ASSERT_EQ(history.GetStepCount(), 1u);
  EXPECT_EQ(history.GetListTexts(CUndoHistory::kCommandUndo), std::vector<std::string>{"Paste"});
  EXPECT_TRUE(history.GetListTexts(CUndoHistory::kCommandRedo).empty());
  EXPECT_TRUE(history.GetListTexts(12345).empty());
  EXPECT_EQ(doc.autosaveEdits, 1);
  EXPECT_FALSE(t.IsOpen());
}

TEST_F(UndoTest, EmptyStepsLeaveNoTrace) {
  t.Begin(44093);
  t.End();
  EXPECT_EQ(history.GetStepCount(), 0u);
  EXPECT_EQ(doc.autosaveEdits, 0);
  EXPECT_EQ(history.Undo(), 0);
  EXPECT_EQ(history.Redo(), 0);
  EXPECT_EQ(doc.autosaveEdits, 0);
}

TEST_F(UndoTest, UndoRedoAndANewStepAfterUndos) {
  Step(1, {{chunks[0], 1}});
  Step(2, {{chunks[0], 2}});
  Step(3, {{chunks[0], 3}});
  EXPECT_EQ(history.Undo(), 1);
  EXPECT_EQ(history.Undo(), 1);
  EXPECT_EQ(chunks[0]->value, 1);
  EXPECT_EQ(history.GetUndoCount(), 1);
  EXPECT_EQ(history.GetRedoCount(), 2);
  EXPECT_EQ(history.GetListTexts(CUndoHistory::kCommandRedo), (std::vector<std::string>{cant::LoadString(2), cant::LoadString(3)}));

  Step(4, {{chunks[1], 4}});
  EXPECT_EQ(history.GetStepCount(), 2u);
  EXPECT_EQ(history.GetUndoCount(), 2);
  EXPECT_FALSE(history.CanRedo());

  // Undoing the first step leaves nothing done; Redo redoes the first step.
  EXPECT_EQ(history.Undo(), 1);
  EXPECT_EQ(history.Undo(), 1);
  EXPECT_EQ(history.Undo(), 0);
  EXPECT_EQ(chunks[0]->value, 0);
  EXPECT_EQ(chunks[1]->value, 0);
  EXPECT_EQ(history.Redo(), 1);
  EXPECT_EQ(chunks[0]->value, 1);
  EXPECT_EQ(chunks[1]->value, 0);
  EXPECT_EQ(doc.autosaveEdits, 4 + 5);  // pushes, then undos and redos that did something

  doc.hasScore = false;  // a document without a score does not auto-save
  history.Undo();
  EXPECT_EQ(doc.autosaveEdits, 9);
}

TEST_F(UndoTest, ListTextsAreCappedAt1000Rows) {
  for (int i = 0; i < 1003; ++i) Step(44093, {{chunks[0], i + 1}});
  struct ListBox : IUndoListBox {
    std::vector<std::string> rows{"stale"};
    void ResetContent() override { rows.clear(); }
    void AddString(const std::string& s) override { rows.push_back(s); }
  } box;
  history.FillListBox(box, CUndoHistory::kCommandUndo);
  EXPECT_EQ(box.rows.size(), 1000u);
  EXPECT_EQ(box.rows.front(), "Paste");
  history.FillListBox(box, 1);
  EXPECT_TRUE(box.rows.empty());
}

TEST_F(UndoTest, InverseOfAStepIsNamedAndRunsBackwards) {
  CMultiOperation step(std::string("Move"));
  auto add = [&](int value) {
    auto op = std::make_unique<COpTestValue>(chunks[0], value);
    op->SetScore(&doc.score);
    op->Execute();
    step.Add(std::move(op));  // kind 0: never merged
  };
  add(1);
  add(2);
  EXPECT_EQ(chunks[0]->value, 2);
  EXPECT_EQ(step.GetCount(), 2u);
  auto inverse = step.CreateInverseStep();
  EXPECT_EQ(inverse->GetName(), "Move - inverted");
  EXPECT_EQ(inverse->GetDescriptionId(), 0u);
  inverse->Execute();
  EXPECT_EQ(chunks[0]->value, 0);  // 2 -> 1, then 1 -> 0
}

TEST_F(UndoTest, DragsMergeIntoOneChainedOperation) {
  const int32_t kind = ScoreMergeKind::kVerticalPosition;
  t.Begin(1);
  ASSERT_TRUE(t.Add(std::make_unique<COpTestValue>(chunks[0], 5, kind)));
  ASSERT_TRUE(t.Add(std::make_unique<COpTestValue>(chunks[0], 9, kind)));
  EXPECT_EQ(t.GetCurrentStep()->GetCount(), 1u);
  auto* op = static_cast<COpTestValue*>(t.GetCurrentStep()->GetAt(0));
  EXPECT_EQ(op->GetOldValue(), 0);
  EXPECT_EQ(op->GetNewValue(), 9);

  // A, B, A: the search runs back through the whole step, so the third joins the first.
  ASSERT_TRUE(t.Add(std::make_unique<COpTestValue>(chunks[1], 3, kind)));
  ASSERT_TRUE(t.Add(std::make_unique<COpTestValue>(chunks[0], 12, kind)));
  EXPECT_EQ(t.GetCurrentStep()->GetCount(), 2u);
  EXPECT_EQ(op->GetNewValue(), 12);

  // Broken chain (changed by other means), another index, another kind, kind 0: kept apart.
  chunks[0]->value = 40;
  ASSERT_TRUE(t.Add(std::make_unique<COpTestValue>(chunks[0], 41, kind)));
  ASSERT_TRUE(t.Add(std::make_unique<COpTestValue>(chunks[0], 42, kind, 1)));
  ASSERT_TRUE(t.Add(std::make_unique<COpTestValue>(chunks[0], 43, ScoreMergeKind::kStemLength)));
  ASSERT_TRUE(t.Add(std::make_unique<COpTestValue>(chunks[0], 44)));
  ASSERT_TRUE(t.Add(std::make_unique<COpTestValue>(chunks[0], 45)));
  EXPECT_EQ(t.GetCurrentStep()->GetCount(), 7u);
  t.End();

  EXPECT_EQ(history.Undo(), 1);
  EXPECT_EQ(chunks[0]->value, 0);
  EXPECT_EQ(chunks[1]->value, 0);
  EXPECT_EQ(history.Redo(), 1);
  EXPECT_EQ(chunks[0]->value, 45);
  EXPECT_EQ(chunks[1]->value, 3);
}

TEST_F(UndoTest, ADragFindsItsPartnerBehindAThousandOtherOperations) {
  const int32_t kind = ScoreMergeKind::kVerticalPosition;
  t.Begin(1);
  ASSERT_TRUE(t.Add(std::make_unique<COpTestValue>(chunks[0], 5, kind)));
  for (int32_t i = 0; i < 1000; ++i) {
    // Others between: the other chunk's changes (one chain) and unmergeable ones.
    ASSERT_TRUE(t.Add(std::make_unique<COpTestValue>(chunks[1], i + 1, kind)));
    ASSERT_TRUE(t.Add(std::make_unique<COpTestValue>(chunks[1], chunks[1]->value)));
  }
  ASSERT_TRUE(t.Add(std::make_unique<COpTestValue>(chunks[0], 6, kind)));
  EXPECT_EQ(t.GetCurrentStep()->GetCount(), 1002u) << "both chains merged, the plain ones kept";
  EXPECT_EQ(static_cast<COpTestValue*>(t.GetCurrentStep()->GetAt(0))->GetNewValue(), 6);
  t.End();
  EXPECT_EQ(history.Undo(), 1);
  EXPECT_EQ(chunks[0]->value, 0);
  EXPECT_EQ(chunks[1]->value, 0);
}

TEST_F(UndoTest, FirstExecutionUsesTheGivenObjectsLaterOnesFindThemById) {
  const int before = doc.score.lookups;
  Step(1, {{grandchild, 7}});
  EXPECT_EQ(doc.score.lookups, before);  // no lookup for the live operation
  EXPECT_EQ(history.Undo(), 1);
  EXPECT_GT(doc.score.lookups, before);
  EXPECT_EQ(grandchild->value, 0);
}

TEST_F(UndoTest, MissingTargetsRefuseAddAndAreSkippedDuringUndo) {
  // An operation whose path names an object that is gone: Execute and Add are false and
  // the transaction frees the refused operation (checked by the live-operation count).
  COpTestValue probe(chunks[3], 1);
  auto record = probe.GetRecord();
  record.score = &doc.score;
  doc.score.Remove(13);
  {
    COpTestValue stale(record);
    EXPECT_FALSE(stale.Execute());
  }
  t.Begin(1);
  EXPECT_FALSE(t.Add(std::make_unique<COpTestValue>(record)));
  EXPECT_FALSE(t.Add(new COpTestValue(record)));
  EXPECT_EQ(g_liveOps, 1);  // only the probe
  t.End();
  EXPECT_EQ(history.GetStepCount(), 0u);
  EXPECT_FALSE(t.Add(std::make_unique<COpTestValue>(chunks[0], 1)));  // no step open

  // In an undo, the failing operation is skipped and the others still run.
  Step(2, {{chunks[0], 5}, {chunks[1], 6}, {chunks[2], 7}});
  doc.score.Remove(11);
  EXPECT_EQ(history.Undo(), 1);
  EXPECT_EQ(chunks[0]->value, 0);
  EXPECT_EQ(chunks[2]->value, 0);
}

TEST_F(UndoTest, RedoRecreatesObjectsUnderTheirIdsForLaterOperations) {
  const uint32_t id = t.NewObjectId();
  EXPECT_EQ(id, 101u);
  t.Begin(1);
  ASSERT_TRUE(t.Add(std::make_unique<COpTestChunkIns>(measure, id)));
  Node* created = doc.score.Get(id);
  ASSERT_NE(created, nullptr);
  ASSERT_TRUE(t.Add(std::make_unique<COpTestValue>(created, 8)));
  t.End();

  EXPECT_EQ(history.Undo(), 1);
  EXPECT_EQ(doc.score.Get(id), nullptr);
  EXPECT_EQ(history.Redo(), 1);
  ASSERT_NE(doc.score.Get(id), nullptr);
  EXPECT_EQ(doc.score.Get(id)->value, 8);  // the new object, found by the recorded id
}

TEST_F(UndoTest, RollbackUndoesTheOpenStep) {
  t.Begin(1);
  t.Begin(2);
  t.Add(std::make_unique<COpTestValue>(chunks[0], 5));
  t.Add(std::make_unique<COpTestValue>(chunks[1], 6));
  t.Rollback();
  EXPECT_EQ(chunks[0]->value, 0);
  EXPECT_EQ(chunks[1]->value, 0);
  EXPECT_EQ(t.GetNesting(), 0);
  EXPECT_EQ(history.GetStepCount(), 0u);
  t.Rollback();  // nothing open: nothing happens
}

TEST_F(UndoTest, UnbalancedEndIsIgnored) {
  t.End();
  EXPECT_EQ(t.GetUnbalancedEndCount(), 1);
  EXPECT_EQ(t.GetNesting(), 0);
  Step(1, {{chunks[0], 2}});
  t.End();
  EXPECT_EQ(t.GetUnbalancedEndCount(), 2);
  EXPECT_EQ(history.GetStepCount(), 1u);
  EXPECT_EQ(chunks[0]->value, 2);
}

TEST_F(UndoTest, TransactionsWithoutHistoryApplyForGoodAndCountTheirOwnIds) {
  CUndoTransaction loading(&doc, nullptr);
  EXPECT_EQ(loading.NewObjectId(), 1u);
  EXPECT_EQ(loading.NewObjectId(), 2u);
  EXPECT_EQ(loading.NewObjectId(), 3u);
  loading.Begin(1);
  loading.Add(std::make_unique<COpTestValue>(chunks[0], 3));
  loading.End();
  EXPECT_EQ(chunks[0]->value, 3);
  EXPECT_EQ(history.GetStepCount(), 0u);
  EXPECT_EQ(counter, 100u);

  // A transaction destroyed with a step open drops the step without leaking it.
  auto open = std::make_unique<CUndoTransaction>(&doc, &history, &counter);
  open->Begin(1);
  open->Add(std::make_unique<COpTestValue>(chunks[0], 4));
  open.reset();
  EXPECT_EQ(history.GetStepCount(), 0u);
  EXPECT_EQ(chunks[0]->value, 4);
}

TEST_F(UndoTest, OverrideScoreReplacesTheDocumentsScore) {
  FakeScore other;
  Node* p = other.Add(1, Kind::Part);
  Node* st = other.Add(3, Kind::Staff, p);
  Node* m = other.Add(4, Kind::Measure, p, st);
  Node* c = other.Add(10, Kind::Chunk, nullptr, nullptr, nullptr, m);
  t.SetOverrideScore(&other);
  COpTestValue probe(c, 0);
  auto rec = probe.GetRecord();  // ids only: resolved in whatever score the op is given
  rec.newValue = 9;
  t.Begin(1);
  EXPECT_TRUE(t.Add(std::make_unique<COpTestValue>(rec)));
  t.End();
  EXPECT_EQ(c->value, 9);
  EXPECT_EQ(chunks[0]->value, 0);
}

TEST_F(UndoTest, ScorePathShapes) {
  struct Probe : CScoreAtomOperation {
    bool Execute() override { return ResolveTarget(); }
    std::unique_ptr<COperation> CreateInverse() const override { return nullptr; }
  };
  Probe p;
  p.SetScore(&doc.score);
  CScoreAtomOperation::PathIds ids{1, 2, 3, 4, 10, 20, 30};
  // Depth 0 ends at the measure even with a chunk id stored.
  p.SetPathIds(ids);
  p.SetChunkDepth(0);
  EXPECT_TRUE(p.Execute());
  EXPECT_EQ(AsNode(p.GetPathObject(3)), measure);
  EXPECT_EQ(p.GetPathObject(4), nullptr);
  // Depth 3 reaches the grandchild.
  p.SetPathIds(ids);
  p.SetChunkDepth(3);
  EXPECT_TRUE(p.Execute());
  EXPECT_EQ(AsNode(p.GetPathObject(6)), grandchild);
  // A zero id ends the chunk walk early.
  p.SetPathIds({1, 2, 3, 4, 10, 0, 30});
  EXPECT_TRUE(p.Execute());
  EXPECT_EQ(AsNode(p.GetPathObject(4)), chunks[0]);
  // Without a bar column the measure is found in the staff.
  p.SetPathIds({1, 0, 3, 4, 0, 0, 0});
  EXPECT_TRUE(p.Execute());
  EXPECT_EQ(AsNode(p.GetPathObject(3)), measure);
  // Neither column nor staff: no measure. A wrong container: not found.
  p.SetPathIds({1, 0, 0, 4, 0, 0, 0});
  EXPECT_FALSE(p.Execute());
  p.SetPathIds({1, 2, 3, 4, 20, 0, 0});
  p.SetChunkDepth(1);
  EXPECT_FALSE(p.Execute());
  // No score: false; part id 0: nothing to resolve.
  p.SetScore(nullptr);
  p.SetPathIds(ids);
  EXPECT_FALSE(p.Execute());
  p.SetPathIds({});
  p.SetScore(&doc.score);
  EXPECT_TRUE(p.Execute());

  // Same target needs equal non-zero kinds and all seven ids.
  COpTestValue a(chunks[0], 1, 5), b(chunks[0], 2, 5), c(chunks[1], 2, 5), d(chunks[0], 2, 0);
  EXPECT_TRUE(a.IsSameTarget(b));
  EXPECT_FALSE(a.IsSameTarget(c));
  EXPECT_FALSE(d.IsSameTarget(d));
}

TEST(MidiPath, ShapesAndDepths) {
  struct Midi : IMidiPathResolver {
    int part = 1, track = 2, system = 3, measure = 4, event = 5;
    void* FindPartById(uint32_t id) override { return id == 1 ? &part : nullptr; }
    void* FindTrackById(void* p, uint32_t id) override { return p == &part && id == 2 ? &track : nullptr; }
    void* FindSystemById(void* p, uint32_t id) override { return p == &part && id == 3 ? &system : nullptr; }
    void* FindMeasureInSystem(void* s, uint32_t id) override { return s == &system && id == 4 ? &measure : nullptr; }
    void* FindMeasureInTrack(void* t, uint32_t id) override { return t == &track && id == 4 ? &measure : nullptr; }
    void* FindEventById(void* m, uint32_t id) override { return m == &measure && id == 5 ? &event : nullptr; }
  } midi;
  struct Probe : CMidiAtomOperation {
    bool Execute() override { return ResolveTarget(); }
    std::unique_ptr<COperation> CreateInverse() const override { return nullptr; }
  } p;
  p.SetMidi(&midi);
  p.GetPathIds() = {1, 3, 2, 4, 5};
  EXPECT_TRUE(p.Execute());
  EXPECT_EQ(p.GetPathObject(4), &midi.event);
  p.GetPathIds() = {1, 3, 2, 4, 0};  // event id 0 ends at the measure
  EXPECT_TRUE(p.Execute());
  EXPECT_EQ(p.GetPathObject(3), &midi.measure);
  EXPECT_EQ(p.GetPathObject(4), nullptr);
  p.GetPathIds() = {1, 0, 2, 4, 0};  // no system: the measure is found in the track
  EXPECT_TRUE(p.Execute());
  p.GetPathIds() = {1, 3, 2, 4, 9};
  EXPECT_FALSE(p.Execute());
  p.SetDepth(3);  // the event level is not used
  EXPECT_TRUE(p.Execute());
  p.SetDepth(-1);
  EXPECT_TRUE(p.Execute());
  p.SetMidi(nullptr);
  EXPECT_FALSE(p.Execute());
}

TEST(ScoreOperationCatalogue, CreatesOnlyRegisteredTagsOfTheFormat) {
  ScoreOperationCatalogue::ClearForTests();
  static int made = 0;
  auto creator = [](uint32_t id, int32_t arg) -> CScoreObject* {
    made = static_cast<int>(id) + arg;
    return reinterpret_cast<CScoreObject*>(&made);
  };
  EXPECT_FALSE(ScoreOperationCatalogue::RegisterChunkCreator(ruz::MakeTag("zzzz"), creator));
  EXPECT_EQ(ScoreOperationCatalogue::CreateChunk(ruz::MakeTag("brth"), 5, 1), nullptr);
  EXPECT_TRUE(ScoreOperationCatalogue::RegisterChunkCreator(ruz::MakeTag("brth"), creator));
  EXPECT_TRUE(ScoreOperationCatalogue::HasChunkCreator(ruz::MakeTag("brth")));
  EXPECT_NE(ScoreOperationCatalogue::CreateChunk(ruz::MakeTag("brth"), 5, 1), nullptr);
  EXPECT_EQ(made, 6);
  ScoreOperationCatalogue::ClearForTests();
}

// Every tag of the format at once, two creators alternating, then swapped, then cleared: each
// tag answers with the creator registered last for it (none after clearing), whatever the
// tags' places in the catalogue.
TEST(ScoreOperationCatalogue, KeepsTheLatestCreatorOfEveryTag) {
  static int first = 0, second = 0;
  const ScoreOperationCatalogue::ChunkCreator creators[2] = {
      [](uint32_t, int32_t) -> CScoreObject* { return reinterpret_cast<CScoreObject*>(&first); },
      [](uint32_t, int32_t) -> CScoreObject* { return reinterpret_cast<CScoreObject*>(&second); }};
  const void* made[2] = {&first, &second};
  const std::vector<uint32_t>& tags = RuzObjectTable::KnownTags();
  ASSERT_GT(tags.size(), 40u);
  ScoreOperationCatalogue::ClearForTests();
  for (const int swap : {0, 1}) {
    for (size_t i = 0; i < tags.size(); ++i)
      ASSERT_TRUE(ScoreOperationCatalogue::RegisterChunkCreator(tags[i], creators[(i + swap) % 2]));
    for (size_t i = 0; i < tags.size(); ++i) {
      EXPECT_TRUE(ScoreOperationCatalogue::HasChunkCreator(tags[i]));
      EXPECT_EQ(ScoreOperationCatalogue::CreateChunk(tags[i], 1, 0), made[(i + swap) % 2]) << i;
    }
  }
  ScoreOperationCatalogue::ClearForTests();
  for (const uint32_t tag : tags) {
    EXPECT_FALSE(ScoreOperationCatalogue::HasChunkCreator(tag));
    EXPECT_EQ(ScoreOperationCatalogue::CreateChunk(tag, 1, 0), nullptr);
  }
  EXPECT_EQ(ScoreOperationCatalogue::CreateChunk(0, 1, 0), nullptr);
}
