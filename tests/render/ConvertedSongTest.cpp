// Songs turned from MIDI into notation and laid out on their pages, judged as a reader sees
// the drawing: verses clear of the staff below, syllables apart under short notes, beams of
// neighbouring staves apart, rests off the beams and off the other voice's heads, and the
// accidentals of a chord apart from one another.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../midi/file/SmfBytes.h"
#include "base/ProgressJob.h"
#include "midi/file/MidiFileReader.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/toscore/MidiScoreConverter.h"
#include "render/ConvertedSongLayout.h"
#include "render/MusicFont.h"
#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "render/ScorePage.h"
#include "render/ScorePainter.h"
#include "render/SystemLayout.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/System.h"
#include "score/tree/Part.h"
#include "score/model/RestChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"

namespace cant::render {
namespace {

using cant::test::Bytes;
using Op = RecordedCall::Op;

// ---- Songs ----------------------------------------------------------------------------------

constexpr int32_t kQuarter = 480;
constexpr int32_t kBar = 4 * kQuarter;

// The events of one track, in any order: notes, lyrics and meta events at their ticks.
class TrackBuilder {
 public:
  TrackBuilder(const std::string& name, int32_t channel, int32_t program) : m_channel(uint8_t(channel)) {
    Meta(0, 0x03, name);
    if (program >= 0) Add(0, 1, {uint8_t(0xC0 | m_channel), uint8_t(program)});
  }
  TrackBuilder& Note(int32_t key, int32_t tick, int32_t length) {
    Add(tick, 2, {uint8_t(0x90 | m_channel), uint8_t(key), 90});
    Add(tick + length, 0, {uint8_t(0x80 | m_channel), uint8_t(key), 0});
    return *this;
  }
  // One key a step: `keys` in a row of `length` each from `tick` (0 is a rest).
  TrackBuilder& Run(int32_t tick, int32_t length, const std::vector<int32_t>& keys) {
    for (size_t i = 0; i < keys.size(); ++i)
      if (keys[i] > 0) Note(keys[i], tick + int32_t(i) * length, length);
    return *this;
  }
  TrackBuilder& Chord(int32_t tick, int32_t length, const std::vector<int32_t>& keys) {
    for (int32_t key : keys) Note(key, tick, length);
    return *this;
  }
  TrackBuilder& Lyrics(int32_t tick, int32_t step, const std::vector<std::string>& syllables) {
    for (size_t i = 0; i < syllables.size(); ++i) Meta(tick + int32_t(i) * step, 0x05, syllables[i]);
    return *this;
  }
  TrackBuilder& Meta(int32_t tick, uint8_t type, const std::string& text) {
    Bytes bytes{0xFF, type};
    const Bytes length = cant::test::Vlq(uint32_t(text.size()));
    bytes.insert(bytes.end(), length.begin(), length.end());
    bytes.insert(bytes.end(), text.begin(), text.end());
    Add(tick, 1, bytes);
    return *this;
  }
  Bytes Events(int32_t end) const {
    std::vector<Timed> sorted = m_events;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Timed& a, const Timed& b) {
      return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    Bytes out;
    int32_t now = 0;
    for (const Timed& t : sorted) {
      const Bytes delta = cant::test::Vlq(uint32_t(t.tick - now));
      out.insert(out.end(), delta.begin(), delta.end());
      out.insert(out.end(), t.bytes.begin(), t.bytes.end());
      now = t.tick;
    }
    const Bytes eot = cant::test::Vlq(uint32_t(std::max(end - now, 0)));
    out.insert(out.end(), eot.begin(), eot.end());
    out.insert(out.end(), {0xFF, 0x2F, 0x00});
    return out;
  }

