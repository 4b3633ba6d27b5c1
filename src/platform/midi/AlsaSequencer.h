#pragma once
// The ALSA sequencer's ports as MIDI outputs and inputs, where /dev/snd/seq opens.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cant::midi {

class AlsaSequencer {
 public:
  struct Port {
    int client = 0;
    int port = 0;
    std::string name;
  };
  // Null when the kernel sequencer is absent or refuses us.
  static std::unique_ptr<AlsaSequencer> Open();
  ~AlsaSequencer();
  // Other clients' ports we can write to (outputs) or read from (inputs), in client order.
  const std::vector<Port>& Outputs() const { return m_outputs; }
  const std::vector<Port>& Inputs() const { return m_inputs; }
  void Rescan();
  // Sends a short message to an output at once.
  void Send(size_t output, uint32_t message);
  // Subscribes to every input, so that what they play reaches ReadInput.
  void ConnectInputs();
  // Waits up to `timeoutMs` for a message from an input; true with the input's index and
  // the short message (status in the low byte) when one came.
  bool ReadInput(int timeoutMs, size_t* input, uint32_t* message);

 private:
  AlsaSequencer() = default;
  void* m_seq = nullptr;    // snd_seq_t
  void* m_coder = nullptr;  // snd_midi_event_t
  void* m_decoder = nullptr;  // snd_midi_event_t for input
  int m_client = -1;
  int m_port = -1;
  std::vector<Port> m_outputs;
  std::vector<Port> m_inputs;
  std::vector<bool> m_connected;
  std::mutex m_lock;
};

}  // namespace cant::midi
