#pragma once
// The render side of the instrument player's engine: one block at a time, the queued
// messages go to the plug-in chain as VST events, the chain runs (each plug-in fed by the
// previous one), and the last plug-in's output, scaled, goes to the wave output.
#include <cstdint>
#include <vector>

#include "platform/vst/VstAbi.h"
#include "playback/vst/PlayerEngine.h"
#include "playback/vst/WaveOutput.h"

namespace cant::vst {

class CVstHost;
class CVstEffect;

class CPlayerRender {
 public:
  CPlayerRender();
  // Takes the host's effects in chain order and restarts the time information.
  bool Start(CVstHost& host);
  void Stop();
  bool IsStarted() const { return !m_effects.empty(); }
  CEngineEventQueue& Queue() { return m_queue; }
  CVstOutWaveDevice& Output() { return m_output; }
  abi::TimeInfo* GetTimeInfo() { return &m_time; }
  // Renders one block of `frames` (at most 4410) stamped `blockMs` on the engine clock.
  void RenderBlock(uint32_t frames, uint32_t blockMs);

 private:
  std::vector<CVstEffect*> m_effects;
  CEngineEventQueue m_queue;
  CVstOutWaveDevice m_output;
  abi::TimeInfo m_time{};
  std::vector<float> m_silence[2];
  std::vector<float> m_mix[2];
};

}  // namespace cant::vst
