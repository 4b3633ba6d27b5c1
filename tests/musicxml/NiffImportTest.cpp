// NIFF files made by the test writer: the reader's checks and messages, and what the import
// makes of staves, barlines, clefs, signatures, notes, rests, chord names and grids.
#include <gtest/gtest.h>

#include "files/niff/NiffImport.h"
#include "musicxml/MusicXmlTestSupport.h"
#include "score/model/ClefChunk.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/PedalChunks.h"
#include "score/model/TempoChunks.h"
#include "score/model/TextChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/OttavaChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TieChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Barline.h"
#include "support/NiffWriter.h"

using cant::test::NiffWriter;
using mxl_test::Imported;

namespace {

// One page of one system whose staves hold the given symbols (each staff 1000 wide, 40 high).
std::string OnePage(NiffWriter& w, const std::vector<std::string>& staves, int lines = 5) {
  std::string body;
  for (size_t i = 0; i < staves.size(); ++i)
    body += w.Staff(w.StaffHeader(100, 100 + 200 * int(i), 1000, 40, lines), staves[i]);
  return w.Page(2550, 3300, w.System(body));
}

struct NiffResult {
  std::unique_ptr<Imported> imported;
  int32_t result = 0;
  uint32_t message = 0;
  std::string error;
};

NiffResult ImportNiff(const std::string& bytes, mxl_test::Marks marks = mxl_test::Marks::Recorded) {
  NiffResult r;
  r.imported = std::make_unique<Imported>(marks);
  CNiffImport importer(&r.imported->score);
  r.result = importer.ImportBytes(nullptr, bytes, "test.nif");
  r.message = importer.GetMessageId();
  r.error = importer.GetError();
  r.imported->part = importer.GetPart();
  return r;
}

TEST(NiffRead, DamagedFilesGiveTheirMessages) {
  NiffWriter w;
  const std::string good = w.File(OnePage(w, {w.TimeSlice(1, 0)}));
  const struct {
    const char* name;
    std::string bytes;
    uint32_t message;
  } cases[] = {
      {"little-endian form", "RIFF" + good.substr(4), CNiffRead::kNotNiff},
      {"other form type", good.substr(0, 8) + "WAVE" + good.substr(12), CNiffRead::kNotNiff},
      {"too short", "RIFX", CNiffRead::kNotNiff},
      {"one byte short", good.substr(0, good.size() - 1), CNiffRead::kSizeMismatch},
      {"version 6c", NiffWriter().File(OnePage(w, {}), "6c"), CNiffRead::kBadVersion},
      {"version with a blank", NiffWriter().File(OnePage(w, {}), "6b "), CNiffRead::kBadVersion},
      {"no units", NiffWriter().File(OnePage(w, {}), "6b", 0, 0), CNiffRead::kNotEnoughGraphics},
      {"negative units", NiffWriter().File(OnePage(w, {}), "6b", 1, -3), CNiffRead::kNotEnoughGraphics},
      {"no setup", "RIFX" + NiffWriter::U32(12) + "NIFF" + NiffWriter::List("data", ""), CNiffRead::kBadSetup},
  };
  for (const auto& c : cases) {
    CNiffRead reader;
    EXPECT_FALSE(reader.LoadBytes(c.bytes, "bad.nif")) << c.name;
    EXPECT_EQ(reader.GetMessageId(), c.message) << c.name;
    EXPECT_NE(reader.GetMessageText().find("bad.nif"), std::string::npos) << c.name << ": " << reader.GetMessageText();
  }
  // A file that is no NIFF file, or is cut inside its header, is told with the reason after
  // the message (lengths that end inside the 12 header bytes, at their end and past them).
  const std::string declared = std::to_string(good.size() + (good.size() & 1));
  const struct {
    size_t length;
    std::string text;
  } cuts[] = {
      {0, "\"cut.nif\" is not a valid NIFF file !\nThe file is empty."},
      {3, "\"cut.nif\" is not a valid NIFF file !\nIt ends after 3 bytes, inside the 12 bytes of its header."},
      {7, "\"cut.nif\" is not a valid NIFF file !\nIt ends after 7 bytes, inside the 12 bytes of its header."},
      {10, "\"cut.nif\" is not a valid NIFF file !\nIt ends after 10 bytes, inside the 12 bytes of its header."},
      {12, "\"cut.nif\" is not a valid NIFF file !\nIt ends with its header: it holds no setup section."},
      {20, "File \"cut.nif\" has size mismatch !\nIts header gives it " + declared +
               " bytes, but the file has 20 (it is cut short)."},
  };
  for (const auto& cut : cuts) {
    CNiffRead reader;
    EXPECT_FALSE(reader.LoadBytes(good.substr(0, cut.length), "cut.nif")) << cut.length;
    EXPECT_EQ(reader.GetMessageText(), cut.text) << cut.length;
  }
  const struct {
    std::string bytes;
    const char* reason;
  } others[] = {
      {"RIFF" + good.substr(4), "It begins with \"RIFF\" where a NIFF file begins with \"RIFX\"."},
      {good.substr(0, 8) + "WAVE" + good.substr(12), "Its form type is \"WAVE\" where a NIFF file has \"NIFF\"."},
      {std::string("\x89PNG\r\n", 6), "It begins with \"\\x89PNG\" where a NIFF file begins with \"RIFX\"."},
  };
  for (const auto& o : others) {
    CNiffRead reader;
    EXPECT_FALSE(reader.LoadBytes(o.bytes, "x.nif"));
    EXPECT_EQ(reader.GetMessageText(), std::string("\"x.nif\" is not a valid NIFF file !\n") + o.reason);
  }
  CNiffRead version;
  version.LoadBytes(NiffWriter().File(OnePage(w, {}), "6c"), "v.nif");
  EXPECT_EQ(version.GetMessageText(), "File \"v.nif\" :\nNIFF version 6c is not supported .");
  // A damaged file's version bytes are no text: the message writes each byte that is not
  // printable ASCII as \xNN, and tells a missing version as such.
  const struct {
    std::string version;
    const char* shown;
  } texts[] = {
      {std::string("Nb\x9C", 3), "Nb\\x9C"},
      {std::string("\xE9t\xE9\x01\x7F", 5), "\\xE9t\\xE9\\x01\\x7F"},
      {std::string("\xC3\xA9" "6b", 4), "\\xC3\\xA96b"},
      {std::string(), "(none)"},
  };
  for (const auto& t : texts) {
    CNiffRead bytes;
    NiffWriter wb;
    EXPECT_FALSE(bytes.LoadBytes(wb.File(OnePage(wb, {}), t.version), "b.nif"));
    EXPECT_EQ(bytes.GetMessageId(), CNiffRead::kBadVersion) << t.shown;
    EXPECT_EQ(bytes.GetMessageText(), std::string("File \"b.nif\" :\nNIFF version ") + t.shown + " is not supported .");
  }

  // Extra bytes after the form are ignored; "6B" is accepted; centimetres without absolute
  // units give 118 units.
  CNiffRead extra;
  EXPECT_TRUE(extra.LoadBytes(good + "trailing", "x.nif")) << extra.GetMessageText();
  CNiffRead upper;
  NiffWriter w2;
  EXPECT_TRUE(upper.LoadBytes(w2.File(OnePage(w2, {w2.TimeSlice(1, 0)}), "6B", 2, 0), "u.nif"));
  EXPECT_EQ(upper.AbsoluteUnits(), 118);
  // The staff rectangle ends one unit before x + width.
  ASSERT_EQ(upper.Staves().size(), 1u);
  EXPECT_EQ(upper.Staves()[0].rect.right, 100 + 1000 - 1);
  EXPECT_EQ(upper.Staves()[0].rect.bottom, 100 + 40 - 1);
  // Eight cursors at most.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(upper.OpenCursor(), i);
  EXPECT_EQ(upper.OpenCursor(), -3);
  EXPECT_EQ(upper.CloseCursor(3), 0);
  EXPECT_EQ(upper.CloseCursor(3), -2);
}

TEST(NiffRead, StavesWithoutPlacementAreLaidOutFromTheirMeasures) {
  // Two systems of one staff each, headers without placement: widths from the measure
  // starts (300 + 400 = 700), heights from their y (40), centred on a 1000 x 1000 page.
  NiffWriter w;
  const auto staff = [&](int y) {
    return w.Staff(w.Element("sthd", "", {{29, NiffWriter::U8(5)}}),
                   w.TimeSlice(1, 300, y) + w.TimeSlice(2, 50, y) + w.TimeSlice(1, 400, y));
  };
  const std::string page = w.Page(1000, 1000, w.System(staff(40)) + w.System(staff(40)));
  CNiffRead reader;
  ASSERT_TRUE(reader.LoadBytes(w.File(page), "e.nif")) << reader.GetMessageText();
  ASSERT_EQ(reader.Staves().size(), 2u);
  const niff::Rect& first = reader.Staves()[0].rect;
  const niff::Rect& second = reader.Staves()[1].rect;
  EXPECT_EQ(first.left, 150);
  EXPECT_EQ(first.right, 850);
  EXPECT_EQ(first.top, 150);
  EXPECT_EQ(first.bottom, 190);
  // The gap: (1000 - 2 x 150 - 80) / (2 + 2 - 2) = 310; a system adds one more gap.
  EXPECT_EQ(second.top, 190 + 310 + 310);

  // A stem without its height and direction tags, or a staff without measure starts,
  // cannot be laid out.
  NiffWriter bad;
  const std::string noStemTags = bad.Page(
      1000, 1000,
      bad.System(bad.Staff(bad.Element("sthd", ""), bad.TimeSlice(1, 300, 40) + bad.Element("stem", ""))) +
          bad.System(bad.Staff(bad.Element("sthd", ""), bad.TimeSlice(1, 300, 40))));
  CNiffRead stems;
  EXPECT_FALSE(stems.LoadBytes(bad.File(noStemTags), "s.nif"));
  EXPECT_EQ(stems.GetMessageId(), CNiffRead::kNotEnoughGraphics);
  NiffWriter one;
  const std::string single =
      one.Page(1000, 1000, one.System(one.Staff(one.Element("sthd", ""), one.TimeSlice(1, 300, 40))));
  CNiffRead lonely;
  EXPECT_FALSE(lonely.LoadBytes(one.File(single), "o.nif"));
  EXPECT_EQ(lonely.GetMessageId(), CNiffRead::kBadData);
  EXPECT_EQ(lonely.GetMessageText().rfind("Errors in NIFF Data Section in file \"o.nif\" !", 0), 0u)
      << lonely.GetMessageText();
}

TEST(NiffImport, LimitsAndStringOffsets) {
  NiffWriter six;
  const NiffResult lines = ImportNiff(six.File(OnePage(six, {six.TimeSlice(1, 0)}, 6)));
  EXPECT_EQ(lines.result, 0);
  EXPECT_EQ(lines.message, CNiffRead::kBadLimits);
  EXPECT_EQ(lines.imported->part, nullptr);
  // The refusal names the file and the count that is out of range, and where.
  EXPECT_EQ(lines.error,
            "File \"test.nif\" : Not supported number of pages/systems/staves/staff lines.\n"
            "Staff 1 of its system 1 of page 1 has 6 lines; staves of 5 lines are read.");
  NiffWriter empty;
  const NiffResult noStaff = ImportNiff(empty.File(empty.Page(2550, 3300, empty.System(""))));
  EXPECT_EQ(noStaff.message, CNiffRead::kBadLimits);
  EXPECT_NE(noStaff.error.find("Its system 1 of page 1 has 0 staves; systems of 1 to 100 staves are read."),
            std::string::npos)
      << noStaff.error;

  // The same chord text read through 2- and 4-byte string offsets.
  for (bool longOffsets : {false, true}) {
    SCOPED_TRACE(longOffsets);
    NiffWriter w(longOffsets);
    const std::string staff = w.TimeSlice(1, 0) + w.TimeSlice(2, 200) +
                              w.Element("chrd", w.Offset("Bbm7b5/Ab"), {{3, "tmsl"}});
    const NiffResult r = ImportNiff(w.File(OnePage(w, {staff}), "6b", 1, 300, "Title"));
    ASSERT_EQ(r.result, 1) << r.error;
    ASSERT_EQ(r.imported->recorded.chords.size(), 1u);
    const ImportedGuitarChord& chord = r.imported->recorded.chords[0];
    EXPECT_EQ(chord.root, 0x87);
    EXPECT_EQ(chord.bass, 0x86);
    EXPECT_EQ(chord.extension, "7");
    EXPECT_EQ(chord.suffix, "b5");
    EXPECT_EQ(r.imported->score.GetTitle(), "Title");
  }
}

TEST(NiffImport, ChordNamesAndGridTexts) {
  const struct {
    const char* text;
    uint8_t root;
    const char* quality;
    const char* extension;
    const char* rest;
    uint8_t bass;
  } names[] = {{"Bbm7b5/Ab", 0x87, "m", "7", "b5", 0x86},
               {"F#m7/A#", 4 + 0x40, "m", "7", "", 6 + 0x40},
               {"Cmaj7sus", 1, "maj", "7", "sus", 0},
               {" E@sus4 ", 3 + 0x80, "", "sus", "4", 0},
               {"", 0, "", "", "", 0}};
  for (const auto& n : names) {
    const NiffChordName name = CNiffImport::ParseChordName(n.text);
    EXPECT_EQ(name.root, n.root) << n.text;
    EXPECT_EQ(name.quality, n.quality) << n.text;
    EXPECT_EQ(name.extension, n.extension) << n.text;
    EXPECT_EQ(name.rest, n.rest) << n.text;
    EXPECT_EQ(name.bass, n.bass) << n.text;
  }
  // Grid texts as chord books write them: "x" a muted string (0x20), "0" an open one (0x10),
  // a digit the fret pressed (0x10 plus the fret); strings past the text keep their entries.
  ImportedGuitarChord grid;
  grid.strings.fill(7);
  CNiffImport::ApplyGridText(grid, 6, "022100");
  EXPECT_EQ(std::vector<uint16_t>(grid.strings.begin(), grid.strings.begin() + 7),
            (std::vector<uint16_t>{0x10, 0x12, 0x12, 0x11, 0x10, 0x10, 7}));
  ImportedGuitarChord x;
  CNiffImport::ApplyGridText(x, 6, "x32010");
  EXPECT_EQ(std::vector<uint16_t>(x.strings.begin(), x.strings.begin() + 6),
            (std::vector<uint16_t>{0x20, 0x13, 0x12, 0x10, 0x11, 0x10}));
  ImportedGuitarChord d;
  CNiffImport::ApplyGridText(d, 4, "XX0232");
  EXPECT_EQ(std::vector<uint16_t>(d.strings.begin(), d.strings.begin() + 6),
            (std::vector<uint16_t>{0x20, 0x20, 0x10, 0x12, 0, 0}));

  const std::pair<int32_t, int32_t> strokes[] = {{18, CBarlineChunk::kFinal},      {149, CBarlineChunk::kRightRepeat},
                                                 {19, CBarlineChunk::kRightRepeat}, {140, CBarlineChunk::kLeftRepeat},
                                                 {10, CBarlineChunk::kDouble},      {179, CBarlineChunk::kDoubleRepeat},
                                                 {2, CBarlineChunk::kSingle},       {77, CBarlineChunk::kSingle}};
  for (const auto& [code, kind] : strokes) EXPECT_EQ(CNiffImport::NiffBarlineKind(code), kind) << code;
}

TEST(NiffImport, BarsClefsSignaturesNotesAndRests) {
  NiffWriter w;
  const auto barline = [&](int type) { return w.Element("barl", NiffWriter::U8(type) + NiffWriter::U8(0)); };
  const auto note = [&](int shape, int step) { return w.Element("note", NiffWriter::U8(shape) + NiffWriter::U8(step)); };
  // Bar 1: treble clef, two sharps, 3/4, a quarter C5 with a sharp, a dotted half rest.
  // A final barline (thin + thick) at x = 500 splits the system in two bars.
  const std::string staff =
      w.TimeSlice(1, 0) + w.Element("clef", NiffWriter::U8(1) + NiffWriter::U8(2) + NiffWriter::U8(0)) +
      w.Element("keys", NiffWriter::U8(2)) + w.Element("time", NiffWriter::U8(3) + NiffWriter::U8(4)) +
      w.TimeSlice(2, 100) + w.Element("stem", "", {{22, NiffWriter::U8(0) + NiffWriter::U8(1)}}) + note(4, 5) +
      w.Element("acdl", NiffWriter::U8(4)) + w.TimeSlice(2, 300) + w.Element("rest", NiffWriter::U8(3)) +
      w.Element("augd", "") + w.TimeSlice(2, 500) + barline(1) + barline(2) + w.TimeSlice(2, 600) +
      w.Element("stem", "") + note(3, 2) + note(3, 4) + w.Element("keys", NiffWriter::U8(10)) +
      w.Element("clef", NiffWriter::U8(9) + NiffWriter::U8(0) + NiffWriter::U8(0));
  const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})));
  ASSERT_EQ(r.result, 1) << r.error;
  CSystemManager* grid = r.imported->Grid();
  ASSERT_EQ(grid->GetSystemCount(), 2);
  EXPECT_EQ(grid->GetSystem(0)->GetRightBarline()->GetKind(), CBarlineChunk::kFinal);
  CMeasure* first = r.imported->Measure(0, 0);
  ASSERT_NE(first->GetKeySignature(), nullptr);
  EXPECT_EQ(first->GetKeySignature()->GetCount(), 2);
  EXPECT_EQ(first->GetKeySignature()->GetKind(), 128);
  ASSERT_NE(first->GetClefAt(0), nullptr);
  EXPECT_EQ(first->GetClefAt(0)->GetKind(), CClefChunk::kTreble);
  auto events = r.imported->Events(0, 0);
  ASSERT_EQ(events.size(), 2u);
  CStemChunk* stem = mxl_test::StemOf(events[0]);
  ASSERT_NE(stem, nullptr);
  EXPECT_EQ(stem->GetDurationCode(), 4);
  auto* head = dynamic_cast<CNoteChunk*>(stem->GetNotes().front());
  EXPECT_EQ(head->GetPitchWord(), 0x80000u | 32773u);
  EXPECT_EQ(head->GetAccidental(), 0x80);
  auto* rest = dynamic_cast<CRestChunk*>(events[1]->GetVoiceChunk(0));
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(rest->GetDurationCode(), 3);
  EXPECT_EQ(rest->GetDots(), 1);
  // Bar 2: a two-note chord; key byte 10 is three flats; an unknown clef shape makes none.
  auto second = r.imported->Events(0, 1);
  ASSERT_EQ(second.size(), 1u);
  ASSERT_NE(mxl_test::StemOf(second[0]), nullptr);
  EXPECT_EQ(mxl_test::StemOf(second[0])->GetNotes().size(), 2u);
  CMeasure* bar2 = r.imported->Measure(0, 1);
  ASSERT_NE(bar2->GetKeySignature(), nullptr);
  EXPECT_EQ(bar2->GetKeySignature()->GetCount(), 3);
  EXPECT_EQ(bar2->GetKeySignature()->GetKind(), 32);
  for (CMeasureChunk* chunk : bar2->GetChunks()) EXPECT_EQ(dynamic_cast<CClefChunk*>(chunk), nullptr);
}

