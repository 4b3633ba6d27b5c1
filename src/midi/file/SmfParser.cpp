#include "midi/file/SmfParser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>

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
  int32_t* openTable = nullptr;  // the track's table of open notes, once made
  Track* entry = nullptr;        // its entry in the file's tracks
};

// Where a track waits in the merge: by next time, then by its order. Tracks start in file
// order; a track that has just read an event gets an order below every other, so it goes
// on before the others waiting at the same tick. A track therefore reads on, without
// going through the queue, while its next time is not later than the earliest other one.
// Times stay below 2^32: a time past the tick range ends its track at the next read, and a
// delta adds at most 2^28.

// The waiting tracks of a file of few tracks, the earliest last, each as its time above
// its index. A track that waits again has the lowest order, so it moves up past the ones
// of earlier times only: the order needs no number.
constexpr size_t kFewTracks = 32;
class FewWaiting {
 public:
  explicit FewWaiting(const std::vector<TrackState>& states) {
    for (uint32_t i = 0; i < states.size(); ++i)
      if (states[i].pos < states[i].end) m_entries.push_back(static_cast<uint64_t>(states[i].nextTime) << 32 | i);
    // Latest first; at one time the later track first.
    std::sort(m_entries.begin(), m_entries.end(), std::greater<>());
  }
  bool Empty() const { return m_entries.empty(); }
  uint32_t Top() const { return static_cast<uint32_t>(m_entries.back()); }
  // The earliest time another track waits for (the top reads on up to it).
  int64_t Bound() const {
    const size_t n = m_entries.size();
    return n > 1 ? static_cast<int64_t>(m_entries[n - 2] >> 32) : std::numeric_limits<int64_t>::max();
  }
  void Requeue(int64_t time) {
    size_t i = m_entries.size() - 1;
    const uint64_t entry = static_cast<uint64_t>(time) << 32 | static_cast<uint32_t>(m_entries[i]);
    const uint64_t at = static_cast<uint64_t>(time) << 32;
    for (; i > 0 && m_entries[i - 1] < at; --i) m_entries[i] = m_entries[i - 1];
    m_entries[i] = entry;
  }
  void PopTop() { m_entries.pop_back(); }

 private:
  std::vector<uint64_t> m_entries;
};

// The same for many tracks: a binary heap, the earliest at the root, of keys holding the
// time above the order. Track i starts with order kFirstOrder + i; the orders given to
// tracks that wait again count down from kFirstOrder - 1. A track that waits again has its
// entry replaced in place and sunk; one that ends gives its place to the last entry.
class ManyWaiting {
 public:
  explicit ManyWaiting(const std::vector<TrackState>& states) {
    for (uint32_t i = 0; i < states.size(); ++i)
      if (states[i].pos < states[i].end) m_heap.push_back({Key(states[i].nextTime, kFirstOrder + i), i});
    for (size_t i = m_heap.size() / 2; i-- > 0;) Sink(i);
  }
  bool Empty() const { return m_heap.empty(); }
  uint32_t Top() const { return m_heap[0].track; }
  int64_t Bound() const {
    const size_t n = m_heap.size();
    if (n < 2) return std::numeric_limits<int64_t>::max();
    const uint64_t earliest = n > 2 ? std::min(m_heap[1].key, m_heap[2].key) : m_heap[1].key;
    return static_cast<int64_t>(earliest >> 32);
  }
  void Requeue(int64_t time) {
    if (--m_front == 0) [[unlikely]] Renumber();
    m_heap[0].key = Key(time, m_front);
    Sink(0);
  }
  void PopTop() {
    m_heap[0] = m_heap.back();
    m_heap.pop_back();
    if (!m_heap.empty()) Sink(0);
  }

 private:
  static constexpr uint32_t kFirstOrder = 0xFFFF0000u;
  struct Entry {
    uint64_t key;
    uint32_t track;
  };
  static uint64_t Key(int64_t time, uint32_t order) { return static_cast<uint64_t>(time) << 32 | order; }
  void Sink(size_t i) {
    const size_t n = m_heap.size();
    const Entry moving = m_heap[i];
    for (;;) {
      size_t child = 2 * i + 1;
      if (child >= n) break;
      if (child + 1 < n && m_heap[child + 1].key < m_heap[child].key) ++child;
      if (moving.key < m_heap[child].key) break;
      m_heap[i] = m_heap[child];
      i = child;
    }
    m_heap[i] = moving;
  }
  // After some four billion runs: the others' orders are numbered afresh from kFirstOrder
  // up, in the order they had, and the counting down starts again below them.
  void Renumber() {
    std::vector<Entry*> others;
    for (size_t i = 1; i < m_heap.size(); ++i) others.push_back(&m_heap[i]);
    std::sort(others.begin(), others.end(), [](const Entry* a, const Entry* b) {
      return static_cast<uint32_t>(a->key) < static_cast<uint32_t>(b->key);
    });
    for (size_t i = 0; i < others.size(); ++i)
      others[i]->key = (others[i]->key & ~uint64_t{0xFFFFFFFF}) | (kFirstOrder + static_cast<uint32_t>(i));
    m_front = kFirstOrder - 1;
  }

