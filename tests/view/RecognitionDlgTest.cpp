// The "Begin Recognition" dialog's logic on real image files: pages listed in order, PDF files
// converted beside themselves, score parts grouped, the list handed over, bad files refused,
// options kept, Save As into one multi-page TIFF file.
#include <gtest/gtest.h>

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/framework/MessageBox.h"
#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "image/ImageFile.h"
#include "image/ImageLib.h"
#include "image/PdfConvert.h"
#include "support/TestEnv.h"
#include "view/RecogItem.h"
#include "view/RecognitionDlg.h"
#include "view/RecognizeCommand.h"

namespace {

namespace fs = std::filesystem;
using cant::view::CRecognitionDlg;
using cant::view::CRecogItem;
using cant::view::RecognitionQueue;

// Answers every question of the settings set-up with nothing or zero, so the option defaults
// checked below do not depend on the templates or plug-ins of the machine.
class Sources : public IAppSettingsSources {
 public:
  std::array<uint8_t, 4> PdfPrinterBytes() const override { return {}; }
  std::vector<std::string> InstrumentTemplateNames() const override { return {}; }
  DWORD BuiltInKeyOfNote(int) const override { return 0; }
  std::string VstPluginList() const override { return {}; }
  void DefineSharedDocumentPreferences(IPropertiesOwner&) const override {}
};

// A TIFF file of `pages` white 1-bit pages at 300 dpi, each with a black bar as wide as its number.
void WriteTiff(const fs::path& path, int pages) {
  // The buffers belong to this function. They must live until the save has read them all, and are
  // freed only after it.
  std::vector<cant::ImageBuffer*> images;
  for (int p = 0; p < pages; ++p) {
    cant::ImageBuffer* image = cant::ImageCreateBilevel(120, 100);
    cant::ImageSetXDpi(image, 300);
    cant::ImageSetYDpi(image, 300);
    // Rows hold eight pixels to a byte with the leftmost in the highest bit, so pixel 10 is bit
    // 0x20 of byte 1. Page p gets a bar of 10 * (p + 1) pixels, which fits the 120-pixel width for
    // up to twelve pages.
    for (int y = 10; y < 20; ++y)
      for (int x = 0; x < 10 * (p + 1); ++x) cant::ImageGetRow(image, y)[x / 8] |= uint8_t(0x80 >> (x % 8));
    images.push_back(image);
  }
  ASSERT_EQ(cant::ImageSaveArray(path.string().c_str(), images.data(), pages, 40), 0);
  for (cant::ImageBuffer* image : images) cant::ImageFree(image);
}

void WritePdf(const fs::path& path, int pages) {
  QPdfWriter writer(QString::fromStdString(path.string()));
  writer.setPageSize(QPageSize(QPageSize::A6));
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setResolution(72);
  // Declared after the writer and so destroyed before it, which ends the painting and leaves a
  // finished file when the function returns.
  QPainter painter(&writer);
  for (int i = 0; i < pages; ++i) {
    // The writer starts with a first page of its own, so a new one is asked for only from the
    // second on. Calling this every time would put a blank page in front.
    if (i) writer.newPage();
    painter.fillRect(QRect(20, 20, 40 * (i + 1), 30), Qt::black);
  }
}

// A file that cannot be read gives -1, which no expected page count equals.
int PageCount(const fs::path& path) {
  int count = 0;
  return cant::ImageFileCountPages(path.string().c_str(), &count) == 0 ? count : -1;
}

class RecognitionDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cant::test::UseFreshProfile();
    DefineInternalSettings(settings_, Sources());
    // The settings become the application's before any test builds a dialog, so the options the
    // dialog reads and writes are the ones the tests look at in settings_.
    cant::SetAppProperties(&settings_);
    dir_ = cant::test::MakeTempDir("recognition-dlg");
    // No box is ever shown: each request is kept for the test to inspect and answered with
    // answer_, which is No unless a test changes it.
    cant::fw::SetMessageBoxHook([this](const cant::fw::MessageBoxRequest& r) {
      boxes_.push_back(r);
      return cant::fw::MessageBoxAnswer{answer_, false, true};
    });
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture, so it must be gone before the fixture is.
    cant::fw::SetMessageBoxHook(nullptr);
    cant::SetAppProperties(nullptr);
    std::error_code ec;
    // The error_code form does not throw, so a folder that cannot be deleted does not fail a test.
    fs::remove_all(dir_, ec);
  }
  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  // The paths and pages the dialog handed over, a score part as its name alone.
  static std::vector<std::string> HandedOver(const RecognitionQueue& queue) {
    std::vector<std::string> out;
    for (const auto& page : queue.pages) {
      const auto* item = dynamic_cast<const CRecogItem*>(page.item.get());
      const std::string name = fs::path(page.path).filename().string();
      // For a score part the path field carries the part's name. An item that is not a CRecogItem
      // is shown as page 0, which cannot pass for a real page, as those count from 1.
      out.push_back(item && item->IsScorePart() ? "part " + page.path : name + " " + std::to_string(item ? item->PageNumber() : 0));
    }
    return out;
  }

  IPropertiesOwner settings_;
  fs::path dir_;
  std::vector<cant::fw::MessageBoxRequest> boxes_;
  int answer_ = cant::fw::IDNO;
};