// The file gives its rests no height: in a bar of two voices they stand off the middle line,
// the first voice's two spaces up and the second's two down; a bar of one voice keeps them on it.
TEST(NiffImport, RestsBesideAnotherVoiceLeaveTheMiddleLine) {
  NiffWriter w;
  const auto voice = [](int v) { return NiffWriter::Tag{47, NiffWriter::I16(v)}; };
  const auto stem = [&](int v, int step) {
    return w.Element("stem", "", {voice(v)}) + w.Element("note", NiffWriter::U8(4) + NiffWriter::U8(step));
  };
  const auto rest = [&](int v) { return w.Element("rest", NiffWriter::U8(4), {voice(v)}); };
  const struct {
    const char* name;
    std::string symbols;
    std::vector<std::pair<int32_t, int32_t>> rests;  // voice slot, steps off the middle line
  } cases[] = {
      {"one voice", w.TimeSlice(2, 100) + rest(0) + w.TimeSlice(2, 300) + stem(0, 4), {{0, 0}}},
      {"second voice rests", w.TimeSlice(2, 100) + stem(0, 6) + rest(1) + w.TimeSlice(2, 300) + stem(0, 6) + stem(1, 1),
       {{1, -4}}},
      {"first voice rests", w.TimeSlice(2, 100) + rest(0) + stem(1, 1), {{0, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NiffResult r = ImportNiff(w.File(OnePage(w, {w.TimeSlice(1, 0) + c.symbols})));
    ASSERT_EQ(r.result, 1) << r.error;
    std::vector<std::pair<int32_t, int32_t>> rests;
    for (CVerticalEventChunk* e : r.imported->Events(0, 0))
      for (int32_t slot = 0; slot < 4; ++slot)
        if (auto* found = dynamic_cast<CRestChunk*>(e->GetVoiceChunk(slot)))
          rests.emplace_back(slot, int32_t(found->GetPositionWord() & 0xFFFF) -
                                       int32_t(CRestChunk::kDefaultWord & 0xFFFF));
    EXPECT_EQ(rests, c.rests);
  }
}

// Positions in a bar count from the end of its leading space; a clef near the bar's start
// moves to it and widens that space to three line spacings, so the bar's notes stand after it.
// The page: one staff 1000 units wide and 40 high at 300 units to the inch (30 page units
// each), a quarter at x = 500.
TEST(NiffImport, PositionsCountFromTheLeadingSpaceAClefAtTheStartWidens) {
  NiffWriter w;
  const auto clef = [&](int x) {
    return w.Element("clef", NiffWriter::U8(1) + NiffWriter::U8(2) + NiffWriter::U8(0), {NiffWriter::Placement(x, 20)});
  };
  const std::string quarter =
      w.TimeSlice(2, 500) + w.Element("stem", "") + w.Element("note", NiffWriter::U8(4) + NiffWriter::U8(4));
  const struct {
    const char* name;
    std::string start;
    int32_t clefPosition;  // -1: none
    bool widened;
  } cases[] = {
      {"no clef", "", -1, false},
      {"a clef near the start", clef(10), 0, true},
      {"a clef further in", clef(600), 600 * 32768 / 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const NiffResult r = ImportNiff(w.File(OnePage(w, {w.TimeSlice(1, 0) + c.start + quarter})), mxl_test::Marks::Score);
    ASSERT_EQ(r.result, 1) << r.error;
    CMeasure* m = r.imported->Measure(0, 0);
    const int32_t width = r.imported->Grid()->GetSystem(0)->GetWidth();
    ASSERT_EQ(width, 1000 * 30);
    const int32_t lead = c.widened ? 3 * m->GetParam(CMeasure::kLineSpacing) : 0;
    auto events = r.imported->Events(0, 0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->GetPosition(), int32_t(int64_t(500 * 30 - lead) * 32768 / (width - lead)));
    std::vector<int32_t> clefs;
    for (CMeasureChunk* chunk : m->GetChunks())
      if (dynamic_cast<CClefChunk*>(chunk)) clefs.push_back(chunk->GetPosition());
    EXPECT_EQ(clefs, c.clefPosition < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.clefPosition});
  }
}

// A stem's own placement moves it off its time-slice: a grace note written before its main
// note stands before it, a stem written right of its time-slice stands there.
TEST(NiffImport, StemsStandAtTheirOwnOffsets) {
  NiffWriter w;
  const auto stem = [&](std::vector<NiffWriter::Tag> tags) {
    return w.Element("stem", "", tags) + w.Element("note", NiffWriter::U8(4) + NiffWriter::U8(4));
  };
  const NiffWriter::Tag grace{14, ""};
  const std::string staff = w.TimeSlice(1, 0) + w.TimeSlice(2, 300) + stem({grace, NiffWriter::Placement(-40, 0)}) +
                            stem({grace, NiffWriter::Placement(-20, 0)}) + stem({}) + w.TimeSlice(2, 600) +
                            stem({NiffWriter::Placement(16, 0)});
  const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})));
  ASSERT_EQ(r.result, 1) << r.error;
  std::vector<std::pair<int32_t, bool>> events;  // position, grace
  for (CVerticalEventChunk* e : r.imported->Events(0, 0)) events.emplace_back(e->GetPosition(), e->IsGrace());
  std::sort(events.begin(), events.end());
  const auto at = [](int x) { return int32_t(int64_t(x) * 30 * 32768 / 30000); };
  EXPECT_EQ(events, (std::vector<std::pair<int32_t, bool>>{{at(260), true}, {at(280), true}, {at(300), false}, {at(616), false}}));
}

