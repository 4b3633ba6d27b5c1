#include "recog/locpage/ScoreAdapter.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <utility>

#include "recog/locpage/RecogScoreGrid.h"
#include "recog/text/WordDictionary.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/ClefChunk.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/PedalChunks.h"
#include "score/model/TextChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/model/TabulatureChunks.h"
#include "score/model/VerticalEventChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/PedalChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TieChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/PartPageImages.h"
#include "score/tree/PartTemplatesRecord.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "tools/GuchLibrary.h"

namespace cant::recog {

namespace {

void FillMeasure(CMeasure& m, const RecogMeasureData& d) {
  m.SetVisibleRaw(d.inUse);
  if (!d.inUse) return;
  if (d.lineSpacing > 0) m.SetSpacingUndoable(nullptr, d.spaceAbove, d.spaceBelow, d.lineSpacing);
  if (d.lineCount > 0 && d.lineCount != m.GetLineCount()) m.SetLineCount(d.lineCount);
  if (d.recogPage >= 0) {
    CPageRect r;
    r.Set(d.recogPage, d.recogRect.left, d.recogRect.top, d.recogRect.right, d.recogRect.bottom);
    m.SetRecogRectRaw(r);
  }
  if (d.measureRepeat) m.SetRepeatLast(true);
}

// The chord record as the chord libraries store it: root, bass, quality (4), extension (6),
// added text (10), grid, base fret, then 16 little-endian string entries.
CGuitarChunkData ChordFromRecord(const std::array<uint8_t, 56>& record) {
  CGuitarChunkData d;
  size_t at = 0;
  d.root = record[at++];
  d.bass = record[at++];
  const auto field = [&record, &at](auto& into) {
    for (char& ch : into) ch = static_cast<char>(record[at++]);
  };
  field(d.quality);
  field(d.extension);
  field(d.added);
  d.grid = record[at++];
  d.baseFret = record[at++];
  for (uint16_t& entry : d.strings) {
    entry = static_cast<uint16_t>(record[at] | (record[at + 1] << 8));
    at += 2;
  }
  return d;
}

// The note, with where it was recognised, joins its stem; null (the note deleted) when the
// stem refuses it.
CChunk* AttachNote(CDurationChunk& stem, CNoteBaseChunk* note, const RecogChunk& c, int pageBase) {
  if (c.hasPageRect)
    note->SetPageRect(c.pageIndex + pageBase, c.pageRect.left, c.pageRect.top, c.pageRect.right, c.pageRect.bottom);
  if (stem.AddNote(note)) return note;
  delete note;
  return nullptr;
}

// The events of a page score with their stems, notes and rests, in the order the builder
// made them (an owner always comes before what it holds). What a measure or an owner
// refuses is dropped with everything it would have held.
std::vector<CChunk*> AddEvents(CSystemManager& grid, const CRecogScoreGrid& page, int firstColumn, int pageBase,
                               std::atomic<uint32_t>& ids) {
  std::vector<CChunk*> made(page.chunks.size(), nullptr);
  for (size_t k = 0; k < page.chunks.size(); ++k) {
    const CRecogScoreGrid::Placed& p = page.chunks[k];
    const RecogChunk& c = p.chunk;
    CChunk* owner = p.owner >= 0 && static_cast<size_t>(p.owner) < k ? made[static_cast<size_t>(p.owner)] : nullptr;
    switch (c.kind) {
      case RecogChunkKind::VerticalEvent: {
        if (p.row < 0 || p.owner >= 0) break;
        CSystem* column = grid.GetSystem(firstColumn + p.column);
        CMeasure* m = column ? column->GetMeasure(p.row) : nullptr;
        if (!m) break;
        auto* event = new CVerticalEventChunk(++ids);
        event->SetPositionRaw(std::clamp(c.position, 0, 0x8000));
        if (c.grace) event->SetGrace(true);
        // Recognised texts are Windows-1252; the score's are UTF-8.
        for (const RecogLyric& l : c.lyrics)
          if (l.verse >= 0 && l.verse <= CVerticalEventChunk::kMaxVerse && !l.text.empty())
            event->SetLyric(l.verse,
                            CLyricSyllable(Windows1252ToUtf8(l.text), l.separator, static_cast<uint8_t>(l.verse)));
        if (m->AddChunk(event))
          made[k] = event;
        else
          delete event;
        break;
      }
      case RecogChunkKind::Stem:
      case RecogChunkKind::Rest: {
        auto* event = dynamic_cast<CVerticalEventChunk*>(owner);
        if (!event) break;
        CDurationChunk* chunk = nullptr;
        const int code = std::clamp(c.duration, 1, 10);
        const int dots = std::clamp(c.dots, 0, 3);
        if (c.kind == RecogChunkKind::Stem) {
          chunk = new CStemChunk(++ids, code, dots);
        } else {
          auto* rest = new CRestChunk(++ids, code, dots);
          rest->SetPositionWord(static_cast<uint32_t>(c.restPosition));
          // Where it was recognised: what the clean-up's joining of close events measures
          // (a rest without it would stand at the page's left edge, under every event).
          if (c.hasPageRect)
            rest->SetPageRect(c.pageIndex + pageBase, c.pageRect.left, c.pageRect.right, c.pageRect.top,
                              c.pageRect.bottom);
          chunk = rest;
        }
        int32_t voice = -1;
        if (!event->AddVoice(chunk, voice)) {
          delete chunk;
          break;
        }
        made[k] = chunk;
        if (auto* stem = dynamic_cast<CStemChunk*>(chunk)) {
          // The length the builder measured on the page, signed with the stem's direction.
          stem->SetStoredLength(p.stemLength);
          if (c.beamSide == 0 || c.beamSide == 1) stem->SetProperty(5, c.beamSide);
          if (c.articulations != std::array<uint8_t, 9>{}) {
            CStemArticulations record = stem->GetArticulations();
            std::copy(c.articulations.begin(), c.articulations.end(), record.bytes.begin());
            stem->SetArticulations(record);
          }
        }
        if (c.fermata == -1 || c.fermata == 1) chunk->SetFermata(c.fermata);
        break;
      }
      case RecogChunkKind::Note: {
        auto* stem = dynamic_cast<CStemChunk*>(owner);
        if (!stem) break;
        const int accidental = c.accidental == 255 ? 0 : c.accidental;
        made[k] = AttachNote(*stem, new CNoteChunk(++ids, static_cast<uint32_t>(c.pitch), accidental), c, pageBase);
        break;
      }
      case RecogChunkKind::TabStem: {
        auto* event = dynamic_cast<CVerticalEventChunk*>(owner);
        if (!event) break;
        auto* stem = new CTabulatureStemChunk(++ids, std::clamp(c.duration, 1, 9), std::clamp(c.dots, 0, 3));
        int32_t voice = -1;
        if (event->AddVoice(stem, voice))
          made[k] = stem;
        else
          delete stem;
        break;
      }
      case RecogChunkKind::Arpeggio: {
        auto* event = dynamic_cast<CVerticalEventChunk*>(owner);
        if (!event || event->GetArpeggio()) break;
        auto* arpeggio = new CArpeggioChunk(++ids, 0);
        arpeggio->SetRange(c.value, c.count);
        arpeggio->SetVerticalEvent(event);
        if (c.linked >= 0 && c.linked < static_cast<int>(k))
          if (auto* above = dynamic_cast<CArpeggioChunk*>(made[static_cast<size_t>(c.linked)]))
            above->SetLinkedBelow(arpeggio, true);
        made[k] = arpeggio;
        break;
      }
      case RecogChunkKind::TabNote: {
        auto* stem = dynamic_cast<CTabulatureStemChunk*>(owner);
        if (!stem || c.count < 0 || stem->HasNoteOnString(c.count)) break;
        auto* note = new CTabulatureNoteChunk(++ids);
        note->SetProperty(CTabulatureNoteChunk::kString, c.count);
        note->SetProperty(CTabulatureNoteChunk::kFret, std::clamp(c.value, 0, CTabulatureNoteChunk::kMaxFret));
        made[k] = AttachNote(*stem, note, c, pageBase);
        break;
      }
      default:
        break;
    }
  }
  return made;
}

CMeasure* MeasureOf(CSystemManager& grid, int firstColumn, const RecogSpanAnchor& a) {
  if (a.column < 0 || a.row < 0) return nullptr;
  CSystem* column = grid.GetSystem(firstColumn + a.column);
  return column ? column->GetMeasure(a.row) : nullptr;
}

// Anchors the mark at both ends; false (nothing attached) when a measure is missing.
bool Anchor(CSystemManager& grid, int firstColumn, const RecogSpan& span, CLongChunkData& mark,
            std::atomic<uint32_t>& ids) {
  CMeasure* from = MeasureOf(grid, firstColumn, span.start);
  CMeasure* to = MeasureOf(grid, firstColumn, span.end);
  if (!from || !to) return false;
  auto* start = new CLongChunkEnd(++ids, mark.GetStartAnchorTag());
  start->SetPositionRaw(span.start.position);
  auto* end = new CLongChunkEnd(++ids, mark.GetEndAnchorTag());
  end->SetPositionRaw(span.end.position);
  mark.AttachEnd(start);
  mark.AttachEnd(end);
  if (!from->AddChunk(start)) delete start;
  if (!to->AddChunk(end)) delete end;
  return true;
}

// The spanning marks of a page: slurs, ties, tuplets, octave lines, beams, hairpins, written
// crescendos, accelerandos, trills and pedal lines.
// Ties waiting for their end note, by staff row: the note and its step.
using OpenTies = std::map<int, std::pair<CNoteChunk*, int>>;

void AddSpans(CSystemManager& grid, const CRecogScoreGrid& page, int firstColumn, const std::vector<CChunk*>& made,
              OpenTies& openTies, std::atomic<uint32_t>& ids) {
  const auto chunkAt = [&made](int k) -> CChunk* {
    return k >= 0 && static_cast<size_t>(k) < made.size() ? made[static_cast<size_t>(k)] : nullptr;
  };
  for (const RecogSpan& span : page.spans) {
    CStaff* staff = span.row >= 0 ? grid.GetStaff(span.row) : nullptr;
    if (!staff) continue;
    switch (span.kind) {
      case RecogSpanKind::Slur:
      case RecogSpanKind::Tuplet:
      case RecogSpanKind::Ottava: {
        if (!MeasureOf(grid, firstColumn, span.start) || !MeasureOf(grid, firstColumn, span.end)) break;
        CLongChunkData* mark = nullptr;
        if (span.kind == RecogSpanKind::Slur) {
          auto* slur = new CSlurChunkData(++ids);
          const auto& a = span.arc;
          slur->SetPointRaw(0, slur->GetPoint(0).x, a[0]);
          slur->SetPointRaw(1, a[1], a[2]);
          slur->SetPointRaw(2, a[3], a[4]);
          slur->SetPointRaw(3, slur->GetPoint(3).x, a[5]);
          mark = slur;
        } else if (span.kind == RecogSpanKind::Tuplet) {
          auto* tuplet = new CTupletChunkData(++ids);
          tuplet->SetFromNumber(span.value);
          if (span.hasParams) {
            tuplet->SetParam(0, static_cast<uint32_t>(span.params[0]));
            tuplet->SetParam(1, static_cast<uint32_t>(span.params[1]));
          }
          mark = tuplet;
        } else {
          mark = new CAll8ChunkData(++ids, span.value == CAll8ChunkData::kAlta ? CAll8ChunkData::kAlta
                                                                              : CAll8ChunkData::kBassa);
        }
        mark->SetStaff(staff);
        Anchor(grid, firstColumn, span, *mark, ids);
        if (span.hasBasePitch) mark->SetBasePitchEx(static_cast<uint32_t>(span.basePitch));
        // The stems between the anchors learn of the mark: an octave line moves their keys.
        mark->CollectCoveredStems();
        break;
      }
      case RecogSpanKind::Hairpin:
      case RecogSpanKind::Crescendo:
      case RecogSpanKind::Accelerando:
      case RecogSpanKind::Trill: {
        if (!MeasureOf(grid, firstColumn, span.start) || !MeasureOf(grid, firstColumn, span.end)) break;
        CLongChunkData* mark = nullptr;
        if (span.kind == RecogSpanKind::Hairpin) mark = new CHairpinChunkData(++ids, span.value);
        else if (span.kind == RecogSpanKind::Crescendo) mark = new CCrescendoChunkData(++ids, span.value);
        else if (span.kind == RecogSpanKind::Accelerando) mark = new CAccelerandoChunkData(++ids, span.value);
        else mark = new CTrillChunkData(++ids);
        mark->SetStaff(staff);
        Anchor(grid, firstColumn, span, *mark, ids);
        if (span.hasBasePitch) mark->SetBasePitchEx(static_cast<uint32_t>(span.basePitch));
        mark->CollectCoveredStems();
        break;
      }
      case RecogSpanKind::PedalLine: {
        std::vector<std::pair<CMeasure*, int>> steps;
        for (const RecogSpanAnchor& a : span.steps)
          if (CMeasure* bar = MeasureOf(grid, firstColumn, a)) steps.push_back({bar, a.position});
        if (steps.empty()) break;
        auto* pedal = new CLongPedalChunkData(++ids, span.value == CLongPedalChunkData::kPlainLine
                                                         ? CLongPedalChunkData::kPlainLine
                                                         : CLongPedalChunkData::kWithChanges);
        pedal->SetStaff(staff);
        if (span.hasBasePitch) pedal->SetBasePitchEx(static_cast<uint32_t>(span.basePitch));
        if (span.property0 != 0) pedal->SetProperty0(span.property0);
        for (const auto& [bar, position] : steps) {
          auto* step = new CLongPedalStepChunk(++ids);
          step->SetPositionRaw(position);
          if (!bar->AddChunk(step)) {
            delete step;
            continue;
          }
          pedal->AddStep(step);
        }
        break;
      }
      case RecogSpanKind::Tie: {
        // The score keeps no tie without both notes: a tie into the next system waits for
        // the tie out of the previous system that continues it on the same pitch.
        auto* from = dynamic_cast<CNoteChunk*>(chunkAt(span.startNote));
        auto* to = dynamic_cast<CNoteChunk*>(chunkAt(span.endNote));
        const auto pitchOf = [&page](int k) { return page.chunks[static_cast<size_t>(k)].chunk.pitch; };
        if (from && !to) {
          openTies[span.row] = {from, pitchOf(span.startNote) & 0xFFFF};
          break;
        }
        if (!from && to) {
          auto it = openTies.find(span.row);
          if (it == openTies.end() || it->second.second != (pitchOf(span.endNote) & 0xFFFF)) break;
          from = it->second.first;
          openTies.erase(it);
        }
        if (!from || !to) break;
        auto* tie = new CTieChunkData(++ids);
        tie->SetStaff(staff);
        tie->SetNote(0, from);
        tie->SetNote(1, to);
        tie->SetProperty(CTieChunkData::kPropertyBelow, span.value);
        break;
      }
      case RecogSpanKind::Beam: {
        CBeamChunkData* beam = CBeamChunkData::Create(nullptr, staff, &ids);
        if (!beam) break;
        beam->SetStartPitchEx(static_cast<uint32_t>(span.startPitch));
        beam->SetEndPitchEx(static_cast<uint32_t>(span.endPitch));
        for (int k : span.stems)
          if (auto* stem = dynamic_cast<CDurationChunk*>(chunkAt(k))) beam->AddAssociated(stem);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

namespace {

// The part of one page score, in a score of its own, as the page's builder left it: its
// bar columns with their shared barlines, a staff row per row of the page, the measures with
// what recognition measured, the clefs, events and marks. `pageBase` counts the pages of the
// parts before (note rectangles and templates), `measurePageBase` what the measures' page
// indices start from before the join adds the part's image count.
// A recognised chord symbol from the library. A chord name read as text takes the
// library's diagram of that name (none when the library has no such chord); a diagram read
// without a name takes the name of the library chord of its shape, spelt with sharps or flats
// as the key in force at its measure has them.
void ApplyChordLibrary(CGuitarChordChunk& chord, const CGuchLibrary& library, bool lookUp, const CMeasure& measure) {
  if (lookUp) {
    const int32_t found = library.FindChord(&chord, 0);
    if (found < 0 || library.GetChord(found, chord) < 0) chord.ClearGrid();
    return;
  }
  if (chord.GetData().root != 0) return;
  const CKeySignatureChunk* key = nullptr;
  for (const CMeasure* m = &measure; m && !key; m = m->GetPrevInStaff()) key = m->GetKeySignature();
  const int32_t kind = key ? key->GetAccidentalKind() : 0;
  chord.NameFromLibrary(library, kind == 128, kind == 32);
}

CPart* BuildPagePart(CScore& pageScore, const CRecogScoreGrid& g, int pageBase, int measurePageBase,
                     OpenTies& openTies, std::atomic<uint32_t>& ids, const CGuchLibrary* chords) {
  auto* part = new CPart(++ids);
  part->InitForBuild(&pageScore);
  pageScore.AddPart(part);
  CSystemManager* grid = part->GetSystemManager();
  grid->SetIdCounter(&ids);
  grid->SetOwnerAndSize(part, 0, 0);
  const size_t rows = g.rows.size();
  for (size_t r = 0; r < rows; ++r) grid->SetStaffAt(static_cast<int32_t>(r), new CStaff(++ids));
  const std::vector<CStaff*> staves = grid->GetStaves();

  CBarlineChunk* left = nullptr;
  int32_t index = 0;
  for (const CRecogScoreGrid::Column& col : g.columns) {
    auto* column = new CSystem(++ids, 0, grid, index);
    grid->SetSystemAt(index, column);
    column->InitMeasures(grid, staves, index, col.width > 0 ? col.width : CSystem::kDefaultWidth);
    if (!left) left = new CBarlineChunk(++ids, part, CBarlineChunk::kSingle);
    column->SetBarline(CSystem::kLeftSide, left, nullptr);
    auto* right = new CBarlineChunk(++ids, part, CBarlineChunk::kSingle);
    column->SetBarline(CSystem::kRightSide, right, nullptr);
    left = right;
    for (int k = 0; k < 5; ++k) column->SetParam(k, col.params[k]);
    column->SetMultiRestCount(std::max(1, col.multiRest));
    for (size_t r = 0; r < rows; ++r) {
      CMeasure* m = column->GetMeasure(static_cast<int32_t>(r));
      if (!m) continue;
      if (r < col.measures.size()) {
        RecogMeasureData d = col.measures[r];
        if (d.recogPage >= 0) d.recogPage += measurePageBase;
        FillMeasure(*m, d);
      } else {
        m->SetVisibleRaw(false);
      }
    }
    ++index;
  }
  // Endings: the barline where one starts carries its numbers (0xff: not read), the barline
  // where one ends its end.
  const auto barlineAt = [&](int column, bool right) -> CBarlineChunk* {
    const CSystem* c = grid->GetSystem(column);
    return c ? (right ? c->GetRightBarline() : c->GetLeftBarline()) : nullptr;
  };
  for (const auto& [at, numbers] : g.endings)
    if (CBarlineChunk* b = barlineAt(at.first, at.second)) b->SetEndingNumbersRaw(static_cast<uint32_t>(numbers) & 0xff);
  for (const auto& [column, right] : g.endingEnds)
    if (CBarlineChunk* b = barlineAt(column, right)) b->SetEndingEndRaw(true);
  // Clefs, at their positions in their measures (the other objects come with their
  // recognisers). Fresh ids in page order: the part is the same whatever thread recognised
  // which page.
  // A change the builder found close after a bar's opening signs that no event of the bar
  // comes before is the clef the bar begins with: it replaces the clef at the bar's start.
  std::map<std::pair<int, int>, int> firstEvent;  // (column, row): the first event's position
  for (const CRecogScoreGrid::Placed& p : g.chunks) {
    if (p.chunk.kind != RecogChunkKind::VerticalEvent || p.row < 0) continue;
    const auto [it, added] = firstEvent.emplace(std::make_pair(p.column, p.row), p.chunk.position);
    if (!added) it->second = std::min(it->second, p.chunk.position);
  }
  const auto opensBar = [&firstEvent](const CRecogScoreGrid::Placed& p) {
    if (p.chunk.kind != RecogChunkKind::Clef || p.row < 0 || p.owner >= 0 || !p.chunk.nearBarStart) return false;
    const auto it = firstEvent.find({p.column, p.row});
    return it != firstEvent.end() && p.chunk.position < it->second;
  };
  std::set<std::pair<int, int>> opened;
  for (const CRecogScoreGrid::Placed& p : g.chunks)
    if (opensBar(p)) opened.emplace(p.column, p.row);
  for (const CRecogScoreGrid::Placed& p : g.chunks) {
    if (p.chunk.kind != RecogChunkKind::Clef || p.row < 0 || p.owner >= 0) continue;
    CSystem* column = grid->GetSystem(p.column);
    CMeasure* m = column ? column->GetMeasure(p.row) : nullptr;
    if (!m) continue;
    const bool opens = opensBar(p);
    if (!opens && p.chunk.position <= 0 && opened.count({p.column, p.row})) continue;
    auto* clef = new CClefChunk(++ids, std::clamp(p.chunk.value & 0x7F, 1, 11));
    clef->SetPositionRaw(opens ? 0 : p.chunk.position);
    if (!m->AddChunk(clef)) delete clef;
  }
  // Key signatures where a staff's bar begins one (the staff's key chain carries each to the
  // bars after it), and time signatures where a bar column begins one (each runs to the next).
  for (const CRecogScoreGrid::Placed& p : g.chunks) {
    if (p.owner >= 0) continue;
    CSystem* column = grid->GetSystem(p.column);
    if (!column) continue;
    if (p.chunk.kind == RecogChunkKind::KeySignature && p.row >= 0) {
      if (CMeasure* m = column->GetMeasure(p.row))
        DoChangeKeySignature(DoInsertKeySignature(m, ++ids), std::clamp(p.chunk.count, 0, 7), p.chunk.value, true);
    } else if (p.chunk.kind == RecogChunkKind::TimeSignature && p.row < 0) {
      DoSetTimeSignature(DoInsertTimeSignatureRun(column, ++ids), p.chunk.count, p.chunk.denominator, true);
    }
  }
  // Pedal marks, dynamics and texts at their positions and placements.
  for (const CRecogScoreGrid::Placed& p : g.chunks) {
    if (p.row < 0 || p.owner >= 0) continue;
    const RecogChunk& c = p.chunk;
    CMeasureSimplePosChunk* mark = nullptr;
    if (c.kind == RecogChunkKind::Pedal) {
      mark = new CPedalChunk(++ids, c.value == 1 ? 1 : 0);
    } else if (c.kind == RecogChunkKind::Dynamics) {
      mark = new CDynaSymbolChunk(++ids, c.value);
    } else if (c.kind == RecogChunkKind::Text) {
      auto* text = new CTextChunk(++ids);
      // One line per line of the recognised text (Windows-1252, the score's UTF-8), in the
      // default style.
      const std::string read = Windows1252ToUtf8(c.text);
      size_t from = 0;
      size_t end = read.find('\n');
      CTextLines lines(read.substr(0, end), 0);
      while (end != std::string::npos) {
        from = end + 1;
        end = read.find('\n', from);
        lines.AppendLine(read.substr(from, end == std::string::npos ? std::string::npos : end - from));
      }
      text->SetLines(lines);
      mark = text;
    } else if (c.kind == RecogChunkKind::GuitarChord) {
      // Without a chord library the chord keeps the record as read.
      auto* chord = new CGuitarChordChunk(++ids);
      chord->SetData(ChordFromRecord(c.chord));
      chord->SetAppearanceOverride(c.value);
      mark = chord;
    } else {
      continue;
    }
    CSystem* column = grid->GetSystem(p.column);
    CMeasure* m = column ? column->GetMeasure(p.row) : nullptr;
    if (!m) {
      delete mark;
      continue;
    }
    if (auto* chord = dynamic_cast<CGuitarChordChunk*>(mark); chord && chords)
      ApplyChordLibrary(*chord, *chords, c.lookUp, *m);
    mark->SetPositionRaw(std::clamp(c.position, 0, 0x8000));
    if (c.hasPlacement) mark->SetPlacementRaw(static_cast<uint32_t>(c.placement));
    if (!m->AddChunk(mark)) delete mark;
  }
  const std::vector<CChunk*> made = AddEvents(*grid, g, 0, pageBase, ids);
  AddSpans(*grid, g, 0, made, openTies, ids);
  grid->RenumberBars();

  // Each scanned page's format (its size and the margins the builder measured around its
  // systems) becomes a recognised page template, and the part lays its pages out page for
  // page like the scanned ones: the systems' spacing was measured to fill exactly that page.
  PartTemplatesRecord templates = part->GetPageTemplates();
  int number = pageBase;
  for (const RecogPageTemplate& page : g.pages) {
    PageTemplateRecord t;
    t.width = page.width;
    t.height = page.height;
    t.topMargin = page.topMargin;
    t.bottomMargin = page.bottomMargin;
    t.leftMargin = page.leftMargin;
    t.rightMargin = page.rightMargin;
    t.name = "Recognized page " + std::to_string(++number);
    templates.recognized.push_back(t);
  }
  if (!templates.recognized.empty()) {
    templates.mode = 0;
    part->SetPageTemplates(templates);
  }
  return part;
}

void CollectMeasures(const CSystemManager& grid, std::set<const CMeasure*>& into) {
  for (int32_t c = 0; c < grid.GetSystemCount(); ++c)
    if (const CSystem* column = grid.GetSystem(c))
      for (const CMeasure* m : column->GetMeasures())
        if (m) into.insert(m);
}

}  // namespace

CPart* AddRecognizedPart(CScore& score, const std::vector<const CRecogScoreGrid*>& pages,
                         std::atomic<uint32_t>& ids, bool fromBottom, const CGuchLibrary* chords) {
  CPart* part = AppendRecognizedPart(score, pages, ids, fromBottom, chords);
  if (!part) return nullptr;
  // The recognised score's clean-up: courtesy columns, ending numbers, staff templates and
  // names, redundant clefs; and it is marked as laid out like its scanned pages.
  score.FinishRecognizedScore(nullptr);
  score.SetParamUndoable(nullptr, 0, true);
  return part;
}

CPart* AppendRecognizedPart(CScore& score, const std::vector<const CRecogScoreGrid*>& pages,
                            std::atomic<uint32_t>& ids, bool fromBottom, const CGuchLibrary* chords) {
  if (std::none_of(pages.begin(), pages.end(), [](const CRecogScoreGrid* g) { return g && g->hasPart; }))
    return nullptr;
  // Every page becomes a part of its own, which then joins the part of the pages before
  // (staves paired from the top, or from the bottom); the first page's part is a new part of
  // the score.
  int pageBase = 0;
  bool first = true;
  OpenTies openTies;
  // The scanned page of each page of the part (its slot, file and page from 0).
  struct ScannedPage {
    int slot;
    std::string path;
    int page;
  };
  std::vector<ScannedPage> scanned;
  for (const CRecogScoreGrid* g : pages) {
    if (!g || !g->hasPart) continue;
    for (const CRecogScoreGrid::PageImage& image : g->images)
      if (!image.path.empty() && image.pageNumber > 0)
        scanned.push_back({pageBase + image.pageIndex, image.path, int(image.pageNumber) - 1});
    CPart* target = first ? nullptr : score.GetPart(score.GetPartCount() - 1);
    const int images = target ? target->GetPageImages().GetCount() : 0;
    CScore pageScore;
    CPart* pagePart =
        BuildPagePart(pageScore, *g, pageBase, std::max(0, pageBase - images), openTies, ids, chords);
    // The join fills the rows a page lacks with empty bars: they stay hidden, like the rows
    // of a page with fewer staves than the part.
    std::set<const CMeasure*> built;
    if (target && target->GetSystemManager()) CollectMeasures(*target->GetSystemManager(), built);
    if (pagePart->GetSystemManager()) CollectMeasures(*pagePart->GetSystemManager(), built);
    score.MergeRecognizedScore(pageScore, first, fromBottom);
    if (!first) {
      CPart* joined = score.GetPart(score.GetPartCount() - 1);
      CSystemManager* grid = joined ? joined->GetSystemManager() : nullptr;
      for (int32_t c = 0; grid && c < grid->GetSystemCount(); ++c)
        if (CSystem* column = grid->GetSystem(c))
          for (CMeasure* m : column->GetMeasures())
            if (m && !built.count(m)) m->SetVisibleRaw(false);
    }
    // The marks the joined staves took over name their new staff (the staff services do
    // this where they are installed; the page's staves are gone with its part).
    if (CPart* joined = score.GetPart(score.GetPartCount() - 1); joined && joined->GetSystemManager())
      for (CStaff* staff : joined->GetSystemManager()->GetStaves())
        if (staff)
          for (CScoreObject* mark : staff->GetSpanningMarks())
            if (auto* data = dynamic_cast<CLongChunkData*>(mark)) data->SetStaffLink(staff);
    first = false;
    pageBase += static_cast<int>(g->pages.size());
  }
  CPart* part = score.GetPartCount() > 0 ? score.GetPart(score.GetPartCount() - 1) : nullptr;
  if (!part) return nullptr;
  // Through the part, so that the score's other parts count against the same page budget.
  for (const ScannedPage& page : scanned) part->SetPageImage(page.slot, page.path, page.page + 1, 0);
  if (CSystemManager* grid = part->GetSystemManager()) {
    grid->RenumberBars();
    // Clefs and keys in force and the events' times, as a loaded score has them.
    grid->RebuildContextChains();
    grid->ComputeVerticalTimes();
  }
  return part;
}

}  // namespace cant::recog
