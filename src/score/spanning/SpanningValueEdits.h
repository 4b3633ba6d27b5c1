#pragma once
// Recorded value changes of the performing marks (dynamics ranges, tempo changes, trills,
// tremolos) and of the marks' own words. Filled by the undo catalogue; each returns the
// operation, ready for CUndoTransaction::Add, or null when it cannot be built.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CLongChunkData;
class CScoreObject;
class COperation;
class CUndoTransaction;

class ISpanningValueOperationFactory {
 public:
  virtual ~ISpanningValueOperationFactory() = default;
  // A dynamics range's begin and end velocities.
  virtual std::unique_ptr<COperation> DynamicsBeginEndVelocity(CLongChunkData& mark, int32_t begin, int32_t end) = 0;
  // A tempo change's begin and end percentages.
  virtual std::unique_ptr<COperation> AccelBeginEndValues(CLongChunkData& mark, int32_t begin, int32_t end) = 0;
  virtual std::unique_ptr<COperation> TrillChangeValue(CLongChunkData& trill, int32_t value) = 0;
  virtual std::unique_ptr<COperation> TrillChangeAccidental(CLongChunkData& trill, int32_t accidental) = 0;
  // The word shown instead of the standard one (empty: the standard word).
  virtual std::unique_ptr<COperation> UncommonName(CLongChunkData& mark, const std::string& text) = 0;
};
ISpanningValueOperationFactory* GetSpanningValueOperationFactory();
void SetSpanningValueOperationFactory(ISpanningValueOperationFactory* factory);

namespace spanning {
// A value change in a step of its own (named by the string id): recorded through the
// factory's operation when there is a transaction and a factory, else applied at once.
// Answers whether the change was made.
bool ChangeInStep(CUndoTransaction* transaction, uint32_t stepText,
                  const std::function<std::unique_ptr<COperation>(ISpanningValueOperationFactory&)>& operation,
                  const std::function<void()>& apply);
// The mark's word: recorded with history, else set at once.
bool ChangeUncommonName(CUndoTransaction* transaction, CLongChunkData& mark, const std::string& text);
// A glissando's note, a tremolo's stem or a pedal's step joins (or leaves) its mark, whose pieces are then
// rebuilt; false for other marks and members, and for a third end.
bool JoinLinkedMember(CLongChunkData* mark, CScoreObject* member, bool join);
// An internal setting of the application, or the fallback when there is no such setting.
int32_t InternalSetting(uint32_t id, int32_t fallback);
}  // namespace spanning