 private:
  struct Timed {
    int32_t tick, order;
    Bytes bytes;
  };
  void Add(int32_t tick, int32_t order, Bytes bytes) { m_events.push_back({tick, order, std::move(bytes)}); }
  uint8_t m_channel;
  std::vector<Timed> m_events;
};

Bytes Conductor(int32_t bars, int8_t key) {
  return cant::test::Cat({{0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8},
                          {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
                          {0x00, 0xFF, 0x59, 0x02, uint8_t(key), 0x00},
                          cant::test::Vlq(uint32_t(bars * kBar)),
                          {0xFF, 0x2F, 0x00}});
}

// A song for voice and piano with two verses: the verse numbers written as texts of their own,
// the second verse in a track of its own (as notation programs write verses), a bar of
// sixteenths with a syllable on each, and a right hand in chords reaching over its staff.
Bytes VoiceAndPianoSong() {
  TrackBuilder voice("Voice", 0, 52);
  voice.Run(0, kQuarter, {67, 69, 71, 72}).Run(kBar, kQuarter / 2, {72, 74, 72, 71, 72, 74, 76, 74});
  voice.Run(2 * kBar, kQuarter / 4, {74, 72, 71, 74, 72, 71, 74, 72, 71, 74, 72, 71, 74, 72, 71, 72});
  voice.Note(72, 3 * kBar, 2 * kQuarter).Note(67, 3 * kBar + 2 * kQuarter, 2 * kQuarter);
  voice.Meta(0, 0x05, "1. ").Lyrics(0, kQuarter, {"If ", "I ", "had ", "a "});
  voice.Lyrics(kBar, kQuarter / 2, {"ham", "mer, ", "I'd ", "ham", "mer ", "in ", "the ", "morn"});
  voice.Lyrics(2 * kBar, kQuarter / 4,
               {"ev", "ery", "bo", "dy ", "sing", "ing ", "all ", "a", "long ", "the ", "way ", "home ", "to ", "my ",
                "dear ", "old "});
  voice.Lyrics(3 * kBar, 2 * kQuarter, {"home ", "land "});
  TrackBuilder verse("Verse 2", 0, -1);
  verse.Meta(0, 0x05, "2. ").Lyrics(0, kQuarter, {"When ", "I ", "ring ", "a "});
  verse.Lyrics(kBar, kQuarter / 2, {"bell ", "to", "day ", "in ", "the ", "eve", "ning ", "now "});
  TrackBuilder right("Piano", 1, 0);
  for (int32_t q = 0; q < 16; ++q) right.Chord(q * kQuarter, kQuarter, {72, 76, 79, 84});
  TrackBuilder left("Piano", 2, 0);
  for (int32_t q = 0; q < 16; ++q) left.Note(q % 2 ? 43 : 36, q * kQuarter, kQuarter);
  return cant::test::Smf(1, 480, {Conductor(4, 0), voice.Events(4 * kBar), verse.Events(4 * kBar),
                                  right.Events(4 * kBar), left.Events(4 * kBar)});
}

// A choir on two staves with two voices each (sopranos over altos, tenors over basses) and a
// piano: the altos in eighths under the sopranos' quarters, resting where the sopranos sing
// low, the tenors in eighths high over the bass staff; chords with a flat and a natural a
// second apart; a left hand of eighths and eighth rests under beams.
Bytes ChoirAndPianoSong() {
  TrackBuilder women("Women", 0, 52);
  women.Run(0, kQuarter, {77, 76, 74, 72}).Run(0, kQuarter / 2, {69, 69, 69, 69, 69, 69, 69, 69});
  women.Run(kBar, kQuarter, {67, 69, 67, 65}).Run(kBar, kQuarter / 2, {64, 0, 0, 0, 62, 0, 0, 0});
  women.Run(2 * kBar, kQuarter, {77, 76, 74, 72}).Run(2 * kBar, kQuarter / 2, {72, 70, 69, 70, 0, 65, 0, 65});
  women.Chord(3 * kBar, kBar, {72, 65});
  TrackBuilder men("Men", 1, 52);
  for (int32_t bar = 0; bar < 3; ++bar)
    men.Run(bar * kBar, kQuarter / 2, {65, 64, 65, 67, 65, 64, 62, 64}).Run(bar * kBar, 2 * kQuarter, {48, 43});
  men.Chord(3 * kBar, kBar, {60, 41});
  TrackBuilder right("Piano", 2, 0);
  const std::vector<std::vector<int32_t>> chords = {{62, 65, 68, 71}, {61, 65, 68, 71}, {60, 64, 70}, {63, 66, 71, 74}};
  for (int32_t q = 0; q < 16; ++q) right.Chord(q * kQuarter, kQuarter, chords[size_t(q % 4)]);
  TrackBuilder left("Piano", 3, 0);
  for (int32_t bar = 0; bar < 4; ++bar)
    left.Note(43, bar * kBar, kQuarter / 4).Note(47, bar * kBar + 3 * kQuarter / 4, kQuarter / 4)
        .Run(bar * kBar + kQuarter, kQuarter / 2, {48, 45})
        .Run(bar * kBar + 2 * kQuarter, kQuarter / 2, {43, 0, 47, 50});
  return cant::test::Smf(1, 480, {Conductor(4, -1), women.Events(4 * kBar), men.Events(4 * kBar),
                                  right.Events(4 * kBar), left.Events(4 * kBar)});
}

// ---- What the pages show ----------------------------------------------------------------------

struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool Overlaps(const Box& o, double air = 0) const {
    return left < o.right + air && o.left < right + air && top < o.bottom + air && o.top < bottom + air;
  }
  std::string Describe() const {
    return "(" + std::to_string(int(left)) + "," + std::to_string(int(top)) + ")-(" + std::to_string(int(right)) + "," +
           std::to_string(int(bottom)) + ")";
  }
};

struct Mark {
  std::string what;  // a glyph's name, a text, or "beam"
  Box box;
  bool text = false;
  std::vector<CPoint> polygon;  // a beam's four corners: two on its top edge, then two below
};

// Whether two beams' strokes cover one point: the top and bottom edges of each compared at
// points across the width both span.
bool BeamsTouch(const Mark& a, const Mark& b) {
  const auto edge = [](const std::vector<CPoint>& p, size_t from, size_t to, double x) {
    const double dx = p[to].x - p[from].x;
    return dx == 0 ? double(p[from].y) : p[from].y + (p[to].y - p[from].y) * (x - p[from].x) / dx;
  };
  const double left = std::max(a.box.left, b.box.left), right = std::min(a.box.right, b.box.right);
  if (left >= right || a.polygon.size() != 4 || b.polygon.size() != 4) return false;
  for (int i = 0; i <= 8; ++i) {
    const double x = left + (right - left) * i / 8;
    const double aTop = std::min(edge(a.polygon, 0, 1, x), edge(a.polygon, 3, 2, x));
    const double aBottom = std::max(edge(a.polygon, 0, 1, x), edge(a.polygon, 3, 2, x));
    const double bTop = std::min(edge(b.polygon, 0, 1, x), edge(b.polygon, 3, 2, x));
    const double bBottom = std::max(edge(b.polygon, 0, 1, x), edge(b.polygon, 3, 2, x));
    if (aTop < bBottom && bTop < aBottom) return true;
  }
  return false;
}

// One drawn page: the music-font glyphs by the font's own boxes, the texts by their ink, the
// beams by their polygons.
std::vector<Mark> MarksOfPage(const CPart& part, const CScore& score, int32_t page, double zoom) {
  CScorePainter painter(&score.GetTextStyles());
  CRecordingSurface surface;
  test::DrawPartPage(part, painter, &surface, zoom, size_t(page));
  const CMusicFont& font = CMusicFont::Shared();
  std::vector<Mark> marks;
  for (const RecordedCall& call : surface.Calls()) {
    if (call.op == Op::Glyphs) {
      for (const PlacedGlyph& g : call.glyphs.glyphs) {
        const SmuflBox b = font.BBox(g.name);
        const double space = g.pixelSize / 4;
        marks.push_back({g.name, {g.x + b.swX * space, g.y - b.neY * space, g.x + b.neX * space, g.y - b.swY * space}});
      }
    } else if (call.op == Op::Text) {
      // The text alone on white, its ink found.
      constexpr int kHalf = 200;
      QImage image = test::WhiteImage(2 * kHalf, 2 * kHalf);
      {
        QPainter qp(&image);
        qp.translate(kHalf - call.text.point.x, kHalf - call.text.point.y);
        CQtDrawSurface text(&qp);
        text.SetTextColour(0);
        text.Text(call.text);
      }
      const test::InkBox ink = test::FindInk(image);
      if (ink.empty) continue;
      const double dx = call.text.point.x - kHalf, dy = call.text.point.y - kHalf;
      marks.push_back({call.text.text, {ink.left + dx, ink.top + dy, ink.right + dx, ink.bottom + dy}, true});
    } else if (call.op == Op::Polygon && call.points.size() == 4) {
      Box box{1e9, 1e9, -1e9, -1e9};
      for (const CPoint& p : call.points) {
        box.left = std::min(box.left, double(p.x));
        box.right = std::max(box.right, double(p.x));
        box.top = std::min(box.top, double(p.y));
        box.bottom = std::max(box.bottom, double(p.y));
      }
      marks.push_back({"beam", box, false, call.points});
    }
  }
  return marks;
}

bool IsRest(const std::string& name) { return name.rfind("rest", 0) == 0; }
bool IsHead(const std::string& name) { return name.rfind("notehead", 0) == 0; }
bool IsAccidental(const std::string& name) { return name.rfind("accidental", 0) == 0; }
bool IsMusic(const std::string& name) { return IsRest(name) || IsHead(name) || IsAccidental(name) || name == "beam"; }

class ConvertedSong : public ::testing::Test {
 protected:
  void SetUp() override { layout.Install(); }
  void TearDown() override {
    score.reset();
    layout.Restore();
  }
  // The song converted as the dialog does by default (three bars a line), with `voices`.
  void Convert(const Bytes& smf, int32_t voices) {
    // A song goes before the instruments its events name.
    score.reset();
    song.reset();
    instruments = std::make_unique<CMidiInstrumentList>(nullptr);
    song = std::make_unique<CMidi>();
    song->SetInstrumentList(instruments.get());
    instruments->SetCMidi(song.get());
    score = std::make_unique<CScore>();
    score->SetDocument(&document);
    CMidiFileReader reader("song.mid");
    ASSERT_TRUE(reader.ReadBytes(song.get(), smf.data(), smf.size()));
    MidiToScoreOptions options = test::ThreeBarsALine(song->GetDivision());
    options.maxVoice = voices - 1;
    ASSERT_EQ(ConvertMidiSongToScore(*song, options, *score), 1);
    for (int32_t p = 0; p < score->GetPartCount(); ++p) PaginatePart(*score->GetPart(p), false);
  }
  std::vector<std::vector<Mark>> Pages() const {
    std::vector<std::vector<Mark>> pages;
    const CPart& part = *score->GetPart(0);
    for (int32_t n = 0; n < part.GetPageCount(); ++n) pages.push_back(MarksOfPage(part, *score, n, 2.0));
    return pages;
  }

