// A voice-and-piano song page from end to end: built on the score tree, saved, read back
// (the same bytes, the same verses, chords, marks and links), drawn (every verse, the chord
// names, the tempo text; "song.png" is written beside the test program for people to look
// at), and played through the offline player with the built-in synthesiser: the pedal marks
// of the lower staff reach both piano staves, and a bass note released under the pedal
// still sounds after its note-off while the same note without the pedal dies away; the
// arpeggio rolls the closing chord up through both hands.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "OfflinePlayer.h"
#include "ScoreLoading.h"
#include "files/ScoreFileWriter.h"
#include "platform/midi/WavWriter.h"
#include "render/Paginate.h"
#include "render/RecordingSurface.h"
#include "render/RenderTestSupport.h"
#include "render/ScorePainter.h"
#include "render/SongPage.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/GuitarChordChunk.h"
#include "score/model/PedalChunks.h"
#include "score/model/TextChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "support/AudioOnsets.h"

namespace cant::render {
namespace {

std::string Artefact(const char* name) { return std::string(CANT_RENDER_ARTEFACT_DIR) + "/" + name; }

std::string Saved(const CScore& score) {
  RuzStreamWriter writer;
  if (!WriteScoreFile(score, writer)) return {};
  return std::string(reinterpret_cast<const char*>(writer.Data()), writer.Length());
}

// Empty when equal, else where the two byte images first differ.
std::string Difference(const std::string& a, const std::string& b) {
  if (a == b) return {};
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const size_t from = i >= 24 ? i - 24 : 0;
  auto printable = [&](const std::string& s) {
    std::string out;
    for (size_t k = from; k < s.size() && k < i + 24; ++k) out += std::isprint(uint8_t(s[k])) ? s[k] : '.';
    return out;
  };
  return "byte " + std::to_string(i) + " of " + std::to_string(a.size()) + " / " + std::to_string(b.size()) + ": " +
         printable(a) + " | " + printable(b);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written;
}

// The song read back from its file, with the document settings the page is drawn with.
struct LoadedSong {
  explicit LoadedSong(const std::string& path) {
    cant::bench::RegisterScoreFileClasses();
    InstallPagination();
    RuzStreamReader reader(path);
    loaded = reader.LoadFile() && score.LoadRuz(&document, reader);
    if (loaded && !score.GetParts().empty()) part = score.GetParts().front();
    if (part) PaginatePart(*part, false);
  }
  void Draw(CScorePainter& painter, IDrawSurface* surface, double zoom) const {
    test::DrawPartPage(*part, painter, surface, zoom);
  }
  CMeasure* Bar(int32_t column, int32_t staff) const {
    return part->GetSystemManager()->GetSystem(column)->GetMeasure(staff);
  }
  template <class T>
  std::vector<T*> All(int32_t staff, uint32_t tag) const {
    std::vector<T*> out;
    for (int32_t c = 0; c < part->GetSystemManager()->GetSystemCount(); ++c)
      for (CMeasureChunk* chunk = Bar(c, staff)->FindNextChunk(nullptr, tag); chunk;
           chunk = Bar(c, staff)->FindNextChunk(chunk, tag))
        if (auto* t = dynamic_cast<T*>(chunk)) out.push_back(t);
    return out;
  }

  test::CPianoDocument document;
  CScore score;
  CPart* part = nullptr;
  bool loaded = false;
};

class SongPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::SongScore song;
    bytes = new std::string(Saved(song.score));
    bars = song.part->GetSystemManager()->GetSystemCount();
    path = new std::string(Artefact("song.ruz"));
    ASSERT_TRUE(WriteFile(*path, *bytes));
  }
  static void TearDownTestSuite() {
    delete bytes;
    delete path;
  }
  static std::string* bytes;
  static std::string* path;
  static int32_t bars;
};
std::string* SongPage::bytes = nullptr;
std::string* SongPage::path = nullptr;
int32_t SongPage::bars = 0;

