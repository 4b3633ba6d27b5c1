/*
 * Turns pressure, controller, pitch bend and program change events into MIDI bytes and editable
 * columns, and changes, deletes, copies and inserts them undoably. An edit arrives as a parameter
 * in ApplyParam, which opens an undo step and hands the number to a Change method. That method
 * first looks for a score object linked to the event and passes the change to it; otherwise it
 * applies an undoable operation to the event. The Insert functions work likewise: the score's
 * inserter is tried first, and if it does not take the request, a default event is created by
 * status and then given its instrument and values. Within a step, creation therefore has to come
 * before the changes.
 */
#include "midi/events/MidiChannelEvents.h"

#include <algorithm>

#include "base/StringTable.h"
#include "midi/events/EventSeams.h"
#include "midi/events/MidiByteStream.h"
#include "midi/events/MidiEventOperations.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/events/MidiParams.h"
#include "midi/events/MidiSysExEvents.h"
#include "midi/events/ScoreChannelEvents.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "undo/UndoTransaction.h"

namespace {

// String id of the name of controller 0; the names follow in controller order, so controller 7 is
// looked up at 20587.
constexpr uint32_t kControllerNameBase = 20580;

// Fills the first two integer slots of an operation's values. What a slot holds depends on the
// operation: key pressure takes pressure then key, controllers take number then value, program
// changes take program then a 0 or 1 for following the instrument.
CMidiEventValues Ints(int32_t a, int32_t b = 0) {
  CMidiEventValues v;
  v.ints[0] = a;
  v.ints[1] = b;
  return v;
}

// Keeps seven bits, because a set top bit would mark the byte as a status byte. Values outside the
// range wrap instead of being clamped: 130 becomes 2 and -1 becomes 127.
uint8_t DataByte(int32_t value) { return static_cast<uint8_t>(value & 0x7F); }

// On failure `out` keeps its old value, so callers read into locals and assign their members once
// the reads have succeeded.
bool ReadDataByte(CMidiByteStream& stream, int32_t& out) {
  uint8_t b = 0;
  if (!stream.ReadByte(b)) return false;
  out = b;
  return true;
}

// The three low bytes of a packed short message.
bool WriteShortMessage(CMidiByteStream& stream, uint32_t message) {
  // Lowest byte first, so 0x004007B0 is written as B0 07 40. The status byte goes out whole, while
  // the two data bytes are cut to seven bits. A failing write ends the chain, and bytes written
  // before it stay in the stream.
  return stream.WriteByte(static_cast<uint8_t>(message)) && stream.WriteByte(DataByte(static_cast<int32_t>(message >> 8))) &&
         stream.WriteByte(DataByte(static_cast<int32_t>(message >> 16)));
}

// The owner of a score-linked event takes the new values as the event's data bytes.
IMidiEventOwner* OwnerOf(const CMidiTrackEvent& event) { return dynamic_cast<IMidiEventOwner*>(event.GetSyncPartner()); }

// Steps that begin and end around a change (a null transaction records nothing).
class CStep {
 public:
  CStep(CUndoTransaction* transaction, uint32_t name) : m_transaction(transaction) {
    if (m_transaction) m_transaction->Begin(name);
  }
  // Closing in the destructor covers early returns too, so Begin and End stay paired on whichever
  // path leaves the method.
  ~CStep() {
    if (m_transaction) m_transaction->End();
  }

 private:
  // Not owned; it must outlive the step, since the destructor still uses it.
  CUndoTransaction* m_transaction;
};

// Shared part of the Clone methods: takes over both times, leaves the copy outside any group and
// returns the same pointer with its concrete type, so that the caller can go on filling in the
// fields of that class.
template <class T>
T* Copied(T* event, const CMidiTrackEvent& from) {
  event->SetTimes(from.GetTime(), from.GetPlayedTime());
  event->SetGroup(nullptr);
  return event;
}

}  // namespace

// ---- CMidiChannelPressure ------------------------------------------------------------------

CMidiTrackEvent* CMidiChannelPressure::Clone() const {
  // The clone keeps the object id of its source, unlike CopyTo, which inserts a new event that
  // gets an id of its own.
  auto* copy = Copied(new CMidiChannelPressure(m_objectId), *this);
  copy->m_pressure = m_pressure;
  copy->SetInstrument(m_instrument);
  return copy;
}

// The pressure sits in bits 8 to 14 and the third byte adds nothing, as this message has one data
// byte. A pressure of 100 contributes 0x6400.
uint32_t CMidiChannelPressure::GetShortMessage(int32_t index) const {
  return GetStatusWord(index) | static_cast<uint32_t>(m_pressure & 0x7F) << 8;
}

// Written byte by byte instead of through WriteShortMessage, which would add a third byte that
// does not belong to this two-byte message and would be taken for the start of what follows.
bool CMidiChannelPressure::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  return stream.WriteByte(static_cast<uint8_t>(GetStatusWord(1))) && stream.WriteByte(DataByte(m_pressure));
}

// Expects the status byte to be consumed already and reads just the data. A failed read leaves the
// old pressure in place.
bool CMidiChannelPressure::ReadData(CMidiByteStream& stream) {
  int32_t pressure = 0;
  if (!ReadDataByte(stream, pressure)) return false;
  m_pressure = pressure;
  return true;
}

