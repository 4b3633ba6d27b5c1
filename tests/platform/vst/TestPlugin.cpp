// A VST 2 plug-in for the tests, built in variants: with both entry points or only "main",
// without an entry point, with a wrong magic word, with one or no output. It logs the
// dispatcher's opcodes and renders, from each note-on, velocity / 127 from the note's delta
// frame to the end of the block.
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/vst/VstAbi.h"

using namespace cant::vst::abi;

namespace {

#ifndef TEST_PLUGIN_OUTPUTS
#define TEST_PLUGIN_OUTPUTS 2
#endif

std::string g_log;
Effect g_effect;
HostCallback g_host = nullptr;
float g_level = 0.0f;
int32_t g_from = 0;

intptr_t Dispatch(Effect*, int32_t opcode, int32_t, intptr_t, void* ptr, float) {
  g_log += std::to_string(opcode) + " ";
  switch (opcode) {
    case kOpGetVendorString:
      std::strcpy(static_cast<char*>(ptr), "Cantorelle tests");
      return 1;
    case kOpGetProductString:
      std::strcpy(static_cast<char*>(ptr), "Test plug-in");
      return 1;
    case kOpProcessEvents: {
      const auto* list = static_cast<const Events*>(ptr);
      for (int32_t i = 0; i < list->count; ++i) {
        const auto* e = reinterpret_cast<const MidiEvent*>(list->events[i]);
        if (e->type == 1 && (e->midiData[0] & 0xF0) == 0x90 && e->midiData[2] > 0) {
          g_level = static_cast<float>(e->midiData[2]) / 127.0f;
          g_from = e->deltaFrames;
        }
      }
      return 1;
    }
    default:
      return 0;
  }
}

void Replace(Effect*, float**, float** outputs, int32_t frames) {
  for (int32_t c = 0; c < TEST_PLUGIN_OUTPUTS; ++c)
    for (int32_t i = 0; i < frames; ++i) outputs[c][i] = i >= g_from ? g_level : 0.0f;
  g_from = 0;
}

Effect* Make(HostCallback host) {
  g_host = host;
  std::memset(&g_effect, 0, sizeof g_effect);
#ifdef TEST_PLUGIN_BAD_MAGIC
  g_effect.magic = 0x12345678;
#else
  g_effect.magic = kMagic;
#endif
  g_effect.dispatcher = &Dispatch;
  g_effect.processReplacing = &Replace;
  g_effect.numOutputs = TEST_PLUGIN_OUTPUTS;
  g_effect.numParams = 1;
  g_effect.flags = kFlagCanReplace;
  return &g_effect;
}

}  // namespace

extern "C" {
// The opcodes the dispatcher has seen, separated by spaces.
__attribute__((visibility("default"))) const char* TestPluginLog() { return g_log.c_str(); }
__attribute__((visibility("default"))) void TestPluginClearLog() { g_log.clear(); }
// What the host answers to an opcode.
__attribute__((visibility("default"))) intptr_t TestPluginAskHost(int32_t opcode) {
  return g_host ? g_host(&g_effect, opcode, 0, 0, nullptr, 0.0f) : -1;
}
#ifndef TEST_PLUGIN_NO_ENTRY
#ifndef TEST_PLUGIN_MAIN_ONLY
__attribute__((visibility("default"))) Effect* VSTPluginMain(HostCallback host) { return Make(host); }
#endif
// Named as Debian's plug-ins name it; not the program's main.
__attribute__((visibility("default"))) Effect* main_plugin(HostCallback host) __asm__("main");
Effect* main_plugin(HostCallback host) { return Make(host); }
#endif
}
