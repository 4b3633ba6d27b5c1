/*
 * Turns edit requests from the score code into undo operations. The model calls factory
 * interfaces, and the classes here answer with the concrete operation classes, so the calling code
 * needs no knowledge of them. A method checks, where it has a check, that the target is attached
 * to the objects above it, then builds the operation and passes ownership to the caller, or
 * returns null when the check fails. Nothing here calls Execute or SetContext; the caller gives
 * the operation its document and runs it. InstallUndoOperations registers one instance of each
 * factory and has to run before the model asks for an operation.
 */
#include "midi/events/MidiModelOperations.h"
#include "score/model/DurationChunk.h"
#include "score/model/MeasureChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/VerticalEventChunk.h"
#include "score/model/ClefChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/ScoreOperations.h"
#include "score/tree/TreeOperations.h"
#include "undo/SpanningBeamOperations.h"
#include "undo/GridOperations.h"
#include "undo/GridShapeOperations.h"
#include "undo/JumpOperations.h"
#include "undo/SettingOperations.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/PartPageImages.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/MeasureChunkOperations.h"
#include "undo/MidiChunkOperations.h"
#include "undo/ScorePartOperations.h"
#include "undo/SignatureOperations.h"
#include "undo/SpanningOperations.h"
#include "score/spanning/ArcChunk.h"
#include "score/spanning/LongChunk.h"
#include "undo/NoteOperations.h"
#include "undo/PasteOperations.h"
#include "undo/ScoreOperationPaths.h"
#include "undo/UndoOperations.h"
#include "undo/SpanningValueOperations.h"
#include "undo/TextMarkOperations.h"
#include "undo/GuitarChordOperations.h"

