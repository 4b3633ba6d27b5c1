// The MIDI byte layer as it stood before it was rewritten for speed: one event at a time
// through a priority queue of the tracks, open notes in ordered maps. Kept apart from the
// product as the plain statement of what the byte layer returns, so that the differential
// tests can compare the fast one with it on every field of every record.
#include "SmfReferenceParser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <queue>
#include <string_view>

namespace cant::test::smf_reference {

using namespace cant::smf;

namespace {

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint8_t Clamp7(uint8_t b) { return b > 127 ? 127 : b; }

enum class VarLen : uint8_t { Ok, Cut, TooLong };

// A variable-length quantity inside [p, end). The file format allows four bytes: a fifth
// is a broken quantity, not a short file.
VarLen ReadVarLen(const uint8_t*& p, const uint8_t* end, uint32_t& out) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (p >= end) return VarLen::Cut;
    const uint8_t b = *p++;
    value = value << 7 | (b & 0x7F);
    if ((b & 0x80) == 0) {
      out = value;
      return VarLen::Ok;
    }
  }
  return VarLen::TooLong;
}

uint32_t VarLenError(VarLen r) { return r == VarLen::TooLong ? kErrCorrupted : kErrUnexpectedEnd; }

struct TrackState {
  const uint8_t* pos = nullptr;
  const uint8_t* end = nullptr;
  int64_t nextTime = 0;
  int32_t lastTime = 0;
  uint8_t runningStatus = 0;
  uint8_t currentChannel = 255;
  bool endOfTrack = false;
};

// Where a track waits in the merge: by next time, then by `order`. Tracks start in file
// order; a track that has just read an event gets an order below every other, so it goes
// on before the others waiting at the same tick.
struct QueueEntry {
  int64_t time;
  int64_t order;
  uint32_t track;
  bool operator>(const QueueEntry& o) const { return time != o.time ? time > o.time : order > o.order; }
};

class Parser {
 public:
  Parser(const uint8_t* bytes, size_t size, File& out) : m_bytes(bytes), m_size(size), m_out(out) {
    for (auto& channel : m_pendingControllers) channel.fill(-1);
  }

  Result Run();

 private:
  bool Fail(uint32_t id, const uint8_t* at) {
    m_result.ok = false;
    m_result.errorId = id;
    m_result.errorOffset = at ? at - m_bytes : 0;
    return false;
  }
  bool UnwrapRiff(size_t& pos);
  bool LocateTracks(size_t pos);
  bool ReadTracks();
  bool ReadEvent(uint32_t track, TrackState& s);
  bool ReadChannelMessage(uint32_t track, TrackState& s, uint8_t status, int32_t time);
  bool ReadMeta(uint32_t track, TrackState& s, int32_t time);
  void CloseNote(int32_t noteIndex, int32_t time, uint8_t releaseVelocity);
  void CloseOpenNotesOfTrack(uint32_t track, int32_t time);
  void OpenNote(uint32_t track, int32_t noteIndex);
  int32_t TakeOpenNote(uint32_t track, uint8_t channel, uint8_t key);
  int32_t Append(const Event& e) {
    if (e.kind != EventKind::NoteEnd) ++m_modelEvents;
    m_out.events.push_back(e);
    Track& t = m_out.tracks[e.track];
    ++t.eventCount;
    t.lastTime = e.time;
    return static_cast<int32_t>(m_out.events.size() - 1);
  }

  const uint8_t* m_bytes;
  size_t m_size;
  File& m_out;
  Result m_result;
  std::vector<TrackState> m_states;
  // The notes waiting for their note-off, oldest first: per track by channel * 128 + pitch,
  // and per channel and pitch over all tracks. The second list is cleaned lazily: notes
  // their own track closed stay in it, marked closed, until they reach its end.
  std::vector<std::map<uint16_t, std::vector<int32_t>>> m_trackOpen;
  std::array<std::array<std::vector<int32_t>, 128>, 16> m_openNotes;
  size_t m_modelEvents = 0;
  // Per channel and controller 0..31: the last high-part event, waiting for its low part.
  std::array<std::array<int32_t, 32>, 16> m_pendingControllers{};
};

