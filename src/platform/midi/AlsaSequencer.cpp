/*
 * Opens one duplex port on the ALSA sequencer, lists the ports of other clients and carries short
 * MIDI messages both ways. Rescan fills the output and input lists; Send takes an index into the
 * first and ReadInput reports one into the second, so an index holds until the next Rescan. Send
 * encodes packed bytes into a sequencer event, and ReadInput decodes events back into the same
 * packing. m_lock covers the lists and both coders, but ReadInput polls before taking it, so a
 * waiting reader does not hold up Send.
 */
#include "platform/midi/AlsaSequencer.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <unistd.h>

#include <vector>

#include "platform/midi/SynthOutput.h"

namespace cant::midi {

std::unique_ptr<AlsaSequencer> AlsaSequencer::Open() {
  if (access("/dev/snd/seq", R_OK | W_OK) != 0) return nullptr;
  SilenceAlsaErrors();
  snd_seq_t* seq = nullptr;
  // Non-blocking mode also ends the loop in ReadInput: reading an empty queue returns an error
  // instead of waiting.
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return nullptr;
  std::unique_ptr<AlsaSequencer> s(new AlsaSequencer());
  // Stored at once, so that the destructor closes the sequencer on the failure returns below.
  s->m_seq = seq;
  snd_seq_set_client_name(seq, "Cantorelle");
  s->m_client = snd_seq_client_id(seq);
  s->m_port = snd_seq_create_simple_port(
      seq, "Cantorelle playback",
      SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
      SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (s->m_port < 0) return nullptr;
  snd_midi_event_t* coder = nullptr;
  if (snd_midi_event_new(16, &coder) < 0) return nullptr;
  s->m_coder = coder;
  s->Rescan();
  return s;
}

AlsaSequencer::~AlsaSequencer() {
  if (m_coder) snd_midi_event_free(static_cast<snd_midi_event_t*>(m_coder));
  if (m_decoder) snd_midi_event_free(static_cast<snd_midi_event_t*>(m_decoder));
  if (m_seq) snd_seq_close(static_cast<snd_seq_t*>(m_seq));
}

void AlsaSequencer::Rescan() {
  std::lock_guard<std::mutex> g(m_lock);
  auto* seq = static_cast<snd_seq_t*>(m_seq);
  m_outputs.clear();
  m_inputs.clear();
  snd_seq_client_info_t* client;
  snd_seq_port_info_t* port;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  // The query looks for the client after the given number, so -1 starts before client 0.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    // Our own port is left out, so that playback cannot be routed back into this client.
    if (id == m_client || id == SND_SEQ_CLIENT_SYSTEM) continue;
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      if (caps & SND_SEQ_PORT_CAP_NO_EXPORT) continue;
      Port p{id, snd_seq_port_info_get_port(port), snd_seq_port_info_get_name(port)};
      // Both bits are needed, since Send subscribes to the port as well as writing to it. A duplex
      // port lands in both lists.
      if ((caps & (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE)) ==
          (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE))
        m_outputs.push_back(p);
      if ((caps & (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)) ==
          (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ))
        m_inputs.push_back(p);
    }
  }
  // The indexes may now mean other ports, so each output is subscribed to again at its first Send.
  m_connected.assign(m_outputs.size(), false);
}

void AlsaSequencer::Send(size_t output, uint32_t message) {
  std::lock_guard<std::mutex> g(m_lock);
  if (output >= m_outputs.size()) return;
  auto* seq = static_cast<snd_seq_t*>(m_seq);
  auto* coder = static_cast<snd_midi_event_t*>(m_coder);
  const Port& target = m_outputs[output];
  if (!m_connected[output]) {
    snd_seq_connect_to(seq, m_port, target.client, target.port);
    m_connected[output] = true;
  }
  unsigned char bytes[3] = {static_cast<unsigned char>(message), static_cast<unsigned char>(message >> 8),
                            static_cast<unsigned char>(message >> 16)};
  // Program change and channel pressure carry one data byte: status 0xC5 gives 0xC0 and a length
  // of 2, while 0x93 gives 3.
  const int status = bytes[0] & 0xF0;
  const long length = (status == 0xC0 || status == 0xD0) ? 2 : 3;
  snd_seq_event_t ev;
  snd_seq_ev_clear(&ev);
  // Drops a partial message or running status left in the encoder by an earlier call.
  snd_midi_event_reset_encode(coder);
  if (snd_midi_event_encode(coder, bytes, length, &ev) <= 0 || ev.type == SND_SEQ_EVENT_NONE) return;
  snd_seq_ev_set_source(&ev, m_port);
  snd_seq_ev_set_dest(&ev, target.client, target.port);
  // Direct events bypass the sequencer's queues, and the direct output call needs no later drain.
  snd_seq_ev_set_direct(&ev);
  snd_seq_event_output_direct(seq, &ev);
}

void AlsaSequencer::ConnectInputs() {
  std::lock_guard<std::mutex> g(m_lock);
  auto* seq = static_cast<snd_seq_t*>(m_seq);
  for (const Port& p : m_inputs) snd_seq_connect_from(seq, m_port, p.client, p.port);
  // Made once and kept for later calls. If this fails, m_decoder stays null and ReadInput discards
  // what it reads.
  if (!m_decoder) {
    snd_midi_event_t* decoder = nullptr;
    if (snd_midi_event_new(16, &decoder) == 0) {
      snd_midi_event_no_status(decoder, 1);  // every message with its status byte
      m_decoder = decoder;
    }
  }
}

bool AlsaSequencer::ReadInput(int timeoutMs, size_t* input, uint32_t* message) {
  auto* seq = static_cast<snd_seq_t*>(m_seq);
  // Events already in the library's input buffer would not wake poll, so they are looked for
  // first.
  if (snd_seq_event_input_pending(seq, 1) <= 0) {
    const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
    if (count <= 0) return false;
    std::vector<pollfd> fds(static_cast<size_t>(count));
    snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(count), POLLIN);
    if (poll(fds.data(), fds.size(), timeoutMs) <= 0) return false;
  }
  std::lock_guard<std::mutex> g(m_lock);
  auto* decoder = static_cast<snd_midi_event_t*>(m_decoder);
  snd_seq_event_t* ev = nullptr;
  while (snd_seq_event_input(seq, &ev) >= 0 && ev) {
    if (!decoder) continue;
    unsigned char bytes[3] = {0, 0, 0};
    const long n = snd_midi_event_decode(decoder, bytes, sizeof bytes, ev);
    if (n <= 0 || !(bytes[0] & 0x80)) continue;  // system exclusive and the like are not passed on
    // An event from a port outside the list is dropped. The bytes 90 3C 64 from a listed port
    // become 0x643C90.
    for (size_t i = 0; i < m_inputs.size(); ++i)
      if (m_inputs[i].client == ev->source.client && m_inputs[i].port == ev->source.port) {
        *input = i;
        *message = bytes[0] | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16;
        return true;
      }
  }
  return false;
}

}  // namespace cant::midi
