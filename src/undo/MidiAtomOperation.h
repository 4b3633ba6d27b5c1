#pragma once
// MIDI operations address their target in the MIDI model by five ids:
//   0 MIDI part, 1 MIDI system, 2 track, 3 MIDI measure, 4 event
// resolved through the model on every execution.
#include <array>
#include <cstdint>

#include "undo/Operation.h"

// The lookups the path resolver needs of the MIDI model. The MIDI model (CMidi) implements
// it; each function is the model's lookup named beside it. The objects of the MIDI model
// have no common base here, so they pass through as untyped pointers that the concrete
// operations cast back to the level's class. Null means "not found".
class IMidiPathResolver {
 public:
  virtual ~IMidiPathResolver() = default;
  virtual void* FindPartById(uint32_t id) = 0;                      // CMidi::FindPartById
  virtual void* FindTrackById(void* part, uint32_t id) = 0;         // CMidiPart::FindTrackById
  virtual void* FindSystemById(void* part, uint32_t id) = 0;        // CMidiPart::FindSystemById
  virtual void* FindMeasureInSystem(void* system, uint32_t id) = 0; // CMidiSystem::FindMeasureById
  virtual void* FindMeasureInTrack(void* track, uint32_t id) = 0;   // CMidiTrack::FindMeasureById
  virtual void* FindEventById(void* measure, uint32_t id) = 0;      // CMidiMeasure::FindEventById
};

class CMidiAtomOperation : public CAtomOperation {
 public:
  static constexpr int kLevels = 5;
  enum Level { kPart = 0, kSystem = 1, kTrack = 2, kMeasure = 3, kEvent = 4 };
  using PathIds = std::array<uint32_t, kLevels>;
  using PathObjects = std::array<void*, kLevels>;

  using CAtomOperation::CAtomOperation;

  void SetContext(IUndoDocument* document) override;
  bool IsSameTarget(const CAtomOperation& other) const override;

  // Path building from live objects of the MIDI model (ids only). The objects answer
  // GetObjectId(); a system and a track answer GetPart(), a measure GetTrack() and
  // GetSystem().
  static void SetPathId(int level, uint32_t id, PathIds& ids) {
    if (level >= 0 && level < kLevels) ids[level] = id;
  }
  template <class TPart>
  static void SetPathPart(TPart* part, PathIds& ids) {
    SetPathId(kPart, part ? part->GetObjectId() : 0, ids);
  }
  template <class TSystem>
  static void SetPathSystem(TSystem* system, PathIds& ids, bool withPart) {
    SetPathId(kSystem, system ? system->GetObjectId() : 0, ids);
    if (withPart && system) SetPathPart(system->GetPart(), ids);
  }
  template <class TTrack>
  static void SetPathTrack(TTrack* track, PathIds& ids) {
    SetPathId(kTrack, track ? track->GetObjectId() : 0, ids);
    if (track) SetPathPart(track->GetPart(), ids);
  }
  template <class TMeasure>
  static void SetPathMeasure(TMeasure* measure, PathIds& ids) {
    SetPathId(kMeasure, measure ? measure->GetObjectId() : 0, ids);
    if (!measure) return;
    SetPathTrack(measure->GetTrack(), ids);
    SetPathSystem(measure->GetSystem(), ids, false);
  }

  // Finds every used level (down to the depth) in the model; true when all were found.
  bool ResolvePath(IMidiPathResolver* midi, const PathIds& ids, PathObjects& objects) const;
  bool ResolveTarget() { return ResolvePath(m_midi, m_ids, m_objects); }

  PathIds& GetPathIds() { return m_ids; }
  const PathIds& GetPathIds() const { return m_ids; }
  void* GetPathObject(int level) const { return m_objects[level]; }
  // The deepest level the path uses (4 by default; below 0: no path).
  int32_t GetDepth() const { return m_depth; }
  void SetDepth(int32_t depth) { m_depth = depth; }
  IMidiPathResolver* GetMidi() const { return m_midi; }
  void SetMidi(IMidiPathResolver* midi) { m_midi = midi; }

 private:
  PathIds m_ids{};
  PathObjects m_objects{};
  IMidiPathResolver* m_midi = nullptr;
  int32_t m_depth = 4;
};
