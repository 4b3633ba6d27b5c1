#pragma once
// The one place where the score-object classes make themselves known to the operations that
// create objects by tag (COpMeasureChunkIns, COpSimpleMeasureChunkIns, COpLongChunkCreate,
// COpLongChunkEndCreate, COpStemIns and their direct-apply functions). A creation
// operation whose tag has no creator here creates nothing and reports false.
//
// Each library of score objects registers its classes once at start-up, e.g.
//   ScoreOperationCatalogue::RegisterChunkCreator(ruz::MakeTag("brth"),
//       [](uint32_t id, int32_t) -> CScoreObject* { return new CBreathChunk(id); });
#include <cstdint>
#include <mutex>

class CScoreObject;

class ScoreOperationCatalogue {
 public:
  // Makes a bare object of the class with the given id; `argument` is the creating
  // operation's subtype, kind, value or duration code, as the class's constructor takes it.
  using ChunkCreator = CScoreObject* (*)(uint32_t id, int32_t argument);

  // All of these may be called from any thread; creating and asking take no lock.

  // Enters the creator of a tag (a record tag of the score file format). False for a tag
  // outside the format or a null creator. A later registration replaces an earlier one.
  static bool RegisterChunkCreator(uint32_t tag, ChunkCreator creator);
  // A new object for the tag, or null when no class is registered under it.
  static CScoreObject* CreateChunk(uint32_t tag, uint32_t id, int32_t argument);
  static bool HasChunkCreator(uint32_t tag);
  // Removes every creator (tests).
  static void ClearForTests();

 private:
  // Held while registering and clearing.
  static std::mutex& Mutex();
};
