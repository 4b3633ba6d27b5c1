#include "midieditor/console/ConsoleLogic.h"

#include <algorithm>
#include <bit>

#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "platform/midi/EngineTypes.h"
#include "playback/MidiDeviceManager.h"
#include "playback/TimerBinding.h"

namespace cant::console {

std::vector<ComboItem> TranspositionItems() {
  std::vector<ComboItem> items;
  for (int32_t v = 24; v >= -24; --v) items.push_back({std::to_string(v), v});
  return items;
}

int32_t ApplyGeneralTransposition(CMidi* song, int32_t value) {
  if (!song) return 0;
  song->SetGlobalTranspose(value);
  const int32_t stored = song->GetGlobalTranspose();
  DllMidiMessage(PackDllCommand12x12(cant::midi::kCmdTranspose, 0xFFF, stored), 0);
  return stored;
}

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
        std::sort(instruments.begin(), instruments.end(),
                  [&](CMidiInstrument* a, CMidiInstrument* b) { return rank(a) < rank(b); });
      }
      band = band == 0 ? 1 : 0;
      for (CMidiInstrument* instrument : instruments) strips.push_back({track, instrument, band});
    }
  }
  return strips;
}

bool IsInUse(const CMidiInstrument* instrument) {
  return instrument && (instrument->GetEventUseCount() > 0 || instrument->GetNoteUseCount() > 0);
}

namespace {

CMidiInstrumentList* ListOf(CMidiInstrument* instrument) { return instrument ? instrument->GetOwner() : nullptr; }

// Silences the muted channels in use and sets up the others again.
void SendLiveState(CMidiInstrumentList* list, bool setupUnmuted) {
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

void SetStripMute(CMidiInstrument* instrument, bool checked, bool live) {
  CMidiInstrumentList* list = ListOf(instrument);
  if (!instrument || !list) return;
  instrument->SetMuted(checked);
  if (CMidiInstrument* solo = list->GetSoloInstrument()) {
    list->SetSoloInstrument(nullptr);
    for (CMidiInstrument* i : list->GetInstruments())
      if (IsInUse(i) && !(i->GetPort() == solo->GetPort() && i->GetChannel() == solo->GetChannel()))
        i->SetMuted(true);
    instrument->SetMuted(checked);
  }
  if (!live) return;
  SendLiveState(list, false);
  if (!instrument->IsMuted()) instrument->SendSetup();
}

void SetStripSolo(CMidiInstrument* instrument, bool checked, bool live) {
  CMidiInstrumentList* list = ListOf(instrument);
  if (!instrument || !list) return;
  const bool hadSolo = list->GetSoloInstrument() != nullptr;
  instrument->SetSolo(checked);
  if (!live) return;
  SendLiveState(list, hadSolo && !list->GetSoloInstrument());
  if (!instrument->IsMuted()) instrument->SendSetup();
}

}  // namespace cant::console