// A barline closer to a bar's end than the bar's leading space (as a position) is that end;
// one further in splits the bar.
TEST(NiffImport, BarlinesNearABarsEndAreItsEnd) {
  const struct {
    int x;
    int32_t columns;
  } cases[] = {{992, 1}, {960, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    NiffWriter w;
    const std::string staff = w.TimeSlice(1, 0) + w.TimeSlice(2, c.x) + w.Element("barl", NiffWriter::U8(2) + NiffWriter::U8(0));
    const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})));
    ASSERT_EQ(r.result, 1) << r.error;
    CSystemManager* grid = r.imported->Grid();
    ASSERT_EQ(grid->GetSystemCount(), c.columns);
    EXPECT_EQ(grid->GetSystem(0)->GetRightBarline()->GetKind(), CBarlineChunk::kSingle);
  }
}

TEST(NiffImport, MultiBarRestsCountTheirBars) {
  NiffWriter w;
  const std::string staff = w.TimeSlice(1, 0) + w.TimeSlice(2, 100) +
                            w.Element("rest", NiffWriter::U8(12), {{35, NiffWriter::I16(8)}});
  const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})));
  ASSERT_EQ(r.result, 1);
  EXPECT_EQ(r.imported->Grid()->GetSystem(0)->GetMultiRestCount(), 8);
  for (CVerticalEventChunk* e : r.imported->Events(0, 0)) EXPECT_FALSE(e->HasAnyVoice());
}

