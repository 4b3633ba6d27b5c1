/*
 * Raw system-exclusive and system-common messages are written, read, edited, copied and inserted
 * here. An edit first asks whether the event's sync partner is an owner. If so, the full data goes
 * to that owner; otherwise the change becomes an event operation. CMidiSysCommon reuses the base
 * class but holds its leading byte apart from the data, so its reading, writing and whole-data
 * access split that byte off or put it back. Insertion creates the event first and then fills it
 * through ChangeData, both inside one undo step.
 */
#include "midi/events/MidiSysExEvents.h"

#include "midi/events/EventSeams.h"
#include "midi/events/MidiByteStream.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiEventOperations.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiParams.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiSystem.h"
#include "undo/UndoTransaction.h"

namespace {

// Keeps Begin and End of an undo step paired on every way out of a scope. A null transaction makes
// it do nothing.
class CStep {
 public:
  CStep(CUndoTransaction* transaction, uint32_t name) : m_transaction(transaction) {
    if (m_transaction) m_transaction->Begin(name);
  }
  ~CStep() {
    if (m_transaction) m_transaction->End();
  }

 private:
  CUndoTransaction* m_transaction;
};

// Null when the event has no sync partner or when the partner is of another type; callers take
// that as "change the event itself".
IMidiEventOwner* OwnerOf(const CMidiTrackEvent& event) {
  return dynamic_cast<IMidiEventOwner*>(event.GetSyncPartner());
}

}  // namespace

// The copy has the same object id, times and bytes, but belongs to no measure. The caller owns it.
CMidiTrackEvent* CMidiSysExEvent::Clone() const {
  auto* copy = new CMidiSysExEvent(m_objectId);
  copy->SetTimes(m_time, m_playedTime);
  copy->m_data = m_data;
  return copy;
}

bool CMidiSysExEvent::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  // The length comes ahead of the bytes as a variable-length number, so 200 data bytes are
  // announced as 0x81 0x48. The chain stops at the first write that fails.
  return stream.WriteByte(kMidiSysEx) && stream.WriteVarLen(static_cast<uint32_t>(m_data.size())) &&
         stream.WriteBytes(static_cast<int32_t>(m_data.size()), m_data.data());
}

bool CMidiSysExEvent::ReadData(int32_t length, CMidiByteStream& stream) {
  return stream.ReadBlock(length, m_data);
}

bool CMidiSysExEvent::SetData(const std::vector<uint8_t>& bytes) {
  m_data = bytes;
  return true;
}

// Takes the bytes without a leading kind byte when an owner is present, because GetData adds that
// byte for the classes that need it. Equal bytes return early and leave no undo entry.
void CMidiSysExEvent::ChangeData(CUndoTransaction* transaction, const std::vector<uint8_t>& bytes) {
  if (bytes == m_data) return;
  if (IMidiEventOwner* owner = OwnerOf(*this)) {
    // The event must hold the new bytes before GetData runs, since that virtual call builds what
    // the owner receives.
    m_data = bytes;
    std::vector<uint8_t> data;
    GetData(data);
    owner->ChangeOwnerData(transaction, data);
    return;
  }
  CMidiEventValues values;
  values.bytes = bytes;
  ApplyEventChange<COpMidiSysExChg>(transaction, this, std::move(values));
}

bool CMidiSysExEvent::Delete(CUndoTransaction* transaction) {
  // The step keeps just the transaction pointer, so it can still close after the base Delete has
  // destroyed this event.
  CStep step(transaction, kStrDeleteMidiEvent);
  if (IMidiEventOwner* owner = OwnerOf(*this)) return owner->DeleteOwnerUndoable(transaction);
  if (transaction && transaction->GetHistory()) {
    CMidiEventValues values;
    values.bytes = m_data;
    // Recorded ahead of the delete operation and in the same step, with the bytes the event holds
    // now.
    transaction->Add(std::make_unique<COpMidiSysExChg>(this, std::move(values)));
  }
  return CMidiTrackEvent::Delete(transaction);
}

std::unique_ptr<CMidiParam> CMidiSysExEvent::CreateParam(int32_t column) {
  if (column == 5) return std::make_unique<CMidiHexDataParam>(m_data, this, 5, GetParamName(5));
  return CMidiTrackEvent::CreateParam(column);
}

bool CMidiSysExEvent::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  if (param && param->GetIndex() == 5) {
    auto* hex = dynamic_cast<CMidiHexDataParam*>(param);
    // Column 5 accepts hex data alone; another parameter type is refused before a step is opened.
    if (!hex) return false;
    CStep step(transaction, kStrChangeMidiEvent);
    ChangeData(transaction, hex->GetData());
    return true;
  }
  return CMidiTrackEvent::ApplyParam(transaction, param);
}

std::string CMidiSysExEvent::GetParamName(int32_t column) const {
  return column == 5 ? "SysEx data" : CMidiTrackEvent::GetParamName(column);
}

