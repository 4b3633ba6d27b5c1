#pragma once
// The undo operations that change lyrics, text blocks and the marks of a bar (dynamics
// volume, arpeggios). The undo library installs its factory; until then the
// objects change themselves directly and record nothing.
#include <cstdint>
#include <memory>

class COperation;
class CUndoTransaction;
class CVerticalEventChunk;
class CLyricSyllable;
class CTextChunk;
class CTextLines;
class CDynaSymbolChunk;
class CArpeggioChunk;

class ITextMarkOperationFactory {
 public:
  virtual ~ITextMarkOperationFactory() = default;
  // COpVeLyric: one verse's syllable of a vertical event.
  virtual std::unique_ptr<COperation> VeLyric(CVerticalEventChunk& event, int32_t verse,
                                              const CLyricSyllable& syllable) = 0;
  // COpTextChangeData: a text block's lines and style.
  virtual std::unique_ptr<COperation> TextChangeData(CTextChunk& text, const CTextLines& lines) = 0;
  // COpDynamicsSymbolVolume: a dynamics mark's volume.
  virtual std::unique_ptr<COperation> DynamicsSymbolVolume(CDynaSymbolChunk& mark, int32_t volume) = 0;
  // The arpeggio operations: a new arpeggio with the id before the event, its deletion, the
  // link between an arpeggio and the one below it, its covered range and its spread.
  virtual std::unique_ptr<COperation> ArpeggioIns(CVerticalEventChunk& event, uint32_t id, int32_t direction) = 0;
  virtual std::unique_ptr<COperation> ArpeggioDel(CArpeggioChunk& arpeggio) = 0;
  virtual std::unique_ptr<COperation> ArpeggioConnect(CArpeggioChunk& upper, CArpeggioChunk& lower, bool connect) = 0;
  virtual std::unique_ptr<COperation> ArpeggioChangePitches(CArpeggioChunk& arpeggio, int32_t top, int32_t bottom) = 0;
  virtual std::unique_ptr<COperation> ArpeggioProperty(CArpeggioChunk& arpeggio, int32_t spread) = 0;
};
ITextMarkOperationFactory* GetTextMarkOperationFactory();
void SetTextMarkOperationFactory(ITextMarkOperationFactory* factory);

namespace score_model {
// Builds the operation with `make(factory)` and adds it to the open step. False, and nothing
// changed, without an open step, without factory or when nothing was built.
template <class Make>
bool AddTextMarkOperation(CUndoTransaction* transaction, Make make);
}  // namespace score_model

#include "undo/UndoTransaction.h"

template <class Make>
bool score_model::AddTextMarkOperation(CUndoTransaction* transaction, Make make) {
  if (!transaction || !transaction->IsOpen()) return false;
  ITextMarkOperationFactory* factory = GetTextMarkOperationFactory();
  if (!factory) return false;
  std::unique_ptr<COperation> operation = make(*factory);
  return operation && transaction->Add(std::move(operation));
}
