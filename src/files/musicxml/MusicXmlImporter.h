#pragma once
// Reads a "score-partwise" MusicXML file into a score: one part whose staves are the staves
// of every MusicXML part, one bar column per MusicXML measure.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/musicxml/MusicXmlMarks.h"
#include "score/model/LyricSyllable.h"

class CScore;
class CPart;
class CStaff;
class CSystem;
class CMeasure;
class CStemChunk;
class CNoteChunk;
class CDurationChunk;
class CVerticalEventChunk;
class CUndoTransaction;
class CProgressJob;
class CBeamChunkData;
class CTupletChunkData;
class CSlurChunkData;
class CKVXmlElement;
class CMidiInstrument;

struct MusicXmlInstrument {
  std::string name;
  int32_t channel = 0;
  int32_t program = 0;
  int32_t volume = 100;
  int32_t pan = 64;
};

struct MusicXmlStaff {
  CStaff* staff = nullptr;
  std::array<bool, 4> instrumentSet{};
  std::vector<int32_t> openExtenders;
};

struct MusicXmlPart {
  std::string id;
  std::map<std::string, int32_t> unpitchedKeys;
  std::map<std::string, MusicXmlInstrument> instruments;
  std::vector<std::unique_ptr<MusicXmlStaff>> staves;
  std::string name;
};

struct MusicXmlNoteInfo {
  int32_t tupletPresent = 0;
  int32_t actualNotes = 1;
  int32_t normalNotes = 1;
  int32_t tupletNumber = 0;
  int32_t tupletStop = 0;
  int32_t string = 0;
  int32_t fret = 0;
  int32_t accent = 0;
  int32_t strongAccent = 0;
  int32_t staccato = 0;
  int32_t tenuto = 0;
  struct Slur {
    int32_t placement = 0;
    int32_t type = 0;
  };
  std::array<Slur, 6> slurs{};
  std::vector<const CKVXmlElement*> dynamics;
};

class MusicXmlImporter {
 public:
  // Limits that keep hostile files bounded.
  static constexpr int32_t kMaxStavesPerPart = 32;
  static constexpr int32_t kMaxVerses = 254;
  static constexpr int32_t kMaxColumns = 20000;
  // Every part becomes staves of the one imported part, and each staff added costs a walk
  // over those before it: a file of more parts is refused.
  static constexpr int32_t kMaxParts = 1000;

  MusicXmlImporter(CScore* score, CProgressJob* job);
  ~MusicXmlImporter();
  MusicXmlImporter(const MusicXmlImporter&) = delete;
  MusicXmlImporter& operator=(const MusicXmlImporter&) = delete;

  // 1 when a score-partwise file was walked, 0 otherwise (GetError says why).
  int32_t Import(CUndoTransaction* transaction, const std::string& path);
  // The same on a file already in memory.
  int32_t ImportBuffer(CUndoTransaction* transaction, const char* data, size_t size);
  const std::string& GetError() const { return m_error; }
  // What the import left out of a file it read ("" when nothing).
  const std::string& GetWarning() const { return m_warning; }
  CPart* GetPart() const { return m_part; }

  // Note value code and dots of a duration in divisions (0 when it gives none).
  static void DurationToType(int64_t duration, int32_t divisions, int32_t& code, int32_t& dots);
  static int32_t PercussionPositionCode(int32_t lines, int32_t step, int32_t octave);
  // Bar units per division for a time signature and divisions.
  static int32_t BarUnitsPerDivision(int32_t beats, int32_t beatType, int32_t divisions);
  // The chord symbol of a harmony element (false: the harmony is dropped).
  static bool ReadHarmonyChord(const CKVXmlElement& harmony, ImportedGuitarChord& chord, int32_t& staffIndex);
  // The instrument values of a midi-instrument's children applied to a record; answers the
  // midi-unpitched value when there is one (the record is then not an instrument), else -1.
  static int32_t ApplyMidiInstrumentValues(const CKVXmlElement& midi, MusicXmlInstrument& record);

