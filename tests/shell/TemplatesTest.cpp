/*
 * Checks how the running application finds the template for a path, opens and reopens documents,
 * routes commands, arranges its bars and keeps its window's place. Documents are counted by a mask
 * with one bit for each kind, and TestDoc::s_opened tells how often a file was really read, which
 * separates bringing a window forward from loading again. Layout changes follow the active view
 * through the event loop, so those checks come after a Pump(). Tests about stored settings write
 * them before Start() or start a second time on the same profile. The resource test at the end
 * needs no application.
 */
#include <filesystem>

#include <QGuiApplication>
#include <QMdiArea>
#include <QScreen>
#include <QToolBar>

#include "base/ProfileEntries.h"
#include "base/StringTable.h"
#include "app/framework/CommandIds.h"
#include "app/framework/MDIChildWnd.h"
#include "app/shell/ResourceBlob.h"
#include "platform/Profile.h"
#include "shell/ShellFixture.h"

namespace fs = std::filesystem;
using namespace cant::test;

namespace {
// Turns a template into its place in the registration order. -1 means it is not registered and
// matches none of the expected indices.
int IndexOf(CCantorelle4App& app, CDocTemplate* t) {
  for (int i = 0; i < kTemplateCount; ++i)
    if (app.GetTemplate(i) == t) return i;
  return -1;
}
}  // namespace

// The paths cover the edges of the match: letter case is ignored, a dot in a folder name is no
// extension, and ".ruzz" is not taken for ".ruz". Whatever has no known extension goes to the
// score template, with the weaker yesAttemptForeign.
TEST_F(ShellTest, TemplatesAreMatchedByExtensionInRegistrationOrder) {
  ASSERT_TRUE(Start());
  struct Case {
    const char* path;
    int index;
    CDocTemplate::Confidence confidence;
  } cases[] = {
      {"/x/A.RUZ", kScoreTemplate, CDocTemplate::yesAttemptNative},
      {"/x/a.midi", kMidiOverviewTemplate, CDocTemplate::yesAttemptNative},
      {"/x/a.MID", kMidiOverviewTemplate, CDocTemplate::yesAttemptNative},
      {"/x/b.rmi", kMidiOverviewTemplate, CDocTemplate::yesAttemptNative},
      {"/x/p.tiff", kImageTemplate, CDocTemplate::yesAttemptNative},
      {"/x/p.pdf", kImageTemplate, CDocTemplate::yesAttemptNative},
      {"/x/noext", kScoreTemplate, CDocTemplate::yesAttemptForeign},
      {"/x.dir/noext", kScoreTemplate, CDocTemplate::yesAttemptForeign},
      {"/x/a.ruzz", kScoreTemplate, CDocTemplate::yesAttemptForeign},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IndexOf(*m_app, FindTemplateForPath(c.path)), c.index) << c.path;
    // Filled in by MatchDocType when the file is already open, as the next test shows.
    CDocument* open = nullptr;
    EXPECT_EQ(m_app->GetTemplate(c.index)->MatchDocType(c.path, open), c.confidence) << c.path;
  }
  // The other MIDI templates know the extension too, but the overview comes first.
  CDocument* open = nullptr;
  EXPECT_EQ(m_app->GetTemplate(kMidiEventListTemplate)->MatchDocType("/x/a.midi", open), CDocTemplate::yesAttemptNative);
  // 0x1C has three bits set and still gives one template; 0x40 lies above the six kinds and gives
  // none.
  EXPECT_EQ(GetDocTemplateByMask(0x1C), m_app->GetTemplate(kMidiPianoRollTemplate));
  EXPECT_EQ(GetDocTemplateByMask(0x40), nullptr);
}

TEST_F(ShellTest, OpenFileIsFoundWhateverItsExtension) {
  ASSERT_TRUE(Start());
  fs::path p = TempFile("Song.mid");
  CDocument* doc = m_app->OpenDocumentFile(p.string());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(CountOpenDocuments(0x2), 1);
  EXPECT_EQ(CountOpenDocuments(0x1), 0);
  // The same path with the file name in capitals has to be recognised as the open document, since
  // the comparison ignores case.
  std::string upper = p.parent_path().string() + "/SONG.MID";
  CDocument* found = nullptr;
  // yesAlreadyOpen takes precedence over the match by extension, which would have given
  // yesAttemptNative.
  EXPECT_EQ(m_app->GetTemplate(kMidiOverviewTemplate)->MatchDocType(upper, found), CDocTemplate::yesAlreadyOpen);
  EXPECT_EQ(found, doc);
}