TEST_F(SongPage, ReadsBackAsSaved) {
  ASSERT_FALSE(bytes->empty());
  LoadedSong back(*path);
  ASSERT_TRUE(back.loaded);
  ASSERT_NE(back.part, nullptr);
  // Loading gives the objects fresh ids in file order; the same content saved again, read
  // back and saved once more is then the same to the byte.
  const std::string resaved = Saved(back.score);
  EXPECT_EQ(resaved.size(), bytes->size());
  ASSERT_TRUE(WriteFile(Artefact("song-resaved.ruz"), resaved));
  {
    LoadedSong again(Artefact("song-resaved.ruz"));
    ASSERT_TRUE(again.loaded);
    EXPECT_EQ(Difference(Saved(again.score), resaved), "");
  }

  // Three verses under the first notes, hyphen and extender kept.
  auto* first = dynamic_cast<CVerticalEventChunk*>(back.Bar(0, 0)->FindNextChunk(nullptr, CVerticalEventChunk::kTag));
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(first->GetVerseCount(), 3);
  EXPECT_EQ(first->GetLyric(0).GetText(), "Soft");
  EXPECT_EQ(first->GetLyric(0).GetSeparator(), '-');
  EXPECT_EQ(first->GetLyric(1).GetText(), "Stars");
  EXPECT_EQ(first->GetLyric(2).GetText(), "Night");
  auto* held = dynamic_cast<CVerticalEventChunk*>(back.Bar(3, 0)->FindNextChunk(nullptr, CVerticalEventChunk::kTag));
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->GetLyric(1).GetSeparator(), '_');

  // A chord with its diagram over every bar.
  const auto chords = back.All<CGuitarChordChunk>(0, CGuitarChordChunk::kTag);
  ASSERT_EQ(int32_t(chords.size()), bars);
  const std::vector<std::string> names = {"C", "Am", "F", "G", "C", "G"};
  for (size_t b = 0; b < names.size(); ++b) EXPECT_EQ(chords[b]->GetChordName(false), names[b]) << b;
  EXPECT_EQ(chords[2]->GetData().strings[0], 0x5191);  // F's barre
  EXPECT_EQ(chords[0]->GetData().grid, 0x65);

  // The tempo text, the pedal marks of the lower staff and their visitors on the upper one.
  const auto texts = back.All<CTextChunk>(0, CTextChunk::kTag);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0]->GetTextData().GetLines(), std::vector<std::string>{"Andante espressivo"});
  const auto pedals = back.All<CPedalChunk>(2, CPedalChunk::kTag);
  ASSERT_EQ(pedals.size(), 14u);
  for (CPedalChunk* pedal : pedals) {
    ASSERT_EQ(pedal->GetVisitors().size(), 1u);
    EXPECT_EQ(pedal->GetVisitors()[0]->GetMeasure()->GetStaff(), back.part->GetSystemManager()->GetStaff(1));
  }

  // The closing chord's arpeggio runs across both hands.
  auto* upperChord =
      dynamic_cast<CVerticalEventChunk*>(back.Bar(5, 1)->FindNextChunk(nullptr, CVerticalEventChunk::kTag));
  ASSERT_NE(upperChord, nullptr);
  auto* arpeggio = dynamic_cast<CArpeggioChunk*>(upperChord->GetArpeggio());
  ASSERT_NE(arpeggio, nullptr);
  ASSERT_NE(arpeggio->GetLinkedBelow(), nullptr);
  EXPECT_EQ(arpeggio->GetLinkedBelow()->GetVerticalEvent()->GetMeasure(), back.Bar(5, 2));
  EXPECT_EQ(arpeggio->GetSpread(), 48);
}

TEST_F(SongPage, DrawsEveryVerseTheChordNamesAndTheMarks) {
  LoadedSong back(*path);
  ASSERT_TRUE(back.loaded);
  ASSERT_EQ(back.part->GetPageCount(), 1);
  const double zoom = 96.0 * 100 / 9144.0;
  CScorePainter painter(&back.score.GetTextStyles());
  CRecordingSurface rec;
  test::DrawPartPage(*back.part, painter, &rec, zoom);
  std::multiset<std::string> texts;
  for (const RecordedCall& call : rec.CallsOf(RecordedCall::Op::Text)) texts.insert(call.text.text);
  for (const char* word : {"Soft", "Stars", "Night", "eve", "sil", "wea", "Andante espressivo", "Evening Song", "Voice",
                           "Piano"})
    EXPECT_EQ(texts.count(word), 1u) << word;
  EXPECT_EQ(texts.count("ly"), 1u);
  // A chord name over every bar, short names as the document asks.
  EXPECT_EQ(texts.count("C"), 4u);
  EXPECT_EQ(texts.count("Am"), 3u);
  EXPECT_EQ(texts.count("F"), 1u);
  EXPECT_EQ(texts.count("G"), 2u);
  // Hyphens between the syllables of a word.
  EXPECT_GE(texts.count("-"), 8u);

  const QImage image = test::DrawStaffPage(back, 96.0 * 150 / 9144.0);
  ASSERT_FALSE(test::FindInk(image).empty);
  EXPECT_TRUE(image.save(QString::fromStdString(Artefact("song.png"))));
}

// ---- Played ----------------------------------------------------------------------------------

struct Message {
  double seconds;
  int status, data1, data2;
};

