/*
 * Gives the meta events of a MIDI track their byte form, their editable columns, their undoable
 * edits and their insertion into a measure. ReadData parses a payload into fields, and
 * WriteToStream sends the fields back out through WriteMeta with the header added. An edit arrives
 * in ApplyParam, which opens an undo step and calls a Change method; that method drops unchanged
 * values and then either informs the score object that owns the event or queues an undo operation.
 * The Insert functions make the same choice by measure: a score-linked target usually goes to the
 * score, while elsewhere a blank event is inserted and then given its values inside one step. Time
 * signatures hold no values of their own but read them from their system, and name texts can come
 * from a track or an instrument.
 */
#include "midi/events/MidiMetaEvents.h"

#include <algorithm>

#include "base/StringTable.h"
#include "midi/events/EventSeams.h"
#include "midi/events/MidiByteStream.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiEventOperations.h"
#include "midi/events/MidiParams.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/ModelSeams.h"
#include "undo/UndoTransaction.h"

namespace {

constexpr uint32_t kTempoCommand = 137;
constexpr uint32_t kTimeSignatureCommand = 147;
// Largest value the three data bytes of a tempo event can hold. It is the slowest tempo that can
// be stored: 60000000 / 16777215 gives 3 beats per minute after truncation.
constexpr int32_t kMaxMicroseconds = 0xFFFFFF;

// The message the outside timer library takes: command << 24 | 24-bit value.
uint32_t PackDllMessage(uint32_t command, uint32_t value) { return command << 24 | (value & 0xFFFFFF); }

// Scope guard for a named undo step: Begin runs on construction and End on each way out of the
// scope, early returns included. A null transaction makes it do nothing. Steps do nest, as when
// CMidiInstrumentNameText::Delete opens one and the base Delete it calls opens another, so Begin
// and End must stay paired.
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

// True only for a transaction that has a history. Callers use it to decide between queueing an
// operation and writing a field directly.
bool Records(CUndoTransaction* transaction) { return transaction && transaction->GetHistory(); }

// Packs up to four numbers for an undo operation; unused slots and the fifth one are 0. The order
// of the numbers is private to each operation class, so the Change method and RecordCurrentValues
// of one event must pass them in the same order.
CMidiEventValues Ints(int32_t a, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
  CMidiEventValues v;
  v.ints = {a, b, c, d, 0};
  return v;
}

// Gives the score object that stores this event's data, or null when the event has no sync partner
// or its partner is of another kind. A null result sends callers down the plain MIDI route.
IMidiEventOwner* OwnerOf(const CMidiTrackEvent& event) {
  return dynamic_cast<IMidiEventOwner*>(event.GetSyncPartner());
}

// Consumes the whole data of a meta event after the part a class reads; false when the
// data is not all there.
bool SkipRest(CMidiByteStream& stream, int32_t length, int32_t used) {
  // With length 6 and 4 bytes used, 2 bytes are skipped, so the stream ends up at the next event
  // even when a payload is longer than the class understands. A negative or zero rest moves
  // nothing and counts as success.
  const int32_t rest = length - used;
  if (rest <= 0) return true;
  if (stream.GetRemaining() < rest) return false;
  stream.SetPosition(stream.GetPosition() + rest);
  return true;
}

// Tempo and time signature events belong at the start of a system, so their attach and detach
// methods map a measure through here. Without a system, or with a system that has no first
// measure, the measure itself comes back; null stays null.
CMidiMeasure* FirstMeasureOf(CMidiMeasure* measure) {
  CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
  CMidiMeasure* first = system ? system->GetFirstMeasure() : nullptr;
  return first ? first : measure;
}

// Lets a Clone method copy both times in the same expression that creates the object, while
// keeping the concrete type for the field copies that follow.
template <class T>
T* WithTimes(T* copy, const CMidiTrackEvent& from) {
  copy->SetTimes(from.GetTime(), from.GetPlayedTime());
  return copy;
}

}  // namespace

// A minute has 60000000 microseconds, so 120 gives 500000. Zero and negative input give 0 instead
// of a division by zero, and so does input above 60000000, through integer truncation.
int32_t BpmToMicroseconds(int32_t x) { return x > 0 ? 60000000 / x : 0; }

// ---- CMidiMetaEvent ------------------------------------------------------------------------

std::string CMidiMetaEvent::GetParamName(int32_t column) const {
  // Fallback title for the value columns, which start at 5. Classes with named values replace it
  // and pass the columns they do not know back here.
  return column >= 5 ? "Value" : CMidiTrackEvent::GetParamName(column);
}

// Column 0 shows the kind of meta event instead of the general text of the base class.
std::string CMidiMetaEvent::FormatParam(int32_t column, int32_t mode) const {
  return column == 0 ? GetMetaTypeName(m_type) : CMidiTrackEvent::FormatParam(column, mode);
}

// A type missing from the list still gets a title. CMidiMetaData::FormatParam also shows this
// title in the value column when an event has no data.
std::string CMidiMetaEvent::GetMetaTypeName(int32_t type) {
  switch (type) {
    case 0x00: return "# Number";
    case 0x01: return "# Text";
    case 0x02: return "# Copyright";
    case 0x03: return "# Name";
    case 0x04: return "# Instrument";
    case 0x05: return "# Lyric";
    case 0x06: return "# Marker";
    case 0x07: return "# Cue Point";
    case 0x08: return "# Program";
    case 0x09: return "# Device";
    case 0x20: return "# Channel Prefix";
    case 0x21: return "# Port Prefix";
    case 0x2F: return "# End of Track";
    case 0x51: return "# Tempo";
    case 0x54: return "# SMPTE Offset";
    case 0x58: return "# Time Signature";
    case 0x59: return "# Key Signature";
    case 0x7F: return "# Sequencer Specyfic";
    default: return "# Undefined";
  }
}

// Gets the payload by writing the whole event to a scratch stream and cutting the header off, so a
// class needs no second encoder. A tempo of 500000 is written as FF 51 03 07 A1 20 and yields 07
// A1 20. This depends on WriteToStream producing exactly one meta event; a class that writes
// something in front must override this method, as CMidiInstrumentNameText does.
void CMidiMetaEvent::GetData(std::vector<uint8_t>& out) const {
  out.clear();
  CMidiByteStream stream;
  // The output was cleared first, so a failed write leaves it empty and not with old bytes.
  if (!WriteToStream(stream, 0)) return;
  const int32_t written = stream.GetPosition();
  // Cuts the stream to the bytes really written; the remaining count used below as a limit must
  // not include spare space.
  stream.Resize(written);
  // Steps over the 0xFF status byte and the type byte, each one byte long, to reach the length
  // field.
  stream.SetPosition(2);
  uint32_t length = 0;
  if (!stream.ReadVarLen(length)) return;
  // The copy is bounded by what the stream holds, so the buffer is never sized from the length
  // field alone.
  const int32_t count = static_cast<int32_t>(std::min<uint32_t>(length, static_cast<uint32_t>(stream.GetRemaining())));
  out.resize(static_cast<size_t>(count));
  stream.ReadBytes(count, out.data());
}

// Takes a bare payload without status, type or length, which is the form GetData returns. It runs
// through the same ReadData as file input, so the same length checks decide whether it is
// accepted.
bool CMidiMetaEvent::SetData(const std::vector<uint8_t>& bytes) {
  CMidiByteStream stream(bytes);
  return ReadData(static_cast<int32_t>(bytes.size()), stream);
}

// Emits status byte, type, variable-length size and payload. Writing stops at the first failure,
// and the bytes already written stay in the stream. An empty payload is legal: end of track comes
// out as FF 2F 00.
bool CMidiMetaEvent::WriteMeta(CMidiByteStream& stream, const std::vector<uint8_t>& data) const {
  return stream.WriteByte(0xFF) && stream.WriteByte(static_cast<uint8_t>(m_type)) &&
         stream.WriteVarLen(static_cast<uint32_t>(data.size())) &&
         stream.WriteBytes(static_cast<int32_t>(data.size()), data.data());
}