// A multi-bar rest on one staff where another staff plays: the bar column cannot count its
// bars for every staff, so it stays one bar; the notes are kept and the resting staff has a
// whole-bar rest.
TEST(NiffImport, NotesBesideAMultiBarRestAreKept) {
  NiffWriter w;
  const auto note = [&](int shape, int step) { return w.Element("note", NiffWriter::U8(shape) + NiffWriter::U8(step)); };
  const std::string resting = w.TimeSlice(1, 0) + w.TimeSlice(2, 100) +
                              w.Element("rest", NiffWriter::U8(12), {{35, NiffWriter::I16(8)}});
  const std::string playing = w.TimeSlice(1, 0) + w.TimeSlice(2, 100) + w.Element("stem", "") + note(4, 5) +
                              w.TimeSlice(2, 300) + w.Element("stem", "") + note(4, 6);
  const NiffResult r = ImportNiff(w.File(OnePage(w, {resting, playing})));
  ASSERT_EQ(r.result, 1) << r.error;
  ASSERT_EQ(r.imported->Grid()->GetSystemCount(), 1);
  EXPECT_EQ(r.imported->Grid()->GetSystem(0)->GetMultiRestCount(), 1);
  int32_t stems = 0;
  for (CVerticalEventChunk* e : r.imported->Events(1, 0)) stems += mxl_test::StemOf(e) ? 1 : 0;
  EXPECT_EQ(stems, 2);
  int32_t rests = 0;
  for (CVerticalEventChunk* e : r.imported->Events(0, 0))
    if (auto* rest = dynamic_cast<CRestChunk*>(e->GetVoiceChunk(0))) rests += rest->GetDurationCode() == 2 ? 1 : 0;
  EXPECT_EQ(rests, 1);
}

TEST(NiffImport, ArticulationsFermatasSlursAndParts) {
  NiffWriter w;
  const auto up = NiffWriter::Tag{22, NiffWriter::U8(0) + NiffWriter::U8(1)};
  const auto note = [&] { return w.Element("note", NiffWriter::U8(4) + NiffWriter::U8(4)); };
  const auto slur = [&](bool begins) {
    std::vector<NiffWriter::Tag> tags = {{18, NiffWriter::I16(3)}};
    if (begins) tags.push_back({28, NiffWriter::U8(0) + NiffWriter::U8(0)});
    return w.Element("slur", "", tags);
  };
  // A staccato below, queued before its note; a fermata; a slur from the first stem to the
  // third; a slur whose end never comes.
  const std::string staff =
      w.TimeSlice(1, 0) + w.TimeSlice(2, 100) + w.Element("stem", "", {up}) +
      w.Element("artc", NiffWriter::I16(4), {{22, NiffWriter::U8(0) + NiffWriter::U8(2)}}) + slur(true) + note() +
      w.TimeSlice(2, 300) + w.Element("stem", "", {up}) + note() + w.Element("artc", NiffWriter::I16(8)) +
      w.TimeSlice(2, 500) + w.Element("stem", "", {up}) + note() + slur(false) +
      w.Element("slur", "", {{18, NiffWriter::I16(9)}, {28, NiffWriter::I16(0)}});
  const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})));
  ASSERT_EQ(r.result, 1) << r.error;
  auto events = r.imported->Events(0, 0);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(mxl_test::StemOf(events[0])->GetArticulations().bytes[0], 1);
  EXPECT_EQ(mxl_test::StemOf(events[1])->GetFermata(), -1);
  int slurs = 0;
  for (CScoreObject* mark : r.imported->Grid()->GetStaff(0)->GetSpanningMarks())
    if (dynamic_cast<CSlurChunkData*>(mark)) ++slurs;
  EXPECT_EQ(slurs, 1);
  for (CScoreObject* mark : r.imported->Grid()->GetStaff(0)->GetSpanningMarks())
    if (auto* s = dynamic_cast<CSlurChunkData*>(mark)) mxl_test::ExpectSlurOverItsHeads(*s, 3);
  ASSERT_EQ(r.imported->score.GetInstrumentTable().GetCount(), 1);
  EXPECT_EQ(r.imported->score.GetInstrumentTable().GetName(0), "Part");
  EXPECT_EQ(r.imported->score.GetInstrumentTable().GetShortName(0), "P");
}

TEST(NiffImport, GraceStemsGetEventsOfTheirOwn) {
  NiffWriter w;
  const auto note = [&](int step) { return w.Element("note", NiffWriter::U8(4) + NiffWriter::U8(step)); };
  const auto grace = NiffWriter::Tag{14, ""};
  const std::string staff = w.TimeSlice(1, 0) + w.TimeSlice(2, 100) + w.Element("stem", "", {grace}) + note(2) +
                            w.Element("stem", "", {grace}) + note(3) + w.TimeSlice(2, 100) +
                            w.Element("stem", "") + note(4);
  const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})));
  ASSERT_EQ(r.result, 1);
  int graces = 0, normal = 0;
  int32_t graceLength = 0, normalLength = 0;
  for (CVerticalEventChunk* e : r.imported->Events(0, 0)) {
    ASSERT_NE(mxl_test::StemOf(e), nullptr);
    (e->IsGrace() ? graces : normal) += 1;
    (e->IsGrace() ? graceLength : normalLength) = std::abs(mxl_test::StemOf(e)->GetStoredStemLength());
  }
  // Grace stems are half as long as the others.
  EXPECT_EQ(graceLength, normalLength / 2);
  EXPECT_EQ(graces, 2);
  EXPECT_EQ(normal, 1);
}

