// Sung text, text blocks and the marks of a bar on a real score: setting, inserting and
// deleting verses as steps that undo exactly, the MIDI lyric of the first verse, text blocks
// and their lines, dynamics marks and what their volume does to the notes they govern, pedal
// marks and their visitors on the joined staves, arpeggios and their chains.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "UndoFixture.h"
#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "files/RuzChunkFactory.h"
#include "score/model/HitPool.h"
#include "midi/bridge/ScoreMidiBridge.h"
#include "midi/bridge/ScoreMidiSync.h"
#include "midi/bridge/ScoreToMidi.h"
#include "midi/events/MidiChannelEvents.h"
#include "midi/events/MidiMetaEvents.h"
#include "midi/events/MidiNote.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiTrack.h"
#include "score/model/ArpeggioChunk.h"
#include "score/model/ClefChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/PedalChunks.h"
#include "score/model/TextChunk.h"
#include "score/tree/Part.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"

namespace {

using undo_test::ScoreUndoFixture;

// In the verse test this number both opens the transaction and goes to RoundTrip as the step to
// expect, so the two uses must stay the same constant.
constexpr UINT kStepSetLyric = 44129;
constexpr UINT kStepChangeText = 44126;
constexpr UINT kStepDeleteText = 44127;
constexpr UINT kStepDeleteSymbol = 44040;

// Every record the writer holds, read back in order.
std::list<CScoreObject*> ReadAll(const RuzStreamWriter& writer) {
  // The writer holds bare records with no version among them, so the reader is told the current
  // one before anything is read.
  auto reader = RuzStreamReader::FromWriter(writer);
  reader->SetVersion(ruz::kCurrentVersion);
  std::list<CScoreObject*> objects;
  // A fatal ASSERT cannot be used here because the function returns a value. After a failed read
  // the caller still gets the list, so the tests check its size or front before using it. The
  // objects belong to the caller, which deletes them.
  EXPECT_EQ(RuzChunkFactory::ReadObjects(objects, *reader, RuzObjectTable::Global()), RuzReadStatus::Complete);
  return objects;
}

// Walks up to GetVerseCount, so an empty verse between two sung ones shows up as "" in the result.
// That lets the tests compare gaps as well as texts.
std::vector<std::string> Verses(const CVerticalEventChunk& event) {
  std::vector<std::string> texts;
  for (int32_t v = 0; v < event.GetVerseCount(); ++v) texts.push_back(event.GetLyric(v).GetText());
  return texts;
}

// Base fixture for the score tests below: a part to edit, plus a song that stays unconnected until
// a test calls Attach. Tests that look at the score alone skip Attach; tests that read sync
// partners or MIDI events need it.
class TextMarks : public ScoreUndoFixture {
 protected:
  // One staff with three bars. Fixtures derived from this one replace SetUp instead of extending
  // it, so they have to assign part themselves, because Bar and Attach go through it.
  void SetUp() override { part = AddPart(1, 3); }
  // The order matters: the song lets go of the score before the parts are removed, and the bridges
  // are cleared after that. The bridges and the sync switch are set through free functions, not
  // through this fixture, so they would otherwise carry over into the next test.
  void TearDown() override {
    history.DiscardRedo();
    song.AttachScore(nullptr);
    while (score.GetPartCount() > 0) score.RemovePartAt(0);
    SetMidiScoreBridge(nullptr);
    SetChunkMidiBridge(nullptr);
    SetScoreMidiSync(false);
  }
  CMeasure* Bar(int32_t column) { return MeasureAt(part, column, 0); }
  // Puts the event at the start of bar 0 and fills its verses directly, without a transaction, so
  // the preparation leaves no step in the history. Each syllable gets its own index as verse
  // number, which the verse test later compares after verses have moved.
  CVerticalEventChunk* EventWithVerses(const std::vector<std::string>& verses) {
    CVerticalEventChunk* event = AddEvent(Bar(0), 0);
    AddStem(event);
    for (size_t v = 0; v < verses.size(); ++v)
      event->SetLyric(int32_t(v), CLyricSyllable(verses[v], ' ', uint8_t(v)));
    return event;
  }
  // Connects the song to the score. Tests call it once their chords and marks are in place, and
  // afterwards find the MIDI side through GetSyncPartner or GetControlEvents. AttachScore comes
  // last so that the bridge, the voices' instruments and the rebuilt chains are already there when
  // it runs.
  void Attach() {
    InstallScoreMidiBridge();
    song.SetInstrumentList(&instruments);
    for (CStaff* staff : part->GetSystemManager()->GetStaves())
      for (int32_t v = 0; v < CStaff::kVoices; ++v) instruments.InsertInstrument(staff->GetVoiceInstrument(v));
    part->GetSystemManager()->RebuildContextChains();
    for (CStaff* s : part->GetSystemManager()->GetStaves()) s->RebuildDynamicsChain();
    song.AttachScore(&score);
  }

