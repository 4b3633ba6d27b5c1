#pragma once
// Score operations address their target by a path of seven object ids:
//   0 part, 1 bar column (CSystem), 2 staff, 3 measure, 4 chunk, 5 child chunk, 6 grandchild
// (0 = level not used), resolved through the score on every execution.
#include <array>
#include <typeinfo>
#include <cstdint>
#include <memory>

#include "undo/Operation.h"

class CScoreObject;

// The lookups the path resolver needs of the score tree. The score (CScore) implements it;
// each function is the tree's own lookup named beside it. Objects pass through as
// CScoreObject pointers; a null result means "not found".
class IScorePathResolver {
 public:
  virtual ~IScorePathResolver() = default;
  virtual CScoreObject* FindPartById(uint32_t id) = 0;                          // CScore::FindPartById
  virtual CScoreObject* FindStaffById(CScoreObject* part, uint32_t id) = 0;      // CPart::FindStaffById
  virtual CScoreObject* FindSystemById(CScoreObject* part, uint32_t id) = 0;     // CPart::FindSystemById
  virtual CScoreObject* FindMeasureInSystem(CScoreObject* system, uint32_t id) = 0;  // CSystem::FindMeasureById
  virtual CScoreObject* FindMeasureInStaff(CScoreObject* staff, uint32_t id) = 0;    // CStaff::FindMeasureById
  virtual CScoreObject* FindChunkById(CScoreObject* measure, uint32_t id) = 0;   // CMeasure::FindChunkById
  virtual CScoreObject* FindChildById(CScoreObject* chunk, uint32_t id) = 0;     // CChunk::FindChildById
};

// Merge kinds of the score operations (drags). Operations of different kinds never merge.
namespace ScoreMergeKind {
constexpr int32_t kNone = 0;
constexpr int32_t kMeasureChunkPosition = 1;  // COpMeasureChunkMove
constexpr int32_t kSystemWidth = 2;           // COpSystemResize
constexpr int32_t kStemLength = 4;            // COpStemHeight
constexpr int32_t kVerticalPosition = 5;      // COpRestBasePitch, COpMeasureChunkSimplePosPitch, COpLongChunkBasePitchEx
constexpr int32_t kPoint = 6;                 // COpJumpSymbolPos, COpArcChangePoint, COpBeamPitchEx
constexpr int32_t kLongChunkProperty = 7;     // COpLongChunkProperty
constexpr int32_t kNoteParam = 8;             // COpNoteParam
}  // namespace ScoreMergeKind

class CScoreAtomOperation : public CAtomOperation {
 public:
  static constexpr int kLevels = 7;
  enum Level { kPart = 0, kSystem = 1, kStaff = 2, kMeasure = 3, kChunk = 4, kChild = 5, kGrandchild = 6 };
  using PathIds = std::array<uint32_t, kLevels>;
  using PathObjects = std::array<CScoreObject*, kLevels>;

  using CAtomOperation::CAtomOperation;

  void ResetTarget() override { m_resolved = false; }
  void SetContext(IUndoDocument* document) override;
  // Same non-zero merge kind, a score operation, and all seven path ids equal.
  bool IsSameTarget(const CAtomOperation& other) const override;

  // --- Building paths from live objects ----------------------------------------------------
  // A level's id and object; a null object clears both. On the operation's own path,
  // setting the part (level 0) also marks the path resolved, so the first Execute works on
  // the very objects given.
  static void SetPathLevel(int level, CScoreObject* object, uint32_t id, PathIds& ids,
                           PathObjects& objects);
  void SetPathLevel(int level, CScoreObject* object, uint32_t id);

  // The same for objects of the score tree, which answer GetObjectId(); the bar column and
  // the staff answer GetPart(), the measure GetStaff() and GetSystem().
  template <class T>
  static void SetPathLevel(int level, T* object, PathIds& ids, PathObjects& objects) {
    SetPathLevel(level, object, object ? object->GetObjectId() : 0, ids, objects);
  }
  template <class T>
  void SetPathLevel(int level, T* object) {
    SetPathLevel(level, object, object ? object->GetObjectId() : 0);
  }
  template <class TPart>
  static void SetPathPart(TPart* part, PathIds& ids, PathObjects& objects) {
    SetPathLevel(kPart, part, ids, objects);
  }
  template <class TSystem>
  static void SetPathSystem(TSystem* system, PathIds& ids, PathObjects& objects, bool withPart) {
    SetPathLevel(kSystem, system, ids, objects);
    if (withPart && system) SetPathLevel(kPart, system->GetPart(), ids, objects);
  }
  template <class TStaff>
  static void SetPathStaff(TStaff* staff, PathIds& ids, PathObjects& objects) {
    SetPathLevel(kStaff, staff, ids, objects);
    if (staff) SetPathLevel(kPart, staff->GetPart(), ids, objects);
  }
  template <class TMeasure>
  static void SetPathMeasure(TMeasure* measure, PathIds& ids, PathObjects& objects) {
    SetPathLevel(kMeasure, measure, ids, objects);
    if (!measure) return;
    auto* staff = measure->GetStaff();
    SetPathLevel(kStaff, staff, ids, objects);
    if (staff) SetPathLevel(kPart, staff->GetPart(), ids, objects);
    SetPathLevel(kSystem, measure->GetSystem(), ids, objects);
  }
  // Own-path forms of the four setters above.
  template <class TPart>
  void SetPathPart(TPart* part) { SetPathPart(part, m_ids, m_objects); MarkResolvedIfPart(); }
  template <class TSystem>
  void SetPathSystem(TSystem* system, bool withPart) {
    SetPathSystem(system, m_ids, m_objects, withPart);
    MarkResolvedIfPart();
  }
  template <class TStaff>
  void SetPathStaff(TStaff* staff) { SetPathStaff(staff, m_ids, m_objects); MarkResolvedIfPart(); }
  template <class TMeasure>
  void SetPathMeasure(TMeasure* measure) {
    SetPathMeasure(measure, m_ids, m_objects);
    MarkResolvedIfPart();
  }