// Both links are required. A measure with a partner inside a system without one does not count as
// score-linked.
bool CMidiMetaEvent::IsScoreLinkedMeasure() const {
  CMidiSystem* system = GetSystem();
  return m_measure && m_measure->GetSyncPartner() && system && system->GetSyncPartner();
}

// Call this after the new value is in the fields, because the bytes sent to the owner are produced
// from them by GetData. Without an owner it does nothing.
void CMidiMetaEvent::UpdateScoreChunk(CUndoTransaction* transaction) {
  if (IMidiEventOwner* owner = OwnerOf(*this)) {
    std::vector<uint8_t> data;
    GetData(data);
    owner->ChangeOwnerData(transaction, data);
  }
}

// A score-owned event is deleted through its owner, so that score and track change together. For
// other events the current values are recorded ahead of the deletion, inside the same step,
// provided the transaction keeps a history.
bool CMidiMetaEvent::Delete(CUndoTransaction* transaction) {
  if (IMidiEventOwner* owner = OwnerOf(*this)) return owner->DeleteOwnerUndoable(transaction);
  CStep step(transaction, kStrDeleteMidiEvent);
  if (Records(transaction)) RecordCurrentValues(transaction);
  return CMidiTrackEvent::Delete(transaction);
}

// ---- CMidiMetaData -------------------------------------------------------------------------

CMidiTrackEvent* CMidiMetaData::Clone() const {
  // The copy keeps the object id and both times but is attached to no measure here. CopyTo is the
  // way to get a separate event inserted in a measure.
  auto* copy = WithTimes(new CMidiMetaData(m_objectId, m_type), *this);
  copy->m_data = m_data;
  return copy;
}

bool CMidiMetaData::WriteToStream(CMidiByteStream& stream, int32_t mode) const { return WriteMeta(stream, m_data); }

bool CMidiMetaData::ReadData(int32_t length, CMidiByteStream& stream) {
  return stream.ReadBlock(length, m_data);
}

// The raw bytes are the value itself, so nothing is parsed and the call cannot be refused.
bool CMidiMetaData::SetData(const std::vector<uint8_t>& bytes) {
  m_data = bytes;
  return true;
}

// Equal bytes end the call before anything is queued. An owned event passes the bytes to its owner
// and returns without touching m_data here; other events go through an undo operation.
void CMidiMetaData::ChangeData(CUndoTransaction* transaction, const std::vector<uint8_t>& bytes) {
  if (bytes == m_data) return;
  if (IMidiEventOwner* owner = OwnerOf(*this)) {
    owner->ChangeOwnerData(transaction, bytes);
    return;
  }
  CMidiEventValues values;
  values.bytes = bytes;
  ApplyEventChange<COpMidiMetaDataChg>(transaction, this, std::move(values));
}

std::unique_ptr<CMidiParam> CMidiMetaData::CreateParam(int32_t column) {
  if (column == 5) return std::make_unique<CMidiHexDataParam>(m_data, this, 5, GetParamName(5));
  return CMidiMetaEvent::CreateParam(column);
}

// True means the column was handled, even when the new value equals the old one and nothing
// changed. False for column 5 means the parameter object is not of the hex kind.
bool CMidiMetaData::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  if (param && param->GetIndex() == 5) {
    auto* hex = dynamic_cast<CMidiHexDataParam*>(param);
    if (!hex) return false;
    CStep step(transaction, kStrChangeMidiEvent);
    ChangeData(transaction, hex->GetData());
    return true;
  }
  return CMidiMetaEvent::ApplyParam(transaction, param);
}

std::string CMidiMetaData::FormatParam(int32_t column, int32_t mode) const {
  if (column == 5) return m_data.empty() ? GetMetaTypeName(m_type) : CMidiHexDataParam::FormatHex(m_data);
  return CMidiMetaEvent::FormatParam(column, mode);
}

// The step is open before the owner is asked, so a deletion through the score and one in the track
// are both wrapped in it.
bool CMidiMetaData::Delete(CUndoTransaction* transaction) {
  CStep step(transaction, kStrDeleteMidiEvent);
  if (IMidiEventOwner* owner = OwnerOf(*this)) return owner->DeleteOwnerUndoable(transaction);
  return CMidiTrackEvent::Delete(transaction);
}

// Builds a new event through the insertion function rather than from Clone, so the link state of
// the target measure, not of this one, decides whether the score creates it.
CMidiTrackEvent* CMidiMetaData::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  return InsertMetaDataEvent(transaction, m_type, measure, ticks, m_data);
}

// ---- End of track --------------------------------------------------------------------------

CMidiTrackEvent* CMidiMetaEOT::Clone() const { return WithTimes(new CMidiMetaEOT(m_objectId), *this); }

bool CMidiMetaEOT::WriteToStream(CMidiByteStream& stream, int32_t mode) const { return WriteMeta(stream, {}); }

// Refuses a measure the event is not in. The track keeps its own reference to its end event, so
// that reference must be dropped before the event is destroyed; a detach without destroy, as in a
// move, leaves it in place.
bool CMidiMetaEOT::DetachFromMeasure(CMidiMeasure* measure, bool destroy) {
  if (!measure || m_measure != measure) return false;
  if (destroy)
    if (CMidiTrack* track = GetTrack()) track->ForgetEndOfTrack(this);
  return CMidiMetaEvent::DetachFromMeasure(measure, destroy);
}

// The end of track moves only through a transaction. A null transaction, or the time it already
// has, returns false and changes nothing.
bool CMidiMetaEOT::ChangeTime(CUndoTransaction* transaction, int32_t ticks) {
  if (ticks == GetAbsoluteTime() || !transaction) return false;
  return transaction->Add(std::make_unique<COpMidiEventTimeChg>(this, ticks, true));
}

// With a transaction the deletion is queued directly, without the value recording of the base
// class, since this event has no values. Without one the event is detached at once with destroy
// set, which also makes the track forget it.
bool CMidiMetaEOT::Delete(CUndoTransaction* transaction) {
  if (transaction) return transaction->Add(std::make_unique<COpMidiEventDel>(this));
  return m_measure && DetachFromMeasure(m_measure, true);
}

// ---- Key signature -------------------------------------------------------------------------

void CMidiMetaKeySignature::SetKey(int32_t key) { m_key = std::clamp(key, -7, 7); }
// Any mode other than 0 or 1 becomes 0, so a stored mode can be written as one byte and read back
// unchanged.
void CMidiMetaKeySignature::SetMode(int32_t mode) { m_mode = (mode == 0 || mode == 1) ? mode : 0; }

CMidiTrackEvent* CMidiMetaKeySignature::Clone() const {
  auto* copy = WithTimes(new CMidiMetaKeySignature(m_objectId), *this);
  copy->SetKey(m_key);
  copy->SetMode(m_mode);
  return copy;
}

bool CMidiMetaKeySignature::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  // The key may be negative and is stored as a signed byte: -3 is written as 0xFD.
  return WriteMeta(stream, {static_cast<uint8_t>(static_cast<int8_t>(m_key)), static_cast<uint8_t>(m_mode)});
}

bool CMidiMetaKeySignature::ReadData(int32_t length, CMidiByteStream& stream) {
  // The whole declared length must be present before a byte is read, so a truncated event fails
  // with key and mode unchanged.
  if (length < 2 || stream.GetRemaining() < length) return false;
  uint8_t bytes[2];
  stream.ReadBytes(2, bytes);
  // The cast to a signed byte matters. 0xFD must become -3; taken as 253 it would be clamped to 7.
  SetKey(static_cast<int8_t>(bytes[0]));
  SetMode(bytes[1]);
  return SkipRest(stream, length, 2);
}

