// The notation view's page arrangement and "Page Setup...", with the status bar's panes.
#include <map>
#include <QApplication>
#include <filesystem>
#include "BuildPaths.h"
#include "image/doc/ImageDialogs.h"
#include <QCheckBox>
#include <QTimer>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTreeWidget>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QPushButton>
#include <QMouseEvent>

#include "app/shell/KVStatusBar.h"
#include "app/shell/PreferencesDialog.h"
#include "base/PropertiesOwner.h"
#include "view/DocumentSettings.h"
#include "view/palettes/PaletteManager.h"
#include "render/PageLayout.h"
#include "render/Paginate.h"
#include "score/model/DurationChunk.h"
#include "score/model/TextChunk.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/StaffBracketing.h"
#include "score/tree/SystemManager.h"
#include "render/SystemLayout.h"
#include "score/tree/System.h"
#include "score/tree/Measure.h"
#include "tools/setup/RelinkDlg.h"
#include "tools/setup/SpacingDlg.h"
#include "tools/setup/SpacingLogic.h"
#include "tools/setup/SystemManagerDlg.h"
#include "ui/newdoc/UndoRedoList.h"
#include "app/framework/CommandIds.h"
#include <QMenu>
#include <QToolButton>
#include "tools/setup/TextStylesDlg.h"
#include "tools/setup/TextStylesLogic.h"
#include "ui/dialogs/AssociateDlg.h"
#include "ui/dialogs/SmallScoreDialogs.h"
#include "ui/pagesetup/PageSetupDialogs.h"
#include "undo/UndoOperations.h"
#include "view/Cantorelle4View.h"
#include "view/ModalAnswerer.h"
#include "view/commands/PropertyDialogs.h"
#include "view/commands/StartupActions.h"
#include "ui/newdoc/ScoreDialogCommands.h"
#include "ui/newdoc/SmallDialogs.h"
#include "score/model/KeySignatureChunk.h"
#include "score/tree/Staff.h"
#include "score/tree/TreeOperations.h"
#include <QLineEdit>
#include <QRadioButton>
#include "app/shell/ShellWindows.h"
#include "view/PaletteModes.h"
#include <QPlainTextEdit>
#include "view/ScoreEditEngine.h"
#include "view/ScoreShellTest.h"
#include "support/PreferencePagesLayout.h"

using cant::test::Pump;

namespace {

// Checks what the notation view's commands and their dialogs leave in the score, the undo history
// and the main window. This fixture, and RelinkViewTest with its four staves, start the
// application and open a new score. A typical test registers answers for a modal dialog, routes a
// command number through the frame and reads the score tree back. The answers must be registered
// first, because routing the command does not return until the dialog has closed. In the score
// tree a system is one bar column, while a line on the page spans a run of such columns.
class ViewShellCommandsTest : public view_test::ScoreShellTest {
 protected:
  ViewShellCommandsTest() : ScoreShellTest(2, 30) {}
  // A fatal failure here keeps googletest from running the test body, so the tests use doc and
  // view without checking them for null. The document is checked before its first view is asked
  // for, since that call goes through the pointer.
  void SetUp() override {
    ScoreShellTest::SetUp();
    InstallUndoOperations();
    ASSERT_TRUE(Start());
    Frame()->resize(1200, 900);
    Frame()->show();
    doc = dynamic_cast<CCantorelle4Doc*>(Scores()->OpenDocumentFile(""));
    Pump(20);
    ASSERT_NE(doc, nullptr);
    view = dynamic_cast<CCantorelle4View*>(doc->GetFirstView());
    ASSERT_NE(view, nullptr);
  }
  // Reads the state from the Qt property "iconState" of the pane's widget. A property that was
  // never set reads as 0, so a pane number has to name a pane that really carries an icon.
  int PaneState(int pane) { return GetMainStatusBar()->PaneWidget(pane)->property("iconState").toInt(); }
  CCantorelle4Doc* doc = nullptr;
  CCantorelle4View* view = nullptr;
};

}  // namespace

TEST_F(ViewShellCommandsTest, PagingCommandsArrangeThePagesAndLightTheirPane) {
  // A new score is arranged vertically.
  EXPECT_EQ(doc->GetScore()->GetViewMode(), 1);
  // The starting state matters for the table below: mode 1 with pane 7 lit means that the first
  // case, mode 2, is a real change.
  EXPECT_EQ(PaneState(7), CKVStatusBarState::kActive);
  EXPECT_EQ(PaneState(5), CKVStatusBarState::kNormal);
  struct Case {
    UINT command;
    int mode, pane;
  };
  // In each case the lit pane is the mode plus 6, such as mode 2 with pane 8. The order takes the
  // score from mode 1 through 2, 1, 3 and 0, so no case asks for the mode already set and a
  // command that did nothing would be noticed.
  for (const Case& c : {Case{903, 2, 8}, Case{905, 1, 7}, Case{902, 3, 9}, Case{904, 0, 6}}) {
    EXPECT_TRUE(Frame()->RouteCommand(c.command));
    Pump();
    EXPECT_EQ(doc->GetScore()->GetViewMode(), c.mode);
    EXPECT_EQ(PaneState(c.pane), CKVStatusBarState::kActive) << c.command;
  }
}

TEST_F(ViewShellCommandsTest, PageSetupStoresTheLayoutInOneStepAndRepaginates) {
  CScore* score = doc->GetScore();
  CPart* part = score->GetPart(0);
  const int before = doc->GetTransaction()->GetHistory()->GetUndoCount();
  // The steps given to the answerer run when the routed command opens the dialog, not here. What
  // they capture by reference must therefore stay alive until RouteCommand returns.
  view_test::ModalAnswerer answer;
  answer.Answer<CDialogDocumentPageSetup>(true, [](CDialogDocumentPageSetup* d) {
    // The dialog's controls are found by object name, which is their control number written as
    // text. findChild returns null for an unknown name or a different widget class, so renumbering
    // a control or changing its type breaks these lines.
    d->findChild<QComboBox*>("2038")->setCurrentText("Facing");
    d->findChild<QComboBox*>("2036")->setCurrentText("Legal (8.5 x 14 in.)");
    d->findChild<QComboBox*>("2055")->setCurrentText("Landscape");
    d->findChild<QPushButton*>("1")->click();
  });
  EXPECT_TRUE(Frame()->RouteCommand(32818));
  EXPECT_EQ(answer.Answered(), 1);
  CPartPageTemplates t;
  // FromRecord unpacks the part's stored record into t. It is called again after the undo, so that
  // the last check reads the record as it is then and not the values unpacked here.
  t.FromRecord(part->GetPageTemplates());
  EXPECT_EQ(t.GetMode(), 3);
  EXPECT_EQ(t.GetPaperType(), 2);
  EXPECT_EQ(t.GetFixedTemplate(2).name, "Default Left");
  // Landscape turns the 8.5 by 14 inch sheet on its side, so the width is the 14 inch edge. At
  // 9144 units to the inch that makes 14 * 9144 = 128016.
  EXPECT_EQ(t.GetFixedTemplate(2).width, 128016);
  // Mode, paper and orientation were three changes in the dialog, yet they have to arrive as a
  // single undo step. That is why one UndoStep below is enough to bring mode 1 back.
  EXPECT_EQ(doc->GetTransaction()->GetHistory()->GetUndoCount(), before + 1);
  ASSERT_FALSE(score->GetPages().empty());
  EXPECT_TRUE(view->GetEngine()->UndoStep(false));
  t.FromRecord(part->GetPageTemplates());
  EXPECT_EQ(t.GetMode(), 1);
}

TEST_F(ViewShellCommandsTest, AssociatedImagesReachTheScoreOnlyAfterOk) {
  CScore* score = doc->GetScore();
  const std::string page = std::string(CANTORELLE_CORPUS_PAGES_DIR) + "/pages/lp-61a-Lyrics-p1.tif";
  // Runs the dialog once, loads the one image and presses the associate button, then closes with
  // OK or Cancel as told. Both runs do the same work in the dialog, so a difference in the score
  // can come only from how it was closed.
  auto associate = [&](bool ok) {
    view_test::ModalAnswerer answer;
    answer.Answer<CAssociateDlg>(ok, [&](CAssociateDlg* d) {
      d->LoadImages({page});
      d->findChild<QPushButton*>("1025")->click();
    });
    view->OnAssociateImages();
    EXPECT_EQ(answer.Answered(), 1);
  };
  associate(false);
  EXPECT_FALSE(score->HasPageImages());
  associate(true);
  EXPECT_TRUE(score->HasPageImages());
  std::vector<CPartPageImageList::AssociationRow> rows;
  score->FillPageImageRows(rows);
  // This has to be fatal, because the lines below index the first row and would read past the end
  // of an empty vector.
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].fileName, page);
  EXPECT_EQ(rows[0].pageNumber, 1);
  EXPECT_EQ(rows[0].pageCount, 1);

  // Image Information: the file and page behind the current page.
  struct InfoUi : cant::IImageDocUi {
    int RunThreshold(cant::CThresholdDlg&) override { return 0; }
    bool RunRotate(cant::CRotateDlg&) override { return false; }
    void RunImageInfo(cant::CImageInfoDlg& dlg) override {
      titles.push_back(dlg.title);
      pages.push_back(dlg.pageNumber);
    }
    bool AskSaveImagePath(std::string&, int&, const std::string&) override { return false; }
    bool AskPdfPath(std::string&) override { return false; }
    std::vector<std::string> titles;
    std::vector<int32_t> pages;
  } infoUi;
  // The replaced interface is kept and put back at the end, because infoUi is a local object and
  // the installed pointer would outlive it. Between the two calls the test uses EXPECT and no
  // ASSERT, as an early return would skip the restoring call.
  cant::IImageDocUi* oldUi = cant::SetImageDocUi(&infoUi);
  // Asks the view through its update handler, as a menu would. Both parts must hold: the view has
  // to handle the command at all, and it has to leave it enabled.
  const auto imageInfoEnabled = [&] {
    CCmdUI ui(32815);
    return view->OnUpdateCmdMsg(ui) && ui.IsEnabled();
  };
  EXPECT_TRUE(imageInfoEnabled());
  EXPECT_TRUE(Frame()->RouteCommand(32815));
  // The title is the file's name without folder and extension, so ".../pages/lp-61a-Lyrics-p1.tif"
  // is shown as "lp-61a-Lyrics-p1".
  EXPECT_EQ(infoUi.titles, std::vector<std::string>{"lp-61a-Lyrics-p1"});
  EXPECT_EQ(infoUi.pages, std::vector<int32_t>{1});

  // Disassociate and OK: the page that had an image loses it.
  view_test::ModalAnswerer clear;
  clear.Answer<CAssociateDlg>(true, [](CAssociateDlg* d) { d->findChild<QPushButton*>("1026")->click(); });
  view->OnAssociateImages();
  EXPECT_EQ(clear.Answered(), 1);
  // Emptied before the second reading, so that rows of the first association cannot be taken for
  // the present state.
  rows.clear();
  score->FillPageImageRows(rows);
  // Passes both when the rows are gone and when they remain with an empty file name; either way no
  // page has an image behind it. The command's disabled state is then the second sign of it.
  for (const auto& row : rows) EXPECT_TRUE(row.fileName.empty());
  EXPECT_FALSE(imageInfoEnabled());
  cant::SetImageDocUi(oldUi);
}