Result Parser::Run() {
  m_out = File{};
  m_out.bytes = m_bytes;
  m_out.size = m_size;
  if (!m_bytes) {
    Fail(kErrFileMissing, nullptr);
    return m_result;
  }
  if (m_size < 8) {
    // The start of a header, cut short where the bytes end; anything else is no MIDI file.
    const std::string_view start(reinterpret_cast<const char*>(m_bytes), std::min<size_t>(m_size, 4));
    const bool header =
        !start.empty() && (std::string_view("MThd").starts_with(start) || std::string_view("RIFF").starts_with(start));
    Fail(header ? kErrUnexpectedEnd : kErrNotMidi, header ? m_bytes + m_size : m_bytes);
    return m_result;
  }
  size_t pos = 0;
  if (std::memcmp(m_bytes, "RIFF", 4) == 0) {
    if (!UnwrapRiff(pos)) return m_result;
    m_out.riff = true;
  }
  m_out.smfOffset = static_cast<uint32_t>(pos);
  const uint8_t* header = m_bytes + pos;
  if (m_size - pos < 8 && std::string_view("MThd").starts_with(
                             std::string_view(reinterpret_cast<const char*>(header), std::min<size_t>(m_size - pos, 4)))) {
    // An RMID file whose data ends inside the header.
    Fail(kErrUnexpectedEnd, m_bytes + m_size);
    return m_result;
  }
  if (m_size - pos < 8 || std::memcmp(header, "MThd", 4) != 0) {
    Fail(kErrNotMidi, header);
    return m_result;
  }
  const uint32_t headerLength = Be32(header + 4);
  if (headerLength < 6) {
    Fail(kErrNotMidi, header);
    return m_result;
  }
  if (headerLength > m_size - pos - 8) {
    Fail(kErrUnexpectedEnd, m_bytes + m_size);
    return m_result;
  }
  m_out.format = Be16(header + 8);
  m_out.announcedTracks = Be16(header + 10);
  m_out.rawDivision = Be16(header + 12);
  const uint16_t division = m_out.rawDivision;
  if (division == 0) {
    Fail(kErrNotMidi, header + 12);
    return m_result;
  }
  if (division & 0x8000) {
    // Frames per second (negative, two's complement) and ticks per frame. A quarter note
    // of one second at `frames * ticks` ticks keeps every tick at its real time; 29.97
    // drop-frame runs 30 nominal frames in 1.001 seconds.
    const int fps = 256 - (division >> 8);
    const int ticksPerFrame = division & 0xFF;
    if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || ticksPerFrame == 0) {
      Fail(kErrNotMidi, header + 12);
      return m_result;
    }
    m_out.smpte = true;
    m_out.division = (fps == 29 ? 30 : fps) * ticksPerFrame;
    m_out.smpteMicrosecondsPerQuarter = fps == 29 ? 1001000 : 1000000;
  } else {
    m_out.division = division;
  }
  m_result.ok = true;
  if (m_out.announcedTracks < 1) return m_result;
  // Events take about three bytes; the guess (bounded) saves most of the regrowth.
  m_out.events.reserve(std::min<size_t>((m_size - pos) / 3, size_t{1} << 20));
  if (!LocateTracks(pos + 8 + headerLength)) return m_result;
  ReadTracks();
  return m_result;
}

bool Parser::UnwrapRiff(size_t& pos) {
  // "RIFF", size (little-endian, not trusted), form "RMID", then chunks of id and
  // little-endian size, each padded to an even length; "data" holds the MIDI file.
  if (m_size < 12 || std::memcmp(m_bytes + 8, "RMID", 4) != 0) return Fail(0, m_bytes + 8);
  pos = 12;
  while (m_size - pos >= 8) {
    const uint8_t* chunk = m_bytes + pos;
    const uint32_t length = Le32(chunk + 4);
    pos += 8;
    if (std::memcmp(chunk, "data", 4) == 0) return true;
    if (length > m_size - pos) break;
    pos += length;
    // Writers that follow the container's rules pad odd chunks with a zero byte; a chunk
    // id never starts with one, so a missing pad byte is tolerated.
    if ((length & 1) && pos < m_size && m_bytes[pos] == 0) ++pos;
  }
  return Fail(0, m_bytes + pos);
}