  std::vector<Entry> m_heap;
  uint32_t m_front = kFirstOrder;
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

// The first tracks of a file keep their latest open notes in a table of their own, indexed
// by channel * 128 + key (made at the track's first note); tracks past these use the
// shared OpenHeads. A table's entry holds the latest open note, kEmpty when there is none
// or kNever when the track never held a note there (the table is made of 0xFF bytes).
constexpr size_t kTableTracks = 64;
constexpr int32_t kNever = -1;
constexpr int32_t kEmpty = -2;
constexpr size_t kSlots = 16 * 128;

// A note or note-end record, written whole.
static_assert(sizeof(Event) == 32 && offsetof(Event, duration) == 4 && offsetof(Event, link) == 8 &&
              offsetof(Event, dataOffset) == 12 && offsetof(Event, dataLength) == 16 && offsetof(Event, value) == 20 &&
              offsetof(Event, track) == 22 && offsetof(Event, kind) == 24 && offsetof(Event, status) == 25 &&
              offsetof(Event, metaType) == 26 && offsetof(Event, data1) == 27 && offsetof(Event, data2) == 28 &&
              offsetof(Event, releaseVelocity) == 29 && offsetof(Event, channelContext) == 30 &&
              offsetof(Event, closed) == 31);
inline void PutChannelRecord(std::vector<Event>& events, EventKind kind, int32_t time, int32_t link, uint16_t track,
                             uint8_t status, uint8_t data1, uint8_t data2, uint16_t value) {
  Event e;
  if constexpr (std::endian::native == std::endian::little) {
    // time and duration 0; link and data offset 0; data length 0, value and track; kind,
    // status, meta type 0, data bytes, release velocity 0, channel context 255, open.
    const uint64_t words[4] = {
        static_cast<uint32_t>(time), static_cast<uint32_t>(link),
        uint64_t{value} << 32 | uint64_t{track} << 48,
        uint64_t{static_cast<uint8_t>(kind)} | uint64_t{status} << 8 | uint64_t{data1} << 24 |
            uint64_t{data2} << 32 | uint64_t{255} << 48};
    std::memcpy(static_cast<void*>(&e), words, sizeof e);
  } else {
    e.kind = kind;
    e.time = time;
    e.link = link;
    e.track = track;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    e.value = value;
  }
  events.push_back(e);
}

class Parser {
 public:
  Parser(const uint8_t* bytes, size_t size, File& out) : m_bytes(bytes), m_size(size), m_out(out) {
    for (auto& channel : m_pendingControllers) channel.fill(-1);
    m_allOpen.fill(-1);
  }

  Result Run();

 private:
  enum class RunEnd : uint8_t { Failed, Waiting, Done };
  enum class SystemEnd : uint8_t { Failed, Read, Ended };

