// "Associate Image Files": score page rows, image pages from files, and the moves between them.
#include <gtest/gtest.h>
#include "BuildPaths.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "ui/dialogs/AssociateDlg.h"
#include "ui/dialogs/AssociateLogic.h"

namespace fs = std::filesystem;

namespace {

// Page counts by file name, as the image library would report them.
CAssociateLogic WithPages(int parts, int pagesPerPart) {
  CAssociateLogic logic;
  logic.partCount = parts;
  for (int p = 0; p < parts; ++p)
    for (int i = 0; i < pagesPerPart; ++i) logic.pages.push_back({"", 0, 0, p, i});
  logic.countPages = [](const std::string& path) {
    if (path.find("three") != std::string::npos) return 3;
    if (path.find("twelve") != std::string::npos) return 12;
    if (path.find("bad") != std::string::npos) return -1;
    return 1;
  };
  return logic;
}

}  // namespace

TEST(Associate, RowsNameTheirPartOnlyWithSeveralParts) {
  CAssociateLogic one = WithPages(1, 2);
  one.Open();
  EXPECT_EQ(one.RowText(0), "page 1");
  EXPECT_EQ(one.RowText(1), "page 2");
  CAssociateLogic two = WithPages(2, 1);
  two.Open();
  EXPECT_EQ(two.RowText(1), "part 2, page 1");
}

TEST(Associate, ImagePagesAreListedByTheirText) {
  CAssociateLogic logic = WithPages(1, 3);
  logic.Open();
  logic.AddImageFiles({"/scans/three.tif", "/scans/one.tif"});
  std::vector<std::string> texts;
  for (const auto& p : logic.ImagePages()) texts.push_back(p.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"one.tif", "three.tif, p. 1", "three.tif, p. 2", "three.tif, p. 3"}));
  EXPECT_EQ(logic.imageSelection, 0);
  CAssociateLogic twelve = WithPages(1, 1);
  twelve.AddImageFile("/scans/twelve.tif");
  ASSERT_EQ(twelve.ImagePages().size(), 12u);
  EXPECT_EQ(twelve.ImagePages()[1].text, "twelve.tif, p. 10");
  EXPECT_EQ(twelve.ImagePages()[4].text, "twelve.tif, p. 2");
}

TEST(Associate, AssociateFillsTheRowAndMovesOnDisassociateClearsPaths) {
  CAssociateLogic logic = WithPages(1, 2);
  logic.pages[1] = {"/old/page.tif", 1, 1, 0, 1};  // the second page had an image
  logic.Open();
  logic.AddImageFiles({"/scans/three.tif"});
  logic.imageSelection = 1;  // p. 2
  logic.OnAssociate();
  EXPECT_EQ(logic.pages[0].path, "/scans/three.tif");
  EXPECT_EQ(logic.pages[0].imagePage, 2);
  EXPECT_EQ(logic.pages[0].pageCount, 3);
  EXPECT_EQ(CAssociateLogic::AssociationText(logic.pages[0]), "three.tif, p. 2");
  EXPECT_EQ(logic.pageSelection, 1);
  EXPECT_EQ(logic.ImagePages().size(), 2u);
  logic.OnAssociate();
  EXPECT_EQ(logic.pageSelection, -1);  // the last row was filled
  logic.OnDisassociate();
  for (const CImgItem& item : logic.pages) {
    EXPECT_TRUE(item.path.empty());
    EXPECT_EQ(CAssociateLogic::AssociationText(item), "");
  }
  // The caller clears the pages whose count stays above 0: both had or got an image.
  EXPECT_EQ(logic.pages[1].pageCount, 3);
}

TEST(Associate, PdfBecomesATiffNamedFromTheFileNamesLastDot) {
  EXPECT_EQ(CAssociateLogic::TiffPathFor("/a.b/score.v2.pdf"), "/a.b/score.v2.tif");
  EXPECT_EQ(CAssociateLogic::TiffPathFor("/a.b/score"), "/a.b/score.tif");
  CAssociateLogic logic = WithPages(1, 1);
  std::string converted;
  logic.convertPdf = [&](const std::string& pdf, const std::string& tiff, std::string*) {
    converted = tiff;
    return true;
  };
  EXPECT_EQ(logic.AddImageFile("/in.dir/song.PDF"), 1);
  EXPECT_EQ(converted, "/in.dir/song.tif");
  EXPECT_EQ(logic.ImagePages()[0].item.path, "/in.dir/song.tif");
}

