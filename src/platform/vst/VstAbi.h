#pragma once
// The binary interface of VST 2 plug-in libraries as this program uses it: the effect
// record, the calls, the dispatcher opcodes, the MIDI event list and the time-information
// record, laid out as the plug-ins expect them on this platform (pointer-sized fields as
// intptr_t).
#include <cstdint>

namespace cant::vst::abi {

struct Effect;

using HostCallback = intptr_t (*)(Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using DispatcherProc = intptr_t (*)(Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
using ProcessProc = void (*)(Effect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(Effect* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterProc = void (*)(Effect* effect, int32_t index, float value);
using GetParameterProc = float (*)(Effect* effect, int32_t index);
// The library's entry point.
using EntryProc = Effect* (*)(HostCallback host);

constexpr int32_t kMagic = 0x56737450;  // 'VstP'

// Effect flags.
constexpr int32_t kFlagHasEditor = 1 << 0;
constexpr int32_t kFlagCanReplace = 1 << 4;

struct Effect {
  int32_t magic;
  DispatcherProc dispatcher;
  ProcessProc process;  // adds into the outputs
  SetParameterProc setParameter;
  GetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  intptr_t reserved1;
  intptr_t reserved2;
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32_t uniqueId;
  int32_t version;
  ProcessProc processReplacing;
  ProcessDoubleProc processDoubleReplacing;
  char future[56];
};

// Dispatcher opcodes.
enum : int32_t {
  kOpOpen = 0,
  kOpClose = 1,
  kOpGetParamLabel = 6,
  kOpGetParamDisplay = 7,
  kOpGetParamName = 8,
  kOpSetSampleRate = 10,
  kOpSetBlockSize = 11,
  kOpMainsChanged = 12,
  kOpEditGetRect = 13,
  kOpEditOpen = 14,
  kOpEditClose = 15,
  kOpEditIdle = 19,
  kOpProcessEvents = 25,
  kOpGetVendorString = 47,
  kOpGetProductString = 48,
  kOpGetParameterProperties = 56,
};

// Host callback opcodes the host answers.
enum : int32_t {
  kHostAutomate = 0,
  kHostVersion = 1,
  kHostCurrentId = 2,
  kHostIdle = 3,
  kHostGetTime = 7,
  kHostProcessEvents = 8,
  kHostIoChanged = 13,
  kHostSizeWindow = 15,
  kHostGetSampleRate = 16,
  kHostGetBlockSize = 17,
  kHostGetCurrentProcessLevel = 23,
  kHostGetVendorString = 32,
  kHostGetProductString = 33,
  kHostGetVendorVersion = 34,
  kHostCanDo = 37,
  kHostGetLanguage = 38,
  kHostUpdateDisplay = 42,
  kHostBeginEdit = 43,
  kHostEndEdit = 44,
};

struct Event {
  int32_t type;
  int32_t byteSize;
  int32_t deltaFrames;
  int32_t flags;
  char data[16];
};

struct MidiEvent {
  int32_t type;  // 1
  int32_t byteSize;  // 32
  int32_t deltaFrames;
  int32_t flags;  // 1: played in real time
  int32_t noteLength;
  int32_t noteOffset;
  char midiData[4];
  char detune;
  char noteOffVelocity;
  char reserved1;
  char reserved2;
};
static_assert(sizeof(MidiEvent) == 32);

// The event list: a count and as many event pointers as it says (declared with two; longer
// lists are allocated larger).
struct Events {
  int32_t count;
  intptr_t reserved;
  Event* events[2];
};

struct TimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;
  int32_t flags;
};

struct ParameterProperties {
  float stepFloat;
  float smallStepFloat;
  float largeStepFloat;
  char label[64];
  int32_t flags;  // bit 1: the integer minimum and maximum are valid
  int32_t minInteger;
  int32_t maxInteger;
  int32_t stepInteger;
  int32_t largeStepInteger;
  char shortLabel[8];
  int16_t displayIndex;
  int16_t category;
  int16_t numParametersInCategory;
  int16_t reserved;
  char categoryLabel[24];
  char future[16];
};
static_assert(sizeof(ParameterProperties) == 152);

}  // namespace cant::vst::abi