TEST_F(ShellTest, ReopeningModifiedDocumentAsksAndObeys) {
  ASSERT_TRUE(Start());
  fs::path p = TempFile("a.ruz");
  CDocument* doc = m_app->OpenDocumentFile(p.string());
  ASSERT_NE(doc, nullptr);
  fs::path other = TempFile("b.ruz");
  ASSERT_NE(m_app->OpenDocumentFile(other.string()), nullptr);  // now the active one
  doc->SetModifiedFlag();

  m_boxes.clear();
  // No keeps the edited document: the same pointer comes back and nothing is read.
  m_answer = cant::fw::IDNO;
  EXPECT_EQ(m_app->OpenDocumentFile(p.string()), doc);
  ASSERT_EQ(m_boxes.size(), 1u);
  EXPECT_EQ(m_boxes[0].text, "Document \"" + p.string() + "\" has been modified since last saving.\nReload ?");
  EXPECT_EQ(CountOpenDocuments(0x1), 2);
  EXPECT_EQ(Frame()->GetActiveDocument(), doc);  // brought to the front
  EXPECT_EQ(TestDoc::s_opened.size(), 2u);        // not read again

  // Yes replaces the document, so the count stays at 2 while the number of reads rises from 2 to
  // 3. From here on the test uses the returned pointer and leaves the old one alone, as its
  // document may be gone.
  m_answer = cant::fw::IDYES;
  CDocument* again = m_app->OpenDocumentFile(p.string());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(CountOpenDocuments(0x1), 2);
  EXPECT_EQ(TestDoc::s_opened.size(), 3u);  // read again
  EXPECT_FALSE(again->IsModified());
}

// A second document of one file would let either overwrite the other's edits: opening an open,
// unchanged file brings its window to the front instead, by any path that names the file.
TEST_F(ShellTest, UnmodifiedOpenFileComesToTheFront) {
  ASSERT_TRUE(Start());
  fs::path p = TempFile("a.ruz");
  CDocument* doc = m_app->OpenDocumentFile(p.string());
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(m_app->OpenDocumentFile(TempFile("b.ruz").string()), nullptr);  // now the active one
  // Remembered so that the check below is about this reopening and not about the two files opened
  // before it.
  const size_t reads = TestDoc::s_opened.size();
  m_boxes.clear();
  EXPECT_EQ(m_app->OpenDocumentFile(p.string()), doc);
  EXPECT_TRUE(m_boxes.empty());
  EXPECT_EQ(CountOpenDocuments(0x1), 2);
  EXPECT_EQ(Frame()->GetActiveDocument(), doc);
  EXPECT_EQ(TestDoc::s_opened.size(), reads);  // not read again
  // The same file through another path.
  EXPECT_EQ(m_app->OpenDocumentFile((p.parent_path() / "." / p.filename()).string()), doc);
  // Comparing the paths as plain text would have opened a third document here, because of the
  // extra "." in the middle.
  EXPECT_EQ(CountOpenDocuments(0x1), 2);
}

// Another start can hand over a path, nothing at all or a switch. A path is opened at once, an
// empty text just raises the window, and a switch posts its command, which therefore needs a
// Pump().
TEST_F(ShellTest, HandOverFormsActOnTheRunningProgram) {
  ASSERT_TRUE(Start());
  int raised = 0;
  QObject::connect(Frame(), &CMainFrame::broughtToFront, [&] { ++raised; });
  fs::path p = TempFile("x.ruz");
  Frame()->OnHandOver(p.string());
  EXPECT_EQ(raised, 1);
  ASSERT_EQ(TestDoc::s_opened.size(), 1u);
  Frame()->OnHandOver("");
  EXPECT_EQ(raised, 2);
  EXPECT_EQ(TestDoc::s_opened.size(), 1u);
  Frame()->OnHandOver("-r");
  Pump();
  EXPECT_TRUE(Routed(ID_FILE_RECOGNIZE));
}

// The newest file comes first: after f0 to f4 have been opened, File1 is f4, File4 is f1, and f0
// has dropped out.
TEST_F(ShellTest, RecentFileListKeepsFourEntries) {
  ASSERT_TRUE(Start());
  std::vector<fs::path> files;
  for (int i = 0; i < 5; ++i) files.push_back(TempFile("f" + std::to_string(i) + ".ruz"));
  for (const auto& f : files) ASSERT_NE(m_app->OpenDocumentFile(f.string()), nullptr);
  EXPECT_EQ(cant::GetProfileString("Recent File List", "File1", ""), files[4].string());
  EXPECT_EQ(cant::GetProfileString("Recent File List", "File4", ""), files[1].string());
  EXPECT_FALSE(cant::HasProfileEntry("Recent File List", "File5"));
  // The second menu item belongs to File2, which is f3. The label starts with its number as the
  // shortcut key.
  CCmdUI ui(ID_FILE_MRU_FILE1 + 1);
  Frame()->RouteUpdate(ui);
  EXPECT_EQ(ui.GetText(), "&2 " + files[3].string());
}