namespace {

// Answers requests that start from a chunk. It has no state, so one shared instance serves all
// callers. Several methods return null instead of an operation, so a caller must test the result
// before using it.
class ChunkOperationFactory final : public IChunkOperationFactory {
 public:
  // An operation remembers its event by the ids of the objects above it, not by pointer. An event
  // outside a measure has no such path and gets no operation.
  std::unique_ptr<COperation> VerticalEventGrace(CVerticalEventChunk& event, bool grace) override {
    if (!event.GetMeasure()) return nullptr;
    return std::make_unique<COpVerticalEventGrace>(event, grace);
  }
  std::unique_ptr<COperation> MeasureChunkMove(CMeasureChunk& chunk, int32_t position) override {
    return std::make_unique<COpMeasureChunkMove>(chunk, position);
  }
  std::unique_ptr<COperation> TempoMarkData(CTempoMarkChunk& mark, int32_t value, int32_t dots, int32_t tempo,
                                            bool shown) override {
    return std::make_unique<COpTempoMarkData>(mark, value, dots, tempo, shown);
  }
  std::unique_ptr<COperation> ChangeTempo(CTempoSymbolChunk& symbol, int32_t tempo) override {
    return std::make_unique<COpChangeTempo>(symbol, tempo);
  }
  // The caller supplies the id for the insertion. Later operations find their targets by id, so an
  // object put back under a different id could no longer be found by them.
  std::unique_ptr<COperation> NoteIns(CDurationChunk& stem, uint32_t id) override {
    return std::make_unique<COpNoteIns>(stem, id);
  }
  // Builds the same operation as StemIns with the tag fixed to "tstm"; slot, duration code and id
  // pass through unchanged.
  std::unique_ptr<COperation> TabStemIns(CVerticalEventChunk& event, int32_t slot, int32_t durationCode,
                                         uint32_t id) override {
    if (!event.GetMeasure()) return nullptr;
    return std::make_unique<COpStemIns>(event, slot, ruz::MakeTag("tstm"), durationCode, id);
  }
  std::unique_ptr<COperation> StemIns(CVerticalEventChunk& event, int32_t slot, uint32_t tag, int32_t durationCode,
                                      uint32_t id) override {
    if (!event.GetMeasure()) return nullptr;
    return std::make_unique<COpStemIns>(event, slot, tag, durationCode, id);
  }
  // Moving a note involves two places: the stem it leaves and the stem it joins. Both have to be
  // attached, so a note without a stem or a destination without a vertical event gives null.
  std::unique_ptr<COperation> TabNoteChangeStem(CNoteBaseChunk& note, CDurationChunk& to) override {
    if (!note.GetStemChunk() || !to.GetVerticalEvent()) return nullptr;
    return std::make_unique<COpNoteChangeStem>(note, to);
  }
  std::unique_ptr<COperation> MeasureChunkChangeMeasure(CMeasureChunk& chunk, IChunkMeasure& to) override {
    // The model knows measures only through IChunkMeasure, but the operation takes the tree's
    // CMeasure. When the conversion yields none there is nothing the operation could address.
    CMeasure* measure = undo_paths::AsMeasure(&to);
    if (!measure) return nullptr;
    return std::make_unique<COpMeasureChunkChangeMeasure>(chunk, *measure);
  }
  std::unique_ptr<COperation> MeasureChunkDel(CMeasureChunk& chunk) override {
    // The clef test has to come first: a clef is a measure chunk too, so the general deletion
    // below would accept it and the clef's own operation would never be built.
    if (auto* clef = dynamic_cast<CClefChunk*>(&chunk)) return std::make_unique<COpClefDel>(*clef);
    return std::make_unique<COpMeasureChunkDel>(chunk);
  }
  // Picks the operation by the chunk's run-time type, as the two families have separate hide
  // operations. A chunk of neither family gives null, so callers that pass a plain CChunk must
  // expect that.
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
  // Gives the same operation as HideChunk does for a duration chunk, without the type tests, for
  // callers that already hold the right type.
  std::unique_ptr<COperation> HideDurationChunk(CDurationChunk& chunk, bool hidden) override {
    return std::make_unique<COpHideDurationChunk>(chunk, hidden);
  }
  // In C++ the [4] does not make this an array parameter: only a pointer arrives and is passed on,
  // without a length. The caller has to supply all four entries.
  std::unique_ptr<COperation> VeReorderVoices(CVerticalEventChunk& event, const int32_t order[4]) override {
    return std::make_unique<COpVeReorderVoices>(event, order);
  }
  std::unique_ptr<COperation> ClefChg(CClefChunk& clef, int32_t kind) override {
    return std::make_unique<COpClefChg>(clef, kind);
  }
  std::unique_ptr<COperation> ClefTabStringPitch(CClefChunk& clef, int32_t string, int32_t pitch) override {
    return std::make_unique<COpClefTabStringPitch>(clef, string, pitch);
  }
  std::unique_ptr<COperation> NoteDel(CNoteBaseChunk& note) override { return std::make_unique<COpNoteDel>(note); }
  // A stem is reached through its vertical event, so one that is already detached cannot be
  // deleted again and gives null.
  std::unique_ptr<COperation> StemDel(CDurationChunk& chunk) override {
    if (!chunk.GetVerticalEvent()) return nullptr;
    return std::make_unique<COpStemDel>(chunk);
  }
  std::unique_ptr<COperation> KeySignatureDel(CKeySignatureChunk& key) override {
    // The empty test must stay in front, because front() on an empty container is undefined. A key
    // may belong to several measures; the first stands for them here and has to convert to a tree
    // measure.
    if (key.GetMeasures().empty() || !undo_paths::AsMeasure(key.GetMeasures().front())) return nullptr;
    return std::make_unique<COpKeySignatureDel>(key);
  }
  std::unique_ptr<COperation> TimeSignatureDel(CTimeSignatureChunk& signature) override {
    // Same order as for the key signature: first make sure there is a system, then look at the
    // front one. The cast rejects a signature whose first system is not the tree's CSystem.
    if (signature.GetSystems().empty() || !dynamic_cast<CSystem*>(signature.GetSystems().front())) return nullptr;
    return std::make_unique<COpTimeSignatureDel>(signature);
  }
  std::unique_ptr<COperation> NoteParam(CNoteBaseChunk& note, int32_t index, int32_t value) override {
    // Checks the chain upwards, from note to stem to vertical event. The stem has to be tested
    // first, since the second test calls through it.
    if (!note.GetStemChunk() || !note.GetStemChunk()->GetVerticalEvent()) return nullptr;
    return std::make_unique<COpNoteParam>(note, index, value);
  }
  // Takes a complete articulation record, so the caller fills in the values that stay the same as
  // well as those that change.
  std::unique_ptr<COperation> StemArticulationChg(CStemChunk& stem, const CStemArticulations& record) override {
    if (!stem.GetVerticalEvent()) return nullptr;
    return std::make_unique<COpStemArticulationChg>(stem, record);
  }
  std::unique_ptr<COperation> StemHeight(CStemChunk& stem, int32_t length) override {
    if (!stem.GetVerticalEvent()) return nullptr;
    return std::make_unique<COpStemHeight>(stem, length);
  }
  std::unique_ptr<COperation> RestBasePitch(CRestChunk& rest, uint32_t word) override {
    if (!rest.GetVerticalEvent()) return nullptr;
    return std::make_unique<COpRestBasePitch>(rest, word);
  }
  // The conversion is the only difference from the tree factory's MeasureChunkIns, which receives
  // a CMeasure from the start and builds the same operation.
  std::unique_ptr<COperation> MeasureChunkIns(IChunkMeasure& measure, uint32_t tag, int32_t position, uint32_t id,
                                              int32_t subtype) override {
    CMeasure* tree = undo_paths::AsMeasure(&measure);
    if (!tree) return nullptr;
    return std::make_unique<COpMeasureChunkIns>(*tree, tag, position, id, subtype);
  }
  std::unique_ptr<COperation> MidiChunkChg(CMidiChunk& chunk, const MidiChunkRecord& record) override {
    // The converted measure is used only for this test; the operation is built from the chunk
    // itself. A chunk whose measure does not convert to a tree measure gives null.
    if (!undo_paths::AsMeasure(chunk.GetMeasure())) return nullptr;
    return std::make_unique<COpMidiChunkChg>(chunk, record);
  }
};

// Answers requests that start from measures, staves and columns, already in their concrete types,
// so no conversion through AsMeasure is needed. Some requests also exist in ChunkOperationFactory
// and build the same operation class, among them StemIns, VerticalEventGrace and TimeSignatureDel.
// A change to such an operation's arguments has to be made in both places.
class TreeOperationFactory final : public ITreeOperationFactory {
 public:
  std::unique_ptr<COperation> MeasureParam(CMeasure& measure, int32_t index, int32_t value) override {
    return std::make_unique<COpMeasureParam>(measure, index, value);
  }
  std::unique_ptr<COperation> HideMeasure(CMeasure& measure, bool hide) override {
    // The operation's flag has the opposite sense to this method's: HideMeasure(measure, true)
    // builds the operation with false. Passing the flag straight through would reverse each
    // request.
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
  // Name and abbreviation go into one operation, so a caller changing just one of them passes the
  // current text for the other.
  std::unique_ptr<COperation> StaffNameAbbr(CStaff& staff, const std::string& name,
                                            const std::string& abbreviation) override {
    return std::make_unique<COpStaffNameAbbr>(staff, name, abbreviation);
  }
  std::unique_ptr<COperation> StaffTemplate(CStaff& staff, int32_t index) override {
    return std::make_unique<COpStaffTemplate>(staff, index);
  }
  std::unique_ptr<COperation> StaffVoiceProgram(CStaff& staff, int32_t voice, int32_t program) override {
    return std::make_unique<COpStaffVoiceProgram>(staff, voice, program);
  }
  std::unique_ptr<COperation> StaffVoiceTranspose(CStaff& staff, int32_t voice, int32_t transpose) override {
    return std::make_unique<COpStaffVoiceTranspose>(staff, voice, transpose);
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
  std::unique_ptr<COperation> MeasureChunkIns(CMeasure& measure, uint32_t tag, int32_t position, uint32_t id,
                                              int32_t subtype) override {
    return std::make_unique<COpMeasureChunkIns>(measure, tag, position, id, subtype);
  }
  std::unique_ptr<COperation> MeasureDel(CMeasure& measure) override {
    // A measure sits where a staff crosses a column. Without both, its place in the grid is not
    // known and it could not be put back there.
    if (!measure.GetSystem() || !measure.GetStaff()) return nullptr;
    return std::make_unique<COpMeasureDel>(measure);
  }
  std::unique_ptr<COperation> MeasureRecogRect(CMeasure& measure, const CPageRect& rect) override {
    // Flattens the rectangle in a fixed order: page, left, top, right, bottom. A rectangle on page
    // 2 from (10, 20) to (110, 60) becomes {2, 10, 20, 110, 60}. All five are int32_t, so a
    // swapped pair would still compile.
    return std::make_unique<COpMeasureRecogRect>(
        measure, std::array<int32_t, 5>{rect.GetPage(), rect.Left(), rect.Top(), rect.Right(), rect.Bottom()});
  }
  std::unique_ptr<COperation> SystemDel(CSystem& column, bool keepRight) override {
    // Id paths begin at the part, so a column that belongs to none cannot be named.
    if (!column.GetPart()) return nullptr;
    return std::make_unique<COpSystemDel>(column, keepRight);
  }
  // Refuses only a signature that no system holds. The chunk factory's method of the same name
  // also tests the type of the first system.
  std::unique_ptr<COperation> TimeSignatureDel(CTimeSignatureChunk& signature) override {
    if (signature.GetSystems().empty()) return nullptr;
    return std::make_unique<COpTimeSignatureDel>(signature);
  }
  std::unique_ptr<COperation> TimeSignatureIns(CSystem& column, uint32_t id) override {
    // The column must already be in a part, since the new signature is placed by way of that
    // column.
    if (!column.GetPart()) return nullptr;
    return std::make_unique<COpTimeSignatureIns>(column, id);
  }
  std::unique_ptr<COperation> JumpSymbolIns(CBarlineChunk& barline, uint32_t id, int32_t kind) override {
    return std::make_unique<COpJumpSymbolIns>(barline, id, kind);
  }
  // A jump symbol hangs on a barline and is addressed through it. One without a barline gives
  // null, here and in the two methods that follow.
  std::unique_ptr<COperation> JumpSymbolDel(CJumpChunk& jump) override {
    if (!jump.GetBarline()) return nullptr;
    return std::make_unique<COpJumpSymbolDel>(jump);
  }
  std::unique_ptr<COperation> JumpSymbolPos(CJumpChunk& jump, uint32_t placement, int32_t xOffset) override {
    if (!jump.GetBarline()) return nullptr;
    return std::make_unique<COpJumpSymbolPos>(jump, placement, xOffset);
  }
  std::unique_ptr<COperation> HideJumpSymbol(CJumpChunk& jump, bool hidden) override {
    if (!jump.GetBarline()) return nullptr;
    return std::make_unique<COpHideJumpSymbol>(jump, hidden);
  }
  // Exchanges the measure of staff a in columnA with that of staff b in columnB. Both columns are
  // given as indexes and become CSystem objects here, so the operation does not depend on the
  // numbers.
  std::unique_ptr<COperation> SwapMeasures(CStaff& a, int32_t columnA, CStaff& b, int32_t columnB) override {
    // Both indexes are looked up in the grid of staff a: with columns 3 and 5, column 5 also comes
    // from there although it goes with staff b. That is why b has to share the same grid. Without
    // a grid both lookups are skipped and the null columns end the method.
    CSystemManager* grid = a.GetSystemManager();
    CSystem* first = grid ? grid->GetSystem(columnA) : nullptr;
    CSystem* second = grid ? grid->GetSystem(columnB) : nullptr;
    if (!first || !second || b.GetSystemManager() != grid) return nullptr;
    return std::make_unique<COpSwapMeasures>(a, *first, b, *second);
  }
  // Uses the constructor that takes a model chunk in place of a tag and duration code. The model
  // is const here, and the id is passed separately rather than read from the model.
  std::unique_ptr<COperation> DurationChunkCopyIns(CVerticalEventChunk& event, int32_t slot, const CDurationChunk& model,
                                                   uint32_t id) override {
    if (!event.GetMeasure()) return nullptr;
    return std::make_unique<COpStemIns>(event, slot, model, id);
  }
  std::unique_ptr<COperation> StemIns(CVerticalEventChunk& event, int32_t slot, uint32_t tag, int32_t durationCode,
                                      uint32_t id) override {
    if (!event.GetMeasure()) return nullptr;
    return std::make_unique<COpStemIns>(event, slot, tag, durationCode, id);
  }
  // The counterpart of TabNoteChangeStem for CNoteChunk and CStemChunk. It builds the same
  // operation and likewise needs both the old stem and an attached new one.
  std::unique_ptr<COperation> NoteChangeStem(CNoteChunk& note, CStemChunk& to) override {
    if (!note.GetStem() || !to.GetVerticalEvent()) return nullptr;
    return std::make_unique<COpNoteChangeStem>(note, to);
  }
  std::unique_ptr<COperation> VerticalEventGrace(CVerticalEventChunk& event, bool grace) override {
    if (!event.GetMeasure()) return nullptr;
    return std::make_unique<COpVerticalEventGrace>(event, grace);
  }
  std::unique_ptr<COperation> MeasureCreate(CStaff& staff, CSystem& column, uint32_t id) override {
    return std::make_unique<COpMeasureCreate>(staff, column, id);
  }
  // Takes one id for the column and one for a barline, since the operation needs both. The caller
  // picks them, as with the other insertions.
  std::unique_ptr<COperation> SystemIns(CPart& part, uint32_t columnId, uint32_t barlineId, int32_t index,
                                        bool before) override {
    return std::make_unique<COpSystemIns>(part, columnId, barlineId, index, before);
  }
  std::unique_ptr<COperation> StaffIns(CPart& part, int32_t index, uint32_t id, int32_t ossiaKind) override {
    return std::make_unique<COpStaffIns>(part, index, id, ossiaKind);
  }
  std::unique_ptr<COperation> StaffDel(CStaff& staff) override {
    // A staff outside a part has no place to be removed from, nor one to return to on undo.
    if (!staff.GetPart()) return nullptr;
    return std::make_unique<COpStaffDel>(staff);
  }
  std::unique_ptr<COperation> StaffDrumSet(CStaff& staff, const CStaffVoiceMap& map) override {
    return std::make_unique<COpStaffDrumSet>(staff, map);
  }
  std::unique_ptr<COperation> TimeSignatureChg(CTimeSignatureChunk& signature, int32_t numerator, int32_t denominator,
                                               bool display) override {
    // Empty list first, then the type of the front system, for the same reasons as in the chunk
    // factory's TimeSignatureDel.
    if (signature.GetSystems().empty() || !dynamic_cast<CSystem*>(signature.GetSystems().front())) return nullptr;
    return std::make_unique<COpTimeSignatureChg>(signature, numerator, denominator, display);
  }
};

// Answers requests on the part and the score as a whole. No method here returns null. Those that
// work on the score pass its address to the operation, which takes a pointer where this interface
// takes a reference.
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
  std::unique_ptr<COperation> PartDel(CPart& part) override {
    return std::make_unique<COpPartDel>(part);
  }
};

// Answers requests on marks that span a stretch of the score. A mark is reached through its staff,
// an end anchor through its measure, and the null tests follow that split.
class LongChunkOperationFactory final : public ILongChunkOperationFactory {
 public:
  std::unique_ptr<COperation> LongChunkDel(CLongChunkData& mark) override {
    if (!mark.GetStaff()) return nullptr;
    return std::make_unique<COpLongChunkDel>(mark);
  }
  std::unique_ptr<COperation> LongChunkEndDel(CLongChunkEnd& anchor) override {
    // An anchor is tested for its own measure, not for the staff of the mark it ends.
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
  // Only arcs have points to move, so another kind of mark gives null. The cast result is also
  // what the operation takes, while the staff test can use the base reference.
  std::unique_ptr<COperation> ArcChangePoint(CLongChunkData& arc, int32_t index, int32_t x, int32_t y) override {
    auto* curve = dynamic_cast<CArcChunkData*>(&arc);
    if (!curve || !arc.GetStaff()) return nullptr;
    return std::make_unique<COpArcChangePoint>(*curve, index, x, y);
  }
};

}  // namespace

// Registers the factories with the model. They are function-local statics, so they are built on
// the first call, and the addresses handed out stay valid until the program ends. A second call
// passes the same instances again.
void InstallUndoOperations() {
  InstallTextMarkOperations();
  static LongChunkOperationFactory marks;
  SetLongChunkOperationFactory(&marks);
  static TreeOperationFactory tree;
  SetTreeOperationFactory(&tree);
  static ScoreOperationFactory score;
  SetScoreOperationFactory(&score);
  // This seam takes a plain function rather than a factory object.
  SetPartGridInitializer(InitPartGridWithIds);
  static ChunkOperationFactory chunks;
  SetChunkOperationFactory(&chunks);
  // The remaining groups register themselves through their own install functions; a new group
  // needs its call added here.
  InstallMidiOperationFactory();
  InstallBeamOperations();
  InstallSpanningValueOperations();
  InstallGuitarChordOperations();
}
