// The instrument player's wave output (sample conversion, the buffer pool, WAV files) and the
// timing of its render engine (the period of the engine timer, the frames of queued events).
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "platform/midi/WavWriter.h"
#include "support/TestEnv.h"
#include "playback/vst/PlayerEngine.h"
#include "playback/vst/WaveOutput.h"

namespace cant::vst {
namespace {

TEST(WaveOutput, SamplesAreClampedAndScaledTo16Bits) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::pair<float, int16_t> cases[] = {{1.0f, 32767},  {-1.0f, -32768}, {0.0f, 0},       {2.0f, 32767},
                                             {1e-6f, 0},     {-2.0f, -32768}, {0.5f, 16383},   {inf, 32767},
                                             {-inf, -32768}, {std::nanf(""), 0}};
  for (const auto& [in, out] : cases) EXPECT_EQ(ConvertSample(in), out) << in;
}

// Keeps every buffer until told.
class HoldingSink : public IWaveSink {
 public:
  bool Open(const WaveFormat&) override { return true; }
  bool Write(size_t buffer, const uint8_t* data, size_t bytes) override {
    held.push_back(buffer);
    last.assign(data, data + bytes);
    return true;
  }
  void Close() override {}
  std::vector<size_t> held;
  std::vector<uint8_t> last;
};

TEST(WaveOutput, ABlockFillsBuffersOfTwentyMillisecondsAndAFullPoolRefusesMore) {
  CVstOutWaveDevice device;
  auto sink = std::make_unique<HoldingSink>();
  HoldingSink* holding = sink.get();
  ASSERT_TRUE(device.Open({}, std::move(sink)));
  EXPECT_EQ(device.GetChunkFrames(), 882u);
  const std::vector<float> left(1000, 0.25f), right(1000, -0.25f);
  EXPECT_TRUE(device.WriteBlock(left.data(), right.data(), 1000));
  EXPECT_EQ(device.GetWrittenChunks(), (std::vector<size_t>{882, 118}));
  EXPECT_EQ(device.CountBusyBuffers(), 2u);
  EXPECT_EQ(holding->last.size(), 118u * 4);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(device.WriteBlock(left.data(), right.data(), 882));
  EXPECT_EQ(device.CountBusyBuffers(), 10u);
  EXPECT_FALSE(device.WriteBlock(left.data(), right.data(), 882));
  EXPECT_EQ(device.CountBusyBuffers(), 10u);
  device.OnBufferDone(holding->held[0]);
  EXPECT_TRUE(device.WriteBlock(left.data(), right.data(), 10));
  EXPECT_TRUE(device.WriteBlock(left.data(), right.data(), 0));
}

TEST(WaveOutput, EightBitMonoWritesOnlyTheFirstChannelCentredOn128) {
  CVstOutWaveDevice device;
  auto sink = std::make_unique<HoldingSink>();
  HoldingSink* holding = sink.get();
  ASSERT_TRUE(device.Open({1, 44100, 8}, std::move(sink)));
  const float left[3] = {0.0f, 1.0f, -1.0f}, right[3] = {1.0f, 1.0f, 1.0f};
  ASSERT_TRUE(device.WriteBlock(left, right, 3));
  EXPECT_EQ(holding->last, (std::vector<uint8_t>{128, 255, 0}));
}

TEST(WaveOutput, AWavFileHoldsTheWrittenSamples) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("out.wav").toStdString();
  CVstOutWaveDevice device;
  ASSERT_TRUE(device.Open({}, std::make_unique<WavFileSink>(&device, path)));
  std::vector<float> left(2000), right(2000);
  for (size_t i = 0; i < left.size(); ++i) left[i] = right[i] = std::sin(static_cast<float>(i) * 0.05f) * 0.5f;
  ASSERT_TRUE(device.WriteBlock(left.data(), right.data(), 2000));
  EXPECT_EQ(device.CountBusyBuffers(), 0u);  // the file takes each buffer at once
  ASSERT_TRUE(device.Close());
  cant::midi::WavData data;
  ASSERT_TRUE(cant::midi::ReadWav(path, data));
  EXPECT_EQ(data.sampleRate, 44100);
  EXPECT_EQ(data.channels, 2);
  ASSERT_EQ(data.samples.size(), 4000u);
  EXPECT_NEAR(data.samples[2 * 100], left[100], 1e-4);
}

TEST(EngineTimer, ABlockIsAskedWhenElapsedAndCarryExceedThePeriod) {
  CPlayerEngineTimer timer;
  EXPECT_FALSE(timer.Start(20, 0, 25));  // below the minimum period
  ASSERT_TRUE(timer.Start(20, 0, 1));
  EXPECT_EQ(timer.GetTickDelay(), 2u);
  std::vector<uint32_t> fired;
  for (uint32_t now = 2; now <= 66; now += 2)
    if (const auto frames = timer.OnTick(now)) {
      EXPECT_EQ(*frames, 882u);
      fired.push_back(now);
    }
  // At 20 the elapsed time equals the period: no block; at 22 it exceeds it by 2, which
  // carries into the next period: at 40, 18 + 2 equals the period again, so the next block
  // comes at 42, and so on.
  EXPECT_EQ(fired, (std::vector<uint32_t>{22, 42, 62}));
  EXPECT_EQ(timer.GetCarry(), 2u);
}

TEST(EngineQueue, QueuedEventsGetTheirFramesInTheBlock) {
  CEngineEventQueue queue;
  const uint32_t t = 1000;
  ASSERT_TRUE(queue.Queue(0x643C90, t - 5));
  ASSERT_TRUE(queue.Queue(0x003C80, t + 1));
  ASSERT_TRUE(queue.Queue(0x003C80, t + 100));  // past the block: its last frame
  const auto events = queue.Take(t, 882);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (std::pair<uint32_t, uint32_t>{0x643C90, 881}));
  EXPECT_EQ(events[1], (std::pair<uint32_t, uint32_t>{0x003C80, 44}));
  EXPECT_EQ(events[2].second, 881u);
  queue.Remove(2);
  EXPECT_EQ(queue.GetCount(), 1u);
  for (size_t i = 1; i < CEngineEventQueue::kCapacity; ++i) ASSERT_TRUE(queue.Queue(0x90, t));
  EXPECT_FALSE(queue.Queue(0x90, t));  // the 1001st waiting event
}

}  // namespace
}  // namespace cant::vst

namespace cant::vst {
namespace {

TEST(WaveOutput, APacedSinkGivesBuffersBackAfterTheirTime) {
  CVstOutWaveDevice device;
  ASSERT_TRUE(device.Open({}, std::make_unique<PacedNullSink>(&device)));
  const std::vector<float> silence(882 * 3, 0.0f);
  const auto written = std::chrono::steady_clock::now();
  ASSERT_TRUE(device.WriteBlock(silence.data(), silence.data(), silence.size()));
  const auto cap = written + std::chrono::milliseconds(cant::test::WaitCapMs());
  while (device.CountBusyBuffers() > 0 && std::chrono::steady_clock::now() < cap)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(device.CountBusyBuffers(), 0u);
  // 60 ms of sound: its buffers come back no sooner, however busy the machine is.
  EXPECT_GE(std::chrono::steady_clock::now() - written, std::chrono::milliseconds(59));
  EXPECT_TRUE(device.Close());
  // The machine's default output opens, whatever it is.
  ASSERT_TRUE(device.Open({}, MakeDefaultWaveSink(&device)));
  EXPECT_TRUE(device.Close());
}

}  // namespace
}  // namespace cant::vst