TEST_F(ViewShellCommandsTest, AddEmptyPagesAppendsSystemsInOneStep) {
  CPart* part = doc->GetScore()->GetPart(0);
  const int32_t before = part->GetSystemManager()->GetSystemCount();
  const int steps = doc->GetTransaction()->GetHistory()->GetUndoCount();
  view_test::ModalAnswerer answer;
  answer.Answer<CAddEmptyPagesDlg>(true, [](CAddEmptyPagesDlg* d) {
    // The two numbers multiply: 2 times 4 gives the eight systems expected below. They differ from
    // each other, and their product differs from their sum, so a mix-up of the arithmetic would
    // show.
    d->findChild<QSpinBox*>("1185")->setValue(2);
    d->findChild<QSpinBox*>("1162")->setValue(4);
  });
  EXPECT_TRUE(Frame()->RouteCommand(906));
  EXPECT_EQ(part->GetSystemManager()->GetSystemCount(), before + 8);
  // Fatal, since the next line takes the first entry of the undo list and needs at least one to be
  // there. Entry 0 is the newest step, so its text names the command just run.
  ASSERT_EQ(doc->GetTransaction()->GetHistory()->GetUndoCount(), steps + 1);
  EXPECT_EQ(doc->GetTransaction()->GetHistory()->GetListTexts(57643)[0], "Add empty pages");
  EXPECT_TRUE(view->GetEngine()->UndoStep(false));
  EXPECT_EQ(part->GetSystemManager()->GetSystemCount(), before);
}

TEST_F(ViewShellCommandsTest, BracketingWritesTheGroupsBackInOneStep) {
  CPart* part = doc->GetScore()->GetPart(0);
  view_test::ModalAnswerer answer;
  answer.Answer<CBracketDlg>(true, [](CBracketDlg* d) {
    auto* list = d->findChild<QListWidget*>("1120");
    list->selectAll();
    d->findChild<QPushButton*>("1025")->click();  // brace over both staves
  });
  EXPECT_TRUE(Frame()->RouteCommand(32945));
  // The bracketing is built from the part after the command, which proves that the dialog wrote
  // the groups back. The check after the undo builds another one for the same reason instead of
  // using this one again.
  CStaffBracketing after(part);
  ASSERT_EQ(after.GetCount(), 2);
  // Under the mask 0x700 the top staff's word gives 0x300 and the bottom staff's 0x500. Both share
  // bit 0x100; 0x200 comes with the first staff of the brace and 0x400 with the last. Without a
  // group the masked value is 0.
  EXPECT_EQ(after.GetWord(0) & 0x700, 0x300u);
  EXPECT_EQ(after.GetWord(1) & 0x700, 0x500u);
  EXPECT_TRUE(view->GetEngine()->UndoStep(false));
  EXPECT_EQ(CStaffBracketing(part).GetWord(0) & 0x700, 0u);
}

TEST_F(ViewShellCommandsTest, AppliedPreferencesReachTheOpenScoreAtOnce) {
  CPropertySet* set = doc->GetPreferenceSet();
  ASSERT_NE(set, nullptr);
  // The item is fetched with its value type, so a preference 8224 that is no longer a 32-bit
  // integer gives null and stops the test here.
  auto* letters = dynamic_cast<CPropertyValueItem<int32_t>*>(set->FindItem(8224));
  ASSERT_NE(letters, nullptr);
  set->ExchangeEditValues(false);
  letters->SetEdit(1);
  // The palette manager is a global object, so the flag is cleared first. When it is true after
  // Apply, that can only be the work of Apply. The last line clears it again for the tests that
  // follow.
  g_paletteManager.SetRehearsalLetters(false);
  {
    // The logic runs here without its dialog. The block ends its life without an OK, which is how
    // a cancelled dialog ends, and the checks after the block show that values already applied are
    // not taken back.
    CPropertiesDialogLogic logic(*set, true);
    logic.Apply();
    EXPECT_TRUE(g_paletteManager.HasRehearsalLetters());
    EXPECT_FALSE(doc->GetScore()->GetPages().empty());
  }  // closed as Cancel: what Apply committed stays
  EXPECT_EQ(doc->GetPrefInt(8224), 1);
  EXPECT_TRUE(g_paletteManager.HasRehearsalLetters());
  g_paletteManager.SetRehearsalLetters(false);
}

// The page setup, paging, image and bracketing commands one after the other on a score of
// two parts, laid out by the program's own pagination. With CANTORELLE_VIEW_SHOTS set to a
// folder, each step leaves a picture of the window there.
TEST_F(ViewShellCommandsTest, EndToEndPagesPagingImagesAndBrace) {
  // The paginator is a static setting of CScore and not part of this document, so it stays in
  // force beyond this test. InstallTestLayout on the last line is there to go back to the tests'
  // own layout.
  CScore::SetPaginator(&PaginatePart);
  const auto save = [](QWidget* w, const char* name) {
    // An unset variable reads as an empty array, so a normal run writes no pictures. The folder
    // must already exist, as QPixmap's save does not create it.
    const QByteArray folder = qgetenv("CANTORELLE_VIEW_SHOTS");
    if (!folder.isEmpty()) w->grab().save(QString::fromUtf8(folder) + "/" + name + ".png");
  };
  // Handles waiting events before taking the picture, so that layout and painting asked for by the
  // previous step have happened. Dialog pictures go through save directly, since they are taken
  // while the dialog is open.
  const auto shot = [this, save](const char* name) {
    Pump(30);
    save(Frame(), name);
  };
  CScore* score = doc->GetScore();
  view_test::AddPart(*doc, 2, 16, 10668, "Strings");
  // The added part has to be laid out by hand, and the order counts: the parts are divided into
  // pages, the score's page list is collected from them, the edit engine places its items on those
  // pages, and at the end the views are told to redraw.
  score->Repaginate(nullptr);
  score->RebuildPageList();
  view->GetEngine()->RebuildPlacement();
  doc->UpdateAllViews(nullptr, 0, nullptr);
  ASSERT_EQ(score->GetParts().size(), 2u);
  Frame()->resize(1500, 950);
  shot("e2e-0-start");

  view_test::ModalAnswerer setup;
  setup.Answer<CDialogDocumentPageSetup>(true, [save](CDialogDocumentPageSetup* d) {
    d->findChild<QComboBox*>("2036")->setCurrentText("Legal (8.5 x 14 in.)");
    d->findChild<QComboBox*>("2055")->setCurrentText("Landscape");
    d->findChild<QComboBox*>("2038")->setCurrentText("Facing");
    d->findChild<QCheckBox*>("1158")->setChecked(true);
    // The picture is taken before the button is pressed, while the dialog still shows the choices
    // made.
    save(d, "e2e-dialog-pagesetup");
    // Here button 3 stores the layout where the earlier page setup test used button 1. With two
    // parts in the score, the loop below expects the new templates in both of them and not just in
    // the current part.
    d->findChild<QPushButton*>("3")->click();
  });
  EXPECT_TRUE(Frame()->RouteCommand(32818));
  for (CPart* part : score->GetParts()) {
    CPartPageTemplates t;
    t.FromRecord(part->GetPageTemplates());
    EXPECT_EQ(t.GetMode(), 3);
    EXPECT_EQ(t.GetFixedTemplate(2).width, 128016);
  }
  ASSERT_FALSE(score->GetPages().empty());
  // The stored template alone would not prove a new layout. The page's own width shows that
  // pagination has used it: 128016 is the 14 inch edge of the Legal sheet lying on its side.
  EXPECT_EQ(score->GetPages()[0]->GetPageWidth(), 128016);
  shot("e2e-1-legal-landscape-facing");

  CKVStatusBar* bar = GetMainStatusBar();
  Frame()->RouteCommand(904);  // horizontal first, so that the click changes something
  shot("e2e-2a-horizontal");
  // A widget's geometry is given in its parent's coordinates, so the centre of the pane serves as
  // a click point on the status bar. This goes through the bar's own hit test, where the paging
  // test sends the command directly.
  EXPECT_TRUE(bar->OnLeftButtonDown(bar->PaneWidget(7)->geometry().center()));
  Pump(10);
  EXPECT_EQ(score->GetViewMode(), 1);
  EXPECT_EQ(PaneState(7), CKVStatusBarState::kActive);
  shot("e2e-2-vertical");

  const std::string pages = std::string(CANTORELLE_CORPUS_PAGES_DIR) + "/pages/";
  view_test::ModalAnswerer images;
  images.Answer<CAssociateDlg>(true, [&](CAssociateDlg* d) {
    d->LoadImages({pages + "lp-61a-Lyrics-p1.tif", pages + "ms-61a-Lyrics-p1.tif"});
    // One press associates one image with one page and moves on to the next pair. After the first
    // press only half of the work is done, which is what the picture shows; the second press puts
    // the second file on the second page.
    d->findChild<QPushButton*>("1025")->click();
    save(d, "e2e-dialog-associate-half");
    d->findChild<QPushButton*>("1025")->click();
  });
  EXPECT_TRUE(Frame()->RouteCommand(32814));
  std::vector<CPartPageImageList::AssociationRow> rows;
  score->FillPageImageRows(rows);
  // Two rows are needed before rows[1] may be read. There can be more of them, because pages
  // without an image may be listed too.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0].fileName, pages + "lp-61a-Lyrics-p1.tif");
  EXPECT_EQ(rows[1].fileName, pages + "ms-61a-Lyrics-p1.tif");
  Pump(50);
  shot("e2e-3-images");

  view_test::ModalAnswerer brace;
  brace.Answer<CBracketDlg>(true, [save](CBracketDlg* d) {
    auto* list = d->findChild<QListWidget*>("1120");
    list->item(0)->setSelected(true);
    list->item(1)->setSelected(true);
    d->findChild<QPushButton*>("1025")->click();
    // The brace was set by the click, so dropping the selection does not remove it; the words read
    // after the command still show the group. It only changes how the list looks in the picture.
    list->clearSelection();
    save(d, "e2e-dialog-bracketing");
  });
  EXPECT_TRUE(Frame()->RouteCommand(32945));
  // Reads the part the engine is working on, as the score has two parts and the bracketing command
  // acts on the current one.
  CStaffBracketing words(view->GetEngine()->GetPart());
  EXPECT_EQ(words.GetWord(0) & 0x700, 0x300u);
  EXPECT_EQ(words.GetWord(1) & 0x700, 0x500u);
  shot("e2e-4-brace");
  view_test::InstallTestLayout();
}

