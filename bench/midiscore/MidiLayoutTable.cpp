// How MIDI files look once converted and laid out, one line of figures per file: the whole road
// of File > Open with the conversion dialog's defaults (sixteenths, note ends rounded, rests
// divided at beats, a single-track song split by channel, three bar columns a line) and the
// given number of voices, the pages laid out as the program lays them out, then measured as a
// reader would look at the printed pages:
//
//   pages, systems        how many pages and lines of music
//   bars/line             average, fewest and most bar columns on a line
//   top                   the lowest first staff of any page, in mm from the page's top edge
//   roomy                 pages before the last that had room left for the next page's first line
//   clef changes          clefs that change the clef in force on a staff
//   shortest, short runs  the fewest bars a changed clef stays (up to the next change), and how
//                         many such runs last only one or two bars
//   touch                 pairs of neighbouring staves (in a line, and the last of one line with
//                         the first of the next on a page) where a note, stem, beam, flag, rest,
//                         ledger line, tie or text of one reaches into the other's five lines
//                         or onto a symbol of the other, as drawn
//   exact, notes          notes the score plays at the start, key and length of the quantised
//                         song, and the notes of the quantised song
//   braces                the staves under each brace ("1-2,4-6", staves counted from 1; "-"
//                         for none)
//   far                   notes on three ledger lines or more, as drawn (heads on five-line
//                         staves of another clef than percussion)
//   other clef            bars read in another clef than a bar of the same notes (two or more
//                         keys struck, in any order) on the staff: the bars of each such group
//                         but those of its most frequent clef
//
//   midi_layout_table [--voices N] [--touches] [--rows] FILE.mid ...
//
// A MusicXML (.xml) or NIFF (.nif) file is imported instead and measured the same way, but
// for its notes.
//
// Prints one tab-separated line per file (a header first). --touches names, on standard
// error, each pair of staves that touch (page, line, rows, what); --rows gives each staff
// row's lines and ink (device pixels at zoom 2). It reads only the files it
// is given and builds against older trees too (it uses only long-standing interfaces).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "base/ProgressJob.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/model/ModelSeams.h"
#include "midi/events/MidiNote.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "render/MusicFont.h"
#include "score/model/EventChunkClasses.h"
#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/QtDrawSurface.h"
#include "render/RecordingSurface.h"
#include "render/ScorePainter.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/ClefChunk.h"
#include "score/model/DurationChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/ScoreModelSeams.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "GeneratedSong.h"
#if __has_include("recog/text/LyricWordLists.h")
#include "platform/Paths.h"
#include "recog/text/LyricWordLists.h"
#define CANT_LYRIC_WORD_LISTS 1
#endif

