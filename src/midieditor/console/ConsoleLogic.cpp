/*
 * Holds the decisions behind the console's controls: it fills combo lists, reads and writes port
 * volumes, renames parts, builds the channel strips and applies their volume, pan, program, mute
 * and solo. The functions keep no state of their own; they work on the song, its tracks and
 * instruments, the score and the device entries passed in. Strip edits take a live flag that
 * chooses between sending to the device at once and, for volume and pan, writing the tracks
 * through the song's undo transaction. Mute and solo go through the instrument list that owns the
 * instrument, because one strip's change can affect the others.
 */
#include "midieditor/console/ConsoleLogic.h"

#include <algorithm>
#include <bit>
#include <cctype>

#include "base/PropertiesOwner.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midi/model/ModelSeams.h"
#include "platform/midi/EngineTypes.h"
#include "midieditor/dialogs/TrackSettings.h"
#include "playback/MidiDeviceManager.h"
#include "playback/TimerBinding.h"
#include "tools/instruments/InstrumentNames.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreRecords.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"

namespace cant::console {

std::vector<ComboItem> TranspositionItems() {
  std::vector<ComboItem> items;
  for (int32_t v = 24; v >= -24; --v) items.push_back({std::to_string(v), v});
  return items;
}

// A current value outside the standard range gets an entry of its own at the end that keeps the
// list descending: 30 goes before 24, -30 after -24.
std::vector<ComboItem> TranspositionItems(int32_t current) {
  std::vector<ComboItem> items = TranspositionItems();
  if (current > 24) items.insert(items.begin(), {std::to_string(current), current});
  if (current < -24) items.push_back({std::to_string(current), current});
  return items;
}

int32_t ApplyGeneralTransposition(CMidi* song, int32_t value) {
  if (!song) return 0;
  song->SetGlobalTranspose(value);
  // Read back so that the device and the caller get the value the song really holds, not the one
  // asked for.
  const int32_t stored = song->GetGlobalTranspose();
  DllMidiMessage(PackDllCommand12x12(cant::midi::kCmdTranspose, 0xFFF, stored), 0);
  return stored;
}

// The item value -1 stands for every port in the mask, as the two general volume functions below
// take it; it is offered only when the mask has more than one bit set. Kind 0 shows the port
// number, kind 1 a letter (port 2 is "C"), any other kind the device name.
std::vector<ComboItem> PortItems(const std::vector<CMidiDeviceEntry>& outputs, uint32_t mask, int kind, bool withAll) {
  std::vector<ComboItem> items;
  if (withAll && std::popcount(mask) > 1) items.push_back({"All devices", -1});
  for (const CMidiDeviceEntry& entry : outputs) {
    if (!entry.IsInMask(mask)) continue;
    const int32_t port = entry.GetPortNumber();
    std::string text;
    if (kind == 0)
      text = std::to_string(port);
    else if (kind == 1)
      text = std::string(1, static_cast<char>('A' + port));
    else
      text = entry.GetName();
    items.push_back({std::move(text), port});
  }
  return items;
}

namespace {

constexpr uint16_t kMidiHardwarePort = 1;
constexpr uint32_t kCapsVolume = 0x0001;
constexpr uint32_t kCapsLeftRightVolume = 0x0002;

// A hardware MIDI port has no volume of its own to set; other technologies need at least one of
// the two volume capabilities.
bool SendsVolume(const CMidiDeviceEntry& entry) {
  return entry.m_caps.technology > kMidiHardwarePort && (entry.m_caps.support & (kCapsVolume | kCapsLeftRightVolume));
}

}  // namespace

bool IsStereoPort(const CMidiDeviceEntry& entry) {
  return entry.m_caps.technology > kMidiHardwarePort && (entry.m_caps.support & kCapsLeftRightVolume);
}

// Besides building the view, this refreshes the volumes kept in the matching device entries from
// the song. The view stays at its defaults when there is no song or no entry matches.
GeneralVolume ReadGeneralVolume(const CMidi* song, std::vector<CMidiDeviceEntry>& outputs, uint32_t mask,
                                int32_t port, bool left, bool right) {
  GeneralVolume view;
  if (!song) return view;
  for (CMidiDeviceEntry& entry : outputs) {
    const int32_t p = entry.GetPortNumber();
    // The mask counts only for -1; a single port is matched by its number alone.
    if (port == -1 ? !entry.IsInMask(mask) : p != port) continue;
    entry.m_leftVolume = static_cast<uint32_t>(song->GetPortLeftVolume(p));
    entry.m_rightVolume = static_cast<uint32_t>(song->GetPortRightVolume(p));
    // Without separate sides the loudest value wins: ports at 20000/30000 and 50000/10000 together
    // show 50000.
    if (port == -1 || !IsStereoPort(entry)) {
      view.shown = std::max({view.shown, song->GetPortLeftVolume(p), song->GetPortRightVolume(p)});
      continue;
    }
    // With neither side chosen both count as chosen, and the view reports them so.
    if (!left && !right) left = right = true;
    view.left = left;
    view.right = right;
    view.sidesEnabled = true;
    if (left && right) view.shown = std::max(song->GetPortLeftVolume(p), song->GetPortRightVolume(p));
    else view.shown = left ? song->GetPortLeftVolume(p) : song->GetPortRightVolume(p);
  }
  return view;
}

void WriteGeneralVolume(CMidi* song, std::vector<CMidiDeviceEntry>& outputs, uint32_t mask, int32_t port,
                        bool left, bool right, int32_t percent) {
  if (!song) return;
  percent = std::clamp(percent, 0, 100);
  // Full scale is 65535 and the division truncates: 50 percent gives 32767. The clamp above keeps
  // the product within 32 bits.
  const int32_t value = percent * 65535 / 100;
  for (CMidiDeviceEntry& entry : outputs) {
    const int32_t p = entry.GetPortNumber();
    if (port == -1 ? !entry.IsInMask(mask) : p != port) continue;
    const bool stereo = port != -1 && IsStereoPort(entry);
    // On a stereo port one chosen side is set alone; both or neither set both. All ports together,
    // or a port without separate sides, take the value on both sides whatever is chosen.
    const bool setLeft = !stereo || left || !right, setRight = !stereo || right || !left;
    if (setLeft) {
      song->SetPortLeftVolume(value, p);
      entry.m_leftVolume = static_cast<uint32_t>(value);
    }
    if (setRight) {
      song->SetPortRightVolume(value, p);
      entry.m_rightVolume = static_cast<uint32_t>(value);
    }
    // Sent after the entry has its new volumes, since the call is given no value itself.
    if (SendsVolume(entry)) entry.SendVolume();
  }
  // This command carries the percentage, not the scaled value, and goes out only for a single
  // port.
  if (port != -1) DllMidiMessage(PackDllPortCommand(cant::midi::kCmdVolumePercent, port, static_cast<uint32_t>(percent)), 0);
}

// At least one side is on afterwards: switching off the only active side switches the other one
// on.
void ToggleSide(bool& clicked, bool& other) {
  clicked = !clicked;
  if (!clicked && !other) other = true;
}

// Available only when the low two bits of the color setting select part colors and the instrument
// belongs to a staff of a score. The chooser starts from the instrument's color and edits it in
// place; a false return or an equal color leaves everything as it was. The new color is written to
// the staff's entry in the instrument table.
VoiceColorChange ChangeVoiceColor(const CMidi* song, CMidiInstrument* instrument, const std::function<bool(uint32_t& color)>& choose) {
  constexpr UINT kColorMode = 160;
  constexpr DWORD kPartColorMode = 2;
  IPropertiesOwner* settings = cant::GetAppProperties();
  auto* score = song ? dynamic_cast<CScore*>(song->GetScore()) : nullptr;
  auto* staff = instrument ? dynamic_cast<CStaff*>(instrument->GetStaff()) : nullptr;
  if (!settings || (settings->GetDword(kColorMode) & 3) != kPartColorMode || !score || !staff)
    return VoiceColorChange::kNotAvailable;
  // A staff whose index lies outside the table uses entry 0.
  CInstrumentTemplateTable& table = score->GetInstrumentTable();
  const int32_t index = staff->GetInstrumentIndex() >= 0 && staff->GetInstrumentIndex() < table.GetCount()
                            ? staff->GetInstrumentIndex()
                            : 0;
  InstrumentTemplate* entry = table.GetEntryMutable(index);
  if (!entry) return VoiceColorChange::kNotAvailable;
  uint32_t color = instrument->GetColor();
  const uint32_t before = color;
  if (!choose || !choose(color) || color == before) return VoiceColorChange::kUnchanged;
  entry->color = color;
  return VoiceColorChange::kChanged;
}

namespace {

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  // The size test comes first because the comparison runs over the first string's length. The
  // casts matter because tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::vector<CStaff*> ScoreStaves(const CScore* score) {
  std::vector<CStaff*> staves;
  for (int32_t p = 0; score && p < score->GetPartCount(); ++p) {
    const CSystemManager* grid = score->GetPart(p) ? score->GetPart(p)->GetSystemManager() : nullptr;
    for (int32_t s = 0; grid && s < grid->GetStaffCount(); ++s)
      if (CStaff* staff = grid->GetStaff(s)) staves.push_back(staff);
  }
  return staves;
}

}  // namespace