TEST_F(ViewShellCommandsTest, TextStylesChangeTheScoreInOneStepAfterOk) {
  CScore* score = doc->GetScore();
  const int steps = doc->GetTransaction()->GetHistory()->GetUndoCount();
  view_test::ModalAnswerer cancel;
  // No steps are needed for a plain Cancel. The undo count read above must stay as it was, so a
  // cancelled dialog may not even leave an empty step.
  cancel.Answer<CTextStylesDlg>(false);
  EXPECT_TRUE(Frame()->RouteCommand(33212));
  EXPECT_EQ(doc->GetTransaction()->GetHistory()->GetUndoCount(), steps);

  view_test::ModalAnswerer answer;
  answer.Answer<CTextStylesDlg>(true, [](CTextStylesDlg* d) {
    auto* list = d->findChild<QListWidget*>("1120");
    // The row is searched by its text, so the test does not depend on the order of the styles. The
    // list shows the names with a space in front, and the comparison has to include it.
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->text() == " Title") list->setCurrentRow(i);
    const QByteArray folder = qgetenv("CANTORELLE_VIEW_SHOTS");
    if (!folder.isEmpty()) d->grab().save(QString::fromUtf8(folder) + "/e2e-dialog-textstyles.png");
  });
  const int32_t before = score->GetTextStyles().GetStyleCount();
  EXPECT_TRUE(Frame()->RouteCommand(33212));
  EXPECT_EQ(answer.Answered(), 1);
  // The styles are not edited here, only one is selected. The OK is still recorded as a step,
  // while the number of styles must not change.
  EXPECT_EQ(score->GetTextStyles().GetStyleCount(), before);
  ASSERT_EQ(doc->GetTransaction()->GetHistory()->GetUndoCount(), steps + 1);
  EXPECT_EQ(doc->GetTransaction()->GetHistory()->GetListTexts(57643)[0], "Change text styles");
}

// "Document Preferences...": the document's own sheet, whose Text styles button opens the
// text styles over it; OK keeps a changed value in the document, which then has changes to
// save and reads the value back from its file. Cancel changes nothing.
TEST_F(ViewShellCommandsTest, DocumentPreferencesEditTheDocumentsSettingsSavedWithIt) {
  constexpr UINT kTupletSize = 8266;
  // Both answerers must exist before the command is routed. The text styles dialog opens from
  // inside the sheet's own steps, and button->click() returns only after that inner dialog has
  // been cancelled.
  view_test::ModalAnswerer styles;
  styles.Answer<CTextStylesDlg>(false);
  view_test::ModalAnswerer sheet;
  QString title;
  sheet.Answer<CDialogPropertiesManager>(true, [&](CDialogPropertiesManager* d) {
    title = d->windowTitle();
    auto* button = qobject_cast<QPushButton*>(d->Control(8292));
    // An ASSERT inside the steps leaves only the lambda, not the test. The checks after the
    // command are therefore still reached, and they report the missing change as well.
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Text styles");
    button->click();  // the text styles come up over the sheet
    auto* size = qobject_cast<QLineEdit*>(d->Control(kTupletSize));
    ASSERT_NE(size, nullptr);
    size->setText("150");
    const QByteArray folder = qgetenv("CANTORELLE_VIEW_SHOTS");
    if (!folder.isEmpty()) d->grab().save(QString::fromUtf8(folder) + "/e2e-dialog-docprefs.png");
  });
  // Makes sure that 150 is a change. If the default were ever 150, the test would pass without the
  // dialog having done anything.
  ASSERT_EQ(doc->GetPrefInt(kTupletSize), 100);
  // A new document may already count as modified. With the flag cleared first, a set flag after
  // the command must come from the accepted sheet.
  doc->SetModifiedFlag(false);
  EXPECT_TRUE(Frame()->RouteCommand(35024));
  EXPECT_EQ(sheet.Answered(), 1);
  EXPECT_EQ(styles.Answered(), 1);
  EXPECT_EQ(title, "Document Preferences");
  EXPECT_EQ(doc->GetPrefInt(kTupletSize), 150);
  EXPECT_EQ(doc->GetPrefString(8262), "Times New Roman");  // the font drop-down kept its choice
  EXPECT_TRUE(doc->IsModified());

  // The value is read back by a second document from a fresh temporary folder, so the check cannot
  // be met by what the first document still holds in memory.
  const std::filesystem::path path = cant::test::MakeTempDir("docprefs") / "prefs.ruz";
  ASSERT_TRUE(doc->OnSaveDocument(path.string()));
  {
    CCantorelle4Doc reread;
    ASSERT_TRUE(reread.OnOpenDocument(path.string()));
    EXPECT_EQ(reread.GetPrefInt(kTupletSize), 150);
  }

  view_test::ModalAnswerer cancel;
  cancel.Answer<CDialogPropertiesManager>(false, [&](CDialogPropertiesManager* d) {
    if (auto* size = qobject_cast<QLineEdit*>(d->Control(kTupletSize))) size->setText("200");
  });
  // Cleared again, so that IsModified after the cancelled sheet tells whether that sheet touched
  // the document. The value 200 typed there must leave neither the setting nor the flag changed.
  doc->SetModifiedFlag(false);
  EXPECT_TRUE(Frame()->RouteCommand(35024));
  EXPECT_EQ(cancel.Answered(), 1);
  EXPECT_EQ(doc->GetPrefInt(kTupletSize), 150);
  EXPECT_FALSE(doc->IsModified());
}