TEST_F(SongPage, ThePedalHoldsBothPianoStavesAndTheReleasedBassNoteRingsOn) {
  std::unique_ptr<CScore> score;
  cant::bench::OfflinePlayer player(true);
  score = cant::bench::LoadScoreInto(*path, player.song.get());
  ASSERT_NE(score, nullptr);
  const std::string wavPath = Artefact("song.wav");
  const double start = static_cast<double>(player.clock.NowUs()) / 1e6;
  player.Play(wavPath);
  ASSERT_TRUE(player.WriteCapture(Artefact("song-capture.txt")));
  player.song->AttachScore(nullptr);

  std::vector<Message> messages;
  for (const auto& e : player.capture->Entries())
    messages.push_back({e.ms / 1000.0 - start, int(e.message & 0xFF), int(e.message >> 8 & 0x7F),
                        int(e.message >> 16 & 0x7F)});
  // Each staff's channel, by a key only it plays: C4 the upper piano, E5 the voice.
  auto channelOf = [&](int key) {
    for (const Message& m : messages)
      if ((m.status & 0xF0) == 0x90 && m.data1 == key && m.data2 > 0) return m.status & 0x0F;
    return -1;
  };
  const int upper = channelOf(60), lower = channelOf(test::kProbeKey), voice = channelOf(76);
  ASSERT_GE(upper, 0);
  ASSERT_GE(lower, 0);
  ASSERT_GE(voice, 0);
  ASSERT_NE(upper, lower);
  std::map<int, int> pedalPresses;
  for (const Message& m : messages)
    if ((m.status & 0xF0) == 0xB0 && m.data1 == 64 && m.data2 == 127) ++pedalPresses[m.status & 0x0F];
  EXPECT_GE(pedalPresses[upper], 7);  // the song's six bars and the probe's
  EXPECT_GE(pedalPresses[lower], 7);
  EXPECT_EQ(pedalPresses.count(voice), 0u);

  // The closing chord rolls up from the bass through both hands, one note after another: it
  // starts where the bass's G2 is followed by its D3 within half a second.
  auto noteOn = [](const Message& m) { return (m.status & 0xF0) == 0x90 && m.data2 > 0; };
  auto piano = [&](const Message& m) { return (m.status & 0x0F) == lower || (m.status & 0x0F) == upper; };
  double rollStart = -1;
  for (const Message& g : messages)
    for (const Message& d : messages)
      if (rollStart < 0 && noteOn(g) && noteOn(d) && (g.status & 0x0F) == lower && g.data1 == 43 && d.data1 == 50 &&
          d.seconds > g.seconds && d.seconds - g.seconds < 0.5)
        rollStart = g.seconds;
  std::vector<Message> rolled;
  for (const Message& m : messages)
    if (noteOn(m) && piano(m) && m.seconds >= rollStart && m.seconds < rollStart + 0.5) rolled.push_back(m);
  ASSERT_EQ(rolled.size(), 5u);
  const std::vector<int> keys = {43, 50, 59, 62, 67};  // G2 D3 | B3 D4 G4
  for (size_t k = 0; k < keys.size(); ++k) {
    EXPECT_EQ(rolled[k].data1, keys[k]) << k;
    EXPECT_EQ(rolled[k].status & 0x0F, k < 2 ? lower : upper) << k;
    if (k > 0) EXPECT_NEAR(rolled[k].seconds - rolled[k - 1].seconds, rolled[1].seconds - rolled[0].seconds, 0.002) << k;
  }
  EXPECT_GT(rolled[1].seconds - rolled[0].seconds, 0.05);

  // The probe's two note-offs (the song's last): the first under the pedal, the second
  // without it.
  std::vector<double> offs;
  for (const Message& m : messages)
    if ((m.status & 0x0F) == lower && m.data1 == test::kProbeKey &&
        ((m.status & 0xF0) == 0x80 || ((m.status & 0xF0) == 0x90 && m.data2 == 0)))
      offs.push_back(m.seconds);
  ASSERT_GE(offs.size(), 2u);
  offs.erase(offs.begin(), offs.end() - 2);

  cant::midi::WavData data;
  ASSERT_TRUE(cant::midi::ReadWav(wavPath, data));
  const cant::test::AudioClip clip{data.sampleRate, data.channels, data.samples};
  struct Level {
    double before, after;
  };
  auto level = [&](double off) { return Level{clip.Rms(off - 0.15, off - 0.05), clip.Rms(off + 0.1, off + 0.15)}; };
  const Level pedalled = level(offs[0]);
  const Level dry = level(offs[1]);
  std::printf("pedalled: %.5f -> %.5f, without pedal: %.5f -> %.5f\n", pedalled.before, pedalled.after, dry.before,
              dry.after);
  ASSERT_GT(pedalled.before, 1e-3);
  ASSERT_GT(dry.before, 1e-3);
  EXPECT_GE(pedalled.after, pedalled.before / 2);
  EXPECT_LT(dry.after, dry.before / 5);
}

}  // namespace
}  // namespace cant::render
