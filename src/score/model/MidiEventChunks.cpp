/*
 * Keeps MIDI events that have no notation of their own as chunks of a measure, each holding its
 * data in one record. Every edit here copies the record, alters the copy and hands it to
 * ChangeUndoable, which records an operation or stores the record directly; storing it also
 * refreshes the MIDI side through the bridge. Pasting computes a new time for the target bar and
 * creates the chunk by the same insertion path as other callers. Registration at the end makes the
 * classes known both to the file reader and to the undo operations that insert chunks, so it has
 * to run before either needs them.
 */
#include "score/model/MidiEventChunks.h"

#include <mutex>

#include "files/RuzChunkFactory.h"
#include "score/model/ChunkOperations.h"
#include "score/model/ScoreModelSeams.h"
#include "score/model/SimpleMeasureChunk.h"
#include "undo/ScoreOperationCatalogue.h"

CMidiChunk::CMidiChunk(uint32_t tag, uint32_t id, int32_t subtype) : CMeasureChunk(tag, id) {
  m_record.tag = tag;
  m_record.subtype = subtype;
}

void CMidiChunk::ReadBody(RuzStreamReader& reader) {
  CMeasureChunk::ReadBody(reader);
  // The body does not repeat the tag, so it is taken from the chunk. Subtype, time and voice
  // follow in the order WriteBody uses, then the fields of the particular class.
  m_record.tag = GetTag();
  m_record.subtype = reader.ReadI32();
  m_record.timeOffset = reader.ReadI32();
  m_record.voice = reader.ReadI8();
  ReadFields(reader);
}

void CMidiChunk::WriteBody(RuzStreamWriter& writer, bool selectionOnly) {
  CMeasureChunk::WriteBody(writer, selectionOnly);
  writer.WriteI32(m_record.subtype);
  writer.WriteI32(m_record.timeOffset);
  // One byte is stored and read back as signed, so voice -1 is written as 0xFF and returns as -1;
  // values outside -128..127 do not survive saving.
  writer.WriteU8(static_cast<uint8_t>(m_record.voice));
  WriteFields(writer);
}

// Attaches the chunk to the MIDI measure again so that the bridge sees the current record. A chunk
// without a measure, or a measure without a MIDI counterpart, changes only its own data.
void CMidiChunk::RefreshPartner() {
  if (CMidiMeasure* midi = GetMeasure() ? GetMeasure()->GetMidiMeasure() : nullptr)
    if (IChunkMidiBridge* bridge = GetChunkMidiBridge()) bridge->AttachChunk(*this, *midi);
}

void CMidiChunk::SetEventData(const MidiChunkRecord& record) {
  m_record = record;
  // The caller's tag is overridden: a record copied from another kind of event must not make the
  // record disagree with the chunk's class.
  m_record.tag = GetTag();
  RefreshPartner();
}

void CMidiChunk::ChangeUndoable(CUndoTransaction* transaction, const MidiChunkRecord& record) {
  // Recorded when the transaction has an open step and the operation exists; otherwise
  // the record is set directly.
  if (score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) { return f.MidiChunkChg(*this, record); }))
    return;
  SetEventData(record);
}

void CMidiChunk::ChangeVoice(CUndoTransaction* transaction, int32_t voice) {
  // An unchanged value returns early, here and in the setters below, so that no operation without
  // effect enters the undo step.
  if (voice == m_record.voice) return;
  MidiChunkRecord r = m_record;
  r.voice = voice;
  ChangeUndoable(transaction, r);
}

void CMidiChunk::SetDataUndoable(CUndoTransaction* transaction, const std::vector<uint8_t>& bytes) {
  MidiChunkRecord r = m_record;
  r.data = bytes;
  ChangeUndoable(transaction, r);
}

namespace {
constexpr int32_t kTrackNameMeta = 3;

// Inverse of the time computation in CopyTo: 43008 in a bar of 172032 gives position 8192. The
// product can pass the int32 range, so it is formed in 64 bits; a bar without duration puts
// everything at its start.
int32_t PositionOfDuration(const IChunkMeasure& measure, int32_t duration) {
  const int32_t bar = measure.GetBarDuration();
  return bar < 1 ? 0 : static_cast<int32_t>(int64_t(duration) * CMeasureChunk::kBarEnd / bar);
}
}  // namespace