  bool Fail(uint32_t id, const uint8_t* at) {
    m_result.ok = false;
    m_result.errorId = id;
    m_result.errorOffset = at ? at - m_bytes : 0;
    return false;
  }
  bool UnwrapRiff(size_t& pos);
  bool LocateTracks(size_t pos);
  bool ReadTracks();
  template <class Queue>
  [[gnu::noinline]] bool Merge(Queue& queue);
  [[gnu::always_inline]] inline RunEnd ReadRun(uint32_t track, TrackState& s, int64_t bound);
  [[gnu::noinline]] RunEnd DropTrack(uint32_t track, int32_t lastTime);
  [[gnu::noinline]] void ReadOtherChannelMessage(uint32_t track, uint8_t status, uint8_t data1, uint8_t data2,
                                                  int32_t time);
  [[gnu::noinline]] SystemEnd ReadSystemEvent(uint32_t track, uint8_t status, const uint8_t*& p, const uint8_t* end,
                                               int32_t time, const uint8_t* start, uint8_t& channel);
  bool ReadSysEx(uint32_t track, const uint8_t*& p, const uint8_t* end, uint8_t status, int32_t time,
                 const uint8_t* start);
  bool ReadMeta(uint32_t track, const uint8_t*& p, const uint8_t* end, int32_t time, const uint8_t* start,
                uint8_t& channel, bool& ended);
  void CloseNote(int32_t noteIndex, int32_t time, uint8_t releaseVelocity);
  [[gnu::noinline]] void CloseOpenNotesOfTrack(uint32_t track, int32_t time);
  // The head of the track's open notes of `slot` for a new note there, the entry made when
  // missing (and the track's table, which `table` then points at).
  int32_t& HeadForNote(uint32_t track, uint16_t slot, int32_t*& table) {
    if (table) {
      int32_t& head = table[slot];
      if (head == kNever) [[unlikely]] {
        head = kEmpty;
        m_trackSlots[track].push_back(slot);
      }
      return head;
    }
    return MakeHead(track, slot, table);
  }
  [[gnu::noinline]] int32_t& MakeHead(uint32_t track, uint16_t slot, int32_t*& table);
  // The head of the track's open notes of `slot`; null when the track never had one there
  // (a table's entry may say kNever).
  int32_t* FindHead(uint32_t track, uint16_t slot) {
    if (track < m_tables.size()) {
      int32_t* table = m_tables[track].get();
      return table ? table + slot : nullptr;
    }
    return m_ownOpen.Find(OpenKey(track, slot));
  }
  [[gnu::noinline]] int32_t TakeOtherTracksNote(uint16_t slot);
  [[gnu::noinline]] void GrowLinks(size_t index);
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
  // per track by channel * 128 + key (`m_tables` and `m_ownOpen`), and per channel and key
  // over all tracks (`m_allOpen`). The second chain is cleaned lazily: notes their own
  // track closed stay in it, marked closed, until they reach its head.
  struct OpenLinks {
    int32_t own;   // the next older open note of the same key and channel in its track
    int32_t all;   // the same over all tracks
  };
  // By record index, written when a note opens (only notes' entries are ever read).
  std::unique_ptr<OpenLinks[]> m_links;
  size_t m_linkCapacity = 0;
  std::vector<std::unique_ptr<int32_t[]>> m_tables;  // the first kTableTracks tracks
  OpenHeads m_ownOpen;
  std::array<int32_t, kSlots> m_allOpen{};
  std::vector<std::vector<uint16_t>> m_trackSlots;  // per track: the keys it has held notes of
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
    // Too short for a header: one that starts like a header is cut short where it ends.
    if (StartsLikeHeader(m_bytes, m_size))
      Fail(kErrUnexpectedEnd, m_bytes + m_size);
    else
      Fail(kErrNotMidi, m_bytes);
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
  // Real songs make about one record per two bytes (running status, note ends); the guess
  // (bounded) saves the regrowth.
  const size_t guess = std::min<size_t>((m_size - pos) / 2 + 16, size_t{1} << 20);
  m_out.events.reserve(guess);
  GrowLinks(guess - 1);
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
  for (size_t i = 0; i < m_states.size(); ++i) m_states[i].entry = &m_out.tracks[i];
  m_trackSlots.resize(m_states.size());
  m_tables.resize(std::min(m_states.size(), kTableTracks));
  return true;
}

bool Parser::ReadTracks() {
  size_t waiting = 0;
  for (const TrackState& s : m_states) waiting += s.pos < s.end;
  if (waiting <= kFewTracks) {
    FewWaiting queue(m_states);
    return Merge(queue);
  }
  ManyWaiting queue(m_states);
  return Merge(queue);
}

// The track that waits first reads, until it waits again (it goes back in the queue with
// an order below every other) or ends.
template <class Queue>
bool Parser::Merge(Queue& queue) {
  while (!queue.Empty()) {
    const uint32_t track = queue.Top();
    TrackState& s = m_states[track];
    switch (ReadRun(track, s, queue.Bound())) {
      case RunEnd::Failed: return false;
      case RunEnd::Waiting: queue.Requeue(s.nextTime); break;
      case RunEnd::Done: queue.PopTop(); break;
    }
  }
  return true;
}

// Reads the track's events from its next one on, while their times stay at or before
// `bound`: Waiting when the next one is later (the track's state then points at it), Done
// when the track has ended, Failed when its bytes are broken. The state is kept in locals
// while the run lasts and stored when it ends. Notes (on and off) are read here; other
// channel messages, system-exclusive and meta events out of line.
Parser::RunEnd Parser::ReadRun(uint32_t track, TrackState& s, int64_t bound) {
  const uint8_t* p = s.pos;
  const uint8_t* const end = s.end;
  int64_t next = s.nextTime;
  int32_t time = s.lastTime;
  uint8_t running = s.runningStatus;
  uint8_t channel = s.currentChannel;
  int32_t* table = s.openTable;
  auto stop = [&](RunEnd how) {
    s.pos = p;
    s.nextTime = next;
    s.lastTime = time;
    s.runningStatus = running;
    s.currentChannel = channel;
    s.openTable = table;
    return how;
  };
  if (next > std::numeric_limits<int32_t>::max()) return stop(DropTrack(track, time));
  // A next time past `limit` either waits (past `bound`) or no longer fits a tick.
  const int64_t limit = std::min<int64_t>(bound, std::numeric_limits<int32_t>::max());
  std::vector<Event>& events = m_out.events;
  Track& stats = *s.entry;
  for (;;) {
    time = static_cast<int32_t>(next);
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
      uint8_t data1 = 0;
      uint8_t data2 = 0;
      if (kind == 0xC0 || kind == 0xD0) {
        if (p >= end) return Fail(kErrUnexpectedEnd, start), stop(RunEnd::Failed);
        data1 = Clamp7(*p++);
      } else {
        if (end - p < 2) return Fail(kErrUnexpectedEnd, start), stop(RunEnd::Failed);
        data1 = Clamp7(p[0]);
        data2 = Clamp7(p[1]);
        p += 2;
      }
      channel = status & 0x0F;
      if (kind <= 0x90) {
        const auto slot = static_cast<uint16_t>(channel * 128 + data1);
        if (kind == 0x90 && data2 != 0) {
          const auto index = static_cast<int32_t>(events.size());
          PutChannelRecord(events, EventKind::Note, time, -1, static_cast<uint16_t>(track), status, data1, data2, 0);
          ++stats.eventCount;
          ++stats.noteCount;
          stats.lastTime = time;
          if (static_cast<size_t>(index) >= m_linkCapacity) [[unlikely]] GrowLinks(static_cast<size_t>(index));
          OpenLinks& links = m_links[index];
          int32_t& all = m_allOpen[slot];
          links.all = all;
          all = index;
          int32_t& own = HeadForNote(track, slot, table);
          links.own = own;
          own = index;
          // More events than a song has, or than memory holds once they become the model.
          if (++m_modelEvents > kMaxPieces) [[unlikely]]
            return Fail(kErrCorrupted, start), stop(RunEnd::Failed);
        } else {
          // A note-on of velocity 0 is a note-off of the default release velocity.
          const uint8_t release = kind == 0x80 ? data2 : 64;
          int32_t& all = m_allOpen[slot];
          int32_t* own = table ? table + slot : FindHead(track, slot);
          if (own && *own >= 0) [[likely]] {
            // The latest open note of its key in this track.
            const int32_t note = *own;
            *own = m_links[note].own;
            // Marked closed right after; it leaves the shared chain at once when it is at
            // its head.
            if (all == note) all = m_links[note].all;
            Event& n = events[static_cast<size_t>(note)];
            n.duration = time - n.time;
            n.releaseVelocity = release;
            n.closed = true;
            PutChannelRecord(events, EventKind::NoteEnd, time, note, static_cast<uint16_t>(track),
                             static_cast<uint8_t>(0x80 | channel), data1, release, 0);
            ++stats.eventCount;
            stats.lastTime = time;
          } else {
            const int32_t note = TakeOtherTracksNote(slot);
            if (note >= 0) CloseNote(note, time, release);
          }
        }
      } else {
        ReadOtherChannelMessage(track, status, data1, data2, time);
        if (m_modelEvents > kMaxPieces) [[unlikely]]
          return Fail(kErrCorrupted, start), stop(RunEnd::Failed);
      }
    } else {
      const SystemEnd r = ReadSystemEvent(track, status, p, end, time, start, channel);
      if (r == SystemEnd::Failed) return stop(RunEnd::Failed);
      if (m_modelEvents > kMaxPieces) return Fail(kErrCorrupted, start), stop(RunEnd::Failed);
      if (r == SystemEnd::Ended) {
        s.endOfTrack = true;
        return stop(RunEnd::Done);
      }
    }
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
    if (next > limit) {
      if (next > bound) return stop(RunEnd::Waiting);
      return stop(DropTrack(track, time));
    }
  }
}