std::unique_ptr<CMidiParam> CMidiMetaKeySignature::CreateParam(int32_t column) {
  if (column == 5) return std::make_unique<CMidiKeySignatureParam>(m_key, this, 5, GetParamName(5));
  if (column == 6) return std::make_unique<CMidiTonalityParam>(m_mode, this, 6, GetParamName(6));
  // Inside a score-linked system this column gets no editor, so a null result here is expected and
  // is not an error.
  if (column == 2 && GetSystem() && GetSystem()->GetSyncPartner()) return nullptr;
  return CMidiMetaEvent::CreateParam(column);
}

bool CMidiMetaKeySignature::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  if (param && (param->GetIndex() == 5 || param->GetIndex() == 6)) {
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!numeric) return false;
    CStep step(transaction, kStrChangeKeySignature);
    if (param->GetIndex() == 5) ChangeKey(transaction, numeric->GetValue());
    else ChangeMode(transaction, numeric->GetValue());
    return true;
  }
  return CMidiMetaEvent::ApplyParam(transaction, param);
}

std::string CMidiMetaKeySignature::GetParamName(int32_t column) const {
  if (column == 5) return "Key";
  if (column == 6) return "Tonality";
  return CMidiMetaEvent::GetParamName(column);
}

std::string CMidiMetaKeySignature::FormatParam(int32_t column, int32_t mode) const {
  // A temporary parameter without an event is built only for its text, so the list shows the same
  // wording as the editor.
  if (column == 5) return CMidiKeySignatureParam(m_key, nullptr, 5, {}).FormatValue();
  if (column == 6) return CMidiTonalityParam(m_mode, nullptr, 6, {}).FormatValue();
  return CMidiMetaEvent::FormatParam(column, mode);
}

// The key is clamped before the comparison, so asking for 9 on an event that already has 7 is no
// change and leaves no entry in the history. The current mode travels along because the operation
// sets both values.
void CMidiMetaKeySignature::ChangeKey(CUndoTransaction* transaction, int32_t key) {
  key = std::clamp(key, -7, 7);
  if (key == m_key) return;
  ApplyEventChange<COpMidiKeySignatureChg>(transaction, this, Ints(key, m_mode));
}

// Normalises the mode as SetMode does. Unlike ChangeKey, it also does nothing while the event is
// outside a measure.
void CMidiMetaKeySignature::ChangeMode(CUndoTransaction* transaction, int32_t mode) {
  mode = (mode == 0 || mode == 1) ? mode : 0;
  if (mode == m_mode || !m_measure) return;
  ApplyEventChange<COpMidiKeySignatureChg>(transaction, this, Ints(m_key, mode));
}

// Changes both values with one operation. Calling ChangeKey and ChangeMode in turn would queue
// two, with a mixed state between them.
void CMidiMetaKeySignature::ChangeKeyAndMode(CUndoTransaction* transaction, int32_t key, int32_t mode) {
  key = std::clamp(key, -7, 7);
  mode = (mode == 0 || mode == 1) ? mode : 0;
  if (key == m_key && mode == m_mode) return;
  ApplyEventChange<COpMidiKeySignatureChg>(transaction, this, Ints(key, mode));
}

// Needs a non-null transaction, as do the other RecordCurrentValues methods, since it is used
// without a test. CMidiMetaEvent::Delete makes sure of that by checking Records first.
void CMidiMetaKeySignature::RecordCurrentValues(CUndoTransaction* transaction) {
  transaction->Add(std::make_unique<COpMidiKeySignatureChg>(this, Ints(m_key, m_mode)));
}

// Copying into a score-linked system returns null, because InsertKeySignatureEvent then sets the
// key on the measure and makes no event.
CMidiTrackEvent* CMidiMetaKeySignature::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  return InsertKeySignatureEvent(transaction, measure, ticks, m_key, m_mode);
}

// ---- Number --------------------------------------------------------------------------------

CMidiMetaNumber::CMidiMetaNumber(int32_t id, int32_t type, int32_t byteCount) : CMidiMetaEvent(id, type) {
  // Without an explicit width the type decides: 2 bytes for a sequence number, 1 for a channel or
  // port prefix, 4 for others. The width fixes how many bytes are written and the least number
  // accepted on reading.
  if (byteCount <= 0) byteCount = type == kMetaSequenceNumber ? 2 : (type == kMetaChannelPrefix || type == kMetaPortPrefix) ? 1 : 4;
  m_byteCount = byteCount;
}

CMidiTrackEvent* CMidiMetaNumber::Clone() const {
  auto* copy = WithTimes(new CMidiMetaNumber(m_objectId, m_type, m_byteCount), *this);
  copy->m_value = m_value;
  return copy;
}

bool CMidiMetaNumber::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  std::vector<uint8_t> data(static_cast<size_t>(m_byteCount));
  // Bytes go out with the highest first. With a width of 2, 0x1234 is shifted by 8 for 0x12 and
  // then by 0 for 0x34. Bits above the width are dropped, so 300 in a single byte becomes 44.
  for (int32_t i = 0; i < m_byteCount; ++i) {
    const int32_t shift = 8 * (m_byteCount - 1 - i);
    // Shifting a 32-bit value by 32 or more is undefined in C++, so the leading bytes of a wider
    // event are written as 0 instead.
    data[static_cast<size_t>(i)] = shift < 32 ? static_cast<uint8_t>(m_value >> shift) : 0;
  }
  return WriteMeta(stream, data);
}

// Payloads shorter than the width are refused and the old value stays. Longer ones give up their
// first m_byteCount bytes as the number, and SkipRest passes over the remainder.
bool CMidiMetaNumber::ReadData(int32_t length, CMidiByteStream& stream) {
  if (length < m_byteCount || stream.GetRemaining() < length) return false;
  uint32_t value = 0;
  for (int32_t i = 0; i < m_byteCount; ++i) {
    uint8_t b = 0;
    stream.ReadByte(b);
    value = value << 8 | b;
  }
  m_value = value;
  return SkipRest(stream, length, m_byteCount);
}

std::unique_ptr<CMidiParam> CMidiMetaNumber::CreateParam(int32_t column) {
  // The editor works with signed numbers, so a value above 0x7FFFFFFF appears negative. ApplyParam
  // casts it back, which restores the same 32 bits.
  if (column == 5) return std::make_unique<CMidiNumericParam>(static_cast<int32_t>(m_value), this, 5, GetParamName(5));
  return CMidiMetaEvent::CreateParam(column);
}

bool CMidiMetaNumber::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  if (param && param->GetIndex() == 5) {
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!numeric) return false;
    CStep step(transaction, kStrChangeMidiEvent);
    ChangeValue(transaction, static_cast<uint32_t>(numeric->GetValue()));
    return true;
  }
  return CMidiMetaEvent::ApplyParam(transaction, param);
}

std::string CMidiMetaNumber::FormatParam(int32_t column, int32_t mode) const {
  return column == 5 ? std::to_string(static_cast<int32_t>(m_value)) : CMidiMetaEvent::FormatParam(column, mode);
}

// With an owner the field is set first, because UpdateScoreChunk encodes the payload from it.
// Without one the field is left alone here and the change goes through the undo operation.
void CMidiMetaNumber::ChangeValue(CUndoTransaction* transaction, uint32_t value) {
  if (value == m_value) return;
  if (OwnerOf(*this)) {
    m_value = value;
    UpdateScoreChunk(transaction);
    return;
  }
  ApplyEventChange<COpMidiMetaNumberChg>(transaction, this, Ints(static_cast<int32_t>(value)));
}

void CMidiMetaNumber::RecordCurrentValues(CUndoTransaction* transaction) {
  transaction->Add(std::make_unique<COpMidiMetaNumberChg>(this, Ints(static_cast<int32_t>(m_value))));
}

CMidiTrackEvent* CMidiMetaNumber::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  return InsertNumberEvent(transaction, m_type, measure, ticks, m_value);
}

// ---- SMPTE offset --------------------------------------------------------------------------