TEST_F(ShellTest, CommandsRouteFromViewToApplication) {
  ASSERT_TRUE(Start());
  // File New reaches the application when no view takes it.
  ASSERT_TRUE(Frame()->RouteCommand(ID_FILE_NEW));
  EXPECT_EQ(CountOpenDocuments(0x1), 1);
  EXPECT_EQ(Frame()->GetActiveDocument()->GetTitle(), "Untitled 1");
  // Nobody handles an unknown command, and its update disables it.
  EXPECT_FALSE(Frame()->RouteCommand(12345));
  CCmdUI ui(12345);
  // The update goes the same way as the command; when nobody answers it, the item ends up
  // disabled.
  Frame()->RouteUpdate(ui);
  EXPECT_FALSE(ui.IsEnabled());
}

TEST_F(ShellTest, LayoutFollowsTheActiveViewKind) {
  ASSERT_TRUE(Start());
  CMainFrame* f = Frame();
  EXPECT_EQ(f->GetLayoutMode(), kLayoutNone);
  EXPECT_TRUE(f->GetMiniConsole()->isHidden());

  CDocument* score = m_app->OpenDocumentFile(TempFile("s.ruz").string());
  ASSERT_NE(score, nullptr);
  // Activating a view changes the layout only when the event loop runs, hence a Pump() before each
  // group of checks.
  Pump(1);
  EXPECT_EQ(f->GetLayoutMode(), kLayoutScore);
  EXPECT_FALSE(f->GetMiniConsole()->isHidden());
  EXPECT_TRUE(f->MiniConsoleEnabled());
  // The user moves the score bar while the score view is active.
  f->addToolBar(Qt::BottomToolBarArea, f->GetScoreBar());
  ASSERT_EQ(f->toolBarArea(f->GetScoreBar()), Qt::BottomToolBarArea);

  CDocument* midi = m_app->OpenDocumentFile(TempFile("m.mid").string());
  ASSERT_NE(midi, nullptr);
  Pump(1);
  EXPECT_EQ(f->GetLayoutMode(), kLayoutMidi);
  EXPECT_FALSE(f->GetMidiBar()->isHidden());
  EXPECT_TRUE(f->GetScoreBar()->isHidden());

  // Going back to the score view has to bring its own arrangement back as well, with the bar at
  // the bottom where the user put it before the MIDI layout hid it.
  score->GetFirstView()->GetParentFrame()->ActivateFrame();
  Pump(1);
  EXPECT_EQ(f->GetLayoutMode(), kLayoutScore);
  EXPECT_FALSE(f->GetScoreBar()->isHidden());
  EXPECT_EQ(f->toolBarArea(f->GetScoreBar()), Qt::BottomToolBarArea);
  EXPECT_TRUE(f->GetMidiBar()->isHidden());

  // With both documents closed no view is left to follow, and the frame returns to the empty
  // layout.
  score->OnCloseDocument();
  midi->OnCloseDocument();
  Pump(1);
  EXPECT_EQ(f->GetLayoutMode(), kLayoutNone);
  EXPECT_TRUE(f->GetMiniConsole()->isHidden());
  EXPECT_FALSE(f->MiniConsoleEnabled());
}

TEST_F(ShellTest, PrintPreviewHoldsUntilForcedBack) {
  ASSERT_TRUE(Start());
  CMainFrame* f = Frame();
  f->SetLayoutMode(kLayoutScore, false);
  m_app->SetMainFrameLayout(kLayoutPrintPreview, false);
  EXPECT_FALSE(f->GetPrintPreviewBar()->isHidden());
  EXPECT_TRUE(f->GetMainBar()->isHidden());
  // 1 stands for a score document. Without force it must not end the preview.
  SetMainFrameDocumentMode(1, false);
  EXPECT_EQ(f->GetLayoutMode(), kLayoutPrintPreview);
  // 30 is 0x1E, bits 1 to 4, and leads to the MIDI layout even though force is false.
  SetMainFrameDocumentMode(30, false);
  EXPECT_EQ(f->GetLayoutMode(), kLayoutMidi);
  // The call before has left the preview, so it is entered again to test the forced way out.
  f->SetLayoutMode(kLayoutPrintPreview, false);
  m_app->SetMainFrameLayout(kLayoutScore, true);
  EXPECT_EQ(f->GetLayoutMode(), kLayoutScore);
  EXPECT_FALSE(f->GetMainBar()->isHidden());
}

