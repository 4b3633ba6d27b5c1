// The VST host: its answers to the plug-ins' callbacks, starting and stopping a chain, and
// the effects' audio buffers, with the test plug-in.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "playback/vst/PlayerRender.h"
#include "playback/vst/VstHost.h"

namespace cant::vst {
namespace {

// Keeps a test plug-in's library loaded, so that its log outlives the host's use of it.
class PluginLog {
 public:
  // The library may stay loaded between tests: its log starts empty here.
  explicit PluginLog(const char* path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    // A null handle skips the lookup, and a library without this function keeps its log as it is.
    if (auto clear = reinterpret_cast<void (*)()>(m_handle ? dlsym(m_handle, "TestPluginClearLog") : nullptr)) clear();
  }
  // Drops just this object's reference. The tests declare it before the host, so it is destroyed
  // after it and the log stays readable once the host has unloaded the plug-in.
  ~PluginLog() {
    if (m_handle) dlclose(m_handle);
  }
  // Parses the log text as whitespace-separated numbers in call order. A library that exports no
  // log function gives an empty list.
  std::vector<int> Opcodes() const {
    auto log = reinterpret_cast<const char* (*)()>(dlsym(m_handle, "TestPluginLog"));
    std::vector<int> out;
    std::istringstream in(log ? log() : "");
    for (int op; in >> op;) out.push_back(op);
    return out;
  }
  // Makes the plug-in call the host with this opcode, the reverse of the direction that Dispatch
  // is tested in. The -2 marks a missing function, so it can't pass for the 2400 a test expects.
  intptr_t AskHost(int32_t opcode) const {
    auto ask = reinterpret_cast<intptr_t (*)(int32_t)>(dlsym(m_handle, "TestPluginAskHost"));
    return ask ? ask(opcode) : -2;
  }

 private:
  void* m_handle;
};

TEST(VstHost, ThePlayerAnswersAsThisProgram) {
  CVstInstrumentHost host({});
  // Each pair is an opcode and the answer expected for it. The effect pointer is null throughout,
  // so these answers must not depend on a loaded plug-in.
  const std::pair<int32_t, intptr_t> cases[] = {{1, 2400}, {16, 44100}, {17, 4410}, {34, 1058}, {5, 1},
                                                {50, 1},   {15, 0},     {38, 1},    {2, 0},     {4, 1}};
  for (const auto& [opcode, answer] : cases)
    EXPECT_EQ(host.Dispatch(nullptr, opcode, 0, 0, nullptr, 0), answer) << opcode;
  char text[64];
  // Filled with non-zero bytes so that the string comparison also proves that the host writes the
  // terminating null.
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(host.Dispatch(nullptr, 32, 0, 0, text, 0), 1);
  EXPECT_STREQ(text, "Dorvane Corporation");
  // The match is exact: a capital S is enough to turn the answer from 1 to 0, and an empty name
  // counts as unknown.
  const std::pair<const char*, intptr_t> can[] = {{"sizeWindow", 1}, {"SizeWindow", 0}, {"sendVstEvents", 1},
                                                  {"offline", 0},    {"", 0}};
  for (const auto& [what, answer] : can)
    EXPECT_EQ(host.Dispatch(nullptr, 37, 0, 0, const_cast<char*>(what), 0), answer) << what;
  EXPECT_FALSE(host.Start());  // an empty chain
}

TEST(VstHost, AChainStartsOpensAndStopsItsPlugins) {
  PluginLog log(TEST_PLUGIN_FULL);
  CVstInstrumentHost host({TEST_PLUGIN_FULL});
  ASSERT_TRUE(host.Start());
  // The whole sequence is compared, since order and repeats matter: 11 comes twice and 12 three
  // times during one start.
  EXPECT_EQ(log.Opcodes(), (std::vector<int>{0, 10, 11, 12, 12, 11, 12}));
  // The plug-in reaches the host through its callback.
  EXPECT_EQ(log.AskHost(1), 2400);
  CVstEffect& effect = host.GetPlugins().front()->Effect();
  EXPECT_EQ(effect.GetVendorString(), "Cantorelle tests");
  // Stop empties the plug-in list, so the effect reference taken above is not used past this
  // point.
  EXPECT_TRUE(host.Stop());
  const auto ops = log.Opcodes();
  // Guards the end() - 2 below, which needs two entries.
  ASSERT_GE(ops.size(), 2u);
  EXPECT_EQ(std::vector<int>(ops.end() - 2, ops.end()), (std::vector<int>{12, 1}));
  EXPECT_TRUE(host.GetPlugins().empty());
}

TEST(VstHost, WhenTheSecondPluginFailsTheFirstIsClosedOnceAndNeverCalledAgain) {
  PluginLog log(TEST_PLUGIN_FULL);
  CVstInstrumentHost host({TEST_PLUGIN_FULL, TEST_PLUGIN_BAD_MAGIC_PATH});
  EXPECT_FALSE(host.Start());
  const auto ops = log.Opcodes();
  // The first plug-in was already running when the second failed, so Start itself has to close it,
  // and just once.
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 1), 1);
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.back(), 1);
  host.Stop();
  // Stopping after a failed start must add no call: the log is the same as before.
  EXPECT_EQ(log.Opcodes(), ops);
  // A chain with a library without entry point fails while loading.
  CVstInstrumentHost missing({TEST_PLUGIN_NO_ENTRY_PATH});
  EXPECT_FALSE(missing.Start());
}