uint32_t CMidiMetaSMPTE::GetPacked() const {
  // Four bytes in one integer with the hours lowest: 1 h, 2 min, 3 s and 4 frames give 0x04030201.
  // Subframes do not fit and travel separately in each call.
  return uint32_t{m_hours} | uint32_t{m_minutes} << 8 | uint32_t{m_seconds} << 16 | uint32_t{m_frames} << 24;
}

// Exact reverse of GetPacked; the byte order in the two must stay the same. Values are taken
// without a range check.
void CMidiMetaSMPTE::SetOffset(uint32_t packed, uint8_t subFrames) {
  m_hours = static_cast<uint8_t>(packed);
  m_minutes = static_cast<uint8_t>(packed >> 8);
  m_seconds = static_cast<uint8_t>(packed >> 16);
  m_frames = static_cast<uint8_t>(packed >> 24);
  m_subFrames = subFrames;
}

CMidiTrackEvent* CMidiMetaSMPTE::Clone() const {
  auto* copy = WithTimes(new CMidiMetaSMPTE(m_objectId), *this);
  copy->SetOffset(GetPacked(), m_subFrames);
  return copy;
}

bool CMidiMetaSMPTE::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  return WriteMeta(stream, {m_hours, m_minutes, m_seconds, m_frames, m_subFrames});
}

bool CMidiMetaSMPTE::ReadData(int32_t length, CMidiByteStream& stream) {
  // Five bytes are the minimum. The fields are assigned only after this test, so a short payload
  // leaves the old offset whole.
  if (length < 5 || stream.GetRemaining() < length) return false;
  uint8_t b[5];
  stream.ReadBytes(5, b);
  m_hours = b[0];
  m_minutes = b[1];
  m_seconds = b[2];
  m_frames = b[3];
  m_subFrames = b[4];
  return SkipRest(stream, length, 5);
}

namespace {
struct SmpteColumn {
  const char* title;
  int32_t max;
};
// Indexed by column minus 5, in the order of the value arrays below. The limits bind the editors
// made by CreateParam; ReadData and SetOffset accept any byte.
constexpr SmpteColumn kSmpteColumns[5] = {{"Hr.", 127}, {"Min.", 59}, {"Sec.", 59}, {"Fr.", 29}, {"Ff.", 99}};
}  // namespace

std::unique_ptr<CMidiParam> CMidiMetaSMPTE::CreateParam(int32_t column) {
  if (column >= 5 && column <= 9) {
    const uint8_t values[5] = {m_hours, m_minutes, m_seconds, m_frames, m_subFrames};
    return std::make_unique<CMidiNumericBoundParam>(values[column - 5], 0, kSmpteColumns[column - 5].max, this, column,
                                                    GetParamName(column));
  }
  return CMidiMetaEvent::CreateParam(column);
}

bool CMidiMetaSMPTE::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  if (param && param->GetIndex() >= 5 && param->GetIndex() <= 9) {
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!numeric) return false;
    // An edit concerns one column, but ChangeOffset takes the whole offset. The current five
    // values are the starting point and one is replaced: column 6 overwrites values[1], the
    // minutes.
    uint8_t values[5] = {m_hours, m_minutes, m_seconds, m_frames, m_subFrames};
    values[param->GetIndex() - 5] = static_cast<uint8_t>(std::clamp(numeric->GetValue(), 0, 255));
    // Must use the same byte order as GetPacked, since ChangeOffset compares this number with it
    // to detect an unchanged offset.
    const uint32_t packed = uint32_t{values[0]} | uint32_t{values[1]} << 8 | uint32_t{values[2]} << 16 |
                            uint32_t{values[3]} << 24;
    CStep step(transaction, kStrChangeSmpteOffset);
    ChangeOffset(transaction, packed, values[4]);
    return true;
  }
  return CMidiMetaEvent::ApplyParam(transaction, param);
}

std::string CMidiMetaSMPTE::GetParamName(int32_t column) const {
  if (column >= 5 && column <= 9) return kSmpteColumns[column - 5].title;
  return CMidiMetaEvent::GetParamName(column);
}

std::string CMidiMetaSMPTE::FormatParam(int32_t column, int32_t mode) const {
  if (column >= 5 && column <= 9) {
    const uint8_t values[5] = {m_hours, m_minutes, m_seconds, m_frames, m_subFrames};
    return std::to_string(values[column - 5]);
  }
  return CMidiMetaEvent::FormatParam(column, mode);
}

// Follows the pattern of ChangeValue: an unchanged offset does nothing, an owned event is set and
// then encoded for its owner, and other events use an undo operation. Subframes are cut to one
// byte on both routes.
void CMidiMetaSMPTE::ChangeOffset(CUndoTransaction* transaction, uint32_t packed, int32_t subFrames) {
  if (packed == GetPacked() && subFrames == m_subFrames) return;
  if (OwnerOf(*this)) {
    SetOffset(packed, static_cast<uint8_t>(subFrames));
    UpdateScoreChunk(transaction);
    return;
  }
  ApplyEventChange<COpMidiSMPTEChg>(transaction, this, Ints(static_cast<int32_t>(packed), subFrames & 0xFF));
}

void CMidiMetaSMPTE::RecordCurrentValues(CUndoTransaction* transaction) {
  transaction->Add(std::make_unique<COpMidiSMPTEChg>(this, Ints(static_cast<int32_t>(GetPacked()), m_subFrames)));
}

CMidiTrackEvent* CMidiMetaSMPTE::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  return InsertSmpteEvent(transaction, measure, ticks, GetPacked(), m_subFrames);
}

// ---- Texts ---------------------------------------------------------------------------------

CMidiTrackEvent* CMidiMetaText::Clone() const {
  auto* copy = WithTimes(new CMidiMetaText(m_objectId, m_type), *this);
  copy->m_text = m_text;
  return copy;
}

bool CMidiMetaText::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  // Uses GetText and not m_text, because track and instrument name events may take their text from
  // the object they name.
  const std::string text = GetText();
  return WriteMeta(stream, std::vector<uint8_t>(text.begin(), text.end()));
}

bool CMidiMetaText::ReadData(int32_t length, CMidiByteStream& stream) {
  if (length < 0 || stream.GetRemaining() < length) return false;
  // The bytes are converted to UTF-8 before they are stored. Going through SetText lets the name
  // events pass the text on to their track or instrument.
  SetText(MidiTextToUtf8(stream.ReadString(length)));
  return true;
}

std::unique_ptr<CMidiParam> CMidiMetaText::CreateParam(int32_t column) {
  if (column == 5) return std::make_unique<CMidiStringParam>(GetText(), this, 5, GetParamName(5));
  return CMidiMetaEvent::CreateParam(column);
}

bool CMidiMetaText::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  if (param && param->GetIndex() == 5) {
    auto* text = dynamic_cast<CMidiStringParam*>(param);
    if (!text) return false;
    // Compared before the step is opened, so confirming an unchanged text leaves no empty step.
    // The result is still true, since the column was handled.
    if (text->GetText() != GetText()) {
      CStep step(transaction, kStrChangeText);
      ChangeText(transaction, text->GetText());
    }
    return true;
  }
  return CMidiMetaEvent::ApplyParam(transaction, param);
}

std::string CMidiMetaText::FormatParam(int32_t column, int32_t mode) const {
  return column == 5 ? GetText() : CMidiMetaEvent::FormatParam(column, mode);
}

// For an owned event the text must be set before UpdateScoreChunk, which encodes the current text.
// Otherwise the new text goes into an undo operation.
void CMidiMetaText::ChangeText(CUndoTransaction* transaction, const std::string& text) {
  if (text == GetText()) return;
  if (OwnerOf(*this)) {
    SetText(text);
    UpdateScoreChunk(transaction);
    return;
  }
  CMidiEventValues values;
  values.text = text;
  ApplyEventChange<COpMidiTextChg>(transaction, this, std::move(values));
}