// Column 5 holds the main value of the event classes here, with the limits the editor should
// respect; columns not handled here go to the base class.
std::unique_ptr<CMidiParam> CMidiChannelPressure::CreateParam(int32_t column) {
  if (column == 5) return std::make_unique<CMidiNumericBoundParam>(m_pressure, 0, 127, this, 5, GetParamName(5));
  return CMidiEvent::CreateParam(column);
}

bool CMidiChannelPressure::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  if (param && param->GetIndex() == 5) {
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    // Checked before the step is opened, so a parameter of the wrong class leaves no empty step in
    // the undo history.
    if (!numeric) return false;
    CStep step(transaction, kStrChangeChannelPressure);
    ChangeValue(transaction, numeric->GetValue());
    return true;
  }
  return CMidiEvent::ApplyParam(transaction, param);
}

std::string CMidiChannelPressure::GetParamName(int32_t column) const {
  return column == 5 ? "Pressure" : CMidiEvent::GetParamName(column);
}

std::string CMidiChannelPressure::FormatParam(int32_t column, int32_t mode) const {
  return column == 5 ? std::to_string(m_pressure) : CMidiEvent::FormatParam(column, mode);
}

// An unchanged value returns early and records nothing. With a linked owner the score data is the
// source of the event, so the new data byte goes there and no operation is applied to the event
// directly.
void CMidiChannelPressure::ChangeValue(CUndoTransaction* transaction, int32_t pressure) {
  if (pressure == m_pressure) return;
  if (auto* owner = OwnerOf(*this)) {
    owner->ChangeOwnerData(transaction, {DataByte(pressure)});
    return;
  }
  ApplyEventChange<COpMidiChannelPressureChg>(transaction, this, Ints(pressure));
}

// An event that belongs to a score object is deleted by deleting that object. The step is opened
// before the owner is looked up, so it encloses both ways.
bool CMidiChannelPressure::Delete(CUndoTransaction* transaction) {
  CStep step(transaction, kStrDeleteMidiEvent);
  if (auto* owner = OwnerOf(*this)) return owner->DeleteOwnerUndoable(transaction);
  return CMidiEvent::Delete(transaction);
}

// Goes through the insertion function, so the copy is undoable and is routed to the score when the
// target measure is linked to one.
CMidiTrackEvent* CMidiChannelPressure::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  return InsertChannelPressureEvent(transaction, measure, m_instrument, ticks, m_pressure);
}

// ---- CMidiKeyPressure ----------------------------------------------------------------------

void CMidiKeyPressure::SetKey(int32_t key) { m_key = std::clamp(key, 0, 127); }

CMidiTrackEvent* CMidiKeyPressure::Clone() const {
  auto* copy = Copied(new CMidiKeyPressure(m_objectId), *this);
  copy->m_pressure = m_pressure;
  copy->SetKey(m_key);
  copy->SetInstrument(m_instrument);
  return copy;
}

// Key in the second byte, pressure in the third: key 60 and pressure 100 give 0x643C00 plus the
// status. The stored key is used as it is; transposition is added in WriteToStream.
uint32_t CMidiKeyPressure::GetShortMessage(int32_t index) const {
  return GetStatusWord(index) | static_cast<uint32_t>(m_key & 0x7F) << 8 | static_cast<uint32_t>(m_pressure & 0x7F) << 16;
}

bool CMidiKeyPressure::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  // Transposed like the notes: clamped to the key range rather than wrapped.
  const int32_t key = std::clamp(AddTicks(m_key, GetTranspose()), 0, 127);
  // The clamp has already put the key in seven bits, so it needs no mask. Key 120 transposed by 12
  // is written as 127, where masking 132 would have given 4.
  return stream.WriteByte(static_cast<uint8_t>(GetStatusWord(1))) && stream.WriteByte(static_cast<uint8_t>(key)) &&
         stream.WriteByte(DataByte(m_pressure));
}

bool CMidiKeyPressure::ReadData(CMidiByteStream& stream) {
  int32_t key = 0, pressure = 0;
  // The length is checked first because reading the key from a single remaining byte would move
  // the cursor before the pressure read failed. With the check, a short stream leaves both the
  // cursor and the members untouched.
  if (stream.GetRemaining() < 2 || !ReadDataByte(stream, key) || !ReadDataByte(stream, pressure)) return false;
  m_key = std::min(key, 127);
  m_pressure = pressure;
  return true;
}

// Adds the pitch in column 4 and leaves the rest to the channel pressure class, which supplies the
// pressure in column 5.
std::unique_ptr<CMidiParam> CMidiKeyPressure::CreateParam(int32_t column) {
  if (column == 4) return std::make_unique<CMidiPitchParam>(m_key, this, 4, GetParamName(4));
  return CMidiChannelPressure::CreateParam(column);
}

bool CMidiKeyPressure::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  if (param && param->GetIndex() == 4) {
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!numeric) return false;
    CStep step(transaction, kStrChangeKeyPressure);
    ChangeKey(transaction, numeric->GetValue());
    return true;
  }
  return CMidiChannelPressure::ApplyParam(transaction, param);
}

