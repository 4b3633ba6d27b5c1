// Spreading a song's instruments over the channels of the enabled output ports.
#include <set>
#include <utility>
#include <vector>

#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/ModelSeams.h"
#include "playback/MidiDeviceManager.h"

namespace {
bool IsUsed(const CMidiInstrument* i) { return i->GetEventUseCount() > 0; }
bool IsSounding(const CMidiInstrument* i) { return i->GetNoteUseCount() > 0; }

// Each step jumps past a whole run of equal keys, so the keys 1, 1, 2 count as 2, where size()
// would give 3. An empty table counts 0.
template <class Map>
size_t CountDistinctKeys(const Map& table) {
  size_t n = 0;
  for (auto it = table.begin(); it != table.end(); it = table.upper_bound(it->first)) ++n;
  return n;
}

void Place(CMidiInstrument* instrument, int32_t port, int32_t channel) {
  instrument->SetPort(port);
  instrument->SetChannel(channel);
}
}  // namespace

// The port is used as an index without a range check, so callers bound it against m_outputs first.
bool CMidiDeviceManager::IsOfKind(int32_t port, int32_t channel, bool percussion) const {
  return m_outputs[static_cast<size_t>(port)].IsDrumChannel(channel) == percussion;
}

// Walks channels in port order, skipping disabled ports, channels of the other kind and, when a
// table is given, channels listed in it. It can resume after the pair passed in, so that pair is
// both input and result. Failure resets it to 0, 0, and a search resumed from there starts at
// channel 1.
bool CMidiDeviceManager::Search(int32_t& port, int32_t& channel, bool percussion, const Table* table,
                                bool fromStart) const {
  // The output mask has 32 bits; a larger port would shift it out of range.
  const int32_t ports = static_cast<int32_t>(std::min<size_t>(m_outputs.size(), 32));
  int32_t p = fromStart ? 0 : port;
  int32_t c = fromStart ? 0 : channel + 1;
  // Going to the next port also resets the channel. Resuming after channel 15 starts at 16, so the
  // inner loop is skipped and the search goes on at channel 0 of the next port.
  for (; p < ports; ++p, c = 0) {
    if (!((m_outputMask >> p) & 1)) continue;
    for (; c < 16; ++c) {
      if (!IsOfKind(p, c, percussion)) continue;
      if (table && table->count(Key{p, c})) continue;
      port = p;
      channel = c;
      return true;
    }
  }
  port = 0;
  channel = 0;
  return false;
}

// Counts every channel of the enabled ports, including those held by locked instruments; a caller
// that needs the free ones has to subtract these.
std::pair<int32_t, int32_t> CMidiDeviceManager::CountChannels() const {
  int32_t melodic = 0, percussion = 0;
  for (size_t p = 0; p < m_outputs.size() && p < 32; ++p) {
    if (!((m_outputMask >> p) & 1)) continue;
    for (int32_t c = 0; c < 16; ++c) (m_outputs[p].IsDrumChannel(c) ? percussion : melodic)++;
  }
  return {melodic, percussion};
}

bool CMidiDeviceManager::FindFirstChannelOfKind(bool percussion, int32_t& port, int32_t& channel) const {
  return Search(port, channel, percussion, nullptr, true);
}
bool CMidiDeviceManager::FindNextChannelOfKind(int32_t& port, int32_t& channel, bool percussion) const {
  return Search(port, channel, percussion, nullptr, false);
}
bool CMidiDeviceManager::FindFirstFreeChannel(int32_t& port, int32_t& channel, bool percussion, const Table& table) const {
  return Search(port, channel, percussion, &table, true);
}
bool CMidiDeviceManager::FindNextFreeChannel(int32_t& port, int32_t& channel, bool percussion, const Table& table) const {
  return Search(port, channel, percussion, &table, false);
}

// Free here means that the channel's record has program 255, so nobody has acquired it. The table
// searches above instead look only at locked instruments.
bool CMidiDeviceManager::FindFreeChannel(bool percussion, int32_t& port, int32_t& channel) const {
  int32_t p = 0, c = 0;
  bool found = Search(p, c, percussion, nullptr, true);
  while (found) {
    if (m_outputs[static_cast<size_t>(p)].m_channels[c].program == 255) {
      port = p;
      channel = c;
      return true;
    }
    found = Search(p, c, percussion, nullptr, false);
  }
  port = channel = 0;
  return false;
}

