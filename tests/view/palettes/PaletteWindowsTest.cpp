// The palettes and their flyouts: contents and layouts, flyout opening and choosing, the
// slider, the pictures and their glyphs; where the palettes stand and what each score
// document keeps.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include "base/ProfileEntries.h"
#include "base/RuzStream.h"
#include "platform/Profile.h"
#include "render/MusicFont.h"
#include "score/tree/ScoreRecords.h"
#include "support/TestEnv.h"
#include "view/palettes/KVToolBox.h"
#include "view/palettes/PaletteBars.h"
#include "view/palettes/PaletteLooks.h"
#include "view/palettes/PaletteManager.h"

namespace {

using M = CPaletteManager;

// Runs the real palette manager against a plain QWidget as frame and replaces its surroundings
// with lambdas: posted commands land in a vector, and preferences, work area, minimised state and
// Shift+Ctrl come from fixture fields or constants. The lambdas read the fields at call time, so a
// test can flip recycle, perDocument or shiftCtrl halfway and the next call sees it. Presses,
// drags and timer expiry are made by direct calls, so no test here waits for an event loop. Places
// are checked through packed position words, window positions or the state record of a score.
class PaletteWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cant::test::UseFreshProfile();
    // This hook and the preference query are set outside the manager and capture this, so TearDown
    // has to clear both before the fixture is gone.
    CKVToolBox::SetCommandPoster([this](UINT c) { posted.push_back(c); });
    // Preference 64 answers with recycle and 68 with perDocument; the rest read as off.
    SetPalettePreferenceQuery([this](UINT id) { return id == 64 ? recycle : id == 68 ? perDocument : false; });
    // The area spans x 10 to 1209 and y 30 to 829, so the clamping tests calculate with 1210 and
    // 830 as the edges just outside it.
    m.SetWorkAreaQuery([] { return QRect(10, 30, 1200, 800); });
    m.SetMinimisedQuery([] { return false; });
    m.SetShiftCtrlQuery([this] { return shiftCtrl; });
    ASSERT_TRUE(m.CreatePalettes(&frame));
  }
  void TearDown() override {
    // The palettes go while the frame they were created with still exists.
    m.DestroyPalettes();
    CKVToolBox::SetCommandPoster(nullptr);
    SetPalettePreferenceQuery(nullptr);
  }
  // Gives null for a null box, for a command the box lacks and for a control of another class, so
  // callers can assert on the result.
  CKVToolBoxBtn* Button(CKVToolBox* box, UINT command) {
    return dynamic_cast<CKVToolBoxBtn*>(box ? box->FindControl(command) : nullptr);
  }
  // Turns a flyout's window id into the manager's index, which counts from kFirstFlyoutId.
  CKVToolBox* Flyout(UINT id) { return m.GetFlyout(static_cast<int>(id - M::kFirstFlyoutId)); }

  QWidget frame;
  M m;
  std::vector<UINT> posted;
  bool recycle = false;
  bool perDocument = false;
  bool shiftCtrl = false;
};

