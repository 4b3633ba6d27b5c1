/*
 * Builds and runs the undoable edits of a bar's lyrics, texts, dynamics marks and arpeggios. A
 * constructor stores the path to its target and, for a value edit, the present and the wanted
 * value; Apply or Execute later finds the object through that path and returns false, changing
 * nothing, when it is missing or of another type. Inserting and deleting an arpeggio create each
 * other as inverse, while connecting is its own inverse with the flag flipped. The score objects
 * get these operations from the factory that the last function installs.
 */
#include "undo/TextMarkOperations.h"

#include "score/model/ArpeggioChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/TextMarkSeams.h"
#include "score/model/VerticalEventChunk.h"
#include "undo/ScoreOperationPaths.h"

// The old syllable is read from the event here, so the operation has to be built before the verse
// is changed; built afterwards it would hold the new syllable as both old and new value.
COpVeLyric::COpVeLyric(CVerticalEventChunk& event, int32_t verse, const CLyricSyllable& syllable)
    : CScoreValueOperation(ScoreMergeKind::kNone, verse, event.GetLyric(verse), syllable) {
  undo_paths::FillMeasureChunk(*this, event);
  SetChunkDepth(1);
}

bool COpVeLyric::Apply(const CLyricSyllable& syllable) {
  // The cast gives null both for a path that found nothing and for an object of another kind, so
  // one test covers both.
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

// The lines are replaced as a whole: old and new value are complete sets of lines, so undoing
// needs no knowledge of which line differed.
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
  mark->ApplyVolume(volume);
  return true;
}

// ---- Arpeggios -------------------------------------------------------------------------------

namespace {

// The event's path, the arpeggio's id at the child level.
void FillArpeggio(CScoreAtomOperation& op, CArpeggioChunk& arpeggio) {
  // An arpeggio that hangs on no event gets only its child level filled in here.
  if (CVerticalEventChunk* event = arpeggio.GetVerticalEvent()) undo_paths::FillMeasureChunk(op, *event);
  op.SetPathLevel(CScoreAtomOperation::kChild, static_cast<CScoreObject*>(&arpeggio), arpeggio.GetObjectId());
  // Operations that end at the chunk itself use depth 1; the arpeggio lies one level below its
  // event, hence 2.
  op.SetChunkDepth(2);
}

CArpeggioChunk* ArpeggioAt(const CScoreAtomOperation& op) {
  return dynamic_cast<CArpeggioChunk*>(op.GetPathObject(CScoreAtomOperation::kChild));
}

}  // namespace

// Top and bottom travel as one value, so undoing brings both ends of the range back together.
COpArpeggioChangePitches::COpArpeggioChangePitches(CArpeggioChunk& arpeggio, int32_t top, int32_t bottom)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, ArpeggioRange{arpeggio.GetRangeTop(), arpeggio.GetRangeBottom()},
                           ArpeggioRange{top, bottom}) {
  FillArpeggio(*this, arpeggio);
}

bool COpArpeggioChangePitches::Apply(const ArpeggioRange& range) {
  CArpeggioChunk* arpeggio = ArpeggioAt(*this);
  if (!arpeggio) return false;
  arpeggio->SetRange(range.top, range.bottom);
  return true;
}

COpArpeggioProperty::COpArpeggioProperty(CArpeggioChunk& arpeggio, int32_t spread)
    : CScoreValueOperation(ScoreMergeKind::kNone, 0, arpeggio.GetSpread(), spread) {
  FillArpeggio(*this, arpeggio);
}

bool COpArpeggioProperty::Apply(const int32_t& spread) {
  CArpeggioChunk* arpeggio = ArpeggioAt(*this);
  if (!arpeggio) return false;
  arpeggio->SetSpread(spread);
  return true;
}

// The arpeggio does not exist yet, so the path ends at the event (depth 1) and the child level
// carries just the id. Keeping that id in the operation lets a redo create the arpeggio under the
// same id, and paths stored by later operations still match it.
COpArpeggioIns::COpArpeggioIns(CVerticalEventChunk& event, uint32_t id, int32_t direction) : m_direction(direction) {
  undo_paths::FillMeasureChunk(*this, event);
  SetPathId(kChild, id);
  SetChunkDepth(1);
}

bool COpArpeggioIns::Execute() {
  if (!ResolveTarget()) return false;
  auto* event = dynamic_cast<CVerticalEventChunk*>(GetPathObject(kChunk));
  // An event takes one arpeggio: inserting where one is already present fails and leaves the
  // present one untouched.
  if (!event || event->GetArpeggio()) return false;
  auto* arpeggio = new CArpeggioChunk(GetPathId(kChild), m_direction);
  arpeggio->SetVerticalEvent(event);
  return true;
}

