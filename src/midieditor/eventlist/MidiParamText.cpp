/*
 * Converts between typed text and a parameter's value without touching a widget. ReadParamText
 * tries the kinds of parameter in a fixed order, special ones before the general number, and sets
 * the value only after the whole text has been parsed and checked. AllowedCharacters distinguishes
 * the same kinds for filtering keystrokes, but it is only a first sieve: a text made of allowed
 * characters can still be refused.
 */
#include "midieditor/eventlist/MidiParamText.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <vector>

#include "midi/events/MidiNote.h"
#include "midi/events/MidiParams.h"
#include "midi/events/MidiTrackEvent.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiSystem.h"

namespace cant::midiedit {
namespace {

// An editor never holds more than this: a longer text (a huge paste) is no value.
constexpr size_t kMaxText = 4096;

// Blank text gives an empty string. The casts are needed because isspace is undefined for negative
// char values, which bytes of UTF-8 text can be.
std::string Trim(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  return text.substr(a, b - a);
}

// The whole trimmed text has to be a number, so "12a" fails, as do a leading plus sign and a
// number too large for 64 bits. `out` may have been written even when the result is false.
bool ParseInt(const std::string& text, int radix, int64_t& out) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  const auto result = std::from_chars(first, last, out, radix);
  return result.ec == std::errc() && result.ptr == last;
}

// "a:b:c" into its numbers (one to three fields, each digits only).
bool SplitTime(const std::string& text, std::vector<int64_t>& fields) {
  fields.clear();
  const std::string t = Trim(text);
  size_t start = 0;
  while (true) {
    const size_t colon = t.find(':', start);
    const std::string part = t.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty part refuses "1::2" and a trailing colon; the limit of nine digits keeps stoll from
    // overflowing.
    if (part.empty() || part.size() > 9) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    fields.push_back(std::stoll(part));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return !fields.empty() && fields.size() <= 3;
}

}  // namespace

std::string AllowedCharacters(const CMidiParam* param) {
  if (dynamic_cast<const CMidiPitchParam*>(param)) return "0123456789ABCDEFGabcdefg#-";
  if (dynamic_cast<const CMidiTimeParam*>(param)) return "0123456789:";
  if (auto* bound = dynamic_cast<const CMidiNumericBoundParam*>(param))
    return bound->GetMinimum() < 0 ? "-0123456789" : "0123456789";
  if (auto* number = dynamic_cast<const CMidiNumericParam*>(param))
    return number->GetRadix() == 16 ? "0123456789ABCDEFabcdef" : "-0123456789";
  if (dynamic_cast<const CMidiHexDataParam*>(param)) return "0123456789ABCDEFabcdef ";
  return {};
}

bool IsCharacterAllowed(const std::string& allowed, char32_t ch) {
  if (allowed.empty()) return true;
  // Characters from 0x80 up are turned away before the cast, which would cut U+0130 down to 0x30,
  // the digit 0.
  return ch < 0x80 && allowed.find(static_cast<char>(ch)) != std::string::npos;
}

bool ReadParamText(CMidiParam* param, const std::string& text) {
  if (!param || text.size() > kMaxText) return false;
  if (auto* time = dynamic_cast<CMidiTimeParam*>(param)) {
    // Bars:beats:ticks: the song's time for a start, the event's own bar for a duration.
    std::vector<int64_t> f;
    // For a start time this is only a check of the form; the numbers are used for durations.
    // Missing fields count as 0, so a duration of "1:2" means 1:2:0.
    if (!SplitTime(text, f)) return false;
    while (f.size() < 3) f.push_back(0);
    CMidiTrackEvent* event = param->GetEvent();
    int64_t ticks = 0;
    if (dynamic_cast<CMidiDurationParam*>(param)) {
      CMidiSystem* system = event ? event->GetSystem() : nullptr;
      if (!system) return false;
      // With 1920 ticks to a bar and 480 to a beat, 1:2:30 gives 1920 + 960 + 30 = 2910.
      ticks = f[0] * system->GetBarTicks() + f[1] * system->GetBeatTicks() + f[2];
    } else {
      // The song's own time text (bars and beats from 1, or plain ticks).
      CMidi* song = event ? event->GetCMidi() : nullptr;
      if (!song) return false;
      ticks = song->ParseTime(Trim(text));
    }
    // The sum is held in 64 bits, so a time too long for int32_t is refused here instead of
    // wrapping.
    if (ticks < 0 || ticks > INT32_MAX) return false;
    time->SetValue(static_cast<int32_t>(ticks));
    return true;
  }
  if (auto* pitch = dynamic_cast<CMidiPitchParam*>(param)) {
    // A key by its name ("C-5") as the list shows it, or by its number.
    std::string name = Trim(text);
    // Only the first letter is raised, so "c-5" finds "C-5".
    if (!name.empty()) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    // Comparing with the formatted name of each key keeps reading in line with what ParamText
    // shows. A text that matches no name goes on to the number branch below.
    for (int32_t key = 0; key < 128; ++key)
      if (CMidiNote::FormatNoteName(key) == name) {
        pitch->SetValue(key);
        return true;
      }
  }
  if (auto* number = dynamic_cast<CMidiNumericParam*>(param)) {
    int64_t value = 0;
    if (!ParseInt(text, number->GetRadix(), value)) return false;
    // The bounds are tested on the 64-bit value, before it is narrowed.
    if (auto* bound = dynamic_cast<CMidiNumericBoundParam*>(param))
      if (value < bound->GetMinimum() || value > bound->GetMaximum()) return false;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    number->SetValue(static_cast<int32_t>(value));
    return true;
  }
  if (auto* hex = dynamic_cast<CMidiHexDataParam*>(param)) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text) {
      // Spaces may stand anywhere: "F0 7F" and "F07F" read alike.
      if (c == ' ') continue;
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      digits += c;
    }
    // Two digits make a byte, so "F0 7" with its three digits is refused. Empty text passes and
    // sets empty data.
    if (digits.size() % 2) return false;
    for (size_t i = 0; i < digits.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    hex->SetData(std::move(bytes));
    return true;
  }
  if (auto* str = dynamic_cast<CMidiStringParam*>(param)) {
    // Text is stored untrimmed, and an empty one is accepted.
    str->SetText(text);
    return true;
  }
  return false;
}

std::string ParamText(const CMidiParam* param) {
  // A pitch is shown by its name, which ReadParamText can read back. Null gives an empty string.
  if (auto* pitch = dynamic_cast<const CMidiPitchParam*>(param)) return CMidiNote::FormatNoteName(pitch->GetValue());
  return param ? param->FormatValue() : std::string();
}

}  // namespace cant::midiedit