std::string CMidiKeyPressure::GetParamName(int32_t column) const {
  return column == 4 ? "Pitch" : CMidiChannelPressure::GetParamName(column);
}

std::string CMidiKeyPressure::FormatParam(int32_t column, int32_t mode) const {
  return column == 4 ? CMidiNote::FormatNoteName(m_key) : CMidiChannelPressure::FormatParam(column, mode);
}

void CMidiKeyPressure::ChangeValue(CUndoTransaction* transaction, int32_t pressure) {
  if (pressure == m_pressure) return;
  if (auto* owner = OwnerOf(*this)) {
    // The owner takes the complete data in message order, key before pressure, even though just
    // one of them changes. The operation further down expects the opposite order, pressure before
    // key.
    owner->ChangeOwnerData(transaction, {DataByte(m_key), DataByte(pressure)});
    return;
  }
  ApplyEventChange<COpMidiKeyPressureChg>(transaction, this, Ints(pressure, m_key));
}

void CMidiKeyPressure::ChangeKey(CUndoTransaction* transaction, int32_t key) {
  // Clamped before the comparison, so asking for 200 on an event already at 127 counts as no
  // change and records nothing.
  key = std::clamp(key, 0, 127);
  if (key == m_key) return;
  if (auto* owner = OwnerOf(*this)) {
    owner->ChangeOwnerData(transaction, {DataByte(key), DataByte(m_pressure)});
    return;
  }
  ApplyEventChange<COpMidiKeyPressureChg>(transaction, this, Ints(m_pressure, key));
}

CMidiTrackEvent* CMidiKeyPressure::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  return InsertKeyPressureEvent(transaction, measure, m_instrument, ticks, m_pressure, m_key);
}

// ---- CMidiControlEvent ---------------------------------------------------------------------

CMidiControlEvent::~CMidiControlEvent() {
  // The source holds a reference to this event, registered through AddControlEvent, and has to
  // drop it before the event is gone.
  if (m_source) m_source->RemoveControlEvent(this);
}

CMidiTrackEvent* CMidiControlEvent::Clone() const {
  auto* copy = Copied(new CMidiControlEvent(m_objectId), *this);
  // The controller is set before the value, because SetValue picks its mask by the kind of
  // controller. The link to the score source is not carried over to the clone.
  copy->m_controller = m_controller;
  copy->SetValue(m_value);
  copy->SetInstrument(m_instrument);
  return copy;
}

// Controllers with a high part hold 14 bits, upper and lower seven together; the others hold
// seven. Excess bits are cut off, not clamped.
void CMidiControlEvent::SetValue(int32_t value) { m_value = IsHighPart() ? (value & 0x3FFF) : (value & 0x7F); }

// Clears the lower seven bits, so the high part must be set before the low one. SetHighPart(64)
// gives 8192 and SetLowPart(5) then makes it 8197; in the other order the 5 would be lost. A
// controller without a high part is reset to 0.
void CMidiControlEvent::SetHighPart(int32_t value) { m_value = IsHighPart() ? (value & 0x7F) << 7 : 0; }

void CMidiControlEvent::SetLowPart(int32_t value) {
  m_value = IsHighPart() ? (m_value & ~0x7F) | (value & 0x7F) : (value & 0x7F);
}

// The seven bits that go into the main message. Controllers below 32 send the upper half of their
// 14-bit value, so 8197 gives 64; those from 32 to 63 are masked to seven bits, and those above 63
// give the value as stored.
int32_t CMidiControlEvent::GetMessageValue() const {
  if (m_controller > 63) return m_value;
  if (m_controller >= 32) return m_value & 0x7F;
  return m_value >> 7;
}

// The index picks the message: from 2 on, a 14-bit controller yields its low part, sent on the
// controller number plus 32. For controller 7 at 8197, message 1 carries controller 7 with 64 and
// message 2 carries controller 39 with 5. A negative index yields 0.
uint32_t CMidiControlEvent::GetShortMessage(int32_t index) const {
  if (index < 0) return 0;
  const uint32_t status = GetStatusWord(index);
  if (index >= 2 && IsHighPart())
    return status | static_cast<uint32_t>((m_controller + 32) & 0x7F) << 8 | static_cast<uint32_t>(GetLowPart()) << 16;
  return status | static_cast<uint32_t>(m_controller & 0x7F) << 8 | static_cast<uint32_t>(GetMessageValue() & 0x7F) << 16;
}

bool CMidiControlEvent::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  // For a muted volume event, B0 07 64 becomes B0 07 00 by clearing the third byte. Only the
  // outgoing message changes; m_value is kept, so the volume is back once the instrument is no
  // longer muted.
  uint32_t message = GetShortMessage(1);
  // A muted instrument keeps its volume controller silent in what is written or played.
  if (m_controller == 7 && m_instrument && m_instrument->IsMuted()) message &= 0x00FFFF;
  return WriteShortMessage(stream, message);
}

bool CMidiControlEvent::ReadData(CMidiByteStream& stream) {
  int32_t controller = 0, value = 0;
  if (stream.GetRemaining() < 2 || !ReadDataByte(stream, controller) || !ReadDataByte(stream, value)) return false;
  m_controller = controller;
  // A file byte for controllers 0 to 31 is the upper half of the stored value: 100 is kept as
  // 12800 with the lower half 0. Other controllers store the byte itself, so GetMessageValue
  // returns the number that was read in both cases.
  m_value = (controller >= 0 && controller <= 31) ? (value & 0x7F) * 128 : (value & 0x7F);
  return true;
}