TEST(VstHost, OutputTablesHaveAtLeastTwoEntries) {
  PluginLog one(TEST_PLUGIN_ONE_OUTPUT_PATH);
  CVstPlugin plugin;
  ASSERT_TRUE(plugin.Load(TEST_PLUGIN_ONE_OUTPUT_PATH));
  // The order is fixed: the library is loaded first, then its effect is created, and then Effect()
  // is used.
  ASSERT_TRUE(plugin.CreateEffect());
  CVstAudioBuffers& buffers = plugin.Effect().Buffers();
  // One output still fills a table of two. Both entries point at the one owned buffer, so index 1
  // is valid while index 2 gives null.
  EXPECT_EQ(buffers.GetOutputTableCount(), 2u);
  EXPECT_EQ(buffers.GetOwnedCount(), 1u);
  EXPECT_EQ(buffers.GetOutput(0), buffers.GetOutput(1));
  EXPECT_EQ(buffers.GetOutput(2), nullptr);
  buffers.SetInput(0, nullptr);  // no inputs: no effect
  plugin.Unload();

  // The minimum of two applies once there is at least one output: with none, the table stays empty
  // and index 0 gives null.
  CVstPlugin none;
  ASSERT_TRUE(none.Load(TEST_PLUGIN_NO_OUTPUT_PATH));
  ASSERT_TRUE(none.CreateEffect());
  EXPECT_EQ(none.Effect().Buffers().GetOutput(0), nullptr);
  EXPECT_EQ(none.Effect().Buffers().GetOutputTableCount(), 0u);
}

// Keeps the 16-bit samples of the left channel.
class LeftChannelSink : public IWaveSink {
 public:
  LeftChannelSink(CVstOutWaveDevice* device, std::vector<int16_t>* samples)
      : m_device(device), m_samples(samples) {}
  // Takes whatever format it is given; Write relies on four-byte frames of two 16-bit samples.
  bool Open(const WaveFormat&) override { return true; }
  bool Write(size_t buffer, const uint8_t* data, size_t bytes) override {
    // The low byte comes first: 0xFF then 0x7F gives 0x7FFF, or 32767. The other two bytes of each
    // frame are skipped, and an incomplete last frame is left out.
    for (size_t i = 0; i + 3 < bytes; i += 4) m_samples->push_back(static_cast<int16_t>(data[i] | data[i + 1] << 8));
    // Hands the buffer back at once, from inside Write, so rendering doesn't wait for real
    // playback.
    m_device->OnBufferDone(buffer);
    return true;
  }
  void Close() override {}

 private:
  CVstOutWaveDevice* m_device;
  std::vector<int16_t>* m_samples;
};

TEST(VstHost, ANoteStartsAtItsDeltaFrameInTheRenderedBlock) {
  PluginLog log(TEST_PLUGIN_FULL);
  CVstInstrumentHost host({TEST_PLUGIN_FULL});
  ASSERT_TRUE(host.Start());
  CPlayerRender render;
  ASSERT_TRUE(render.Start(host));
  std::vector<int16_t> left;
  ASSERT_TRUE(render.Output().Open({}, std::make_unique<LeftChannelSink>(&render.Output(), &left)));
  const uint32_t t = 5000;
  // Packed with the status in the low byte: 0x90 is note on, 0x3C is key 60 and 0x7F the velocity.
  ASSERT_TRUE(render.Queue().Queue(0x7F3C90, t + 1));  // velocity 127, 1 ms into the block
  render.RenderBlock(882, t);
  ASSERT_EQ(left.size(), 882u);
  // One millisecond at 44100 Hz is 44.1 frames, cut to 44: frame 43 is still silent and frame 44
  // has the full level.
  EXPECT_EQ(left[43], 0);
  EXPECT_EQ(left[44], 32767);
  EXPECT_EQ(left[881], 32767);
  EXPECT_EQ(render.Queue().GetCount(), 0u);
  EXPECT_EQ(render.GetTimeInfo()->samplePos, 882.0);
  // A block without events still calls the plug-in (an empty list).
  render.RenderBlock(882, t + 20);
  const auto ops = log.Opcodes();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 25), 2);
  // Rendering ends before the host stops, while the plug-ins it calls still exist.
  render.Stop();
  render.Output().Close();
  EXPECT_TRUE(host.Stop());
}

}  // namespace
}  // namespace cant::vst
