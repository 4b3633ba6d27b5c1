#include "midi/events/MidiModelOperations.h"
#include "score/model/DurationChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/VerticalEventChunk.h"
#include "score/model/ClefChunk.h"
#include "score/model/NoteChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/ScoreOperations.h"
#include "score/tree/TreeOperations.h"
#include "undo/GridOperations.h"
#include "undo/MeasureChunkOperations.h"
#include "undo/ScorePartOperations.h"
#include "undo/SignatureOperations.h"
#include "undo/SpanningOperations.h"
#include "score/spanning/ArcChunk.h"
#include "score/spanning/LongChunk.h"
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
    if (auto* clef = dynamic_cast<CClefChunk*>(&chunk)) return std::make_unique<COpClefDel>(*clef);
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
  std::unique_ptr<COperation> ClefChg(CClefChunk& clef, int32_t kind) override {
    return std::make_unique<COpClefChg>(clef, kind);
  }
  std::unique_ptr<COperation> NoteDel(CNoteBaseChunk& note) override { return std::make_unique<COpNoteDel>(note); }
  std::unique_ptr<COperation> StemDel(CDurationChunk& chunk) override {
    if (!chunk.GetVerticalEvent()) return nullptr;
    return std::make_unique<COpStemDel>(chunk);
  }
};

class TreeOperationFactory final : public ITreeOperationFactory {
 public:
  std::unique_ptr<COperation> MeasureParam(CMeasure& measure, int32_t index, int32_t value) override {
    return std::make_unique<COpMeasureParam>(measure, index, value);
  }
  std::unique_ptr<COperation> HideMeasure(CMeasure& measure, bool hide) override {
    return std::make_unique<COpHideMeasure>(measure, !hide);
  }
  std::unique_ptr<COperation> MeasureMakeRepeatLast(CMeasure& measure, bool on) override {
    return std::make_unique<COpMeasureMakeRepeatLast>(measure, on);
  }
  std::unique_ptr<COperation> SystemFavSysParam(CSystem& column, int32_t index, int32_t value) override {
    return std::make_unique<COpSystemFavSysParam>(column, index, value);
  }
  std::unique_ptr<COperation> SystemResize(CSystem& column, int32_t width) override {
    return std::make_unique<COpSystemResize>(column, width);
  }
  std::unique_ptr<COperation> SystemSetMultiRest(CSystem& column, int32_t count) override {
    return std::make_unique<COpSystemSetMultiRest>(column, count);
  }
  std::unique_ptr<COperation> StaffBracketing(CStaff& staff, uint32_t word) override {
    return std::make_unique<COpStaffBracketing>(staff, word);
  }
  std::unique_ptr<COperation> StaffNameAbbr(CStaff& staff, const std::string& name,
                                            const std::string& abbreviation) override {
    return std::make_unique<COpStaffNameAbbr>(staff, name, abbreviation);
  }
  std::unique_ptr<COperation> StaffTemplate(CStaff& staff, int32_t index) override {
    return std::make_unique<COpStaffTemplate>(staff, index);
  }
  std::unique_ptr<COperation> BarlineParam(CBarlineChunk& barline, int32_t index, int32_t value) override {
    return std::make_unique<COpBarlineParam>(barline, index, value);
  }
  std::unique_ptr<COperation> BarlineAltRepeatNum(CBarlineChunk& barline, uint32_t mask) override {
    return std::make_unique<COpBarlineAltRepeatNum>(barline, mask);
  }
  std::unique_ptr<COperation> BarlineAltRepeatEnd(CBarlineChunk& barline, bool flag) override {
    return std::make_unique<COpBarlineAltRepeatEnd>(barline, flag);
  }
  std::unique_ptr<COperation> ClefIns(CMeasure& measure, int32_t position, uint32_t id) override {
    return std::make_unique<COpClefIns>(measure, position, id);
  }
  std::unique_ptr<COperation> KeySignatureIns(CMeasure& measure, uint32_t id) override {
    return std::make_unique<COpKeySignatureIns>(measure, id);
  }
  std::unique_ptr<COperation> KeySignatureChg(CKeySignatureChunk& key, int32_t count, int32_t kind,
                                              bool display) override {
    return std::make_unique<COpKeySignatureChg>(key, count, kind, display);
  }
};

