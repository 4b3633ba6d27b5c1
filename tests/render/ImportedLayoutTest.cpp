// MusicXML files opened as File > Open opens them and laid out: the staves of a line keep
// apart from one another, and short scores keep to one page.
#include <gtest/gtest.h>

#include <string>

#include "base/ProgressJob.h"
#include "midi/model/MidiInstrument.h"
#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "render/RenderTestSupport.h"
#include "render/SystemLayout.h"
#include "score/model/EventChunkClasses.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/DetachedDocument.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "support/TestEnv.h"

namespace {

class OpenedDocument : public CDetachedScoreDocument {
 public:
  CMidiInstrumentList* GetInstrumentList() override { return &instruments; }
  CMidiInstrumentList instruments{nullptr};
};

// One file of tests/data/musicxml/layout imported through the score's entry for File > Open.
struct OpenedScore {
  explicit OpenedScore(const std::string& name) {
    RegisterEventChunkClasses();
    RegisterSpanningClasses();
    InstallSpanningStaffServices();
    InstallPagination();
    g_runJobsInline = true;
    const std::string path = (cant::test::TestDataDir() / "musicxml" / "layout" / name).string();
    ok = score.ImportMusicXml(&document, path, &cause);
    if (ok && score.GetPartCount() > 0) part = score.GetPart(0);
  }
  int32_t Rows() const {
    int32_t rows = 0;
    for (int32_t p = 0; p < part->GetPageCount(); ++p)
      for (int32_t l = 0; l < part->GetPage(p)->GetLineCount(); ++l) rows += part->GetPage(p)->GetLine(l)->GetRowCount();
    return rows;
  }
  OpenedDocument document;
  CScore score;
  CPart* part = nullptr;
  bool ok = false;
  std::string cause;
};

// A full score of 28 staves in nested part groups (woodwinds, brass, percussion, strings, each
// of pairs and fours), each staff's line rising to two ledger lines over it: the line is
// taller than the page at the usual staff size, and squeezed onto the page every treble clef
// and high note ran into the staff above. Its staves are set smaller instead, all 28 on one
// page and apart.
TEST(ImportedLayout, AFullScoreOfNestedGroupsKeepsItsStavesApart) {
  OpenedScore opened("orchestra-28-staves.xml");
  ASSERT_TRUE(opened.ok) << opened.cause;
  ASSERT_TRUE(opened.part);
  EXPECT_EQ(opened.Rows(), 28);
  EXPECT_EQ(opened.part->GetPageCount(), 1);
  EXPECT_EQ(cant::render::test::TouchingStaves(*opened.part, opened.score), "");
}

// Short scores stand on one page, as engravers set them, with their staves apart: a piano
// piece whose last bar runs up two octaves under an octave line (the line's sign ran into the
// staff above), and a song for voice and piano with a verse.
TEST(ImportedLayout, ShortScoresStandOnOnePageWithTheirStavesApart) {
  for (const char* name : {"piano-octave-run.xml", "song-voice-piano.xml"}) {
    SCOPED_TRACE(name);
    OpenedScore opened(name);
    ASSERT_TRUE(opened.ok) << opened.cause;
    ASSERT_TRUE(opened.part);
    EXPECT_EQ(opened.part->GetPageCount(), 1);
    EXPECT_EQ(cant::render::test::TouchingStaves(*opened.part, opened.score), "");
  }
}

// Scores whose staves carry dynamics, hairpins, words and texts: a string quartet with
// dynamics and hairpins under every staff, the first violin running up four ledger lines at
// every bar, and a licence line under its first line of music (hairpins ran through the staff
// below, the licence line into the next line's first staff, the cello's dynamics onto the
// first violin's run of the next line); a piano piece of two full pages with "poco rit." and
// "più mosso" over the staff and a copyright line (the words stood on the copyright line and
// on the bass staff of the line above). Nothing one staff draws stands on another staff or on
// what that one draws, in a line or from one line to the next, and the pages are not more than
// the music needs.
TEST(ImportedLayout, MarksAndTextsOfOneStaffKeepOffTheNext) {
  struct Case {
    const char* name;
    int32_t pages;
  };
  for (const Case& c : {Case{"string-quartet-dynamics.xml", 4}, Case{"piano-tempo-words.xml", 2},
                        Case{"song-voice-piano.xml", 1}, Case{"piano-octave-run.xml", 1}}) {
    SCOPED_TRACE(c.name);
    OpenedScore opened(c.name);
    ASSERT_TRUE(opened.ok) << opened.cause;
    ASSERT_TRUE(opened.part);
    EXPECT_LE(opened.part->GetPageCount(), c.pages);
    EXPECT_EQ(cant::render::test::CollidingStaves(*opened.part, opened.score), "");
    EXPECT_EQ(cant::render::test::TextsOnMusic(*opened.part, opened.score), "");
  }
}

}  // namespace