// Column 5 edits the value as sent; column 6 exists just for controllers with a high part and
// edits the lower seven bits.
std::unique_ptr<CMidiParam> CMidiControlEvent::CreateParam(int32_t column) {
  if (column == 5) return std::make_unique<CMidiNumericBoundParam>(GetMessageValue(), 0, 127, this, 5, GetParamName(5));
  if (column == 6 && IsHighPart())
    return std::make_unique<CMidiNumericBoundParam>(GetLowPart(), 0, 127, this, 6, GetParamName(6));
  return CMidiEvent::CreateParam(column);
}

bool CMidiControlEvent::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  if (param && (param->GetIndex() == 5 || (param->GetIndex() == 6 && IsHighPart()))) {
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!numeric) return false;
    const int32_t v = numeric->GetValue();
    int32_t value = v;
    // The edited half is merged with the one left alone. Starting from 8197 (64 and 5), entering
    // 70 in column 5 gives 8965, and entering 9 in column 6 gives 8201. For a seven-bit controller
    // the number is passed on as entered.
    if (IsHighPart())
      value = param->GetIndex() == 5 ? ((v << 7) & 0x3FFF) | GetLowPart() : (m_value & ~0x7F) | (v & 0x7F);
    CStep step(transaction, kStrChangeControllerValue);
    ChangeValue(transaction, m_controller, value);
    return true;
  }
  // Column 1 means the voice when a score source is linked; without one the base class handles it.
  if (param && param->GetIndex() == 1 && m_source) {
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!numeric) return false;
    CStep step(transaction, kStrChangeVoice);
    // The double remainder brings negative numbers into 0 to 3 as well, since % keeps the sign in
    // C++: 5 becomes 1 and -1 becomes 3. The measure is laid out again after the voice has
    // changed.
    NotifyScoreChunk(transaction, ((numeric->GetValue() % 4) + 4) % 4);
    RelayoutScoreMeasure(transaction);
    return true;
  }
  return CMidiEvent::ApplyParam(transaction, param);
}

std::string CMidiControlEvent::GetParamName(int32_t column) const {
  if (column == 5) return IsHighPart() ? "MSB" : "Value";
  if (column == 6 && IsHighPart()) return "LSB";
  return CMidiEvent::GetParamName(column);
}

std::string CMidiControlEvent::FormatParam(int32_t column, int32_t mode) const {
  if (column == 0) return GetControllerName(m_controller);
  if (column == 5) return std::to_string(GetMessageValue());
  if (column == 6 && IsHighPart()) return std::to_string(GetLowPart());
  return CMidiEvent::FormatParam(column, mode);
}

// A linked event reports its voice in the score, 0 to 3, in place of a channel. A voice outside
// that range falls back to the base class.
int32_t CMidiControlEvent::GetChannel() const {
  if (m_source) {
    const int32_t voice = m_source->GetControlVoice(m_sourceIndex);
    if (voice >= 0 && voice <= 3) return voice;
  }
  return CMidiEvent::GetChannel();
}

void CMidiControlEvent::NotifyScoreChunk(CUndoTransaction* transaction, int32_t voice) {
  // The cast also yields null when there is no source, so unlinked events and sources that are not
  // event owners both take the base class path.
  if (auto* owner = dynamic_cast<IMidiEventOwner*>(m_source)) owner->ChangeOwnerVoice(transaction, voice);
  else CMidiEvent::NotifyScoreChunk(transaction, voice);
}

bool CMidiControlEvent::ChangeTime(CUndoTransaction* transaction, int32_t ticks) {
  // The score position decides the time of a linked event, so the move has to go through its
  // source; an event without a source or measure is moved by the base class.
  if (!m_source || !m_measure) return CMidiEvent::ChangeTime(transaction, ticks);
  if (ticks == GetAbsoluteTime()) return true;
  CMidiTrack* track = GetTrack();
  CMidiPart* part = track ? track->GetPart() : nullptr;
  CMidiSystem* system = part ? part->FindSystemAt(ticks, false) : nullptr;
  // With no system at the target time there is nowhere to move to, and false is returned with
  // nothing changed.
  if (!system) return false;
  // The source expects a position relative to the system: with a system starting at 1920, tick
  // 2400 is converted as an offset of 480. The start is widened before it is negated, so that a
  // 32-bit value cannot overflow.
  m_source->MoveToMidiPosition(transaction, system, m_sourceIndex,
                               system->TicksToDuration(AddTicks(ticks, -int64_t{system->GetStartTicks()})));
  return true;
}

bool CMidiControlEvent::Delete(CUndoTransaction* transaction) {
  // A raw MIDI chunk of the score that owns the event deletes itself.
  if (auto* owner = dynamic_cast<IMidiEventOwner*>(m_source)) return owner->DeleteOwnerUndoable(transaction);
  // Also reached by events whose source is not an IMidiEventOwner; the source then learns of the
  // removal when the event is destroyed or detached.
  CStep step(transaction, kStrDeleteMidiEvent);
  return CMidiEvent::Delete(transaction);
}