TEST_F(RecognitionDlgTest, FilesListTheirPagesInOrderAndAPdfFileBecomesATiffFileBesideIt) {
  WriteTiff(dir_ / "b.tif", 1);
  WritePdf(dir_ / "scan.pdf", 3);
  WriteTiff(dir_ / "a.tif", 1);
  RecognitionQueue queue;
  CRecognitionDlg dlg(queue);
  dlg.Open();
  // The files are added out of order, so the sorted list below is the dialog's own doing. A file
  // of one page is listed by its bare name; only files with several pages get a page number.
  EXPECT_EQ(dlg.AddImageFile(P("b.tif")), 1);
  EXPECT_EQ(dlg.AddImageFile(P("scan.pdf")), 3);
  EXPECT_EQ(dlg.AddImageFile(P("a.tif")), 1);
  EXPECT_EQ(dlg.Texts(), (std::vector<std::string>{"a.tif", "b.tif", "scan.tif p  1", "scan.tif p  2", "scan.tif p  3"}));
  EXPECT_EQ(PageCount(dir_ / "scan.tif"), 3);
  // Entries 2 to 4 are pages 1 to 3 of the converted file. They point at the TIFF file and no
  // longer at the PDF file they were added from.
  for (int i = 2; i < 5; ++i) {
    EXPECT_EQ(dlg.GetEntry(i).item->GetPath(), P("scan.tif"));
    EXPECT_EQ(dlg.GetEntry(i).item->PageNumber(), unsigned(i - 1));
  }
  // The question about the image editor came once (answered No, box not ticked: asked again
  // next time).
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "Open in Image Editor");
  EXPECT_TRUE(settings_.GetBool(545));
}