// Every check box, radio button and field of the Document Preferences shows whole: at least as
// high as the style draws it (the bold, italic and underline boxes and the size fields of the
// text symbols were cut at top and bottom), with the size field's arrows beside it.
TEST_F(ViewShellCommandsTest, DocumentPreferencesShowTheirBoxesAndFieldsWhole) {
  view_test::ModalAnswerer sheet;
  int looked = 0;
  sheet.Answer<CDialogPropertiesManager>(false, [&](CDialogPropertiesManager* d) {
    for (QWidget* w : d->findChildren<QWidget*>()) {
      if (!qobject_cast<QCheckBox*>(w) && !qobject_cast<QRadioButton*>(w) && !qobject_cast<QLineEdit*>(w)) continue;
      // Combo boxes and spin boxes contain a line edit of their own, which they size themselves.
      // Those inner fields are left out; the check is about the fields placed directly on the
      // pages.
      if (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
      ++looked;
      EXPECT_GE(w->height(), w->sizeHint().height()) << w->objectName().toStdString();
    }
    auto* size = d->Control(8266);
    auto* arrows = d->Control(8267);
    ASSERT_TRUE(size && arrows);
    // The arrows are a control of their own beside the size field, so nothing keeps the two
    // aligned by itself. Equal top and equal height make them look like one spin box.
    EXPECT_EQ(arrows->geometry().top(), size->geometry().top());
    EXPECT_EQ(arrows->height(), size->height());
  });
  EXPECT_TRUE(Frame()->RouteCommand(35024));
  EXPECT_EQ(sheet.Answered(), 1);
  // Guards against an empty check: if the sheet came up without its controls, the loop would find
  // nothing to complain about and the test would pass.
  EXPECT_GT(looked, 20);
}

// Every page of the Document Preferences: the frames hold what stands in them (the Systems
// page's drop-downs and fields ran through them), and "Every measure" shows whole.
TEST_F(ViewShellCommandsTest, DocumentPreferencesPagesAreLaidOutWhole) {
  view_test::ModalAnswerer sheet;
  sheet.Answer<CDialogPropertiesManager>(false, [](CDialogPropertiesManager* d) {
    cant::test::ExpectPreferencePagesLaidOutWhole(d);
    auto* numbering = qobject_cast<QComboBox*>(d->Control(8243));
    ASSERT_NE(numbering, nullptr);
    // The text is read by its index, so this also fixes the order of the choices: the entry must
    // stay the third one, as far as the stored number follows the row.
    EXPECT_EQ(numbering->itemText(2), "Every measure");
  });
  EXPECT_TRUE(Frame()->RouteCommand(35024));
  EXPECT_EQ(sheet.Answered(), 1);
}

TEST_F(ViewShellCommandsTest, SpacingPreviewsInOneStepPerSystemAndCancelRollsBack) {
  CScore* score = doc->GetScore();
  CScoreEditEngine* engine = view->GetEngine();
  CPart* part = engine->GetPart();
  CUndoHistory* history = doc->GetTransaction()->GetHistory();
  // The spacing logic is run without its dialog, with the same connections supplied by hand: part,
  // transaction, current line and repagination. SetField then stands for typing into a field.
  CSpacingLogic logic;
  logic.lengthUnit = 1;
  logic.part = part;
  logic.transaction = engine->GetTransaction();
  // The line is asked for anew at each use and not stored, because repagination builds the lines
  // again and a kept pointer would refer to one that is gone.
  logic.currentLine = [engine] { return engine->GetLine(); };
  logic.repaginate = [score, part, engine] {
    score->Repaginate(part);
    score->RebuildPageList();
    engine->RebuildPlacement();
  };
  CSystemManager* grid = part->GetSystemManager();
  const int32_t columns = engine->GetLine()->GetColumnCount();
  // The score must run over more than one line. Only then is GetSystem(columns), the first column
  // of the second line, a valid column that can be checked as untouched.
  ASSERT_GT(grid->GetSystemCount(), columns);
  const int32_t before = grid->GetSystem(0)->GetParam(0);
  const int steps = history->GetUndoCount();

  logic.Reload();
  logic.SetField(CSpacingLogic::kSystemSpacing, 5.0);
  // The value is in the score before any OK, as a preview. One unit of the field is 360 units in
  // the score here, so 5.0 becomes 5 * 360 = 1800. Cancel then has to restore the old value and
  // leave no step in the history.
  EXPECT_EQ(grid->GetSystem(0)->GetParam(0), 1800);
  logic.OnCancel();
  EXPECT_EQ(grid->GetSystem(0)->GetParam(0), before);
  EXPECT_EQ(history->GetUndoCount(), steps);

  logic.Reload();
  // Chooses row 0, the first staff, for the fields that belong to one staff. The bottom distance
  // below therefore lands in measure 0 of the system: 3.0 * 360 = 1080.
  logic.BeginCellEdit(0);
  logic.SetField(CSpacingLogic::kBottom, 3.0);
  logic.SetField(CSpacingLogic::kSystemSpacing, -5);  // typed below the range: clamped
  EXPECT_EQ(grid->GetSystem(0)->GetMeasure(0)->GetParam(1), 1080);
  // The field does not accept -5 and stops at its lower limit. The stored 36 equals 0.1 at 360
  // units to one.
  EXPECT_EQ(grid->GetSystem(0)->GetParam(0), 36);
  EXPECT_NE(grid->GetSystem(columns)->GetParam(0), 36);  // the next system is not touched
  logic.copyScope = CSpacingLogic::kNextSystems;
  // Copy carries the current system's spacing to the systems after it, which is why the last
  // column now holds 36 too. Before it, only the current line had changed.
  logic.Copy();
  EXPECT_EQ(grid->GetSystem(grid->GetSystemCount() - 1)->GetParam(0), 36);
  logic.OnOK();
  // The field changes, their previews and the copy all belong to the one transaction that OK
  // closes, so the history grows by a single step.
  ASSERT_EQ(history->GetUndoCount(), steps + 1);
  EXPECT_EQ(history->GetListTexts(57643)[0], "Change spacing");
}

TEST_F(ViewShellCommandsTest, StaffSpacingWidensTheFirstStaffsBottomDistance) {
  CPart* part = doc->GetScore()->GetPart(0);
  const int steps = doc->GetTransaction()->GetHistory()->GetUndoCount();
  const int32_t before = part->GetSystemManager()->GetSystem(0)->GetMeasure(0)->GetParam(1);
  view_test::ModalAnswerer answer;
  answer.Answer<CENFSpacingDlg>(true, [](CENFSpacingDlg* d) {
    auto* list = d->findChild<QTreeWidget*>("1120");
    list->setCurrentItem(list->topLevelItem(0));
    QDoubleSpinBox* bottom = d->Field(CSpacingLogic::kBottom);
    // The field is raised relative to its present value, and the result is only compared as
    // larger. The test does not set the dialog's length unit, so it cannot name an exact number.
    bottom->setValue(bottom->value() + 2.0);
    const QByteArray folder = qgetenv("CANTORELLE_VIEW_SHOTS");
    if (!folder.isEmpty()) d->grab().save(QString::fromUtf8(folder) + "/e2e-dialog-spacing.png");
    d->findChild<QPushButton*>("1")->click();
  });
  EXPECT_TRUE(Frame()->RouteCommand(35025));
  EXPECT_GT(part->GetSystemManager()->GetSystem(0)->GetMeasure(0)->GetParam(1), before);
  ASSERT_EQ(doc->GetTransaction()->GetHistory()->GetUndoCount(), steps + 1);
  EXPECT_TRUE(view->GetEngine()->UndoStep(false));
  EXPECT_EQ(part->GetSystemManager()->GetSystem(0)->GetMeasure(0)->GetParam(1), before);
}

TEST_F(ViewShellCommandsTest, TextsOfDeletedStylesFallBackToTheDefaultStyle) {
  CScore* score = doc->GetScore();
  // A copy of style 0 is taken, so giving it new names leaves the score's own style alone, and the
  // source does not depend on the list while styles are being added to it.
  CETextStyleMgr::Style user = *score->GetTextStyles().GetStyle(0);
  for (const char* name : {"User 5", "User 6", "User 7"}) {
    user.name = name;
    score->GetTextStyles().AddStyle(user);
  }
  CMeasure* measure = score->GetPart(0)->GetSystemManager()->GetSystem(0)->GetMeasure(0);
  std::vector<CTextChunk*> texts;
  for (int32_t style : {5, 6, 7}) {
    // The id is drawn from the document's counter, increased before use, so each text has an id
    // that no other object of the document got from there.
    auto* text = new CTextChunk(++*doc->GetObjectIdCounter());
    text->SetLines(CTextLines("words", style));
    // Gives the three texts different positions in the bar, 5000, 6000 and 7000, in the order in
    // which they are added.
    text->SetPositionRaw(1000 * style);
    measure->AddChunk(text);
    texts.push_back(text);
  }
  CTextStylesAction action(score, doc->GetTransaction());
  // Starts with style 6 selected and skips the dialog: the function plays its part, and returning
  // true counts as OK. The empty message handler takes the notices that deleting would otherwise
  // show to the user.
  action.Run(6, false, [](CTextStylesLogic& logic) {
    logic.message = [](const std::string&) {};
    logic.OnDelete();  // style 6
    // After the first delete the later styles move down by one while the selection stays at 6. The
    // same call therefore removes the next style, not the same one twice.
    logic.OnDelete();  // style 7, shown at 6 now
    return true;
  });
  EXPECT_EQ(score->GetTextStyles().GetStyleCount(), 8);
  // Style 5 lies below the deleted ones, so its index does not move and its text keeps it. The
  // texts with 6 and 7 would now point at other styles or past the end, so they must be set to 0.
  EXPECT_EQ(texts[0]->GetTextData().GetStyle(), 5);
  EXPECT_EQ(texts[1]->GetTextData().GetStyle(), 0);
  EXPECT_EQ(texts[2]->GetTextData().GetStyle(), 0);
  EXPECT_TRUE(view->GetEngine()->UndoStep(false));
  // The undo has to bring back the texts' own numbers as well as the styles. The text from style 7
  // returns to 7 although that style stood at 6 when it was deleted.
  EXPECT_EQ(texts[1]->GetTextData().GetStyle(), 6);
  EXPECT_EQ(texts[2]->GetTextData().GetStyle(), 7);
}

namespace {

class RelinkViewTest : public view_test::ScoreShellTest {
 protected:
  RelinkViewTest() : ScoreShellTest(4, 12) {}
  // A new score of four staves in a shown main window, with its view.
  CCantorelle4View* OpenScore() {
    // The ASSERT macros need a function that returns nothing, so a failed start is passed on as
    // null. Callers have to check the result before they use the view or doc.
    InstallUndoOperations();
    if (!Start()) return nullptr;
    Frame()->resize(1200, 900);
    Frame()->show();
    doc = dynamic_cast<CCantorelle4Doc*>(Scores()->OpenDocumentFile(""));
    Pump(20);
    return doc ? dynamic_cast<CCantorelle4View*>(doc->GetFirstView()) : nullptr;
  }
  CCantorelle4Doc* doc = nullptr;
};

}  // namespace

TEST_F(RelinkViewTest, TheSystemsMusicMovesOntoTheTickedStaves) {
  InstallUndoOperations();
  ASSERT_TRUE(Start());
  Frame()->resize(1200, 900);
  Frame()->show();
  // This local variable hides the fixture's member of the same name. The member stays null in this
  // test, as OpenScore is not used here.
  auto* doc = dynamic_cast<CCantorelle4Doc*>(Scores()->OpenDocumentFile(""));
  Pump(20);
  ASSERT_NE(doc, nullptr);
  auto* view = dynamic_cast<CCantorelle4View*>(doc->GetFirstView());
  CScoreEditEngine* engine = view->GetEngine();
  CPart* part = engine->GetPart();
  CSystemManager* grid = part->GetSystemManager();
  // The first system shows staves 1 and 3 only.
  const int32_t columns = engine->GetLine()->GetColumnCount();
  // Rows count from 0, so hiding rows 1 and 3 leaves staves 1 and 3 visible. The changes are made
  // directly on the bars, so the layout must be rebuilt afterwards in the order pages, page list,
  // placement before the dialog reads the current line.
  for (int32_t c = 0; c < columns; ++c)
    for (int32_t row : {1, 3}) grid->GetSystem(c)->GetMeasure(row)->SetVisibleUndoable(nullptr, false);
  doc->GetScore()->Repaginate(part);
  doc->GetScore()->RebuildPageList();
  engine->RebuildPlacement();
  // The bar is remembered by its address. The later comparisons then prove that the very same bar
  // changes its staff and comes back on undo, not that an equal one was created.
  CMeasure* third = grid->GetSystem(0)->GetMeasure(2);
  view_test::ModalAnswerer answer;
  std::vector<int> ticksSeen;
  answer.Answer<CRelinkDlg>(true, [&](CRelinkDlg* d) {
    QListWidget* list = d->List();
    // The ticks are read before they are changed, since they show what the dialog took from the
    // line: ticked where the staff is visible. The two changes below keep the number of ticked
    // staves at two, one for each staff that has music to place.
    for (int r = 0; r < list->count(); ++r) ticksSeen.push_back(list->item(r)->checkState() == Qt::Checked);
    list->item(2)->setCheckState(Qt::Unchecked);
    list->item(1)->setCheckState(Qt::Checked);
    if (const QByteArray folder = qgetenv("CANTORELLE_VIEW_SHOTS"); !folder.isEmpty())
      d->grab().save(QString::fromUtf8(folder) + "/e2e-dialog-relink.png");
    d->findChild<QPushButton*>("1")->click();
  });
  const int steps = doc->GetTransaction()->GetHistory()->GetUndoCount();
  EXPECT_TRUE(Frame()->RouteCommand(32939));
  EXPECT_EQ(ticksSeen, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(grid->GetSystem(0)->GetMeasure(1), third);  // staff 3's bar now on staff 2
  EXPECT_TRUE(grid->GetSystem(0)->GetMeasure(1)->IsVisible());
  EXPECT_FALSE(grid->GetSystem(0)->GetMeasure(2)->IsVisible());
  ASSERT_EQ(doc->GetTransaction()->GetHistory()->GetUndoCount(), steps + 1);
  EXPECT_EQ(doc->GetTransaction()->GetHistory()->GetListTexts(57643)[0], "Relink parts");
  EXPECT_TRUE(engine->UndoStep(false));
  EXPECT_EQ(grid->GetSystem(0)->GetMeasure(2), third);
}

TEST_F(RelinkViewTest, MergeWithJoinsTheNextSystemColumnByColumnAsOneStep) {
  CCantorelle4View* view = OpenScore();
  ASSERT_NE(view, nullptr);
  CScoreEditEngine* engine = view->GetEngine();
  CPart* part = engine->GetPart();
  CSystemManager* grid = part->GetSystemManager();
  // The first line shows the upper two staves, the second the lower two.
  const int32_t columns = engine->GetLine()->GetColumnCount();
  // Columns below the line's count form the first line and the same number after them the second.
  // With 4 columns to a line, columns 0 to 3 hide staves 3 and 4, and columns 4 to 7 hide staves 1
  // and 2, so the lines never show the same staff.
  for (int32_t c = 0; c < 2 * columns; ++c)
    for (int32_t row : c < columns ? std::vector<int32_t>{2, 3} : std::vector<int32_t>{0, 1})
      grid->GetSystem(c)->GetMeasure(row)->SetVisibleUndoable(nullptr, false);
  doc->GetScore()->Repaginate(part);
  doc->GetScore()->RebuildPageList();
  engine->RebuildPlacement();
  // Fetched only after the new placement, since the lines from before the repagination are no
  // longer the current ones.
  CSystemLayout* line = engine->GetLine();
  CSystemLayout* next = line->GetPage()->GetNextLine(line, true);
  ASSERT_NE(next, nullptr);
  // The merge pairs the columns one by one, so both lines need the same number of them.
  ASSERT_EQ(next->GetColumnCount(), line->GetColumnCount());
  const int32_t systems = grid->GetSystemCount();
  CMeasure* moved = grid->GetSystem(columns)->GetMeasure(3);
  view_test::ModalAnswerer answer;
  // The dialog is closed with Cancel, and yet a step is expected below. With the box ticked, the
  // "Next System" button merges at once, and cancelling afterwards does not take that back.
  answer.Answer<CRelinkDlg>(false, [&](CRelinkDlg* d) {
    d->findChild<QCheckBox*>("1165")->setChecked(true);
    d->findChild<QPushButton*>("1032")->click();  // "Next System >>"
  });
  const int steps = doc->GetTransaction()->GetHistory()->GetUndoCount();
  EXPECT_TRUE(Frame()->RouteCommand(32939));
  Pump(10);
  ASSERT_EQ(doc->GetTransaction()->GetHistory()->GetUndoCount(), steps + 1);
  EXPECT_EQ(doc->GetTransaction()->GetHistory()->GetListTexts(57643)[0], "Merge systems");
  // The next line's bars moved into the first line's columns, whose lower staves show them.
  EXPECT_EQ(grid->GetSystemCount(), systems - columns);
  // The second line's first column went into the first line's first column. With 4 columns to a
  // line, the bar from column 4 is now in column 0, and the four columns it left behind are gone
  // from the grid.
  EXPECT_EQ(moved->GetSystem(), grid->GetSystem(0));
  EXPECT_TRUE(moved->IsVisible());
  for (int32_t row = 0; row < 4; ++row) EXPECT_TRUE(grid->GetSystem(0)->GetMeasure(row)->IsVisible()) << row;
  EXPECT_TRUE(engine->UndoStep(false));
  Pump(10);
  EXPECT_EQ(grid->GetSystemCount(), systems);
  EXPECT_EQ(moved->GetSystem(), grid->GetSystem(columns));
}

TEST_F(RelinkViewTest, SystemManagerHidesAStaffInTheCurrentSystemOnlyAsOneStep) {
  CCantorelle4View* view = OpenScore();
  ASSERT_NE(view, nullptr);
  CScoreEditEngine* engine = view->GetEngine();
  CPart* part = engine->GetPart();
  CSystemManager* grid = part->GetSystemManager();
  const int32_t columns = engine->GetLine()->GetColumnCount();
  ASSERT_LT(columns, grid->GetSystemCount());
  // Gives the staves distinct names, "Violin 1" to "Violin 4". The raw setter takes no
  // transaction, so nothing of this goes into the undo history.
  for (int32_t s = 0; s < 4; ++s) grid->GetStaves()[size_t(s)]->SetNamesRaw("Violin " + std::to_string(s + 1), "Vl.");
  // Every bar of the first staff holds a rest in the first voice.
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c) grid->GetSystem(c)->GetMeasure(0)->AddBarRestUndoable(nullptr);
  // Finds the first item of voice 0 in the top staff's bar, starting from the front. A bar with no
  // such item counts as not hidden, which is why the rests are added first.
  auto firstVoiceHidden = [&](int32_t c) {
    const CDurationChunk* rest = grid->GetSystem(c)->GetMeasure(0)->FindNextVoiceChunk(nullptr, 0);
    return rest && rest->IsHidden();
  };
  cant::GetAppProperties()->SetPrefBool(770, false);
  view_test::ModalAnswerer answer;
  std::string title;
  answer.Answer<CRuzSystemDlg>(true, [&](CRuzSystemDlg* d) {
    title = d->windowTitle().toStdString();
    // Limits the changes to the current system. Without it they could reach other lines, which the
    // loop over the grid's columns below would report.
    d->findChild<QComboBox*>("1138")->setCurrentIndex(CSystemManagerLogic::kToSystem);
    // The first staff (selected) loses its first voice in this system.
    auto* voice = d->findChild<QCheckBox*>("1048");
    EXPECT_TRUE(voice->isEnabled());
    voice->setChecked(false);
    QTreeWidget* list = d->List();
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    d->findChild<QCheckBox*>("1052")->setChecked(true);
    if (const QByteArray folder = qgetenv("CANTORELLE_VIEW_SHOTS"); !folder.isEmpty())
      d->grab().save(QString::fromUtf8(folder) + "/e2e-dialog-system-manager.png");
    d->findChild<QPushButton*>("1")->click();
  });
  const int steps = doc->GetTransaction()->GetHistory()->GetUndoCount();
  EXPECT_TRUE(Frame()->RouteCommand(32819));
  EXPECT_EQ(title, "System Manager");
  // Compares each column with the edge of the current line. Columns before it must have lost the
  // second staff and the first voice; from that edge on both must be as before. The earlier
  // ASSERT_LT makes sure that such later columns exist.
  for (int32_t c = 0; c < grid->GetSystemCount(); ++c) {
    EXPECT_EQ(grid->GetSystem(c)->GetMeasure(1)->IsVisible(), c >= columns) << c;
    EXPECT_EQ(firstVoiceHidden(c), c < columns) << c;
  }
  // Hiding a voice must not hide the staff: the bar itself stays visible while its rest is hidden.
  EXPECT_TRUE(grid->GetSystem(0)->GetMeasure(0)->IsVisible());
  ASSERT_EQ(doc->GetTransaction()->GetHistory()->GetUndoCount(), steps + 1);
  EXPECT_EQ(doc->GetTransaction()->GetHistory()->GetListTexts(57643)[0], "System manager changes");
  EXPECT_TRUE(engine->UndoStep(false));
  EXPECT_TRUE(grid->GetSystem(0)->GetMeasure(1)->IsVisible());
  EXPECT_FALSE(firstVoiceHidden(0));
}

TEST_F(RelinkViewTest, SystemManagerNamesAStaffAndApplyToNewLeavesTheScore) {
  CCantorelle4View* view = OpenScore();
  ASSERT_NE(view, nullptr);
  CSystemManager* grid = view->GetEngine()->GetPart()->GetSystemManager();
  view_test::ModalAnswerer answer;
  answer.Answer<CRuzSystemDlg>(true, [&](CRuzSystemDlg* d) {
    // "Insert...": names editable in "Super".
    d->ClickCell(0, 1);
    auto* name = qobject_cast<QComboBox*>(d->Editor());
    ASSERT_NE(name, nullptr);
    name->setEditText("Sopranino recorder 1");
    // While a cell is being edited, the first press of this button only takes over the text, and
    // the dialog stays open. The second press then closes it, so both are needed.
    d->findChild<QPushButton*>("1")->click();  // commits the cell
    d->findChild<QPushButton*>("1")->click();
  });
  EXPECT_TRUE(Frame()->RouteCommand(32917));
  EXPECT_EQ(grid->GetStaves()[0]->GetName(), "Sopranino recorder 1");
  // No abbreviation was entered, so it is made from the name: for this one the first 14
  // characters, "Sopranino reco", and a full stop.
  EXPECT_EQ(grid->GetStaves()[0]->GetAbbreviation(), "Sopranino reco.");

  // "Apply to New" ends the dialog itself (no OK or Cancel after it). The new score's
  // spacing starts from the defaults.
  grid->GetSystem(0)->GetMeasure(0)->SetSpacingUndoable(nullptr, 4000, 5000, 600);
  // Gives the old score a spacing unlike the default. If the new score took over its values, 2000
  // would show up there in place of 914.
  grid->GetSystem(1)->SetFavouriteParamUndoable(nullptr, 0, 2000);
  const size_t documents = doc->GetDocTemplate()->GetDocumentCount();
  bool applyNewEnabled = false;
  // A timer takes the place of the answerer because this dialog closes itself. It fires in the
  // dialog's own event loop while RouteCommand is still waiting, so the variables captured by
  // reference are alive. The button's state is stored at once, as the dialog is gone afterwards.
  QTimer::singleShot(50, [&] {
    auto* d = dynamic_cast<CRuzSystemDlg*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->findChild<QComboBox*>("1138")->setCurrentIndex(CSystemManagerLogic::kToAll);
    d->List()->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    d->findChild<QCheckBox*>("1052")->setChecked(true);
    applyNewEnabled = d->findChild<QPushButton*>("1027")->isEnabled();
    d->findChild<QPushButton*>("1027")->click();
  });
  EXPECT_TRUE(Frame()->RouteCommand(32819));
  Pump(20);
  EXPECT_TRUE(applyNewEnabled);
  // The unticked staff is missing only from the new score. The old one keeps four staves, while
  // the new document, the last in the template's list, has three and starts with an empty undo
  // history.
  EXPECT_EQ(grid->GetStaffCount(), 4);
  ASSERT_EQ(doc->GetDocTemplate()->GetDocumentCount(), documents + 1);
  auto* made = dynamic_cast<CCantorelle4Doc*>(doc->GetDocTemplate()->GetDocuments().back().get());
  ASSERT_NE(made, nullptr);
  CSystemManager* madeGrid = made->GetScore()->GetPart(0)->GetSystemManager();
  EXPECT_EQ(madeGrid->GetStaffCount(), 3);
  EXPECT_EQ(made->GetTransaction()->GetHistory()->GetUndoCount(), 0);
  const CMeasure* first = madeGrid->GetSystem(0)->GetMeasure(0);
  EXPECT_EQ((std::vector<int32_t>{first->GetParam(0), first->GetParam(1), first->GetParam(2)}),
            (std::vector<int32_t>{2743, 2743, 457}));
  EXPECT_EQ(madeGrid->GetSystem(1)->GetParam(0), 914);
  EXPECT_EQ(grid->GetSystem(1)->GetParam(0), 2000);
}

TEST_F(RelinkViewTest, SystemManagerAllDeletesTheUntickedStaffAndUndoBringsItBack) {
  CCantorelle4View* view = OpenScore();
  ASSERT_NE(view, nullptr);
  CScoreEditEngine* engine = view->GetEngine();
  CSystemManager* grid = engine->GetPart()->GetSystemManager();
  cant::GetAppProperties()->SetPrefBool(770, false);
  view_test::ModalAnswerer answer;
  answer.Answer<CRuzSystemDlg>(true, [&](CRuzSystemDlg* d) {
    // With the scope left as the dialog opens with it, unticking a staff removes it from the grid,
    // so the count drops from 4 to 3. Limited to the current system, the same tick would only hide
    // the staff's bars there.
    d->List()->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
    d->findChild<QCheckBox*>("1052")->setChecked(true);
    d->findChild<QPushButton*>("1")->click();
  });
  EXPECT_TRUE(Frame()->RouteCommand(32819));
  Pump(10);
  EXPECT_EQ(grid->GetStaffCount(), 3);
  EXPECT_EQ(doc->GetTransaction()->GetHistory()->GetListTexts(57643)[0], "System manager changes");
  EXPECT_TRUE(engine->UndoStep(false));
  Pump(10);
  EXPECT_EQ(grid->GetStaffCount(), 4);
}

TEST_F(RelinkViewTest, SteppingDialogsMoveTheEditEngine) {
  CCantorelle4View* view = OpenScore();
  ASSERT_NE(view, nullptr);
  CScoreEditEngine* engine = view->GetEngine();
  // Lines are laid out again after a dialog: the line's first bar column stands for it.
  CSystem* first = engine->GetLine()->GetFirstSystem();
  // Each stepping dialog: the three "Prev" buttons off on the first system, "Next System"
  // moves the engine and the dialog follows.
  for (UINT command : {32819u, 35025u, 32939u}) {
    SCOPED_TRACE(command);
    // The previous round left the engine one line further on. Each dialog has to start from the
    // first system, otherwise its "Prev" buttons would rightly be enabled.
    engine->GoToPosition(0, 1);
    ASSERT_EQ(engine->GetLine()->GetFirstSystem(), first);
    std::vector<bool> before, after;
    CSystem* moved = nullptr;
    view_test::ModalAnswerer answer;
    // Waiting for the base class QDialog lets one answerer serve three different dialogs. They
    // share the button numbers 1029 to 1034, so index 2 in the lists is button 1031 and index 3 is
    // 1032.
    answer.Answer<QDialog>(false, [&](QDialog* d) {
      for (int id = 1029; id <= 1034; ++id) before.push_back(d->findChild<QPushButton*>(QString::number(id))->isEnabled());
      d->findChild<QPushButton*>("1032")->click();
      // Read while the dialog is still open, as the point is that the engine moves at the press of
      // the button and not when the dialog closes.
      moved = engine->GetLine()->GetFirstSystem();
      for (int id = 1029; id <= 1034; ++id) after.push_back(d->findChild<QPushButton*>(QString::number(id))->isEnabled());
    });
    EXPECT_TRUE(Frame()->RouteCommand(command));
    ASSERT_EQ(before.size(), 6u);
    EXPECT_EQ((std::vector<bool>{before[0], before[1], before[2], before[3]}),
              (std::vector<bool>{false, false, false, true}));
    EXPECT_NE(moved, first);
    EXPECT_TRUE(after[2]);  // "<< Prev System"
  }
}

TEST_F(ViewShellCommandsTest, TheUndoButtonsListUndoesTheStepsUpToTheClickedRow) {
  InstallUndoRedoLists();
  CSystemManager* grid = view->GetEngine()->GetPart()->GetSystemManager();
  CUndoTransaction* undo = doc->GetTransaction();
  const int before = doc->GetUndoHistory().GetUndoCount();
  // Makes six separate steps that rename the same staff, "Name 0" to "Name 5". The name left after
  // the undo then tells exactly how many steps were taken back.
  for (int i = 0; i < 6; ++i) {
    undo->Begin(44113);
    grid->GetStaves()[0]->SetNamesUndoable(undo, "Name " + std::to_string(i), "N.");
    undo->End();
  }
  ASSERT_EQ(doc->GetUndoHistory().GetUndoCount(), before + 6);
  QToolButton* button = nullptr;
  // The toolbar button is recognised by its action, as it shares the frame's Undo action and needs
  // no name of its own.
  for (QToolButton* b : Frame()->findChildren<QToolButton*>())
    if (b->defaultAction() && b->defaultAction() == Frame()->GetAction(ID_EDIT_UNDO)) button = b;
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->popupMode(), QToolButton::MenuButtonPopup);
  ASSERT_NE(button->menu(), nullptr);
  // The list is filled when the menu is about to show. Sending the signal by hand fills it without
  // opening a popup.
  Q_EMIT button->menu()->aboutToShow();
  CUndoRedoListWidget* list = button->menu()->findChild<CUndoRedoListWidget*>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->List()->item(0)->text().toStdString(), "System manager changes");
  // Rows count from 0 with the newest step on top, so row 2 covers the rows 0, 1 and 2: three
  // actions.
  list->HoverRow(2);
  EXPECT_EQ(list->Status()->text().toStdString(), "Undo 3 actions");
  if (const QByteArray folder = qgetenv("CANTORELLE_VIEW_SHOTS"); !folder.isEmpty()) {
    // Showing the menu fills it again.
    button->menu()->popup(button->mapToGlobal(QPoint(0, button->height())));
    Pump(10);
    // The list has to be looked up again, because opening the menu replaced its contents and the
    // earlier pointer may no longer be good.
    list = button->menu()->findChild<CUndoRedoListWidget*>();
    ASSERT_NE(list, nullptr);
    list->HoverRow(2);
    button->menu()->grab().save(QString::fromUtf8(folder) + "/e2e-undo-list.png");
  }
  // Undoes the steps that wrote "Name 5", "Name 4" and "Name 3". Of the six steps three remain,
  // and the staff is called "Name 2" again.
  list->ClickRow(2);
  EXPECT_EQ(doc->GetUndoHistory().GetUndoCount(), before + 3);
  EXPECT_EQ(grid->GetStaves()[0]->GetName(), "Name 2");
}