class ScoreOperationFactory final : public IScoreOperationFactory {
 public:
  std::unique_ptr<COperation> PartName(CPart& part, const std::string& name) override {
    return std::make_unique<COpPartName>(part, name);
  }
  std::unique_ptr<COperation> PartParam(CPart& part, int32_t index, int32_t value) override {
    return std::make_unique<COpPartParam>(part, index, value);
  }
  std::unique_ptr<COperation> ScoreDefaultTempo(CScore& score, int32_t noteValue, int32_t dots, int32_t rate) override {
    return std::make_unique<COpScoreDefaultTempo>(&score, noteValue, dots, rate);
  }
  std::unique_ptr<COperation> ScoreParam(CScore& score, int32_t index, bool value) override {
    return std::make_unique<COpScoreParam>(&score, index, value);
  }
  std::unique_ptr<COperation> PartPageTemplates(CPart& part, const PartTemplatesRecord& templates) override {
    return std::make_unique<COpPartPageTemplates>(part, templates);
  }
  std::unique_ptr<COperation> ScoreTextStyles(CScore& score, const CETextStyleMgr& styles) override {
    return std::make_unique<COpScoreTextStylesChange>(&score, styles);
  }
  std::unique_ptr<COperation> PartIns(CScore& score, int32_t index, uint32_t partId,
                                      const std::array<uint32_t, 5>& ids) override {
    return std::make_unique<COpPartIns>(&score, index, partId, ids);
  }
};

class LongChunkOperationFactory final : public ILongChunkOperationFactory {
 public:
  std::unique_ptr<COperation> LongChunkDel(CLongChunkData& mark) override {
    if (!mark.GetStaff()) return nullptr;
    return std::make_unique<COpLongChunkDel>(mark);
  }
  std::unique_ptr<COperation> LongChunkEndDel(CLongChunkEnd& anchor) override {
    if (!anchor.GetMeasure()) return nullptr;
    return std::make_unique<COpLongChunkEndDel>(anchor);
  }
  std::unique_ptr<COperation> LongChunkDeassociate(CLongChunkData& mark, CScoreObject& end) override {
    return std::make_unique<COpLongChunkDeassociate>(mark, end);
  }
  std::unique_ptr<COperation> LongChunkProperty(CLongChunkData& mark, int32_t index, int32_t value) override {
    if (!mark.GetStaff()) return nullptr;
    return std::make_unique<COpLongChunkProperty>(mark, index, value);
  }
  std::unique_ptr<COperation> HideLongChunk(CLongChunkData& mark, bool hidden) override {
    if (!mark.GetStaff()) return nullptr;
    return std::make_unique<COpHideLongChunk>(mark, hidden);
  }
  std::unique_ptr<COperation> LongChunkBasePitchEx(CLongChunkData& mark, uint32_t word) override {
    if (!mark.GetStaff()) return nullptr;
    return std::make_unique<COpLongChunkBasePitchEx>(mark, word);
  }
  std::unique_ptr<COperation> ArcChangePoint(CLongChunkData& arc, int32_t index, int32_t x, int32_t y) override {
    auto* curve = dynamic_cast<CArcChunkData*>(&arc);
    if (!curve || !arc.GetStaff()) return nullptr;
    return std::make_unique<COpArcChangePoint>(*curve, index, x, y);
  }
};

}  // namespace

void InstallUndoOperations() {
  static LongChunkOperationFactory marks;
  SetLongChunkOperationFactory(&marks);
  static TreeOperationFactory tree;
  SetTreeOperationFactory(&tree);
  static ScoreOperationFactory score;
  SetScoreOperationFactory(&score);
  SetPartGridInitializer(InitPartGridWithIds);
  static ChunkOperationFactory chunks;
  SetChunkOperationFactory(&chunks);
  InstallMidiOperationFactory();
}