TEST(NiffImport, TupletsJumpsDynamicsHairpinsAndPedals) {
  NiffWriter w;
  const auto note = [&] { return w.Element("note", NiffWriter::U8(5) + NiffWriter::U8(4)); };
  const auto id = NiffWriter::Tag{18, NiffWriter::I16(1)};
  const std::string numbers = NiffWriter::U8(0) + NiffWriter::U8(3) + std::string(3, '\0') + NiffWriter::U8(2);
  std::string staff = w.TimeSlice(1, 0) + w.TimeSlice(2, 100) +
                      w.Element("tupl", "", {id, {28, NiffWriter::U8(0) + NiffWriter::U8(3)}, {45, numbers}}) +
                      w.Element("stem", "") + note();
  for (int x : {200, 300}) staff += w.TimeSlice(2, x) + w.Element("tupl", "", {id}) + w.Element("stem", "") + note();
  staff += w.Element("dynm", NiffWriter::U8(4)) + w.Element("pdlp", NiffWriter::U8(2)) +
           w.Element("hrpn", NiffWriter::U8(1), {NiffWriter::Placement(0, 0), {48, NiffWriter::I16(100)}, {17, NiffWriter::I16(10)}}) +
           w.Element("dynm", NiffWriter::U8(12)) + w.TimeSlice(2, 900) + w.Element("rept", NiffWriter::I16(19)) +
           w.TimeSlice(2, 50) + w.Element("rept", NiffWriter::I16(1)) + w.Element("rept", NiffWriter::I16(7));
  const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})));
  ASSERT_EQ(r.result, 1) << r.error;
  std::vector<CTupletChunkData*> made;
  for (CScoreObject* mark : r.imported->Grid()->GetStaff(0)->GetSpanningMarks())
    if (auto* t = dynamic_cast<CTupletChunkData*>(mark)) made.push_back(t);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->GetText(), "3");
  auto events = r.imported->Events(0, 0);
  ASSERT_EQ(events.size(), 3u);
  auto* end = dynamic_cast<CMeasureChunk*>(made[0]->GetEnd());
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->GetPosition(), events[2]->GetPosition() + 1);
  // "To Coda" late in the bar goes on its right barline, the segno early on its left one,
  // and code 7 repeats the bar before.
  CSystem* column = r.imported->Grid()->GetSystem(0);
  EXPECT_TRUE(column->GetRightBarline()->HasJump(9));
  EXPECT_TRUE(column->GetLeftBarline()->HasJump(6));
  const auto& marks = r.imported->recorded.marks;
  const auto count = [&](const std::string& what) {
    return std::count_if(marks.begin(), marks.end(), [&](const auto& m) { return m.what == what; });
  };
  EXPECT_EQ(count("dynamics"), 1);
  EXPECT_EQ(count("pedal"), 1);
  ASSERT_EQ(count("hairpin"), 1);
  for (const auto& m : marks) {
    if (m.what == "dynamics") EXPECT_EQ(m.kind, 5);
    if (m.what == "pedal") EXPECT_EQ(m.kind, 0);
    if (m.what == "hairpin") EXPECT_EQ(m.kind, 2);
  }

  // Read into the score: a dynamics sign, a pedal release and one diminuendo hairpin.
  const NiffResult s = ImportNiff(w.File(OnePage(w, {staff})), mxl_test::Marks::Score);
  ASSERT_EQ(s.result, 1);
  const auto dynamics = s.imported->ChunksOf<CDynaSymbolChunk>();
  ASSERT_EQ(dynamics.size(), 1u);
  EXPECT_EQ(dynamics[0]->GetKind(), 5);
  const auto pedals = s.imported->ChunksOf<CPedalChunk>();
  ASSERT_EQ(pedals.size(), 1u);
  EXPECT_FALSE(pedals[0]->IsPress());
  int hairpins = 0;
  for (CScoreObject* mark : s.imported->Grid()->GetStaff(0)->GetSpanningMarks())
    if (auto* h = dynamic_cast<CHairpinChunkData*>(mark)) {
      ++hairpins;
      EXPECT_EQ(h->GetKind(), 2);
      EXPECT_NE(h->GetEndAnchor(), nullptr);
    }
  EXPECT_EQ(hairpins, 1);
}

TEST(NiffImport, FontsTextsTempiOttavasFingeringsAndBreaths) {
  for (bool longOffsets : {false, true}) {
    SCOPED_TRACE(longOffsets);
    NiffWriter w(longOffsets);
    // Two equal fonts share one style; a third gets one of its own.
    w.Font("Times", 240, 1);
    w.Font("Times", 240, 1);
    w.Font("Arial", 200, 6);
    const auto offset = [&](const std::string& text) { return w.Offset(text); };
    const auto none = longOffsets ? NiffWriter::U32(0xFFFFFFFFu) : NiffWriter::I16(-1);
    const auto tempo = [&](const std::string& text, int n, int d, int bpm) {
      return w.Element("tmpo", text + NiffWriter::I16(n) + NiffWriter::I16(d) + NiffWriter::I16(bpm));
    };
    const NiffWriter::Tag atSlice{3, "tmsl"};
    const std::string staff =
        w.TimeSlice(1, 0) + w.TimeSlice(2, 100) + w.Element("text", offset("dolce"), {{13, NiffWriter::I16(2)}}) +
        w.Element("text", offset("Violin"), {{41, ""}}) + tempo(none, 1, 4, 96) + tempo(none, 1, 4, 250) +
        tempo(offset(" allegro "), 0, 0, 0) + tempo(offset("Rit."), 0, 0, 0) +
        w.Element("octv", NiffWriter::U8(1) + NiffWriter::U8(1),
                  {NiffWriter::Placement(0, -20), {48, NiffWriter::I16(200)}}) +
        w.Element("fing", NiffWriter::U8(3), {atSlice, NiffWriter::Placement(0, 0)}) +
        w.Element("fing", NiffWriter::U8(4)) + w.Element("dynm", NiffWriter::U8(16)) +
        w.TimeSlice(2, 300) + w.Element("rest", NiffWriter::U8(14), {NiffWriter::Placement(0, 0)});
    const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})), mxl_test::Marks::Score);
    ASSERT_EQ(r.result, 1) << r.error;
    const CETextStyleMgr& styles = r.imported->score.GetTextStyles();
    ASSERT_EQ(r.imported->score.GetTextStyles().GetStyleCount(), CETextStyleMgr::kFixedStyles + 2);
    const CLogFont& bold = styles.GetStyle(CETextStyleMgr::kFixedStyles)->font;
    EXPECT_EQ(bold.lfHeight, -12);
    EXPECT_EQ(bold.lfWeight, 700);
    EXPECT_STREQ(bold.lfFaceName, "Times");
    const CLogFont& italic = styles.GetStyle(CETextStyleMgr::kFixedStyles + 1)->font;
    EXPECT_EQ(italic.lfHeight, -10);
    EXPECT_EQ(italic.lfItalic, 1);
    EXPECT_EQ(italic.lfUnderline, 1);

    const auto texts = r.imported->ChunksOf<CTextChunk>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->GetTextData().GetLine(0), "dolce");
    EXPECT_EQ(texts[0]->GetTextData().GetStyle(), CETextStyleMgr::kFixedStyles + 1);
    EXPECT_EQ(r.imported->Grid()->GetStaff(0)->GetName(), "Violin");

    // 1/4 = 96 makes a metronome mark, 1/4 = 250 nothing; the word a tempo word, "Rit." a
    // tempo change.
    const auto marks = r.imported->ChunksOf<CTempoMarkChunk>();
    ASSERT_EQ(marks.size(), 1u);
    int32_t value = 0, dots = 0, bpm = 0;
    marks[0]->GetTempoParts(&value, &dots, &bpm);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(bpm, 96);
    const auto words = r.imported->ChunksOf<CTempoSymbolChunk>();
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0]->GetKind(), 5);
    int32_t changes = 0, ottavas = 0, crescendos = 0;
    for (CScoreObject* mark : r.imported->Grid()->GetStaff(0)->GetSpanningMarks()) {
      if (auto* t = dynamic_cast<CAccelerandoChunkData*>(mark)) changes += t->GetKind() == 9;
      if (auto* o = dynamic_cast<CAll8ChunkData*>(mark)) ottavas += o->GetKind() == 5;
      if (auto* c = dynamic_cast<CCrescendoChunkData*>(mark)) {
        crescendos += c->GetKind() == 1;
        ASSERT_NE(c->GetEndAnchor(), nullptr);
        EXPECT_EQ(dynamic_cast<CMeasureChunk*>(c->GetEndAnchor())->GetPosition(), 32768);
      }
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ottavas, 1);
    EXPECT_EQ(crescendos, 1);
    // Only the fingering anchored at the time-slice and placed is made.
    const auto figures = r.imported->ChunksOf<CRehearsalChunk>();
    ASSERT_EQ(figures.size(), 1u);
    EXPECT_EQ(figures[0]->GetKind(), 2);
    EXPECT_EQ(r.imported->ChunksOf<CBreathChunk>().size(), 1u);
  }
}