TEST_F(ViewShellCommandsTest, RightClickWithoutAToolOpensTheTitledScorePropertiesMenu) {
  namespace pm = palette_mode;
  struct Case {
    uint32_t mode;
    bool toolChecked, opensMenu;
  };
  // In the insert and delete modes a checked tool keeps the right click for itself, so the menu
  // opens only without one. The properties mode opens it even with a tool checked, while select
  // and zoom do not open it with none checked.
  for (const Case& c : {Case{pm::kProperties, true, true}, Case{pm::kInsert, false, true}, Case{pm::kInsert, true, false},
                        Case{pm::kDeleteByGroup, false, true}, Case{pm::kDeleteByGroup, true, false},
                        Case{pm::kSelect, false, false}, Case{pm::kZoom, false, false}})
    EXPECT_EQ(CCantorelle4View::RightClickOpensMenu(c.mode, c.toolChecked), c.opensMenu) << std::hex << c.mode;

  CTitleMenu menu;
  view->FillScorePropertiesMenu(menu);
  EXPECT_EQ(menu.Title(), "Score Properties");
  const QList<QAction*> items = menu.actions();
  ASSERT_FALSE(items.isEmpty());
  EXPECT_EQ(items.first()->objectName(), "MenuTitle");
  EXPECT_FALSE(items.first()->isEnabled());
  // Splits the entries into submenus and commands. The title and the separators belong to neither:
  // the title carries no command number in its data, so it falls out of the list.
  std::vector<UINT> top;
  std::vector<QString> submenus;
  for (QAction* a : items) {
    if (a->menu()) submenus.push_back(a->text());
    else if (!a->isSeparator() && a->data().isValid()) top.push_back(a->data().toUInt());
  }
  EXPECT_EQ(top, (std::vector<UINT>{35025, 35027, 32945, 32819, 32939, 906, 33225, 32876}));
  EXPECT_EQ(submenus, (std::vector<QString>{"System", "Staff / Part", "Score Part", "Ossia"}));
  // Offered as the commands' own update handlers say: Bracketing works on an open score.
  for (QAction* a : items)
    if (a->data().toUInt() == 32945) EXPECT_TRUE(a->isEnabled());
  // The structure commands act on the current line and part: removing the only part, or an
  // ossia where there is none, stays greyed.
  std::map<UINT, bool> enabled;
  for (QAction* a : items)
    if (a->menu())
      for (QAction* sub : a->menu()->actions()) enabled[sub->data().toUInt()] = sub->isEnabled();
  for (const UINT id : {32827u, 32830u, 32833u, 32828u, 32829u, 33213u, 33214u}) EXPECT_TRUE(enabled[id]) << id;
  for (const UINT id : {32831u, 33215u}) EXPECT_FALSE(enabled[id]) << id;
  // A chosen item goes to the command routing.
  view_test::ModalAnswerer answer;
  // Registered before the trigger, because the chosen entry opens the dialog at once and would
  // wait there for an answer.
  answer.Answer<CBracketDlg>(false);
  for (QAction* a : items)
    if (a->data().toUInt() == 32945) a->trigger();
  EXPECT_EQ(answer.Answered(), 1);
}

