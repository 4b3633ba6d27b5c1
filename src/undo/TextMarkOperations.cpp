#include "undo/TextMarkOperations.h"

#include "score/model/MarkChunks.h"
#include "score/model/TextMarkSeams.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/ScoreOperationPaths.h"

COpVeLyric::COpVeLyric(CVerticalEventChunk& event, int32_t verse, const CLyricSyllable& syllable)
    : CScoreValueOperation(ScoreMergeKind::kNone, verse, event.GetLyric(verse), syllable) {
  undo_paths::FillMeasureChunk(*this, event);
  SetChunkDepth(1);
}

bool COpVeLyric::Apply(const CLyricSyllable& syllable) {
  auto* event = dynamic_cast<CVerticalEventChunk*>(GetPathObject(kChunk));
  if (!event) return false;
  event->SetLyric(GetIndex(), syllable);
  return true;
}

COpTextChangeData::COpTextChangeData(CTextChunk& text, const CTextLines& lines)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, text.GetTextData(), lines) {
  undo_paths::FillMeasureChunk(*this, text);
  SetChunkDepth(1);
}

bool COpTextChangeData::Apply(const CTextLines& lines) {
  auto* text = dynamic_cast<CTextChunk*>(GetPathObject(kChunk));
  if (!text) return false;
  text->SetLines(lines);
  return true;
}

COpDynamicsSymbolVolume::COpDynamicsSymbolVolume(CDynaSymbolChunk& mark, int32_t volume)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, mark.GetVolume(), volume) {
  undo_paths::FillMeasureChunk(*this, mark);
  SetChunkDepth(1);
}

bool COpDynamicsSymbolVolume::Apply(const int32_t& volume) {
  auto* mark = dynamic_cast<CDynaSymbolChunk*>(GetPathObject(kChunk));
  if (!mark) return false;
  mark->SetVolume(volume);
  return true;
}

namespace {

class TextMarkOperationFactory final : public ITextMarkOperationFactory {
 public:
  std::unique_ptr<COperation> VeLyric(CVerticalEventChunk& event, int32_t verse,
                                      const CLyricSyllable& syllable) override {
    return std::make_unique<COpVeLyric>(event, verse, syllable);
  }
  std::unique_ptr<COperation> TextChangeData(CTextChunk& text, const CTextLines& lines) override {
    return std::make_unique<COpTextChangeData>(text, lines);
  }
  std::unique_ptr<COperation> DynamicsSymbolVolume(CDynaSymbolChunk& mark, int32_t volume) override {
    return std::make_unique<COpDynamicsSymbolVolume>(mark, volume);
  }
};

}  // namespace

void InstallTextMarkOperations() {
  static TextMarkOperationFactory factory;
  SetTextMarkOperationFactory(&factory);
}