  // Assigned in SetUp and no longer usable once TearDown has removed the parts from the score.
  CPart* part = nullptr;
  // Declared before song because members are destroyed in reverse order: the song, which was
  // handed a pointer to this list, goes first.
  CMidiInstrumentList instruments{nullptr};
  CMidi song;
};

// ---- Lyrics ----------------------------------------------------------------------------------

TEST_F(TextMarks, VerseEditsAreSetLyricStepsThatUndoExactly) {
  // One row per edit: the verses to start from, the edit itself, and the verses expected after it.
  // Setting verse 4 on {"A"} fills verses 1 to 3 with empty ones; deleting verse 0 of A, B, C
  // moves B to 0 and C to 1; emptying the sole verse brings the count down to 0.
  struct Case {
    const char* what;
    std::vector<std::string> before;
    std::function<void(CUndoTransaction*, CVerticalEventChunk*)> edit;
    std::vector<std::string> after;
  } cases[] = {
      {"verse 4 on a one-verse event", {"A"},
       [](CUndoTransaction* t, CVerticalEventChunk* e) { e->SetLyricTextUndoable(t, 4, "E", '-'); },
       {"A", "", "", "", "E"}},
      {"insert verse 1", {"A", "B", "C"},
       [](CUndoTransaction* t, CVerticalEventChunk* e) { e->InsertVerseUndoable(t, 1); },
       {"A", "", "B", "C"}},
      {"delete verse 1", {"A", "B", "C"},
       [](CUndoTransaction* t, CVerticalEventChunk* e) { e->DeleteVerseUndoable(t, 1); },
       {"A", "C"}},
      {"delete verse 0", {"A", "B", "C"},
       [](CUndoTransaction* t, CVerticalEventChunk* e) { e->DeleteVerseUndoable(t, 0); },
       {"B", "C"}},
      {"empty the only verse", {"A"},
       [](CUndoTransaction* t, CVerticalEventChunk* e) { e->SetLyricUndoable(t, 0, CLyricSyllable()); },
       {}},
  };
  // All rows use the same place, the start of bar 0, so each pass has to remove its event before
  // the next one adds another.
  for (const Case& c : cases) {
    CVerticalEventChunk* event = EventWithVerses(c.before);
    RoundTrip(
        kStepSetLyric,
        [&] {
          // The step is opened and closed by hand around the verse edit. The text, dynamics, pedal
          // and arpeggio tests hand their edit to RoundTrip without this.
          transaction->Begin(kStepSetLyric);
          c.edit(transaction.get(), event);
          transaction->End();
        },
        c.what);
    // RoundTrip ends with the edit applied, so the result is compared here first and a further
    // Undo below is needed to get back to the starting verses.
    EXPECT_EQ(Verses(*event), c.after) << c.what;
    // Moved verses carry their new number.
    for (int32_t v = 0; v < event->GetVerseCount(); ++v)
      if (!event->GetLyric(v).IsEmpty()) EXPECT_EQ(event->GetLyric(v).GetVerseByte(), v) << c.what;
    ASSERT_EQ(history.Undo(), 1);
    // The undone step is dropped before the event is deleted at the end of the pass; otherwise the
    // history would still hold a redo for an event that is gone.
    history.DiscardRedo();
    EXPECT_EQ(Verses(*event), c.before) << c.what;
    // With a null transaction the delete is not recorded, so the next row starts with a history
    // free of it.
    event->DeleteUndoable(nullptr, 0);
  }
}

TEST_F(TextMarks, EmptyVersesBeyondTheLastAndVersesAboveTheRecordsRangeChangeNothing) {
  CVerticalEventChunk* event = EventWithVerses({"A", "B"});
  // An empty syllable past the last verse does not lengthen the list: the count stays 2, not 4.
  event->SetLyric(3, CLyricSyllable());
  EXPECT_EQ(event->GetVerseCount(), 2);
  event->InsertVerseUndoable(nullptr, 5);
  EXPECT_EQ(Verses(*event), (std::vector<std::string>{"A", "B"}));
  // With two verses the valid indexes are 0 and 1, so 2 is the first one past the end.
  event->DeleteVerseUndoable(nullptr, 2);
  EXPECT_EQ(event->GetVerseCount(), 2);
  // Reading past the last verse is allowed and gives an empty text and zero width, so callers need
  // no range check of their own.
  EXPECT_EQ(event->GetLyric(7).GetText(), "");
  EXPECT_EQ(event->GetLyricWidth(7), 0);
  // The record keeps the number of verses in one byte: 254 is the last verse.
  EXPECT_TRUE(event->SetLyricTextUndoable(nullptr, CVerticalEventChunk::kMaxVerse, "last", ' '));
  // Verses 0 to 254 make 255, the highest count one byte can hold.
  EXPECT_EQ(event->GetVerseCount(), 255);
  EXPECT_FALSE(event->SetLyricTextUndoable(nullptr, CVerticalEventChunk::kMaxVerse + 1, "over", ' '));
  EXPECT_EQ(event->GetVerseCount(), 255);
  // Just A, B and "last" carry text; the verses from 2 to 253 were filled in as empty ones to
  // reach index 254.
  EXPECT_EQ(event->CountNonEmptyVerses(), 3);
  // The full event reads back from its record.
  RuzStreamWriter writer;
  event->WriteRecord(writer, false);
  auto objects = ReadAll(writer);
  ASSERT_FALSE(objects.empty());
  // The event is the first record read; the list may hold more objects after it, which is why the
  // size is not compared with 1.
  auto* back = dynamic_cast<CVerticalEventChunk*>(objects.front());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Verses(*back), Verses(*event));
  for (CScoreObject* object : objects) delete object;
  // Inserting a verse at the top drops the verse that would leave the range (and the
  // trailing empty verses with it).
  event->InsertVerseUndoable(nullptr, 0);
  // A moves from 0 to 1 and B from 1 to 2. "last" would move from 254 to 255 and is dropped, after
  // which verses 3 and up are all empty and are cut, leaving a count of 3.
  EXPECT_EQ(Verses(*event), (std::vector<std::string>{"", "A", "B"}));
}

