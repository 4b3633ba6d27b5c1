#pragma once
// The file layer of the MIDI file reader: turns the bytes of a Standard MIDI File (or of a
// RIFF "RMID" file wrapping one) into a flat list of timed events, without touching the
// MIDI model. All tracks are read in one pass merged by time, the way the model is later
// filled: at one tick the track being read keeps going before the other tracks with that
// tick. A note-off closes the most recent open note of its channel and pitch in its own
// track, or, when its track has none, the most recent one of another track; a controller 0..31 is joined by its low part 32..63 sent at
// the same tick, and SMPTE time is turned into ticks per quarter note.
//
// Every length is checked against the track chunk it lies in; nothing is read outside the
// given bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cant::smf {

// The biggest file the reader loads; a real song is a few hundred kilobytes.
inline constexpr int64_t kMaxFileSize = 64LL * 1024 * 1024;
// The most events, tied note pieces included, one file may turn into: about 400 MB of
// model. Real songs hold a few ten thousand; a file beyond this is taken for a broken one.
inline constexpr int64_t kMaxPieces = 2'000'000;

// String ids of the reader's messages.
inline constexpr uint32_t kErrFileMissing = 24668;   // "MIDI File does not exist."
inline constexpr uint32_t kErrNotMidi = 24674;       // "This is not MIDI file"
inline constexpr uint32_t kErrTrackHeader = 310;     // "Wrong MIDI track header"
inline constexpr uint32_t kErrStatusByte = 311;      // "Wrong MIDI status byte"
inline constexpr uint32_t kErrUnexpectedEnd = 312;   // "Unexpected end of MIDI file"
inline constexpr uint32_t kErrOpenGeneric = 313;     // "Error while opening MIDI file"
inline constexpr uint32_t kMsgCaption = 314;         // "MIDI file"
inline constexpr uint32_t kMsgAtPosition = 315;      // " at byte %1" (decimal)
inline constexpr uint32_t kWarnDeltaTooBig = 316;    // "Event delta-time too big, track droped"
inline constexpr uint32_t kErrCorrupted = 162;       // "File corrupted"

enum class EventKind : uint8_t {
  Note,         // note-on with velocity > 0; duration and release velocity set when it closes
  NoteEnd,      // the moment a note closes; `link` is the index of the note
  Channel,      // any other channel message (0xA0..0xE0)
  SysEx,        // 0xF0 or 0xF7 with its data
  Meta,         // 0xFF with its type and data (End of Track excluded)
  EndOfTrack,   // meta 0x2F
};

struct Event {
  int32_t time = 0;          // absolute tick
  int32_t duration = 0;      // Note: ticks until it closed
  int32_t link = -1;         // NoteEnd: index of its note
  uint32_t dataOffset = 0;   // SysEx, Meta: offset of the data in the parsed bytes
  uint32_t dataLength = 0;
  uint16_t value = 0;        // controllers: 0..31 as a 14-bit value (high part * 128 + low part),
                             // others 7-bit; pitch bend: the raw 14-bit value (8192 = centre)
  uint16_t track = 0;        // file track index
  EventKind kind = EventKind::Channel;
  uint8_t status = 0;        // channel status with channel, 0xF0, 0xF7 or 0xFF
  uint8_t metaType = 0;
  uint8_t data1 = 0;         // key, controller, program or pressure (above 127 clamped to 127)
  uint8_t data2 = 0;         // velocity or second data byte (above 127 clamped to 127)
  uint8_t releaseVelocity = 0;
  uint8_t channelContext = 255;  // Meta: the track's current channel (255 = none)
  bool closed = false;       // Note: a note-off (or the end of its track) closed it

  uint8_t Channel() const { return status & 0x0F; }
  uint8_t HighNibble() const { return status & 0xF0; }
};

struct Track {
  uint32_t chunkOffset = 0;   // offset of the "MTrk" tag
  uint32_t chunkLength = 0;
  int32_t eventCount = 0;     // records of this track (NoteEnd records included)
  int32_t noteCount = 0;
  int32_t lastTime = 0;       // tick of the track's last event
  bool endOfTrackSeen = false;
  bool dropped = false;       // its delta times ran past the 32-bit tick range
};

struct File {
  const uint8_t* bytes = nullptr;   // the parsed bytes (not owned)
  size_t size = 0;
  uint32_t smfOffset = 0;           // where "MThd" starts (past a RIFF wrapper)
  bool riff = false;
  int32_t format = 0;
  int32_t announcedTracks = 0;
  uint16_t rawDivision = 0;
  int32_t division = 0;             // ticks per quarter note
  bool smpte = false;
  // For SMPTE time: the tempo (microseconds per quarter) that makes `division` ticks last
  // as long as the file's frames say; tempo events of such files are not read.
  int32_t smpteMicrosecondsPerQuarter = 0;
  std::vector<Track> tracks;
  std::vector<Event> events;        // in reading order

  // The data bytes of a SysEx or Meta record.
  const uint8_t* Data(const Event& e) const { return bytes + e.dataOffset; }
};

struct Result {
  bool ok = false;
  uint32_t errorId = 0;     // string id of the failure text; 0 = none
  uint32_t warningId = 0;   // a track was dropped (reading went on)
  int64_t errorOffset = 0;  // where reading stopped, from the start of the bytes
};

// Parses the whole file. On failure `out` holds what was read up to the failure.
Result Parse(const uint8_t* bytes, size_t size, File& out);

// Whether the bytes are the start of a header ("MThd", or "RIFF" of an RMID file): fewer bytes
// than a header takes that begin so are a file cut short, not another kind of file.
bool StartsLikeHeader(const uint8_t* bytes, size_t size);

}  // namespace cant::smf