std::string CMidiSysExEvent::FormatParam(int32_t column, int32_t mode) const {
  // Names the message by its kind, where the base class would name it by its status.
  if (column == 0) return GetKindName(m_kind);
  if (column == 5) return m_data.empty() ? std::string() : CMidiHexDataParam::FormatHex(m_data);
  return CMidiTrackEvent::FormatParam(column, mode);
}

std::string CMidiSysExEvent::GetKindName(int32_t kind) {
  switch (kind) {
    case 0xF0: return "System Exclusive";
    case 0xF1: return "Time Code";
    case 0xF2: return "Song Position";
    case 0xF3: return "Song Selection";
    case 0xF6: return "Tune Request";
    case 0xF7: return "End of System Exclusive";
    case 0xF8: return "Real Time Clock";
    case 0xFA: return "Real Time Start";
    case 0xFB: return "Real Time Continue";
    case 0xFC: return "Real Time Stop";
    case 0xFE: return "Real Time Sensing";
    case 0xFF: return "Real Time Reset";
    default: return "Simple";
  }
}

// Copies by inserting a new event with these bytes, so the target measure decides whether it
// becomes score data or a plain event.
CMidiTrackEvent* CMidiSysExEvent::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  return InsertSysExEvent(transaction, measure, ticks, m_data);
}

// ---- CMidiSysCommon ------------------------------------------------------------------------

CMidiTrackEvent* CMidiSysCommon::Clone() const {
  auto* copy = new CMidiSysCommon(m_objectId, m_kind);
  copy->SetTimes(m_time, m_playedTime);
  copy->m_data = m_data;
  return copy;
}

bool CMidiSysCommon::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  // The announced length counts the kind byte too: two data bytes are written with length 3, then
  // the kind, then the two bytes.
  return stream.WriteByte(kMidiSysCommon) && stream.WriteVarLen(static_cast<uint32_t>(m_data.size()) + 1) &&
         stream.WriteByte(static_cast<uint8_t>(m_kind)) &&
         stream.WriteBytes(static_cast<int32_t>(m_data.size()), m_data.data());
}

// The first byte of the block becomes the kind and the rest stays as data: F2 10 20 gives kind F2
// and data 10 20. An empty block leaves the kind as it was.
bool CMidiSysCommon::ReadData(int32_t length, CMidiByteStream& stream) {
  if (!CMidiSysExEvent::ReadData(length, stream)) return false;
  if (!m_data.empty()) {
    m_kind = m_data.front();
    m_data.erase(m_data.begin());
  }
  return true;
}

void CMidiSysCommon::GetData(std::vector<uint8_t>& out) const {
  out.clear();
  out.push_back(static_cast<uint8_t>(m_kind));
  out.insert(out.end(), m_data.begin(), m_data.end());
}

// The counterpart of GetData: bytes that GetData produced restore both kind and data. Empty input
// clears the data and keeps the kind.
bool CMidiSysCommon::SetData(const std::vector<uint8_t>& bytes) {
  m_data = bytes;
  if (!m_data.empty()) {
    m_kind = m_data.front();
    m_data.erase(m_data.begin());
  }
  return true;
}

CMidiTrackEvent* CMidiSysCommon::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  return InsertSysCommonEvent(transaction, m_kind, measure, ticks, m_data);
}

// ---- Insertion -----------------------------------------------------------------------------

CMidiSysExEvent* InsertSysExEvent(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                  const std::vector<uint8_t>& bytes) {
  // Score-linked measures keep these in system-exclusive chunks of the score tree.
  if (measure && measure->GetSyncPartner())
    return dynamic_cast<CMidiSysExEvent*>(InsertScoreDataEvent(transaction, kMidiSysEx, 0, measure, time, bytes));
  // Creation and filling share this step, so one undo takes back both. If no event of the right
  // type comes back, the result is null and nothing is filled in.
  CStep step(transaction, kStrInsertMidiEvent);
  auto* event = dynamic_cast<CMidiSysExEvent*>(InsertEventOfKind(transaction, measure, time, kMidiSysEx, 0));
  if (event) event->ChangeData(transaction, bytes);
  return event;
}

CMidiSysCommon* InsertSysCommonEvent(CUndoTransaction* transaction, int32_t kind, CMidiMeasure* measure, int32_t time,
                                     const std::vector<uint8_t>& bytes) {
  // Measures with a sync partner refuse these messages, so callers such as CopyTo must expect
  // null.
  if (measure && measure->GetSyncPartner()) return nullptr;
  CStep step(transaction, kStrInsertMidiEvent);
  auto* event = dynamic_cast<CMidiSysCommon*>(InsertEventOfKind(transaction, measure, time, kMidiSysEx, kind));
  if (event) event->ChangeData(transaction, bytes);
  return event;
}