TEST(NiffImport, OrnamentsTremolosAndTrills) {
  NiffWriter w;
  const auto note = [&] { return w.Element("note", NiffWriter::U8(4) + NiffWriter::U8(4)); };
  const auto up = NiffWriter::Tag{22, NiffWriter::U8(0) + NiffWriter::U8(1)};
  const auto trillId = NiffWriter::Tag{18, NiffWriter::I16(5)};
  const auto begins = NiffWriter::Tag{28, NiffWriter::I16(0)};
  // Stem 1: a tremolo of 3 strokes and a mordent below with a flat (queued before the note);
  // stem 2: a turn, then a trill opened by id 5 which stem 3 closes.
  const std::string staff =
      w.TimeSlice(1, 0) + w.TimeSlice(2, 100) + w.Element("stem", "", {up}) + w.Element("tmlo", NiffWriter::U8(3)) +
      w.Element("ornm", NiffWriter::I16(1), {{22, NiffWriter::U8(0) + NiffWriter::U8(2)}}) +
      w.Element("acdl", NiffWriter::U8(3), {{3, "ornm"}}) + note() + w.TimeSlice(2, 300) +
      w.Element("stem", "", {up}) + note() + w.Element("ornm", NiffWriter::I16(5)) +
      w.Element("ornm", NiffWriter::I16(7), {begins, trillId}) + w.TimeSlice(2, 600) + w.Element("stem", "", {up}) +
      note() + w.Element("ornm", NiffWriter::I16(10), {trillId});
  const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})), mxl_test::Marks::Score);
  ASSERT_EQ(r.result, 1) << r.error;
  auto events = r.imported->Events(0, 0);
  ASSERT_EQ(events.size(), 3u);
  const CStemArticulations first = mxl_test::StemOf(events[0])->GetArticulations();
  EXPECT_EQ(first.bytes[CStemArticulations::kTremolo], 3);
  EXPECT_EQ(first.bytes[CStemArticulations::kMordent], 1);
  EXPECT_EQ(first.bytes[CStemArticulations::kUpperAccidental], 0x08);
  // The accidental belongs to the ornament, not to the note.
  EXPECT_EQ(mxl_test::StemOf(events[0])->GetNotes().front()->GetAccidental(), 0);
  const CStemArticulations second = mxl_test::StemOf(events[1])->GetArticulations();
  EXPECT_EQ(second.bytes[CStemArticulations::kTurn], 1);
  EXPECT_EQ(second.bytes[CStemArticulations::kTremolo], 0);
  int32_t trills = 0;
  for (CScoreObject* mark : r.imported->Grid()->GetStaff(0)->GetSpanningMarks())
    if (auto* t = dynamic_cast<CTrillChunkData*>(mark)) {
      ++trills;
      auto* start = dynamic_cast<CMeasureChunk*>(t->GetStartAnchor());
      auto* end = dynamic_cast<CMeasureChunk*>(t->GetEndAnchor());
      ASSERT_TRUE(start && end);
      EXPECT_EQ(start->GetPosition(), events[1]->GetPosition());
      EXPECT_EQ(end->GetPosition(), events[2]->GetPosition());
    }
  EXPECT_EQ(trills, 1);
}

// The file gives line marks no height: trills, ottavas alta and tempo changes go above the
// staff and its notes, "cresc." and ottavas bassa below; a tempo change over a trill stands
// clear above it.
TEST(NiffImport, LineMarksAreStackedClearOfTheNotes) {
  NiffWriter w;
  const auto note = [&](int step) { return w.Element("note", NiffWriter::U8(4) + NiffWriter::U8(step)); };
  const auto up = NiffWriter::Tag{22, NiffWriter::U8(0) + NiffWriter::U8(1)};
  const auto trillId = NiffWriter::Tag{18, NiffWriter::I16(5)};
  const auto begins = NiffWriter::Tag{28, NiffWriter::I16(0)};
  const auto octave = [&](int below, int width) {
    return w.Element("octv", NiffWriter::U8(1) + NiffWriter::U8(below ? 2 : 1),
                     {NiffWriter::Placement(0, -20), {48, NiffWriter::I16(width)}});
  };
  // A high note (a step over the staff's top line) under the trill and the "Rit." that both
  // start at the second stem; "cresc." at the first stem; an ottava bassa over the third.
  const std::string staff =
      w.TimeSlice(1, 0) + w.TimeSlice(2, 100) + w.Element("stem", "", {up}) + note(2) +
      w.Element("dynm", NiffWriter::U8(16)) + w.TimeSlice(2, 300) + w.Element("stem", "", {up}) + note(12) +
      w.Element("ornm", NiffWriter::I16(7), {begins, trillId}) +
      w.Element("tmpo", w.Offset("Rit.") + NiffWriter::I16(0) + NiffWriter::I16(0) + NiffWriter::I16(0)) +
      w.TimeSlice(2, 600) + w.Element("stem", "", {up}) + note(4) + w.Element("ornm", NiffWriter::I16(10), {trillId}) +
      octave(1, 200);
  const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})), mxl_test::Marks::Score);
  ASSERT_EQ(r.result, 1) << r.error;
  auto events = r.imported->Events(0, 0);
  ASSERT_EQ(events.size(), 3u);
  const auto step = [](uint32_t word) { return int32_t((word >> 8) & 0xFFFF); };
  const int32_t highest = step(uint32_t(events[1]->GetMaxUpperExtent()));
  ASSERT_GT(highest, 0x8008);  // over the top line
  const CLongChunkData *trill = nullptr, *tempo = nullptr, *cresc = nullptr, *bassa = nullptr;
  for (CScoreObject* mark : r.imported->Grid()->GetStaff(0)->GetSpanningMarks()) {
    if (auto* t = dynamic_cast<CTrillChunkData*>(mark)) trill = t;
    if (auto* t = dynamic_cast<CAccelerandoChunkData*>(mark)) tempo = t;
    if (auto* c = dynamic_cast<CCrescendoChunkData*>(mark)) cresc = c;
    if (auto* o = dynamic_cast<CAll8ChunkData*>(mark); o && o->GetKind() == CAll8ChunkData::kBassa) bassa = o;
  }
  ASSERT_TRUE(trill && tempo && cresc && bassa);
  for (const CLongChunkData* mark : {trill, tempo, cresc, bassa})
    EXPECT_EQ(mark->GetBasePitchEx() & 0x2F000000u, 0x8000000u);  // on its own staff
  EXPECT_GE(step(trill->GetBasePitchEx()), highest + 4);
  EXPECT_GE(step(tempo->GetBasePitchEx()), step(trill->GetBasePitchEx()) + 6);
  EXPECT_LE(step(cresc->GetBasePitchEx()), 0x8000 - 4);
  EXPECT_LE(step(bassa->GetBasePitchEx()), 0x8000 - 4);
  EXPECT_NE(step(cresc->GetBasePitchEx()), step(bassa->GetBasePitchEx()));
}

