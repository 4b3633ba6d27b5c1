/*
 * Builds a song for voice and piano on three staves, with three verses, chord diagrams, pedal
 * marks and a rolled chord, and paginates it. The music comes from a table of six bars, repeated
 * until the requested number is reached; on request four more bars follow that set a pedalled note
 * against an unpedalled one. The constructor lays out the grid, names, channels, spacing, time
 * signature and clefs first, then fills the bars. Fill returns the events it made, and lyrics,
 * chords and arpeggios are attached to those. Vertical times and pagination come last, when the
 * content is complete.
 */
#include "render/SongPage.h"

#include <string>
#include <vector>

#include "midi/model/MidiInstrument.h"
#include "render/PageTemplate.h"
#include "render/Paginate.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/ClefChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/PedalChunks.h"
#include "score/model/RestChunk.h"
#include "score/model/SimpleMeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TextChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/ScoreGrid.h"

namespace cant::render::test {
namespace {

constexpr int32_t kQuarter = 4, kHalf = 3, kWhole = 2;
constexpr int32_t kSongStemLength = 0x700;
// Shared by the widths and the line starts, which have to agree on where a line begins.
constexpr int32_t kBarsPerLine = 4;

// One event of a staff: duration code and staff steps (none: a rest).
struct Note {
  int32_t code;
  std::vector<int32_t> steps;
  // Read only for chords; a rest has no stem.
  bool up = true;
};

// In the table '-' follows a syllable whose word goes on, a space one that ends its word, and '_'
// one held into the next note, whose own text is then "_".
struct Syllable {
  const char* text;
  char separator;
};

// Guitar shapes, low string first: fret in the low nibble, 0x10 played, 0x20 muted; a barre
// from this string (0x80) at the fret in bits 8-11 to the string in bits 12-15.
struct Shape {
  // Letters count from C as 1, so F is 4, G is 5 and A is 6. The quality is null for a major
  // chord.
  uint8_t root;
  const char* quality;
  uint16_t strings[6];
};
const Shape kC{1, nullptr, {0x20, 0x13, 0x12, 0x10, 0x11, 0x10}};
const Shape kAm{6, "m", {0x20, 0x10, 0x12, 0x12, 0x11, 0x10}};
// The first string, 0x5191, splits into 0x91 (fret 1, played, barre starts here), then 1 for the
// barre's fret and 5 for the string it reaches, counting from 0.
const Shape kF{4, nullptr, {0x5191, 0x13, 0x13, 0x12, 0x11, 0x11}};
const Shape kG{5, nullptr, {0x13, 0x12, 0x10, 0x10, 0x10, 0x13}};

// The six bars of the song. Staff steps: 0x8000 the bottom line (treble E4, bass G2).
struct SongBar {
  // Points at one of the constants above, which outlive the table.
  const Shape* chord;
  std::vector<Note> voice;
  // Each verse needs one syllable per entry of voice, because the constructor indexes both with
  // the same number.
  std::vector<Syllable> verses[3];
  std::vector<Note> upper;
  std::vector<Note> lower;
};

// The table is built on the first call and shared by later ones, so callers get a reference to
// constant data.
const std::vector<SongBar>& Song() {
  static const std::vector<SongBar> bars = {
      {&kC,
       {{kQuarter, {0x8000}}, {kQuarter, {0x8002}}, {kQuarter, {0x8005}, false}, {kQuarter, {0x8004}, false}},
       {{{"Soft", '-'}, {"ly", ' '}, {"falls", ' '}, {"the", ' '}},
        {{"Stars", ' '}, {"a", '-'}, {"wake", ' '}, {"in", ' '}},
        {{"Night", ' '}, {"en", '-'}, {"folds", ' '}, {"the", ' '}}},
       {{kHalf, {0x7FFE, 0x8000, 0x8002}}, {kHalf, {0x7FFE, 0x8000, 0x8002}}},
       {{kWhole, {0x8003, 0x8007}}}},
      {&kAm,
       {{kQuarter, {0x8003}}, {kQuarter, {0x8002}}, {kQuarter, {0x8000}}, {kQuarter, {0x8002}}},
       {{{"eve", '-'}, {"ning", ' '}, {"light", ' '}, {"on", ' '}},
        {{"sil", '-'}, {"ver", ' '}, {"bright", ' '}, {"a", '-'}},
        {{"wea", '-'}, {"ry", ' '}, {"land", ' '}, {"in", ' '}}},
       {{kHalf, {0x7FFE, 0x8000, 0x8003}}, {kHalf, {0x7FFE, 0x8000, 0x8003}}},
       {{kWhole, {0x8001, 0x8005}}}},
      {&kF,
       {{kQuarter, {0x8001}}, {kQuarter, {0x8003}}, {kQuarter, {0x8006}, false}, {kQuarter, {0x8005}, false}},
       {{{"qui", '-'}, {"et", ' '}, {"hill", ' '}, {"and", ' '}},
        {{"bove", ' '}, {"the", ' '}, {"sleep", '-'}, {"ing", ' '}},
        {{"peace", ' '}, {"and", ' '}, {"dreams", ' '}, {"of", ' '}}},
       {{kHalf, {0x7FFE, 0x8001, 0x8003}}, {kHalf, {0x7FFE, 0x8001, 0x8003}}},
       {{kWhole, {0x7FFF, 0x8003}}}},
      {&kG,
       {{kHalf, {0x8004}, false}, {kHalf, {0x8002}}},
       {{{"dale", '_'}, {"_", ' '}}, {{"sea", '_'}, {"_", ' '}}, {{"home", '_'}, {"_", ' '}}},
       {{kHalf, {0x7FFD, 0x7FFF, 0x8002}}, {kHalf, {0x7FFD, 0x7FFF, 0x8002}}},
       {{kWhole, {0x8000, 0x8004}}}},
      {&kC,
       {{kQuarter, {0x8000}}, {kQuarter, {0x8002}}, {kQuarter, {0x8005}, false}, {kQuarter, {0x8007}, false}},
       {{{"Gen", '-'}, {"tle", ' '}, {"winds", ' '}, {"are", ' '}},
        {{"Birds", ' '}, {"have", ' '}, {"gone", ' '}, {"to", ' '}},
        {{"Hush", ' '}, {"now", ' '}, {"my", ' '}, {"dar", '-'}}},
       {{kHalf, {0x7FFE, 0x8000, 0x8002}}, {kHalf, {0x7FFE, 0x8000, 0x8002}}},
       {{kWhole, {0x8003, 0x8007}}}},
      {&kG,
       {{kHalf, {0x8006}, false}, {kHalf, {0x8005}, false}},
       {{{"sigh", '-'}, {"ing", ' '}}, {{"rest", '_'}, {"_", ' '}}, {{"ling", '_'}, {"_", ' '}}},
       {{kHalf, {0x7FFD, 0x7FFF, 0x8002}}, {kHalf, {0x7FFE, 0x8000, 0x8002}}},
       {{kHalf, {0x8000, 0x8004}}, {kHalf, {0x8003, 0x8007}}}},
  };
  return bars;
}

// Evenly spread events, the bar's end left clear for the barline.
int32_t PositionOf(int32_t index, int32_t count) { return (2 * index + 1) * 0x7000 / (2 * count); }

// Returns one event per entry of notes, in order and with rests included, so an index into the
// result is also an index into notes.
std::vector<CVerticalEventChunk*> Fill(CMeasure* m, const std::vector<Note>& notes, std::atomic<uint32_t>& ids) {
  std::vector<CVerticalEventChunk*> events;
  // Two events land at 0x1C00 and 0x5400, a single one at 0x3800. An empty list gives an empty
  // result without reaching the division in PositionOf.
  const auto n = static_cast<int32_t>(notes.size());
  for (int32_t i = 0; i < n; ++i) {
    const Note& note = notes[size_t(i)];
    auto* event = dynamic_cast<CVerticalEventChunk*>(
        DoCreateMeasureChunk(m, CVerticalEventChunk::kTag, PositionOf(i, n), ++ids, 0));
    events.push_back(event);
    if (note.steps.empty()) {
      DoInsertDurationChunk(event, 0, CRestChunk::kTag, note.code, ++ids);
      continue;
    }
    auto* stem = dynamic_cast<CStemChunk*>(DoInsertDurationChunk(event, 0, CStemChunk::kTag, note.code, ++ids));
    // The sign carries the direction, and it is set before the heads are inserted, as in
    // ScorePage.cpp. The song has nothing shorter than a quarter, so no extra length for flags is
    // added.
    stem->SetStoredLength(note.up ? kSongStemLength : -kSongStemLength);
    for (int32_t step : note.steps)
      DoInsertNote(stem, ++ids)->SetPitchWordUndoable(nullptr, CNoteChunk::kOwnStaff | uint32_t(step), false);
    event->Relayout();
  }
  return events;
}

// The root is given twice: the data describes the diagram with its strings, the name parts the
// text of the symbol.
void AddChord(CMeasure* m, int32_t position, const Shape& shape) {
  CGuitarChordChunk* chord = InsertGuitarChordUndoable(nullptr, m, position);
  CGuitarChunkData data;
  data.root = shape.root;
  // The shapes above use no fret beyond 3, so the diagram can start at the first.
  data.baseFret = 1;
  for (size_t s = 0; s < 6; ++s) data.strings[s] = shape.strings[s];
  chord->SetData(data);
  chord->SetNameParts(shape.root, 0, shape.quality, nullptr, nullptr);
  chord->SetPlacementRaw(0x8801000);
}

// Kind 1 puts the pedal down and kind 0 lifts it. The position is on the same scale as that of the
// events.
CPedalChunk* AddPedal(CMeasure* m, int32_t kind, int32_t position) {
  return InsertPedalUndoable(nullptr, m, kind, position);
}

}  // namespace

SongScore::SongScore(int32_t songBars, bool pedalProbe) : m_songBars(songBars) {
  RegisterEventChunkClasses();
  InstallPagination();
  score.SetDocument(&document);
  score.SetTitle("Evening Song");
  score.SetComposer("Cantorelle test suite");
  part = new CPart(++document.counter);
  part->InitForBuild(&score);
  part->SetParam(CPart::kParamTitleFlag, 1);
  part->SetParam(CPart::kParamComposerFlag, 1);
  score.AddPart(part);

  // At least one bar is needed in all, since the clefs and the first indent go into column 0.
  const int32_t bars = songBars + (pedalProbe ? 4 : 0);
  CPartPageTemplates templates;
  templates.FromRecord(part->GetPageTemplates());
  const int32_t content = templates.GetTemplate(0).ContentWidth();
  std::vector<int32_t> widths;
  for (int32_t b = 0; b < bars; ++b) {
    // The first line is indented further than the rest. Each bar takes a quarter of its line, so a
    // short last line is not stretched: with six bars, the last two cover about half of theirs.
    const int32_t usable = content - (b < kBarsPerLine ? 5200 : 2600);
    widths.push_back(usable / kBarsPerLine + (b % kBarsPerLine == 0 ? usable % kBarsPerLine : 0));
  }
  CSystemManager* grid =
      cant::test::FillScoreGrid(*part, 3, widths, std::vector<int32_t>(widths.size(), 1), document.counter);
  grid->RenumberBars();
  Voice()->SetNamesRaw("Voice", "V.");
  Upper()->SetNamesRaw("Piano", "Pno.");
  // The same bit pairs as the piano in ScorePage.cpp: 0x300 is 256 | 512 and 0x500 is 256 | 1024.
  // The voice gets no bracketing.
  Upper()->SetBracketingRaw(0x300);
  Lower()->SetBracketingRaw(0x500);
  // A channel for each staff: the voice sung ("Voice Oohs"), the piano's hands apart.
  const int32_t programs[3] = {53, 0, 0};
  // The voices within a staff share its channel. Programs count from 0, so 53 is the 54th General
  // MIDI sound and 0 the grand piano.
  for (int32_t s = 0; s < 3; ++s)
    for (int32_t v = 0; v < CStaff::kVoices; ++v)
      if (CMidiInstrument* instrument = grid->GetStaff(s)->GetVoiceInstrument(v)) {
        instrument->SetChannel(s);
        instrument->SetProgram(programs[s]);
      }
  // The indents repeat those taken off the widths above; changing one side alone would make the
  // lines too long or too short.
  for (int32_t b = 0; b < bars; b += kBarsPerLine) {
    grid->GetSystem(b)->SetParam(1, b == 0 ? 5200 : 2600);
    grid->GetSystem(b)->SetParam(3, 300);
  }
  // Room above the voice for the chord diagrams and the tempo, below it for three verses,
  // and below the piano for the pedal marks.
  for (int32_t b = 0; b < bars; ++b) {
    grid->GetSystem(b)->GetMeasure(0)->SetParamRaw(CMeasure::kSpaceAbove, 10 * CMeasure::kDefaultLineSpacing);
    grid->GetSystem(b)->GetMeasure(0)->SetParamRaw(CMeasure::kSpaceBelow, 6 * CMeasure::kDefaultLineSpacing);
    grid->GetSystem(b)->GetMeasure(2)->SetParamRaw(CMeasure::kSpaceBelow, 4 * CMeasure::kDefaultLineSpacing);
  }
  // One signature object spans the whole song, so each system is added to it.
  auto* time = new CTimeSignatureChunk(++document.counter);
  time->SetSignature(4, 4, true);
  for (int32_t b = 0; b < bars; ++b) time->AddSystem(grid->GetSystem(b), true);
  const int32_t clefs[3] = {CClefChunk::kTreble, CClefChunk::kTreble, CClefChunk::kBass};
  for (int32_t s = 0; s < 3; ++s) {
    DoInsertClef(grid->GetSystem(0)->GetMeasure(s), 0, ++document.counter)->SetKind(clefs[s]);
    grid->GetStaff(s)->UpdateClefChain();
  }

  const std::vector<SongBar>& song = Song();
  for (int32_t b = 0; b < songBars; ++b) {
    // After the sixth bar the table starts over: column 6 takes row 0 again, column 7 row 1.
    const SongBar& bar = song[size_t(b) % song.size()];
    CSystem* system = grid->GetSystem(b);
    CMeasure* voice = system->GetMeasure(0);
    CMeasure* upper = system->GetMeasure(1);
    CMeasure* lower = system->GetMeasure(2);
    const std::vector<CVerticalEventChunk*> sung = Fill(voice, bar.voice, document.counter);
    for (size_t e = 0; e < sung.size(); ++e)
      for (int32_t v = 0; v < 3; ++v) {
        const Syllable& s = bar.verses[v][e];
        sung[e]->SetLyric(v, CLyricSyllable(s.text, s.separator, uint8_t(v)));
      }
    const std::vector<CVerticalEventChunk*> right = Fill(upper, bar.upper, document.counter);
    const std::vector<CVerticalEventChunk*> left = Fill(lower, bar.lower, document.counter);
    // The chord stands over the first sung note: at 0x0E00 in a bar of four quarters, at 0x1C00 in
    // one of two halves.
    AddChord(voice, sung.front()->GetPosition(), *bar.chord);
    // The pedal goes down with each bar and comes up at its end.
    AddPedal(lower, 1, 0x0400);
    // The marks enclose the bar's notes: 0x0400 lies before the earliest event position and 0x6C00
    // after the last quarter at 0x6200.
    AddPedal(lower, 0, 0x6C00);
    // True at columns 0, 6, 12 and so on, so tempo and dynamics return with each pass through the
    // table.
    if (b % song.size() == 0) {
      auto* tempo = dynamic_cast<CTextChunk*>(DoCreateMeasureChunk(voice, CTextChunk::kTag, 0, ++document.counter, 0));
      tempo->SetLines(CTextLines("Andante espressivo", 0));
      tempo->SetPlacementRaw(0x8802000);
      auto* soft = dynamic_cast<CDynaSymbolChunk*>(
          DoCreateSimpleMeasureChunk(voice, CDynaSymbolChunk::kTag, 5, ++document.counter, 0x0400));  // p
      soft->SetPlacementRaw(0x8800B00);
      auto* piano = dynamic_cast<CDynaSymbolChunk*>(
          DoCreateSimpleMeasureChunk(upper, CDynaSymbolChunk::kTag, 7, ++document.counter, 0x0400));  // mf
      piano->SetPlacementRaw(0x87FF600);
    }
    if (b % song.size() == 5) {
      // The closing chord rolled across both hands.
      CArpeggioChunk* top = InsertArpeggioUndoable(nullptr, right.front(), 0);
      // In this row both hands have two halves, so their first events share position 0x1C00 and
      // the two signs line up before they are joined.
      CArpeggioChunk* bottom = InsertArpeggioUndoable(nullptr, left.front(), 0);
      top->ConnectUndoable(nullptr, bottom);
      top->SetSpread(48);
    }
  }
  if (pedalProbe) {
    // A silent bar, C3 held by the pedal, a silent bar, C3 alone.
    for (int32_t b = songBars; b < bars; ++b) {
      CSystem* system = grid->GetSystem(b);
      // Counted from the first added bar, the second and fourth sound. After six song bars those
      // are columns 7 and 9.
      const bool sounding = (b - songBars) % 2 == 1;
      // Voice and right hand only rest here, leaving the left hand's note alone. It is written as
      // a quarter with rests after it, so the pedal can be heard to hold it past its written
      // length.
      Fill(system->GetMeasure(0), {{kWhole, {}}}, document.counter);
      Fill(system->GetMeasure(1), {{kWhole, {}}}, document.counter);
      if (sounding)
        Fill(system->GetMeasure(2), {{kQuarter, {0x8003}}, {kQuarter, {}}, {kHalf, {}}}, document.counter);
      else
        Fill(system->GetMeasure(2), {{kWhole, {}}}, document.counter);
      AddChord(system->GetMeasure(0), PositionOf(0, 1), sounding ? kC : kAm);
    }
    // Down at 0, ahead of the note, which as the first of three events stands at 28672 / 6 = 4778.
    // The other sounding bar gets no pedal marks.
    AddPedal(grid->GetSystem(PedalledBar())->GetMeasure(2), 1, 0);
    AddPedal(grid->GetSystem(PedalledBar())->GetMeasure(2), 0, 0x6C00);
  }
  // Runs over the added bars as well, after lyrics, chords and pedals are in.
  for (int32_t b = 0; b < bars; ++b) grid->GetSystem(b)->ComputeVerticalTimes();
  PaginatePart(*part, false);
}

SongScore::~SongScore() = default;

// These three rely on the row order fixed in the constructor: voice 0, right hand 1, left hand 2.
// They reach the staves through the part, so the grid must have been filled first.
CStaff* SongScore::Voice() const { return part->GetSystemManager()->GetStaff(0); }
CStaff* SongScore::Upper() const { return part->GetSystemManager()->GetStaff(1); }
CStaff* SongScore::Lower() const { return part->GetSystemManager()->GetStaff(2); }

}  // namespace cant::render::test