void CMidiMetaText::RecordCurrentValues(CUndoTransaction* transaction) {
  CMidiEventValues values;
  values.text = GetText();
  transaction->Add(std::make_unique<COpMidiTextChg>(this, std::move(values)));
}

CMidiTrackEvent* CMidiMetaText::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  return InsertTextEvent(transaction, m_type, measure, ticks, GetText());
}

CMidiTrackEvent* CMidiCopyrightText::Clone() const {
  auto* copy = WithTimes(new CMidiCopyrightText(m_objectId), *this);
  CopyTextTo(*copy);
  return copy;
}

// Track names name their track.

CMidiTrackEvent* CMidiTrackNameText::Clone() const {
  auto* copy = WithTimes(new CMidiTrackNameText(m_objectId), *this);
  CopyTextTo(*copy);
  return copy;
}

// While the track is linked to a score staff, the name of the track is the valid text and m_text
// serves only as a fallback for unlinked tracks.
void CMidiTrackNameText::GetText(std::string& out) const {
  CMidiTrack* track = GetTrack();
  out = (track && track->GetScoreStaff()) ? track->GetName() : m_text;
}

void CMidiTrackNameText::SetText(const std::string& text) {
  m_text = text;
  CMidiTrack* track = GetTrack();
  if (!track) return;
  // On a track without a staff only the first track name event names it, so editing a later one
  // changes just its own text. On a staff-linked track any of them renames the track, because
  // GetText reads the name back from there.
  if (track->GetScoreStaff() || !track->FindPreviousEvent(this, kMidiMeta, kMetaTrackName)) track->SetName(text);
}

bool CMidiTrackNameText::AttachToMeasure(CMidiMeasure* measure) {
  if (!CMidiMetaText::AttachToMeasure(measure)) return false;
  // Must follow the base call, since GetTrack depends on the event being in place. The track then
  // works out its name again with this event taken into account.
  if (CMidiTrack* track = GetTrack()) track->SetNameFromTrackNameEvent();
  return true;
}

bool CMidiTrackNameText::DetachFromMeasure(CMidiMeasure* measure, bool destroy) {
  // Fetched before the detach, because afterwards the event may be gone or have no path to its
  // track.
  CMidiTrack* track = GetTrack();
  if (!CMidiMetaText::DetachFromMeasure(measure, destroy)) return false;
  // The track picks its name again only when the event is destroyed. A plain detach leaves the
  // name as it is.
  if (destroy && track) track->SetNameFromTrackNameEvent();
  return true;
}

// Instrument names follow their instrument.

CMidiInstrumentNameText::~CMidiInstrumentNameText() = default;

CMidiTrackEvent* CMidiInstrumentNameText::Clone() const {
  auto* copy = WithTimes(new CMidiInstrumentNameText(m_objectId), *this);
  CopyTextTo(*copy);
  // The copy points to the same instrument, so both events show its current name.
  copy->m_instrument = m_instrument;
  return copy;
}

void CMidiInstrumentNameText::GetText(std::string& out) const {
  out = m_instrument ? m_instrument->GetName() : m_text;
}

// WriteToStream may put a channel prefix event before the text. The general GetData would then cut
// the header of that prefix and return the channel byte as the payload, so the text is taken
// directly here.
void CMidiInstrumentNameText::GetData(std::vector<uint8_t>& out) const {
  const std::string text = CMidiMetaText::GetText();
  out.assign(text.begin(), text.end());
}

// The text is kept in m_text even when an instrument is linked, so the event still has a name once
// the link is removed.
void CMidiInstrumentNameText::SetText(const std::string& text) {
  if (m_instrument) m_instrument->SetName(text);
  m_text = text;
}

bool CMidiInstrumentNameText::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  if (m_instrument) {
    // Ties the name to a channel by writing a one-byte channel prefix event first. The final 0x00
    // is the delta time of the text event that follows in the same call; without it the reader
    // would take the next 0xFF for a time. The channel is reduced to four bits, so 18 becomes 2.
    if (!(stream.WriteByte(0xFF) && stream.WriteByte(kMetaChannelPrefix) && stream.WriteByte(0x01) &&
          stream.WriteByte(static_cast<uint8_t>(m_instrument->GetChannel() & 0x0F)) && stream.WriteByte(0x00)))
      return false;
  }
  return CMidiMetaText::WriteToStream(stream, mode);
}

// The link to the instrument is cut before the event is deleted. The outer step covers both
// changes, so they are undone together.
bool CMidiInstrumentNameText::Delete(CUndoTransaction* transaction) {
  CStep step(transaction, kStrDeleteMidiEvent);
  ChangeInstrumentLink(transaction, nullptr);
  return CMidiMetaText::Delete(transaction);
}

// Without a history the pointer is set at once. Otherwise the operation receives the object id of
// the instrument, with -1 for none, and not a pointer.
void CMidiInstrumentNameText::ChangeInstrumentLink(CUndoTransaction* transaction, CMidiInstrument* instrument) {
  if (instrument == m_instrument) return;
  if (!Records(transaction)) {
    m_instrument = instrument;
    return;
  }
  transaction->Add(std::make_unique<COpMidiTextInstrChg>(this, Ints(instrument ? instrument->GetObjectId() : -1)));
}

CMidiTrackEvent* CMidiInstrumentNameText::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  CMidiInstrumentNameText* copy = InsertInstrumentNameEvent(transaction, measure, ticks, m_instrument);
  // A linked copy shows the name of its instrument. Without a link the text would be lost, so it
  // is copied explicitly.
  if (copy && !m_instrument) copy->ChangeText(transaction, m_text);
  return copy;
}

// Lyrics carry their syllable separator as the last character.

CMidiTrackEvent* CMidiLyricText::Clone() const {
  auto* copy = WithTimes(new CMidiLyricText(m_objectId), *this);
  CopyTextTo(*copy);
  return copy;
}

// Splits a lyric into syllable and separator. "la-" gives "la" with '-', "la " gives "la" with a
// space, and "la" without either is taken as a syllable inside a word and gets '-'. A text of a
// single character is never shortened, so "-" stays as it is.
CMidiLyricRecord CMidiLyricText::ToLyricRecord() const {
  CMidiLyricRecord record;
  std::string text = GetText();
  const bool endsWithSpace = !text.empty() && text.back() == ' ';
  record.separator = (text.empty() || endsWithSpace) ? ' ' : '-';
  // Only a separator is taken off: a syllable written without one keeps every letter.
  if (text.size() > 1 && (text.back() == ' ' || text.back() == '-')) text.pop_back();
  // An empty lyric becomes "_" so that the record never has an empty syllable; its separator is a
  // space.
  record.text = text.empty() ? "_" : text;
  return record;
}

CMidiTrackEvent* CMidiLyricText::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  return InsertLyricEvent(transaction, measure, ticks, GetText());
}

// ---- Tempo ---------------------------------------------------------------------------------

CMidiTempo::~CMidiTempo() = default;

// Keeps the value within what three data bytes can carry. Zero is allowed and means there is no
// usable tempo, so readers must test for it before dividing.
void CMidiTempo::SetMicroseconds(int32_t microseconds) { m_microseconds = std::clamp(microseconds, 0, kMaxMicroseconds); }

// Truncates to whole beats: 700000 microseconds is 85.7 and reads as 85. Zero stays 0.
int32_t CMidiTempo::GetBpm() const { return m_microseconds > 0 ? 60000000 / m_microseconds : 0; }

// Very slow tempos do not survive the trip: 1 beat per minute needs 60000000 microseconds, is
// clamped to 16777215 and reads back as 3.
void CMidiTempo::SetBpm(int32_t bpm) { SetMicroseconds(BpmToMicroseconds(bpm)); }

CMidiTrackEvent* CMidiTempo::Clone() const {
  auto* copy = WithTimes(new CMidiTempo(m_objectId), *this);
  copy->m_microseconds = m_microseconds;
  return copy;
}