TEST(Associate, FilesWithoutPagesAddNothingAndSaySo) {
  const fs::path dir = fs::temp_directory_path() / "associate";
  fs::create_directories(dir);
  const std::string text = (dir / "notes.tif").string();
  std::ofstream(text) << "not an image at all\n";
  const std::string pdf = (dir / "broken.pdf").string();
  std::ofstream(pdf) << "%PDF-1.4\nbroken";
  CAssociateLogic logic;
  logic.pages.push_back({"", 0, 0, 0, 0});
  std::vector<std::string> messages;
  logic.showMessage = [&](const std::string& m) { messages.push_back(m); };
  logic.Open();
  EXPECT_EQ(logic.AddImageFiles({text, pdf}), 0);
  EXPECT_TRUE(logic.ImagePages().empty());
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].find(text), std::string::npos);
  EXPECT_NE(messages[1].find(pdf), std::string::npos);
  // A real page of the corpus.
  const std::string page = std::string(CANTORELLE_CORPUS_PAGES_DIR) + "/pages/lp-61a-Lyrics-p1.tif";
  ASSERT_TRUE(fs::exists(page));
  EXPECT_EQ(logic.AddImageFile(page), 1);
  EXPECT_EQ(logic.ImagePages()[0].text, "lp-61a-Lyrics-p1.tif");
}

TEST(Associate, TheWindowShowsRowsAndImagePages) {
  CAssociateLogic logic = WithPages(2, 1);
  CAssociateDlg dialog(logic, false);
  auto* rows = dialog.findChild<QTreeWidget*>("1121");
  auto* images = dialog.findChild<QListWidget*>("1120");
  ASSERT_TRUE(rows && images);
  EXPECT_EQ(rows->topLevelItem(1)->text(0), "part 2, page 1");
  dialog.LoadImages({"/scans/three.tif"});
  EXPECT_EQ(images->count(), 3);
  dialog.findChild<QPushButton*>("1025")->click();
  EXPECT_EQ(rows->topLevelItem(0)->text(1), "three.tif, p. 1");
  EXPECT_EQ(rows->currentItem(), rows->topLevelItem(1));
  EXPECT_EQ(images->count(), 2);
}

namespace {

// Qt's own measure of a list's column: the text with its margins fits the column, and the
// column lies inside the list's visible area.
void ExpectWhole(const QTreeWidget& rows, int column) {
  const int needed = static_cast<const QAbstractItemView&>(rows).sizeHintForColumn(column);
  EXPECT_LE(needed, rows.header()->sectionSize(column));
  EXPECT_LE(rows.header()->sectionPosition(column) + needed, rows.viewport()->width());
}

}  // namespace

// Scanned pages are named by what they hold: the names stand whole in both lists, the page
// rows' image column and the image pages, at the default font; the dialog widens for them
// within the screen (the test platform's screen is 800 pixels wide).
TEST(Associate, ImageNamesStandWholeInBothLists) {
  CAssociateLogic logic = WithPages(1, 2);
  CAssociateDlg dialog(logic, false);
  auto* rows = dialog.findChild<QTreeWidget*>("1121");
  auto* images = dialog.findChild<QListWidget*>("1120");
  ASSERT_TRUE(rows && images);
  dialog.LoadImages({"/scans/Gymnopedie-1.tif", "/scans/Gnossienne-3-three.tif"});
  ASSERT_EQ(images->count(), 4);
  images->setCurrentRow(0);
  dialog.findChild<QPushButton*>("1025")->click();
  ASSERT_EQ(rows->topLevelItem(0)->text(1), "Gnossienne-3-three.tif, p. 1");
  dialog.show();
  QCoreApplication::processEvents();
  ExpectWhole(*rows, 1);
  EXPECT_LE(rows->header()->sectionSizeHint(1), rows->header()->sectionSize(1)) << "the column's title is whole";
  EXPECT_LE(images->sizeHintForColumn(0), images->viewport()->width());
  const QScreen* screen = dialog.screen();
  ASSERT_NE(screen, nullptr);
  EXPECT_LE(dialog.frameGeometry().width(), screen->availableGeometry().width());
  // Grown while it stands at the screen's right edge, it stays on the screen.
  dialog.move(screen->availableGeometry().right() - dialog.frameGeometry().width(), 0);
  dialog.LoadImages({"/scans/Gnossienne-3-and-Gymnopedie-1-p1.tif"});
  QCoreApplication::processEvents();
  EXPECT_LE(dialog.frameGeometry().right(), screen->availableGeometry().right());
}