TEST_F(PaletteWindowsTest, PalettesAndFlyoutsTakeTheirSizes) {
  struct Case {
    CKVToolBox* box;
    int w, h;
  };
  // Sizes are a 2-pixel border around the cells: the last flyout holds nine 23-pixel cells in one
  // row, 2 + 207 + 2 = 211 wide and 2 + 23 + 2 = 27 high.
  for (const Case& c : {Case{m.GetPalette(0), 50, 119}, Case{m.GetPalette(4), 51, 151}, Case{m.GetPalette(5), 73, 67},
                        Case{Flyout(16380), 188, 76}, Case{Flyout(16378), 2 + 9 * 23 + 2, 27}}) {
    ASSERT_NE(c.box, nullptr);
    EXPECT_EQ(c.box->FixedSize(), QSize(c.w, c.h)) << c.box->GetId();
    EXPECT_FALSE(c.box->isVisible());
  }
  EXPECT_EQ(m.GetPalette(0)->windowTitle(), "Notes & Rests");
  EXPECT_EQ(Flyout(16380)->windowTitle(), "Key signatures");
  // The spacer starts the second row of the key signatures and does nothing.
  CKVToolBox* keys = Flyout(16380);
  // The flyout is 188 wide, 2 + 8 * 23 + 2, so indexes 0 to 7 fill the first row and index 8 opens
  // the second. With a height of 76 each row takes 36, which puts the spacer at y 2 + 36 = 38.
  auto* spacer = dynamic_cast<CKVToolBoxBtn*>(keys->Controls()[8]);
  ASSERT_NE(spacer, nullptr);
  EXPECT_EQ(spacer->GetCommandId(), static_cast<UINT>(-1));
  EXPECT_EQ(spacer->geometry().topLeft(), QPoint(2, 38));
  EXPECT_EQ(keys->Controls()[9]->GetCommandId(), 16490u);
  // A full click must neither post the spacer's -1 as a command nor leave it looking pressed.
  spacer->LeftDown(false);
  spacer->LeftUp();
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(spacer->GetLook(), CKVToolBoxBtn::kNormal);
  // Every command with a button has a picture; the accidentals show on two palettes.
  for (UINT c = M::kFirstCommand; c <= 16567; ++c) {
    if (c == 16553) continue;
    const UINT bitmap = PaletteCommandBitmap(c);
    EXPECT_NE(bitmap, 0u) << c;
    // The four looks of a button have consecutive bitmap ids, beginning with the one
    // PaletteCommandBitmap returns.
    for (UINT look = 0; look < 4; ++look) EXPECT_TRUE(HasPaletteLook(bitmap + look)) << c;
  }
  // The button is found on palette 3, yet PaletteOf names palette 0 for the same command: a
  // command on two palettes has one answer there.
  EXPECT_EQ(Button(m.GetPalette(3), 16416)->GetCommandId(), 16416u);
  EXPECT_EQ(m.PaletteOf(16416), 0);
}

TEST_F(PaletteWindowsTest, WrappedLayoutPutsOneControlPerLine) {
  CKVToolBox* p = m.GetPalette(0);
  // In the wrapped layout the ten controls stand in one column, 2 + 10 * 23 + 2 = 234 high. The
  // fixed layout has two columns of five, hence 50 by 119.
  EXPECT_EQ(p->CalcDynamicLayout(0, 16), QSize(27, 2 + 10 * 23 + 2));
  EXPECT_EQ(p->CalcDynamicLayout(0, 0), QSize(50, 119));
}

TEST_F(PaletteWindowsTest, FlyoutOpensAndItsChoiceShowsOnThePaletteButton) {
  CKVToolBoxBtn* notes = Button(m.GetPalette(0), 16403);
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->toolTip(), "Note 1/4 (3)");
  // A plain press starts a 500 ms wait for the flyout, and releasing earlier cancels it. A press
  // with true sets the wait to 0. The test then calls OpenFlyout itself in place of the timer.
  notes->LeftDown(false);
  EXPECT_TRUE(notes->IsFlyoutTimerRunning());
  EXPECT_EQ(notes->FlyoutTimerInterval(), 500);
  notes->LeftUp();
  EXPECT_FALSE(notes->IsFlyoutTimerRunning());
  notes->LeftDown(true);
  EXPECT_EQ(notes->FlyoutTimerInterval(), 0);
  notes->OpenFlyout();
  CKVToolBox* flyout = notes->GetFlyout();
  EXPECT_TRUE(flyout->isVisible());
  // Opening posts the button's own command.
  EXPECT_EQ(posted, (std::vector<UINT>{16403, 16403}));
  CKVToolBoxBtn* sixteenth = Button(flyout, 16405);
  EXPECT_EQ(sixteenth->toolTip(), "Note 1/16 (5)");
  // A choice in the flyout posts its command and passes command, picture and tooltip on to the
  // palette button, so the next plain click there repeats the choice.
  sixteenth->LeftDown(false);
  sixteenth->LeftUp();
  EXPECT_EQ(posted.back(), 16405u);
  EXPECT_EQ(notes->GetCommandId(), 16405u);
  EXPECT_EQ(notes->Bitmap(0), 41020u);
  EXPECT_EQ(notes->toolTip(), "Note 1/16 (5)");
  EXPECT_FALSE(flyout->isVisible());
  // The middle button opens it at once; moved by the user it stays open after a choice.
  notes->MiddleDown();
  EXPECT_TRUE(notes->IsFlyoutTimerRunning());
  EXPECT_EQ(notes->FlyoutTimerInterval(), 0);
  notes->OpenFlyout();
  flyout->move(flyout->pos() + QPoint(40, 0));
  Button(flyout, 16406)->LeftDown(false);
  Button(flyout, 16406)->LeftUp();
  EXPECT_TRUE(flyout->isVisible());
  EXPECT_EQ(notes->GetCommandId(), 16406u);
  // The tool state tells the buttons of a command chosen elsewhere.
  m.SelectTool(16402);
  // No flyout click is involved here: the button takes over 16402 because its flyout offers that
  // command.
  EXPECT_EQ(notes->GetCommandId(), 16402u);
  EXPECT_TRUE(notes->IsChecked());
  m.UncheckTools(true);
}

