#pragma once
// Stand-ins for the score document, a score staff and the playback window, for the MIDI
// model's tests.
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/ModelSeams.h"
#include "score/model/ScoreSyncObject.h"

namespace cant::test {

struct ViewHint {
  int32_t code;
  int32_t objectId;  // the part or track id carried by remove hints, else -1
};

class FakeMidiDocument : public IMidiDocument {
 public:
  FakeMidiDocument() : m_instruments(this) {}
  CMidiInstrumentList* GetInstrumentList() override { return &m_instruments; }
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &m_counter; }
  CUndoTransaction* GetUndoTransaction() override { return nullptr; }
  bool HasMidiView() override { return false; }
  void UpdateMidiViews(void*, int32_t code, CHint* hint) override {
    int32_t id = -1;
    if (auto* p = dynamic_cast<CMidiPartRemoveHint*>(hint)) id = p->m_partId;
    if (auto* t = dynamic_cast<CMidiTrackRemoveHint*>(hint)) id = t->m_trackId;
    hints.push_back({code, id});
  }

  std::vector<ViewHint> hints;
  std::atomic<uint32_t> m_counter{100};
  CMidiInstrumentList m_instruments;
};

// A song of a document: the song and its document live and die together, the song first.
struct DocumentSong {
  DocumentSong() {
    song = std::make_unique<CMidi>();
    song->SetDocument(&document);
    document.m_instruments.SetCMidi(song.get());
  }
  ~DocumentSong() {
    song.reset();
    document.m_instruments.DeleteAll();
  }
  FakeMidiDocument document;
  std::unique_ptr<CMidi> song;
};

class FakeStaff : public CScoreSyncObject, public IScoreStaffPartner {
 public:
  explicit FakeStaff(CMidiInstrumentList* list) : m_list(list) {}
  // A staff that goes away unlinks its voice instruments.
  ~FakeStaff() override {
    for (CMidiInstrument*& i : m_voices) {
      if (i) i->SetStaff(nullptr, -1);
      i = nullptr;
    }
  }
  std::string GetName() const override { return m_name; }
  void SetName(const std::string& name) override { m_name = name; }
  uint8_t GetEntryProgram() const override { return program; }
  int16_t GetEntryTranspose() const override { return transpose; }
  bool IsEntryPercussion() const override { return percussion; }
  CMidiInstrument* GetVoiceInstrument(int32_t slot) override {
    if (!m_voices[slot]) {
      CMidiInstrument* i = m_list->AddInstrument();
      i->SetStaff(this, slot);
    }
    return m_voices[slot];
  }
  void SetVoiceInstrument(int32_t slot, CMidiInstrument* instrument) override { m_voices[slot] = instrument; }
  CMidiInstrument* PeekVoiceInstrument(int32_t slot) const override {
    return slot >= 0 && slot < 4 ? m_voices[slot] : nullptr;
  }
  int32_t GetPartIndex() const override { return 0; }
  int32_t GetIndexInPart() const override { return 0; }
  uint32_t GetEntryColor() const override { return 0; }
  void SetNamesUndoable(CUndoTransaction*, const std::string& name) override { m_name = name; }

  uint8_t program = 40;
  int16_t transpose = -2;
  bool percussion = false;

 private:
  CMidiInstrumentList* m_list;
  std::string m_name = "Violin";
  CMidiInstrument* m_voices[4] = {};
};

// Records what the model sends through the playback window.
class RecordingPlayback : public IMidiPlayback {
 public:
  struct Message {
    bool command;      // a command of the output layer (else a short message)
    uint32_t a, b, c;  // status/data1/data2, or command/port-channel/value
    int32_t value;
  };
  IMidiPlayer* GetAttachedPlayer() const override { return nullptr; }
  void AttachPlayer(IMidiPlayer*) override {}
  void Stop() override {}
  void Play() override {}
  void StartPlayer(int32_t) override {}
  void SendShortMessage(uint8_t status, uint8_t d1, uint8_t d2) override { sent.push_back({false, status, d1, d2, 0}); }
  void SendDllCommand(uint32_t command, int32_t port, int32_t channel, int32_t value) override {
    sent.push_back({true, command, static_cast<uint32_t>(port), static_cast<uint32_t>(channel), value});
  }
  void StopPreviewOf(CMidi*) override {}
  void SetEcho(bool) override {}
  std::vector<Message> sent;
};

}  // namespace cant::test