  test::ConvertedSongLayout layout;
  test::CPianoDocument document;
  std::unique_ptr<CMidiInstrumentList> instruments;
  std::unique_ptr<CMidi> song;
  std::unique_ptr<CScore> score;
};

// Every pair of marks of the two kinds that overlap (or stand closer than `air` pixels),
// described; at most a few.
template <typename A, typename B>
std::string Clashes(const std::vector<Mark>& marks, A first, B second, double air = 0) {
  std::string out;
  int32_t count = 0;
  for (size_t i = 0; i < marks.size(); ++i) {
    if (!first(marks[i])) continue;
    for (size_t j = 0; j < marks.size(); ++j) {
      if (i == j || !second(marks[j]) || !marks[i].box.Overlaps(marks[j].box, air)) continue;
      if (++count <= 4) out += " [" + marks[i].what + " " + marks[i].box.Describe() + " / " + marks[j].what + " " +
                               marks[j].box.Describe() + "]";
    }
  }
  return count > 4 ? out + " and " + std::to_string(count - 4) + " more" : out;
}

// The voice's verses stand clear of the piano's notes under them, and the syllables under the
// bar of sixteenths stand apart: each syllable is a text of its own, and two of them never
// touch.
TEST_F(ConvertedSong, VersesKeepClearOfTheStaffBelowAndTheirSyllablesApart) {
  ASSERT_NO_FATAL_FAILURE(Convert(VoiceAndPianoSong(), 1));
  int32_t syllables = 0;
  for (const std::vector<Mark>& marks : Pages()) {
    // The syllables: the texts with letters, but for the staves' names.
    const auto sung = [](const Mark& m) {
      return m.text && m.what != "Voice" && m.what != "Piano" &&
             m.what.find_first_of("abdefghilmnorstuvwy") != std::string::npos;
    };
    for (const Mark& m : marks) syllables += sung(m) ? 1 : 0;
    EXPECT_EQ(Clashes(marks, sung, [](const Mark& m) { return IsMusic(m.what); }), "");
    // Two syllables of one verse keep a little air between them (a hyphen stands between the
    // parts of a word).
    EXPECT_EQ(Clashes(marks, sung, sung, 2.0), "");
  }
  EXPECT_GE(syllables, 40);
}

// Bars that need no more room than a third of a line keep the three bars a line the dialog
// asks for, whatever lines the score was laid out on before it was spread.
TEST_F(ConvertedSong, PlainBarsKeepThreeToALine) {
  TrackBuilder melody("Melody", 0, 0);
  TrackBuilder bass("Bass", 1, 32);
  for (int32_t q = 0; q < 24; ++q) {
    melody.Note(72 + q % 5, q * kQuarter, kQuarter);
    if (q % 2 == 0) bass.Note(43 + q % 7, q * kQuarter, 2 * kQuarter);
  }
  ASSERT_NO_FATAL_FAILURE(
      Convert(cant::test::Smf(1, 480, {Conductor(6, 0), melody.Events(6 * kBar), bass.Events(6 * kBar)}), 1));
  const CPart& part = *score->GetPart(0);
  std::vector<int32_t> bars;
  for (int32_t p = 0; p < part.GetPageCount(); ++p)
    for (int32_t l = 0; l < part.GetPage(p)->GetLineCount(); ++l)
      bars.push_back(int32_t(part.GetPage(p)->GetLine(l)->GetColumns().size()));
  EXPECT_EQ(bars, (std::vector<int32_t>{3, 3}));
}

// The last line of a song, when the bars run out, holds no bar alone stretched across the page:
// a bar or two left over join the line above when they fit it at their narrowest (plain
// quarters: seven bars take lines of three and four), else stand on their own line at their own
// width (a bar of sixteenths and a whole note after bars of sixteenths: a third of the line empty).
TEST_F(ConvertedSong, ALastBarJoinsTheLineAboveOrStandsAtItsOwnWidth) {
  struct Case {
    const char* what;
    int32_t step;  // ticks a note in the first six bars; the seventh holds a whole note
    std::vector<int32_t> lines;
  } cases[] = {{"quarters", kQuarter, {3, 4}}, {"sixteenths", kQuarter / 4, {2, 3, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TrackBuilder melody("Melody", 0, 0);
    TrackBuilder bass("Bass", 1, 32);
    for (int32_t t = 0, n = 0; t < 6 * kBar; t += c.step, ++n) {
      melody.Note(72 + n % 7 - (n % 3 == 1 ? 1 : 0), t, c.step);
      if (t % kQuarter == 0) bass.Note(43 + n % 5, t, kQuarter);
    }
    melody.Note(72, 6 * kBar, kBar);
    bass.Note(48, 6 * kBar, kBar);
    ASSERT_NO_FATAL_FAILURE(
        Convert(cant::test::Smf(1, 480, {Conductor(7, 0), melody.Events(7 * kBar), bass.Events(7 * kBar)}), 1));
    const CPart& part = *score->GetPart(0);
    std::vector<int32_t> bars;
    const CSystemLayout* last = nullptr;
    for (int32_t p = 0; p < part.GetPageCount(); ++p)
      for (int32_t l = 0; l < part.GetPage(p)->GetLineCount(); ++l) {
        last = part.GetPage(p)->GetLine(l);
        bars.push_back(int32_t(last->GetColumns().size()));
      }
    EXPECT_EQ(bars, c.lines);
    ASSERT_NE(last, nullptr);
    // The last line's bars drawn at their own widths, not stretched to the line's.
    for (const auto& entry : last->GetColumns())
      EXPECT_NEAR(entry.column->GetDisplayWidth(), entry.column->GetWidth(), entry.column->GetWidth() / 50)
          << last->GetUsableWidth() << " of " << last->GetLineWidth();
  }
}

// Two voices on a staff and a piano: no beam runs into another beam or into a rest, no rest
// stands on a head of the other voice, and the accidentals of a chord stand apart.
TEST_F(ConvertedSong, VoicesBeamsRestsAndAccidentalsKeepApart) {
  ASSERT_NO_FATAL_FAILURE(Convert(ChoirAndPianoSong(), 2));
  int32_t rests = 0, accidentals = 0, beams = 0;
  for (const std::vector<Mark>& marks : Pages()) {
    for (const Mark& m : marks) {
      rests += IsRest(m.what) ? 1 : 0;
      accidentals += IsAccidental(m.what) ? 1 : 0;
      beams += m.what == "beam" ? 1 : 0;
    }
    const auto beam = [](const Mark& m) { return m.what == "beam"; };
    const auto rest = [](const Mark& m) { return IsRest(m.what); };
    const auto head = [](const Mark& m) { return IsHead(m.what); };
    const auto accidental = [](const Mark& m) { return IsAccidental(m.what); };
    std::string beamClashes;
    for (size_t i = 0; i < marks.size(); ++i)
      for (size_t j = i + 1; j < marks.size(); ++j)
        if (beam(marks[i]) && beam(marks[j]) && BeamsTouch(marks[i], marks[j]) && beamClashes.size() < 300)
          beamClashes += " [" + marks[i].box.Describe() + " / " + marks[j].box.Describe() + "]";
    EXPECT_EQ(beamClashes, "") << "beams";
    EXPECT_EQ(Clashes(marks, rest, beam, 1.0), "") << "rests on beams";
    EXPECT_EQ(Clashes(marks, rest, head, 1.0), "") << "rests on heads";
    EXPECT_EQ(Clashes(marks, accidental, accidental, 1.0), "") << "accidentals";
  }
  EXPECT_GE(rests, 8);
  EXPECT_GE(accidentals, 10);
  EXPECT_GE(beams, 10);
}

// ---- Real songs laid out ----------------------------------------------------------------------

class ConvertedFile : public ConvertedSong {
 protected:
  void ConvertFile(const std::string& name, int32_t voices) {
    const std::string bytes = cant::test::ReadFileBytes(cant::test::TestDataDir() / "midi" / "layout" / name);
    ASSERT_FALSE(bytes.empty()) << name;
    Convert(Bytes(bytes.begin(), bytes.end()), voices);
  }
};

// A busy song of seven staves in four voices: every page begins at the top with its first
// staff where a page's first staff stands (the line's room over it had grown to 18 cm, each page
// holding one line at its foot), the pages hold as many lines as fit, and no staff's heads,
// stems, flags, beams or rests reach into the lines of the staff beside it.
TEST_F(ConvertedFile, ABusySongInFourVoicesFillsItsPagesFromTheTopWithItsStavesApart) {
  ASSERT_NO_FATAL_FAILURE(ConvertFile("busy_schedule.mid", 4));
  const CPart& part = *score->GetPart(0);
  EXPECT_LE(part.GetPageCount(), 36);  // 40 when each page held one line
  for (int32_t n = 0; n < part.GetPageCount(); ++n) {
    const CPageLayout* page = part.GetPage(n);
    ASSERT_GT(page->GetLineCount(), 0);
    const CSystemLayout* first = page->GetLine(0);
    EXPECT_LE(first->GetStaffRowY(first->GetRow(0)), 40 * 360) << "page " << n + 1;  // 40 mm
  }
  const std::string touching = test::TouchingStaves(part, *score);
  EXPECT_EQ(touching, "");
}

// Rests between the stems of a beam are moved clear of its strokes where the spaced notes put
// the beam: every rest of a song of thirteen staves in four voices stands within a few spaces
// of its staff (one stood 127 spaces over it, moved off a beam whose notes had not been spaced).
TEST_F(ConvertedFile, RestsUnderBeamsStandByTheirStaff) {
  ASSERT_NO_FATAL_FAILURE(ConvertFile("tttheme2.mid", 4));
  int32_t rests = 0;
  std::string far;
  for (CStaff* staff : score->GetPart(0)->GetSystemManager()->GetStaves())
    for (CMeasure* measure : staff ? staff->GetMeasures() : std::vector<CMeasure*>{}) {
      std::vector<CVerticalEventChunk*> events;
      if (measure) measure->CollectVerticalEvents(events);
      for (CVerticalEventChunk* event : events)
        for (int32_t v = 0; v < CVerticalEventChunk::kVoiceSlots; ++v)
          if (auto* rest = dynamic_cast<CRestChunk*>(event->GetVoiceChunk(v))) {
            ++rests;
            // Steps from the bottom line (0x8000); the top line is 8 steps up.
            const int32_t step = int32_t(rest->GetPositionWord() & 0xFFFF) - 0x8000;
            if ((step < -16 || step > 24) && far.size() < 300)
              far += " bar " + std::to_string(measure->GetIndex() + 1) + " step " + std::to_string(step);
          }
    }
  EXPECT_GT(rests, 100);
  EXPECT_EQ(far, "");
}

}  // namespace
}  // namespace cant::render