// A negative index asks for the tempo that held before this event. The search result is asked
// again with the index made positive, so the chain stops after one step back. If there is no
// earlier event, the event answers with its own tempo.
uint32_t CMidiTempo::GetShortMessage(int32_t index) const {
  if (index < 0) {
    CMidiTrack* track = GetTrack();
    CMidiTrackEvent* before = track ? track->FindLastEventBefore(GetAbsoluteTime(), kMidiMeta, kMetaTempo) : nullptr;
    if (before && before != this) return before->GetShortMessage(-index);
  }
  return PackDllMessage(kTempoCommand, static_cast<uint32_t>(m_microseconds));
}

bool CMidiTempo::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  const uint32_t us = static_cast<uint32_t>(m_microseconds);
  return WriteMeta(stream, {static_cast<uint8_t>(us >> 16), static_cast<uint8_t>(us >> 8), static_cast<uint8_t>(us)});
}

bool CMidiTempo::ReadData(int32_t length, CMidiByteStream& stream) {
  if (length < 3 || stream.GetRemaining() < length) return false;
  uint8_t b[3];
  stream.ReadBytes(3, b);
  // 0 is kept as read (a file may say so); it is never divided by.
  m_microseconds = b[0] << 16 | b[1] << 8 | b[2];
  return SkipRest(stream, length, 3);
}

// Whatever measure is passed, the tempo is attached to the first measure of its system. A
// redirected attach reports true, also when the event was already there, so callers should read
// the event's measure rather than assume it is the one they passed.
bool CMidiTempo::AttachToMeasure(CMidiMeasure* measure) {
  CMidiMeasure* target = FirstMeasureOf(measure);
  if (target == measure) return CMidiMetaEvent::AttachToMeasure(measure);
  if (m_measure == target) return true;
  CMidiMetaEvent::AttachToMeasure(target);
  return true;
}

// Applies the same redirection as the attach, so any measure of the system can be named to remove
// the event. It fails if the event is not in that first measure.
bool CMidiTempo::DetachFromMeasure(CMidiMeasure* measure, bool destroy) {
  CMidiMeasure* target = FirstMeasureOf(measure);
  if (!target || m_measure != target) return false;
  if (destroy)
    if (CMidi* song = GetCMidi())
      if (song->GetTempoEvent() == this) song->ForgetTempoEvent();
  return CMidiMetaEvent::DetachFromMeasure(target, destroy);
}

std::unique_ptr<CMidiParam> CMidiTempo::CreateParam(int32_t column) {
  if (column == 5) return std::make_unique<CMidiNumericBoundParam>(GetBpm(), 1, kMaxMicroseconds, this, 5, GetParamName(5));
  return CMidiMetaEvent::CreateParam(column);
}

bool CMidiTempo::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  if (param && param->GetIndex() == 5) {
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!numeric) return false;
    const int32_t bpm = numeric->GetValue();
    // A tempo below 1 would divide by zero or turn negative, and one above 60000000 would truncate
    // to 0 microseconds. Both are refused before a step is opened.
    if (bpm < 1 || 60000000 / bpm < 1) return false;
    CStep step(transaction, kStrTempoProperties);
    ChangeTempo(transaction, 60000000 / bpm);
    return true;
  }
  return CMidiMetaEvent::ApplyParam(transaction, param);
}

std::string CMidiTempo::GetParamName(int32_t column) const {
  return column == 5 ? "Tempo" : CMidiMetaEvent::GetParamName(column);
}

std::string CMidiTempo::FormatParam(int32_t column, int32_t mode) const {
  return column == 5 ? std::to_string(GetBpm()) : CMidiMetaEvent::FormatParam(column, mode);
}

bool CMidiTempo::ChangeTime(CUndoTransaction* transaction, int32_t ticks) {
  return CMidiMetaEvent::ChangeTime(transaction, ticks);
}

// Tries three routes in order: the score object behind the event, the default tempo of the score
// if this is the song's starting tempo, and last an undo operation on the event itself.
void CMidiTempo::ChangeTempo(CUndoTransaction* transaction, int32_t microseconds) {
  microseconds = std::clamp(microseconds, 0, kMaxMicroseconds);
  if (microseconds == m_microseconds) return;
  if (auto* owner = dynamic_cast<IMidiTempoOwner*>(GetSyncPartner())) {
    // The score takes whole beats per minute, so the exact microseconds are not passed on: 700000
    // arrives as 85.
    owner->SetTempoUndoable(transaction, microseconds > 0 ? 60000000 / microseconds : 0);
    return;
  }
  // The tempo a score's song starts with is the score's default tempo: set there (in quarter
  // notes), it is saved with the score and the song's event follows.
  CMidi* song = GetCMidi();
  const int32_t quartersPerMinute = microseconds > 0 ? 60000000 / microseconds : 0;
  // The cheap tests come first because the last condition performs the change. If the score
  // refuses it, control falls through and the event is changed like an ordinary one.
  if (song && song->GetScore() && quartersPerMinute > 0 && song->GetTempoEvent() == this &&
      song->GetScore()->SetDefaultTempoUndoable(transaction, 4, 0, quartersPerMinute))
    return;
  ApplyEventChange<COpMidiTempoChg>(transaction, this, Ints(microseconds));
}

void CMidiTempo::RecordCurrentValues(CUndoTransaction* transaction) {
  transaction->Add(std::make_unique<COpMidiTempoChg>(this, Ints(m_microseconds)));
}

CMidiTrackEvent* CMidiTempo::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  return InsertTempoEvent(transaction, measure, ticks, m_microseconds);
}

// ---- Time signature ------------------------------------------------------------------------

CMidiTrackEvent* CMidiTimeSignature::Clone() const { return new CMidiTimeSignature(m_objectId); }

// The values live in the system, which all four getters read, so a clone has nothing to copy.
// Outside a system the event reports a fixed 4/4 with default clock values, which keeps it
// writable.
int32_t CMidiTimeSignature::GetNumerator() const { return GetSystem() ? GetSystem()->GetNumerator() : 4; }
int32_t CMidiTimeSignature::GetDenominator() const { return GetSystem() ? GetSystem()->GetDenominator() : 4; }
int32_t CMidiTimeSignature::GetClocks() const { return GetSystem() ? GetSystem()->GetClocksPerClick() : 120; }
int32_t CMidiTimeSignature::GetThirtySeconds() const {
  return GetSystem() ? GetSystem()->GetThirtySecondsPerQuarter() : 8;
}

// Gives the power of two used in the byte form: 8 is halved to 4, 2 and 1, which makes 3.
// Denominators of 1 or less give 0, and one that is not a power of two is rounded down, so 6 gives
// 2.
int32_t CMidiTimeSignature::GetPower() const {
  int32_t power = 0;
  for (int32_t d = GetDenominator(); d > 1; d /= 2) ++power;
  return power;
}

// The argument is ignored on purpose of the rule that a signature sits at the very start of its
// system; AttachToMeasure keeps the matching rule for the measure.
bool CMidiTimeSignature::SetTime(int32_t) { return CMidiMetaEvent::SetTime(0); }
bool CMidiTimeSignature::SetPlayedTime(int32_t) { return CMidiMetaEvent::SetPlayedTime(0); }

// Treats a negative index as CMidiTempo does, asking the previous signature once and falling back
// to this one.
uint32_t CMidiTimeSignature::GetShortMessage(int32_t index) const {
  if (index < 0) {
    CMidiTrack* track = GetTrack();
    CMidiTrackEvent* before =
        track ? track->FindLastEventBefore(GetAbsoluteTime(), kMidiMeta, kMetaTimeSignature) : nullptr;
    if (before && before != this) return before->GetShortMessage(-index);
  }
  // The numerator goes in the top byte of the 24-bit value and the power in the middle one, so 6/8
  // becomes 0x060300.
  const uint32_t value = static_cast<uint32_t>(GetNumerator() & 0xFF) << 16 | static_cast<uint32_t>(GetPower() & 0xFF) << 8;
  return PackDllMessage(kTimeSignatureCommand, value);
}