// An open flyout belongs to the choice it offers: a tool chosen elsewhere (a key, another
// palette) closes it, unless the user has moved it away to keep it at hand.
TEST_F(PaletteWindowsTest, AnOpenFlyoutClosesWhenAToolIsChosenElsewhere) {
  CKVToolBoxBtn* ties = Button(m.GetPalette(0), 16415);
  ASSERT_NE(ties, nullptr);
  // Opened without a press, the flyout still posts the button's command, which the check on
  // posted.back() relies on.
  ties->OpenFlyout();
  CKVToolBox* flyout = ties->GetFlyout();
  ASSERT_NE(flyout, nullptr);
  ASSERT_TRUE(flyout->isVisible());
  // The command its opening posted is one it offers: it stays.
  ASSERT_EQ(posted.back(), 16415u);
  m.SelectTool(16415);
  EXPECT_TRUE(flyout->isVisible());
  m.SelectTool(16403);
  EXPECT_FALSE(flyout->isVisible()) << "a note value chosen with its key";
  ties->OpenFlyout();
  ASSERT_TRUE(flyout->isVisible());
  m.SelectTool(16447);
  EXPECT_FALSE(flyout->isVisible()) << "a clef of another palette";
  // Moved away, it stays.
  ties->OpenFlyout();
  flyout->move(flyout->pos() + QPoint(40, 0));
  m.SelectTool(16404);
  EXPECT_TRUE(flyout->isVisible());
  m.UncheckTools(true);
}

TEST_F(PaletteWindowsTest, SliderFollowsTheDrag) {
  QWidget parent;
  CKVToolBoxSlider slider(&parent, 501);
  slider.LeftDown();
  struct Case {
    int x, pos;
  };
  // Positions stay within 0 to 100: x 7 and -50 both end at 0, x 112 and 200 both at 100.
  for (const Case& c : {Case{28, 20}, Case{7, 0}, Case{112, 100}, Case{200, 100}, Case{-50, 0}}) {
    slider.DragTo(c.x);
    EXPECT_EQ(slider.GetPos(), c.pos) << c.x;
  }
  // Whatever was posted during the drag is dropped, so the check covers the release alone: one
  // post of the slider's own id.
  posted.clear();
  slider.LeftUp();
  EXPECT_EQ(posted, (std::vector<UINT>{501}));
}

TEST_F(PaletteWindowsTest, RehearsalButtonsFollowTheStyle) {
  ASSERT_EQ(m.RehearsalButtons().size(), 11u);
  m.SetRehearsalLetters(true);
  for (CKVToolBoxBtn* b : m.RehearsalButtons()) {
    // Each command from 16536 on owns eight bitmap ids, the letter pictures starting at the fifth.
    // For 16537 that is 41577 + 8 + 4 = 41589, and its look 3 is 41590.
    const UINT base = 41577 + 8 * (b->GetCommandId() - 16536) + 4;
    EXPECT_EQ(b->Bitmap(0), base);
    EXPECT_EQ(b->Bitmap(3), base + 1);
  }
  m.SetRehearsalLetters(false);
  EXPECT_EQ(m.RehearsalButtons()[0]->Bitmap(0), 41577u);
}

