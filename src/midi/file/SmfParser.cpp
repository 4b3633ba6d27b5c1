#include "midi/file/SmfParser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>

namespace cant::smf {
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

VarLen ReadVarLenSlow(const uint8_t*& p, const uint8_t* end, uint32_t& out) { return ReadVarLen(p, end, out); }

// The common case of a one-byte quantity inline, the rest out of line.
inline VarLen ReadQuantity(const uint8_t*& p, const uint8_t* end, uint32_t& out) {
  if (p < end && (*p & 0x80) == 0) {
    out = *p++;
    return VarLen::Ok;
  }
  return ReadVarLenSlow(p, end, out);
}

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
// on before the others waiting at the same tick. A track therefore reads on, without
// going through the queue, while its next time is not later than the earliest other one.
struct QueueEntry {
  int64_t time;
  int64_t order;
  uint32_t track;
  bool operator>(const QueueEntry& o) const { return time != o.time ? time > o.time : order > o.order; }
};

// A key and channel in one track (track * 2048 + channel * 128 + key) -> the latest open
// note there. Open addressing; entries stay once made (a track's next note of that key
// reuses its entry).
class OpenHeads {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  OpenHeads() : m_entries(64) {}

  int32_t* Find(uint32_t key) {
    for (size_t i = Slot(key);; i = (i + 1) & (m_entries.size() - 1)) {
      Entry& e = m_entries[i];
      if (e.key == key) return &e.head;
      if (e.key == kNone) return nullptr;
    }
  }

  // The entry of `key`, made (holding -1) when missing; `made` tells which.
  int32_t& Get(uint32_t key, bool& made) {
    made = false;
    for (size_t i = Slot(key);; i = (i + 1) & (m_entries.size() - 1)) {
      Entry& e = m_entries[i];
      if (e.key == key) return e.head;
      if (e.key != kNone) continue;
      if ((m_count + 1) * 2 > m_entries.size()) {
        Grow();
        return Get(key, made);
      }
      made = true;
      ++m_count;
      e.key = key;
      e.head = -1;
      return e.head;
    }
  }

 private:
  struct Entry {
    uint32_t key = kNone;
    int32_t head = -1;
  };
  size_t Slot(uint32_t key) const {
    return static_cast<size_t>((uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 40) & (m_entries.size() - 1);
  }
  void Grow() {
    std::vector<Entry> old(m_entries.size() * 2);
    old.swap(m_entries);
    for (const Entry& e : old) {
      if (e.key == kNone) continue;
      size_t i = Slot(e.key);
      while (m_entries[i].key != kNone) i = (i + 1) & (m_entries.size() - 1);
      m_entries[i] = e;
    }
  }

  std::vector<Entry> m_entries;
  size_t m_count = 0;
};

uint32_t OpenKey(uint32_t track, uint16_t slot) { return track * 2048 + slot; }

class Parser {
 public:
  Parser(const uint8_t* bytes, size_t size, File& out) : m_bytes(bytes), m_size(size), m_out(out) {
    for (auto& channel : m_pendingControllers) channel.fill(-1);
    m_allOpen.fill(-1);
  }

  Result Run();

 private:
  enum class RunEnd : uint8_t { Failed, Waiting, Done };

