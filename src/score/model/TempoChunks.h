#pragma once
// Tempo marks: the metronome mark ("temk", a beat note value with dots and beats per
// minute) and the tempo word ("temp", Lento .. Prestissimo, a tempo, or a custom text).
// Each is performed by one MIDI tempo event.
#include <cstdint>
#include <string>

#include "midi/events/EventSeams.h"
#include "score/model/SimpleMeasureChunk.h"

class CMidiSystem;
class IPropertiesOwner;

// How the MIDI form reads and moves tempo changes.
class ITempoChange {
 public:
  virtual ~ITempoChange() = default;
  // Quarter notes per minute.
  virtual int32_t GetTempo() const = 0;
  virtual void SetTempoUndoable(CUndoTransaction* transaction, int32_t quarters) = 0;
  virtual int32_t GetTempoTimeOffset() const = 0;
  virtual void MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t offset) = 0;
};

// Length of a note value with dots where a quarter is 0x4000 (value 0 counts as 4; values
// outside 0..9 and dots above 6 are clamped).
int32_t TempoNoteUnits(int32_t value, int32_t dots);
int32_t ConvertTempoToQuarters(int32_t value, int32_t dots, int32_t tempo);
int32_t ConvertTempoFromQuarters(int32_t quarters, int32_t value, int32_t dots);

class CTempoMarkChunk : public CMeasureSimplePosChunk,
                        public ITempoChange,
                        public IMidiTempoOwner,
                        public IMidiEventOwner {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("temk");
  static constexpr uint32_t kDefaultPlacement = 0x8800C00;
  static constexpr uint16_t kLastVersionWithoutShown = 521;

  explicit CTempoMarkChunk(uint32_t id) : CMeasureSimplePosChunk(id, kTag, kDefaultPlacement) {}

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override { return 16528; }
  // Only while shown.
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t space, std::vector<int32_t>& list,
                   int32_t extra) override;

  // ITempoChange / IMidiTempoOwner
  int32_t GetTempo() const override;
  void SetTempoUndoable(CUndoTransaction* transaction, int32_t quarters) override;
  int32_t GetTempoTimeOffset() const override { return GetTimeOffset(); }
  void MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t offset) override;
  // IMidiEventOwner
  int32_t GetOwnerVoice() const override { return -1; }
  bool DeleteOwnerUndoable(CUndoTransaction* transaction) override { return DeleteUndoable(transaction, 0); }
  void ChangeOwnerData(CUndoTransaction* transaction, const std::vector<uint8_t>& bytes) override {}
  void ChangeOwnerVoice(CUndoTransaction* transaction, int32_t voice) override {}

  void GetTempoParts(int32_t* value, int32_t* dots, int32_t* tempo) const;
  void SetTempo(int32_t value, int32_t dots, int32_t tempo, bool shown);
  // Without an open step the values are stored directly.
  void ChangeTempoUndoable(CUndoTransaction* transaction, int32_t value, int32_t dots, int32_t tempo);
  bool IsShown() const { return m_shown; }

 private:
  int32_t m_value = 4;
  int32_t m_dots = 0;
  int32_t m_tempo = 120;
  bool m_shown = true;
};

class CTempoSymbolChunk : public CSimpleMeasureChunk,
                          public ITempoChange,
                          public IMidiTempoOwner,
                          public IMidiEventOwner {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("temp");
  static constexpr uint32_t kDefaultPlacement = 0x8800C00;

  // The kind is clamped to 1..9; the tempo comes from the word's default tempo setting.
  CTempoSymbolChunk(uint32_t id, int32_t kind);

  // The settings the default tempi are read from (the application's internal set); null:
  // every word starts at 0, the score's default tempo.
  static void SetSettingsOwner(IPropertiesOwner* owner);
  static int32_t ClampKind(int32_t kind) { return kind < 1 ? 1 : (kind > 9 ? 9 : kind); }
  // The setting holding a word's default tempo (1053..1060, 1067 for "a tempo").
  static uint32_t DefaultTempoSetting(int32_t kind);
  static const char* Word(int32_t kind);
  static int32_t WordWidth(int32_t kind);

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override;
  void SetUncommonName(const std::string& text) override;
  std::string GetUncommonName() const override { return m_text; }
  CMeasureChunk* CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap* pasteMap,
                        int32_t flags, int32_t positionShift) override;
  // The custom text's length in characters when there is one, else the word's width.
  void RecomputeWidth() override;

  // ITempoChange / IMidiTempoOwner
  int32_t GetTempo() const override;
  void SetTempoUndoable(CUndoTransaction* transaction, int32_t quarters) override;
  int32_t GetTempoTimeOffset() const override { return GetTimeOffset(); }
  void MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t offset) override;
  // IMidiEventOwner
  int32_t GetOwnerVoice() const override { return -1; }
  bool DeleteOwnerUndoable(CUndoTransaction* transaction) override { return DeleteUndoable(transaction, 0); }
  void ChangeOwnerData(CUndoTransaction* transaction, const std::vector<uint8_t>& bytes) override {}
  void ChangeOwnerVoice(CUndoTransaction* transaction, int32_t voice) override {}

  int32_t GetStoredTempo() const { return m_tempo; }
  // Stores the tempo; the MIDI tempo event follows.
  void SetTempo(int32_t tempo);
  void ChangeTempoUndoable(CUndoTransaction* transaction, int32_t tempo);
  bool HasCustomText() const { return !m_text.empty(); }

 private:
  std::string m_text;
  int32_t m_tempo = 0;
};