std::vector<std::string> PartNames(const CMidi* song) {
  std::vector<std::string> names;
  const auto* score = song ? dynamic_cast<const CScore*>(song->GetScore()) : nullptr;
  if (!score) return names;
  for (const CStaff* staff : ScoreStaves(score)) {
    const std::string name = staff->GetName();
    // Only staff names are checked for blanks and repeats; the table's names follow as they are,
    // in index order.
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  const CInstrumentTemplateTable& table = score->GetInstrumentTable();
  for (int32_t i = 0; i < table.GetCount(); ++i) names.push_back(table.GetName(i));
  return names;
}

// A name found in the instrument table applies that template to the staff; otherwise the first
// other staff of the same name lends its voices' programs and transpositions. With no match at all
// only the track's name changes. Everything up to the rename is one undo step, and false means
// that no step was opened.
bool ApplyPartName(CMidi* song, CMidiTrack* track, std::string name) {
  auto* score = song ? dynamic_cast<CScore*>(song->GetScore()) : nullptr;
  auto* staff = track ? dynamic_cast<CStaff*>(track->GetScoreStaff()) : nullptr;
  CUndoTransaction* transaction = song ? song->GetUndoTransaction() : nullptr;
  // This comparison respects case, so a change from "piano" to "Piano" still goes through.
  if (!score || !staff || !transaction || name == track->GetName()) return false;
  constexpr int32_t kVoices = 4;
  constexpr int32_t kFollowStaff = 100;
  const CInstrumentTemplateTable& table = score->GetInstrumentTable();
  int32_t found = -1;
  for (int32_t i = 0; i < table.GetCount() && found < 0; ++i)
    if (SameNameIgnoringCase(table.GetName(i), name)) found = i;
  transaction->Begin(cant::midiedit::kStrChangeStaffName);
  if (found >= 0) {
    // The table's spelling replaces the typed one: "piano" is stored as "Piano" if the table has
    // it so.
    name = table.GetName(found);
    staff->ApplyTemplateUndoable(transaction, found);
    const InstrumentTemplate* entry = table.GetEntry(found);
    for (int32_t v = 0; v < kVoices; ++v) {
      if (entry) staff->SetVoiceProgramUndoable(transaction, v, entry->program);
      if (CMidiInstrument* instrument = staff->GetVoiceInstrument(v)) {
        instrument->SetTranspose(kFollowStaff);
        instrument->ReadProgramFromTrack(nullptr, 0);
      }
    }
  } else {
    // The staff itself is passed over, since it could match its own name and copy from itself.
    for (CStaff* other : ScoreStaves(score)) {
      if (other == staff || !SameNameIgnoringCase(other->GetName(), name)) continue;
      for (int32_t v = 0; v < kVoices; ++v) {
        const CMidiInstrument* from = other->GetVoiceInstrument(v);
        if (!from) continue;
        staff->SetVoiceProgramUndoable(transaction, v, from->GetProgram());
        if (CMidiInstrument* to = staff->GetVoiceInstrument(v)) to->SetTranspose(from->GetTranspose());
      }
      break;
    }
  }
  track->SetNameUndoable(transaction, name);
  transaction->End();
  return true;
}

// Gives one strip for each instrument a track uses, in part and track order. An instrument used by
// two tracks gets a strip under both.
std::vector<StripInfo> BuildStrips(const CMidi* song) {
  std::vector<StripInfo> strips;
  if (!song) return strips;
  const CMidiInstrumentList* list = song->GetInstrumentList();
  int32_t band = -1;
  for (int32_t p = 0; p < song->GetPartCount(); ++p) {
    CMidiPart* part = song->GetPart(p);
    for (int32_t t = 0; t < part->GetTrackCount(false); ++t) {
      CMidiTrack* track = part->GetTrack(static_cast<size_t>(t));
      if (!track) continue;
      std::vector<CMidiInstrument*> instruments;
      for (const auto& [instrument, uses] : track->GetInstrumentUses())
        if (instrument && uses > 0) instruments.push_back(instrument);
      if (instruments.empty()) continue;
      // In the instrument list's order (port, then channel), not by address.
      if (list) {
        const auto& order = list->GetInstruments();
        auto rank = [&](CMidiInstrument* i) { return std::find(order.begin(), order.end(), i) - order.begin(); };
        // An instrument missing from the list ranks as the list's size and so sorts behind those
        // in it.
        std::sort(instruments.begin(), instruments.end(),
                  [&](CMidiInstrument* a, CMidiInstrument* b) { return rank(a) < rank(b); });
      }
      // The band flips per track, not per strip: 0 for the first track shown, then 1, then 0.
      // Tracks without used instruments are skipped above and don't disturb the alternation.
      band = band == 0 ? 1 : 0;
      for (CMidiInstrument* instrument : instruments) strips.push_back({track, instrument, band});
    }
  }
  return strips;
}

// Codes 0 to 3 step by 1 or 10 and stop at the ends, so 125 with code 3 gives 127. Only codes 4
// and 5 read the position; an unlisted code, such as 8, returns the value unchanged.
int32_t StepChannelValue(int32_t value, int code, int32_t position) {
  switch (code) {
    case 0: return std::max(value - 1, 0);
    case 1: return std::min(value + 1, 127);
    case 2: return std::max(value - 10, 0);
    case 3: return std::min(value + 10, 127);
    case 4:
    case 5: return std::clamp(position, 0, 127);
    case 6: return 0;
    case 7: return 127;
    default: return value;
  }
}

// Code 8 changes no value in StepChannelValue but commits here, so a value reached through codes
// that don't commit can still be written.
bool IsCommittingCode(int code) { return code == 0 || code == 1 || code == 4 || code == 8; }

// A live change sets the instrument and sends it at once, leaves the tracks alone and returns
// false. Otherwise a committing code and an undo transaction are required before anything is set,
// and true means that the tracks were written.
bool ApplyStripValue(CMidiInstrument* instrument, int32_t controller, int code, int32_t value, bool live) {
  if (!instrument) return false;
  const auto set = [&] {
    if (controller == 10) instrument->SetPan(value);
    else instrument->SetVolume(value);
    instrument->SendSetup();
  };
  if (live) {
    set();
    return false;
  }
  if (!IsCommittingCode(code)) return false;
  CMidi* song = instrument->GetCMidi();
  CUndoTransaction* transaction = song ? song->GetUndoTransaction() : nullptr;
  if (!transaction) return false;
  // The 7-bit value is scaled by 128 for the tracks, 127 becoming 16256, while the instrument
  // itself takes it unscaled.
  instrument->SetControllerOnTracks(transaction, 0, controller, value * 128);
  set();
  cant::midiedit::UpdateSongViews(song);
  return true;
}

bool ApplyStripProgram(CMidiInstrument* instrument, CMidiTrack* track, int32_t program, bool live) {
  if (!instrument || program < 0 || program > 127 || program == instrument->GetProgram()) return false;
  // A staff's voice instrument belongs to no instrument list: the strip's track names the song.
  CMidi* song = instrument->GetCMidi();
  if (!song && track) song = track->GetSong();
  CUndoTransaction* transaction = song ? song->GetUndoTransaction() : nullptr;
  instrument->ChangeProgram(transaction, program);
  // Reading the program back shows whether the change was accepted; if not, nothing is sent and no
  // view is updated.
  if (instrument->GetProgram() != program) return false;
  if (live) {
    instrument->SetCurrentProgram(program);
    // Held notes are ended before the setup goes out.
    instrument->SendAllNotesOff();
    instrument->SendSetup();
  } else if (track) {
    instrument->ReadProgramFromTrack(track, 0);
  }
  cant::midiedit::UpdateSongViews(song);
  return true;
}

// Returns 128 names, so an index in the list is the program number. The name sets come from the
// first bank of the instrument's port; without an instrument, a known port or a bank, the defaults
// stay.
std::vector<std::string> ProgramNames(const CMidiInstrument* instrument) {
  int32_t instrumentSet = 0, drumSet = instruments::kGeneralMidiDrumSet;
  const CMidiDeviceManager* devices = CMidiDeviceManager::Get();
  const int32_t port = instrument ? instrument->GetPort() : -1;
  if (devices && port >= 0 && static_cast<size_t>(port) < devices->GetOutputs().size()) {
    const auto& banks = devices->GetOutputs()[static_cast<size_t>(port)].m_banks;
    if (!banks.empty()) instrumentSet = banks[0].instrumentNameSet, drumSet = banks[0].drumNameSet;
  }
  // A drum channel of its port names drum kits too.
  const bool percussion = instrument && (instrument->IsPercussion() ||
                                         (devices && devices->IsDrumChannel(port, instrument->GetChannel())));
  std::vector<std::string> names;
  for (int32_t program = 0; program < 128; ++program)
    names.push_back(percussion ? instruments::GetInstrumentNameEx(program, drumSet)
                               : instruments::GetInstrumentName(program, instrumentSet));
  return names;
}

bool IsInUse(const CMidiInstrument* instrument) {
  return instrument && (instrument->GetEventUseCount() > 0 || instrument->GetNoteUseCount() > 0);
}

namespace {

CMidiInstrumentList* ListOf(CMidiInstrument* instrument) { return instrument ? instrument->GetOwner() : nullptr; }

// Silences the muted channels in use and sets up the others again.
void SendLiveState(CMidiInstrumentList* list, bool setupUnmuted) {
  // Channels not in use get no messages at all. Muted ones are silenced in either case, the others
  // are set up only on request.
  for (CMidiInstrument* i : list->GetInstruments()) {
    if (!IsInUse(i)) continue;
    if (i->IsMuted()) {
      i->SendAllNotesOff();
      i->SendChannelState();
    } else if (setupUnmuted) {
      i->SendSetup();
    }
  }
}

}  // namespace

// Changing a mute while a solo is on ends the solo but keeps its effect as plain mutes. With A
// solo among A, B and C, all in use, unmuting B mutes C and leaves the mute of A alone, so B joins
// A.
void SetStripMute(CMidiInstrument* instrument, bool checked, bool live) {
  CMidiInstrumentList* list = ListOf(instrument);
  if (!instrument || !list) return;
  instrument->SetMuted(checked);
  if (CMidiInstrument* solo = list->GetSoloInstrument()) {
    list->SetSoloInstrument(nullptr);
    // Compared by port and channel, not by pointer, so other instruments on the solo's channel are
    // not muted either.
    for (CMidiInstrument* i : list->GetInstruments())
      if (IsInUse(i) && !(i->GetPort() == solo->GetPort() && i->GetChannel() == solo->GetChannel()))
        i->SetMuted(true);
    // The loop may just have muted this instrument, so the requested state is set again.
    instrument->SetMuted(checked);
  }
  if (!live) return;
  SendLiveState(list, false);
  if (!instrument->IsMuted()) instrument->SendSetup();
}

// Without live sending only the model changes. Otherwise muted channels are silenced first, and
// then this instrument is set up if it can sound.
void SetStripSolo(CMidiInstrument* instrument, bool checked, bool live) {
  CMidiInstrumentList* list = ListOf(instrument);
  if (!instrument || !list) return;
  const bool hadSolo = list->GetSoloInstrument() != nullptr;
  instrument->SetSolo(checked);
  if (!live) return;
  // The other channels need their setup again only when a solo was on and none is left; starting
  // or moving a solo just silences the muted ones.
  SendLiveState(list, hadSolo && !list->GetSoloInstrument());
  if (!instrument->IsMuted()) instrument->SendSetup();
}

}  // namespace cant::console