TEST_F(TextMarks, OnlyTheFirstVerseHasAMidiLyric) {
  CVerticalEventChunk* first = EventWithVerses({"ri", "ra"});
  first->SetLyric(0, CLyricSyllable("ri", '-', 0));
  CVerticalEventChunk* second = AddEvent(Bar(0), 16384);
  AddStem(second);
  Attach();
  // Gives the text of the event's MIDI partner if that partner is a lyric. A null partner and one
  // of another type both come out as "(none)", so the checks below tell only whether a lyric
  // exists.
  auto lyricOf = [](CVerticalEventChunk* event) {
    auto* lyric = dynamic_cast<CMidiLyricText*>(event->GetSyncPartner());
    return lyric ? lyric->GetText() : std::string("(none)");
  };
  EXPECT_EQ(lyricOf(first), "ri");
  EXPECT_EQ(lyricOf(second), "(none)");
  // A second verse alone creates no MIDI lyric.
  second->SetLyricTextUndoable(nullptr, 1, "o", ' ');
  EXPECT_EQ(lyricOf(second), "(none)");
  second->SetLyricTextUndoable(nullptr, 0, "a", '_');
  EXPECT_EQ(lyricOf(second), "a");
  // Emptying verse 0 takes the lyric away although verse 1 still holds "o"; the second verse does
  // not move up to replace it.
  second->SetLyricUndoable(nullptr, 0, CLyricSyllable());
  EXPECT_EQ(lyricOf(second), "(none)");
}

// ---- Text blocks -----------------------------------------------------------------------------

TEST(TextLines, EditingLinesCountsCharacters) {
  CTextLines fresh;
  // A new block has one empty line, not zero lines, and IsEmpty still reports it as empty.
  EXPECT_EQ(fresh.GetLines(), std::vector<std::string>{""});
  EXPECT_EQ(fresh.GetStyle(), 0);
  EXPECT_TRUE(fresh.IsEmpty());

  CTextLines lines("Allegro", 0);
  lines.SplitLine(3, 0);
  EXPECT_EQ(lines.GetLines(), (std::vector<std::string>{"All", "egro"}));
  lines.JoinLines(0);
  EXPECT_EQ(lines.GetLines(), std::vector<std::string>{"Allegro"});

  // Positions are characters of the UTF-8 text, not bytes.
  CTextLines accented("\xC3\xA0 tempo", 1);  // "à tempo"
  // The accented letter takes two bytes, so a split at character 1 has to cut after byte 2.
  // Cutting at byte 1 would break the letter apart.
  accented.SplitLine(1, 0);
  EXPECT_EQ(accented.GetLines(), (std::vector<std::string>{"\xC3\xA0", " tempo"}));
  accented.JoinLines(0);
  accented.InsertChar(1, 0, U'\u2013');
  EXPECT_EQ(accented.GetLine(0), "\xC3\xA0\xE2\x80\x93 tempo");
  accented.DeleteChar(0, 0);
  EXPECT_EQ(accented.GetLine(0), "\xE2\x80\x93 tempo");
  // The dash, the space and the five letters of "tempo" make 7 characters, though the string is 9
  // bytes long.
  EXPECT_EQ(Utf8CharCount(accented.GetLine(0)), 7);
  // Out of range: nothing happens.
  accented.JoinLines(0);
  accented.SplitLine(2, 5);
  accented.DeleteChar(40, 0);
  EXPECT_EQ(accented.GetLines(), std::vector<std::string>{"\xE2\x80\x93 tempo"});
}

TEST_F(TextMarks, ATextBlockReadsBackItsUtf8LinesAndItsEditsUndo) {
  CTextChunk* text = InsertTextUndoable(nullptr, Bar(1), 8192);
  ASSERT_NE(text, nullptr);
  // An inserted block starts out with the same content as a default CTextLines: one empty line in
  // style 0.
  EXPECT_EQ(text->GetTextData(), CTextLines());
  EXPECT_EQ(text->GetPlacement(), 0x8801000u);
  const std::string minuet = "Tempo di minuetto \xE2\x80\x93 \xC3\xA0";
  // Two lines, non-ASCII characters and a style other than 0 are used together, so the undo and
  // the record are tested on more than the default content.
  CTextLines lines(minuet, 2);
  lines.AppendLine("dolce");
  RoundTrip(kStepChangeText, [&] { text->SetLinesUndoable(transaction.get(), lines); }, "change text");
  EXPECT_EQ(text->GetTextData(), lines);

  RuzStreamWriter writer;
  text->WriteRecord(writer, false);
  auto objects = ReadAll(writer);
  ASSERT_EQ(objects.size(), 1u);
  // The unique_ptr takes over the object that ReadAll handed out, so it is freed even when a later
  // ASSERT leaves the test early.
  std::unique_ptr<CTextChunk> back(dynamic_cast<CTextChunk*>(objects.front()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetTextData(), lines);
  EXPECT_EQ(back->GetPosition(), 8192);

  RoundTrip(kStepDeleteText, [&] { text->DeleteUndoable(transaction.get(), 0); }, "delete text");
  ASSERT_EQ(history.Undo(), 1);
  // After a delete and its undo the old text pointer can no longer be relied on, so the block is
  // looked up again in its bar.
  auto* again = dynamic_cast<CTextChunk*>(Bar(1)->FindNextChunk(nullptr, CTextChunk::kTag));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetTextData(), lines);

  // The style falls back to 0 when its style goes; another style is left alone.
  again->ResetStyleUndoable(nullptr, 3);
  EXPECT_EQ(again->GetTextData().GetStyle(), 2);
  again->ResetStyleUndoable(nullptr, 2);
  EXPECT_EQ(again->GetTextData().GetStyle(), 0);
  EXPECT_EQ(again->GetTextData().GetLines(), lines.GetLines());
}