TEST(PaletteGlyphs, EveryGlyphIsInTheFontWithTheMetadataAdvance) {
  cant::render::CMusicFont font((cant::test::BuildShareDir() / "fonts/bravura").string());
  ASSERT_TRUE(font.IsValid());
  const double em = 48;
  for (const SmuflGlyph& g : PaletteGlyphs()) {
    SCOPED_TRACE(g.name);
    // Index 0 is a font's glyph for missing characters, so a wrong code point shows up here.
    const uint32_t index = font.GlyphIndex(g.codePoint);
    EXPECT_NE(index, 0u);
    ASSERT_TRUE(font.HasMetadata(g.name));
    // SMuFL metadata gives advances in staff spaces, four to the em. An advance of 1.5 at em 48 is
    // therefore 1.5 * 48 / 4 = 18, and half a unit is allowed for rounding.
    EXPECT_NEAR(font.FontAdvance(index, em), font.Advance(g.name) * em / 4, 0.5);
  }
}

TEST(PaletteGlyphs, PicturesAndCursorsAreDrawn) {
  const QImage note = PaletteLook(41020, QSize(23, 23)).toImage();
  ASSERT_FALSE(note.isNull());
  // Counts pixels more than half opaque, so a blank or barely tinted picture does not pass as
  // drawn.
  int inked = 0;
  for (int y = 0; y < note.height(); ++y)
    for (int x = 0; x < note.width(); ++x) inked += qAlpha(note.pixel(x, y)) > 128;
  EXPECT_GT(inked, 10);
  // The third argument scales the pixels: a 23 by 23 picture at 2 has 46 by 46.
  EXPECT_EQ(PaletteLook(41020, QSize(23, 23), 2).size(), QSize(46, 46));
  EXPECT_TRUE(PaletteLook(99999, QSize(23, 23)).isNull());
  QCursor cursor;
  for (uint32_t id : {17813u, 19286u, 20018u, 20008u, 16403u}) EXPECT_TRUE(MakeToolCursor(id, cursor)) << id;
  EXPECT_FALSE(MakeToolCursor(20021, cursor));
}

// ---- Places -----------------------------------------------------------------------------------

TEST_F(PaletteWindowsTest, DefaultPlacesLieInTheWorkArea) {
  m.LoadDefaultPositions();
  // A place word holds x in its low 12 bits, y in the next 12 and visibility in bit 31. 0x800FE00A
  // is x 10, y 254, shown; 0x000A606F is x 111, y 166, hidden.
  EXPECT_EQ(m.Positions()[1], 0x800FE00Au);
  EXPECT_EQ(m.Positions()[4], 0x000A606Fu);
}

TEST_F(PaletteWindowsTest, StoredPlacesComeBackOnScreen) {
  m.LoadDefaultPositions();
  // x 4000 lies far to the right and must come back to the right edge. Read as a signed 12-bit
  // number it would be -96 and end on the left.
  m.Positions()[0] = (4000u & 0xFFF) | (100u << 12) | 0x80000000u;
  // 5000 does not fit in 12 bits, so the word carries 5000 - 4096 = 904, which is on screen and
  // stays as it is.
  m.Positions()[1] = 5000u % 4096 | (4000u << 12) | 0x80000000u;
  m.SyncPositions(false);
  CKVToolBox* p0 = m.GetPalette(0);
  EXPECT_TRUE(p0->isVisible());
  EXPECT_EQ(M::BarPlace(p0), QPoint(1210 - p0->frameGeometry().width(), 100));
  CKVToolBox* p1 = m.GetPalette(1);
  EXPECT_EQ(M::BarPlace(p1).x(), 904);
  // The two directions clamp differently: horizontally the whole width is kept inside, at the
  // bottom just the upper half of the palette.
  EXPECT_EQ(M::BarPlace(p1).y(), 830 - p1->frameGeometry().height() / 2);
  EXPECT_FALSE(m.GetPalette(4)->isVisible());
}

