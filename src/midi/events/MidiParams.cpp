/*
 * These value holders read a column's value from an event, keep it with a reference copy, and turn
 * it into display text. The constructors load the played values, matching the default time kind 1.
 * After SetTimeKind a caller has to run Refresh, which overwrites both value and reference from
 * the event. FormatValue works on the held value, so an edit shows before it reaches the event.
 */
#include "midi/events/MidiParams.h"

#include <cstdio>

#include "base/StringTable.h"
#include "midi/events/MidiNote.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"

CMidiTimeParam::CMidiTimeParam(CMidiTrackEvent* event, int32_t index, std::string name)
    : CMidiNumericParam(event ? event->GetAbsolutePlayedTime() : 0, event, index, std::move(name)) {}

void CMidiTimeParam::Refresh() {
  if (CMidiTrackEvent* event = GetEvent()) m_value = m_reference = event->GetAbsoluteTimeOfMode(GetTimeKind());
}

std::string CMidiTimeParam::FormatValue() const {
  CMidiTrackEvent* event = GetEvent();
  CMidi* song = event ? event->GetCMidi() : nullptr;
  return song ? song->FormatTime(m_value) : std::to_string(m_value);
}

CMidiDurationParam::CMidiDurationParam(CMidiTrackEvent* event, int32_t index, std::string name)
    : CMidiTimeParam(event, index, std::move(name)) {
  // Replaces the start time that the base constructor stored. For an event that is not a note,
  // that start time stays as the value.
  if (auto* note = dynamic_cast<CMidiNote*>(event)) {
    m_value = m_reference = note->GetTiedDuration(GetTimeKind());
  }
}

void CMidiDurationParam::Refresh() {
  // Only a note has a length of its own; any other event keeps the value it was given.
  if (auto* note = dynamic_cast<CMidiNote*>(GetEvent())) m_value = m_reference = note->GetTiedDuration(GetTimeKind());
}

std::string CMidiDurationParam::FormatValue() const {
  auto* event = dynamic_cast<CMidiDurationEvent*>(GetEvent());
  // Tick lengths need the event's system to become bars and beats.
  if (!event || !event->GetSystem()) return {};
  return event->FormatTicks(m_value);
}

namespace {
int32_t VelocityOfKind(const CMidiTrackEvent* event, int32_t kind) {
  auto* note = dynamic_cast<const CMidiNote*>(event);
  return note ? note->GetVelocityOfMode(kind) : 0;
}
}  // namespace

CMidiVelocityParam::CMidiVelocityParam(CMidiTrackEvent* event, int32_t index, std::string name,
                                       uint32_t percentSetting)
    : CMidiNumericBoundParam(VelocityOfKind(event, 1), 0, 127, event, index, std::move(name), 10, percentSetting) {}

void CMidiVelocityParam::Refresh() {
  if (dynamic_cast<CMidiNote*>(GetEvent())) m_value = m_reference = VelocityOfKind(GetEvent(), GetTimeKind());
}

std::string CMidiKeySignatureParam::FormatValue() const {
  const int32_t key = GetValue();
  if (key == 0) return "C";
  char text[16];
  // The sign picks the text and is then dropped: -3 gives "3 b" and 2 gives "2 #".
  std::snprintf(text, sizeof text, key < 0 ? "%d b" : "%d #", key < 0 ? -key : key);
  return text;
}

std::string CMidiTonalityParam::FormatValue() const { return cant::LoadString(GetValue() == 0 ? 44141 : 44142); }

std::string CMidiHexDataParam::FormatHex(const std::vector<uint8_t>& data) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Three characters per byte: 0x0A and 0xF7 give "0A F7 ".
  text.reserve(data.size() * 3);
  for (uint8_t b : data) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
    text += ' ';
  }
  return text;
}