TEST_F(ViewShellCommandsTest, TheLyricToolIsOffWhileLyricsAreNeitherShownNorPrinted) {
  // Asks the way the toolbar does: the update goes through the frame, and the handler that finds
  // the command sets the state. A new CCmdUI for each question keeps one answer from colouring the
  // next.
  const auto enabled = [this](UINT id) {
    CCmdUI ui(id);
    Frame()->RouteUpdate(ui);
    return ui.IsEnabled();
  };
  IPropertiesOwner* settings = doc->GetScore()->GetProperties();
  ASSERT_NE(settings, nullptr);
  // Starts from 0, the setting under which the lyric tool is offered. The command 63544 turns it
  // to 1 and 63543 brings the tool back, so both directions are covered.
  ASSERT_EQ(settings->GetPrefInt(8247), 0);
  EXPECT_TRUE(enabled(ID_TOOL_LYRIC));
  // "Don't show or print", then "Show" again.
  ASSERT_TRUE(Frame()->RouteCommand(63544));
  ASSERT_EQ(settings->GetPrefInt(8247), 1);
  EXPECT_FALSE(enabled(ID_TOOL_LYRIC));
  EXPECT_TRUE(enabled(ID_TOOL_TEXT)) << "only the lyric tool goes";
  EXPECT_TRUE(enabled(16400));
  ASSERT_TRUE(Frame()->RouteCommand(63543));
  EXPECT_TRUE(enabled(ID_TOOL_LYRIC));
}

