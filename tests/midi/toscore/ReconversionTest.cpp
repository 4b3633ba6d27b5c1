// Converting the same song again with other settings gives what those settings give: the
// second conversion reads the song as it was read, not as the first one prepared it.
#include <gtest/gtest.h>

#include "ToScoreFixture.h"
#include "midi/events/MidiNote.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"

namespace toscore_test {
namespace {

using cant::test::Cat;
using cant::test::Smf;

// Every measure of every staff, staff by staff.
std::string DescribeScore(const CScore& score) {
  std::string text;
  for (int32_t p = 0; p < score.GetPartCount(); ++p)
    for (CStaff* staff : score.GetPart(p)->GetSystemManager()->GetStaves()) {
      text += "staff:";
      for (CMeasure* measure : staff->GetMeasures()) text += " [" + Describe(measure, true) + "]";
      text += "\n";
    }
  return text;
}

// A held note under a moving line and a chord whose notes end apart: one voice makes the
// chord's notes end together, four voices keep them apart; the quantizer moves the late
// start (tick 250) onto the sixteenth grid.
Bytes Song() {
  const Bytes conductor = Cat({TimeSig(0, 4, 2), Tempo(0, 500000), Meta(1920, 0x2F, {})});
  const Bytes piano = TrackEvents(
      "Piano", 0, 0, {{48, 0, 960}, {64, 0, 480}, {67, 250, 230}, {72, 960, 240}, {76, 960, 720}}, 1920);
  return Smf(1, 480, {conductor, piano});
}

class ReconversionTest : public ToScoreTest {
 protected:
  // The song's conversion with the highest voice into a new score of the test document.
  std::string ConvertWith(int32_t maxVoice) {
    score = std::make_unique<CScore>();
    score->SetDocument(&document);
    MidiToScoreOptions options = Defaults(480);
    options.maxVoice = maxVoice;
    EXPECT_EQ(Convert(options), 1);
    return DescribeScore(*score);
  }
};

TEST_F(ReconversionTest, EachConversionOfOneSongGivesItsOwnSettingsResult) {
  struct Case {
    int32_t first, second;
  } cases[] = {{0, 3}, {3, 0}, {0, 1}, {1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    song.RemoveAllParts();
    Read(Song());
    const std::string first = ConvertWith(c.first);
    const std::string second = ConvertWith(c.second);
    song.RemoveAllParts();
    Read(Song());
    const std::string fresh = ConvertWith(c.second);
    EXPECT_EQ(second, fresh);
    EXPECT_NE(first, second);  // the settings matter for this song
    // A third conversion with the first settings gives the first result again.
    EXPECT_EQ(ConvertWith(c.first), first);
  }
}

// The song the document shows stays as the first conversion prepared it (quantized), and a
// later conversion leaves it so.
TEST_F(ReconversionTest, TheDocumentsSongStaysAsTheFirstConversionPreparedIt) {
  Read(Song());
  ConvertWith(0);
  const std::vector<Played> prepared = SoundingNotes(song, 1);
  EXPECT_EQ(std::count_if(prepared.begin(), prepared.end(), [](const Played& p) { return std::get<0>(p) == 250; }), 0);
  ConvertWith(3);
  EXPECT_EQ(SoundingNotes(song, 1), prepared);
}

// A song edited after its first conversion (in the MIDI editor) is converted again as it now
// stands: the edit is in the second result, which is what the edited song gives.
TEST_F(ReconversionTest, AnEditAfterTheFirstConversionIsInTheNext) {
  Read(Song());
  ConvertWith(0);
  // The quarter C6 of the second half becomes a D6.
  CMidiNote* edited = nullptr;
  for (int32_t p = 0; p < song.GetPartCount(); ++p)
    for (int32_t t = 0; t < song.GetPart(p)->GetTrackCount(); ++t)
      for (CMidiMeasure* m = song.GetPart(p)->GetTrack(t)->GetFirstMeasure(); m; m = m->GetNext())
        for (CMidiTrackEvent* e : m->GetEvents())
          if (auto* note = dynamic_cast<CMidiNote*>(e); note && note->GetPitch() == 72 && !edited) edited = note;
  ASSERT_NE(edited, nullptr);
  edited->SetPitch(74);
  const std::vector<Played> now = SoundingNotes(song, 1);
  const std::string second = ConvertWith(3);
  // What the edited song gives when it is converted as it stands.
  std::vector<Played> heard;
  for (const Played& p : SoundingNotes(song, 1)) heard.push_back(p);
  EXPECT_EQ(heard, now);
  EXPECT_NE(std::find_if(now.begin(), now.end(), [](const Played& p) { return std::get<1>(p) == 74; }), now.end());
  // The second score has the D (its position word differs from the C's: one step up).
  const std::string unedited = [&] {
    song.RemoveAllParts();
    Read(Song());
    return ConvertWith(3);
  }();
  EXPECT_NE(second, unedited);
}

}  // namespace
}  // namespace toscore_test
