#pragma once
// Plain types shared by the playback engine, its outputs and its callers: the 20-byte
// buffer record, the 52-byte output capabilities record, the clock, the notification sink
// and the output interface.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace cant::midi {

// One record of a circular event buffer.
struct TimerRecord {
  int32_t tick = 0;
  uint32_t forward = 0;   // message for forward play (a short message or a command word)
  uint32_t backward = 0;  // message for backward play, 0 = none
  uint32_t cookie = 0;    // notification cookie, 0 = none
  uint32_t cookie2 = 0;   // second cookie word
};
static_assert(sizeof(TimerRecord) == 20);

// The output capabilities record, laid out byte for byte as the classic 52-byte form.
#pragma pack(push, 1)
struct MidiOutCaps {
  uint16_t manufacturerId = 0;
  uint16_t productId = 0;
  uint32_t driverVersion = 0;
  char name[32] = {};
  uint16_t technology = 0;
  uint16_t voices = 0;
  uint16_t notes = 0;
  uint16_t channelMask = 0;
  uint32_t support = 0;
};
#pragma pack(pop)
static_assert(sizeof(MidiOutCaps) == 52);

// Copies a UTF-8 name into a 32-byte field: at most 31 bytes, never cutting a character.
void CopyCapsName(char (&field)[32], std::string_view name);

// Notification messages posted by the engine.
enum : uint32_t {
  kMsgPeriod = 0x506,      // lParam = current tick
  kMsgTakenEvent = 0x507,  // wParam = tick of the record, lParam = its whole cookie
  kMsgBufferEvent = 0x508, // the play buffer runs low, or has played out
  kMsgInputEvent = 0x509,  // input records are waiting
};

// Command codes carried in the top byte of a command word.
enum : uint32_t {
  kCmdChannelFlags = 0x81,
  kCmdTranspose = 0x82,
  kCmdLeftVolume = 0x83,
  kCmdRightVolume = 0x84,
  kCmdVolumePercent = 0x85,
  kCmdDivision = 0x88,
  kCmdTempo = 0x89,
  kCmdMetronomePort = 0x8A,
  kCmdMetronomeChannel = 0x8B,
  kCmdPrimaryVolume = 0x8C,
  kCmdSecondaryVolume = 0x8D,
  kCmdPrimaryKey = 0x8E,
  kCmdSecondaryKey = 0x8F,
  kCmdLeadIn = 0x90,
  kCmdModeMask = 0x91,
  kCmdModeValues = 0x92,
  kCmdTimeSignature = 0x93,
  kCmdLoopRestart = 0x96,
  kCmdRecordEcho = 0x97,
  kCmdReset = 0x98,
  kCmdMovePortChannel = 0x9C,
  kCmdTempoSlider = 0x9D,
  kCmdDrumKit = 0x9E,
};

inline bool IsCommandWord(uint32_t word) {
  const uint32_t code = word >> 24;
  return code >= 0x81 && code <= 0x9E;
}

// The time base of the engine. Implementations must be safe to read from any thread.
class IEngineClock {
 public:
  virtual ~IEngineClock() = default;
  virtual int64_t NowUs() const = 0;
  // True for a clock that only moves when told (tests, offline rendering).
  virtual bool IsSimulated() const = 0;
};

// Monotonic wall time, counted from the clock's creation.
class RealClock : public IEngineClock {
 public:
  RealClock();
  int64_t NowUs() const override;
  bool IsSimulated() const override { return false; }

 private:
  int64_t m_originNs;
};

// A clock moved by its owner.
class SimulatedClock : public IEngineClock {
 public:
  int64_t NowUs() const override { return m_now.load(); }
  bool IsSimulated() const override { return true; }
  void SetUs(int64_t us) { m_now.store(us); }
  void AdvanceUs(int64_t us) { m_now.fetch_add(us); }

 private:
  std::atomic<int64_t> m_now{0};
};

// Where the engine posts its notifications. Called from engine threads: implementations
// only queue the message for their own thread.
class IEngineNotifier {
 public:
  virtual ~IEngineNotifier() = default;
  virtual void PostEngineMessage(uint32_t message, int64_t wParam, int64_t lParam) = 0;
};

// A MIDI output. `dueUs` is the clock time at which the message should sound; `tick` the
// record's tick (-1 for messages sent outside a run). Called from engine threads.
class IMidiOutput {
 public:
  virtual ~IMidiOutput() = default;
  virtual void Send(uint32_t message, int64_t dueUs, int32_t tick, int32_t port) = 0;
  // Stops every sounding note at once.
  virtual void Silence() {}
};

}  // namespace cant::midi
