#pragma once
// The notes of one MIDI measure written into one score measure: every note gets a voice
// (0 to the maximum voice index), notes and gaps are cut into values a single note or rest
// with dots can show and tied, lyric syllables are carried over, and the notes tied across
// the bar line are recorded to be tied once the whole track is written.
//
// Grid units: 512 to the whole note. A length is a single note value when its set bits are
// one run (128 a quarter, 192 a dotted quarter); pieces shorter than a 128th make nothing
// and pieces longer than a breve are cut and tied.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CMeasure;
class CMidiMeasure;
class CMidiNote;
class CMidiTrack;
class CMidiTrackEvent;
class CNoteChunk;
class CPart;
class CUndoTransaction;
class CVerticalEventChunk;

// Option bits of ConvertMeasureFromMidi.
enum : uint32_t {
  kMidiMeasureOptionRelayout = 0x2,   // re-lay out the vertical events at the end
  kMidiMeasureOptionFlipStems = 0x4,  // stems of voices 1 and 3 (the second and fourth) down
  kMidiMeasureOptionBeams = 0x8,      // eighths and shorter beamed by the meter's beats
  kMidiMeasureOptionsAll = 0xF,
  // The bar's lyric syllables are left out (a lyric-only track whose verse goes to the staff
  // it is sung to).
  kMidiMeasureOptionNoLyrics = 0x10,
};

struct MidiTiePair {
  CMidiNote* earlier = nullptr;
  CMidiNote* later = nullptr;
};

bool IsSingleNoteValue(int32_t length);
// A single note value with at most two dots: what the conversion writes as one note or rest
// (longer runs, such as a triple-dotted half, are cut and tied).
bool IsWrittenNoteValue(int32_t length);
// The key signature of a MIDI key value: |k| above 7 is taken modulo 8 with k's sign;
// count of sharps or flats and kind 0x80 (sharps), 0x20 (flats) or 0.
void ReduceMidiKeyValue(int32_t key, int32_t& count, int32_t& kind);
// start and start + length, each rounded down to a multiple of the grid (a power of two).
std::pair<int32_t, int32_t> AlignDownToGrid(int32_t start, int32_t length, int32_t grid);
// The value rounded up to a multiple of the grid.
int32_t AlignUpToGrid(int32_t value, int32_t grid);
// The beat length, in grid units, by which a bar of the metre is divided: the denominator's
// note, or three of them in a compound metre (a numerator above 3 divisible by 3).
int32_t BeatUnits(int32_t numerator, int32_t denominator);
// The places the span [start, start + length) is cut at when bars are divided by beats of
// `beat` units: the first beat after a start inside a beat and the last beat before an end
// inside a beat, when they lie inside the span; in order, at most two.
struct BeatCutList {
  std::array<int32_t, 2> at{};
  int32_t count = 0;
  const int32_t* begin() const { return at.data(); }
  const int32_t* end() const { return at.data() + count; }
};
BeatCutList BeatCuts(int32_t start, int32_t length, int32_t beat);

// True when giving the events their voice order (in list order, as a measure's relayout
// does) would leave every one as it is: each is a main event with a single chunk, in the
// first slot, that may stay there (no beam, no tremolo, no permanent voice elsewhere, no tie
// from another voice). Each event's context is then the first slot of the event before it
// and nothing else, and the arrangement as it stands costs less than any other.
bool VoiceOrderKeepsEvents(const std::vector<CVerticalEventChunk*>& events);

// Puts the syllables (bar fraction to text, in order) on the measure's vertical events at
// exactly their times as the verse's syllables: a text ending in a blank ends its word, any
// other text is followed by a hyphen (one written at its end is that hyphen), and an empty
// text extends the syllable before it ("_").
// A syllable without an event at its time is left out. Where the texts do not mark word ends
// (`wordEndsMarked` false), no hyphen is added but after a text written with one (the word
// lists join bare syllables so, MarkBareSyllables): each other text stands as it is written.
void PutLyricsOnMeasure(CMeasure& measure, const std::map<double, std::string>& lyrics, int32_t verse,
                        bool wordEndsMarked = true);