bool Parser::LocateTracks(size_t pos) {
  const uint32_t count = static_cast<uint32_t>(m_out.announcedTracks);
  // Chunks are located before any track is made, so a header announcing more tracks
  // than the file holds fails here without building them.
  std::vector<TrackState> states;
  std::vector<Track> tracks;
  while (tracks.size() < count) {
    const uint8_t* chunk = m_bytes + pos;
    if (m_size - pos < 8) return Fail(kErrTrackHeader, chunk);
    const uint32_t length = Be32(chunk + 4);
    const size_t available = m_size - pos - 8;
    if (std::memcmp(chunk, "MTrk", 4) != 0) {
      // Chunks of other kinds are skipped, as the file format asks; bytes that do not
      // even look like a chunk id mean the file is broken here.
      bool printable = true;
      for (int i = 0; i < 4; ++i) printable = printable && chunk[i] >= 0x20 && chunk[i] <= 0x7E;
      if (!printable || length > available) return Fail(kErrTrackHeader, chunk);
      pos += 8 + length;
      continue;
    }
    if (length > available) return Fail(kErrUnexpectedEnd, chunk);
    TrackState s;
    s.pos = chunk + 8;
    s.end = s.pos + length;
    if (length > 0) {
      uint32_t delta = 0;
      const uint8_t* at = s.pos;
      if (const VarLen r = ReadVarLen(s.pos, s.end, delta); r != VarLen::Ok) return Fail(VarLenError(r), at);
      s.nextTime = delta;
    }
    Track t;
    t.chunkOffset = static_cast<uint32_t>(pos);
    t.chunkLength = length;
    tracks.push_back(t);
    states.push_back(s);
    pos += 8 + length;
  }
  m_out.tracks = std::move(tracks);
  m_states = std::move(states);
  m_trackOpen.resize(m_states.size());
  return true;
}

bool Parser::ReadTracks() {
  std::priority_queue<QueueEntry, std::vector<QueueEntry>, std::greater<QueueEntry>> active;
  for (uint32_t i = 0; i < m_states.size(); ++i)
    if (m_states[i].pos < m_states[i].end) active.push({m_states[i].nextTime, i, i});
  int64_t frontOrder = 0;
  while (!active.empty()) {
    const uint32_t track = active.top().track;
    active.pop();
    TrackState& s = m_states[track];
    if (s.nextTime > std::numeric_limits<int32_t>::max()) {
      // The track's times no longer fit a tick; it ends where its last event was.
      m_result.warningId = kWarnDeltaTooBig;
      m_out.tracks[track].dropped = true;
      CloseOpenNotesOfTrack(track, s.lastTime);
      continue;
    }
    if (!ReadEvent(track, s)) return false;
    if (s.pos < s.end && !s.endOfTrack) {
      active.push({s.nextTime, --frontOrder, track});
    } else if (!s.endOfTrack) {
      // Ran out of data without an End of Track: its notes end at its last event.
      CloseOpenNotesOfTrack(track, s.lastTime);
    }
  }
  return true;
}