TEST_F(RecognitionDlgTest, GroupsAndPagesAreHandedOverInListOrder) {
  for (const char* name : {"a.tif", "b.tif", "c.tif", "x.tif", "y.tif"}) WriteTiff(dir_ / name, 1);
  struct Case {
    const char* name;
    std::vector<const char*> files;
    std::vector<std::pair<std::set<int>, const char*>> groups;  // selections grouped in turn
    std::vector<std::string> entries;
    bool canStart;
    std::vector<std::string> handedOver;
  };
  // Pages without a group still go out under one part, named after the first file without its
  // extension. In the second case the first grouping leaves "PART: A" and c.tif, so c.tif is entry
  // 1 when B is made. In the third, x.tif stays loose beside a part: recognition cannot start and
  // the queue stays empty.
  const std::vector<Case> cases = {
      {"pages only", {"x.tif", "y.tif"}, {}, {"x.tif", "y.tif"}, true, {"part x", "x.tif 1", "y.tif 1"}},
      {"two parts", {"a.tif", "b.tif", "c.tif"}, {{{0, 1}, "A"}, {{1}, "B"}}, {"PART: A", "PART: B"}, true,
       {"part A", "a.tif 1", "b.tif 1", "part B", "c.tif 1"}},
      {"a part where its first page stood", {"x.tif", "a.tif", "b.tif"}, {{{0, 1}, nullptr}}, {"PART: a", "x.tif"},
       false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecognitionQueue queue;
    CRecognitionDlg dlg(queue);
    std::vector<std::string> presets;
    // Called once for each grouping. The preset is recorded first, so presets.size() - 1 is the
    // index of the group being made. A null name leaves the preset as it is, like a user who just
    // presses OK.
    dlg.services.askPartName = [&](std::string& name) {
      presets.push_back(name);
      const char* given = c.groups[presets.size() - 1].second;
      if (given) name = given;
      return true;
    };
    dlg.Open();
    for (const char* f : c.files) dlg.AddImageFile(P(f));
    for (const auto& [selection, name] : c.groups) {
      dlg.SetSelection(selection);
      EXPECT_TRUE(dlg.UpdateButtons().group);
      EXPECT_TRUE(dlg.Group());
    }
    EXPECT_EQ(dlg.Texts(), c.entries);
    EXPECT_EQ(dlg.UpdateButtons().begin, c.canStart);
    EXPECT_EQ(dlg.BeginRecognition(), c.canStart);
    EXPECT_EQ(HandedOver(queue), c.handedOver);
    // The first selection starts with a.tif in both grouped cases, so the proposed name is "a".
    if (!c.groups.empty()) EXPECT_EQ(presets.front(), "a");
  }
}

TEST_F(RecognitionDlgTest, ButtonsFollowTheSelection) {
  for (const char* name : {"a.tif", "b.tif", "c.tif"}) WriteTiff(dir_ / name, 1);
  RecognitionQueue queue;
  CRecognitionDlg dlg(queue);
  dlg.Open();
  // Save As depends on the list and not on the selection: it is off while the list is empty, and
  // on in each case below, even with nothing selected.
  EXPECT_FALSE(dlg.UpdateButtons().saveAs);
  for (const char* f : {"a.tif", "b.tif", "c.tif"}) dlg.AddImageFile(P(f));
  struct Case {
    std::set<int> selection;
    bool remove, up, down, group;
  };
  // An entry at the top cannot move up and one at the bottom cannot move down; for a selection of
  // several, reaching either end is enough to block that direction. Grouping needs just one entry.
  for (const Case& c : {Case{{}, false, false, false, false}, Case{{0}, true, false, true, true},
                        Case{{1, 2}, true, true, false, true}}) {
    dlg.SetSelection(c.selection);
    const CRecognitionDlg::Buttons b = dlg.UpdateButtons();
    EXPECT_EQ(std::vector<bool>({b.remove, b.moveUp, b.moveDown, b.group, b.saveAs}),
              std::vector<bool>({c.remove, c.up, c.down, c.group, true}));
  }
  dlg.SetSelection({1, 2});
  // The two entries move as a block past a.tif, and the selection goes with them from 1 and 2 to 0
  // and 1, so pressing the button again would act on the same pages.
  dlg.MoveUp();
  EXPECT_EQ(dlg.Texts(), (std::vector<std::string>{"b.tif", "c.tif", "a.tif"}));
  EXPECT_EQ(dlg.GetSelection(), (std::set<int>{0, 1}));
  dlg.SetSelection({2});
  dlg.Remove();
  EXPECT_EQ(dlg.Texts(), (std::vector<std::string>{"b.tif", "c.tif"}));
  EXPECT_EQ(dlg.GetSelection(), (std::set<int>{1}));  // the last entry, the removed one's place being past it
}

// A PDF longer than an image window holds lists the pages the window would hold, and the
// converter's note says how many were left out.
TEST_F(RecognitionDlgTest, APdfOfMorePagesThanAWindowHoldsListsItsFirstPages) {
  // Errors and notes go into one list, so the single comparison at the end also proves that no
  // error was reported.
  struct NoteUi : cant::IPdfConvertUi {
    std::vector<std::string> notes;
    bool AskExistingTiff(cant::CPdfToTiffFileExistDlg&) override { return false; }
    void BeginProgress(const cant::CPDFtoTIFFDlg&) override {}
    void EndProgress() override {}
    void ShowError(uint32_t id, const std::string&) override { notes.push_back("error " + std::to_string(id)); }
    void ShowNote(const std::string& text) override { notes.push_back(text); }
  } ui;
  {
    QPdfWriter writer(QString::fromStdString(P("long.pdf")));
    writer.setPageSize(QPageSize(QPageSize::A10));
    writer.setResolution(72);
    QPainter painter(&writer);
    // Counts from 1 because the writer already has its first page: 39 more make 40. The enclosing
    // block closes the file before the dialog reads it.
    for (int i = 1; i < 40; ++i) writer.newPage();
  }
  RecognitionQueue queue;
  CRecognitionDlg dlg(queue);
  dlg.Open();
  // The converter is given a pointer to a local object, so it is installed just for this call and
  // taken away again before ui goes out of scope.
  cant::SetPdfConvertUi(&ui);
  const int added = dlg.AddImageFile(P("long.pdf"));
  cant::SetPdfConvertUi(nullptr);
  EXPECT_EQ(added, cant::kPdfMaxConvertedPages);
  ASSERT_EQ(dlg.Texts().size(), size_t(cant::kPdfMaxConvertedPages));
  EXPECT_EQ(dlg.Texts().back(), "long.tif p 32");
  EXPECT_EQ(PageCount(dir_ / "long.tif"), cant::kPdfMaxConvertedPages);
  EXPECT_EQ(ui.notes, std::vector<std::string>{
                          "long.pdf has 40 pages; an image window holds at most 32, so only the first 32 were converted."});
}

TEST_F(RecognitionDlgTest, BadFilesAreReportedAndAddNothingWhileTheOthersAreAdded) {
  WriteTiff(dir_ / "good.tif", 2);
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the dialog opens the file.
  std::ofstream(dir_ / "notes.tif") << "not an image";
  WritePdf(dir_ / "broken.pdf", 1);
  RecognitionQueue queue;
  CRecognitionDlg dlg(queue);
  dlg.services.convertPdf = [](const std::string&, const std::string&) { return false; };
  dlg.Open();
  EXPECT_EQ(dlg.AddImageFile(P("notes.tif")), 0);
  EXPECT_EQ(dlg.AddImageFile(P("broken.pdf")), 0);
  EXPECT_EQ(dlg.AddImageFile(P("missing.tif")), 0);
  EXPECT_EQ(dlg.AddImageFile(P("good.tif")), 2);
  EXPECT_EQ(dlg.Texts(), (std::vector<std::string>{"good.tif p  1", "good.tif p  2"}));
  // The converter reports its own failure; the two unreadable files are named in their boxes.
  ASSERT_EQ(boxes_.size(), 2u);
  // Each box says what is wrong with its file, in the reader's words.
  EXPECT_EQ(boxes_[0].text, cant::LoadString(63041) + "\n\n" + P("notes.tif") + ": it is not a TIFF or BMP file");
  // Compares only the beginning, because the reason after the last colon is left open here.
  EXPECT_EQ(boxes_[1].text.rfind(cant::LoadString(63041) + "\n\n" + P("missing.tif") + ": it cannot be opened: ", 0), 0u)
      << boxes_[1].text;
  EXPECT_EQ(boxes_[0].caption, P("notes.tif"));
  EXPECT_EQ(boxes_[1].caption, P("missing.tif"));
  EXPECT_FALSE(fs::exists(dir_ / "broken.tif"));
}

TEST_F(RecognitionDlgTest, OptionsAreKeptOnCancelAndTheFretboardEntryFollowsItsSetting) {
  RecognitionQueue queue;
  {
    CRecognitionDlg dlg(queue);
    dlg.Open();
    EXPECT_EQ(dlg.GetOption(CRecognitionDlg::kText), 1);
    EXPECT_EQ(dlg.GetOption(CRecognitionDlg::kJoinVoices), 1);
    EXPECT_EQ(dlg.GetOption(CRecognitionDlg::kFretboardStrings), 2);  // "6"
    EXPECT_TRUE(dlg.UpdateButtons().textOptions);
    dlg.SetOption(CRecognitionDlg::kText, 0);
    dlg.SetOption(CRecognitionDlg::kPartLinking, 1);
    // The option is the position in the list, not the number of strings: entry 2 reads "6" and
    // entry 4 reads "4". The setting stores the position.
    dlg.SetOption(CRecognitionDlg::kFretboardStrings, 4);  // "4"
    EXPECT_FALSE(dlg.UpdateButtons().textOptions);
    // Cancel drops the recognition but not the options: all three changes are found in the
    // settings afterwards, while the queue stays empty.
    dlg.Cancel();
  }
  EXPECT_FALSE(settings_.GetBool(515));
  EXPECT_EQ(settings_.GetInt(524), 1);
  EXPECT_EQ(settings_.GetInt(513), 4);
  // 0 in this setting means that fretboards are off. Closing the dialog must leave the 0 alone;
  // writing back a list position would turn them on.
  settings_.SetInt(513, 0);
  CRecognitionDlg dlg(queue);
  dlg.Open();
  EXPECT_FALSE(dlg.IsFretboardEnabled());
  dlg.Cancel();
  EXPECT_EQ(settings_.GetInt(513), 0);
  EXPECT_TRUE(queue.pages.empty());
}

TEST_F(RecognitionDlgTest, SaveAsWritesEveryPageIntoOneFileThatReplacesTheTargetOnlyWhenComplete) {
  WriteTiff(dir_ / "a.tif", 1);
  WriteTiff(dir_ / "b.tif", 2);
  RecognitionQueue queue;
  CRecognitionDlg dlg(queue);
  std::vector<std::string> recent;
  dlg.services.addRecentFile = [&](const std::string& path) { recent.push_back(path); };
  dlg.Open();
  dlg.AddImageFile(P("a.tif"));
  dlg.AddImageFile(P("b.tif"));
  // Onto a file of the list itself, CCITT G4.
  ASSERT_TRUE(dlg.SaveAs(P("a.tif"), 2));
  EXPECT_EQ(PageCount(dir_ / "a.tif"), 3);
  EXPECT_EQ(dlg.Texts(), (std::vector<std::string>{"a.tif p  1", "a.tif p  2", "a.tif p  3"}));
  EXPECT_EQ(recent, std::vector<std::string>{P("a.tif")});
  // A name without an extension gets one; nothing temporary is left.
  ASSERT_TRUE(dlg.SaveAs(P("all"), 1));
  EXPECT_EQ(PageCount(dir_ / "all.TIF"), 3);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir_)) files.push_back(e.path().filename().string());
  // A directory iterator gives names in no fixed order, so they are sorted before the comparison.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"a.tif", "all.TIF", "b.tif"}));
  // A folder that does not exist: reported, the list and the files stay.
  boxes_.clear();
  // The boxes were cleared just above, so the one counted belongs to this save. The three entries
  // show that a failed save does not touch the list.
  EXPECT_FALSE(dlg.SaveAs(P("no/such/folder/x.tif"), 2));
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(dlg.GetCount(), 3);
}

TEST_F(RecognitionDlgTest, ThePendingImageFileIsAddedWhenTheDialogOpens) {
  WriteTiff(dir_ / "page.tif", 1);
  // The pending file is global state that has to be set before Open. Opening uses it up, so a
  // dialog opened later would not add the same file again.
  cant::view::SetPendingImageFile(P("page.tif"));
  RecognitionQueue queue;
  CRecognitionDlg dlg(queue);
  dlg.Open();
  EXPECT_EQ(dlg.Texts(), std::vector<std::string>{"page.tif"});
  EXPECT_TRUE(cant::view::GetPendingImageFile().empty());
}

}  // namespace