// The lyric texts of a bar, by bar fraction, one a verse.
using LyricTexts = std::map<double, std::vector<std::string>>;
// Adds a lyric text at its bar fraction. A verse number written as a text of its own joins
// the word after it ("1. " and "If " become "1. If "). In a track that writes its verses at
// one time (`verses`), every other text there is the next verse's syllable; otherwise the
// texts at one time are one syllable: a text written again (a copy) adds nothing and an empty
// one (a held syllable) gives way to a word.
void AddLyricText(LyricTexts& lyrics, double fraction, const std::string& text, bool verses);
// The verses a track's lyric events fill: 0 without any, more than 1 when the track writes its
// verses at one time (two different words at one time), as many as it writes there at most.
int32_t CountLyricVerses(const CMidiTrack& track);
// Whether any lyric text of the track marks where a word ends or a syllable joins the next:
// one that ends in a blank or a hyphen, or starts with a blank or a slash (a new line). A track
// whose texts mark none (each syllable written bare, "Tra" "la" "li") leaves the words unknown.
bool MarksWordEnds(const CMidiTrack& track);
// For a track whose texts mark no word ends (MarksWordEnds false), each lyric event's text with
// the mark the program's word lists give it: a hyphen after a syllable that joins the next into
// a word, nothing after one that ends its word (JoinBareSyllables, verse by verse: in a track
// that writes its verses at one time (`verses`), the n-th different text at a time belongs to
// verse n). Empty without word lists, and for a track that marks word ends itself.
std::unordered_map<const CMidiTrackEvent*, std::string> MarkBareSyllables(const CMidiTrack& track, bool verses);
// Puts each verse's syllables on the measure as PutLyricsOnMeasure does, from verse
// `firstVerse` on.
void PutVersesOnMeasure(CMeasure& measure, const LyricTexts& lyrics, int32_t firstVerse, bool wordEndsMarked = true);

class CMidiMeasureConverter {
 public:
  // maxVoice: the highest voice index (0 to 3) voice assignment may use.
  explicit CMidiMeasureConverter(int32_t maxVoice);
  ~CMidiMeasureConverter();
  CMidiMeasureConverter(const CMidiMeasureConverter&) = delete;
  CMidiMeasureConverter& operator=(const CMidiMeasureConverter&) = delete;

  int32_t GetMaxVoice() const { return m_maxVoice; }
  // Bars divided by beats: a rest that starts or ends inside a beat is cut at the beats it
  // runs across (the first after its start, the last before its end); in a compound metre
  // (6/8, 9/8, 12/8: dotted beats, which the halving grid does not find) a rest is cut at
  // every beat it crosses and a note where it starts or ends inside a beat. Off: only the
  // measure's split points and the halving grid cut them.
  void SetDivideByBeats(bool on) { m_divideByBeats = on; }
  // Rests between the stems of a beam are kept clear of its strokes once the bars are laid
  // out (KeepRestsClearOfBeamsUndoable, after spacing): a beam's slope is known only when its
  // notes stand where the layout puts them. Off: each converted bar does it as it is made.
  void SetRestsClearedAfterLayout(bool on) { m_restsAfterLayout = on; }
  // A rest between two stems of one beam in its voice stands under (or over) the beam clear of
  // its strokes.
  static void KeepRestsClearOfBeamsUndoable(CMeasure& measure, CUndoTransaction* transaction);

  // Voices of every note of the track, measure by measure (busy voices cleared each time).
  void AssignTrackVoices(CMidiTrack* track);
  void AssignMeasureVoices(CMidiMeasure* measure, std::array<bool, 4>& busy);

  CMeasure* ConvertMeasureFromMidi(CMidiMeasure* midi, CMeasure* measure, CUndoTransaction* transaction,
                                   uint32_t options, int32_t transpose, std::vector<MidiTiePair>& pairs);
  void SetKeySignatureFromMidi(CMidiMeasure* midi, CMeasure* measure, CUndoTransaction* transaction);
  void CollectCrossMeasureTiePairs(CMidiMeasure* midi, std::vector<MidiTiePair>& pairs) const;
  void TieCrossMeasurePairs(CUndoTransaction* transaction, const std::vector<MidiTiePair>& pairs, CPart* part);