bool Parser::ReadEvent(uint32_t track, TrackState& s) {
  const int32_t time = static_cast<int32_t>(s.nextTime);
  s.lastTime = time;
  const uint8_t* start = s.pos;
  uint8_t status = *s.pos;
  if (status & 0x80) {
    ++s.pos;
    if (status < 0xF0) s.runningStatus = status;
  } else {
    if (s.runningStatus == 0) return Fail(kErrStatusByte, start);
    status = s.runningStatus;
  }
  if (status < 0xF0) {
    if (!ReadChannelMessage(track, s, status, time)) return Fail(kErrUnexpectedEnd, start);
    s.currentChannel = status & 0x0F;
  } else if (status == 0xF0 || status == 0xF7) {
    uint32_t length = 0;
    if (const VarLen r = ReadVarLen(s.pos, s.end, length); r != VarLen::Ok) return Fail(VarLenError(r), start);
    if (length > static_cast<size_t>(s.end - s.pos)) return Fail(kErrUnexpectedEnd, start);
    Event e;
    e.kind = EventKind::SysEx;
    e.time = time;
    e.track = static_cast<uint16_t>(track);
    e.status = status;
    e.dataOffset = static_cast<uint32_t>(s.pos - m_bytes);
    e.dataLength = length;
    Append(e);
    s.pos += length;
  } else if (status == 0xFF) {
    if (!ReadMeta(track, s, time)) return false;
  } else {
    return Fail(kErrStatusByte, start);
  }
  // More events than a song has, or than memory holds once they become the model.
  if (m_modelEvents > kMaxPieces) return Fail(kErrCorrupted, start);
  if (s.pos < s.end && !s.endOfTrack) {
    uint32_t delta = 0;
    const uint8_t* at = s.pos;
    if (const VarLen r = ReadVarLen(s.pos, s.end, delta); r != VarLen::Ok) return Fail(VarLenError(r), at);
    s.nextTime += delta;
  }
  return true;
}

bool Parser::ReadChannelMessage(uint32_t track, TrackState& s, uint8_t status, int32_t time) {
  const uint8_t kind = status & 0xF0;
  const int need = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
  if (s.end - s.pos < need) return false;
  const uint8_t b1 = s.pos[0];
  const uint8_t b2 = need == 2 ? s.pos[1] : 0;
  s.pos += need;
  const uint8_t channel = status & 0x0F;

  Event e;
  e.time = time;
  e.track = static_cast<uint16_t>(track);
  e.status = status;
  e.data1 = Clamp7(b1);
  e.data2 = Clamp7(b2);

  if (kind == 0x80 || kind == 0x90) {
    const bool off = kind == 0x80 || e.data2 == 0;
    if (!off) {
      e.kind = EventKind::Note;
      OpenNote(track, Append(e));
      ++m_out.tracks[track].noteCount;
      return true;
    }
    // A note-on of velocity 0 is a note-off of the default release velocity.
    const uint8_t release = kind == 0x80 ? e.data2 : 64;
    const int32_t note = TakeOpenNote(track, channel, e.data1);
    if (note >= 0) CloseNote(note, time, release);
    return true;
  }
  e.kind = EventKind::Channel;
  if (kind == 0xB0) {
    const uint8_t controller = e.data1;
    if (controller < 32) {
      e.value = static_cast<uint16_t>(e.data2 * 128);
      m_pendingControllers[channel][controller] = Append(e);
      return true;
    }
    if (controller < 64) {
      int32_t& pending = m_pendingControllers[channel][controller - 32];
      if (pending >= 0 && m_out.events[static_cast<size_t>(pending)].time == time) {
        Event& high = m_out.events[static_cast<size_t>(pending)];
        high.value = static_cast<uint16_t>((high.value & ~0x7F) | e.data2);
        pending = -1;
        return true;
      }
    }
    e.value = e.data2;
  } else if (kind == 0xE0) {
    e.value = static_cast<uint16_t>(e.data2 * 128 + e.data1);
  }
  Append(e);
  return true;
}

