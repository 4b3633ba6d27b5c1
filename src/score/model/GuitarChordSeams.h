#pragma once
// The undo operations that make, delete and change guitar chord symbols. The undo library
// installs its factory; until then the chunks change themselves directly and record nothing.
#include <cstdint>
#include <memory>

class COperation;
class IChunkMeasure;
class CGuitarChordChunk;
struct CGuitarChunkData;

class IGuitarChordOperationFactory {
 public:
  virtual ~IGuitarChordOperationFactory() = default;
  // COpGuitarChordChunkIns: an empty chord with the id at the position of the measure.
  virtual std::unique_ptr<COperation> GuitarChordIns(IChunkMeasure& measure, uint32_t id, int32_t position) = 0;
  // COpGuitarChordChunkDel.
  virtual std::unique_ptr<COperation> GuitarChordDel(CGuitarChordChunk& chord) = 0;
  // COpGuitarChordChunkChange: the whole chord record and the appearance override.
  virtual std::unique_ptr<COperation> GuitarChordChange(CGuitarChordChunk& chord, const CGuitarChunkData& data,
                                                        int32_t appearance) = 0;
};
IGuitarChordOperationFactory* GetGuitarChordOperationFactory();
void SetGuitarChordOperationFactory(IGuitarChordOperationFactory* factory);
