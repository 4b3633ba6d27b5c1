#include "midi/events/MidiModelOperations.h"
#include "score/model/DurationChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/MeasureChunkOperations.h"
#include "undo/NoteOperations.h"
#include "undo/ScoreOperationPaths.h"
#include "undo/UndoOperations.h"

namespace {

class ChunkOperationFactory final : public IChunkOperationFactory {
 public:
  std::unique_ptr<COperation> MeasureChunkMove(CMeasureChunk& chunk, int32_t position) override {
    return std::make_unique<COpMeasureChunkMove>(chunk, position);
  }
  std::unique_ptr<COperation> MeasureChunkChangeMeasure(CMeasureChunk& chunk, IChunkMeasure& to) override {
    CMeasure* measure = undo_paths::AsMeasure(&to);
    if (!measure) return nullptr;
    return std::make_unique<COpMeasureChunkChangeMeasure>(chunk, *measure);
  }
  std::unique_ptr<COperation> MeasureChunkDel(CMeasureChunk& chunk) override {
    return std::make_unique<COpMeasureChunkDel>(chunk);
  }
  std::unique_ptr<COperation> HideChunk(CChunk& chunk, bool hidden) override {
    if (auto* measureChunk = dynamic_cast<CMeasureChunk*>(&chunk))
      return std::make_unique<COpHideChunk>(*measureChunk, hidden);
    if (auto* duration = dynamic_cast<CDurationChunk*>(&chunk))
      return std::make_unique<COpHideDurationChunk>(*duration, hidden);
    return nullptr;
  }
  std::unique_ptr<COperation> MeasureChunkSimplePosPitch(CMeasureSimplePosChunk& chunk, uint32_t placement) override {
    return std::make_unique<COpMeasureChunkSimplePosPitch>(chunk, placement);
  }
  std::unique_ptr<COperation> MeasureChunkSetUncommonName(CMeasureChunk& chunk, const std::string& text) override {
    return std::make_unique<COpMeasureChunkSetUncommonName>(chunk, text);
  }
  std::unique_ptr<COperation> StemParamChg(CDurationChunk& chunk, int32_t index, int32_t value) override {
    return std::make_unique<COpStemParamChg>(chunk, index, value);
  }
  std::unique_ptr<COperation> DurationChunkVoice(CDurationChunk& chunk, int32_t voice) override {
    return std::make_unique<COpDurationChunkVoice>(chunk, voice);
  }
  std::unique_ptr<COperation> DurationChunkPermanentVoice(CDurationChunk& chunk, int32_t voice) override {
    return std::make_unique<COpDurationChunkPermanentVoice>(chunk, voice);
  }
  std::unique_ptr<COperation> DurationChunkChangeVe(CDurationChunk& chunk, CVerticalEventChunk& event,
                                                    int32_t slot) override {
    return std::make_unique<COpDurationChunkChangeVe>(chunk, event, slot);
  }
  std::unique_ptr<COperation> HideDurationChunk(CDurationChunk& chunk, bool hidden) override {
    return std::make_unique<COpHideDurationChunk>(chunk, hidden);
  }
  std::unique_ptr<COperation> VeReorderVoices(CVerticalEventChunk& event, const int32_t order[4]) override {
    return std::make_unique<COpVeReorderVoices>(event, order);
  }
};

}  // namespace

void InstallUndoOperations() {
  static ChunkOperationFactory chunks;
  SetChunkOperationFactory(&chunks);
  InstallMidiOperationFactory();
}