  bool Fail(uint32_t id, const uint8_t* at) {
    m_result.ok = false;
    m_result.errorId = id;
    m_result.errorOffset = at ? at - m_bytes : 0;
    return false;
  }
  bool UnwrapRiff(size_t& pos);
  bool LocateTracks(size_t pos);
  bool ReadTracks();
  RunEnd ReadRun(uint32_t track, TrackState& s, int64_t bound);
  void ReadChannelMessage(uint32_t track, uint8_t status, uint8_t data1, uint8_t data2, int32_t time);
  bool ReadSysEx(uint32_t track, const uint8_t*& p, const uint8_t* end, uint8_t status, int32_t time,
                 const uint8_t* start);
  bool ReadMeta(uint32_t track, const uint8_t*& p, const uint8_t* end, int32_t time, const uint8_t* start,
                uint8_t& channel, bool& ended);
  void CloseNote(int32_t noteIndex, int32_t time, uint8_t releaseVelocity);
  void CloseOpenNotesOfTrack(uint32_t track, int32_t time);
  void OpenNote(uint32_t track, int32_t noteIndex, uint16_t slot);
  int32_t TakeOpenNote(uint32_t track, uint16_t slot);
  // A new record at the end of the list, made in place; its index is the list's size - 1.
  Event& NewRecord(EventKind kind, uint32_t track, int32_t time) {
    if (kind != EventKind::NoteEnd) ++m_modelEvents;
    Event& e = m_out.events.emplace_back();
    e.kind = kind;
    e.time = time;
    e.track = static_cast<uint16_t>(track);
    Track& t = m_out.tracks[track];
    ++t.eventCount;
    t.lastTime = time;
    return e;
  }
  int32_t LastIndex() const { return static_cast<int32_t>(m_out.events.size() - 1); }