TEST_F(TextMarks, ATextBlocksHitRectangleSpansItsMeasuredSize) {
  CTextChunk* text = InsertTextUndoable(nullptr, Bar(0), 0);
  // The rectangle is built from this stored size, 900 wide and 120 high, so no font has to be
  // measured in the test.
  text->SetMeasuredSize(900, 120);
  CHitPool pool;
  std::vector<int32_t> list;
  text->AddHitRects(pool, 500, 600, list, 0);
  ASSERT_EQ(list.size(), 1u);
  const CHitRect* r = pool.Get(list[0]);
  // The block's own x is added to the 500 passed to AddHitRects as the horizontal origin.
  const int32_t x = text->GetX() + 500;
  EXPECT_EQ(r->left, x);
  EXPECT_EQ(r->right, x + 900);
  // The block stands on its placement and rises by its height.
  EXPECT_EQ(r->low, int32_t(0x8801000));
  // The height is scaled by 512 over the 600 passed to AddHitRects. In integer arithmetic 120 *
  // 512 / 600 is 102, with the fraction cut off.
  EXPECT_EQ(r->high, int32_t(0x8801000) + 120 * 512 / 600);
  EXPECT_EQ(r->value, x);
  // The list holds indexes into the pool, and the caller gives each one back.
  for (int32_t index : list) pool.ReleaseRect(index);
}

// ---- Dynamics and other marks ----------------------------------------------------------------

class NoSources : public IAppSettingsSources {
 public:
  // These answers are all empty because the dynamics volumes read below do not depend on them;
  // DefineInternalSettings supplies those itself.
  std::array<uint8_t, 4> PdfPrinterBytes() const override { return {}; }
  std::vector<std::string> InstrumentTemplateNames() const override { return {}; }
  DWORD BuiltInKeyOfNote(int) const override { return 0; }
  std::string VstPluginList() const override { return {}; }
  void DefineSharedDocumentPreferences(IPropertiesOwner&) const override {}
};

// Gives the dynamics marks a settings object to take their volumes from. The owner is set on the
// class, not on one mark, so it applies to all marks made during a test.
class MarkSettings : public ::testing::Test {
 protected:
  MarkSettings() {
    NoSources sources;
    DefineInternalSettings(settings, sources);
    CDynaSymbolChunk::SetSettingsOwner(&settings);
  }
  // The destructor body runs before the members are destroyed, so the class-wide pointer is
  // cleared while settings still exists and no later test meets a dead one.
  ~MarkSettings() override { CDynaSymbolChunk::SetSettingsOwner(nullptr); }
  IPropertiesOwner settings;
};

TEST_F(MarkSettings, KindsClampWidthsAndTools) {
  struct Case {
    // Kinds are limited to 0 to 15: 99 becomes 15 and -3 becomes 0. Different kinds can share a
    // tool, as 9 and 10 do, and 0 and 12, so a kind cannot be derived back from its tool id.
    int32_t kind, clamped, width, tool;
  } cases[] = {{99, 15, 2, 16558}, {-3, 0, 2, 16513}, {3, 3, 3, 16508}, {9, 9, 2, 16514},
               {10, 10, 2, 16514}, {13, 13, 4, 16554}, {12, 12, 2, 16513}};
  for (const Case& c : cases) {
    CDynaSymbolChunk mark(1, c.kind);
    EXPECT_EQ(mark.GetKind(), c.clamped) << c.kind;
    EXPECT_EQ(mark.GetWidth(), c.width) << c.kind;
    EXPECT_EQ(mark.GetToolId(), c.tool) << c.kind;
    // The volume is looked up by the clamped kind: 99 becomes 15 and reads setting 1031 + 15 =
    // 1046. Using the raw kind would read a setting outside the block of sixteen.
    EXPECT_EQ(mark.GetVolume(), settings.GetInt(1031 + uint32_t(c.clamped))) << c.kind;
  }
  CDynaSymbolChunk mark(1, 99);
  EXPECT_EQ(mark.GetVolume(), 80);  // setting 1046: "fp"
  mark.SetUncommonName("pi\xC3\xB9 f");  // "più f"
  // A mark with a name of its own is as wide as its character count: 5 here, although the text
  // takes 6 bytes.
  EXPECT_EQ(mark.GetWidth(), 5);
  mark.SetUncommonName("");
  EXPECT_EQ(mark.GetWidth(), 2);
  EXPECT_EQ(CRehearsalChunk(1, 4).GetToolId(), 16540);
  EXPECT_EQ(CRehearsalChunk(1, 4).GetExtentAbove(), 3);
  EXPECT_EQ(CBreathChunk(1).GetToolId(), 16551);
  EXPECT_EQ(CBreathChunk(1).GetWidth(), 1);
  CExpressionChunk expression(1);
  expression.SetUncommonName("espressivo");
  // Expression marks count characters in the same way; "espressivo" has 10.
  EXPECT_EQ(expression.GetWidth(), 10);
  EXPECT_EQ(expression.GetToolId(), 16563);
}

TEST_F(TextMarks, ADeletedDynamicsMarkComesBackWithVolumePlacementAndText) {
  CDynaSymbolChunk* mark = InsertDynamicsUndoable(nullptr, Bar(0), 7, 4096);
  ASSERT_NE(mark, nullptr);
  // These values are set directly and outside any step, so undo can bring them back only if the
  // delete step itself recorded them.
  mark->SetVolume(70);
  mark->SetPlacementRaw(0x87FF800);
  mark->SetUncommonName("mf espr.");
  mark->SetHidden(true);
  RoundTrip(kStepDeleteSymbol, [&] { mark->DeleteUndoable(transaction.get(), 0); }, "delete dynamics");
  EXPECT_EQ(Bar(0)->FindNextChunk(nullptr, CDynaSymbolChunk::kTag), nullptr);
  ASSERT_EQ(history.Undo(), 1);
  // The bar was just shown to hold no dynamics mark, so what is found here was put back by the
  // undo; the old mark pointer is not used again.
  auto* back = dynamic_cast<CDynaSymbolChunk*>(Bar(0)->FindNextChunk(nullptr, CDynaSymbolChunk::kTag));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetKind(), 7);
  EXPECT_EQ(back->GetVolume(), 70);
  EXPECT_EQ(back->GetPlacement(), 0x87FF800u);
  EXPECT_EQ(back->GetUncommonName(), "mf espr.");
  EXPECT_EQ(back->GetPosition(), 4096);
  EXPECT_TRUE(back->IsHidden());
}