TEST(NiffImport, PageTemplatesStaffSpacingAndBarsMovedOffMeasureStarts) {
  NiffWriter w;
  const auto note = [&] { return w.Element("note", NiffWriter::U8(4) + NiffWriter::U8(4)); };
  const auto barline = [&] { return w.Element("barl", NiffWriter::U8(1) + NiffWriter::U8(0)); };
  // Bars start at 0, 400 and 800; the barline closing a bar is written at the next bar's
  // start (an event time-slice at 0 after it); the last note before 400 is at 300 and
  // before 800 at 600.
  const auto bar = [&](int start, int noteAt, bool closesBarBefore) {
    return w.TimeSlice(1, start) + (closesBarBefore ? w.TimeSlice(2, 0) + barline() : "") + w.TimeSlice(2, noteAt) +
           w.Element("stem", "") + note();
  };
  const std::string staff =
      bar(0, 300, false) + bar(400, 200, true) + bar(400, 100, true) + w.TimeSlice(2, 200) + barline();
  const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})));
  ASSERT_EQ(r.result, 1) << r.error;
  CNiffRead reader;
  ASSERT_TRUE(reader.LoadBytes(w.File(OnePage(w, {staff})), "t.nif"));
  const niff::Rect system = reader.Systems()[0].rect;
  const int32_t scale = 9144 / 300;

  const auto& pages = r.imported->part->GetPageTemplates().recognized;
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, 2550 * scale);
  EXPECT_EQ(pages[0].height, 3300 * scale);
  const int32_t left = std::min(system.left * scale, (2550 - system.right) * scale);
  EXPECT_EQ(pages[0].leftMargin, left);
  EXPECT_EQ(pages[0].rightMargin, (2550 - system.right) * scale);
  EXPECT_EQ(pages[0].topMargin, 0);
  CSystem* first = r.imported->Grid()->GetSystem(0);
  EXPECT_EQ(first->GetParam(1), system.left * scale - left);
  // The only staff of the page: its line spacing, the page's top above it and the rest of
  // the page below it, in every bar the barlines split off.
  const niff::Rect rect = reader.Staves()[0].rect;
  for (int32_t column = 0; column < r.imported->Grid()->GetSystemCount(); ++column) {
    CMeasure* m = r.imported->Measure(0, column);
    EXPECT_EQ(m->GetParam(CMeasure::kLineSpacing), rect.Height() * scale / 4);
    EXPECT_EQ(m->GetParam(CMeasure::kSpaceAbove), rect.top * scale);
    EXPECT_EQ(m->GetParam(CMeasure::kSpaceBelow), 3300 * scale - rect.bottom * scale - 1);
  }
  // Two staves share the gap between them.
  NiffWriter two;
  const std::string twoStaves = two.File(OnePage(two, {two.TimeSlice(1, 0), two.TimeSlice(1, 0)}));
  const NiffResult pair = ImportNiff(twoStaves);
  ASSERT_EQ(pair.result, 1) << pair.error;
  CNiffRead pairReader;
  ASSERT_TRUE(pairReader.LoadBytes(twoStaves, "two.nif"));
  const int32_t gap = (pairReader.Staves()[1].rect.top * scale - pairReader.Staves()[0].rect.bottom * scale) / 2;
  EXPECT_GT(gap, 0);
  EXPECT_EQ(pair.imported->Measure(0, 0)->GetParam(CMeasure::kSpaceBelow), gap);
  EXPECT_EQ(pair.imported->Measure(1, 0)->GetParam(CMeasure::kSpaceAbove), gap);

  // The first two barlines move to the middles 350 (300..400) and 700 (600..800).
  CSystemManager* grid = r.imported->Grid();
  ASSERT_GE(grid->GetSystemCount(), 3);
  EXPECT_EQ(grid->GetSystem(0)->GetWidth(), 350 * scale);
  EXPECT_EQ(grid->GetSystem(1)->GetWidth(), 350 * scale);
}

TEST(NiffImport, GridsTakeTheirNamesAndAccidentalsTheirParentheses) {
  NiffWriter w;
  const auto grid = [&](const std::string& text) {
    return w.Element("gtgr", NiffWriter::U8(5) + NiffWriter::U8(6) + w.Offset(text));
  };
  const auto name = [&](const std::string& text, const std::string& anchor) {
    return w.Element("chrd", w.Offset(text), {{3, anchor}});
  };
  // A grid named by the chord name after it; a grid with a chord symbol at its time-slice (its
  // name, not a chord of its own drawn into the grid); a grid without a name; a chord symbol
  // alone at its time-slice makes a chord of its own. A flat in parentheses on the note.
  const std::string staff = w.TimeSlice(1, 0) + w.TimeSlice(2, 100) + grid("x32010") + name("C7", "gtgr") +
                            w.TimeSlice(2, 200) + grid("022100") + name("Dm", "tmsl") + w.TimeSlice(2, 300) +
                            grid("x02210") + w.TimeSlice(2, 400) + name("F#m7", "tmsl") + w.TimeSlice(2, 500) +
                            w.Element("stem", "") + w.Element("note", NiffWriter::U8(4) + NiffWriter::U8(2)) +
                            w.Element("acdl", NiffWriter::U8(3)) + w.Element("pren", NiffWriter::U8(7));
  const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})), mxl_test::Marks::Score);
  ASSERT_EQ(r.result, 1) << r.error;
  const auto chords = r.imported->ChunksOf<CGuitarChordChunk>();
  ASSERT_EQ(chords.size(), 4u);
  std::map<uint8_t, const CGuitarChordChunk*> byRoot;
  for (const CGuitarChordChunk* chord : chords) byRoot[chord->GetData().root] = chord;
  ASSERT_EQ(byRoot.size(), 4u);
  EXPECT_STREQ(byRoot[1]->GetData().extension.data(), "7");  // the grid named after it
  EXPECT_EQ(byRoot[1]->GetData().strings[1], 19);
  EXPECT_STREQ(byRoot[2]->GetData().quality.data(), "min");  // the grid named at its time-slice
  EXPECT_EQ(byRoot[2]->GetData().strings[1], 18);
  EXPECT_EQ(byRoot[2]->GetAppearance(), 0);  // frame and name
  EXPECT_EQ(byRoot[0]->GetData().strings[1], 16);  // the grid without a name
  EXPECT_STREQ(byRoot[4 | 0x40]->GetData().quality.data(), "min");  // the symbol alone
  EXPECT_EQ(byRoot[4 | 0x40]->GetAppearance(), 2);
  auto events = r.imported->Events(0, 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(mxl_test::StemOf(events[0])->GetNotes().front()->GetAccidental(), 0x08 | 0x04);
}

// A file whose grids are named by the chord symbols at their time-slices: one chord each, its
// name over its frame (a symbol of its own would be drawn into the grid's bottom row).
TEST(NiffImport, AChordSymbolAtAGridsTimeSliceNamesTheGrid) {
  const NiffResult r = ImportNiff(cant::test::ReadFileBytes(cant::test::TestDataDir() / "niff" / "grid-names.nif"),
                                  mxl_test::Marks::Score);
  ASSERT_EQ(r.result, 1) << r.error;
  std::vector<std::pair<std::string, int32_t>> chords;  // name and appearance, in score order
  for (const CGuitarChordChunk* chord : r.imported->ChunksOf<CGuitarChordChunk>())
    chords.emplace_back(chord->GetChordNameDefault(), chord->GetAppearance());
  const std::vector<std::pair<std::string, int32_t>> expected = {{"C", 0}, {"D", 0}, {"Am7", 2}};
  EXPECT_EQ(chords, expected);
}

// A chord symbol written at a time-slice has no fingering: it shows its name alone, where a
// grid shows its frame with the name over it (the score's default draws both). A grid whose
// fret count passes what the size byte holds keeps its six strings.
TEST(NiffImport, ChordSymbolsShowTheirNamesAloneAndGridsTheirFrames) {
  NiffWriter w;
  const struct {
    const char* name;
    std::string chunk;
    int32_t appearance;  // 0 frame and name, 2 name alone
    int32_t strings, fretLines;
  } cases[] = {
      {"a chord symbol", w.Element("chrd", w.Offset("F#m7"), {{3, "tmsl"}}), 2, 6, 5},
      {"a grid", w.Element("gtgr", NiffWriter::U8(5) + NiffWriter::U8(6) + w.Offset("x32010")), 0, 6, 5},
      {"a grid of a whole neck", w.Element("gtgr", NiffWriter::U8(21) + NiffWriter::U8(6) + w.Offset("022100")), 0,
       6, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The chunk's texts stand in the writer's string table.
    const NiffResult r =
        ImportNiff(w.File(OnePage(w, {w.TimeSlice(1, 0) + w.TimeSlice(2, 100) + c.chunk})), mxl_test::Marks::Score);
    ASSERT_EQ(r.result, 1) << r.error;
    const auto chords = r.imported->ChunksOf<CGuitarChordChunk>();
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chords[0]->GetAppearance(), c.appearance);
    EXPECT_EQ(chords[0]->GetData().StringCount(), c.strings);
    EXPECT_EQ(chords[0]->GetData().grid & 0x0F, c.fretLines);
  }
}

TEST(NiffImport, LyricsJoinTheirNotesEvents) {
  NiffWriter w;
  const auto lyric = [&](const std::string& text, int verse, int id = -1) {
    std::vector<NiffWriter::Tag> tags;
    if (id >= 0) tags.push_back({18, NiffWriter::I16(id)});
    return w.Element("lyrc", w.Offset(text) + NiffWriter::U8(verse), tags);
  };
  const auto note = [&] { return w.Element("stem", "") + w.Element("note", NiffWriter::U8(4) + NiffWriter::U8(2)); };
  // A word split in two by a backslash-hyphen (id 4), the first part written before its
  // note; a second verse after the note; a syllable under a rest.
  const std::string staff = w.TimeSlice(1, 0) + w.TimeSlice(2, 100) + lyric("Ly\\-rics", 0, 4) + note() +
                            lyric("two", 1) + w.TimeSlice(2, 300) + note() + lyric("", 0, 4) + w.TimeSlice(2, 500) +
                            lyric("rest", 0) + w.Element("rest", NiffWriter::U8(4));
  const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})));
  ASSERT_EQ(r.result, 1) << r.error;
  auto events = r.imported->Events(0, 0);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]->GetLyric(0).GetText(), "Ly");
  EXPECT_EQ(events[0]->GetLyric(0).GetSeparator(), '-');
  EXPECT_EQ(events[0]->GetLyric(1).GetText(), "two");
  EXPECT_EQ(events[1]->GetLyric(0).GetText(), "rics");
  EXPECT_EQ(events[1]->GetLyric(0).GetSeparator(), ' ');
  EXPECT_EQ(events[2]->GetLyric(0).GetText(), "rest");
}