TEST_F(PaletteWindowsTest, ShowingCascadesOrRecycles) {
  // All seven start on one spot, so each palette shown after the first finds it taken and moves on
  // by 16 pixels each way, to 116 and then 132.
  for (int i = 0; i < 7; ++i) M::FloatBarAt(m.GetPalette(i), QPoint(100, 100));
  m.ShowPalette(0x4000, 0);
  m.ShowPalette(0x4001, 0);
  m.ShowPalette(0x4002, 0);
  EXPECT_EQ(M::BarPlace(m.GetPalette(1)), QPoint(116, 116));
  EXPECT_EQ(M::BarPlace(m.GetPalette(2)), QPoint(132, 132));
  // Shown again, a palette hides.
  m.ShowPalette(0x4002, 0);
  EXPECT_FALSE(m.GetPalette(2)->isVisible());
  // Recycling: the palette takes the last shown one's place, which hides.
  recycle = true;
  m.SetLastShownPalette(0x4001);
  m.ShowPalette(0x4004, 0);
  EXPECT_EQ(M::BarPlace(m.GetPalette(4)), QPoint(116, 116));
  EXPECT_FALSE(m.GetPalette(1)->isVisible());
  // Shift+Ctrl cascades even with Recycle on.
  shiftCtrl = true;
  m.SetLastShownPalette(0x4004);
  M::FloatBarAt(m.GetPalette(5), QPoint(100, 100));
  m.ShowPalette(0x4005, 0);
  EXPECT_TRUE(m.GetPalette(4)->isVisible());
  // Palettes 0 and 4 still occupy 100 and 116, so the next free step is 132.
  EXPECT_EQ(M::BarPlace(m.GetPalette(5)), QPoint(132, 132));
}