// The track's times no longer fit a tick; it ends where its last event was.
Parser::RunEnd Parser::DropTrack(uint32_t track, int32_t lastTime) {
  m_result.warningId = kWarnDeltaTooBig;
  m_out.tracks[track].dropped = true;
  CloseOpenNotesOfTrack(track, lastTime);
  return RunEnd::Done;
}

int32_t& Parser::MakeHead(uint32_t track, uint16_t slot, int32_t*& table) {
  if (track < m_tables.size()) {
    std::unique_ptr<int32_t[]>& made = m_tables[track];
    made.reset(new int32_t[kSlots]);
    std::memset(made.get(), 0xFF, kSlots * sizeof(int32_t));
    table = made.get();
    m_trackSlots[track].push_back(slot);
    return table[slot] = kEmpty;
  }
  bool made = false;
  int32_t& head = m_ownOpen.Get(OpenKey(track, slot), made);
  if (made) m_trackSlots[track].push_back(slot);
  return head;
}

// A release whose own track has no open note of its key closes the latest one of another
// track; that note is the latest open one of its own track too.
int32_t Parser::TakeOtherTracksNote(uint16_t slot) {
  int32_t& all = m_allOpen[slot];
  while (all >= 0 && m_out.events[static_cast<size_t>(all)].closed) all = m_links[all].all;
  if (all < 0) return -1;
  const int32_t note = all;
  const uint32_t other = m_out.events[static_cast<size_t>(note)].track;
  if (int32_t* head = FindHead(other, slot); head && *head >= 0) *head = m_links[*head].own;
  all = m_links[note].all;
  return note;
}