bool Parser::ReadMeta(uint32_t track, TrackState& s, int32_t time) {
  const uint8_t* start = s.pos - 1;
  if (s.pos >= s.end) return Fail(kErrUnexpectedEnd, start);
  const uint8_t type = *s.pos++;
  uint32_t length = 0;
  if (const VarLen r = ReadVarLen(s.pos, s.end, length); r != VarLen::Ok) return Fail(VarLenError(r), start);
  if (length > static_cast<size_t>(s.end - s.pos)) return Fail(kErrUnexpectedEnd, start);
  const uint8_t* data = s.pos;
  s.pos += length;

  if (type == 0x2F) {
    CloseOpenNotesOfTrack(track, time);
    Event e;
    e.kind = EventKind::EndOfTrack;
    e.time = time;
    e.track = static_cast<uint16_t>(track);
    e.status = 0xFF;
    e.metaType = type;
    Append(e);
    s.endOfTrack = true;
    m_out.tracks[track].endOfTrackSeen = true;
    return true;
  }
  // A bar of no beats would be a bar of no ticks, which no time line can hold.
  if (type == 0x58 && length >= 1 && data[0] == 0) return Fail(kErrCorrupted, start);
  // Tempo does not change how long a tick is when the file counts in frames.
  if (type == 0x51 && m_out.smpte) return true;

  Event e;
  e.kind = EventKind::Meta;
  e.time = time;
  e.track = static_cast<uint16_t>(track);
  e.status = 0xFF;
  e.metaType = type;
  e.dataOffset = static_cast<uint32_t>(data - m_bytes);
  e.dataLength = length;
  e.channelContext = s.currentChannel;
  Append(e);
  if (type == 0x20 && length >= 1) s.currentChannel = data[0];
  return true;
}

void Parser::CloseNote(int32_t noteIndex, int32_t time, uint8_t releaseVelocity) {
  Event& note = m_out.events[static_cast<size_t>(noteIndex)];
  note.duration = time - note.time;
  note.releaseVelocity = releaseVelocity;
  note.closed = true;
  Event end;
  end.kind = EventKind::NoteEnd;
  end.time = time;
  end.track = note.track;
  end.status = static_cast<uint8_t>(0x80 | (note.status & 0x0F));
  end.data1 = note.data1;
  end.data2 = releaseVelocity;
  end.link = noteIndex;
  Append(end);
}

void Parser::OpenNote(uint32_t track, int32_t noteIndex) {
  const Event& note = m_out.events[static_cast<size_t>(noteIndex)];
  const uint8_t channel = note.Channel();
  m_openNotes[channel][note.data1].push_back(noteIndex);
  m_trackOpen[track][static_cast<uint16_t>(channel * 128 + note.data1)].push_back(noteIndex);
}

// A release closes the latest open note of its key and channel in its own track; only when
// its track has none does it close the latest one of another track.
int32_t Parser::TakeOpenNote(uint32_t track, uint8_t channel, uint8_t key) {
  auto& all = m_openNotes[channel][key];
  auto& own = m_trackOpen[track];
  const auto slot = static_cast<uint16_t>(channel * 128 + key);
  int32_t note = -1;
  // (A slot's list stays when it empties: the next note of that key reuses it.)
  if (auto it = own.find(slot); it != own.end() && !it->second.empty()) {
    note = it->second.back();
    it->second.pop_back();
  } else {
    while (!all.empty() && m_out.events[static_cast<size_t>(all.back())].closed) all.pop_back();
    if (all.empty()) return -1;
    note = all.back();
    // The latest open note of its key overall is the latest of its own track too.
    auto& other = m_trackOpen[m_out.events[static_cast<size_t>(note)].track];
    if (auto found = other.find(slot); found != other.end() && !found->second.empty()) found->second.pop_back();
  }
  // Marked closed by CloseNote right after; the entry leaves the shared list at once when
  // it is the last one.
  if (!all.empty() && all.back() == note) all.pop_back();
  return note;
}

void Parser::CloseOpenNotesOfTrack(uint32_t track, int32_t time) {
  // By channel, then pitch, each list in the order its notes started.
  std::map<uint16_t, std::vector<int32_t>> open;
  open.swap(m_trackOpen[track]);
  for (const auto& [slot, list] : open) {
    for (int32_t index : list) {
      const Event& note = m_out.events[static_cast<size_t>(index)];
      CloseNote(index, time, note.data2);
    }
  }
}

}  // namespace

Result Parse(const uint8_t* bytes, size_t size, File& out) {
  // The open-note table is big; keep it off the stack.
  auto parser = std::make_unique<Parser>(bytes, size, out);
  return parser->Run();
}

}  // namespace cant::test::smf_reference