TEST_F(TextMarks, AGovernedNotePlaysScaledByTheMarksVolumeAndForgetsADeletedMark) {
  CVerticalEventChunk* event = AddEvent(Bar(0), 16384);
  CStemChunk* stem = AddStem(event);
  auto* note = new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | 32772u);
  note->SetVelocityRaw(90);
  stem->AddNote(note);
  CDynaSymbolChunk* mark = InsertDynamicsUndoable(nullptr, Bar(0), 7, 0);
  mark->SetVolume(70);
  // The event and the mark were added separately. Rebuilding the chain links the event, and the
  // bars that follow, to the mark.
  part->GetSystemManager()->GetStaff(0)->RebuildDynamicsChain();
  EXPECT_EQ(event->GetGoverningDynamics(), mark);
  // The mark's volume acts as a percentage: 90 * 70 / 100 = 63. At volume 50 the same note plays
  // at 45.
  EXPECT_EQ(note->GetEffectiveVelocity(), 63);
  // The part has three bars and the mark stands in bar 0, so bars 1 and 2 open with it.
  EXPECT_EQ(mark->GetMeasures(false).size(), 2u);  // the bars after it open with it
  RoundTrip(44109, [&] { mark->SetVolumeUndoable(transaction.get(), 50); }, "volume");
  // The new volume reaches the note without another rebuild, because the note is governed by the
  // mark itself and not by a stored number.
  EXPECT_EQ(note->GetEffectiveVelocity(), 45);
  // Deleting the mark leaves no link to it behind.
  mark->DeleteUndoable(nullptr, 0);
  EXPECT_EQ(event->GetGoverningDynamics(), nullptr);
  EXPECT_EQ(Bar(1)->GetOpeningDynamic(), nullptr);
  // With no governing mark the note plays at its own velocity, unscaled.
  EXPECT_EQ(note->GetEffectiveVelocity(), 90);
}

}  // namespace

// ---- Pedal marks -----------------------------------------------------------------------------