void Parser::GrowLinks(size_t index) {
  const size_t capacity = std::max(index + 1, m_linkCapacity * 2);
  std::unique_ptr<OpenLinks[]> bigger(new OpenLinks[capacity]);
  if (m_linkCapacity) std::memcpy(static_cast<void*>(bigger.get()), m_links.get(), m_linkCapacity * sizeof(OpenLinks));
  m_links = std::move(bigger);
  m_linkCapacity = capacity;
}

void Parser::ReadOtherChannelMessage(uint32_t track, uint8_t status, uint8_t data1, uint8_t data2, int32_t time) {
  const uint8_t kind = status & 0xF0;
  const uint8_t channel = status & 0x0F;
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

Parser::SystemEnd Parser::ReadSystemEvent(uint32_t track, uint8_t status, const uint8_t*& p, const uint8_t* end,
                                          int32_t time, const uint8_t* start, uint8_t& channel) {
  if (status == 0xFF) {
    bool ended = false;
    if (!ReadMeta(track, p, end, time, start, channel, ended)) return SystemEnd::Failed;
    return ended ? SystemEnd::Ended : SystemEnd::Read;
  }
  if (status == 0xF0 || status == 0xF7)
    return ReadSysEx(track, p, end, status, time, start) ? SystemEnd::Read : SystemEnd::Failed;
  Fail(kErrStatusByte, start);
  return SystemEnd::Failed;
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
  std::vector<Event>& events = m_out.events;
  Event& note = events[static_cast<size_t>(noteIndex)];
  note.duration = time - note.time;
  note.releaseVelocity = releaseVelocity;
  note.closed = true;
  const uint16_t track = note.track;
  Track& t = m_out.tracks[track];
  ++t.eventCount;
  t.lastTime = time;
  // (`note` may move when the list grows.)
  const auto status = static_cast<uint8_t>(0x80 | (note.status & 0x0F));
  PutChannelRecord(events, EventKind::NoteEnd, time, noteIndex, track, status, note.data1, releaseVelocity, 0);
}

void Parser::CloseOpenNotesOfTrack(uint32_t track, int32_t time) {
  // By channel, then key, each key's notes in the order they started.
  std::vector<uint16_t>& slots = m_trackSlots[track];
  std::sort(slots.begin(), slots.end());
  std::vector<int32_t> open;
  for (const uint16_t slot : slots) {
    int32_t* head = FindHead(track, slot);
    if (!head) continue;
    open.clear();
    for (int32_t n = *head; n >= 0; n = m_links[n].own) open.push_back(n);
    *head = kEmpty;
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
      const int32_t index = *it;
      CloseNote(index, time, m_out.events[static_cast<size_t>(index)].data2);
    }
  }
}

}  // namespace

bool StartsLikeHeader(const uint8_t* bytes, size_t size) {
  if (!bytes || size == 0) return false;
  const std::string_view start(reinterpret_cast<const char*>(bytes), std::min<size_t>(size, 4));
  return std::string_view("MThd").starts_with(start) || std::string_view("RIFF").starts_with(start);
}

Result Parse(const uint8_t* bytes, size_t size, File& out) {
  // The open-note table is big; keep it off the stack.
  auto parser = std::make_unique<Parser>(bytes, size, out);
  return parser->Run();
}

}  // namespace cant::smf