// Besides collecting the locked instruments, this moves those whose port is disabled or absent, or
// whose channel is above 15, to a usable place. The table therefore holds the corrected positions,
// and several locked instruments may share one key.
CMidiDeviceManager::Table CMidiDeviceManager::BuildLockedTable(CMidi* midi, bool percussion) {
  Table table;
  for (CMidiInstrument* i : midi->GetInstrumentList()->GetInstruments()) {
    if (!IsUsed(i) || !i->IsLocked() || i->IsPercussion() != percussion) continue;
    int32_t port = i->GetPort();
    // The range tests must come before the shift, which is undefined for a negative port or one
    // above 31.
    if (port < 0 || static_cast<size_t>(port) >= m_outputs.size() || port > 31 || !((m_outputMask >> port) & 1))
      port = std::max(GetFirstOutputPort(), 0);
    int32_t channel = i->GetChannel();
    if (channel > 15) {
      // Used when the port has no channel of the wanted kind or is not in the list; otherwise the
      // loop below picks the port's first matching channel.
      channel = percussion ? 9 : 0;
      if (static_cast<size_t>(port) < m_outputs.size())
        for (int32_t c = 0; c < 16; ++c)
          if (IsOfKind(port, c, percussion)) {
            channel = c;
            break;
          }
    }
    Place(i, port, channel);
    table.emplace(Key{port, channel}, i);
  }
  return table;
}

// Gives the unlocked instruments of one kind a channel each, in list order. With notesFirst only
// the sounding ones get their own, and the silent ones then share the next.
bool CMidiDeviceManager::AssignEach(CMidi* midi, bool percussion, bool notesFirst) {
  const Table locked = BuildLockedTable(midi, percussion);
  int32_t port = 0, channel = 0;
  bool found = FindFirstFreeChannel(port, channel, percussion, locked);
  bool wrapped = false;
  for (CMidiInstrument* i : midi->GetInstrumentList()->GetInstruments()) {
    if (!IsUsed(i) || i->IsLocked() || i->IsPercussion() != percussion) continue;
    if (notesFirst && !IsSounding(i)) continue;
    Place(i, port, channel);
    if (wrapped || !found) {
      // Ran out: this one took port 0, channel 0; the next ones start again.
      wrapped = false;
      found = FindFirstFreeChannel(port, channel, percussion, locked);
      if (!found) wrapped = true;
    } else {
      found = FindNextFreeChannel(port, channel, percussion, locked);
    }
  }
  // After the loop, port and channel already name the place following the last sounding
  // instrument. AssignAll has reserved this one extra channel in its count.
  if (notesFirst)
    for (CMidiInstrument* i : midi->GetInstrumentList()->GetInstruments())
      if (IsUsed(i) && !i->IsLocked() && i->IsPercussion() == percussion && !IsSounding(i)) Place(i, port, channel);
  return true;
}

bool CMidiDeviceManager::AssignDrumSingle(CMidi* midi) {
  const Table locked = BuildLockedTable(midi, true);
  int32_t port = 0, channel = 0;
  // Unlocked drums join the locked ones on the lowest locked port and channel, so all share one
  // kit where possible.
  if (!locked.empty()) {
    port = locked.begin()->first.first;
    channel = locked.begin()->first.second;
  } else if (!FindFirstChannelOfKind(true, port, channel)) {
    return false;
  }
  for (CMidiInstrument* i : midi->GetInstrumentList()->GetInstruments())
    if (IsUsed(i) && !i->IsLocked() && i->IsPercussion()) Place(i, port, channel);
  return true;
}

