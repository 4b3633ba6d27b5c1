#pragma once
// Reads a "score-partwise" MusicXML file into a score: one part whose staves are the staves
// of every MusicXML part, one bar column per MusicXML measure.
#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "files/RuzFile.h"
#include "files/musicxml/MusicXmlMarks.h"
#include "score/model/LyricSyllable.h"

class CScore;
class CPart;
class CStaff;
class CSystem;
class CJumpChunk;
class CMeasure;
class CStemChunk;
class CNoteChunk;
class CDurationChunk;
class CVerticalEventChunk;
class CUndoTransaction;
class CProgressJob;
class CBarlineChunk;
class CBeamChunkData;
class CTupletChunkData;
class CSlurChunkData;
class CLongChunkData;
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
  // The voice whose syllable opened each running extender (by verse): a rest of that voice
  // ends the melisma.
  std::map<int32_t, int64_t> extenderVoices;
  // The first verse of each voice that sings on the staff, and the verses in use so far.
  std::map<int32_t, int32_t> verseBase;
  int32_t versesUsed = 0;
  // An open octave line: octaves the notes are written away from their sound, and its start.
  int32_t octaveShift = 0;
  // Lines of this staff when staff details named it (-1: the part's count).
  int32_t lines = -1;
  CMeasure* octaveStart = nullptr;
  int32_t octaveStartPosition = 0;
};

struct MusicXmlPart {
  std::string id;
  std::map<std::string, int32_t> unpitchedKeys;
  std::map<std::string, MusicXmlInstrument> instruments;
  std::vector<std::unique_ptr<MusicXmlStaff>> staves;
  std::string name;
  // Staves (0-based) whose notes give a string and fret; staves with pitched notes that
  // give none.
  std::set<int32_t> fretStaves, fretlessStaves;
  // Semitones from written to sounding pitch (kFollowStaffTranspose: none written).
  int32_t transpose = 100;
  // The staves its staves element declares (one when it has none).
  int32_t declaredStaves = 1;
};

// A part-group of the part list: the parts it spans (indices into the parts, in list order)
// and how it is shown.
struct MusicXmlPartGroup {
  int32_t number = 0;
  int32_t firstPart = 0;
  int32_t lastPart = -1;
  std::string symbol;   // "bracket", "brace", "square", "line", "none" or empty
  std::string barline;  // "yes", "no", "Mensurstrich" or empty
  std::string name;     // shown names (empty when the file hides them)
  std::string abbreviation;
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
  // Every tuplet element of the note, in order: nested brackets may start or stop together.
  struct Tuplet {
    int32_t number = 0;
    int32_t type = 0;     // 1 start, 2 stop, 0 neither
    int32_t actual = 0;   // the bracket's own ratio when the element writes it (0: not written)
    int32_t normal = 0;
  };
  std::vector<Tuplet> tuplets;
  int32_t fermata = 0;  // -1 above (upright), 1 below (inverted), as the score keeps it
  int32_t arpeggio = 0;  // 1 rolled, 2 rolled downward
  bool trillMark = false;
  int32_t turn = 0;  // as accent
  int32_t mordent = 0;
  int32_t invertedMordent = 0;
  // Tremolo strokes: of a single-note tremolo; of a two-note tremolo that starts or stops on
  // the note (0: none).
  int32_t tremolo = 0, tremoloStart = 0, tremoloStop = 0;
  // Wavy lines of trills that start or stop on the note, by number (1 to 6).
  std::vector<int32_t> wavyStarts, wavyStops;
  // Glissandos and slides that start or stop on the note, by number (1 to 6).
  std::vector<int32_t> glissStarts, glissStops;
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
  // Bars per part: what a score file can save (a longer part is refused, never cut short).
  static constexpr int32_t kMaxColumns = ruz::kMaxBarsPerStaff;
  static constexpr int32_t kMaxStaffLines = 6;
  // Every part becomes staves of the one imported part, and each staff added costs a walk
  // over those before it: a file of more parts is refused.
  static constexpr int32_t kMaxParts = 1000;
  // The document setting that draws rehearsal marks as letters (1) or numbers.
  static constexpr uint32_t kSettingRehearsalMarks = 8224;
  // The document setting that shows the parts' names beside the staves (5: not at all).
  static constexpr uint32_t kSettingPartNames = 8240;
  // The longest text an import keeps: a score file stores a text, and the record around it,
  // in at most 65,535 bytes.
  static constexpr size_t kMaxStoredText = 60000;

  MusicXmlImporter(CScore* score, CProgressJob* job);
  ~MusicXmlImporter();
  MusicXmlImporter(const MusicXmlImporter&) = delete;
  MusicXmlImporter& operator=(const MusicXmlImporter&) = delete;