 private:
  int32_t Run(class CKVXmlDocument& document, bool parsed);
  void CreateScorePart();
  bool ReadScorePartwise(const CKVXmlElement& root);
  bool ReadPartList(const CKVXmlElement& list);
  bool ReadScorePart(const CKVXmlElement& element);
  bool ReadScoreInstrument(const CKVXmlElement& element, MusicXmlPart& part);
  bool ReadMidiInstrument(const CKVXmlElement& element, MusicXmlPart& part);
  bool ReadPart(const CKVXmlElement& element);
  bool ReadMeasure(const CKVXmlElement& element, int32_t measureIndex, int32_t partIndex);
  CSystem* GetOrCreateBarColumn(int32_t index);
  MusicXmlStaff* GetStaffRecord(int32_t partIndex, int32_t staffIndex);
  CMeasure* MeasureOf(const MusicXmlStaff* record, int32_t measureIndex) const;
  void ApplyLineCount(int32_t partIndex, int32_t measureIndex);
  int64_t NotePosition(int64_t t) const;

  bool ReadForward(const CKVXmlElement& element, int32_t measureIndex, int32_t partIndex, int64_t& t);
  bool ReadNote(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex, int64_t& t,
                CStemChunk*& previousStem);
  bool ReadAttributes(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex, int64_t t);
  bool ReadKey(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex);
  bool ReadTime(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex);
  bool ReadStaves(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex);
  bool ReadClef(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex, int64_t t);
  bool ReadStaffDetails(const CKVXmlElement& element);
  bool ReadTranspose(const CKVXmlElement& element, int32_t partIndex);
  bool ReadDirection(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex, int64_t t);
  bool ReadWedge(const CKVXmlElement& element, CMeasure& measure, int64_t t, int32_t voice, bool below);
  void CreateDynamics(const CKVXmlElement& element, CMeasure& measure, int64_t position);
  bool ReadBarline(const CKVXmlElement& element, int32_t measureIndex);
  bool ReadPrint(const CKVXmlElement& element, CSystem& column);
  bool ReadHarmony(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex, int64_t t);

  void ReadBeam(const CKVXmlElement& element, int32_t key, MusicXmlStaff* staff, CBeamChunkData*& beam,
                int32_t& hook);
  bool ConnectTie(CNoteChunk* note);
  void ApplySlurs(const MusicXmlNoteInfo& info, CStemChunk* stem);
  void ApplyTuplet(const MusicXmlNoteInfo& info, CVerticalEventChunk* event);
  void ReadLyric(const CKVXmlElement& element, std::vector<CLyricSyllable>& syllables,
                 std::vector<int32_t>& extenders);
  void AssignInstrumentToVoice(CStaff* staff, int32_t voice, const MusicXmlInstrument& record);
  void Finish();

  CScore* m_score = nullptr;
  CPart* m_part = nullptr;
  CUndoTransaction* m_transaction = nullptr;
  CProgressJob* m_job = nullptr;
  std::vector<CSlurChunkData*> m_createdSlurs;
  std::vector<CNoteChunk*> m_openTies;
  int32_t m_graceCounter = 0;
  struct SlurSlot {
    int32_t voice = 0;
    CMeasure* startMeasure = nullptr;
    int32_t startPosition = 0;
    int32_t placement = 0;
  };
  std::array<SlurSlot, 6> m_slurSlots{};
  struct WedgeSlot {
    int32_t kind = 0;
    CMeasure* startMeasure = nullptr;
    int32_t startPosition = 0;
    bool below = false;
  };
  std::array<WedgeSlot, 6> m_wedgeSlots{};
  std::vector<std::unique_ptr<MusicXmlPart>> m_parts;
  std::unordered_map<std::string, int32_t> m_partIndex;  // the first part of each id
  bool m_firstStaff = false;
  int32_t m_divisions = 4;
  int32_t m_unitsPerDivision = 8;
  int32_t m_beats = 0;
  int32_t m_beatType = 0;
  bool m_staffVisible = true;
  int32_t m_staffLines = 5;
  std::map<int32_t, CBeamChunkData*> m_openBeams;
  std::map<int32_t, CTupletChunkData*> m_openTuplets;
  std::string m_error;
  std::string m_warning;
};