void CMidiControlEvent::ChangeValue(CUndoTransaction* transaction, int32_t controller, int32_t value) {
  if (controller == m_controller && value == m_value) return;
  // The source finds the control by m_sourceIndex and receives the value alone; the controller
  // number is not passed to it.
  if (m_source) {
    m_source->SetControlValueUndoable(transaction, m_sourceIndex, value);
    return;
  }
  ApplyEventChange<COpMidiControlChg>(transaction, this, Ints(controller, value));
}

// Keeps both sides of the link in step: the old owner forgets the event before the new one learns
// of it. The same owner again just updates the index, and null detaches the event.
void CMidiControlEvent::SetControlOwner(IControlChange* owner, int32_t index) {
  if (owner == m_source) {
    m_sourceIndex = index;
    return;
  }
  if (m_source) {
    IControlChange* old = m_source;
    // Cleared before the old owner is told, so that if it calls back to detach this event, the
    // call finds nothing left to remove and ends at the first test.
    m_source = nullptr;
    old->RemoveControlEvent(this);
  }
  m_source = owner;
  m_sourceIndex = index;
  // Called last, when the event already points to its new owner and index.
  if (owner) owner->AddControlEvent(this, index);
}

CMidiTrackEvent* CMidiControlEvent::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  return InsertControlEvent(transaction, measure, m_instrument, ticks, m_controller, m_value);
}

// Numbers outside 0 to 127 are clamped so that the lookup stays within the block of controller
// names; 200 gives the name of controller 127.
std::string CMidiControlEvent::GetControllerName(int32_t controller) {
  return cant::LoadString(kControllerNameBase + static_cast<uint32_t>(std::clamp(controller, 0, 127)));
}

// ---- CMidiPitchBend ------------------------------------------------------------------------

void CMidiPitchBend::SetValue(int32_t value) { m_value = std::clamp(value, -8192, 8191); }

CMidiTrackEvent* CMidiPitchBend::Clone() const {
  auto* copy = Copied(new CMidiPitchBend(m_objectId), *this);
  copy->m_value = m_value;
  copy->SetInstrument(m_instrument);
  return copy;
}

// The signed bend is shifted to 0..16383 and split, lower seven bits first. The centre, 0, becomes
// 8192 and is sent as 0 and 64; -8192 is sent as 0 and 0, and 8191 as 127 and 127.
uint32_t CMidiPitchBend::GetShortMessage(int32_t index) const {
  const uint32_t raw = static_cast<uint32_t>(m_value + 8192);
  return GetStatusWord(index) | (raw & 0x7F) << 8 | ((raw >> 7) & 0x7F) << 16;
}

bool CMidiPitchBend::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  return WriteShortMessage(stream, GetShortMessage(1));
}

bool CMidiPitchBend::ReadData(CMidiByteStream& stream) {
  int32_t low = 0, high = 0;
  if (stream.GetRemaining() < 2 || !ReadDataByte(stream, low) || !ReadDataByte(stream, high)) return false;
  // Reverses the split of GetShortMessage: the bytes 0 and 64 give 64 * 128 - 8192 = 0.
  m_value = (high & 0x7F) * 128 + (low & 0x7F) - 8192;
  return true;
}

std::unique_ptr<CMidiParam> CMidiPitchBend::CreateParam(int32_t column) {
  if (column == 5) return std::make_unique<CMidiNumericBoundParam>(m_value, -8192, 8191, this, 5, GetParamName(5));
  return CMidiEvent::CreateParam(column);
}

bool CMidiPitchBend::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  if (param && param->GetIndex() == 5) {
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!numeric) return false;
    CStep step(transaction, kStrChangePitchBend);
    ChangeValue(transaction, numeric->GetValue());
    return true;
  }
  return CMidiEvent::ApplyParam(transaction, param);
}

std::string CMidiPitchBend::GetParamName(int32_t column) const {
  return column == 5 ? "Pitch bend" : CMidiEvent::GetParamName(column);
}

std::string CMidiPitchBend::FormatParam(int32_t column, int32_t mode) const {
  return column == 5 ? std::to_string(m_value) : CMidiEvent::FormatParam(column, mode);
}

void CMidiPitchBend::ChangeValue(CUndoTransaction* transaction, int32_t value) {
  // Clamping before the comparison makes 9000 equal to 8191, so an event already at the top
  // records nothing; it also keeps the shifted value below from going negative.
  value = std::clamp(value, -8192, 8191);
  if (value == m_value) return;
  if (auto* owner = OwnerOf(*this)) {
    const uint32_t raw = static_cast<uint32_t>(value + 8192);
    // Same split as in the message: a bend of 100 is 8292 when shifted and goes to the owner as
    // 100 and 64.
    owner->ChangeOwnerData(transaction, {static_cast<uint8_t>(raw & 0x7F), static_cast<uint8_t>((raw >> 7) & 0x7F)});
    return;
  }
  ApplyEventChange<COpMidiPitchBendChg>(transaction, this, Ints(value));
}