TEST_F(ShellTest, WindowPlaceIsKeptInTheProfile) {
  ASSERT_TRUE(Start());
  Frame()->setGeometry(100, 80, 640, 480);
  // Closing the window stores its rectangle, so it has to happen before the application is ended.
  Frame()->close();
  std::optional<std::string> stored = cant::GetProfileBinary("Settings", "WindowRect");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 8u);
  m_app->ExitInstance();
  m_app.reset();
  ASSERT_TRUE(Start());
  EXPECT_EQ(Frame()->geometry(), QRect(100, 80, 640, 480));
  // Closing while maximised keeps the rectangle stored before.
  Frame()->showMaximized();
  Pump(1);
  Frame()->close();
  // The bytes are compared with those of the first run, so saving the maximised size would show up
  // here.
  EXPECT_EQ(cant::GetProfileBinary("Settings", "WindowRect"), stored);
}

TEST_F(ShellTest, StoredRectangleIsCutToTheWorkArea) {
  QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  // The left edge lies 50 outside and the bottom 200 below. On a work area of 1600 x 1000 at the
  // origin, the rectangle from (-50, 10) to (300, 1200) keeps its top of 10, while its left
  // becomes 0 and its bottom the last row, 999.
  CRect r(work.left() - 50, work.top() + 10, work.left() + 300, work.top() + work.height() + 200);
  ASSERT_TRUE(WriteProfileRectById(63511, &r));
  ASSERT_TRUE(Start("-r"));
  // Left and bottom lay outside and are cut (the width may grow to the window's minimum).
  QRect g = Frame()->geometry();
  EXPECT_EQ(g.left(), work.left());
  EXPECT_EQ(g.top(), work.top() + 10);
  EXPECT_EQ(g.bottom(), work.bottom());
}

TEST_F(ShellTest, StoredRectangleOutsideTheWorkAreaIsIgnored) {
  QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  // Starts 100 beyond the right edge, so no part is left to cut to and the frame has to choose a
  // place by itself.
  CRect r(work.right() + 100, work.top(), work.right() + 500, work.top() + 300);
  ASSERT_TRUE(WriteProfileRectById(63511, &r));
  ASSERT_TRUE(Start("-r"));
  EXPECT_GT(Frame()->width(), 0);
  EXPECT_GT(Frame()->height(), 0);
  EXPECT_TRUE(work.intersects(Frame()->geometry()));
}

TEST_F(ShellTest, GlobalsAreSetByStartUpOnly) {
  EXPECT_EQ(g_app, nullptr);
  EXPECT_EQ(g_mainFrame, nullptr);
  EXPECT_EQ(cant::GetAppProperties(), nullptr);
  std::string recognitionFolder;
  // Installed before Start(), because the folder is passed on during the start.
  GetShellServices().setRecognitionDataFolder = [&](const std::string& f) { recognitionFolder = f; };
  ASSERT_TRUE(Start("-r"));
  // The separator is added here, which is right because g_programFolder ends without a slash, as
  // checked below.
  EXPECT_EQ(recognitionFolder, g_programFolder + "/duzirir");
  EXPECT_EQ(g_app, m_app.get());
  EXPECT_EQ(g_mainFrame, Frame());
  EXPECT_EQ(cant::GetAppProperties(), static_cast<IPropertiesOwner*>(m_app.get()));
  EXPECT_FALSE(g_programFolder.empty());
  EXPECT_NE(g_programFolder.back(), '/');
  m_app->ExitInstance();
  m_app.reset();
  // The globals point into the application, so they have to be null again once it is gone;
  // otherwise later code would follow dangling pointers.
  EXPECT_EQ(g_app, nullptr);
  EXPECT_EQ(g_mainFrame, nullptr);
  EXPECT_EQ(cant::GetAppProperties(), nullptr);
}

TEST(ResourceBlob, LoadsCopiesAndZeroFills) {
  CResourceBlob blob;
  const std::string filter = "Image Files|*.tif;*.tiff;*.pdf;*.bmp|All files (*.*)|*.*||";
  // The size includes the closing zero, so the data can be read as a C string.
  ASSERT_EQ(blob.Load(67), filter.size() + 1);
  EXPECT_EQ(std::string(static_cast<const char*>(blob.GetData())), filter);

  char small[6];
  // A buffer that is too small gets as much as fits, here 6 characters without a closing zero,
  // while the full size is still returned. That is why the comparison gives the length.
  EXPECT_EQ(blob.Load(67, small, sizeof small), filter.size() + 1);
  EXPECT_EQ(std::string(small, sizeof small), filter.substr(0, 6));

  char buf[8];
  // Filled with a visible character first, so that the zeros found afterwards must come from Load.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(blob.Load(9999, buf, sizeof buf), 0u);
  EXPECT_EQ(std::string(buf, sizeof buf), std::string(8, '\0'));
  // The failed load has also dropped the data of the earlier one.
  EXPECT_EQ(blob.GetData(), nullptr);
}