bool CMidiDeviceManager::AssignMelodicShared(CMidi* midi) {
  bool result = true;
  const Table locked = BuildLockedTable(midi, false);
  // Clamped before the cast: 3 channels less 5 locked instruments would otherwise become a huge
  // unsigned number and everything would seem to fit.
  const size_t free = static_cast<size_t>(std::max<int32_t>(CountChannels().first - static_cast<int32_t>(locked.size()), 0));
  std::vector<CMidiInstrument*> sounding;
  for (CMidiInstrument* i : midi->GetInstrumentList()->GetInstruments())
    if (IsUsed(i) && !i->IsLocked() && !i->IsPercussion() && IsSounding(i)) sounding.push_back(i);
  // An instrument with no staff index is keyed by its negated program, so those with equal
  // programs fall together.
  auto staffKey = [](CMidiInstrument* i) {
    IScoreStaffPartner* staff = i->GetStaff();
    const int32_t index = staff ? staff->GetIndexInPart() : -1;
    return index >= 0 ? index : -i->GetProgram();
  };
  using Groups = std::multimap<std::pair<int32_t, int32_t>, CMidiInstrument*>;
  auto build = [&](auto key) {
    Groups g;
    for (CMidiInstrument* i : sounding) g.emplace(key(i), i);
    return g;
  };
  Groups groups;
  bool fits = false;
  // The groupings are tried from fine to coarse until the distinct keys fit. A staff with programs
  // 40 and 41 takes two channels under the first and one under the second. If whole staves are
  // still too many, or there is no score, instruments are grouped by program and transpose, then
  // by program alone.
  if (midi->GetScore()) {
    groups = build([&](CMidiInstrument* i) { return std::make_pair(staffKey(i), i->GetProgram()); });
    if (CountDistinctKeys(groups) > free) groups = build([&](CMidiInstrument* i) { return std::make_pair(staffKey(i), 0); });
    fits = CountDistinctKeys(groups) <= free;
  }
  if (!fits) {
    groups = build([](CMidiInstrument* i) { return std::make_pair(i->GetProgram(), i->GetTranspose()); });
    if (CountDistinctKeys(groups) > free) groups = build([](CMidiInstrument* i) { return std::make_pair(i->GetProgram(), 0); });
  }
  if (CountDistinctKeys(groups) > free) result = false;
  int32_t port = 0, channel = 0;
  FindFirstFreeChannel(port, channel, false, locked);
  // Equal keys are neighbours in the multimap, so the channel advances only where the key changes.
  // When no channel is left the walk stops, and the instruments after that point keep their
  // previous places.
  for (auto it = groups.begin(); it != groups.end(); ++it) {
    Place(it->second, port, channel);
    auto next = std::next(it);
    if (next != groups.end() && next->first != it->first && !FindNextFreeChannel(port, channel, false, locked)) {
      result = false;
      break;
    }
  }
  if (!FindNextFreeChannel(port, channel, false, locked)) port = channel = 0;
  for (CMidiInstrument* i : midi->GetInstrumentList()->GetInstruments())
    if (IsUsed(i) && !i->IsLocked() && !i->IsPercussion() && !IsSounding(i)) Place(i, port, channel);
  return result;
}

bool CMidiDeviceManager::AllocateChannels(CMidi* midi) {
  if (!midi || !midi->GetInstrumentList()) return false;
  // Where each instrument sounded before: a song whose instruments move is shown anew (the
  // console's strips name the channels the staves play on).
  std::vector<std::pair<CMidiInstrument*, Key>> before;
  for (CMidiInstrument* i : midi->GetInstrumentList()->GetInstruments())
    before.emplace_back(i, Key{i->GetPort(), i->GetChannel()});
  const bool done = AssignAll(midi);
  // One notification is enough, since it updates the views of the whole document; the first
  // instrument that moved supplies it.
  for (const auto& [instrument, key] : before)
    if (Key{instrument->GetPort(), instrument->GetChannel()} != key) {
      Notify(instrument, 18);
      break;
    }
  return done;
}

bool CMidiDeviceManager::AssignAll(CMidi* midi) {
  const auto [melodic, percussion] = CountChannels();
  int32_t u = 0, s = 0, ud = 0, sd = 0;
  for (CMidiInstrument* i : midi->GetInstrumentList()->GetInstruments()) {
    if (!IsUsed(i)) continue;
    if (i->IsPercussion()) {
      ++ud;
      if (IsSounding(i)) ++sd;
    } else {
      ++u;
      if (IsSounding(i)) ++s;
    }
  }
  // The silent instruments need one channel between them. With 15 melodic channels, 20 used and 14
  // sounding instruments, s becomes 15: the 14 get their own and the other 6 share the last.
  if (s < u) ++s;
  if (sd < ud) ++sd;
  bool ok;
  if (u <= melodic) ok = AssignEach(midi, false, false);
  else if (s <= melodic) ok = AssignEach(midi, false, true);
  else ok = AssignMelodicShared(midi);
  bool drums;
  if (ud <= percussion) drums = AssignEach(midi, true, false);
  else if (sd <= percussion) drums = AssignEach(midi, true, true);
  else drums = AssignDrumSingle(midi);
  // Both kinds have been placed by now, so a failure among the melodic instruments does not keep
  // the drums from being assigned.
  return ok && drums;
}