bool CMidiTimeSignature::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  return WriteMeta(stream, {static_cast<uint8_t>(GetNumerator()), static_cast<uint8_t>(GetPower()),
                            static_cast<uint8_t>(GetClocks()), static_cast<uint8_t>(GetThirtySeconds())});
}

bool CMidiTimeSignature::ReadData(int32_t length, CMidiByteStream& stream) {
  if (length < 4 || stream.GetRemaining() < length) return false;
  uint8_t b[4];
  stream.ReadBytes(4, b);
  // A bar of no beats, or a beat of 1/256 or finer, makes no time line: refused before
  // the system sees it.
  if (b[0] == 0 || b[1] >= 8) return false;
  // The second byte is a power of two: 3 becomes 8, and the largest accepted value, 7, becomes
  // 128. The result is stored in the system, so the event should be attached before reading;
  // without a system the data is only checked and skipped.
  if (CMidiSystem* system = GetSystem()) system->SetTimeSignature(b[0], 1 << b[1], b[2], b[3]);
  return SkipRest(stream, length, 4);
}

// Same redirection to the first measure as for the tempo, with true returned even when nothing had
// to move.
bool CMidiTimeSignature::AttachToMeasure(CMidiMeasure* measure) {
  CMidiMeasure* target = FirstMeasureOf(measure);
  if (target == measure) return CMidiMetaEvent::AttachToMeasure(measure);
  if (m_measure == target) return true;
  CMidiMetaEvent::AttachToMeasure(target);
  return true;
}

bool CMidiTimeSignature::DetachFromMeasure(CMidiMeasure* measure, bool destroy) {
  CMidiMeasure* target = FirstMeasureOf(measure);
  if (!target || m_measure != target) return false;
  return CMidiMetaEvent::DetachFromMeasure(target, destroy);
}

namespace {
// Indexed by column minus 5, in the order numerator, denominator, clocks and 32nds that the value
// array in ApplyParam also uses.
const char* const kTimeSignatureTitles[4] = {"Numerator", "Denominator", "MIDI clocks", "Notated 32nds"};
}

std::unique_ptr<CMidiParam> CMidiTimeSignature::CreateParam(int32_t column) {
  switch (column) {
    case 2:
      // In a score-linked system this column has no editor, in line with the key signature;
      // otherwise the base class supplies one.
      if (GetSystem() && GetSystem()->GetSyncPartner()) return nullptr;
      break;
    case 5: return std::make_unique<CMidiMetrumNumerator>(GetNumerator(), this, 5, GetParamName(5));
    case 6: return std::make_unique<CMidiMetrumDenominator>(GetDenominator(), this, 6, GetParamName(6));
    // The limit of 255 follows from the file form, where clocks and 32nds take one byte each.
    case 7: return std::make_unique<CMidiNumericBoundParam>(GetClocks(), 0, 255, this, 7, GetParamName(7));
    case 8: return std::make_unique<CMidiNumericBoundParam>(GetThirtySeconds(), 0, 255, this, 8, GetParamName(8));
    default: break;
  }
  return CMidiMetaEvent::CreateParam(column);
}

bool CMidiTimeSignature::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  if (param && param->GetIndex() >= 5 && param->GetIndex() <= 8) {
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!numeric) return false;
    // One column is edited, yet the system takes a complete signature, so the other three values
    // are filled in from the current one. Editing column 6 in 4/4 to 8 passes 4/8 with the clocks
    // unchanged.
    int32_t values[4] = {GetNumerator(), GetDenominator(), GetClocks(), GetThirtySeconds()};
    values[param->GetIndex() - 5] = numeric->GetValue();
    CStep step(transaction, kStrChangeTimeSignature);
    ChangeTimeSignature(transaction, values[0], values[1], values[2], values[3]);
    return true;
  }
  return CMidiMetaEvent::ApplyParam(transaction, param);
}

std::string CMidiTimeSignature::GetParamName(int32_t column) const {
  if (column >= 5 && column <= 8) return kTimeSignatureTitles[column - 5];
  return CMidiMetaEvent::GetParamName(column);
}

std::string CMidiTimeSignature::FormatParam(int32_t column, int32_t mode) const {
  switch (column) {
    case 5: return std::to_string(GetNumerator());
    case 6: return std::to_string(GetDenominator());
    case 7: return std::to_string(GetClocks());
    case 8: return std::to_string(GetThirtySeconds());
    default: return CMidiMetaEvent::FormatParam(column, mode);
  }
}

// Does nothing without a system, since there is no place for the values, and nothing when all four
// are unchanged. A numerator or denominator below 1 is dropped silently, so callers get no sign of
// it.
void CMidiTimeSignature::ChangeTimeSignature(CUndoTransaction* transaction, int32_t numerator, int32_t denominator,
                                             int32_t clocks, int32_t thirtySeconds) {
  if (!GetSystem()) return;
  if (numerator == GetNumerator() && denominator == GetDenominator() && clocks == GetClocks() &&
      thirtySeconds == GetThirtySeconds())
    return;
  if (numerator < 1 || denominator < 1) return;
  ApplyEventChange<COpMidiTimeSignatureChg>(transaction, this, Ints(numerator, denominator, clocks, thirtySeconds));
}

void CMidiTimeSignature::RecordCurrentValues(CUndoTransaction* transaction) {
  transaction->Add(std::make_unique<COpMidiTimeSignatureChg>(
      this, Ints(GetNumerator(), GetDenominator(), GetClocks(), GetThirtySeconds())));
}

CMidiTrackEvent* CMidiTimeSignature::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  return InsertTimeSignatureEvent(transaction, measure, ticks, GetNumerator(), GetDenominator(), GetClocks(),
                                  GetThirtySeconds());
}

// ---- Creation and insertion ----------------------------------------------------------------

CMidiMetaEvent* CreateMetaEvent(int32_t id, int32_t type) {
  // Chooses the class that knows the payload of a type. The caller receives a fresh, unattached
  // object from new and is responsible for it.
  switch (type) {
    case kMetaEndOfTrack: return new CMidiMetaEOT(id);
    case kMetaKeySignature: return new CMidiMetaKeySignature(id);
    case kMetaSequenceNumber:
    case kMetaChannelPrefix:
    case kMetaPortPrefix: return new CMidiMetaNumber(id, type);
    case kMetaSmpte: return new CMidiMetaSMPTE(id);
    case kMetaText:
    case kMetaMarker:
    case kMetaCuePoint:
    case kMetaProgramName:
    case kMetaDeviceName: return new CMidiMetaText(id, type);
    case kMetaCopyright: return new CMidiCopyrightText(id);
    case kMetaTrackName: return new CMidiTrackNameText(id);
    case kMetaInstrumentName: return new CMidiInstrumentNameText(id);
    case kMetaLyric: return new CMidiLyricText(id);
    case kMetaTempo: return new CMidiTempo(id);
    case kMetaTimeSignature: return new CMidiTimeSignature(id);
    // Types without a class of their own keep their bytes as raw data and are written back under
    // the same type number, so they pass through unchanged.
    default: return new CMidiMetaData(id, type);
  }
}

namespace {
// Null means that no event was inserted or that it is not of the requested class, so the callers
// test the result before setting values.
template <class T>
T* InsertMeta(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time, int32_t type) {
  return dynamic_cast<T*>(InsertEventOfKind(transaction, measure, time, kMidiMeta, type));
}

// Same test as CMidiMetaEvent::IsScoreLinkedMeasure, but for a target measure before an event
// exists. Null counts as not linked.
bool IsScoreLinked(CMidiMeasure* measure) {
  CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
  return measure && measure->GetSyncPartner() && system && system->GetSyncPartner();
}
}  // namespace

namespace {
// Hook through which score-linked insertions reach the score. It is shared by the whole program
// and stays null until SetScoreDataEventInserter is called.
ScoreDataEventInserter g_scoreDataInserter = nullptr;
}  // namespace