CMeasureChunk* CMidiChunk::CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap*,
                                  int32_t, int32_t positionShift) {
  // Track names are left out of pasting, so a copied passage does not bring a second name into the
  // target staff.
  if (!target || (GetTag() == CMetaEvChunk::kTag && m_record.subtype == kTrackNameMeta)) return nullptr;
  int64_t position = int64_t(GetPosition()) + positionShift;
  // Walks on bar by bar: 30000 shifted by 40000 is 70000, which ends at 4464 two measures later.
  // Exactly 32768 stays at the end of its bar. Running out of measures cancels the copy, while a
  // shift to before the bar is held at its start.
  while (position > kBarEnd) {
    target = target->GetNextInStaff();
    if (!target) return nullptr;
    position -= kBarEnd;
  }
  if (position < 0) position = 0;
  MidiChunkRecord r = m_record;
  // The old time belongs to the source bar, so it is worked out again from the position: 8192 in a
  // bar of 129024 gives 32256.
  r.timeOffset = static_cast<int32_t>(position * target->GetBarDuration() / kBarEnd);
  return CreateMidiChunkUndoable(transaction, target, score_model::NewChunkId(transaction, target), r);
}

CMidiChunk* CreateMidiChunkUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, uint32_t id,
                                    const MidiChunkRecord& record) {
  if (!measure) return nullptr;
  const int32_t position = PositionOfDuration(*measure, record.timeOffset);
  // Inserting carries only tag, position, id and subtype, by an operation or directly. The
  // remaining fields follow through ChangeUndoable below, so with an open step creation takes two
  // operations.
  if (!score_model::AddChunkOperation(transaction, [&](IChunkOperationFactory& f) {
        return f.MeasureChunkIns(*measure, record.tag, position, id, record.subtype);
      }))
    DoCreateMeasureChunk(measure, record.tag, position, id, record.subtype);
  CMidiChunk* chunk = nullptr;
  // Neither way of inserting hands the chunk back, so it is looked up by tag and id. The id must
  // therefore be new in this measure, or an older chunk could be found and overwritten.
  for (CMeasureChunk* c = measure->FindNextChunk(nullptr, record.tag); c && !chunk;
       c = measure->FindNextChunk(c, record.tag))
    if (c->GetObjectId() == id) chunk = dynamic_cast<CMidiChunk*>(c);
  if (!chunk) return nullptr;
  MidiChunkRecord r = record;
  r.tag = chunk->GetTag();
  chunk->ChangeUndoable(transaction, r);
  return chunk;
}

void CChanPressureChunk::SetPressureUndoable(CUndoTransaction* transaction, int32_t value) {
  if (value == m_record.second) return;
  MidiChunkRecord r = m_record;
  r.second = value;
  ChangeUndoable(transaction, r);
}

void CKeyPressureChunk::SetKeyUndoable(CUndoTransaction* transaction, int32_t key) {
  if (key == m_record.first) return;
  MidiChunkRecord r = m_record;
  r.first = key;
  ChangeUndoable(transaction, r);
}

// The unnamed argument is ignored: the value changes and the controller number in the record's
// first field stays as it was.
void CControlEvChunk::SetControlValueUndoable(CUndoTransaction* transaction, int32_t, int32_t value) {
  if (value == m_record.second) return;
  MidiChunkRecord r = m_record;
  r.second = value;
  ChangeUndoable(transaction, r);
}

namespace {
MidiSystemMeasureFinder g_systemMeasureFinder = nullptr;
}  // namespace

void SetMidiSystemMeasureFinder(MidiSystemMeasureFinder finder) { g_systemMeasureFinder = finder; }

void CControlEvChunk::MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t,
                                         int32_t timeOffset) {
  CMidiChunk::MoveToMidiPosition(transaction, system, timeOffset);
}

void CMidiChunk::ChangeOwnerData(CUndoTransaction* transaction, const std::vector<uint8_t>& bytes) {
  MidiChunkRecord r = m_record;
  // Bytes beyond the end count as 0 and the top bit is dropped, so short input still gives values
  // within 0..127.
  auto byte = [&bytes](size_t i) { return i < bytes.size() ? int32_t(bytes[i] & 0x7F) : 0; };
  switch (GetTag()) {
    case CChanPressureChunk::kTag: r.second = byte(0); break;
    case CKeyPressureChunk::kTag:
      r.first = byte(0);
      r.second = byte(1);
      break;
    // The low seven bits come first and the centre is moved to 0: bytes 0x00 0x40 give 8192 - 8192
    // = 0, and 0x7F 0x7F give 8191.
    case CPitchBendChunk::kTag: r.first = (byte(0) | byte(1) << 7) - 8192; break;
    case CProgramChangeChunk::kTag: r.first = byte(0); break;
    case CControlEvChunk::kTag:
      r.first = byte(0);
      r.second = byte(1);
      break;
    default: r.data = bytes; break;
  }
  if (r == m_record) return;
  ChangeUndoable(transaction, r);
}

void CMidiChunk::MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t timeOffset) {
  IChunkMeasure* measure = GetMeasure();
  if (!measure) return;
  // Into another bar column: the measure of that column on the same staff, or nowhere.
  if (g_systemMeasureFinder && system) {
    IChunkMeasure* target = measure;
    // When the finder has no measure for that column, the whole move is dropped and the time stays
    // unchanged too.
    if (!g_systemMeasureFinder(*measure, system, &target) || !target) return;
    if (target != measure) ChangeMeasureUndoable(transaction, target);
  }
  // Tested after the measure change, since an event can go to another bar and keep its time there.
  if (timeOffset == m_record.timeOffset) return;
  MidiChunkRecord r = m_record;
  r.timeOffset = timeOffset;
  ChangeUndoable(transaction, r);
}