TEST_F(PaletteWindowsTest, PlacesAreKeptInTheProfile) {
  m.LoadDefaultPositions();
  m.Positions()[2] = 0x80123456u;
  // Passing true stores the words in the profile; passing false, further down, reads them back.
  m.LoadPositions(true);
  const auto stored = cant::GetProfileBinary("ControlBars", "Palettes");
  ASSERT_TRUE(stored.has_value());
  // Seven 32-bit words, low byte first: word 2 begins at byte 8 with 0x56 and ends at byte 11 with
  // 0x80.
  ASSERT_EQ(stored->size(), 28u);
  EXPECT_EQ(static_cast<uint8_t>((*stored)[8]), 0x56);
  EXPECT_EQ(static_cast<uint8_t>((*stored)[11]), 0x80);
  // A 12-byte value overwrites the first three words only; 3 bytes only part of the first.
  const uint8_t twelve[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  ASSERT_TRUE(WriteProfileBinaryById(63513, twelve, sizeof twelve));
  m.LoadPositions(false);
  // A second manager without windows supplies the default words to compare with. It needs the same
  // work area to arrive at the same defaults.
  M defaults;
  defaults.SetWorkAreaQuery([] { return QRect(10, 30, 1200, 800); });
  defaults.LoadDefaultPositions();
  EXPECT_EQ(m.Positions()[0], 1u);
  EXPECT_EQ(m.Positions()[2], 3u);
  for (size_t i = 3; i < 7; ++i) EXPECT_EQ(m.Positions()[i], defaults.Positions()[i]) << i;
  const uint8_t three[3] = {0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(WriteProfileBinaryById(63513, three, sizeof three));
  m.LoadPositions(false);
  // Three bytes replace the low 24 bits of word 0. The top byte is the default's, not that of the
  // 1 loaded before, because a load starts from the defaults.
  EXPECT_EQ(m.Positions()[0], (defaults.Positions()[0] & 0xFF000000u) | 0xFFFFFFu);
  // Whatever the words say, the palettes end on screen.
  m.SyncPositions(false);
  const QRect work(10, 30, 1200, 800);
  for (int i = 0; i < 7; ++i) {
    // The top left corner is what has to lie inside; a palette may still hang over the bottom
    // edge.
    const QPoint at = M::BarPlace(m.GetPalette(i));
    EXPECT_TRUE(work.contains(at)) << i;
  }
}

TEST_F(PaletteWindowsTest, EachDocumentKeepsItsToolsAndPlaces) {
  perDocument = true;
  CPaletteState first;
  CPaletteState second;
  m.SetActiveViewState(&first);
  EXPECT_TRUE(m.ArePalettesOpen());
  m.SelectTool(16405);
  m.SelectTool(M::kDot);
  m.ShowPalette(0x4004, 0);
  M::FloatBarAt(m.GetPalette(4), QPoint(300, 200));
  // Switching first saves the palettes into the outgoing state, which makes it valid, and then
  // applies the incoming one.
  m.SetActiveViewState(&second);
  // The second score had no state: default places, the tools as they were.
  EXPECT_TRUE(first.valid);
  EXPECT_FALSE(m.GetPalette(4)->isVisible());
  m.UncheckTools(true);
  m.SelectTool(16425);
  m.SetActiveViewState(&first);
  EXPECT_TRUE(m.IsChecked(16405));
  EXPECT_TRUE(m.IsChecked(M::kDot));
  EXPECT_FALSE(m.IsChecked(16425));
  EXPECT_TRUE(m.GetPalette(4)->isVisible());
  EXPECT_EQ(M::BarPlace(m.GetPalette(4)), QPoint(300, 200));
  EXPECT_EQ(Button(m.GetPalette(0), 16405)->GetCommandId(), 16405u);
  m.SetActiveViewState(&second);
  EXPECT_TRUE(m.IsChecked(16425));
  EXPECT_FALSE(m.IsChecked(16405));
  // Off, switching leaves the tools as they are.
  perDocument = false;
  // The first state still holds 16405, but with the preference off it is not applied.
  m.SetActiveViewState(&first);
  EXPECT_TRUE(m.IsChecked(16425));
  // A closing document's state lets the palettes go.
  m.ReleaseViewState(&first);
  EXPECT_EQ(m.GetCurrentState(), nullptr);
  EXPECT_FALSE(m.ArePalettesOpen());
  EXPECT_FALSE(m.GetPalette(0)->isVisible());
}

TEST_F(PaletteWindowsTest, StateRecordTravelsInTheFile) {
  m.SetActiveViewState(nullptr);
  CPaletteState state;
  m.ShowAll(true);
  m.SelectTool(16405);
  m.SelectTool(M::kDot);
  M::FloatBarAt(m.GetPalette(4), QPoint(300, 200));
  m.SaveViewState(&state);
  ASSERT_TRUE(state.valid);
  // Checks are indexed by command minus 16400, so 16405 sits at index 5.
  EXPECT_EQ(state.flags[16405 - 16400], 1);
  EXPECT_TRUE(state.small[4].set);
  EXPECT_EQ(state.small[4].a, 300u);
  EXPECT_EQ(state.small[4].b, 200u);

  RuzStreamWriter writer;
  state.Write(writer);
  // A marker behind the record: reading it back intact proves that Read consumed exactly what
  // Write produced.
  writer.WriteU32(0xC0FFEE);
  std::vector<uint8_t> bytes(writer.Data(), writer.Data() + writer.Length());
  {
    RuzStreamReader reader(bytes.data(), bytes.size());
    CPaletteState back;
    back.Read(reader);
    EXPECT_EQ(back, state);
    EXPECT_EQ(reader.ReadU32(), 0xC0FFEEu);
  }
  // Seventeen flyouts: not valid, the rest of the record read all the same. The flyout count
  // stands after the valid byte, the mode word, 174 checks, 5 values and the 7 palettes.
  size_t at = 1 + 4 + 4 + 174 + 4 + 10 + 4;
  // A set entry takes 9 bytes, its flag and two 32-bit numbers; an unset one is the flag alone.
  // The fixed part before them is 201 bytes.
  for (const PaletteEntry& e : state.small) at += e.set ? 9 : 1;
  // Counts are stored high byte first, so the 18 is in the last of the four bytes.
  ASSERT_EQ(bytes[at + 3], 18);
  bytes[at + 3] = 17;
  const size_t firstFlyout = at + 4;
  // One entry is removed along with lowering the count; otherwise the marker would no longer
  // follow directly after the last field read.
  bytes.erase(bytes.begin() + static_cast<long>(firstFlyout), bytes.begin() + static_cast<long>(firstFlyout + (state.large[0].set ? 9 : 1)));
  {
    RuzStreamReader reader(bytes.data(), bytes.size());
    CPaletteState back;
    back.Read(reader);
    EXPECT_FALSE(back.valid);
    EXPECT_EQ(reader.ReadU32(), 0xC0FFEEu);
    EXPECT_FALSE(reader.Failed());
  }
  // A count running past the end fails the read.
  bytes[at] = 0x7F;
  RuzStreamReader reader(bytes.data(), bytes.size());
  CPaletteState back;
  back.Read(reader);
  EXPECT_FALSE(back.valid);
  EXPECT_TRUE(reader.Failed());
  m.UncheckTools(true);
}

}  // namespace
