// MIDI into notation: the score's grid, staves, clefs, tempo and measures from a song.
#include "midi/toscore/MidiScoreConverter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/ProgressJob.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "midi/toscore/MeasureFromMidi.h"
#include "midi/toscore/MidiQuantizer.h"
#include "midi/toscore/NoteEvents.h"
#include "render/LineDistances.h"
#include "render/PageLayout.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "render/TextDataDrawer.h"
#include "score/model/ClefChunk.h"
#include "score/model/DurationChunk.h"
#include "score/model/EventChunkClasses.h"
#include "score/spanning/LongChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/StemChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/SpanningBeamOperations.h"
#include "undo/UndoTransaction.h"

namespace {

// The bar columns spread over lines of at most `perLine` columns, as an engraver fills a
// line: a line takes the next bar as long as all its bars fit its width at their narrowest
// (each event beside the next with the room its own symbols and syllables take, and a little
// air), and then gives its width to its bars: each bar its natural width (what the justifier
// gave it: a bar of sixteenths under syllables keeps the room its syllables need) where they
// fit, else each bar squeezed by the same share of the room it has over its narrowest. A
// column that comes to open a line makes room for the line's clef and key as well.
void SpreadColumnsByContent(CPart& part, int32_t perLine) {
  part.Repaginate();
  CSystemManager* grid = part.GetSystemManager();
  const CSystemLayout* firstLine = part.FindLineByColumnIndex(0);
  const std::vector<CSystem*> columns = grid ? grid->GetSystems() : std::vector<CSystem*>{};
  bool oneWidth = firstLine != nullptr;
  for (int32_t p = 0; p < part.GetPageCount() && oneWidth; ++p)
    if (const CPageLayout* page = part.GetPage(p)) oneWidth = page->GetContentWidth() == firstLine->GetLineWidth();
  if (!oneWidth || columns.empty() || std::find(columns.begin(), columns.end(), nullptr) != columns.end()) {
    part.SpreadSystemsEvenly(nullptr, 0, 0x7fffffff, perLine);
    return;
  }
  const int32_t lineWidth = firstLine->GetLineWidth();
  const size_t most = size_t(std::max(perLine, 1));
  // What a line's first column holds before its notes: the first line's clef, key and time.
  const int64_t opening = columns[0]->GetLeadingSpace();
  int64_t inside = opening;
  for (CSystem* column : columns)
    if (const CSystemLayout* line = part.FindLineOfSystem(column); line && line->GetFirstSystem() != column) {
      inside = column->GetLeadingSpace();
      break;
    }
  // A column's own width is what the justifier gave it (its line may have stretched it for
  // show); its leading space is that of the place it now has in its line. Its narrowest keeps
  // a tenth more than its events' own room as air; without a measure of it, a column the
  // justifier had to widen (a quarter more than its events' room) may give up most of that.
  struct Widths {
    int64_t natural, narrowest;
  };
  std::vector<Widths> own(columns.size());
  for (size_t k = 0; k < columns.size(); ++k) {
    const CSystem* column = columns[k];
    const int64_t natural = std::max<int64_t>(int64_t{column->GetWidth()} - column->GetLeadingSpace(), 1);
    int64_t narrowest = natural;
    if (const int32_t measured = column->MeasureNarrowestWidth(); measured > 0)
      narrowest = std::min<int64_t>(natural, measured);
    else if (column->GetWidth() > CSystem::kDefaultWidth)
      narrowest = std::max<int64_t>(natural * 21 / 25, int64_t{CSystem::kDefaultWidth} - column->GetLeadingSpace());
    own[k] = {natural, std::max<int64_t>(narrowest, 1)};
  }
  const auto lead = [&](bool opens) { return opens ? opening : inside; };
  const auto usableOf = [&](size_t first) {
    return std::max<int64_t>(int64_t{lineWidth} - columns[first]->GetParam(1) - columns[first]->GetParam(2), 1);
  };
  // The lines: each takes the next column while all fit at their narrowest, `most` at most.
  struct Line {
    size_t first, end;
  };
  std::vector<Line> lines;
  for (size_t i = 0; i < columns.size();) {
    const int64_t usable = usableOf(i);
    size_t end = i;
    int64_t narrowest = 0;
    while (end < columns.size() && end - i < most) {
      const int64_t l = lead(end == i);
      if (end > i && narrowest + own[end].narrowest + l > usable) break;
      narrowest += own[end].narrowest + l;
      ++end;
    }
    lines.push_back({i, end});
    i = end;
  }
  // A last line of one or two bars joins the line above when they all fit it at their narrowest.
  if (lines.size() >= 2 && lines.back().end - lines.back().first <= 2 && lines.back().end - lines.back().first < most) {
    const Line& above = lines[lines.size() - 2];
    int64_t narrowest = 0;
    for (size_t k = above.first; k < lines.back().end; ++k) narrowest += own[k].narrowest + lead(k == above.first);
    if (narrowest <= usableOf(above.first)) {
      lines[lines.size() - 2].end = lines.back().end;
      lines.pop_back();
    }
  }
  std::vector<int32_t> widths(columns.size(), 0);
  for (const Line& line : lines) {
    const int64_t usable = usableOf(line.first);
    int64_t natural = 0, narrowest = 0;
    for (size_t k = line.first; k < line.end; ++k) {
      natural += own[k].natural + lead(k == line.first);
      narrowest += own[k].narrowest + lead(k == line.first);
    }
    // The last line, when the columns run out, is spread as a full line of average columns and
    // stands at that width: the rest of the line stays empty (its right indent), as it is not
    // stretched to the page's width.
    const bool ranOut = line.end == columns.size() && line.end - line.first < most;
    const int64_t count = int64_t(line.end - line.first);
    const int64_t full = ranOut ? std::max(natural, natural * int64_t(most) / count) : natural;
    // Natural widths stretched to the line, or squeezed towards the narrowest.
    double stretch = double(usable) / double(std::max<int64_t>(full, 1)), squeeze = 1.0;
    if (full > usable) {
      stretch = 1.0;
      squeeze = natural > narrowest ? std::max(0.0, double(usable - narrowest) / double(natural - narrowest)) : 0.0;
    }
    int64_t given = 0;
    for (size_t k = line.first; k < line.end; ++k) {
      const int64_t l = lead(k == line.first);
      const double shared = double(own[k].narrowest + l) + double(own[k].natural - own[k].narrowest) * squeeze;
      int64_t width = static_cast<int64_t>(shared * stretch);
      if (k + 1 == line.end && !ranOut) width = usable - given;  // the line filled to its end
      widths[k] = static_cast<int32_t>(std::max<int64_t>(width, 1));
      given += widths[k];
    }
    if (ranOut && given < usable)
      columns[line.first]->SetParam(2, columns[line.first]->GetParam(2) + static_cast<int32_t>(usable - given));
  }
  for (size_t k = 0; k < columns.size(); ++k) columns[k]->ResizeUndoable(nullptr, widths[k]);
  part.Repaginate();
}

std::atomic<MidiScoreColumnSpreader> g_spreader{+[](CPart& part, int32_t perLine) {
  SpreadColumnsByContent(part, perLine);
}};

constexpr int32_t kPercussionChannel = 9;

// The duration code of a time-signature denominator's note (2 a half, 4 a quarter ...).
int32_t DenominatorNoteValue(int32_t denominator) {
  int32_t code = 2;
  for (int32_t d = 1; d < denominator && code < 9; d <<= 1) ++code;
  return code;
}

// The track's instrument, else that of its first channel event.
CMidiInstrument* TrackInstrument(CMidiTrack& track) {
  if (CMidiInstrument* instrument = track.GetInstrument()) return instrument;
  for (CMidiMeasure* m = track.GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* event : m->GetEvents())
      if (auto* channel = dynamic_cast<CMidiEvent*>(event); channel && channel->GetInstrument())
        return channel->GetInstrument();
  return nullptr;
}

// Whether the track is a drum track: most of its notes play on the drum channel (a track
// that mixes channels, such as a format 0 song read without the split by channel, is judged
// by what it plays, not by which of its program changes comes first). A track without notes
// goes by its instrument.
bool PlaysDrums(CMidiTrack& track, const CMidiInstrument& instrument) {
  int64_t drums = 0, others = 0;
  for (CMidiMeasure* m = track.GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* event : m->GetEvents()) {
      if (event->GetStatus() != kMidiNoteOn) continue;
      auto* note = dynamic_cast<CMidiEvent*>(event);
      CMidiInstrument* played = note ? note->GetInstrument() : nullptr;
      if (!played) continue;
      (played->GetChannel() == kPercussionChannel ? drums : others) += 1;
    }
  if (drums == 0 && others == 0) return instrument.GetChannel() == kPercussionChannel;
  return drums > others;
}

// The ledger lines a key needs on a five-line staff in the treble or bass clef (0 on the
// staff), spelt on the letter at or below it.
int32_t LedgerLines(int32_t key, bool treble) {
  static constexpr int32_t kLetter[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
  const int32_t k = std::clamp(key, 0, 127);
  const int32_t step = k / 12 * 7 + kLetter[k % 12];
  const int32_t bottom = treble ? 37 : 25;  // E4 and G2
  const int32_t top = treble ? 45 : 33;     // F5 and A3
  return step < bottom ? (bottom - step) / 2 : step > top ? (step - top) / 2 : 0;
}

// The ledger lines a key needs above a five-line staff in the treble or bass clef.
int32_t LedgerLinesAbove(int32_t key, bool treble) {
  static constexpr int32_t kLetter[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
  const int32_t k = std::clamp(key, 0, 127);
  const int32_t step = k / 12 * 7 + kLetter[k % 12];
  const int32_t top = treble ? 45 : 33;
  return step > top ? (step - top) / 2 : 0;
}

// A bar of a staff for the clef choice: the keys its notes strike, and of those the keys of
// the upper voice (the highest note struck where two notes or more sound).
struct BarKeys {
  std::vector<int32_t> keys;
  std::vector<int32_t> upper;
};

// The clef of each bar of a staff (bars without notes included), as a musician writes a staff
// a reader can follow, decided over the whole staff at once. Each bar costs, in each clef, the
// ledger lines its notes need, a note on three lines or more much more than one on two (each
// line beyond two costs twelve), and in bass clef the upper voice's
// lines above the staff a quarter more (a melody above a bass staff reads better in treble).
// A clef change costs as much as a note on three ledger lines and one more line, and a changed
// clef that stays fewer than three bars costs much more again: the staff changes clef for a
// passage that reads better in the other, and for a bar or two only when its notes would stand
// far off the staff. The cheapest sequence of clefs is found over all bars (a change stands at
// a bar with notes). The same notes get the same clef wherever they stand: bars striking the
// same keys (two or more) are read in one clef, the one that costs the staff less. A staff that
// reads as well in either clef throughout takes the one its mean key asks for. A staff whose
// track is named for a hand (`leaning`: 0 a right hand, 1 a left hand or an organ's pedal, -1
// none) takes its hand's clef where the other reads no better by half a ledger line a note.
// Returns CClefChunk kinds.
std::vector<int32_t> ClefsOfBars(const std::vector<BarKeys>& bars, int32_t leaning) {
  // Costs in quarters of a ledger line: a note on l > 2 lines costs 2 + 12 (l - 2) lines (three
  // lines 14, four 26, six 50), so that a passage far off the staff takes the other
  // clef even for a bar or two; an upper-voice line above the bass staff a quarter more; a
  // change 8 lines; a run of one or two bars 25 lines more.
  constexpr int64_t kUnit = 4, kChange = 8 * kUnit, kShortRun = 25 * kUnit;
  constexpr int32_t kRun = 3;  // a clef kept for fewer bars is a short run
  constexpr int64_t kNever = std::numeric_limits<int64_t>::max() / 4;
  const size_t count = bars.size();
  const auto lineCost = [](int64_t lines) {
    return lines < 3 ? kUnit * lines : kUnit * (2 + 12 * (lines - 2));
  };
  std::vector<std::array<int64_t, 2>> cost(count, {0, 0});  // [bar][0 treble, 1 bass]
  int64_t keySum = 0, keyCount = 0;
  for (size_t i = 0; i < count; ++i) {
    for (int32_t key : bars[i].keys) {
      cost[i][0] += lineCost(LedgerLines(key, true));
      cost[i][1] += lineCost(LedgerLines(key, false));
      keySum += key;
      ++keyCount;
    }
    for (int32_t key : bars[i].upper) cost[i][1] += LedgerLinesAbove(key, false);
    if (leaning == 0 || leaning == 1) cost[i][1 - leaning] += int64_t(bars[i].keys.size()) * kUnit / 2;
  }
  // The cheapest clefs with bars pinned to a clef (-1: free); the total cost, or kNever.
  // States: clef, bars the clef has stood (1 to kRun), whether the staff has changed clef.
  struct State {
    int64_t cost = kNever;
    int8_t from = -1;  // the state of the bar before
  };
  const auto index = [](int32_t clef, int32_t run, int32_t changed) { return (clef * kRun + run - 1) * 2 + changed; };
  constexpr int32_t kStates = 2 * kRun * 2;
  std::vector<std::array<State, kStates>> table(count);
  const auto solve = [&](const std::vector<int8_t>& pinned, std::vector<int32_t>& clefs) -> int64_t {
    if (count == 0) return 0;
    const auto at = [&](size_t i, int32_t clef) { return pinned[i] >= 0 && pinned[i] != clef ? kNever : cost[i][clef]; };
    for (auto& row : table) row.fill(State{});
    for (int32_t clef = 0; clef < 2; ++clef)
      if (at(0, clef) < kNever) table[0][index(clef, 1, 0)] = {at(0, clef), -1};
    for (size_t i = 1; i < count; ++i)
      for (int32_t s = 0; s < kStates; ++s) {
        const State& here = table[i - 1][s];
        if (here.cost >= kNever) continue;
        const int32_t clef = s / 2 / kRun, run = s / 2 % kRun + 1, changed = s % 2;
        const auto offer = [&](int32_t to, int64_t value) {
          State& there = table[i][to];
          if (value < there.cost) there = {value, static_cast<int8_t>(s)};
        };
        if (const int64_t stay = at(i, clef); stay < kNever)
          offer(index(clef, std::min(run + 1, kRun), changed), here.cost + stay);
        // A change stands at a bar with notes.
        if (const int64_t other = at(i, 1 - clef); other < kNever && !bars[i].keys.empty())
          offer(index(1 - clef, 1, 1), here.cost + other + kChange + (changed && run < kRun ? kShortRun : 0));
      }
    int64_t best = kNever;
    int32_t last = -1;
    for (int32_t s = 0; s < kStates; ++s) {
      const State& end = table[count - 1][s];
      if (end.cost >= kNever) continue;
      const int64_t total = end.cost + (s % 2 && s / 2 % kRun + 1 < kRun ? kShortRun : 0);
      if (total < best) {
        best = total;
        last = s;
      }
    }
    if (last < 0) return kNever;
    clefs.assign(count, 0);
    for (size_t i = count; i-- > 0;) {
      clefs[i] = last / 2 / kRun;
      last = table[i][last].from;
    }
    return best;
  };
  std::vector<int8_t> pinned(count, -1);
  std::vector<int32_t> clefs;
  int64_t total = solve(pinned, clefs);
  // A tie between the clefs of a staff that never changes goes by the mean key.
  if (count > 0 && total < kNever) {
    std::vector<int32_t> other;
    std::vector<int8_t> all(count, static_cast<int8_t>(1 - clefs[0]));
    if (std::all_of(clefs.begin(), clefs.end(), [&](int32_t c) { return c == clefs[0]; }) &&
        solve(all, other) == total && keyCount > 0 && (keySum / keyCount >= 60) == (clefs[0] == 1))
      clefs = other;
  }
  // Bars of the same keys read in one clef: the largest group read in both first, each put
  // in the clef that costs the staff less.
  std::map<std::vector<int32_t>, std::vector<size_t>> groups;
  for (size_t i = 0; i < count; ++i)
    if (bars[i].keys.size() >= 2) {
      std::vector<int32_t> keys = bars[i].keys;
      std::sort(keys.begin(), keys.end());
      groups[std::move(keys)].push_back(i);
    }
  for (int32_t round = 0; round < 64 && total < kNever; ++round) {
    const std::vector<size_t>* mixed = nullptr;
    for (const auto& [keys, members] : groups) {
      bool both = false;
      for (size_t i : members) both |= clefs[i] != clefs[members.front()] && pinned[i] < 0;
      if (both && (!mixed || members.size() > mixed->size())) mixed = &members;
    }
    if (!mixed) break;
    int64_t best = kNever;
    std::vector<int32_t> bestClefs;
    std::vector<int8_t> bestPins;
    for (int8_t clef = 0; clef < 2; ++clef) {
      std::vector<int8_t> trial = pinned;
      for (size_t i : *mixed) trial[i] = clef;
      std::vector<int32_t> tried;
      if (const int64_t value = solve(trial, tried); value < best) {
        best = value;
        bestClefs = std::move(tried);
        bestPins = std::move(trial);
      }
    }
    if (best >= kNever) break;
    total = best;
    clefs = std::move(bestClefs);
    pinned = std::move(bestPins);
  }
  std::vector<int32_t> kinds(count, CClefChunk::kTreble);
  for (size_t i = 0; i < count && i < clefs.size(); ++i) kinds[i] = clefs[i] == 0 ? CClefChunk::kTreble : CClefChunk::kBass;
  return kinds;
}

int32_t BeatsPerMinute(const CMidiTempo& tempo) {
  const int32_t us = tempo.GetMicroseconds();
  return us > 0 ? 60000000 / us : 0;
}

// The part's grid made directly: the staves, then the columns with their measures and the
// barlines each shares with its neighbour.
void FillPartGrid(CPart& part, int32_t staves, int32_t columns, CUndoTransaction& transaction) {
  CSystemManager* grid = part.GetSystemManager();
  grid->SetOwnerAndSize(&part, 0, 0);
  for (int32_t s = 0; s < staves; ++s) grid->SetStaffAt(s, new CStaff(transaction.NewObjectId()));
  const std::vector<CStaff*> rows = grid->GetStaves();
  // The barlines belong to the part, as the loader links them.
  auto* left = new CBarlineChunk(transaction.NewObjectId(), &part, CBarlineChunk::kSingle);
  for (int32_t c = 0; c < columns; ++c) {
    auto* column = new CSystem(transaction.NewObjectId(), 0, grid, c);
    grid->SetSystemAt(c, column);
    column->InitMeasures(grid, rows, c, CSystem::kDefaultWidth);
    column->SetBarline(CSystem::kLeftSide, left, nullptr);
    auto* right = new CBarlineChunk(transaction.NewObjectId(), &part, CBarlineChunk::kSingle);
    column->SetBarline(CSystem::kRightSide, right, nullptr);
    left = right;
  }
  grid->RenumberBars();
}

// Whether any event of the staff carries a syllable.
bool IsSung(CStaff& staff) {
  for (CMeasure* measure : staff.GetMeasures()) {
    if (!measure) continue;
    std::vector<CVerticalEventChunk*> events;
    measure->CollectVerticalEvents(events);
    for (CVerticalEventChunk* e : events)
      if (e->CountNonEmptyVerses() > 0) return true;
  }
  return false;
}

// What a track's name tells of the instrument it is written for: the hand it plays (its
// last word "right", "RH", "links" ... or "pedal"), the name without that word, whether it
// names a keyboard instrument and whether it names another one (a guitar, a bass, strings, a
// voice ...). Read word by word, without regard to case.
struct InstrumentName {
  enum Hand { kNoHand, kRight, kLeft, kPedal };
  Hand hand = kNoHand;
  std::string stem;  // the words but the hand's, lower case, one blank between them
  bool keyboard = false;
  bool other = false;
};

InstrumentName ReadInstrumentName(const std::string& name) {
  std::vector<std::string> words;
  std::string word;
  for (size_t i = 0; i <= name.size(); ++i) {
    const unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : ' ';
    if (std::isalnum(c) || c >= 0x80) {
      word += static_cast<char>(std::tolower(c));
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  static const char* const kRight[] = {"right", "rechts", "rh", "r", "droite", "destra", "md"};
  static const char* const kLeft[] = {"left", "links", "lh", "l", "gauche", "sinistra", "mg"};
  static const char* const kPedal[] = {"pedal", "pedals", "ped", "pedale", "pedalier", "p\xC3\xA9" "dale"};
  static const char* const kHandWords[] = {"hand", "hands", "h", "main", "mano", "manual", "manuale"};
  static const char* const kKeyboard[] = {"piano", "pno", "pianoforte", "klavier", "clavier", "keyboard",
                                          "keyboards", "keys", "organ", "orgel", "orgue", "organo", "harpsichord",
                                          "cembalo", "clavecin", "clavinet", "clav", "rhodes", "epiano", "celesta"};
  // Words, and beginnings of words, that name instruments written without a brace.
  static const char* const kOtherWords[] = {"bass", "alt", "vox", "voc", "sax", "gtr", "vln", "vla", "vc", "cb",
                                            "tpt", "tbn", "fl", "ob", "cl", "hn", "perc", "lead", "pad"};
  static const char* const kOtherStarts[] = {
      "guitar", "gitarre", "guitare", "chitarra", "contrabass", "kontrabass", "string", "violin", "viola", "violon",
      "cello", "fiddle", "geige", "bratsche", "voice", "vocal", "voix", "stimme", "gesang", "sing", "choir", "chor",
      "soprano", "sopran", "alto", "tenor", "baritone", "bariton", "flute", "fl\xC3\xB6te", "piccolo", "oboe",
      "clarinet", "klarinette", "bassoon", "fagott", "horn", "trumpet", "trompete", "trombone", "posaune", "tuba",
      "saxophone", "harp", "harfe", "drum", "percussion", "timpani", "pauke", "banjo", "mandolin", "ukulele", "sitar",
      "harmonica", "accordion", "akkordeon", "brass", "wind", "woodwind", "ensemble", "orchestra", "synth"};
  const auto in = [](const std::string& w, const auto& list) {
    return std::any_of(std::begin(list), std::end(list), [&w](const char* entry) { return w == entry; });
  };
  const auto startsAny = [](const std::string& w, const auto& list) {
    return std::any_of(std::begin(list), std::end(list), [&w](const char* entry) { return w.rfind(entry, 0) == 0; });
  };
  InstrumentName reading;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (in(w, kRight) || in(w, kLeft) || in(w, kPedal)) {
      // A hand word counts as the last word, or before "hand" ("Right Hand", "RH"), or alone.
      reading.hand = in(w, kRight) ? InstrumentName::kRight : in(w, kLeft) ? InstrumentName::kLeft : InstrumentName::kPedal;
      continue;
    }
    if (in(w, kHandWords)) continue;
    reading.keyboard |= in(w, kKeyboard) || w.rfind("piano", 0) == 0 || w.rfind("organ", 0) == 0;
    reading.other |= in(w, kOtherWords) || startsAny(w, kOtherStarts) ||
                     (w.size() > 4 && w.compare(w.size() - 4, 4, "bass") == 0);
    reading.stem += (reading.stem.empty() ? "" : " ") + w;
  }
  // A keyboard named as such is one ("Piano Bass" is a piano's left hand).
  if (reading.keyboard) reading.other = false;
  return reading;
}

// The staves of one keyboard instrument under one brace, their barlines drawn through,
// whatever clefs they are read in. Neighbouring staves of keyboard programs (pianos 0-7,
// organs 16-23) whose track names name no other instrument are one instrument when they come
// from one track (a track split by its channels names each part as itself), when their tracks
// are named for the hands of one instrument ("Piano R" and "Piano L", "RH" and "LH", "right",
// "left" and "pedal"), or when they play one program on one channel as one instrument does and
// no one sings them; such an instrument takes up to three staves (a piano on three staves is
// braced over all three). An organ's pedal staff (named so, or the third of an organ's three)
// stands outside the hands' brace, its barlines drawn through with theirs. Then the remaining
// neighbouring staves of one keyboard program that no one sings are paired from the lowest staff
// up, so that a voice over a piano, sung without a program of its own, leaves the piano its two
// staves. A staff without notes takes no brace.
// `staves` holds the staves in their order with the tracks they were made from.
void BraceKeyboardStaves(const std::vector<std::pair<CMidiTrack*, CStaff*>>& staves) {
  constexpr uint32_t kBarlineMember = 1, kBarlineStart = 2, kBarlineEnd = 4;
  constexpr uint32_t kBraceMember = 256, kBraceStart = 512, kBraceEnd = 1024;
  struct Row {
    CStaff* staff;
    std::string name;
    InstrumentName reading;
    int32_t channel;
    int32_t program;  // the keyboard program, -1 for any other instrument and an empty staff
    bool sung;
    bool grouped = false;
  };
  std::vector<Row> rows;
  for (const auto& [track, staff] : staves) {
    if (!staff || !track) continue;
    CMidiInstrument* voice = staff->GetVoiceInstrument(0);
    const int32_t program = voice ? voice->GetProgram() : -1;
    InstrumentName reading = ReadInstrumentName(track->GetName());
    const bool keyboard = voice && voice->GetChannel() != kPercussionChannel && staff->HasVisibleMeasure() &&
                          !reading.other && ((program >= 0 && program <= 7) || (program >= 16 && program <= 23));
    CMidiInstrument* played = TrackInstrument(*track);
    rows.push_back({staff, track->GetName(), std::move(reading), played ? played->GetChannel() : -1,
                    keyboard ? program : -1, IsSung(*staff)});
  }
  const auto isOrgan = [&rows](size_t r) {
    return (rows[r].program >= 16 && rows[r].program <= 20) || rows[r].reading.stem.find("org") != std::string::npos;
  };
  // Whether the staves r and r + 1 are played by one instrument.
  const auto oneInstrument = [&rows](size_t r) {
    const Row &a = rows[r], &b = rows[r + 1];
    if (a.program < 0 || b.program < 0) return false;
    if (!a.name.empty() && a.name == b.name) return true;  // one track, or one instrument's tracks
    const InstrumentName &x = a.reading, &y = b.reading;
    if (x.hand != InstrumentName::kNoHand && y.hand != InstrumentName::kNoHand && x.hand <= y.hand && x.stem == y.stem)
      return true;  // the hands of one instrument, from the right down ("Piano RH", "Piano LH", "Piano LH 2")
    return a.program == b.program && a.channel == b.channel && !a.sung && !b.sung;
  };
  const auto group = [&](size_t first, size_t count) {
    // The organ's pedal: the staff named so, else the third of an organ's three.
    size_t braced = count;
    if (count >= 2 && rows[first + count - 1].reading.hand == InstrumentName::kPedal)
      braced = count - 1;
    else if (count == 3 && isOrgan(first))
      braced = 2;
    for (size_t k = 0; k < count; ++k) {
      uint32_t word = kBarlineMember | (k == 0 ? kBarlineStart : 0) | (k + 1 == count ? kBarlineEnd : 0);
      if (braced >= 2 && k < braced)
        word |= kBraceMember | (k == 0 ? kBraceStart : 0) | (k + 1 == braced ? kBraceEnd : 0);
      rows[first + k].staff->SetBracketingRaw(word);
      rows[first + k].grouped = true;
    }
  };
  for (size_t r = 0; r < rows.size();) {
    size_t end = r + 1;
    while (end < rows.size() && oneInstrument(end - 1)) ++end;
    // A run of more than three staves is taken three at a time when three are left, else two.
    for (size_t left = end - r; left >= 2;) {
      const size_t take = left == 3 ? 3 : 2;
      group(end - left, take);
      left -= take;
    }
    r = end;
  }
  for (size_t r = rows.size(); r-- > 1;) {
    const Row &a = rows[r - 1], &b = rows[r];
    if (!a.grouped && !b.grouped && a.program >= 0 && a.program == b.program && !a.sung && !b.sung) group(r - 1, 2);
  }
}

// A track that ends on a bar line has its end in a bar of its own; such trailing bars,
// holding nothing but ends of tracks at their start, make no column.
int32_t CountColumnsToConvert(CMidiPart& part) {
  int32_t count = part.GetSystemCount();
  for (CMidiSystem* system = part.GetLastSystem(); system && count > 1; system = system->GetPrevious()) {
    bool empty = true;
    for (size_t slot = 0; slot < system->GetSlotCount() && empty; ++slot) {
      CMidiMeasure* measure = system->GetMeasureAt(slot);
      if (!measure) continue;
      for (CMidiTrackEvent* event : measure->GetEvents())
        if (event->GetStatus() != kMidiMeta || event->GetSubType() != kMetaEndOfTrack || event->GetTime() != 0) {
          empty = false;
          break;
        }
    }
    if (!empty) break;
    --count;
  }
  return count;
}

bool IsLyricEvent(const CMidiTrackEvent* event) {
  return event->GetStatus() == kMidiMeta && event->GetSubType() == kMetaLyric;
}

bool HasLyricEvents(CMidiTrack& track) {
  for (CMidiMeasure* m = track.GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* event : m->GetEvents())
      if (IsLyricEvent(event)) return true;
  return false;
}

// Whether the track holds lyric syllables and no note (as a file writes each verse in a
// track of its own).
bool IsLyricOnlyTrack(CMidiTrack& track) {
  for (CMidiMeasure* m = track.GetFirstMeasure(); m; m = m->GetNext())
    for (CMidiTrackEvent* event : m->GetEvents())
      if (midi_toscore::AsNoteStart(event)) return false;
  return HasLyricEvents(track);
}

// The staff each lyric-only track is sung to: the one whose note onsets its syllables meet
// most often (the first such on a tie), else the first track with notes; `tracks.size()` for
// a track that is not lyric-only, or when no track has notes.
std::vector<size_t> LyricTrackTargets(const std::vector<CMidiTrack*>& tracks) {
  const size_t count = tracks.size();
  std::vector<size_t> targets(count, count);
  std::vector<std::vector<int32_t>> onsets(count);  // sorted note-start times, made when asked
  std::vector<char> lyricOnly(count, 0);
  for (size_t i = 0; i < count; ++i) lyricOnly[i] = IsLyricOnlyTrack(*tracks[i]);
  for (size_t i = 0; i < count; ++i) {
    if (!lyricOnly[i]) continue;
    std::vector<int32_t> times;
    for (CMidiMeasure* m = tracks[i]->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* event : m->GetEvents())
        if (IsLyricEvent(event)) times.push_back(event->GetAbsoluteTime());
    // A syllable written twice at one time is one syllable: it counts once.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    size_t bestMet = 0;
    for (size_t j = 0; j < count; ++j) {
      if (lyricOnly[j]) continue;
      std::vector<int32_t>& starts = onsets[j];
      if (starts.empty()) {
        for (CMidiMeasure* m = tracks[j]->GetFirstMeasure(); m; m = m->GetNext())
          for (CMidiTrackEvent* event : m->GetEvents())
            if (CMidiNote* note = midi_toscore::AsNoteStart(event); note && !note->GetTiePrevious())
              starts.push_back(note->GetAbsoluteTime());
        std::sort(starts.begin(), starts.end());
      }
      size_t met = 0;
      for (int32_t t : times) met += std::binary_search(starts.begin(), starts.end(), t) ? 1 : 0;
      if (met > bestMet) {
        bestMet = met;
        targets[i] = j;
      }
    }
    if (bestMet == 0)
      for (size_t j = 0; j < count && targets[i] == count; ++j)
        if (!lyricOnly[j] && !onsets[j].empty()) targets[i] = j;
  }
  return targets;
}

// The tracks of a part that are not its conductor track, and for each the index of the
// track it is sung to (`tracks.size()` for none): a lyric-only track sung to another track
// makes no staff of its own.
struct StaffTrackPlan {
  std::vector<CMidiTrack*> tracks;
  std::vector<size_t> lyricTargets;
  bool MakesStaff(size_t i) const { return i >= lyricTargets.size() || lyricTargets[i] >= tracks.size(); }
  int32_t StaffCount() const {
    int32_t count = 0;
    for (size_t i = 0; i < tracks.size(); ++i) count += MakesStaff(i) ? 1 : 0;
    return count;
  }
};

StaffTrackPlan PlanStaffTracks(CMidiPart& part) {
  StaffTrackPlan plan;
  for (int32_t t = 0; t < part.GetTrackCount(false); ++t)
    if (CMidiTrack* track = part.GetTrack(static_cast<size_t>(t)); track && !track->IsConductor())
      plan.tracks.push_back(track);
  plan.lyricTargets = LyricTrackTargets(plan.tracks);
  return plan;
}

// The syllables of lyric-only tracks become verses of the staff they are sung to, in track
// order: after the staff's own verses, when it has any, each track takes the next verses (one,
// or as many as it writes at one time). Syllables that meet no note start of the staff in their
// bar are left out, as a track's own are. The lyric-only track's own staff keeps none of them.
void AttachLyricTracks(const std::vector<std::pair<CMidiTrack*, CStaff*>>& staves, const std::vector<size_t>& targets) {
  const size_t count = staves.size();
  std::vector<int32_t> nextVerse(count, -1);
  for (size_t i = 0; i < count && i < targets.size(); ++i) {
    const size_t best = targets[i];
    if (best >= count || !staves[best].second) continue;
    if (nextVerse[best] < 0) nextVerse[best] = CountLyricVerses(*staves[best].first);
    const int32_t verse = nextVerse[best];
    const int32_t verses = CountLyricVerses(*staves[i].first);
    const bool wordEndsMarked = MarksWordEnds(*staves[i].first);
    const std::unordered_map<const CMidiTrackEvent*, std::string> marked =
        wordEndsMarked ? std::unordered_map<const CMidiTrackEvent*, std::string>{}
                       : MarkBareSyllables(*staves[i].first, verses > 1);
    nextVerse[best] += verses;
    if (verse > CVerticalEventChunk::kMaxVerse) continue;
    CStaff* staff = staves[best].second;
    int32_t column = 0;
    LyricTexts lyrics;
    for (CMidiMeasure* m = staves[i].first->GetFirstMeasure(); m; m = m->GetNext(), ++column) {
      CMeasure* measure = staff->GetMeasureAt(column);
      if (!measure) continue;
      lyrics.clear();
      const double length = std::max(m->GetLengthTicks(), 1);
      for (CMidiTrackEvent* event : m->GetEvents())
        if (IsLyricEvent(event))
          if (auto* text = dynamic_cast<CMidiMetaText*>(event)) {
            const auto found = marked.find(event);
            AddLyricText(lyrics, static_cast<double>(event->GetPlayedTime()) / length,
                         found != marked.end() ? found->second : text->GetText(), verses > 1);
          }
      if (!lyrics.empty()) PutVersesOnMeasure(*measure, lyrics, verse, wordEndsMarked);
    }
  }
}

// What a song holds, as one number: every event of every track with its time, kind and
// values. A song whose number is the one it had when a conversion prepared it is unedited.
uint64_t SongFingerprint(const CMidi& song) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](int64_t value) {
    for (int i = 0; i < 8; ++i) {
      h ^= uint64_t(value >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  };
  const auto mixText = [&mix](const std::string& text) {
    mix(int64_t(text.size()));
    for (char c : text) mix(c);
  };
  mix(song.GetDivision());
  mix(song.GetPartCount());
  for (int32_t p = 0; p < song.GetPartCount(); ++p) {
    const CMidiPart* part = song.GetPart(p);
    mix(part->GetTrackCount());
    for (int32_t t = 0; t < part->GetTrackCount(); ++t) {
      const CMidiTrack* track = part->GetTrack(t);
      mixText(track->GetName());
      for (const CMidiMeasure* m = track->GetFirstMeasure(); m; m = m->GetNext()) {
        mix(-1);
        for (const CMidiTrackEvent* e : m->GetEvents()) {
          mix(e->GetAbsoluteTime());
          mix(e->GetStatus());
          mix(e->GetSubType());
          if (const auto* note = dynamic_cast<const CMidiNote*>(e)) {
            mix(note->GetPitch());
            mix(note->GetVelocity());
            mix(note->GetDuration());
            mix(note->GetChannel());
          } else if (const auto* text = dynamic_cast<const CMidiMetaText*>(e)) {
            std::string value;
            text->GetText(value);
            mixText(value);
          } else {
            for (int32_t i = 0; i < e->GetMessageCount(); ++i) mix(e->GetShortMessage(i));
          }
        }
      }
    }
  }
  return h;
}

// The songs a conversion prepared in place, with their fingerprints then.
std::mutex g_preparedSongsMutex;
std::map<const CMidi*, uint64_t>& PreparedSongs() {
  static std::map<const CMidi*, uint64_t> songs;
  return songs;
}

bool UneditedSincePrepared(const CMidi& song) {
  std::lock_guard<std::mutex> lock(g_preparedSongsMutex);
  const auto found = PreparedSongs().find(&song);
  return found != PreparedSongs().end() && found->second == SongFingerprint(song);
}

}  // namespace

void SetMidiScoreColumnSpreader(MidiScoreColumnSpreader spreader) { g_spreader.store(spreader); }

bool SplitTracksOfSeveralChannels(CMidiPart& part) {
  constexpr int64_t kSplitSpread = 12;  // mean keys of the channels an octave apart
  if (!part.GetFirstSystem()) return false;
  CMidi* song = part.GetSong();
  bool split = false;
  for (size_t slot = 0; slot < static_cast<size_t>(part.GetTrackCount()); ++slot) {
    CMidiTrack* source = part.GetTrack(slot);
    if (!source || source->IsConductor()) continue;
    // The channels the track's notes play on and the mean key of each.
    bool used[16] = {};
    int64_t sum[16] = {}, count[16] = {};
    for (CMidiMeasure* m = source->GetFirstMeasure(); m; m = m->GetNext())
      for (CMidiTrackEvent* event : m->GetEvents())
        if (event->GetStatus() == kMidiNoteOn)
          if (auto* note = dynamic_cast<CMidiNote*>(event); note && note->GetInstrument()) {
            const size_t channel = static_cast<size_t>(note->GetInstrument()->GetChannel() & 0x0F);
            used[channel] = true;
            sum[channel] += note->GetPitch();
            ++count[channel];
          }
    // Channels that play in one register (a doubling, a second instrument in unison) share
    // a staff well; two hands an octave or more apart do not.
    int64_t low = 128, high = -1;
    for (size_t channel = 0; channel < 16; ++channel)
      if (count[channel] > 0) {
        low = std::min(low, sum[channel] / count[channel]);
        high = std::max(high, sum[channel] / count[channel]);
      }
    if (high - low < kSplitSpread) continue;
    std::vector<CMidiTrack*> table(16, nullptr);
    size_t next = slot + 1;
    bool first = true;
    for (size_t channel = 0; channel < 16; ++channel) {
      if (!used[channel]) continue;
      if (first) {  // the lowest channel stays in the track
        table[channel] = source;
        first = false;
        continue;
      }
      auto* track = new CMidiTrack(song ? song->NextObjectId() : 0, &part, false);
      part.InsertTrack(next++, track);
      for (CMidiSystem* s = part.GetFirstSystem(); s; s = s->GetNext())
        track->AppendMeasure(new CMidiMeasure(song ? song->NextObjectId() : 0), s);
      if (CMidiTrackEvent* end = source->GetEndOfTrack())
        track->SetEndOfTrack(end->GetAbsoluteTime());
      else
        track->SetEndOfTrack(part.GetLastSystem()->GetEndTicks());
      track->SetName(source->GetName());
      table[channel] = track;
    }
    if (next == slot + 1) continue;
    for (CMidiMeasure* m = source->GetFirstMeasure(); m; m = m->GetNext()) m->DistributeEvents(table, nullptr);
    slot = next - 1;
    split = true;
  }
  return split;
}

void PrepareMidiForConversion(CMidi& song, const MidiToScoreOptions& options) {
  CMidiQuantizer quantizer;
  quantizer.Init();
  quantizer.mode = options.lengthFix;
  const int32_t start = std::max(options.startGrid, 1);
  const int32_t duration = std::max(options.durationGrid, 1);
  quantizer.tolerance = std::max(std::min(start, duration) / 3, 1);
  quantizer.tuplets = options.tuplets;
  {
    // The song is not playing while it is prepared: lengths are set the short way.
    CMidiTrack::QuickLengthScope quick;
    if (options.lengthSource == 1)
      QuantizeSong(quantizer, &song, start, duration);
    else
      QuantizeSongEnds(quantizer, &song, start, duration);
    if (options.maxVoice < 1) EqualizeChordsInSong(quantizer, &song, true, duration);
  }
  if (!song.IsBuilt()) {
    song.BuildParts(options.splitByChannel);
    return;
  }
  // A song read already in tracks can still hold two hands in one track, each on its own
  // channel: one staff would average them into a clef that suits neither (a piano's chords
  // on ledger lines above a bass staff). Such a track is split into one track per channel.
  bool split = false;
  for (int32_t p = 0; p < song.GetPartCount(); ++p) split |= SplitTracksOfSeveralChannels(*song.GetPart(p));
  if (split) song.UpdateFirstTrackNumbers();
}

CMidiConversionSource::CMidiConversionSource(CMidi& song, const MidiToScoreOptions& options) : m_song(&song) {
  // A song an earlier conversion prepared and no one edited since is read again from its
  // bytes; a song edited since (in the MIDI editor) is converted as it now stands.
  if (song.IsPreparedForScore() && UneditedSincePrepared(song))
    if (const std::shared_ptr<const std::vector<uint8_t>> bytes = song.GetReadBytes()) {
      // A song of its own, outside the document: its instruments are its own too.
      auto instruments = std::make_unique<CMidiInstrumentList>(nullptr);
      auto copy = std::make_unique<CMidi>();
      copy->SetInstrumentList(instruments.get());
      instruments->SetCMidi(copy.get());
      CMidiFileReader reader("");
      if (reader.ReadBytes(copy.get(), bytes->data(), bytes->size())) {
        m_instruments = std::move(instruments);
        m_copy = std::move(copy);
        m_song = m_copy.get();
      }
    }
  PrepareMidiForConversion(*m_song, options);
  m_song->SetPreparedForScore(true);
}

CMidiConversionSource::~CMidiConversionSource() {
  const bool copy = m_copy != nullptr;
  // The song goes before the instruments its events name.
  m_copy.reset();
  // The song prepared in place is remembered as the conversion leaves it.
  if (!copy && m_song) {
    const uint64_t fingerprint = SongFingerprint(*m_song);
    std::lock_guard<std::mutex> lock(g_preparedSongsMutex);
    PreparedSongs()[m_song] = fingerprint;
  }
}

CMidiScoreConverter::CMidiScoreConverter(CMidi* source, const MidiScoreConversionContext& context)
    : m_source(source), m_context(context), m_measures(std::make_unique<CMidiMeasureConverter>(context.maxVoice)) {
  m_measures->SetDivideByBeats(context.divideByBeats);
  m_measures->SetRestsClearedAfterLayout(true);
  // The chunks and ties the conversion makes.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterEventChunkClasses();
    RegisterSpanningClasses();
    // The measures' beams are made through the staff's beam edits.
    if (!GetStaffBeamEdits()) InstallBeamOperations();
  });
}

CMidiScoreConverter::~CMidiScoreConverter() = default;

int CMidiScoreConverter::Run(CScore& score) {
  score.SetTitle("");
  score.SetComposer("");
  CProgressJob job([this, &score](CProgressJob& j) { return RunJob(&j, score); });
  job.SetTextId(kStrConverting);
  const int result = job.Run();
  m_report.cancelled = job.IsCancelled() || result == 0;
  return result;
}

int CMidiScoreConverter::RunJob(CProgressJob* job, CScore& score) {
  if (!m_source) return 0;
  const int32_t parts = m_source->GetPartCount();
  if (job) job->BeginSteps(std::max(parts, 1));
  CUndoTransaction transaction(nullptr, nullptr, score.GetIdCounter());
  for (int32_t p = 0; p < parts; ++p) {
    CMidiPart* midiPart = m_source->GetPart(p);
    auto* part = new CPart(transaction.NewObjectId());
    part->InitForBuild(&score);
    const int32_t staves = std::max(PlanStaffTracks(*midiPart).StaffCount(), 1);
    const int32_t columns = std::max(CountColumnsToConvert(*midiPart), 1);
    FillPartGrid(*part, staves, columns, transaction);
    score.InsertPartAt(0, part);
    if (!ConvertMidiPart(midiPart, part, &transaction, job)) {
      m_report.cancelled = true;
      return 0;
    }
    if (m_context.columnsPerLine > 0)
      if (MidiScoreColumnSpreader spreader = g_spreader.load()) spreader(*part, m_context.columnsPerLine);
    // Rests under beams and the staves of each line are placed where the lines finally put
    // the notes (the beams take their slopes from the spaced notes), and the lines fill the
    // pages again.
    if (IStaffServices* services = GetStaffServices())
      for (CStaff* staff : part->GetSystemManager()->GetStaves())
        if (staff) services->UpdateSpanningMarks(*staff);
    for (CStaff* staff : part->GetSystemManager()->GetStaves())
      for (CMeasure* measure : staff ? staff->GetMeasures() : std::vector<CMeasure*>{})
        if (measure) CMidiMeasureConverter::KeepRestsClearOfBeamsUndoable(*measure, &transaction);
    FitLineDistances(*part);
    part->Repaginate();
    // Ties and slurs take their shapes from the notes where the lines finally put them, as
    // they do when the saved score is loaded: the converted score and its reloaded copy agree.
    // Each staff's track-name record is made as loading makes it.
    if (IStaffServices* services = GetStaffServices())
      for (CStaff* staff : part->GetSystemManager()->GetStaves())
        if (staff) {
          services->UpdateSpanningMarks(*staff);
          services->UpdateTrackNameEvent(*staff, nullptr);
        }
    if (job) job->Step();
  }
  if (job) job->EndSteps();
  m_report.notesWithoutVoice = m_measures->GetNotesWithoutVoice();
  return 1;
}

CPart* CMidiScoreConverter::ConvertMidiPart(CMidiPart* midiPart, CPart* part, CUndoTransaction* transaction,
                                            CProgressJob* job) {
  CSystemManager* grid = part->GetSystemManager();
  const int32_t tracks = midiPart->GetTrackCount(false);
  if (job) job->BeginSteps(std::max(tracks, 1));
  // Bar columns.
  int32_t index = 0;
  for (CMidiSystem* system = midiPart->GetFirstSystem(); system; system = system->GetNext(), ++index) {
    CSystem* column = grid->GetSystem(index);
    if (!column) break;
    column->SetParam(1, index == 0 ? 6705 : 2133);
    column->SetParam(3, -1524);
    column->SetWidth(column->GetWidth());
    column->SetParam(0, 304);
    SetSystemFromMidi(system, column, transaction);
  }
  if (CSystem* last = grid->GetLastSystem())
    if (CBarlineChunk* barline = last->GetRightBarline()) barline->SetParam(CBarlineChunk::kParamKind, 3);
  // Staves. A lyric-only track sung to another track's staff gives its syllables to that
  // staff and makes none of its own.
  const StaffTrackPlan plan = PlanStaffTracks(*midiPart);
  int32_t row = 0;
  size_t next = 0;  // index of the track in the plan
  std::vector<std::pair<CMidiTrack*, CStaff*>> staves;
  for (int32_t t = 0; t < tracks; ++t) {
    CMidiTrack* track = midiPart->GetTrack(static_cast<size_t>(t));
    if (track && !track->IsConductor() && next < plan.tracks.size()) {
      const size_t i = next++;
      CStaff* staff = plan.MakesStaff(i) ? grid->GetStaff(row++) : nullptr;
      if (staff && !ConvertMidiTrack(track, staff, transaction, job, true)) {
        if (job) job->EndSteps();
        return nullptr;
      }
      staves.emplace_back(track, staff);
    }
    if (job) job->Step();
  }
  AttachLyricTracks(staves, plan.lyricTargets);
  BraceKeyboardStaves(staves);
  // Tempo marks from the song's tempo track.
  if (CMidiTrack* tempoTrack = m_source->GetTempoTrack()) {
    int32_t column = 0;
    for (CMidiMeasure* midi = tempoTrack->GetFirstMeasure(); midi; midi = midi->GetNext(), ++column) {
      CStaff* top = grid->GetStaff(0);
      CMeasure* target = top ? top->GetMeasureAt(column) : nullptr;
      if (target && !target->IsVisible()) target = target->GetMeasureBelow(true);
      if (!target) continue;
      CMidiSystem* system = midi->GetSystem();
      const double beat = system ? std::max(system->GetBeatTicks(), 1) : 1;
      const double length = std::max(midi->GetLengthTicks(), 1);
      const double units = 512.0 / std::max(system ? system->GetDenominator() : 4, 1);
      for (CMidiTrackEvent* event : midi->GetEvents()) {
        auto* tempo = dynamic_cast<CMidiTempo*>(event);
        if (!tempo) continue;
        const double beats = std::trunc(units * event->GetTime() / beat) / units;
        const int32_t position =
            std::clamp(static_cast<int32_t>(beat / length * beats * CMeasure::kBarEnd), 0, CMeasure::kBarEnd);
        auto* mark = new CTempoMarkChunk(transaction->NewObjectId());
        mark->SetPositionRaw(position);
        mark->SetTempo(4, 0, BeatsPerMinute(*tempo), true);
        if (!target->AddChunk(mark)) delete mark;
      }
    }
  }
  // Every column is timed and its events spaced by what stands beside their notes: the
  // first chord of a bar keeps room for its accidentals after the signatures. The lines are
  // laid out first, so that a column opening a line is spaced within what its clef, key and
  // time signature leave of it, not within its whole width.
  part->Repaginate();
  for (CSystem* column : grid->GetSystems()) column->RecomputeLayout(transaction);
  if (job) job->EndSteps();
  return part;
}

void CMidiScoreConverter::SetSystemFromMidi(CMidiSystem* system, CSystem* column, CUndoTransaction* transaction) {
  // A column whose bar has the signature in force at the column before it joins that
  // signature and records none of its own: a signature is written where it changes.
  CSystem* before = column->GetPrev();
  CTimeSignatureChunk* previous = before ? before->GetTimeSignature() : nullptr;
  if (!column->GetTimeSignature() && previous && previous->GetNumerator() == system->GetNumerator() &&
      previous->GetDenominator() == system->GetDenominator())
    previous->AddSystem(column, true);
  else
    column->SetTimeSignatureUndoable(transaction, system->GetNumerator(), system->GetDenominator());
  if (system->GetPrevious()) return;
  auto* tempo = dynamic_cast<CMidiTempo*>(m_source->FindTempoEventBefore(system->GetStartTicks() + 1));
  if (!tempo) return;
  CScore* score = column->GetScore();
  if (!score) return;
  // The denominator's note at the song's rate: a 6/8 song at 120 quarters is 240 eighths.
  const int32_t denominator = system->GetDenominator() > 0 ? system->GetDenominator() : 4;
  const int32_t value = DenominatorNoteValue(denominator);
  score->SetDefaultTempo(value, 0, ConvertTempoFromQuarters(BeatsPerMinute(*tempo), value, 0));
}

CStaff* CMidiScoreConverter::ConvertMidiTrack(CMidiTrack* track, CStaff* staff, CUndoTransaction* transaction,
                                              CProgressJob* job, bool lyrics) {
  const int32_t measureCount = track->GetMeasureCount();
  if (job) job->BeginSteps(std::max(measureCount, 1));
  bool percussion = false;
  int32_t transpose = 0;
  if (CMidiInstrument* instrument = TrackInstrument(*track)) {
    int32_t found = -1;
    CScore* score = staff->GetPart() ? staff->GetPart()->GetScore() : nullptr;
    if (score) {
      const CInstrumentTemplateTable& table = score->GetInstrumentTable();
      for (int32_t i = 0; i < table.GetCount() && found < 0; ++i)
        if (table.GetProgram(i) == instrument->GetCurrentProgram() && table.GetName(i) == track->GetName()) found = i;
    }
    if (PlaysDrums(*track, *instrument)) {
      for (int32_t v = 0; v < CStaff::kVoices; ++v) {
        CMidiInstrument* voice = staff->GetVoiceInstrument(v);
        voice->SetChannel(kPercussionChannel);
        voice->SetLocked(true);
      }
      percussion = true;
    }
    if (found < 0) {
      staff->SetNamesRaw(track->GetName(), track->GetName());
      for (int32_t v = 0; v < CStaff::kVoices; ++v) staff->GetVoiceInstrument(v)->SetProgram(instrument->GetCurrentProgram());
    } else {
      staff->ApplyTemplateUndoable(transaction, found);
      const InstrumentTemplate* entry = score->GetInstrumentTable().GetEntry(found);
      instrument->SetTranspose(entry ? entry->transpose : 0);
      transpose = instrument->GetTranspose();
    }
  }
  // Clefs from the notes of every bar, chosen over the whole staff.
  bool usedKeys[256] = {};
  staff->DisableClefChain();
  std::vector<CMeasure*> measures;  // the staff's bars, one a MIDI measure
  std::vector<BarKeys> keys;
  int32_t column = 0;
  for (CMidiMeasure* midi = track->GetFirstMeasure(); midi; midi = midi->GetNext(), ++column) {
    CMeasure* measure = staff->GetMeasureAt(column);
    if (!measure) continue;
    int32_t sum = 0, count = 0;
    midi->CollectNoteKeys(sum, count, usedKeys);
    BarKeys bar;
    std::vector<const CMidiNote*> notes;
    for (CMidiTrackEvent* event : midi->GetEvents())
      if (CMidiNote* note = midi_toscore::AsNoteStart(event)) {
        bar.keys.push_back(note->GetPitch() - transpose);
        notes.push_back(note);
      }
    // The upper voice: a note struck above every other note sounding then.
    for (const CMidiNote* note : notes) {
      const int32_t at = note->GetPlayedTime();
      int32_t sounding = 0;
      bool top = true;
      for (const CMidiNote* other : notes)
        if (other->GetPlayedTime() <= at && other->GetPlayedTime() + std::max(other->GetPlayedDuration(), 1) > at) {
          ++sounding;
          top &= other == note || other->GetPitch() < note->GetPitch();
        }
      if (sounding >= 2 && top) bar.upper.push_back(note->GetPitch() - transpose);
    }
    measures.push_back(measure);
    keys.push_back(std::move(bar));
  }
  if (CMeasure* opening = staff->GetMeasureAt(0)) {
    if (percussion) {
      opening->SetOpeningClefKindUndoable(transaction, CClefChunk::kPercussion);
    } else {
      const InstrumentName named = ReadInstrumentName(track->GetName());
      const int32_t leaning = named.hand == InstrumentName::kRight ? 0
                              : named.hand == InstrumentName::kNoHand ? -1
                                                                      : 1;
      const std::vector<int32_t> clefs = ClefsOfBars(keys, leaning);
      opening->SetOpeningClefKindUndoable(transaction, clefs.empty() ? CClefChunk::kTreble : clefs.front());
      for (size_t i = 1; i < clefs.size(); ++i)
        if (clefs[i] != clefs[i - 1]) measures[i]->SetOpeningClefKindUndoable(transaction, clefs[i]);
    }
  }
  staff->EnableClefChain();
  staff->UpdateClefChain();
  int32_t lines = 5;
  if (percussion) lines = staff->VoiceMap().AssignVoices(usedKeys);
  // Voices, then the measures.
  CMidiMeasureConverter& converter = *m_measures;
  converter.AssignTrackVoices(track);
  std::vector<MidiTiePair> pairs;
  column = 0;
  for (CMidiMeasure* midi = track->GetFirstMeasure(); midi; midi = midi->GetNext(), ++column) {
    if (CMeasure* measure = staff->GetMeasureAt(column)) {
      if (percussion) measure->SetLineCount(lines);
      converter.ConvertMeasureFromMidi(midi, measure, transaction,
                                       kMidiMeasureOptionsAll | (lyrics ? 0u : uint32_t(kMidiMeasureOptionNoLyrics)),
                                       transpose, pairs);
      converter.CollectCrossMeasureTiePairs(midi, pairs);
      if (job) {
        job->Step();
        if (job->IsCancelled()) {
          job->EndSteps();
          return nullptr;
        }
      }
    } else if (job) {
      job->Step();
    }
  }
  converter.TieCrossMeasurePairs(transaction, pairs, staff->GetPart());
  converter.ClearScoreNotes();
  if (staff->HasVisibleMeasure())
    for (CMeasure* measure : staff->GetMeasures())
      if (measure) measure->SetVisibleRaw(true);
  if (job) job->EndSteps();
  return staff;
}

int ConvertMidiSongToScore(CMidi& song, const MidiToScoreOptions& options, CScore& score,
                           MidiScoreConversionReport* report) {
  CMidiConversionSource source(song, options);
  MidiScoreConversionContext context;
  context.maxVoice = std::clamp(options.maxVoice, 0, 3);
  context.columnsPerLine = std::max(options.columnsPerLine, 0);
  context.divideByBeats = options.divideByBeats;
  CMidiScoreConverter converter(&source.Get(), context);
  const int result = converter.Run(score);
  if (report) *report = converter.GetReport();
  return result;
}