  // --- Resolving ---------------------------------------------------------------------------
  // Finds every used level of the path in the score, filling objects as it goes, following
  // this operation's chunk depth. True when every used level was found.
  bool ResolvePath(IScorePathResolver* score, const PathIds& ids, PathObjects& objects) const;
  // Resolves the operation's own path unless it is marked resolved; stores the outcome.
  bool ResolveTarget();

  // Only the id of a level, for an object that does not exist yet (creation operations
  // record the new object's id below the level their path resolves to).
  void SetPathId(int level, uint32_t id) {
    if (level >= 0 && level < kLevels) {
      m_ids[level] = id;
      m_objects[level] = nullptr;
    }
  }
  uint32_t GetPathId(int level) const { return m_ids[level]; }
  CScoreObject* GetPathObject(int level) const { return m_objects[level]; }
  const PathIds& GetPathIds() const { return m_ids; }
  void SetPathIds(const PathIds& ids) { m_ids = ids; m_objects.fill(nullptr); m_resolved = false; }
  bool IsResolved() const { return m_resolved; }
  // How many chunk levels (4, 5, 6) the resolver follows: 0 ends at the measure.
  int32_t GetChunkDepth() const { return m_chunkDepth; }
  void SetChunkDepth(int32_t depth) { m_chunkDepth = depth < 0 ? 0 : (depth > 3 ? 3 : depth); }
  IScorePathResolver* GetScore() const { return m_score; }
  void SetScore(IScorePathResolver* score) { m_score = score; }

 private:
  void MarkResolvedIfPart() {
    if (m_objects[kPart]) m_resolved = true;
  }

  PathIds m_ids{};
  PathObjects m_objects{};
  bool m_resolved = false;
  IScorePathResolver* m_score = nullptr;
  int32_t m_chunkDepth = 0;
};

// The common form of the many classes that set one value of one object: old and new value,
// an index or selector (which parameter, which point), the path, and a merge kind. Its
// inverse is the same class with old and new exchanged, built from the record alone; two
// operations of a non-zero merge kind on the same target and index merge when they chain
// (the older one's new value is the newer one's old value).
//
// Derived provides:
//   explicit Derived(const Record& record);   // the record constructor
//   bool Apply(const Value& value);           // makes the change on the resolved target
template <class Derived, class Value>
class CScoreValueOperation : public CScoreAtomOperation {
 public:
  struct Record {
    PathIds ids{};
    int32_t chunkDepth = 0;
    int32_t index = 0;
    Value oldValue{};
    Value newValue{};
    int32_t mergeKind = 0;
    IScorePathResolver* score = nullptr;
  };

  const Value& GetOldValue() const { return m_old; }
  const Value& GetNewValue() const { return m_new; }
  int32_t GetIndex() const { return m_index; }

  Record GetRecord() const {
    return Record{GetPathIds(), GetChunkDepth(), m_index, m_old, m_new, GetMergeKind(), GetScore()};
  }

  std::unique_ptr<COperation> CreateInverse() const override {
    Record r = GetRecord();
    std::swap(r.oldValue, r.newValue);
    return std::make_unique<Derived>(r);
  }

  bool Execute() override {
    if (!ResolveTarget()) return false;
    return static_cast<Derived*>(this)->Apply(m_new);
  }

  bool CanMergeWith(const COperation& next) const override {
    const auto* other = dynamic_cast<const Derived*>(&next);
    return other && GetMergeKind() != 0 && IsSameTarget(*other) && other->m_index == m_index &&
           m_new == other->m_old;
  }

  bool GetMergeKey(size_t& key) const override {
    // The class, the merge kind, the path and the value slot.
    key = typeid(Derived).hash_code() ^ (size_t(uint32_t(GetMergeKind())) * 0x9E3779B97F4A7C15ull);
    for (uint32_t id : GetPathIds()) key = (key ^ id) * 0x100000001B3ull;
    key = (key ^ size_t(uint32_t(m_index))) * 0x100000001B3ull;
    return true;
  }

  bool MergeWith(COperation& next) override {
    if (!CanMergeWith(next)) return false;
    m_new = static_cast<const Derived&>(next).m_new;
    return true;
  }

 protected:
  // The live form: the derived constructor fills the path with the setters, then the values.
  CScoreValueOperation(int32_t mergeKind, int32_t index, Value oldValue, Value newValue)
      : m_index(index), m_old(std::move(oldValue)), m_new(std::move(newValue)) {
    SetMergeKind(mergeKind);
  }
  // The record form (resolved flag clear).
  explicit CScoreValueOperation(const Record& r) : m_index(r.index), m_old(r.oldValue), m_new(r.newValue) {
    SetMergeKind(r.mergeKind);
    SetPathIds(r.ids);
    SetChunkDepth(r.chunkDepth);
    SetScore(r.score);
  }

 private:
  int32_t m_index;
  Value m_old;
  Value m_new;
};