TEST_F(ViewShellCommandsTest, RecognisedScoreShowsTheSystemReportOnce) {

  InstallRecognitionSummaryDialog();
  // Switched on beforehand, since the report is shown only on request and the tick in the dialog
  // must have something to turn off.
  cant::GetAppProperties()->SetPrefBool(8249, true);
  doc->SetCreatedByRecognition(true);
  // The totals are written straight into the document, because no recognition runs in this test.
  // The pointer leads into the document's own summary, so the copied numbers are what the report
  // is made from.
  int32_t* v = doc->GetRecognitionSummary().values;
  const int32_t counts[8] = {3, 2, 2, 1, 1, 1, 2, 2};
  std::copy(counts, counts + 8, v);
  view_test::ModalAnswerer answer;
  std::string report;
  answer.Answer<CSummaryAfterRecogDlg>(true, [&](CSummaryAfterRecogDlg* d) {
    report = d->findChild<QPlainTextEdit*>("1190")->toPlainText().toStdString();
    d->findChild<QCheckBox*>("1187")->setChecked(true);
  });
  cant::view::CStartupActions::ShowRecognitionSummary(*doc, {});
  EXPECT_EQ(answer.Answered(), 1);
  EXPECT_NE(report.find("Largest System Found = 2 part(s) found in 1 system on Page 1"), std::string::npos) << report;
  EXPECT_NE(report.find("Smallest System Found = 1 part(s) found in 2 systems"), std::string::npos) << report;
  // "Do not show System Reports anymore" switches the preference off.
  EXPECT_FALSE(cant::GetAppProperties()->GetPrefBool(8249));
  EXPECT_TRUE(doc->IsSummaryShown());
  // The dialog and the image opener are static hooks that would outlive this test, so both are
  // taken out again.
  cant::view::CStartupActions::SetSummaryDialog(nullptr);
  cant::view::CStartupActions::SetImageFileOpener(nullptr);
}

TEST_F(ViewShellCommandsTest, GoToFromThePagePaneStartsOnPageAndMovesToTheBar) {
  InstallScoreDialogCommands(m_app.get());
  CScoreEditEngine* engine = view->GetEngine();
  const int pages = static_cast<int>(doc->GetScore()->GetPages().size());
  ASSERT_GE(pages, 1);
  // The page pane's request: Go To starts on Page and clears the request.
  m_app->SetRequestFlags(m_app->GetRequestFlags() | 0x200);
  view_test::ModalAnswerer answer;
  QString range;
  bool pageChosen = false;
  answer.Answer<CGotoDlg>(true, [&](CGotoDlg* d) {
    pageChosen = d->findChild<QRadioButton*>("1057")->isChecked();
    range = d->findChild<QLabel*>("1089")->text();
    d->findChild<QRadioButton*>("1058")->setChecked(true);  // then the bar
    d->findChild<QLineEdit*>("1152")->setText("20");
    d->findChild<QCheckBox*>("1040")->setChecked(false);
  });
  EXPECT_TRUE(Frame()->RouteCommand(32876));
  EXPECT_EQ(answer.Answered(), 1);
  EXPECT_TRUE(pageChosen);
  EXPECT_EQ(range.toStdString(), "1 ... " + std::to_string(pages));
  EXPECT_EQ(m_app->GetRequestFlags() & 0x300, 0u);
  const CSystemLayout* line = engine->GetLine();
  ASSERT_NE(line, nullptr);
  const int first = line->GetFirstSystem()->GetBarNumber();
  EXPECT_LE(first, 20);
  // Together with the line above this says that bar 20 lies on the current line. A line starting
  // at bar 17 with 4 columns covers bars 17 to 20: 17 is not above 20, and 17 + 4 = 21 is.
  EXPECT_GT(first + line->GetColumnCount(), 20);
  EXPECT_EQ(doc->GetViews().size(), 1u);  // no new window asked for

  // "Open target in new view": a second window on the document goes to the bar.
  view_test::ModalAnswerer again;
  again.Answer<CGotoDlg>(true, [&](CGotoDlg* d) {
    // The first Go To ended on the bar choice, and the dialog has to remember it. The steps here
    // rely on that, as they type a bar number without choosing the kind again.
    EXPECT_TRUE(d->findChild<QRadioButton*>("1058")->isChecked());  // the kind kept from last time
    d->findChild<QLineEdit*>("1152")->setText("1");
    d->findChild<QCheckBox*>("1040")->setChecked(true);
  });
  EXPECT_TRUE(Frame()->RouteCommand(32876));
  ASSERT_EQ(doc->GetViews().size(), 2u);
  auto* second = dynamic_cast<CCantorelle4View*>(doc->GetViews().back());
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second->GetEngine()->GetLine(), nullptr);
  EXPECT_EQ(second->GetEngine()->GetLine()->GetFirstSystem()->GetBarNumber(), 1);
  // Compares the address of the line: the first window was neither moved nor laid out again by
  // opening the second one.
  EXPECT_EQ(engine->GetLine(), line);  // the first window stays where it was
}

TEST_F(ViewShellCommandsTest, HeaderChangesTitleComposerAndFlagsInOneStep) {
  // Connects the score dialogs' commands with the application. Without it the routed number would
  // find no handler and no dialog would open.
  InstallScoreDialogCommands(m_app.get());
  CScore* score = doc->GetScore();
  CPart* part = score->GetPart(0);
  const std::string oldTitle = score->GetTitle();
  const int steps = doc->GetTransaction()->GetHistory()->GetUndoCount();
  view_test::ModalAnswerer answer;
  answer.Answer<CFirstPageDlg>(true, [](CFirstPageDlg* d) {
    d->findChild<QLineEdit*>("1152")->setText("Evening Song");
    d->findChild<QCheckBox*>("1040")->setChecked(true);
    d->findChild<QLineEdit*>("1153")->setText("Anon.");
    d->findChild<QCheckBox*>("1041")->setChecked(true);
    // The font is set directly in the dialog's data, so that no font dialog has to be opened. The
    // title's style is number 2 in the score's list, where the new height is expected after OK.
    d->titleStyle.font.lfHeight = -40;
  });
  EXPECT_TRUE(Frame()->RouteCommand(32888));
  EXPECT_EQ(score->GetTitle(), "Evening Song");
  EXPECT_EQ(score->GetComposer(), "Anon.");
  EXPECT_TRUE(part->GetTitleFlag());
  EXPECT_TRUE(part->GetComposerFlag());
  EXPECT_EQ(score->GetTextStyles().GetStyle(2)->font.lfHeight, -40);
  ASSERT_EQ(doc->GetTransaction()->GetHistory()->GetUndoCount(), steps + 1);
  EXPECT_EQ(doc->GetTransaction()->GetHistory()->GetListTexts(57643)[0], "Change header");
  // One undo must take back text, flags and font together, as the dialog changed them in a single
  // step.
  EXPECT_TRUE(view->GetEngine()->UndoStep(false));
  EXPECT_EQ(score->GetTitle(), oldTitle);
  EXPECT_FALSE(part->GetTitleFlag());
  EXPECT_NE(score->GetTextStyles().GetStyle(2)->font.lfHeight, -40);
}