bool CMidiPitchBend::Delete(CUndoTransaction* transaction) {
  CStep step(transaction, kStrDeleteMidiEvent);
  if (auto* owner = OwnerOf(*this)) return owner->DeleteOwnerUndoable(transaction);
  return CMidiEvent::Delete(transaction);
}

CMidiTrackEvent* CMidiPitchBend::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  return InsertPitchBendEvent(transaction, measure, m_instrument, ticks, m_value);
}

// ---- CMidiProgramChange --------------------------------------------------------------------

CMidiTrackEvent* CMidiProgramChange::Clone() const {
  auto* copy = Copied(new CMidiProgramChange(m_objectId), *this);
  // The program in effect is fixed in the copy, which no longer follows the instrument, so a later
  // change of the instrument does not alter it.
  copy->m_program = static_cast<uint8_t>(GetProgram());
  copy->m_follows = false;
  copy->SetInstrument(m_instrument);
  return copy;
}

// An event that follows its instrument has no program of its own: m_program is ignored, and
// without an instrument the answer is 0.
int32_t CMidiProgramChange::GetProgram() const {
  if (m_follows) return m_instrument ? m_instrument->GetProgram() : 0;
  return m_program;
}

// Sets the value directly, with no undo record. For a following event the instrument is changed as
// well, since GetProgram reads it from there; ChangeProgram is the undoable way.
void CMidiProgramChange::SetProgram(int32_t program) {
  m_program = static_cast<uint8_t>(program);
  if (m_follows && m_instrument) m_instrument->SetProgram(program);
}

uint32_t CMidiProgramChange::GetShortMessage(int32_t index) const {
  return GetStatusWord(index) | static_cast<uint32_t>(GetProgram() & 0x7F) << 8;
}

// Gives an empty text for percussion, for an instrument without an owner and when no name provider
// is set. The name set is 0 when the event has no song.
std::string CMidiProgramChange::GetValueName() const {
  if (!m_instrument || m_instrument->IsPercussion() || !m_instrument->GetOwner()) return {};
  InstrumentNameProvider provider = GetInstrumentNameProvider();
  if (!provider) return {};
  CMidi* song = GetCMidi();
  return provider(GetProgram(), song ? GetInstrumentNameSetOf(song) : 0);
}

bool CMidiProgramChange::WriteToStream(CMidiByteStream& stream, int32_t mode) const {
  return stream.WriteByte(static_cast<uint8_t>(GetStatusWord(1))) && stream.WriteByte(DataByte(GetProgram()));
}

// Leaves m_follows alone, so the program read here shows in GetProgram only if the event does not
// follow its instrument.
bool CMidiProgramChange::ReadData(CMidiByteStream& stream) {
  int32_t program = 0;
  if (!ReadDataByte(stream, program)) return false;
  m_program = static_cast<uint8_t>(program);
  return true;
}

std::unique_ptr<CMidiParam> CMidiProgramChange::CreateParam(int32_t column) {
  // In a song with a score, a following event offers no parameter for columns 1 and 2. Callers
  // must be ready for null.
  if ((column == 1 || column == 2) && m_follows) {
    CMidi* song = GetCMidi();
    if (song && song->GetScore()) return nullptr;
  }
  if (column == 5) return std::make_unique<CMidiInstrumentParam>(GetProgram(), this, 5, GetParamName(5));
  return CMidiEvent::CreateParam(column);
}

bool CMidiProgramChange::ApplyParam(CUndoTransaction* transaction, CMidiParam* param) {
  if (param && param->GetIndex() == 5) {
    auto* numeric = dynamic_cast<CMidiNumericParam*>(param);
    if (!numeric) return false;
    CStep step(transaction, kStrChangeInstrument);
    ChangeProgram(transaction, numeric->GetValue());
    return true;
  }
  return CMidiEvent::ApplyParam(transaction, param);
}

std::string CMidiProgramChange::GetParamName(int32_t column) const {
  return column == 5 ? "Instrument" : CMidiEvent::GetParamName(column);
}

std::string CMidiProgramChange::FormatParam(int32_t column, int32_t mode) const {
  return column == 5 ? (m_instrument ? GetValueName() : std::string()) : CMidiEvent::FormatParam(column, mode);
}

// The slot on the instrument's staff takes precedence over its channel; -1 means there is no
// instrument.
int32_t CMidiProgramChange::GetChannel() const {
  if (!m_instrument) return -1;
  int32_t slot = -1;
  if (m_instrument->GetStaff(&slot)) return slot;
  return m_instrument->GetChannel();
}

void CMidiProgramChange::OnInstrumentChanged(CUndoTransaction* transaction) {
  CMidiTrack* track = GetTrack();
  if (CMidiPart* part = track ? track->GetPart() : nullptr) part->ReassignInstruments(transaction);
}

void CMidiProgramChange::ChangeProgram(CUndoTransaction* transaction, int32_t program) {
  // Compared with the program in effect, not with m_program, which may be stale while the event
  // follows its instrument.
  if (program == GetProgram()) return;
  if (auto* owner = OwnerOf(*this)) {
    owner->ChangeOwnerData(transaction, {DataByte(program)});
    return;
  }
  // The change goes to the instrument itself, so other events following it change too.
  if (m_follows && m_instrument) {
    m_instrument->ChangeProgram(transaction, program);
    return;
  }
  ApplyEventChange<COpMidiPChChg>(transaction, this, Ints(program, m_follows ? 1 : 0));
}

