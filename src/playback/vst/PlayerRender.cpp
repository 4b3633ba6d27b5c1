/*
 * Turns the queued messages and the plug-in chain into one stereo block per call. Start collects
 * raw effect pointers from the host, so Stop must come before those plug-ins go away. RenderBlock
 * copies the due messages, runs every effect in order with its buffers locked, mixes the last
 * one's output and then advances the sample position.
 */
#include "playback/vst/PlayerRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "playback/vst/VstHost.h"

namespace cant::vst {

CPlayerRender::CPlayerRender() {
  for (auto& s : m_silence) s.assign(kSampleRate, 0.0f);
  for (auto& m : m_mix) m.assign(32000, 0.0f);
}

bool CPlayerRender::Start(CVstHost& host) {
  m_effects.clear();
  for (const auto& p : host.GetPlugins()) m_effects.push_back(&p->Effect());
  m_time = abi::TimeInfo{};
  m_time.sampleRate = kSampleRate;
  m_time.tempo = 120;
  m_time.timeSigNumerator = 4;
  m_time.timeSigDenominator = 4;
  m_time.smpteFrameRate = 1;
  return !m_effects.empty();
}

void CPlayerRender::Stop() { m_effects.clear(); }

void CPlayerRender::RenderBlock(uint32_t frames, uint32_t blockMs) {
  if (m_effects.empty()) return;
  frames = std::min(frames, kMaxBlockFrames);
  const double seconds = m_time.samplePos / m_time.sampleRate;
  // One second in, at sample 44100 and tempo 120, this gives 2 quarter notes.
  m_time.ppqPos = seconds * m_time.tempo / 60.0;
  m_time.smpteOffset = static_cast<int32_t>((seconds - std::floor(seconds)) * 25 * 80);

  // The event list: a count, a reserved word, then the pointers.
  const auto events = m_queue.Take(blockMs, frames);
  // Sized once up front, because the list keeps pointers into this vector and a reallocation would
  // leave them dangling.
  std::vector<abi::MidiEvent> midi(events.size());
  std::vector<uint8_t> listBytes(sizeof(abi::Events) + events.size() * sizeof(abi::Event*));
  auto* list = reinterpret_cast<abi::Events*>(listBytes.data());
  list->count = static_cast<int32_t>(events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    abi::MidiEvent& e = midi[i];
    e.type = 1;
    e.byteSize = sizeof(abi::MidiEvent);
    e.deltaFrames = static_cast<int32_t>(events[i].second);
    e.flags = 1;
    for (int b = 0; b < 4; ++b) e.midiData[b] = static_cast<char>((events[i].first >> (8 * b)) & 0xFF);
    list->events[i] = reinterpret_cast<abi::Event*>(&e);
  }

  float* silence[2] = {m_silence[0].data(), m_silence[1].data()};
  float** inputs = silence;
  for (CVstEffect* effect : m_effects) {
    CVstAudioBuffers& buffers = effect->Buffers();
    std::lock_guard<std::mutex> g(buffers.Lock());
    effect->ProcessEvents(list);
    const abi::Effect* record = effect->GetRecord();
    const int32_t numInputs = record ? record->numInputs : 0;
    for (int32_t i = 0; i < numInputs && i < 2; ++i) buffers.SetInput(static_cast<size_t>(i), inputs[i]);
    const int32_t numOutputs = record ? record->numOutputs : 0;
    // Process adds to what the buffers hold, so the previous block has to be cleared first.
    for (int32_t i = 0; i < numOutputs; ++i)
      std::memset(buffers.GetOutput(static_cast<size_t>(i)), 0, frames * sizeof(float));
    if (effect->CanReplace())
      effect->ProcessReplacing(buffers.Inputs(), buffers.Outputs(), static_cast<int32_t>(frames));
    else
      effect->Process(buffers.Inputs(), buffers.Outputs(), static_cast<int32_t>(frames));
    // Reading two inputs from here works even after a mono plug-in, since Allocate gives at least
    // two output pointers.
    if (buffers.Outputs()) inputs = buffers.Outputs();
  }
  // Messages queued while the chain ran sit behind these and wait for the next block.
  m_queue.Remove(events.size());

  // One plug-in gives a gain of 1, four give 0.5.
  const float gain = std::sqrt(1.0f / static_cast<float>(m_effects.size()));
  {
    CVstAudioBuffers& last = m_effects.back()->Buffers();
    std::lock_guard<std::mutex> g(last.Lock());
    for (size_t c = 0; c < 2; ++c) {
      const float* out = last.GetOutput(c);
      if (!out) {
        std::fill_n(m_mix[c].begin(), frames, 0.0f);
        continue;
      }
      for (uint32_t i = 0; i < frames; ++i) m_mix[c][i] = gain * out[i];
    }
  }
  if (m_output.IsOpen()) m_output.WriteBlock(m_mix[0].data(), m_mix[1].data(), frames);
  // Moved on last, so during the chain the plug-ins see the position of the block's first sample.
  m_time.samplePos += frames;
}

}  // namespace cant::vst