  // 1 when a score-partwise file was walked, 0 otherwise (GetError says why).
  int32_t Import(CUndoTransaction* transaction, const std::string& path);
  // The same on a file already in memory.
  int32_t ImportBuffer(CUndoTransaction* transaction, const char* data, size_t size);
  const std::string& GetError() const { return m_error; }
  // Whether the file (or the bytes) begin as a ZIP archive: compressed MusicXML, not read.
  static bool IsCompressedMusicXml(const std::string& path);
  static bool IsCompressedMusicXml(const char* data, size_t size);
  // Why such a file is not read, and what to do instead.
  static const char* const kCompressedMessage;
  // Why bytes that failed to read as XML are no MusicXML file, from their first bytes: the file
  // is empty, is of another kind, or does not begin as XML text does (empty when it does, and
  // the XML reader's reason stands).
  static std::string NotXmlReason(const char* data, size_t size);
  // What the import had to change to fit the score (each kind said once, in order found),
  // each with where it was changed and what became what: the first kPlacesNamed places and
  // how many more, or every place.
  std::vector<std::string> GetNotices(bool everyPlace = false) const;
  // Every change with every place, a line each under the kind's text; empty when the notices
  // name every place already.
  std::string GetNoticeDetails() const;
  // How many places one notice names before it counts the rest.
  static constexpr size_t kPlacesNamed = 6;
  // How many places one notice keeps (a file that changes more is counted past them).
  static constexpr size_t kPlacesKept = 10000;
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
  // The verse each lyric name stands for (numbered verses keep their numbers).
  void NameVerses(const CKVXmlElement& root);
  // Title, composer and credits from the work, movement, identification and credit elements,
  // kept until the file is read.
  void ReadHeading(const CKVXmlElement& element);
  // The title and composer into the page heading, the other credits into texts over the
  // first bar.
  void ShowHeading();
  // The text cut to what a score stores in one text (said once in the notices).
  std::string Storable(const std::string& text);
  // The event's syllables cut to what one record of a score file holds.
  void FitLyrics(CVerticalEventChunk& event);
  bool ReadScorePart(const CKVXmlElement& element);
  void ReadPartGroup(const CKVXmlElement& element);
  // The part groups' brackets, braces, joined barlines and names on the staves, with the
  // staves of each part of two or more joined by a brace.
  void GroupStaves();
  bool ReadScoreInstrument(const CKVXmlElement& element, MusicXmlPart& part);
  bool ReadMidiInstrument(const CKVXmlElement& element, MusicXmlPart& part);
  bool ReadPart(const CKVXmlElement& element);
  bool ReadMeasure(const CKVXmlElement& element, int32_t measureIndex, int32_t partIndex);
  CSystem* GetOrCreateBarColumn(int32_t index);
  MusicXmlStaff* GetStaffRecord(int32_t partIndex, int32_t staffIndex);
  CMeasure* MeasureOf(const MusicXmlStaff* record, int32_t measureIndex) const;
  void ApplyLineCount(int32_t partIndex, int32_t measureIndex);
  int64_t NotePosition(int64_t t) const;
  // Positions in the bar of t divisions from its start.
  int64_t Units(int64_t t) const;
  void UpdateBarUnits();

  bool ReadForward(const CKVXmlElement& element, int32_t measureIndex, int32_t partIndex, int64_t& t);
  bool ReadNote(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex, int64_t& t,
                CStemChunk*& previousStem);
  bool ReadAttributes(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex, int64_t t);
  bool ReadKey(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex);
  bool ReadTime(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex);
  bool ReadStaves(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex);
  bool ReadClef(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex, int64_t t);
  bool ReadStaffDetails(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex);
  const class CClefChunk* GiveDefaultClef(CMeasure& measure, int32_t measureIndex, int32_t position);
  bool ReadTranspose(const CKVXmlElement& element, int32_t partIndex);
  void ApplyPartTranspose(int32_t partIndex);
  bool ReadDirection(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex, int64_t t);
  // A tempo mark from a metronome mark and a sound's tempo (either may be null).
  bool ReadTempo(const CKVXmlElement* metronome, const CKVXmlElement* sound, int32_t measureIndex, int64_t t);
  bool ReadWedge(const CKVXmlElement& element, CMeasure& measure, int64_t t, int32_t voice, bool below);
  void ReadOctaveShift(const CKVXmlElement& element, MusicXmlStaff* staff, CMeasure& measure, int64_t t);
  // One symbol per dynamics child; under the staff when `below` or the element says so.
  void CreateDynamics(const CKVXmlElement& element, CMeasure& measure, int64_t position, bool below = false);
  // A rehearsal mark of the score where it has one, else the mark's text.
  void ReadRehearsal(const CKVXmlElement& element, CMeasure& measure, int64_t t);
  bool ReadBarline(const CKVXmlElement& element, int32_t measureIndex);
  bool ReadPrint(const CKVXmlElement& element, CSystem& column);
  void ReadEnding(const CKVXmlElement& element, CSystem& column);
  bool ReadHarmony(const CKVXmlElement& element, int32_t partIndex, int32_t measureIndex, int64_t t);