namespace {

TEST(PedalControls, APressReleasesAndPressesEachVoiceAReleaseReleasesThem) {
  struct Control {
    int32_t voice, value;
    // The defaulted comparison lets whole vectors of controls be compared, so their order is
    // checked along with their values.
    bool operator==(const Control&) const = default;
  };
  auto controls = [](const CPedalChunk& mark) {
    std::vector<Control> out;
    for (int32_t i = 0; i < mark.GetControlCount(); ++i) {
      // Controller 64 is the sustain pedal in the MIDI standard, where 0 lifts it and 127 presses
      // it fully.
      EXPECT_EQ(mark.GetController(i), 64);
      out.push_back({mark.GetControlVoice(i), mark.GetControlValue(i)});
    }
    return out;
  };
  // For each of the four voices a press sends 0 and then 127, so a pedal still held is lifted
  // before it goes down again. That makes eight controls, against four for a release.
  EXPECT_EQ(controls(CPedalChunk(1, 1)), (std::vector<Control>{{0, 0}, {0, 127}, {1, 0}, {1, 127}, {2, 0}, {2, 127},
                                                                 {3, 0}, {3, 127}}));
  EXPECT_EQ(controls(CPedalChunk(1, 0)), (std::vector<Control>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
  EXPECT_EQ(CPedalChunk(1, 1).GetWidth(), 3);
  EXPECT_EQ(CPedalChunk(1, 0).GetWidth(), 2);
  EXPECT_EQ(CPedalChunk(1, 1).GetToolId(), 16532);
  EXPECT_EQ(CPedalChunk(1, 0).GetToolId(), 16533);
  EXPECT_EQ(CPedalChunk(1, 0).GetPlacement(), 0x87FF900u);
}

// Two staves over two bars, joined by their bracketing, so that a pedal mark on one of them has a
// partner staff to act on.
class PedalMarks : public TextMarks {
 protected:
  void SetUp() override {
    part = AddPart(2, 2);
    // 0x300 on the upper staff and 0x500 on the lower form the joined pair; the tests separate the
    // staves by setting both to 0.
    Upper()->SetBracketingRaw(0x300);
    Lower()->SetBracketingRaw(0x500);
  }
  CStaff* Upper() { return part->GetSystemManager()->GetStaff(0); }
  CStaff* Lower() { return part->GetSystemManager()->GetStaff(1); }
  // The controller events of a mark (or visitor), each with the track it stands in.
  static std::vector<CMidiControlEvent*> EventsOf(const IControlChange& mark) {
    // Links that are not control events are passed over, so the result can be shorter than the
    // link list. The test therefore checks the size before it uses an index.
    std::vector<CMidiControlEvent*> events;
    for (IControlEventLink* link : mark.GetControlEvents())
      if (auto* e = dynamic_cast<CMidiControlEvent*>(link)) events.push_back(e);
    return events;
  }
};

TEST_F(PedalMarks, AMarkOnABracedStaffActsOnTheWholeGroupThroughAnUnsavedVisitor) {
  CMeasure* lower = MeasureAt(part, 1, 1);
  CMeasure* upper = MeasureAt(part, 1, 0);
  CPedalChunk* mark = InsertPedalUndoable(nullptr, lower, 1, 8192);
  ASSERT_NE(mark, nullptr);
  // The mark stands on the lower staff, and the one other staff of the group gets a visitor in the
  // same bar column, at the same position and of the same kind.
  ASSERT_EQ(mark->GetVisitors().size(), 1u);
  CVisitingPedalChunk* visitor = mark->GetVisitors()[0];
  EXPECT_EQ(visitor->GetMeasure(), upper);
  EXPECT_EQ(visitor->GetPosition(), 8192);
  EXPECT_EQ(visitor->GetKind(), 1);

  Attach();
  const auto own = EventsOf(*mark);
  const auto visiting = EventsOf(*visitor);
  // Eight events, two for each of the four voices, as a press produces. The visitor has its own
  // eight, because each staff plays on its own track.
  ASSERT_EQ(own.size(), 8u);
  ASSERT_EQ(visiting.size(), 8u);
  for (CMidiControlEvent* e : own) EXPECT_EQ(e->GetMeasure()->GetTrack(), Lower()->GetMidiTrack());
  for (CMidiControlEvent* e : visiting) {
    EXPECT_EQ(e->GetMeasure()->GetTrack(), Upper()->GetMidiTrack());
    EXPECT_EQ(e->GetController(), 64);
    EXPECT_EQ(e->GetTime(), own[0]->GetTime());
  }

  // The visitor is neither saved nor registered for hits.
  const std::string saved = undo_test::SavedBytes(score);
  EXPECT_EQ(saved.find("pdv~"), std::string::npos);
  // Finding the mark's tag shows that tags can be found in the saved bytes this way; without that,
  // the missing visitor tag would prove nothing.
  EXPECT_NE(saved.find("pedl"), std::string::npos);
  CHitPool pool;
  std::vector<int32_t> hits;
  visitor->AddHitRects(pool, 0, 600, hits, 0);
  EXPECT_TRUE(hits.empty());

  // The visitor follows the mark; it goes when the staves are no longer joined.
  mark->SetPositionUndoable(nullptr, 16384);
  EXPECT_EQ(visitor->GetPosition(), 16384);
  EXPECT_EQ(EventsOf(*visitor)[0]->GetTime(), EventsOf(*mark)[0]->GetTime());
  Upper()->SetBracketingRaw(0);
  Lower()->SetBracketingRaw(0);
  // Changing the bracketing does not adjust the visitors by itself; this call does. The visitor
  // pointer taken earlier must not be used after it.
  part->GetSystemManager()->RefreshPedalMarks();
  EXPECT_TRUE(mark->GetVisitors().empty());
  EXPECT_EQ(upper->FindNextChunk(nullptr, CVisitingPedalChunk::kTag), nullptr);
}

TEST_F(PedalMarks, AMarkOnAnUnjoinedStaffHasNoVisitorAndDeletingAMarkTakesItsVisitors) {
  Upper()->SetBracketingRaw(0);
  Lower()->SetBracketingRaw(0);
  CPedalChunk* alone = InsertPedalUndoable(nullptr, MeasureAt(part, 0, 0), 0, 0);
  EXPECT_TRUE(alone->GetVisitors().empty());
  Upper()->SetBracketingRaw(0x300);
  Lower()->SetBracketingRaw(0x500);
  // The same refresh also works the other way: once the staves are joined, a mark that was
  // inserted alone gets its visitor.
  part->GetSystemManager()->RefreshPedalMarks();
  ASSERT_EQ(alone->GetVisitors().size(), 1u);
  EXPECT_EQ(alone->GetVisitors()[0]->GetMeasure(), MeasureAt(part, 0, 1));
  RoundTrip(44040, [&] { alone->DeleteUndoable(transaction.get(), 0); }, "delete pedal");
  EXPECT_EQ(MeasureAt(part, 0, 1)->FindNextChunk(nullptr, CVisitingPedalChunk::kTag), nullptr);
  ASSERT_EQ(history.Undo(), 1);
  auto* back = dynamic_cast<CPedalChunk*>(MeasureAt(part, 0, 0)->FindNextChunk(nullptr, CPedalChunk::kTag));
  ASSERT_NE(back, nullptr);
  // The undone delete brings back the mark with exactly one visitor, neither missing nor doubled.
  EXPECT_EQ(back->GetVisitors().size(), 1u);
}

}  // namespace

// ---- Arpeggios -------------------------------------------------------------------------------

namespace {

class Arpeggios : public TextMarks {
 protected:
  // The staves are joined so that the arpeggios of two chords in the same column can be linked
  // into a chain.
  void SetUp() override {
    part = AddPart(2, 2);
    part->GetSystemManager()->GetStaff(0)->SetBracketingRaw(0x300);
    part->GetSystemManager()->GetStaff(1)->SetBracketingRaw(0x500);
  }
  // A chord of half notes at the start of the bar, one note per staff position given.
  CVerticalEventChunk* Chord(CMeasure* measure, const std::vector<uint32_t>& positions) {
    // The treble clef gives the raw positions their pitches: 0x8000 is E4 and 0x8002 is G4. Since
    // the clef and the event always go to the start, a measure takes one Chord call.
    auto* clef = new CClefChunk(++document.counter, CClefChunk::kTreble);
    clef->SetPositionRaw(0);
    measure->AddChunk(clef);
    CVerticalEventChunk* event = AddEvent(measure, 0);
    CStemChunk* stem = AddStem(event, 3);
    for (uint32_t p : positions) stem->AddNote(new CNoteChunk(++document.counter, CNoteChunk::kOwnStaff | p));
    return event;
  }
};

TEST_F(Arpeggios, ANewArpeggioCoversEveryNoteAndSitsLeftOfTheChord) {
  CVerticalEventChunk* event = Chord(MeasureAt(part, 0, 0), {0x8000, 0x8002, 0x8004});
  CArpeggioChunk* arpeggio = InsertArpeggioUndoable(nullptr, event, 0);
  ASSERT_NE(arpeggio, nullptr);
  EXPECT_EQ(event->GetArpeggio(), arpeggio);
  // A new arpeggio takes the widest range instead of the chord's outer notes, so positions where
  // the chord has no note, such as 0x7000 and 0x9000, are covered too.
  EXPECT_EQ(arpeggio->GetRangeTop(), 0x7FFFFFFF);
  EXPECT_EQ(arpeggio->GetRangeBottom(), 0);
  for (int32_t p : {0x7000, 0x8000, 0x9000}) EXPECT_TRUE(arpeggio->Covers(p));
  EXPECT_EQ(InsertArpeggioUndoable(nullptr, event, 0), nullptr);  // one per chord

  CHitPool pool;
  std::vector<int32_t> list;
  const int32_t x = 5000;
  arpeggio->AddHitRects(pool, x, 600, list, 0);
  ASSERT_EQ(list.size(), 1u);
  const CHitRect* r = pool.Get(list[0]);
  // Both edges lie left of the chord's x, which puts the sign 675 units wide in front of the
  // notes.
  EXPECT_EQ(r->left, x - 1012);
  EXPECT_EQ(r->right, x - 337);
  EXPECT_EQ(r->high, (0x8004 + 1) * 256);  // one step beyond the covered notes
  EXPECT_EQ(r->low, (0x8000 - 1) * 256);
  for (int32_t index : list) pool.ReleaseRect(index);

  // Narrowed, the range leaves the notes outside it.
  arpeggio->SetRange(0x8002, 0x8001);
  // SetRange takes the top first. With 0x8002 down to 0x8001, the note at 0x8004 lies above the
  // range and the one at 0x8000 below it.
  EXPECT_FALSE(arpeggio->Covers(0x8004));
  EXPECT_FALSE(arpeggio->Covers(0x8000));
  EXPECT_TRUE(arpeggio->Covers(0x8002));
}

TEST_F(Arpeggios, ATwoStaffChainSharesItsSpreadAndGoesAndComesBackWhole) {
  CVerticalEventChunk* upperChord = Chord(MeasureAt(part, 0, 0), {0x8002, 0x8004});
  CVerticalEventChunk* lowerChord = Chord(MeasureAt(part, 0, 1), {0x8000, 0x8004});
  CArpeggioChunk* upper = InsertArpeggioUndoable(nullptr, upperChord, 0);
  CArpeggioChunk* lower = InsertArpeggioUndoable(nullptr, lowerChord, 0);
  upper->ConnectUndoable(nullptr, lower);
  // One call on the upper arpeggio sets both directions of the link.
  EXPECT_EQ(upper->GetLinkedBelow(), lower);
  EXPECT_EQ(lower->GetLinkedAbove(), upper);
  // Linked, each covers everything on the side of its neighbour.
  upper->SetRange(0x8004, 0x8003);
  // The upper range is 0x8003 to 0x8004, yet 0x7000 counts as covered because a neighbour is
  // linked below.
  EXPECT_TRUE(upper->Covers(0x7000));
  lower->SetSpreadUndoable(nullptr, 48);
  // The spread was set on the lower arpeggio and is read from the upper: it belongs to the whole
  // chain.
  EXPECT_EQ(upper->GetSpread(), 48);
  // Selecting one selects the chain.
  upper->Select();
  EXPECT_TRUE(lower->IsSelected());
  upper->Deselect();
  EXPECT_FALSE(lower->IsSelected());

  RoundTrip(44119, [&] { upper->DeleteUndoable(transaction.get(), 0); }, "delete arpeggio");
  // Deleting one member removes the whole chain in a single step, so one Undo has to restore both
  // arpeggios and their link.
  EXPECT_EQ(upperChord->GetArpeggio(), nullptr);
  EXPECT_EQ(lowerChord->GetArpeggio(), nullptr);
  ASSERT_EQ(history.Undo(), 1);
  // The restored arpeggios are fetched from their chords; upper and lower are not used after the
  // delete.
  auto* upperBack = dynamic_cast<CArpeggioChunk*>(upperChord->GetArpeggio());
  auto* lowerBack = dynamic_cast<CArpeggioChunk*>(lowerChord->GetArpeggio());
  ASSERT_NE(upperBack, nullptr);
  ASSERT_NE(lowerBack, nullptr);
  EXPECT_EQ(upperBack->GetLinkedBelow(), lowerBack);
  EXPECT_EQ(lowerBack->GetLinkedAbove(), upperBack);
  EXPECT_EQ(upperBack->GetSpread(), 48);
  EXPECT_EQ(upperBack->GetRangeTop(), 0x8004);

  // The chain reads back linked from the saved score; a ring is refused on load.
  RuzStreamWriter writer;
  upperBack->WriteRecord(writer, false);
  lowerBack->WriteRecord(writer, false);
  auto objects = ReadAll(writer);
  ASSERT_EQ(objects.size(), 2u);
  auto* a = dynamic_cast<CArpeggioChunk*>(objects.front());
  auto* b = dynamic_cast<CArpeggioChunk*>(objects.back());
  // Records name their neighbours by object id. Both objects must be in this map before links are
  // resolved, because a names b and b names a.
  CScoreObjectIdMap map{{a->GetObjectId(), a}, {b->GetObjectId(), b}};
  a->ResolveLinkTable(map);
  b->ResolveLinkTable(map);
  a->FinishLoad();
  b->FinishLoad();
  EXPECT_EQ(a->GetLinkedBelow(), b);
  EXPECT_EQ(b->GetLinkedAbove(), a);
  EXPECT_EQ(b->GetSpread(), 48);
  // The pair is unlinked before either is deleted, so neither delete meets a link to an object
  // that is already gone.
  a->SetLinkedBelow(nullptr, true);
  delete a;
  delete b;
}

TEST(ArpeggioLoad, LinksToItselfOrRoundARingAreRefused) {
  // This test has no fixture, so it registers the chunk classes itself before the reader has to
  // create objects from their tags.
  RegisterEventChunkClasses();
  // Two arpeggios each naming the other above and below, and one naming itself.
  auto record = [](uint32_t id, uint32_t above, uint32_t below) {
    RuzStreamWriter w;
    w.WriteU32(CArpeggioChunk::kTag);
    // The length covers the whole record: 10 bytes of tag, length and id, then 22 of content, made
    // up of three 4-byte values, one byte, two 4-byte values and one byte.
    w.WriteU16(10 + 22);
    w.WriteU32(id);
    for (uint32_t v : {0u, above, below}) w.WriteU32(v);
    w.WriteU8(0);
    w.WriteI32(0x7FFFFFFF);
    w.WriteI32(0);
    w.WriteU8(32);
    // The bytes are copied out because w and its buffer end with this call.
    return std::vector<uint8_t>(w.Data(), w.Data() + w.Length());
  };
  RuzStreamWriter writer;
  for (const auto& bytes : {record(1, 2, 2), record(2, 1, 1), record(3, 3, 3)})
    for (uint8_t byte : bytes) writer.WriteU8(byte);
  auto objects = ReadAll(writer);
  ASSERT_EQ(objects.size(), 3u);
  CScoreObjectIdMap map;
  // Three separate passes: all ids are in the map before any link is resolved, and all links are
  // resolved before FinishLoad runs, so a ring is complete by the time it has to be detected.
  for (CScoreObject* o : objects) map[o->GetObjectId()] = o;
  for (CScoreObject* o : objects) o->ResolveLinkTable(map);
  for (CScoreObject* o : objects) o->FinishLoad();
  for (CScoreObject* o : objects) {
    auto* a = dynamic_cast<CArpeggioChunk*>(o);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->GetLinkedAbove(), a);
    EXPECT_NE(a->GetLinkedBelow(), a);
    // An arpeggio with the same neighbour above and below would close a ring of two, which is what
    // records 1 and 2 ask for.
    EXPECT_FALSE(a->GetLinkedAbove() && a->GetLinkedAbove() == a->GetLinkedBelow());
    EXPECT_GE(a->GetChainLeftExtent(true, true), 2);  // the walks end
  }
  for (CScoreObject* o : objects) {
    auto* a = static_cast<CArpeggioChunk*>(o);
    // Links are cut on both sides of all three objects before the first delete, so the order of
    // the deletes does not matter.
    a->SetLinkedAbove(nullptr, false);
    a->SetLinkedBelow(nullptr, false);
  }
  for (CScoreObject* o : objects) delete o;
}

TEST_F(Arpeggios, APlayedChordStartsSpreadAndEndsTogether) {
  struct Case {
    // Direction 0 starts with the lowest note and 1 with the highest. The value also serves as the
    // bar column, so the two chords stand in different bars.
    int32_t direction;
    // The 360 is shared among the four notes, giving steps of 90: the last note starts at 270, not
    // at 360.
    std::vector<int32_t> offsets;  // start after the chord's time, lowest note first
  } cases[] = {{0, {0, 90, 180, 270}}, {1, {270, 180, 90, 0}}};
  for (const Case& c : cases) {
    // C4, E4, G4, C5 as halves at division 480: the shortest is 960, spread 48 gives 360.
    CVerticalEventChunk* chord = Chord(MeasureAt(part, c.direction, 0), {0x7FFE, 0x8000, 0x8002, 0x8005});
    CArpeggioChunk* arpeggio = InsertArpeggioUndoable(nullptr, chord, c.direction);
    arpeggio->SetSpread(48);
  }
  Attach();
  song.SetDivision(480);
  // The chords' measures play again at the new division, spread by their arpeggios.
  for (int32_t column : {0, 1}) {
    auto* event = dynamic_cast<CVerticalEventChunk*>(MeasureAt(part, column, 0)->FindNextChunk(nullptr, CVerticalEventChunk::kTag));
    auto* arpeggio = static_cast<CArpeggioChunk*>(event->GetArpeggio());
    // The notes were created before the division was set to 480, so their times must be worked out
    // again before they are compared.
    arpeggio->RefreshMidi();
    auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(0));
    auto* first = dynamic_cast<CMidiNote*>(stem->GetNotes().front()->GetSyncPartner());
    // The refreshed times are settled by this flush. Any note of the chord leads to the MIDI
    // measure, so the first one will do.
    first->GetMeasure()->FlushPendingUpdates(true);
  }
  for (const Case& c : cases) {
    auto* event = dynamic_cast<CVerticalEventChunk*>(MeasureAt(part, c.direction, 0)->FindNextChunk(nullptr, CVerticalEventChunk::kTag));
    ASSERT_NE(event, nullptr);
    auto* stem = dynamic_cast<CStemChunk*>(event->GetVoiceChunk(0));
    ASSERT_NE(stem, nullptr);
    std::vector<CMidiNote*> notes;
    // The partners are fetched after the refresh and not kept from before it, in case the refresh
    // replaced the notes.
    for (CNoteChunk* n : stem->GetNotes()) notes.push_back(dynamic_cast<CMidiNote*>(n->GetSyncPartner()));
    ASSERT_EQ(notes.size(), 4u);
    for (CMidiNote* n : notes) ASSERT_NE(n, nullptr);

    // Sorting by pitch makes index i match the offsets table, which lists the lowest note first
    // whatever the order in the stem. The null check above has to come first, because the
    // comparison reads both notes.
    std::sort(notes.begin(), notes.end(), [](CMidiNote* a, CMidiNote* b) { return a->GetPitch() < b->GetPitch(); });
    // A bar of four quarters at division 480 is 1920 long; the chord with direction 1 stands in
    // the second bar, so that length is taken off its times.
    const int64_t bar = 1920 * c.direction;
    for (size_t i = 0; i < notes.size(); ++i) {
      EXPECT_EQ(notes[i]->GetAbsoluteTime() - bar, c.offsets[i]) << "direction " << c.direction << " note " << i;
      // The spread shortens the notes instead of shifting them: the one starting at 270 lasts 690,
      // and all four end at 960, the length of the written half note.
      EXPECT_EQ(notes[i]->GetAbsoluteTime() + notes[i]->GetDuration() - bar, 960) << "direction " << c.direction;
    }
  }
}

}  // namespace