TEST_F(ViewShellCommandsTest, FormatScoreSetsBarsPerSystemInOneStep) {
  InstallScoreDialogCommands(m_app.get());
  CPart* part = doc->GetScore()->GetPart(0);
  const int steps = doc->GetTransaction()->GetHistory()->GetUndoCount();
  view_test::ModalAnswerer answer;
  QString unit;
  answer.Answer<CFormatScoreDlg>(true, [&](CFormatScoreDlg* d) {
    unit = d->findChild<QLabel*>("2079")->text();
    d->findChild<QCheckBox*>("1158")->setChecked(true);
    d->findChild<QSpinBox*>("1185")->setValue(3);
  });
  EXPECT_TRUE(Frame()->RouteCommand(32947));
  // The unit follows the settings of the machine that runs the test, so either text is right; the
  // check only rules out an empty or unknown label.
  EXPECT_TRUE(unit == "cm" || unit == "inches") << unit.toStdString();
  ASSERT_EQ(doc->GetTransaction()->GetHistory()->GetUndoCount(), steps + 1);
  EXPECT_EQ(doc->GetTransaction()->GetHistory()->GetListTexts(57643)[0], "Format score");
  const CPageLayout* page = part->GetFirstPage();
  ASSERT_NE(page, nullptr);
  ASSERT_GT(page->GetLineCount(), 0);
  // Reads the result from the layout and not from a setting: the first line of the first page must
  // hold exactly the three bars that were entered. The two checks before it make sure that this
  // page and line exist.
  EXPECT_EQ(page->GetLine(0)->GetColumnCount(), 3);
}

TEST_F(ViewShellCommandsTest, UnifyGivesEveryStaffTheTopStaffsKeyInOneStep) {
  InstallScoreDialogCommands(m_app.get());
  CSystemManager* grid = doc->GetScore()->GetPart(0)->GetSystemManager();
  // Two sharps from bar 5 on the top staff only.
  CMeasure* top = grid->GetStaff(0)->GetMeasure(4);
  CKeySignatureChunk* key = score_tree::InsertKeySignatureUndoable(nullptr, top, 90001);
  ASSERT_NE(key, nullptr);
  score_tree::ChangeKeySignatureUndoable(nullptr, key, 2, 128, true);
  // The key was changed directly on one bar, so the staff's bars after it still have to learn
  // which signature now applies to them.
  grid->GetStaff(0)->RebuildKeySignatureChain();
  // The second staff must have no signature of its own at this bar, or the check after the command
  // would prove nothing.
  ASSERT_FALSE(grid->GetStaff(1)->GetMeasure(4)->IsKeySignatureOwner());
  cant::GetAppProperties()->SetPrefBool(530, true);
  // Counted after the key was put in by hand, so only the Unify Score step is measured.
  const int steps = doc->GetTransaction()->GetHistory()->GetUndoCount();
  view_test::ModalAnswerer answer;
  bool topmost = false;
  answer.Answer<CUnifyScoreDlg>(true, [&](CUnifyScoreDlg* d) {
    topmost = d->findChild<QRadioButton*>("1056")->isChecked();  // two staves: the topmost line
    d->findChild<QCheckBox*>("1182")->setChecked(true);
  });
  EXPECT_TRUE(Frame()->RouteCommand(ID_UNIFY_SIGNATURES));
  EXPECT_TRUE(topmost);
  const CMeasure* below = grid->GetStaff(1)->GetMeasure(4);
  ASSERT_TRUE(below->IsKeySignatureOwner());
  EXPECT_EQ(below->GetKeySignature()->GetCount(), 2);
  // "Do not launch Unify Score after Recognition" switches the preference off.
  EXPECT_FALSE(cant::GetAppProperties()->GetPrefBool(530));
  ASSERT_EQ(doc->GetTransaction()->GetHistory()->GetUndoCount(), steps + 1);
  EXPECT_EQ(doc->GetTransaction()->GetHistory()->GetListTexts(57643)[0], "Unify Score");
  EXPECT_TRUE(view->GetEngine()->UndoStep(false));
  EXPECT_FALSE(grid->GetStaff(1)->GetMeasure(4)->IsKeySignatureOwner());
}

namespace {

// Records what the staff dialog was opened for and answers as told.
class StaffDialogSpy : public cant::view::IObjectPropertyDialogs {
 public:
  bool EditStartEndValues(CScoreObject&, CScore&, CUndoTransaction*) override { return false; }
  bool EditTrill(CTrillChunkData&, CScore&, CUndoTransaction*) override { return false; }
  bool EditArpeggio(CArpeggioChunk&, CScore&, CUndoTransaction*) override { return false; }
  bool EditKeySignature(CKeySignatureChunk&, CUndoTransaction*) override { return false; }
  bool EditTimeSignature(CTimeSignatureChunk&, CUndoTransaction*) override { return false; }
  bool EditTuplet(CTupletChunkData&, CScore&, CUndoTransaction*) override { return false; }
  bool EditBarline(CBarlineChunk&, uint32_t, const IPropertiesOwner*, CUndoTransaction*, bool&) override {
    return false;
  }
  bool EditNoteOrRest(CScoreObject&, CScore&, CUndoTransaction*, bool, bool) override { return false; }
  // Keeps the staff's address and a copy of the pick, because the pick is passed by reference and
  // may be gone after the call. The callback is never used, so no preview is asked for.
  StaffResult EditStaff(CStaff& s, const StaffPick& p, bool tab, CUndoTransaction*,
                        const std::function<void(bool)>&) override {
    staff = &s;
    pick = p;
    tablature = tab;
    ++runs;
    return answer;
  }
  CStaff* staff = nullptr;
  StaffPick pick;
  bool tablature = false;
  int runs = 0;
  // Cancelled by default, so that a test that sets no answer gets no follow-up dialog.
  StaffResult answer = kStaffCancelled;
};

}  // namespace

// Staff Properties and TAB... open the staff dialog for the staff last clicked, picked on its
// line; the dialog's spacing button goes on to Line/Staff Spacing.
TEST_F(ViewShellCommandsTest, StaffPropertiesOpensTheDialogOfTheStaffLastClicked) {
  StaffDialogSpy spy;
  cant::view::IObjectPropertyDialogs* old = cant::view::GetObjectPropertyDialogs();
  cant::view::SetObjectPropertyDialogs(&spy);
  CScoreEditEngine* engine = view->GetEngine();
  CSystemManager* grid = doc->GetScore()->GetPart(0)->GetSystemManager();
  CMeasure* bar = grid->GetSystem(0)->GetMeasure(1);  // the second staff's first bar
  const CRect r = engine->GetMeasureRect(bar);
  const CPoint scroll = view->GetScrollPosition();
  // Turns the middle of the bar from score coordinates into a point on the widget: the scroll
  // offset is taken off and the ruler's width added. A centre at 500 with the view scrolled by 100
  // lies 400 to the right of the ruler.
  const QPointF at((r.left + r.right) / 2 - scroll.x + CCantorelle4View::kRulerSize,
                   (r.top + r.bottom) / 2 - scroll.y + CCantorelle4View::kRulerSize);
  // Select mode makes the click only choose the bar. With an insert or delete tool in force it
  // could change the score.
  g_paletteManager.SetModeFlags(palette_mode::kExclusiveMask, palette_mode::kSelect);
  QMouseEvent down(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &down);
  // The release names the left button as the cause but no button as still held, which is how Qt
  // describes the end of a click.
  QMouseEvent up(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view, &up);

  EXPECT_TRUE(Frame()->RouteCommand(35027));
  ASSERT_EQ(spy.runs, 1);
  // The command itself names no staff. That the second staff arrives shows that the click was
  // remembered, as the first one would be the likely choice otherwise.
  EXPECT_EQ(spy.staff, grid->GetStaff(1));
  EXPECT_FALSE(spy.tablature);
  EXPECT_EQ(spy.pick.lineMeasure, bar);
  EXPECT_EQ(spy.pick.firstColumn, 0);
  const CSystemLayout* line = engine->GetLine();
  ASSERT_NE(line, nullptr);
  // The pick covers the whole line, from column 0 to the index of the line's last column, though
  // only its first bar was clicked.
  EXPECT_EQ(spy.pick.lastColumn, line->GetLastSystem()->GetIndex());
  EXPECT_EQ(spy.pick.spacing, bar->GetParam(CMeasure::kLineSpacing));
  EXPECT_TRUE(Frame()->RouteCommand(33225));
  EXPECT_TRUE(spy.tablature);

  spy.answer = StaffDialogSpy::kStaffOpenSpacing;
  view_test::ModalAnswerer answer;
  answer.Answer<CENFSpacingDlg>(false);
  EXPECT_TRUE(Frame()->RouteCommand(35027));
  // Gives the spacing dialog time to open and be cancelled, in case it comes up only after the
  // staff dialog's command has returned.
  Pump(50);
  EXPECT_EQ(answer.Answered(), 1);
  cant::view::SetObjectPropertyDialogs(old);
}

namespace {

// Every one-line caption of the document's preference pages shows its whole text inside the
// frame of its group ("Size (in %)" heads the last column of the Text symbols rows).
TEST(DocumentPreferencesSheet, CaptionsShowWholeInsideTheirFrames) {
  // Works on the plain preference table without a document or main window. The table fills the
  // owner's preference set, which must therefore exist before the dialog is built from it.
  IPropertiesOwner owner;
  DocumentPreferencesTable(owner);
  ASSERT_NE(owner.GetPreferenceSet(), nullptr);
  CDialogPropertiesManager dlg(*owner.GetPreferenceSet(), nullptr, false, -1);
  int captions = 0;
  for (QLabel* label : dlg.findChildren<QLabel*>()) {
    QWidget* page = label->parentWidget();
    // Keeps the captions that stand directly on a page, fit on one line and have text. A wrapping
    // label may rightly be narrower than its whole text, so its width says nothing.
    if (!page || !page->objectName().startsWith("Page") || label->wordWrap() || label->text().isEmpty()) continue;
    ++captions;
    const std::string text = label->text().toStdString();
    EXPECT_GE(label->width(), label->sizeHint().width()) << text;
    // Only frames directly on the same page are compared, since their geometry and the caption's
    // are then in the same coordinates. The frame that holds the caption's top left corner is
    // taken as its own, and the caption must end before that frame does.
    for (QGroupBox* frame : page->findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
      if (frame->geometry().contains(label->geometry().topLeft()))
        EXPECT_LE(label->geometry().right(), frame->geometry().right()) << text;
  }
  EXPECT_GE(captions, 10);
}

}  // namespace