  // `at` is the note's bar and time, `end` where it ends (divisions).
  void ReadBeam(const CKVXmlElement& element, int32_t key, MusicXmlStaff* staff, CBeamChunkData*& beam,
                int32_t& hook, int32_t measureIndex, int64_t t, int64_t end, bool chord);
  bool ConnectTie(CNoteChunk* note);
  void ApplySlurs(const MusicXmlNoteInfo& info, CStemChunk* stem);
  void ApplyTuplet(const MusicXmlNoteInfo& info, CVerticalEventChunk* event, int32_t slot, int64_t duration,
                   bool chord);
  void ReadLyric(const CKVXmlElement& element, std::vector<CLyricSyllable>& syllables, MusicXmlStaff& staff,
                 int64_t voice);
  void AssignInstrumentToVoice(CStaff* staff, int32_t voice, const MusicXmlInstrument& record);
  void Finish();
  // Every pitched note gets the accidental that makes it sound the pitch the file wrote, where
  // the key and the bar's earlier accidentals would give another.
  void SpellWrittenPitches();
  // A change of the kind `text` names, at the bar being read (if any) and the line of the
  // file (when not 0); `what` says what became what ("C1 clef → C2").
  void AddNotice(const std::string& text, const std::string& what = std::string(), int64_t line = 0);
  // Refuses the file: the value `what` of the element cannot be read (`why`). The walk stops.
  void Refuse(const std::string& what, const CKVXmlElement& element, const std::string& why);
  // "bar 3, Violin" while a bar is read, else empty.
  std::string Where() const;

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
  // Open trill lines by number: where they start.
  struct TrillSlot {
    CMeasure* startMeasure = nullptr;
    int32_t startPosition = 0;
    int32_t voice = -1;
  };
  std::array<TrillSlot, 6> m_trillSlots{};
  // The notes open glissandos start from, by number.
  std::array<CNoteChunk*, 6> m_glissStarts{};
  void MakeGlissando(CNoteChunk& from, CNoteChunk& to);
  void ReadTremolo(const CKVXmlElement& element, MusicXmlNoteInfo& info);
  // Joins the stem to the one its two-note tremolo started on, or keeps it as a start.
  void MakeTwoNoteTremolo(const MusicXmlNoteInfo& info, CStemChunk& stem, int64_t voice);
  // The stems open two-note tremolos start on, by staff and voice.
  std::map<std::pair<CStaff*, int64_t>, CStemChunk*> m_tremoloStarts;
  // A trill over the stem's notes, from the start to the measure and position given.
  void MakeTrill(CMeasure& from, int32_t fromPosition, CMeasure& to, int32_t toPosition, int32_t voice);
  std::vector<std::unique_ptr<MusicXmlPart>> m_parts;
  std::vector<MusicXmlPartGroup> m_partGroups;      // in the order they end
  std::vector<MusicXmlPartGroup> m_openPartGroups;  // started and not yet ended
  std::unordered_map<std::string, int32_t> m_partIndex;  // the first part of each id
  bool m_firstStaff = false;
  int32_t m_divisions = 4;
  int32_t m_unitsPerDivision = 8;
  int64_t m_divisionsPerBar = 0;
  int32_t m_beats = 0;
  int32_t m_beatType = 0;
  bool m_staffVisible = true;
  int32_t m_staffLines = 5;
  std::map<int32_t, CBeamChunkData*> m_openBeams;
  // Beams of the notes of an open beam that stand two or more staves from it, by beam key
  // and staff: closed with the beam.
  std::map<std::pair<int32_t, CStaff*>, CBeamChunkData*> m_farBeams;
  // The barlines where an ending the file leaves open ends, with the bar and part named.
  std::vector<std::pair<CBarlineChunk*, std::string>> m_openEndings;
  void OpenDiscontinuedEndings();
  // When the last note that is not a chord note began (the time of its chord).
  int64_t m_chordTime = 0;
  // Where the last note of each open beam ends (bar, divisions): a "begin" elsewhere (after
  // a backup, or in another bar) starts a beam of its own, as the one left open was never
  // ended by the file.
  std::map<int32_t, std::pair<int32_t, int64_t>> m_beamReach;
  // Open tuplets by staff row, voice slot and tuplet number (kImplicitTuplet for a run of
  // notes that carry a time modification without a tuplet element).
  static constexpr int32_t kImplicitTuplet = INT32_MIN;
  struct OpenTuplet {
    CTupletChunkData* data = nullptr;
    int32_t actual = 0;  // the bracket's own ratio (within the brackets around it)
    int32_t normal = 0;
    int64_t written = 0;  // the run's durations times actual notes
    int64_t group = 0;    // where the run is complete
  };
  std::map<std::tuple<int32_t, int32_t, int32_t>, OpenTuplet> m_openTuplets;
  std::string m_error;
  struct Notice {
    std::string text;
    std::vector<std::string> places;  // each once, in the order found
    size_t more = 0;                  // places found past kPlacesKept
    std::set<std::string> seen;
  };
  std::vector<Notice> m_notices;
  std::string m_barName;   // the number of the bar being read, as the file writes it
  std::string m_partName;  // the name of the part being read
  std::set<std::pair<int32_t, int32_t>> m_tempoPlaces;
  std::map<std::string, int32_t> m_verseNames;
  struct Heading {
    std::string workTitle;
    std::string movementTitle;
    std::string composer;
    std::vector<std::string> creators;                         // other than the composer
    std::vector<std::pair<std::string, std::string>> credits;  // type and text, first page
    std::vector<std::string> rights;                           // of the identification
    double pageHeight = 0;                                     // in tenths, from the defaults
  };
  Heading m_heading;
  // Per voice within the measure: the staff its stems stand in and where its last note ends.
  struct VoiceHome {
    CStaff* staff = nullptr;
    int64_t end = 0;
  };
  std::map<int64_t, VoiceHome> m_voiceHomes;
  // Per measure and voice slot within the bar being read: where the last chunk put there ends
  // (divisions). A voice that goes on later than that gets hidden rests over the gap, as the
  // score times a voice by what precedes it in the bar.
  std::map<std::pair<CMeasure*, int32_t>, int64_t> m_slotEnds;
  void FillVoiceGap(CMeasure& measure, int32_t slot, int64_t t);
  // Each voice keeps one slot in a measure: the slot of its voice number when no other voice
  // took it, else the first slot no voice of the measure uses (the event's first free slot
  // when that one is taken at the event).
  std::map<std::pair<CMeasure*, int64_t>, int32_t> m_voiceSlots;
  // The voices (by measure) that a beam or chord reaching past the next staff divided: at
  // the bar's end their rests run to where the bar's notes reach.
  std::set<std::pair<CMeasure*, int64_t>> m_dividedVoices;
  // The stems the chord being read got on staves two or more away from its first note's.
  std::vector<CStemChunk*> m_farChordStems;
  // The segno and coda signs written at a note inside a bar: on the bar's left barline, moved
  // over the note once the bars are laid out.
  struct SignAtNote {
    CJumpChunk* jump = nullptr;
    CSystem* column = nullptr;
    int32_t position = 0;
  };
  std::vector<SignAtNote> m_signsAtNotes;
  // The middle one of the three staves a chord starting with this note is written across (its
  // staff numbered from 1, the chord's further notes after it), or null.
  MusicXmlStaff* MiddleStaffOfChord(const CKVXmlElement& first, int32_t partIndex, int32_t staffNumber);
  // Set while a note's beam stands two or more staves away (it was given one of its own).
  CStaff* m_farBeamStaff = nullptr;
  int32_t SlotOfVoice(CMeasure& measure, int64_t voice, CVerticalEventChunk& event);
  // How far the bar being read reaches (divisions): a bar that holds more than its time
  // signature spreads what it holds over its width.
  int64_t m_measureReach = 0;
  int32_t m_partMeasures = 0;  // the bars of the part being read
  CDurationChunk* m_lastTabStem = nullptr;  // the tablature stem of the note before, for chords
  struct WrittenPitch {
    CNoteChunk* note = nullptr;
    int32_t key = 0;
    int32_t alter = 0;
  };
  std::vector<WrittenPitch> m_writtenPitches;
  // The octave lines made: the notes of the stems under them are written an octave nearer.
  std::vector<CLongChunkData*> m_octaveLines;
  void WriteNotesUnderOctaveLines();
  // Per bar column: whether a part filled the bar its time signature gives, and whether any
  // part put something in it (a bar no part fills lasts what it holds).
  struct ColumnFill {
    bool full = false;
    bool content = false;
  };
  std::vector<ColumnFill> m_columnFill;
  bool m_showPartNames = false;         // a part's name is to be printed
  bool m_abbreviatedPartNames = false;  // a part's abbreviation is to be printed
  int32_t m_rehearsalLetters = -1;  // the score's rehearsal marks: -1 none yet, 0 numbers, 1 letters
  bool m_tooManyBars = false;  // a part longer than kMaxColumns: the import is refused
  bool m_refused = false;      // a value that cannot be read: the import is refused (m_error)
};