  const uint8_t* m_bytes;
  size_t m_size;
  File& m_out;
  Result m_result;
  std::vector<TrackState> m_states;
  // The notes waiting for their note-off, as chains through `m_links` from the latest:
  // per track by channel * 128 + key (`m_ownOpen`), and per channel and key over all
  // tracks (`m_allOpen`). The second chain is cleaned lazily: notes their own track closed
  // stay in it, marked closed, until they reach its head.
  struct OpenLinks {
    int32_t own = -1;   // the next older open note of the same key and channel in its track
    int32_t all = -1;   // the same over all tracks
  };
  std::vector<OpenLinks> m_links;  // by record index (used for note records only)
  OpenHeads m_ownOpen;
  std::array<int32_t, 16 * 128> m_allOpen{};
  std::vector<std::vector<uint16_t>> m_trackSlots;  // per track: the keys it has held notes of
  size_t m_modelEvents = 0;
  // Per channel and controller 0..31: the last high-part event, waiting for its low part.
  std::array<std::array<int32_t, 32>, 16> m_pendingControllers{};
};

Result Parser::Run() {
  m_out = File{};
  m_out.bytes = m_bytes;
  m_out.size = m_size;
  if (!m_bytes || m_size < 8) {
    Fail(kErrFileMissing, nullptr);
    return m_result;
  }
  size_t pos = 0;
  if (std::memcmp(m_bytes, "RIFF", 4) == 0) {
    if (!UnwrapRiff(pos)) return m_result;
    m_out.riff = true;
  }
  m_out.smfOffset = static_cast<uint32_t>(pos);
  const uint8_t* header = m_bytes + pos;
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
    Fail(kErrUnexpectedEnd, header);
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
  // Real songs make about one record per two bytes (running status, note ends); the guess
  // (bounded) saves the regrowth.
  const size_t guess = std::min<size_t>((m_size - pos) / 2 + 16, size_t{1} << 20);
  m_out.events.reserve(guess);
  m_links.resize(guess);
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
  m_trackSlots.resize(m_states.size());
  return true;
}


bool Parser::ReadTracks() {
  // A binary heap of the waiting tracks, the earliest first. The track at the top reads;
  // when it waits again its entry is replaced in place and sinks, when it ends the last
  // entry takes its place.
  std::vector<QueueEntry> heap;
  auto sink = [&heap](size_t i) {
    const size_t n = heap.size();
    const QueueEntry moving = heap[i];
    for (;;) {
      size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && heap[child] > heap[child + 1]) ++child;
      if (!(moving > heap[child])) break;
      heap[i] = heap[child];
      i = child;
    }
    heap[i] = moving;
  };
  for (uint32_t i = 0; i < m_states.size(); ++i)
    if (m_states[i].pos < m_states[i].end) heap.push_back({m_states[i].nextTime, i, i});
  for (size_t i = heap.size() / 2; i-- > 0;) sink(i);
  int64_t frontOrder = 0;
  while (!heap.empty()) {
    const uint32_t track = heap[0].track;
    // The track reads on while no other one waits at an earlier tick.
    int64_t bound = std::numeric_limits<int64_t>::max();
    if (heap.size() > 1) bound = heap[1].time;
    if (heap.size() > 2) bound = std::min(bound, heap[2].time);
    TrackState& s = m_states[track];
    switch (ReadRun(track, s, bound)) {
      case RunEnd::Failed: return false;
      case RunEnd::Waiting: heap[0] = {s.nextTime, --frontOrder, track}; break;
      case RunEnd::Done:
        heap[0] = heap.back();
        heap.pop_back();
        if (heap.empty()) return true;
        break;
    }
    sink(0);
  }
  return true;
}

// Reads the track's events from its next one on, while their times stay at or before
// `bound`: Waiting when the next one is later (the track's state then points at it), Done
// when the track has ended, Failed when its bytes are broken. The state is kept in locals
// while the run lasts and stored when it ends.
Parser::RunEnd Parser::ReadRun(uint32_t track, TrackState& s, int64_t bound) {
  const uint8_t* p = s.pos;
  const uint8_t* const end = s.end;
  int64_t next = s.nextTime;
  int32_t lastTime = s.lastTime;
  uint8_t running = s.runningStatus;
  uint8_t channel = s.currentChannel;
  bool ended = false;
  auto stop = [&](RunEnd how) {
    s.pos = p;
    s.nextTime = next;
    s.lastTime = lastTime;
    s.runningStatus = running;
    s.currentChannel = channel;
    s.endOfTrack = ended;
    return how;
  };
  for (;;) {
    if (next > std::numeric_limits<int32_t>::max()) {
      // The track's times no longer fit a tick; it ends where its last event was.
      m_result.warningId = kWarnDeltaTooBig;
      m_out.tracks[track].dropped = true;
      CloseOpenNotesOfTrack(track, lastTime);
      return stop(RunEnd::Done);
    }
    const auto time = static_cast<int32_t>(next);
    lastTime = time;
    const uint8_t* const start = p;
    uint8_t status = *p;
    if (status & 0x80) {
      ++p;
      if (status < 0xF0) running = status;
    } else {
      if (running == 0) return Fail(kErrStatusByte, start), stop(RunEnd::Failed);
      status = running;
    }
    if (status < 0xF0) {
      const uint8_t kind = status & 0xF0;
      uint8_t b1 = 0;
      uint8_t b2 = 0;
      if (kind == 0xC0 || kind == 0xD0) {
        if (p >= end) return Fail(kErrUnexpectedEnd, start), stop(RunEnd::Failed);
        b1 = *p++;
      } else {
        if (end - p < 2) return Fail(kErrUnexpectedEnd, start), stop(RunEnd::Failed);
        b1 = p[0];
        b2 = p[1];
        p += 2;
      }
      ReadChannelMessage(track, status, Clamp7(b1), Clamp7(b2), time);
      channel = status & 0x0F;
    } else if (status == 0xFF) {
      if (!ReadMeta(track, p, end, time, start, channel, ended)) return stop(RunEnd::Failed);
    } else if (status == 0xF0 || status == 0xF7) {
      if (!ReadSysEx(track, p, end, status, time, start)) return stop(RunEnd::Failed);
    } else {
      return Fail(kErrStatusByte, start), stop(RunEnd::Failed);
    }
    // More events than a song has, or than memory holds once they become the model.
    if (m_modelEvents > kMaxPieces) return Fail(kErrCorrupted, start), stop(RunEnd::Failed);
    if (ended) return stop(RunEnd::Done);
    if (p >= end) {
      // Ran out of data without an End of Track: its notes end at its last event.
      CloseOpenNotesOfTrack(track, time);
      return stop(RunEnd::Done);
    }
    uint32_t delta = 0;
    const uint8_t* const at = p;
    if (const VarLen r = ReadQuantity(p, end, delta); r != VarLen::Ok)
      return Fail(VarLenError(r), at), stop(RunEnd::Failed);
    next += delta;
    if (p >= end) {
      // A delta time with no event behind it: the track ends at its last event.
      CloseOpenNotesOfTrack(track, time);
      return stop(RunEnd::Done);
    }
    if (next > bound) return stop(RunEnd::Waiting);
  }
}

void Parser::ReadChannelMessage(uint32_t track, uint8_t status, uint8_t data1, uint8_t data2, int32_t time) {
  const uint8_t kind = status & 0xF0;
  const uint8_t channel = status & 0x0F;
  if (kind <= 0x90) {
    const auto slot = static_cast<uint16_t>(channel * 128 + data1);
    if (kind == 0x90 && data2 != 0) {
      Event& e = NewRecord(EventKind::Note, track, time);
      e.status = status;
      e.data1 = data1;
      e.data2 = data2;
      OpenNote(track, LastIndex(), slot);
      ++m_out.tracks[track].noteCount;
      return;
    }
    // A note-on of velocity 0 is a note-off of the default release velocity.
    const uint8_t release = kind == 0x80 ? data2 : 64;
    const int32_t note = TakeOpenNote(track, slot);
    if (note >= 0) CloseNote(note, time, release);
    return;
  }
  uint16_t value = 0;
  if (kind == 0xB0) {
    const uint8_t controller = data1;
    if (controller < 32) {
      Event& e = NewRecord(EventKind::Channel, track, time);
      e.status = status;
      e.data1 = data1;
      e.data2 = data2;
      e.value = static_cast<uint16_t>(data2 * 128);
      m_pendingControllers[channel][controller] = LastIndex();
      return;
    }
    if (controller < 64) {
      int32_t& pending = m_pendingControllers[channel][controller - 32];
      if (pending >= 0 && m_out.events[static_cast<size_t>(pending)].time == time) {
        Event& high = m_out.events[static_cast<size_t>(pending)];
        high.value = static_cast<uint16_t>((high.value & ~0x7F) | data2);
        pending = -1;
        return;
      }
    }
    value = data2;
  } else if (kind == 0xE0) {
    value = static_cast<uint16_t>(data2 * 128 + data1);
  }
  Event& e = NewRecord(EventKind::Channel, track, time);
  e.status = status;
  e.data1 = data1;
  e.data2 = data2;
  e.value = value;
}

bool Parser::ReadSysEx(uint32_t track, const uint8_t*& p, const uint8_t* end, uint8_t status, int32_t time,
                       const uint8_t* start) {
  uint32_t length = 0;
  if (const VarLen r = ReadVarLen(p, end, length); r != VarLen::Ok) return Fail(VarLenError(r), start);
  if (length > static_cast<size_t>(end - p)) return Fail(kErrUnexpectedEnd, start);
  Event& e = NewRecord(EventKind::SysEx, track, time);
  e.status = status;
  e.dataOffset = static_cast<uint32_t>(p - m_bytes);
  e.dataLength = length;
  p += length;
  return true;
}

bool Parser::ReadMeta(uint32_t track, const uint8_t*& p, const uint8_t* end, int32_t time, const uint8_t* start,
                      uint8_t& channel, bool& ended) {
  if (p >= end) return Fail(kErrUnexpectedEnd, start);
  const uint8_t type = *p++;
  uint32_t length = 0;
  if (const VarLen r = ReadVarLen(p, end, length); r != VarLen::Ok) return Fail(VarLenError(r), start);
  if (length > static_cast<size_t>(end - p)) return Fail(kErrUnexpectedEnd, start);
  const uint8_t* data = p;
  p += length;

  if (type == 0x2F) {
    CloseOpenNotesOfTrack(track, time);
    Event& e = NewRecord(EventKind::EndOfTrack, track, time);
    e.status = 0xFF;
    e.metaType = type;
    ended = true;
    m_out.tracks[track].endOfTrackSeen = true;
    return true;
  }
  // A bar of no beats would be a bar of no ticks, which no time line can hold.
  if (type == 0x58 && length >= 1 && data[0] == 0) return Fail(kErrCorrupted, start);
  // Tempo does not change how long a tick is when the file counts in frames.
  if (type == 0x51 && m_out.smpte) return true;

  Event& e = NewRecord(EventKind::Meta, track, time);
  e.status = 0xFF;
  e.metaType = type;
  e.dataOffset = static_cast<uint32_t>(data - m_bytes);
  e.dataLength = length;
  e.channelContext = channel;
  if (type == 0x20 && length >= 1) channel = data[0];
  return true;
}

void Parser::CloseNote(int32_t noteIndex, int32_t time, uint8_t releaseVelocity) {
  Event& note = m_out.events[static_cast<size_t>(noteIndex)];
  note.duration = time - note.time;
  note.releaseVelocity = releaseVelocity;
  note.closed = true;
  const uint16_t track = note.track;
  const auto status = static_cast<uint8_t>(0x80 | (note.status & 0x0F));
  const uint8_t key = note.data1;
  // (`note` may move when the list grows.)
  Event& end = NewRecord(EventKind::NoteEnd, track, time);
  end.status = status;
  end.data1 = key;
  end.data2 = releaseVelocity;
  end.link = noteIndex;
}

void Parser::OpenNote(uint32_t track, int32_t noteIndex, uint16_t slot) {
  const auto index = static_cast<size_t>(noteIndex);
  if (index >= m_links.size()) m_links.resize(std::max(index + 1, m_links.size() * 2));
  OpenLinks& links = m_links[index];
  int32_t& all = m_allOpen[slot];
  links.all = all;
  all = noteIndex;
  bool made = false;
  int32_t& own = m_ownOpen.Get(OpenKey(track, slot), made);
  links.own = own;
  own = noteIndex;
  if (made) m_trackSlots[track].push_back(slot);
}

// A release closes the latest open note of its key and channel in its own track; only when
// its track has none does it close the latest one of another track.
int32_t Parser::TakeOpenNote(uint32_t track, uint16_t slot) {
  int32_t& all = m_allOpen[slot];
  int32_t note = -1;
  if (int32_t* own = m_ownOpen.Find(OpenKey(track, slot)); own && *own >= 0) {
    note = *own;
    *own = m_links[static_cast<size_t>(note)].own;
  } else {
    while (all >= 0 && m_out.events[static_cast<size_t>(all)].closed) all = m_links[static_cast<size_t>(all)].all;
    if (all < 0) return -1;
    note = all;
    // The latest open note of its key overall is the latest of its own track too.
    const uint32_t other = m_out.events[static_cast<size_t>(note)].track;
    if (int32_t* head = m_ownOpen.Find(OpenKey(other, slot)); head && *head >= 0)
      *head = m_links[static_cast<size_t>(*head)].own;
  }
  // Marked closed by CloseNote right after; it leaves the shared chain at once when it is
  // at its head.
  if (all == note) all = m_links[static_cast<size_t>(note)].all;
  return note;
}

void Parser::CloseOpenNotesOfTrack(uint32_t track, int32_t time) {
  // By channel, then key, each key's notes in the order they started.
  std::vector<uint16_t>& slots = m_trackSlots[track];
  std::sort(slots.begin(), slots.end());
  std::vector<int32_t> open;
  for (const uint16_t slot : slots) {
    int32_t* head = m_ownOpen.Find(OpenKey(track, slot));
    if (!head) continue;
    open.clear();
    for (int32_t n = *head; n >= 0; n = m_links[static_cast<size_t>(n)].own) open.push_back(n);
    *head = -1;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
      const int32_t index = *it;
      CloseNote(index, time, m_out.events[static_cast<size_t>(index)].data2);
    }
  }
}

}  // namespace

Result Parse(const uint8_t* bytes, size_t size, File& out) {
  // The open-note table is big; keep it off the stack.
  auto parser = std::make_unique<Parser>(bytes, size, out);
  return parser->Run();
}

}  // namespace cant::smf