  // The first and last score notes made from the MIDI note (null when none).
  CNoteChunk* GetFirstScoreNote(const CMidiNote* note) const;
  CNoteChunk* GetLastScoreNote(const CMidiNote* note) const;
  // Notes left out because all voices were busy when they started.
  int32_t GetNotesWithoutVoice() const { return m_notesWithoutVoice; }
  // Forgets the score notes and key signatures recorded so far (a new track).
  void ClearScoreNotes() {
    m_scoreNotes.clear();
    m_keyEvents.clear();
    m_lyricWriting.clear();
  }

 private:
  struct Span;
  struct VoiceScratch;
  struct NoteRange {
    CNoteChunk* first = nullptr;
    CNoteChunk* last = nullptr;
  };
  void ConvertVoice(const std::vector<CMidiTrackEvent*>& events, CMidiMeasure* midi, CMeasure* measure,
                    CUndoTransaction* transaction, int32_t voice, int32_t transpose);
  NoteRange ConvertNote(CMidiNote* note, Span& span, int32_t transpose);
  NoteRange PlaceNoteSpan(Span& span, int32_t s, int32_t n, int32_t g);
  NoteRange SplitNoteSpan(Span& span, int32_t s, int32_t n, int32_t g);
  NoteRange InsertNotePieces(Span& span, int32_t s, int32_t n, int32_t g);
  NoteRange InsertOneNote(Span& span, int32_t s, int32_t n);
  void SplitRestSpan(Span& span, int32_t s, int32_t n, int32_t g);
  // A gap of the voice written as rests.
  void RestGap(Span& span, int32_t s, int32_t n);
  void RelayoutConvertedMeasure(CMeasure& measure, CUndoTransaction* transaction);
  void RestPart(Span& span, int32_t s, int32_t n, int32_t g);
  void InsertRestPieces(Span& span, int32_t s, int32_t n, int32_t g);
  static NoteRange Join(CUndoTransaction* transaction, const NoteRange& a, const NoteRange& b);

  // The key-signature event in force in the measure's system: the track's own, else the
  // conductor track's (each track's events listed once, by absolute time).
  CMidiTrackEvent* KeySignatureEventFor(CMidiMeasure* midi);
  const std::vector<std::pair<int32_t, CMidiTrackEvent*>>& KeyEventsOf(CMidiTrack* track);
  // How the track writes its lyrics, found once a track: whether it writes its verses at one
  // time (CountLyricVerses) and whether its texts mark word ends (MarksWordEnds).
  struct LyricWriting {
    bool versesAtOneTime = false;
    bool wordEndsMarked = true;
    // The texts of a track that marks no word ends, marked as its words read (MarkBareSyllables).
    std::unordered_map<const CMidiTrackEvent*, std::string> marked;
  };
  const LyricWriting& LyricWritingOf(const CMidiTrack* track);

  int32_t m_maxVoice;
  bool m_divideByBeats = false;
  bool m_restsAfterLayout = false;
  std::unordered_map<const CMidiTrack*, std::vector<std::pair<int32_t, CMidiTrackEvent*>>> m_keyEvents;
  std::unordered_map<const CMidiTrack*, LyricWriting> m_lyricWriting;
  int32_t m_notesWithoutVoice = 0;
  // One entry a converted note: the map's nodes come from a pool that keeps them from track to
  // track instead of from the general heap one by one.
  std::pmr::unsynchronized_pool_resource m_scoreNotePool;
  std::pmr::unordered_map<const CMidiNote*, NoteRange> m_scoreNotes{&m_scoreNotePool};
  // Working storage kept from measure to measure (the conversion allocates it once).
  std::unique_ptr<Span> m_span;
  std::unique_ptr<VoiceScratch> m_voiceScratch;
  std::array<std::vector<CMidiTrackEvent*>, 4> m_lists;
  std::vector<CVerticalEventChunk*> m_eventScratch;
};