namespace {

bool g_rows = false;  // --rows: each row's staff lines and ink, on standard error

using cant::render::CMusicFont;
using cant::render::CRecordingSurface;
using cant::render::CScorePainter;
using cant::render::RecordedCall;
using Op = RecordedCall::Op;

// ---- Notes --------------------------------------------------------------------------------

using Played = std::tuple<int64_t, int32_t, int64_t>;  // onset, key, length

std::vector<Played> SoundingNotes(const CMidi& song, int64_t scale) {
  std::vector<Played> out;
  for (int32_t p = 0; p < song.GetPartCount(); ++p) {
    CMidiPart* part = song.GetPart(p);
    for (size_t t = 0; t < static_cast<size_t>(part->GetTrackCount()); ++t)
      for (CMidiMeasure* m = part->GetTrack(t)->GetFirstMeasure(); m; m = m->GetNext())
        for (CMidiTrackEvent* e : m->GetEvents()) {
          auto* note = e->GetStatus() == 0x90 ? dynamic_cast<CMidiNote*>(e) : nullptr;
          if (!note || note->GetTiePrevious() || note->IsGenerated()) continue;
          out.emplace_back(int64_t{note->GetAbsoluteTime()} * scale, note->GetPitch(),
                           int64_t{note->GetTiedDuration(0)} * scale);
        }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// ---- What a staff row draws -------------------------------------------------------------------

struct Box {
  double left = 1e18, top = 1e18, right = -1e18, bottom = -1e18;
  void Add(double x, double y) {
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  bool Empty() const { return left > right; }
  bool Overlaps(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

struct Mark {
  std::string what;
  Box box;
  std::vector<CPoint> beam;  // a beam's corners: two on its top edge, then two below
};

// Whether two beams' strokes cover one point (their edges compared across the width both span).
bool BeamsTouch(const Mark& a, const Mark& b) {
  const auto edge = [](const std::vector<CPoint>& p, size_t from, size_t to, double x) {
    const double dx = p[to].x - p[from].x;
    return dx == 0 ? double(p[from].y) : p[from].y + (p[to].y - p[from].y) * (x - p[from].x) / dx;
  };
  const double left = std::max(a.box.left, b.box.left), right = std::min(a.box.right, b.box.right);
  if (left >= right) return false;
  for (int i = 0; i <= 8; ++i) {
    const double x = left + (right - left) * i / 8;
    const double aTop = std::min(edge(a.beam, 0, 1, x), edge(a.beam, 3, 2, x));
    const double aBottom = std::max(edge(a.beam, 0, 1, x), edge(a.beam, 3, 2, x));
    const double bTop = std::min(edge(b.beam, 0, 1, x), edge(b.beam, 3, 2, x));
    const double bBottom = std::max(edge(b.beam, 0, 1, x), edge(b.beam, 3, 2, x));
    if (aTop < bBottom && bTop < aBottom) return true;
  }
  return false;
}

// The top and bottom of a beam's strokes at x.
std::pair<double, double> BeamAt(const Mark& m, double x) {
  const auto edge = [&](size_t from, size_t to) {
    const double dx = m.beam[to].x - m.beam[from].x;
    return dx == 0 ? double(m.beam[from].y) : m.beam[from].y + (m.beam[to].y - m.beam[from].y) * (x - m.beam[from].x) / dx;
  };
  const double a = edge(0, 1), b = edge(3, 2);
  return {std::min(a, b), std::max(a, b)};
}

bool Clash(const Mark& a, const Mark& b) {
  if (!a.box.Overlaps(b.box)) return false;
  if (a.beam.size() == 4 && b.beam.size() == 4) return BeamsTouch(a, b);
  // A beam against anything else: the beam's strokes where the other stands.
  for (const auto& [beam, other] : {std::pair{&a, &b}, std::pair{&b, &a}})
    if (beam->beam.size() == 4) {
      for (int i = 0; i <= 4; ++i) {
        const double x = std::clamp(other->box.left + (other->box.right - other->box.left) * i / 4, beam->box.left,
                                    beam->box.right);
        const auto [top, bottom] = BeamAt(*beam, x);
        if (top < other->box.bottom && other->box.top < bottom) return true;
      }
      return false;
    }
  return true;
}

// A text's ink, drawn alone on white.
Box TextInk(const cant::render::TextRunSpec& run) {
  constexpr int kHalf = 160;
  QImage image(2 * kHalf, 2 * kHalf, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter qp(&image);
    qp.translate(kHalf - run.point.x, kHalf - run.point.y);
    cant::render::CQtDrawSurface surface(&qp);
    surface.SetTextColour(0);
    surface.Text(run);
  }
  Box box;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (qGray(line[x]) < 160) box.Add(x + run.point.x - kHalf, y + run.point.y - kHalf);
  }
  if (!box.Empty()) {
    box.right += 1;
    box.bottom += 1;
  }
  return box;
}

struct Row {
  double top = 0, bottom = 0;  // y of the top and bottom staff lines
  std::vector<Mark> marks;
  Box ink;
};

// The marks of the calls made while one row drew, but for its staff lines.
void CollectMarks(const std::vector<RecordedCall>& calls, Row& row) {
  const CMusicFont& font = CMusicFont::Shared();
  const auto add = [&row](Mark mark) {
    if (mark.box.Empty()) return;
    row.ink.Add(mark.box.left, mark.box.top);
    row.ink.Add(mark.box.right, mark.box.bottom);
    row.marks.push_back(std::move(mark));
  };
  for (const RecordedCall& call : calls) {
    switch (call.op) {
      case Op::Glyphs:
        for (const cant::render::PlacedGlyph& g : call.glyphs.glyphs) {
          const cant::render::SmuflBox b = font.BBox(g.name);
          const double space = g.pixelSize / 4;
          Mark m{g.name, {}, {}};
          m.box.Add(g.x + b.swX * space, g.y - b.neY * space);
          m.box.Add(g.x + b.neX * space, g.y - b.swY * space);
          add(m);
        }
        break;
      case Op::Text:
        if (!call.text.text.empty()) add({call.text.text, TextInk(call.text), {}});
        break;
      case Op::Polygon: {
        Mark m{call.points.size() == 4 ? "beam" : "polygon", {}, {}};
        for (const CPoint& p : call.points) m.box.Add(p.x, p.y);
        if (call.points.size() == 4) m.beam = call.points;
        add(m);
        break;
      }
      case Op::Line:
      case Op::Polyline: {
        if (call.points.size() < 2) break;
        Mark m{"line", {}, {}};
        for (const CPoint& p : call.points) m.box.Add(p.x, p.y);
        // The staff's own lines (long and level, within the five lines) are not marks.
        const bool level = m.box.top == m.box.bottom;
        if (level && m.box.top >= row.top - 1 && m.box.top <= row.bottom + 1) break;
        const double half = std::max(call.pen.width, 1) / 2.0;
        m.box.top -= half;
        m.box.bottom += half;
        m.box.left -= level ? 0 : half;
        m.box.right += level ? 0 : half;
        add(m);
        break;
      }
      case Op::Cubic: {
        // Ties and slurs: the curve's own points.
        Mark m{"curve", {}, {}};
        for (size_t i = 0; i + 3 < call.points.size(); i += 3)
          for (int s = 0; s <= 8; ++s) {
            const double t = s / 8.0, u = 1 - t;
            const CPoint* p = &call.points[i];
            m.box.Add(u * u * u * p[0].x + 3 * u * u * t * p[1].x + 3 * u * t * t * p[2].x + t * t * t * p[3].x,
                      u * u * u * p[0].y + 3 * u * u * t * p[1].y + 3 * u * t * t * p[2].y + t * t * t * p[3].y);
          }
        add(m);
        break;
      }
      case Op::Ellipse:
      case Op::FillRect:
      case Op::FillSolidRect:
      case Op::Rectangle: {
        Mark m{call.op == Op::Ellipse ? "ellipse" : call.op == Op::Rectangle ? "rectangle" : "filled rectangle", {}, {}};
        m.box.Add(call.rect.left, call.rect.top);
        m.box.Add(call.rect.right, call.rect.bottom);
        add(m);
        break;
      }
      default:
        break;
    }
  }
}

// What of the upper row reaches the lower one, or of the lower the upper ("" when nothing).
std::string Touching(const Row& upper, const Row& lower) {
  for (const Mark& m : upper.marks)
    if (m.box.bottom > lower.top + 0.5 && m.box.top < lower.bottom) return m.what + " of the upper staff in the lower";
  for (const Mark& m : lower.marks)
    if (m.box.top < upper.bottom - 0.5 && m.box.bottom > upper.top) return m.what + " of the lower staff in the upper";
  if (upper.ink.Empty() || lower.ink.Empty() || !upper.ink.Overlaps(lower.ink)) return "";
  for (const Mark& a : upper.marks)
    if (a.box.bottom > lower.ink.top)
      for (const Mark& b : lower.marks)
        if (Clash(a, b))
          return a.what + " on " + b.what + " at y " + std::to_string(int(a.box.bottom)) + "/" + std::to_string(int(b.box.top));
  return "";
}

struct Figures {
  int32_t pages = 0, systems = 0, bars = 0, fewest = 0, most = 0, roomy = 0;
  double top = 0;
  int32_t clefChanges = 0, shortest = 0, shortRuns = 0, touch = 0;
  int64_t exact = 0, notes = 0;
  std::string braces;
  int64_t far = 0, otherClef = 0;
};

// Braces, notes far off the staff and bars of the same notes in another clef (see the top).
void MeasureStaves(const CScore& score, Figures& f) {
  constexpr uint32_t kBraceStart = 512, kBraceEnd = 1024;
  int32_t row = 0;
  for (int32_t p = 0; p < score.GetPartCount(); ++p) {
    const std::vector<CStaff*> staves = score.GetPart(p)->GetSystemManager()->GetStaves();
    for (size_t s = 0; s < staves.size(); ++s) {
      CStaff* staff = staves[s];
      if (!staff) continue;
      if (staff->GetBracketing() & kBraceStart) {
        size_t end = s;
        while (end + 1 < staves.size() && staves[end] && !(staves[end]->GetBracketing() & kBraceEnd)) ++end;
        f.braces += (f.braces.empty() ? "" : ",") + std::to_string(row + 1) + "-" + std::to_string(row + 1 + int32_t(end - s));
      }
      ++row;
      std::map<std::vector<int32_t>, std::map<int32_t, int64_t>> groups;  // keys -> clef -> bars
      for (CMeasure* measure : staff->GetMeasures()) {
        if (!measure) continue;
        const CClefChunk* clef = measure->GetClefAt(0);
        const int32_t kind = clef ? clef->GetKind() : -1;
        std::vector<int32_t> keys;
        std::vector<CVerticalEventChunk*> events;
        measure->CollectVerticalEvents(events);
        for (CVerticalEventChunk* e : events)
          for (int32_t v = 0; v < CVerticalEventChunk::kVoiceSlots; ++v) {
            CDurationChunk* chunk = e->GetVoiceChunk(v);
            CStemChunk* stem = chunk ? chunk->AsStaffStem() : nullptr;
            if (!stem) continue;
            for (CNoteChunk* note : stem->GetNotes()) {
              if (!note->GetTiedPrevNote()) keys.push_back(note->GetMidiKey(false));
              if (measure->GetLineCount() != 5 || kind == CClefChunk::kPercussion) continue;
              const uint32_t word = note->GetPitchWord();
              if (CNoteChunk::Selector(word) != CNoteChunk::kOwnStaff) continue;  // a head on another staff
              const int32_t step = CNoteChunk::StaffPosition(word) - CNoteChunk::kMiddleLine + 4;
              const int32_t ledgers = step < 0 ? -step / 2 : step > 8 ? (step - 8) / 2 : 0;
              f.far += ledgers >= 3 ? 1 : 0;
            }
          }
        if (keys.size() < 2 || kind == CClefChunk::kPercussion) continue;
        std::sort(keys.begin(), keys.end());
        ++groups[keys][kind];
      }
      for (const auto& [keys, clefs] : groups) {
        int64_t all = 0, most = 0;
        for (const auto& [kind, bars] : clefs) {
          all += bars;
          most = std::max(most, bars);
        }
        f.otherClef += all - most;
      }
    }
  }
  if (f.braces.empty()) f.braces = "-";
}

void MeasurePages(const CScore& score, Figures& f, bool tell, const std::string& name) {
  constexpr double kUnitsPerMm = 360.0;
  f.fewest = 1 << 30;
  for (int32_t p = 0; p < score.GetPartCount(); ++p) {
    const CPart& part = *score.GetPart(p);
    CScorePainter painter(&score.GetTextStyles());
    painter.SetZoom(2.0);
    painter.Reset(0);
    std::vector<CPageLayout*> pages;
    for (int32_t i = 0; i < part.GetPageCount(); ++i) pages.push_back(part.GetPage(i));
    for (CPageLayout* page : pages) page->AddMetrics(painter);
    painter.ComputeAverageStaffSpace();
    CRecordingSurface surface;
    painter.AttachDC(&surface, false, true);
    for (size_t n = 0; n < pages.size(); ++n) {
      CPageLayout* page = pages[n];
      ++f.pages;
      if (n + 1 < pages.size() && pages[n + 1]->GetLineCount() > 0 &&
          int64_t{page->GetUsedHeight()} + page->GetTitleHeight() + page->GetComposerHeight() +
                  pages[n + 1]->GetLine(0)->GetHeight() <=
              page->GetContentHeight())
        ++f.roomy;
      painter.SelectPage(page);
      Row previous;
      bool hasPrevious = false;
      for (int32_t l = 0; l < page->GetLineCount(); ++l) {
        CSystemLayout* line = page->GetLine(l);
        ++f.systems;
        const auto columns = static_cast<int32_t>(line->GetColumns().size());
        f.bars += columns;
        f.fewest = std::min(f.fewest, columns);
        f.most = std::max(f.most, columns);
        if (l == 0 && line->GetRowCount() > 0)
          f.top = std::max(f.top, line->GetStaffRowY(line->GetRow(0)) / kUnitsPerMm);
        for (int32_t r = 0; r < line->GetRowCount(); ++r) {
          CStaffLayout* staffRow = line->GetRow(r);
          surface.Clear();
          staffRow->Draw(painter, nullptr, nullptr);
          painter.SelectStaff(staffRow);
          painter.LoadStaffOrigin();
          Row row;
          row.top = painter.TopLineY();
          row.bottom = painter.BottomLineY();
          if (row.top > row.bottom) std::swap(row.top, row.bottom);
          staffRow->DrawHitItems(painter, nullptr, nullptr);
          CollectMarks(surface.Calls(), row);
          if (g_rows)
            std::fprintf(stderr, "p%zu l%d r%d staff %.0f..%.0f ink %.0f..%.0f marks %zu, distances %d %d\n", n, l, r,
                         row.top, row.bottom, row.ink.top, row.ink.bottom, row.marks.size(),
                         staffRow->GetTopDistance(), staffRow->GetBottomDistance());
          if (hasPrevious) {
            const std::string what = Touching(previous, row);
            if (!what.empty()) {
              ++f.touch;
              if (tell)
                std::fprintf(stderr, "%s: page %zu line %d row %d: %s\n", name.c_str(), n + 1, l + 1, r + 1,
                             what.c_str());
            }
          }
          previous = std::move(row);
          hasPrevious = true;
        }
      }
    }
    painter.DetachDC();
  }
  if (f.systems == 0) f.fewest = 0;
}

void MeasureClefs(const CScore& score, Figures& f) {
  f.shortest = 0;
  for (int32_t p = 0; p < score.GetPartCount(); ++p)
    for (CStaff* staff : score.GetPart(p)->GetSystemManager()->GetStaves()) {
      if (!staff) continue;
      int32_t current = -1, since = -1;
      for (CMeasure* measure : staff->GetMeasures()) {
        if (!measure) continue;
        for (CMeasureChunk* chunk : measure->GetChunks()) {
          auto* clef = chunk && chunk->GetTag() == CClefChunk::kTag ? static_cast<CClefChunk*>(chunk) : nullptr;
          if (!clef) continue;
          if (current < 0) {
            current = clef->GetKind();
            since = measure->GetIndex();
            continue;
          }
          if (clef->GetKind() == current) continue;
          const int32_t bar = measure->GetIndex();
          ++f.clefChanges;
          // The run that this change ends, when a change began it.
          if (since >= 0 && f.clefChanges > 0 && bar > since) {
            const int32_t run = bar - since;
            if (f.shortest == 0 || run < f.shortest) f.shortest = run;
            if (run <= 2) ++f.shortRuns;
          }
          current = clef->GetKind();
          since = bar;
        }
      }
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  int voices = 1;
  bool tell = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--voices" && i + 1 < argc)
      voices = std::atoi(argv[++i]);
    else if (a == "--touches")
      tell = true;
    else if (a == "--rows")
      g_rows = true;
    else
      files.push_back(a);
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: midi_layout_table [--voices N] [--touches] [--rows] FILE.mid ...\n");
    return 2;
  }
  RegisterSpanningClasses();
  InstallPagination();
  InstallSpanningStaffServices();
#ifdef CANT_LYRIC_WORD_LISTS
  InstallLyricWordLists(cant::ProgramDataDir().string());
#endif
  g_runJobsInline = true;
  std::printf("file\tvoices\tpages\tsystems\tbars/line\tfewest\tmost\ttop mm\troomy\tclef changes\tshortest\tshort runs\ttouch\texact\tnotes\tbraces\tfar\tother clef\n");
  int failed = 0;
  for (const std::string& path : files) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    // A MusicXML or NIFF file is imported as File > Open imports it and measured as laid out
    // (its notes are not compared).
    const std::string extension = name.substr(name.find_last_of('.') + 1);
    if (extension == "xml" || extension == "musicxml" || extension == "nif" || extension == "niff") {
      // The importer makes its notes of the score's event classes.
      RegisterEventChunkClasses();
      midiscore_bench::Conversion c;
      CScore* score = c.score.get();
      std::string cause;
      const bool xml = extension == "xml" || extension == "musicxml";
      if (!(xml ? score->ImportMusicXml(&c.document, path, &cause) : score->ImportNiff(&c.document, path, &cause))) {
        std::fprintf(stderr, "%s: not imported (%s)\n", path.c_str(), cause.c_str());
        ++failed;
        continue;
      }
      Figures f;
      MeasurePages(*score, f, tell, name);
      MeasureClefs(*score, f);
      MeasureStaves(*score, f);
      std::printf("%s\t%d\t%d\t%d\t%.2f\t%d\t%d\t%.0f\t%d\t%d\t%d\t%d\t%d\t0\t0\t%s\t%lld\t%lld\n", name.c_str(), voices,
                  f.pages, f.systems, f.systems ? double(f.bars) / f.systems : 0.0, f.fewest, f.most, f.top, f.roomy,
                  f.clefChanges, f.shortest, f.shortRuns, f.touch, f.braces.c_str(), static_cast<long long>(f.far),
                  static_cast<long long>(f.otherClef));
      std::fflush(stdout);
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    midiscore_bench::Conversion c;
    CMidiFileReader reader(path);
    if (bytes.empty() || !reader.ReadBytes(c.song.get(), bytes.data(), bytes.size())) {
      std::fprintf(stderr, "%s: not read\n", path.c_str());
      ++failed;
      continue;
    }
    const int32_t division = c.song->GetDivision();
    MidiToScoreOptions options;
    options.startGrid = options.durationGrid = division / 4;
    options.maxVoice = voices - 1;
    options.columnsPerLine = 3;
    // A single-track song is split by channel, as the dialog chooses for it.
    options.splitByChannel = !c.song->IsBuilt();
    options.divideByBeats = true;  // the dialog's default
    if (ConvertMidiSongToScore(*c.song, options, *c.score) != 1) {
      std::fprintf(stderr, "%s: not converted\n", path.c_str());
      ++failed;
      continue;
    }
    // The document re-paginates the new score, as opening it does.
    for (int32_t p = 0; p < c.score->GetPartCount(); ++p) PaginatePart(*c.score->GetPart(p), false);
    Figures f;
    MeasurePages(*c.score, f, tell, name);
    MeasureClefs(*c.score, f);
    MeasureStaves(*c.score, f);
    // The notes the score plays against the quantised song the conversion left in the source.
    {
      const std::vector<Played> quantised = SoundingNotes(*c.song, 1);
      InstallScoreMidiBridge();
      auto played = std::make_unique<CMidi>();
      played->AttachScore(c.score.get());
      const int64_t playedDivision = played->GetDivision();
      std::vector<Played> expected;
      for (const auto& [o, k, d] : quantised) expected.emplace_back(o * playedDivision, k, d * playedDivision);
      const std::vector<Played> actual = SoundingNotes(*played, division);
      played->AttachScore(nullptr);
      played.reset();
      SetMidiScoreBridge(nullptr);
      SetChunkMidiBridge(nullptr);
      SetScoreMidiSync(false);
      std::vector<Played> common;
      std::set_intersection(expected.begin(), expected.end(), actual.begin(), actual.end(), std::back_inserter(common));
      f.exact = static_cast<int64_t>(common.size());
      f.notes = static_cast<int64_t>(expected.size());
    }
    std::printf("%s\t%d\t%d\t%d\t%.2f\t%d\t%d\t%.0f\t%d\t%d\t%d\t%d\t%d\t%lld\t%lld\t%s\t%lld\t%lld\n", name.c_str(), voices,
                f.pages, f.systems, f.systems ? double(f.bars) / f.systems : 0.0, f.fewest, f.most, f.top, f.roomy,
                f.clefChanges, f.shortest, f.shortRuns, f.touch, static_cast<long long>(f.exact),
                static_cast<long long>(f.notes), f.braces.c_str(), static_cast<long long>(f.far),
                static_cast<long long>(f.otherClef));
    std::fflush(stdout);
  }
  return failed ? 1 : 0;
}