void CProgramChangeChunk::SetProgramUndoable(CUndoTransaction* transaction, int32_t program) {
  // Only the low byte counts, in the comparison as in the stored value: 261 is the same program as
  // 5.
  if (static_cast<uint8_t>(program) == static_cast<uint8_t>(m_record.first)) return;
  MidiChunkRecord r = m_record;
  r.first = static_cast<uint8_t>(program);
  ChangeUndoable(transaction, r);
}

void CMidiDataChunk::ReadFields(RuzStreamReader& reader) {
  const uint16_t n = reader.ReadU16();
  m_record.data.assign(n, 0);
  // A count of zero skips the read, and a failed read empties the buffer, so zero filler is not
  // taken for event data.
  if (n && !reader.ReadRaw(m_record.data.data(), n)) m_record.data.clear();
}

namespace {

// Builds the object with its id and any further constructor arguments, then fills it from the
// stream. The caller receives a plain pointer from new.
template <class T, class... Args>
CScoreObject* ReadNew(RuzStreamReader& reader, uint32_t id, Args... args) {
  auto* object = new T(id, args...);
  object->ReadBody(reader);
  return object;
}

void RegisterOnce() {
  RuzObjectTable& table = RuzObjectTable::Global();
  table.Register(CChanPressureChunk::kTag,
                 [](const RuzRecordHeader& h, RuzStreamReader& r) { return ReadNew<CChanPressureChunk>(r, h.id); });
  table.Register(CKeyPressureChunk::kTag,
                 [](const RuzRecordHeader& h, RuzStreamReader& r) { return ReadNew<CKeyPressureChunk>(r, h.id); });
  table.Register(CControlEvChunk::kTag,
                 [](const RuzRecordHeader& h, RuzStreamReader& r) { return ReadNew<CControlEvChunk>(r, h.id); });
  table.Register(CPitchBendChunk::kTag,
                 [](const RuzRecordHeader& h, RuzStreamReader& r) { return ReadNew<CPitchBendChunk>(r, h.id); });
  table.Register(CProgramChangeChunk::kTag,
                 [](const RuzRecordHeader& h, RuzStreamReader& r) { return ReadNew<CProgramChangeChunk>(r, h.id); });
  // The 0 only satisfies the constructor; CMidiChunk::ReadBody replaces it with the subtype from
  // the file.
  table.Register(CMetaEvChunk::kTag,
                 [](const RuzRecordHeader& h, RuzStreamReader& r) { return ReadNew<CMetaEvChunk>(r, h.id, 0); });
  table.Register(CSysExEvChunk::kTag,
                 [](const RuzRecordHeader& h, RuzStreamReader& r) { return ReadNew<CSysExEvChunk>(r, h.id, 0xF0); });
  // These creators serve insertion, where there is no stream to read from. Classes built from the
  // id alone ignore the subtype; meta and system exclusive events pass it on to their
  // constructors.
  ScoreOperationCatalogue::RegisterChunkCreator(CChanPressureChunk::kTag,
                                                [](uint32_t id, int32_t) -> CScoreObject* { return new CChanPressureChunk(id); });
  ScoreOperationCatalogue::RegisterChunkCreator(CKeyPressureChunk::kTag,
                                                [](uint32_t id, int32_t) -> CScoreObject* { return new CKeyPressureChunk(id); });
  ScoreOperationCatalogue::RegisterChunkCreator(CControlEvChunk::kTag,
                                                [](uint32_t id, int32_t) -> CScoreObject* { return new CControlEvChunk(id); });
  ScoreOperationCatalogue::RegisterChunkCreator(CPitchBendChunk::kTag,
                                                [](uint32_t id, int32_t) -> CScoreObject* { return new CPitchBendChunk(id); });
  ScoreOperationCatalogue::RegisterChunkCreator(
      CProgramChangeChunk::kTag, [](uint32_t id, int32_t) -> CScoreObject* { return new CProgramChangeChunk(id); });
  ScoreOperationCatalogue::RegisterChunkCreator(
      CMetaEvChunk::kTag, [](uint32_t id, int32_t type) -> CScoreObject* { return new CMetaEvChunk(id, type); });
  ScoreOperationCatalogue::RegisterChunkCreator(
      CSysExEvChunk::kTag, [](uint32_t id, int32_t kind) -> CScoreObject* { return new CSysExEvChunk(id, kind); });
}

}  // namespace

void RegisterMidiEventChunkClasses() {
  static std::once_flag once;
  // Later calls do nothing, and a concurrent caller waits until the first registration has
  // finished.
  std::call_once(once, RegisterOnce);
}
