// A VST 2 plug-in for the tests, built in variants: with both entry points or only "main",
// without an entry point, with a wrong magic word, with one or no output. It logs the
// dispatcher's opcodes and renders, from each note-on, velocity / 127 from the note's delta
// frame to the end of the block. It has an editor (a 0 x 0 rectangle; it keeps the window it
// was opened in) and three parameters: "Gain" (shown as a number of dB), "Mode" (whole
// numbers 1 to 4) and "Tone".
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
float g_params[3] = {0.25f, 0.0f, 0.5f};
void* g_window = nullptr;
int16_t g_rect[4] = {0, 0, 0, 0};  // top, left, bottom, right

void Put(void* ptr, const std::string& text) { std::strcpy(static_cast<char*>(ptr), text.c_str()); }

intptr_t Dispatch(Effect*, int32_t opcode, int32_t index, intptr_t, void* ptr, float) {
  g_log += std::to_string(opcode) + " ";
  static const char* const kNames[] = {"Gain", "Mode", "Tone"};
  switch (opcode) {
    case kOpGetParamName:
      Put(ptr, index >= 0 && index < 3 ? kNames[index] : "");
      return 0;
    case kOpGetParamLabel:
      Put(ptr, index == 0 ? "dB" : "");
      return 0;
    case kOpGetParamDisplay: {
      const float v = index >= 0 && index < 3 ? g_params[index] : 0.0f;
      Put(ptr, index == 1 ? std::to_string(1 + static_cast<int>(v * 3.0f + 0.5f))
                          : std::to_string(static_cast<int>(v * 100.0f - 50.0f)));
      return 0;
    }
    case kOpGetParameterProperties: {
      if (index != 1) return 0;
      auto* p = static_cast<ParameterProperties*>(ptr);
      p->flags = 1 << 1;
      p->minInteger = 1;
      p->maxInteger = 4;
      return 1;
    }
    case kOpEditGetRect:
      *static_cast<int16_t**>(ptr) = g_rect;
      return 1;
    case kOpEditOpen:
      g_window = ptr;
      return 1;
    case kOpEditClose:
      g_window = nullptr;
      return 1;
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
  g_effect.numParams = 3;
  g_effect.flags = kFlagCanReplace | kFlagHasEditor;
  g_effect.setParameter = [](Effect*, int32_t index, float value) {
    if (index >= 0 && index < 3) g_params[index] = value;
  };
  g_effect.getParameter = [](Effect*, int32_t index) { return index >= 0 && index < 3 ? g_params[index] : 0.0f; };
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
// The window the editor was opened in (null while closed).
__attribute__((visibility("default"))) void* TestPluginEditorWindow() { return g_window; }
// The editor's rectangle (top, left, bottom, right).
__attribute__((visibility("default"))) void TestPluginSetEditorRect(int16_t top, int16_t left, int16_t bottom,
                                                                    int16_t right) {
  g_rect[0] = top;
  g_rect[1] = left;
  g_rect[2] = bottom;
  g_rect[3] = right;
}
// The editor changes a parameter and tells the host; asks the host for another size.
__attribute__((visibility("default"))) intptr_t TestPluginAutomate(int32_t index, float value) {
  if (index >= 0 && index < 3) g_params[index] = value;
  return g_host ? g_host(&g_effect, kHostAutomate, index, 0, nullptr, value) : -1;
}
__attribute__((visibility("default"))) intptr_t TestPluginSizeWindow(int32_t width, int32_t height) {
  return g_host ? g_host(&g_effect, kHostSizeWindow, width, height, nullptr, 0.0f) : -1;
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