bool CMidiProgramChange::Delete(CUndoTransaction* transaction) {
  if (auto* owner = OwnerOf(*this)) {
    CStep step(transaction, kStrDeleteMidiEvent);
    return owner->DeleteOwnerUndoable(transaction);
  }
  CMidiTrack* track = GetTrack();
  // A following event on a track with a score staff cannot be deleted. This is decided before the
  // step is opened, so the refusal records nothing.
  if (m_follows && track && track->GetScoreStaff()) return false;
  CStep step(transaction, kStrDeleteMidiEvent);
  if (transaction && transaction->GetHistory()) {
    // Recorded with the current values, so that undoing the deletion restores them.
    transaction->Add(std::make_unique<COpMidiPChChg>(this, Ints(GetProgram(), m_follows ? 1 : 0)));
  }
  return CMidiEvent::Delete(transaction);
}

// The copy is asked to follow the instrument, unlike a Clone; the program passed along counts when
// there is no instrument.
CMidiTrackEvent* CMidiProgramChange::CopyTo(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t ticks) {
  return InsertProgramChangeEvent(transaction, measure, m_instrument, ticks, true, GetProgram());
}

// ---- Creation and insertion ----------------------------------------------------------------

CMidiTrackEvent* CreateMidiEvent(int32_t id, int32_t status, int32_t subtype) {
  // Masking drops the channel, so 0x93 is handled as 0x90. Meta and system statuses match no case
  // and are compared whole after the switch. The caller owns the new event and gets null for an
  // unknown status.
  switch (status & 0xF0) {
    case kMidiNoteOff:
    case kMidiNoteOn: return new CMidiNote(id, status & 0xF0);
    case kMidiKeyPressure: return new CMidiKeyPressure(id);
    case kMidiControlChange: {
      auto* event = new CMidiControlEvent(id);
      // For a controller the subtype is its number; one out of range leaves the number the
      // constructor gave.
      if (subtype >= 0 && subtype <= 127) event->SetController(subtype);
      return event;
    }
    case kMidiProgramChange: return new CMidiProgramChange(id);
    case kMidiChannelPressure: return new CMidiChannelPressure(id);
    case kMidiPitchBend: return new CMidiPitchBend(id);
    default: break;
  }
  if (status == kMidiMeta) return CreateMetaEvent(id, subtype);
  if (status == kMidiSysEx || status == kMidiSysCommon) {
    // A system-common event carries its status byte as its kind.
    if (subtype != 0 && subtype != kMidiSysEx) return new CMidiSysCommon(id, subtype);
    return new CMidiSysExEvent(id);
  }
  return nullptr;
}

CMidiTrackEvent* InsertEventOfKind(CUndoTransaction* transaction, CMidiMeasure* measure, int32_t time,
                                   int32_t status, int32_t subtype) {
  if (!measure) return nullptr;
  CMidi* song = measure->GetSong();
  // The id is taken before the insertion because neither way of inserting hands back the event; it
  // is found again by this id afterwards.
  const uint32_t id = transaction ? transaction->NewObjectId()
                                  : static_cast<uint32_t>(song ? song->NextObjectId() : 0);
  // With a history the insertion runs as a recorded operation, without one it is done directly.
  // Either way a failure returns null before the end of the track is touched.
  if (transaction && transaction->GetHistory()) {
    if (!transaction->Add(std::make_unique<COpMidiEventIns>(measure, id, time, status, subtype))) return nullptr;
  } else if (!DoInsertMidiEvent(measure, id, time, status, subtype)) {
    return nullptr;
  }
  if (CMidiTrack* track = measure->GetTrack()) track->UpdateEndOfTrack();
  CMidiTrackEvent* event = measure->FindEventById(static_cast<int32_t>(id));
  // Tempo and time signature live in the first measure of their system.
  if (!event && measure->GetSystem() && measure->GetSystem()->GetFirstMeasure())
    event = measure->GetSystem()->GetFirstMeasure()->FindEventById(static_cast<int32_t>(id));
  // The callers check the class they asked for.
  return event;
}

namespace {
// Null until a score module registers its function; until then InsertScoreChannelEvent reports the
// request as not handled.
ScoreChannelEventInserter g_scoreChannelInserter = nullptr;
}  // namespace

void SetScoreChannelEventInserter(ScoreChannelEventInserter inserter) { g_scoreChannelInserter = inserter; }

CMidiTrackEvent* InsertScoreChannelEvent(CUndoTransaction* transaction, int32_t status, CMidiMeasure* measure,
                                         CMidiInstrument* instrument, int32_t time, int32_t first, int32_t second,
                                         bool& handled) {
  CMidiSystem* system = measure ? measure->GetSystem() : nullptr;
  // The score takes over when an inserter is set and both the measure and its system have a score
  // partner. Callers must test `handled`, not the pointer: null with `handled` true means the
  // score tried and failed, and a plain event must not be inserted as well.
  handled = g_scoreChannelInserter && measure && measure->GetSyncPartner() && system && system->GetSyncPartner();
  if (!handled) return nullptr;
  CStep step(transaction, kStrInsertMidiEvent);
  return g_scoreChannelInserter(transaction, status, measure, instrument, time, first, second);
}