// Keeps a single inserter: a later call replaces the earlier one, and null switches score
// insertion off.
void SetScoreDataEventInserter(ScoreDataEventInserter inserter) { g_scoreDataInserter = inserter; }

CMidiTrackEvent* InsertScoreDataEvent(CUndoTransaction* transaction, int32_t status, int32_t type,
                                      CMidiMeasure* measure, int32_t time, const std::vector<uint8_t>& bytes) {
  // Without a hook or a measure nothing is inserted, and no empty undo step is opened.
  if (!g_scoreDataInserter || !measure) return nullptr;
  CStep step(transaction, kStrInsertMidiEvent);
  return g_scoreDataInserter(transaction, status, type, measure, time, bytes);
}

CMidiTrackEvent* InsertScoreMetaEvent(CUndoTransaction* transaction, int32_t type, CMidiMeasure* measure,
                                      int32_t time, const std::vector<uint8_t>& bytes) {
  return InsertScoreDataEvent(transaction, kMidiMeta, type, measure, time, bytes);
}

CMidiMetaEOT* InsertEndOfTrackEvent(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time) {
  CStep step(transaction, kStrInsertMidiEvent);
  return InsertMeta<CMidiMetaEOT>(transaction, measure, time, kMetaEndOfTrack);
}

CMidiMetaKeySignature* InsertKeySignatureEvent(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                               int32_t key, int32_t mode) {
  CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
  // A linked score owns its key signatures, so the key goes to the measure and no event is
  // returned. Null therefore does not tell a caller that the insertion failed.
  if (system && system->GetSyncPartner()) {
    if (measure->GetSyncPartner()) measure->SetKeySignature(key, mode);
    return nullptr;
  }
  CStep step(transaction, kStrInsertMidiEvent);
  auto* event = InsertMeta<CMidiMetaKeySignature>(transaction, measure, time, kMetaKeySignature);
  // The event is inserted first and gets its values second, both inside the open step, so one undo
  // takes back the two together.
  if (event) event->ChangeKeyAndMode(transaction, key, mode);
  return event;
}

CMidiTrackEvent* InsertNumberEvent(CUndoTransaction* transaction, int32_t type, CMidiMeasure* measure, int32_t time,
                                   uint32_t value) {
  if (IsScoreLinked(measure)) {
    // A temporary event, never attached, serves only as an encoder: a channel prefix of 5 yields
    // the single byte 05, which is handed to the score.
    CMidiMetaNumber number(0, type);
    number.SetValue(value);
    std::vector<uint8_t> data;
    number.GetData(data);
    return InsertScoreMetaEvent(transaction, type, measure, time, data);
  }
  CStep step(transaction, kStrInsertMidiEvent);
  auto* event = InsertMeta<CMidiMetaNumber>(transaction, measure, time, type);
  if (event) event->ChangeValue(transaction, value);
  return event;
}

CMidiTrackEvent* InsertSmpteEvent(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time, uint32_t packed,
                                  int32_t subFrames) {
  if (IsScoreLinked(measure)) {
    // As for numbers, a temporary event turns the offset into its five payload bytes for the
    // score.
    CMidiMetaSMPTE smpte(0);
    smpte.SetOffset(packed, static_cast<uint8_t>(subFrames));
    std::vector<uint8_t> data;
    smpte.GetData(data);
    return InsertScoreMetaEvent(transaction, kMetaSmpte, measure, time, data);
  }
  CStep step(transaction, kStrInsertMidiEvent);
  auto* event = InsertMeta<CMidiMetaSMPTE>(transaction, measure, time, kMetaSmpte);
  if (event) event->ChangeOffset(transaction, packed, subFrames);
  return event;
}

CMidiTrackEvent* InsertTextEvent(CUndoTransaction* transaction, int32_t type, CMidiMeasure* measure, int32_t time,
                                 const std::string& text) {
  // The payload of a text event is the text itself, so the bytes go to the score without a
  // temporary encoder.
  if (IsScoreLinked(measure))
    return InsertScoreMetaEvent(transaction, type, measure, time, std::vector<uint8_t>(text.begin(), text.end()));
  CStep step(transaction, kStrInsertMidiEvent);
  auto* event = InsertMeta<CMidiMetaText>(transaction, measure, time, type);
  if (event) event->ChangeText(transaction, text);
  return event;
}

CMidiTempo* InsertTempoEvent(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time, int32_t microseconds) {
  CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
  // In a score-linked system the score's tempo marks own the tempo: the score makes a
  // metronome mark at the time and its tempo event is the new event.
  if (system && system->GetSyncPartner() && system->GetFirstMeasure()) {
    // Encodes the tempo into its three data bytes through a temporary event, whose setter also
    // clamps the value to the storable range.
    CMidiTempo tempo(0);
    tempo.SetMicroseconds(microseconds);
    std::vector<uint8_t> data;
    tempo.GetData(data);
    return dynamic_cast<CMidiTempo*>(InsertScoreMetaEvent(transaction, kMetaTempo, measure, time, data));
  }
  CStep step(transaction, kStrInsertMidiEvent);
  auto* event = InsertMeta<CMidiTempo>(transaction, measure, time, kMetaTempo);
  if (event) event->ChangeTempo(transaction, microseconds);
  return event;
}

CMidiInstrumentNameText* InsertInstrumentNameEvent(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                                   CMidiInstrument* instrument) {
  CStep step(transaction, kStrInsertMidiEvent);
  auto* event = InsertMeta<CMidiInstrumentNameText>(transaction, measure, time, kMetaInstrumentName);
  // Only the link is set, since the event takes its text from the instrument. With a null
  // instrument the event stays unlinked and the caller has to supply a text, as CopyTo does.
  if (event) event->ChangeInstrumentLink(transaction, instrument);
  return event;
}

CMidiLyricText* InsertLyricEvent(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                 const std::string& text) {
  // Score-linked measures keep lyrics in their vertical events (score tree).
  if (IsScoreLinked(measure)) return nullptr;
  CStep step(transaction, kStrInsertMidiEvent);
  auto* event = InsertMeta<CMidiLyricText>(transaction, measure, time, kMetaLyric);
  if (event) event->ChangeText(transaction, text);
  return event;
}

CMidiTimeSignature* InsertTimeSignatureEvent(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                             int32_t numerator, int32_t denominator, int32_t clocks,
                                             int32_t thirtySeconds) {
  CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
  // In a linked system the signature is changed for the system through the score. The cast gives
  // null if the returned event is of another kind, so callers must be ready for that.
  if (system && system->GetSyncPartner())
    return dynamic_cast<CMidiTimeSignature*>(
        system->ChangeTimeSignatureUndoable(transaction, numerator, denominator, clocks, thirtySeconds));
  CStep step(transaction, kStrInsertMidiEvent);
  auto* event = InsertMeta<CMidiTimeSignature>(transaction, measure, time, kMetaTimeSignature);
  if (event) event->ChangeTimeSignature(transaction, numerator, denominator, clocks, thirtySeconds);
  return event;
}

CMidiMetaData* InsertMetaDataEvent(CUndoTransaction* transaction, int32_t type, CMidiMeasure* measure, int32_t time,
                                   const std::vector<uint8_t>& bytes) {
  if (IsScoreLinked(measure)) return dynamic_cast<CMidiMetaData*>(InsertScoreMetaEvent(transaction, type, measure, time, bytes));
  CStep step(transaction, kStrInsertMidiEvent);
  // Types with a class of their own are not raw data events.
  CMidiTrackEvent* event = InsertEventOfKind(transaction, measure, time, kMidiMeta, type);
  // Bytes are applied only if the inserted event is of the raw kind; otherwise the caller receives
  // null.
  auto* data = dynamic_cast<CMidiMetaData*>(event);
  if (data) data->ChangeData(transaction, bytes);
  return data;
}