std::unique_ptr<COperation> COpArpeggioIns::CreateInverse() const {
  std::unique_ptr<COpArpeggioDel> op(new COpArpeggioDel());
  op->SetPathIds(GetPathIds());
  // By the time the inverse runs the arpeggio exists, so its path must reach down to it: same ids,
  // depth 2 instead of 1.
  op->SetChunkDepth(2);
  op->SetScore(GetScore());
  op->m_direction = m_direction;
  return op;
}

COpArpeggioDel::COpArpeggioDel(CArpeggioChunk& arpeggio) : m_direction(arpeggio.GetDirection()) {
  FillArpeggio(*this, arpeggio);
}

bool COpArpeggioDel::Execute() {
  if (!ResolveTarget()) return false;
  CArpeggioChunk* arpeggio = ArpeggioAt(*this);
  if (!arpeggio) return false;
  // Read again at each run, because the direction may have changed since the operation was built,
  // and read before the detach, while the arpeggio is still in place. CreateInverse passes this
  // value on.
  m_direction = arpeggio->GetDirection();
  arpeggio->DetachFromVerticalEvent(true);
  return true;
}

std::unique_ptr<COperation> COpArpeggioDel::CreateInverse() const {
  std::unique_ptr<COpArpeggioIns> op(new COpArpeggioIns());
  op->SetPathIds(GetPathIds());
  // After the deletion the child id names no object, so the path stops at the event again; the id
  // itself stays in the path for the new arpeggio.
  op->SetChunkDepth(1);
  op->SetScore(GetScore());
  op->m_direction = m_direction;
  return op;
}

COpArpeggioConnect::COpArpeggioConnect(CArpeggioChunk& upper, CArpeggioChunk& lower, bool connect)
    : m_connect(connect) {
  FillArpeggio(*this, upper);
  // A scratch operation that is never executed: it lets FillArpeggio work out the lower arpeggio's
  // path, of which the ids are kept.
  COpArpeggioConnect second;
  FillArpeggio(second, lower);
  m_lower = second.GetPathIds();
}

bool COpArpeggioConnect::Execute() {
  if (!ResolveTarget()) return false;
  // ResolveTarget covers the operation's own path, the upper arpeggio's. The lower one is resolved
  // by hand in the same score, and both must be found before a link changes.
  PathObjects lowerObjects{};
  if (!ResolvePath(GetScore(), m_lower, lowerObjects)) return false;
  CArpeggioChunk* upper = ArpeggioAt(*this);
  auto* lower = dynamic_cast<CArpeggioChunk*>(lowerObjects[kChild]);
  if (!upper || !lower) return false;
  // Unlinking acts only if the upper arpeggio is still linked to this very lower one; otherwise
  // nothing changes and the operation still succeeds.
  if (m_connect) upper->SetLinkedBelow(lower, true);
  else if (upper->GetLinkedBelow() == lower) upper->SetLinkedBelow(nullptr, true);
  return true;
}

std::unique_ptr<COperation> COpArpeggioConnect::CreateInverse() const {
  std::unique_ptr<COpArpeggioConnect> op(new COpArpeggioConnect());
  op->SetPathIds(GetPathIds());
  op->SetChunkDepth(2);
  op->SetScore(GetScore());
  op->m_lower = m_lower;
  op->m_connect = !m_connect;
  return op;
}

namespace {

// These methods only build operations, which take old values and paths from the objects as they
// are at that moment; the score changes when the operation is executed.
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
  std::unique_ptr<COperation> ArpeggioIns(CVerticalEventChunk& event, uint32_t id, int32_t direction) override {
    return std::make_unique<COpArpeggioIns>(event, id, direction);
  }
  std::unique_ptr<COperation> ArpeggioDel(CArpeggioChunk& arpeggio) override {
    return std::make_unique<COpArpeggioDel>(arpeggio);
  }
  std::unique_ptr<COperation> ArpeggioConnect(CArpeggioChunk& upper, CArpeggioChunk& lower, bool connect) override {
    return std::make_unique<COpArpeggioConnect>(upper, lower, connect);
  }
  std::unique_ptr<COperation> ArpeggioChangePitches(CArpeggioChunk& arpeggio, int32_t top, int32_t bottom) override {
    return std::make_unique<COpArpeggioChangePitches>(arpeggio, top, bottom);
  }
  std::unique_ptr<COperation> ArpeggioProperty(CArpeggioChunk& arpeggio, int32_t spread) override {
    return std::make_unique<COpArpeggioProperty>(arpeggio, spread);
  }
};

}  // namespace

void InstallTextMarkOperations() {
  // The static object outlives this call, so the registered pointer stays valid, and a second call
  // registers the same object again.
  static TextMarkOperationFactory factory;
  SetTextMarkOperationFactory(&factory);
}