CMidiChannelPressure* InsertChannelPressureEvent(CUndoTransaction* transaction, CMidiMeasure* measure,
                                                 CMidiInstrument* instrument, int32_t time, int32_t pressure) {
  bool score = false;
  CMidiTrackEvent* chunkEvent =
      InsertScoreChannelEvent(transaction, kMidiChannelPressure, measure, instrument, time, 0, pressure, score);
  if (score) return dynamic_cast<CMidiChannelPressure*>(chunkEvent);
  // One step encloses creation, instrument and value, so they are undone together.
  CStep step(transaction, kStrInsertMidiEvent);
  auto* event = dynamic_cast<CMidiChannelPressure*>(InsertEventOfKind(transaction, measure, time, kMidiChannelPressure, 0));
  if (!event) return nullptr;
  event->ChangeInstrument(transaction, instrument);
  event->ChangeValue(transaction, pressure);
  return event;
}

CMidiKeyPressure* InsertKeyPressureEvent(CUndoTransaction* transaction, CMidiMeasure* measure,
                                         CMidiInstrument* instrument, int32_t time, int32_t pressure, int32_t key) {
  bool score = false;
  CMidiTrackEvent* chunkEvent =
      InsertScoreChannelEvent(transaction, kMidiKeyPressure, measure, instrument, time, key, pressure, score);
  if (score) return dynamic_cast<CMidiKeyPressure*>(chunkEvent);
  CStep step(transaction, kStrInsertMidiEvent);
  auto* event = dynamic_cast<CMidiKeyPressure*>(InsertEventOfKind(transaction, measure, time, kMidiKeyPressure, 0));
  if (!event) return nullptr;
  event->ChangeInstrument(transaction, instrument);
  // The key and the pressure are two separate changes, each sending the other's current value
  // along, so the second keeps what the first has set.
  event->ChangeKey(transaction, key);
  event->ChangeValue(transaction, pressure);
  return event;
}

CMidiControlEvent* InsertControlEvent(CUndoTransaction* transaction, CMidiMeasure* measure,
                                      CMidiInstrument* instrument, int32_t time, int32_t controller, int32_t value) {
  bool score = false;
  CMidiTrackEvent* chunkEvent =
      InsertScoreChannelEvent(transaction, kMidiControlChange, measure, instrument, time, controller, value, score);
  if (score) return dynamic_cast<CMidiControlEvent*>(chunkEvent);
  CStep step(transaction, kStrInsertMidiEvent);
  // The controller number is passed as the subtype, so the event has its number from creation on
  // and the value set below is stored in the right width.
  auto* event =
      dynamic_cast<CMidiControlEvent*>(InsertEventOfKind(transaction, measure, time, kMidiControlChange, controller));
  if (!event) return nullptr;
  event->ChangeInstrument(transaction, instrument);
  event->ChangeValue(transaction, controller, value);
  return event;
}

CMidiPitchBend* InsertPitchBendEvent(CUndoTransaction* transaction, CMidiMeasure* measure,
                                     CMidiInstrument* instrument, int32_t time, int32_t value) {
  bool score = false;
  CMidiTrackEvent* chunkEvent =
      InsertScoreChannelEvent(transaction, kMidiPitchBend, measure, instrument, time, value, 0, score);
  if (score) return dynamic_cast<CMidiPitchBend*>(chunkEvent);
  CStep step(transaction, kStrInsertMidiEvent);
  auto* event = dynamic_cast<CMidiPitchBend*>(InsertEventOfKind(transaction, measure, time, kMidiPitchBend, 0));
  if (!event) return nullptr;
  event->ChangeInstrument(transaction, instrument);
  event->ChangeValue(transaction, value);
  return event;
}

CMidiProgramChange* InsertProgramChangeEvent(CUndoTransaction* transaction, CMidiMeasure* measure,
                                             CMidiInstrument* instrument, int32_t time, bool followsInstrument,
                                             int32_t program) {
  bool score = false;
  const int32_t chosen = (followsInstrument && instrument) ? instrument->GetProgram() : program;
  CMidiTrackEvent* chunkEvent =
      InsertScoreChannelEvent(transaction, kMidiProgramChange, measure, instrument, time, chosen, 0, score);
  if (score) return dynamic_cast<CMidiProgramChange*>(chunkEvent);
  CStep step(transaction, kStrInsertMidiEvent);
  auto* event =
      dynamic_cast<CMidiProgramChange*>(InsertEventOfKind(transaction, measure, time, kMidiProgramChange, 0));
  if (!event) return nullptr;
  event->ChangeInstrument(transaction, instrument);
  // Worked out again after ChangeInstrument, so that the program of the instrument is the one in
  // force at this point.
  const int32_t value = (followsInstrument && instrument) ? instrument->GetProgram() : program;
  // ChangeProgram would not do here: it returns early when the program is already equal, leaves
  // the following flag as it was, and for a following event changes the instrument instead of the
  // event.
  ApplyEventChange<COpMidiPChChg>(transaction, event, Ints(value, followsInstrument ? 1 : 0));
  return event;
}