TEST(NiffImport, TiesKeepTheirSide) {
  NiffWriter w;
  const auto note = [&](int step) {
    return w.Element("stem", "") + w.Element("note", NiffWriter::U8(4) + NiffWriter::U8(step));
  };
  const auto tie = [&](std::vector<NiffWriter::Tag> tags) {
    tags.push_back({28, NiffWriter::I16(0)});
    return w.Element("tie ", "", tags);
  };
  // A tie below from the first note (hidden in the file: a tie shows as its notes do), one
  // above from the second, none on the third.
  const std::string staff = w.TimeSlice(1, 0) + w.TimeSlice(2, 100) + note(6) +
                            tie({{44, NiffWriter::U8(1)}, {19, ""}}) + w.TimeSlice(2, 300) + note(6) +
                            tie({{44, NiffWriter::U8(2)}}) + w.TimeSlice(2, 500) + note(6) + w.TimeSlice(2, 700) +
                            note(6);
  const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})));
  ASSERT_EQ(r.result, 1) << r.error;
  auto events = r.imported->Events(0, 0);
  ASSERT_EQ(events.size(), 4u);
  const auto tieOf = [&](size_t i) {
    auto* note = dynamic_cast<CNoteChunk*>(mxl_test::StemOf(events[i])->GetNotes().front());
    return note ? dynamic_cast<CTieChunkData*>(note->GetTie(1)) : nullptr;
  };
  ASSERT_NE(tieOf(0), nullptr);
  EXPECT_TRUE(tieOf(0)->IsBelow());
  ASSERT_NE(tieOf(1), nullptr);
  EXPECT_FALSE(tieOf(1)->IsBelow());
  EXPECT_EQ(tieOf(2), nullptr);
}

TEST(NiffImport, AugmentationDotsAreCapped) {
  NiffWriter w;
  std::string staff = w.TimeSlice(1, 0) + w.TimeSlice(2, 100) + w.Element("rest", NiffWriter::U8(4));
  for (int i = 0; i < 20; ++i) staff += w.Element("augd", "");
  const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})));
  ASSERT_EQ(r.result, 1);
  auto events = r.imported->Events(0, 0);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_LE(events[0]->GetVoiceChunk(0)->GetDots(), 6);
}

}  // namespace

TEST(NiffImport, SignsRepeatedAtEverySystemStartAreNoChanges) {
  // Two systems whose staves both start with the treble clef and two sharps; the second
  // system's third bar brings a bass clef and one sharp: the only real changes.
  NiffWriter w;
  const auto signs = [&](int x, int clefShape, int sharps) {
    return w.TimeSlice(1, x) + w.Element("clef", NiffWriter::U8(clefShape) + NiffWriter::U8(2) + NiffWriter::U8(0)) +
           w.Element("keys", NiffWriter::U8(sharps));
  };
  const auto quarter = [&](int x) {
    return w.TimeSlice(2, x) + w.Element("stem", "") + w.Element("note", NiffWriter::U8(4) + NiffWriter::U8(4));
  };
  const auto barline = [&](int x) {
    return w.TimeSlice(2, x) + w.Element("barl", NiffWriter::U8(1) + NiffWriter::U8(0));
  };
  const std::string first = signs(0, 1, 2) + w.Element("time", NiffWriter::U8(4) + NiffWriter::U8(4)) + quarter(100) +
                            barline(500) + quarter(600);
  const std::string second = signs(0, 1, 2) + quarter(100) + barline(500) + signs(520, 2, 1) + quarter(600);
  const std::string page =
      w.Page(2550, 3300,
             w.System(w.Staff(w.StaffHeader(100, 100, 1000, 40), first)) +
                 w.System(w.Staff(w.StaffHeader(100, 400, 1000, 40), second)));
  const NiffResult r = ImportNiff(w.File(page), mxl_test::Marks::Score);
  ASSERT_EQ(r.result, 1) << r.error;
  CSystemManager* grid = r.imported->Grid();
  ASSERT_EQ(grid->GetSystemCount(), 4);
  const auto clefsIn = [&](int32_t column) {
    int32_t n = 0;
    for (CMeasureChunk* chunk : r.imported->Measure(0, column)->GetChunks()) n += dynamic_cast<CClefChunk*>(chunk) != nullptr;
    return n;
  };
  const struct {
    int32_t column;
    int32_t clefs;
    bool keyStarts;
    int32_t clefKind, sharps;
  } expected[] = {{0, 1, true, CClefChunk::kTreble, 2},
                  {1, 0, false, CClefChunk::kTreble, 2},
                  {2, 0, false, CClefChunk::kTreble, 2},
                  {3, 1, true, CClefChunk::kBass, 1}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.column);
    CMeasure* m = r.imported->Measure(0, e.column);
    EXPECT_EQ(clefsIn(e.column), e.clefs);
    ASSERT_NE(m->GetClefAt(32767), nullptr);
    EXPECT_EQ(m->GetClefAt(32767)->GetKind(), e.clefKind);
    ASSERT_NE(m->GetKeySignature(), nullptr);
    EXPECT_EQ(m->GetKeySignature()->GetCount(), e.sharps);
    EXPECT_EQ(m->IsKeySignatureOwner(), e.keyStarts);
  }
}

TEST(NiffImport, MarksFlaggedHiddenComeInHidden) {
  // A dynamics mark, a pedal mark and a hairpin, each once shown and once flagged hidden.
  NiffWriter w;
  const NiffWriter::Tag hide{19, ""};
  const std::vector<NiffWriter::Tag> hairpin = {NiffWriter::Placement(0, 0), {48, NiffWriter::I16(100)},
                                                 {17, NiffWriter::I16(10)}};
  std::vector<NiffWriter::Tag> hiddenHairpin = hairpin;
  hiddenHairpin.push_back(hide);
  const std::string staff =
      w.TimeSlice(1, 0) + w.TimeSlice(2, 100) + w.Element("stem", "") +
      w.Element("note", NiffWriter::U8(5) + NiffWriter::U8(4)) + w.Element("dynm", NiffWriter::U8(4)) +
      w.Element("pdlp", NiffWriter::U8(1)) + w.Element("hrpn", NiffWriter::U8(1), hairpin) + w.TimeSlice(2, 500) +
      w.Element("stem", "") + w.Element("note", NiffWriter::U8(5) + NiffWriter::U8(4)) +
      w.Element("dynm", NiffWriter::U8(6), {hide}) + w.Element("pdlp", NiffWriter::U8(2), {hide}) +
      w.Element("hrpn", NiffWriter::U8(2), hiddenHairpin);
  const NiffResult r = ImportNiff(w.File(OnePage(w, {staff})), mxl_test::Marks::Score);
  ASSERT_EQ(r.result, 1) << r.error;
  std::vector<bool> dynamics, pedals, hairpins;
  for (CMeasureChunk* chunk : r.imported->Measure(0, 0)->GetChunks()) {
    if (dynamic_cast<CDynaSymbolChunk*>(chunk)) dynamics.push_back(chunk->IsHidden());
    if (dynamic_cast<CPedalChunk*>(chunk)) pedals.push_back(chunk->IsHidden());
  }
  for (CScoreObject* mark : r.imported->Grid()->GetStaff(0)->GetSpanningMarks())
    if (auto* h = dynamic_cast<CHairpinChunkData*>(mark)) hairpins.push_back(h->IsHidden());
  EXPECT_EQ(dynamics, (std::vector<bool>{false, true}));
  EXPECT_EQ(pedals, (std::vector<bool>{false, true}));
  EXPECT_EQ(hairpins, (std::vector<bool>{false, true}));
}
