#include "score/tree/PartPageImages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "base/RuzStream.h"
#include "PartPageImagesTestFiles.h"

namespace {

using tree_test::WriteBilevelTiff;

// The decoded pages' memory budget of the lists, set for a test and given back after it.
struct ScopedMemoryBudget {
  explicit ScopedMemoryBudget(int64_t bytes) : old(CPartPageImageList::SetMemoryBudget(bytes)) {}
  ~ScopedMemoryBudget() { CPartPageImageList::SetMemoryBudget(old); }
  ScopedMemoryBudget(const ScopedMemoryBudget&) = delete;
  ScopedMemoryBudget& operator=(const ScopedMemoryBudget&) = delete;
  int64_t old;
};

class PartPageImages : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
  std::string Path(const std::string& name) const { return m_dir.path().toStdString() + "/" + name; }
  std::string Folder() const { return m_dir.path().toStdString() + "/"; }
  PageImageSearch Search(const std::string& scoreName) const { return {Folder(), Path(scoreName)}; }

  QTemporaryDir m_dir;
};

TEST_F(PartPageImages, SettingASlotGrowsTheList) {
  CPartPageImageList list;
  EXPECT_TRUE(list.Set(5, "", 0, {}));
  EXPECT_EQ(list.GetCount(), 6);
  std::string name;
  int32_t page = 0;
  for (int slot = 0; slot < 6; ++slot) EXPECT_FALSE(list.Get(slot, name, page)) << slot;
  EXPECT_FALSE(list.Get(-1, name, page));
  EXPECT_FALSE(list.Get(6, name, page));
  EXPECT_TRUE(list.AllLoaded());
}

TEST_F(PartPageImages, LoadsTheNamedPageOfAMultiPageTiff) {
  ASSERT_TRUE(WriteBilevelTiff(Path("Book.tif"), 3, 200, 300, 300));
  CPartPageImageList list;
  EXPECT_TRUE(list.Set(0, Path("Book.tif"), 2, {}));
  const CPartPageImage* image = list.GetImage(0);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->IsLoaded());
  EXPECT_EQ(image->GetPageCount(), 3);
  EXPECT_EQ(image->GetWidth(), 200);
  EXPECT_EQ(image->GetHeight(), 300);
  EXPECT_NEAR(image->GetResolution(), 300.0, 0.01);
  // Page 2 has a black bar three rows high; ink is black in the loaded image.
  EXPECT_EQ(image->GetImage().pixel(5, 2), qRgb(0, 0, 0));
  EXPECT_EQ(image->GetImage().pixel(5, 3), qRgb(255, 255, 255));
  EXPECT_TRUE(list.AllLoaded());
}

TEST_F(PartPageImages, APageIndexEqualToThePageCountFails) {
  ASSERT_TRUE(WriteBilevelTiff(Path("Two.tif"), 2, 64, 64, 300));
  CPartPageImageList list;
  EXPECT_FALSE(list.Set(0, Path("Two.tif"), 2, {}));
  ASSERT_NE(list.GetImage(0), nullptr);  // the unloaded image stays in its slot
  EXPECT_FALSE(list.GetImage(0)->IsLoaded());
  EXPECT_EQ(list.GetImage(0)->GetPageCount(), 2);
  EXPECT_FALSE(list.AllLoaded());
}

TEST_F(PartPageImages, AMovedImageIsFoundInTheScoresFolderByItsFileName) {
  ASSERT_TRUE(WriteBilevelTiff(Path("scan7.tif"), 1, 64, 64, 300));
  for (const std::string stored : {"/elsewhere/scans/scan7.tif", "C:\\Scans\\scan7.tif"}) {
    CPartPageImageList list;
    EXPECT_TRUE(list.Set(0, stored, 0, Search("Piece.ruz"))) << stored;
    std::string name;
    int32_t page = -1;
    ASSERT_TRUE(list.Get(0, name, page));
    EXPECT_EQ(name, Path("scan7.tif"));
    EXPECT_EQ(page, 0);
  }
  // Without a folder nothing else is tried.
  CPartPageImageList list;
  EXPECT_FALSE(list.Set(0, "/elsewhere/scans/scan7.tif", 0, {}));
}

TEST_F(PartPageImages, CompanionImagesMatchTheScoreTitle) {
  for (const char* name : {"song.tif", "Song.TIF", "Song.alt.tif", "Song.txt", "Other.tif"})
    ASSERT_TRUE(WriteBilevelTiff(Path(name), 1, 32, 32, 300)) << name;
  // Name order: "Song.TIF" before "Song.alt.tif"; "song.tif" never matches.
  EXPECT_EQ(FindCompanionImage(Folder(), Path("Song.ruz")), Path("Song.TIF"));
  ::unlink(Path("Song.TIF").c_str());
  EXPECT_EQ(FindCompanionImage(Folder(), Path("Song.ruz")), Path("Song.alt.tif"));
  ::unlink(Path("Song.alt.tif").c_str());
  EXPECT_EQ(FindCompanionImage(Folder(), Path("Song.ruz")), "");
  EXPECT_EQ(FindCompanionImage("", Path("Song.ruz")), "");

  ASSERT_TRUE(WriteBilevelTiff(Path("Song.tiff"), 1, 32, 32, 300));
  CPartPageImageList list;
  EXPECT_TRUE(list.Set(0, "/gone/missing.tif", 0, Search("Song.ruz")));
  std::string stored;
  int32_t page = 0;
  ASSERT_TRUE(list.Get(0, stored, page));
  EXPECT_EQ(stored, Path("Song.tiff"));
}

TEST_F(PartPageImages, OnlyRegularFilesAreOpened) {
  ASSERT_EQ(::mkfifo(Path("pipe.tif").c_str(), 0600), 0);
  CPartPageImageList list;
  EXPECT_FALSE(list.Set(0, Path("pipe.tif"), 0, {}));  // returns at once: nothing waits on the FIFO
  EXPECT_FALSE(list.Set(1, "/dev/zero", 0, {}));
  EXPECT_FALSE(list.Set(2, Folder(), 0, {}));  // a folder
  // A damaged file is refused too.
  FILE* file = std::fopen(Path("bad.tif").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("II*\0garbage", file);
  std::fclose(file);
  EXPECT_FALSE(list.Set(3, Path("bad.tif"), 0, {}));
}

TEST_F(PartPageImages, ReadsBmpPagesAndConvertsThemToOneBit) {
  ASSERT_TRUE(tree_test::WriteGreyBmp(Path("page.bmp"), 40, 20, 150));
  CPartPageImageList list;
  EXPECT_TRUE(list.Set(0, Path("page.bmp"), 0, {}));
  const CPartPageImage* image = list.GetImage(0);
  ASSERT_TRUE(image && image->IsLoaded());
  EXPECT_EQ(image->GetImage().format(), QImage::Format_Mono);
  EXPECT_EQ(image->GetImage().pixel(3, 0), qRgb(0, 0, 0));
  EXPECT_EQ(image->GetImage().pixel(3, 1), qRgb(255, 255, 255));
  EXPECT_NEAR(image->GetResolution(), 150.0, 0.1);
  EXPECT_FALSE(list.Set(1, Path("page.bmp"), 1, {}));  // a BMP file has one page
}

TEST_F(PartPageImages, WritesAndReadsTheList) {
  ASSERT_TRUE(WriteBilevelTiff(Path("A.tif"), 2, 32, 32, 300));
  CPartPageImageList list;
  list.Set(0, Path("A.tif"), 1, {});
  list.Set(2, Path("A.tif"), 0, {});
  list.Set(3, Path("A.tif"), 0, {});
  list.Set(3, "", 0, {});  // an empty name deletes the image
  EXPECT_EQ(list.GetCount(), 4);
  RuzStreamWriter writer;
  list.Write(writer);
  RuzStreamReader bytes(writer.Data(), writer.Length());
  EXPECT_EQ(bytes.ReadU16(), 4);
  EXPECT_EQ(bytes.ReadStdString(), Path("A.tif"));
  EXPECT_EQ(bytes.ReadU16(), 1);
  EXPECT_EQ(bytes.ReadStdString(), "");
  EXPECT_EQ(bytes.ReadU16(), 0);
  bytes.Seek(0);

  CPartPageImageList read;
  read.Read(bytes);
  EXPECT_FALSE(bytes.Failed());
  std::string name;
  int32_t page = 0;
  ASSERT_TRUE(read.Get(0, name, page));
  EXPECT_EQ(page, 1);
  EXPECT_FALSE(read.Get(1, name, page));
  ASSERT_TRUE(read.Get(2, name, page));
  EXPECT_TRUE(read.AllLoaded());

  std::vector<CPartPageImageList::AssociationRow> rows;
  read.FillAssociationRows(rows, 7);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].pageNumber, 2);
  EXPECT_EQ(rows[0].pageCount, 2);
  EXPECT_EQ(rows[1].fileName, "");
  EXPECT_EQ(rows[1].pageNumber, 0);
  EXPECT_EQ(rows[1].part, 7);
  EXPECT_EQ(rows[1].slot, 1);
}

int OpenFileCount() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) (void)entry, ++n;
  return n;
}

TEST_F(PartPageImages, ReadingManySlotsOfOneFileLeavesNoFileOpen) {
  ASSERT_TRUE(WriteBilevelTiff(Path("Book.tif"), 4, 64, 64, 300));
  RuzStreamWriter writer;
  writer.WriteU16(5);
  for (int page : {0, 1, 2, 3, 1}) {  // in order, then back
    writer.WriteStdString(Path("Book.tif"));
    writer.WriteU16(static_cast<uint16_t>(page));
  }
  const int before = OpenFileCount();
  RuzStreamReader reader(writer.Data(), writer.Length());
  CPartPageImageList list;
  list.Read(reader);
  EXPECT_EQ(OpenFileCount(), before);
  ASSERT_EQ(list.GetCount(), 5);
  EXPECT_TRUE(list.AllLoaded());
  for (int slot = 0; slot < 5; ++slot) {
    const int page = slot == 4 ? 1 : slot;
    // Page p has a bar p + 1 rows high.
    EXPECT_EQ(list.GetImage(slot)->GetImage().pixel(30, page), qRgb(0, 0, 0)) << slot;
    EXPECT_EQ(list.GetImage(slot)->GetImage().pixel(30, page + 1), qRgb(255, 255, 255)) << slot;
  }
  // The file changes between two reads: the second read sees the new file.
  ASSERT_TRUE(WriteBilevelTiff(Path("Book.tif"), 2, 64, 64, 300));
  RuzStreamReader again(writer.Data(), writer.Length());
  CPartPageImageList second;
  second.Read(again);
  EXPECT_FALSE(second.AllLoaded());
  EXPECT_TRUE(second.GetImage(1)->IsLoaded());
  EXPECT_FALSE(second.GetImage(2)->IsLoaded());
  EXPECT_EQ(second.GetImage(2)->GetPageCount(), 2);
}

// A list that names the same pages over and over decodes each page once: the slots share
// its pixels, so such a list costs the memory of its distinct pages. Slots naming a missing
// file stay unloaded each.
TEST_F(PartPageImages, APageNamedInManySlotsIsDecodedOnce) {
  ASSERT_TRUE(WriteBilevelTiff(Path("Book.tif"), 2, 640, 800, 300));
  RuzStreamWriter writer;
  constexpr int kSlots = 100;
  writer.WriteU16(kSlots);
  for (int slot = 0; slot < kSlots; ++slot) {
    writer.WriteStdString(slot % 10 == 9 ? Path("Gone.tif") : Path("Book.tif"));
    writer.WriteU16(static_cast<uint16_t>(slot % 10 == 5 ? 1 : 0));
  }
  RuzStreamReader reader(writer.Data(), writer.Length());
  CPartPageImageList list;
  list.Read(reader);
  ASSERT_EQ(list.GetCount(), kSlots);
  const uchar* first = list.GetImage(0)->GetImage().constBits();
  const uchar* second = list.GetImage(5)->GetImage().constBits();
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  for (int slot = 0; slot < kSlots; ++slot) {
    const CPartPageImage* image = list.GetImage(slot);
    ASSERT_NE(image, nullptr) << slot;
    if (slot % 10 == 9) {
      EXPECT_FALSE(image->IsLoaded()) << slot;
      continue;
    }
    EXPECT_TRUE(image->IsLoaded()) << slot;
    EXPECT_EQ(image->GetPageIndex(), slot % 10 == 5 ? 1 : 0) << slot;
    EXPECT_EQ(image->GetPageCount(), 2) << slot;
    EXPECT_EQ(image->GetImage().constBits(), slot % 10 == 5 ? second : first) << slot;
  }
  EXPECT_FALSE(list.AllLoaded());
  // Written back, the list names every slot as it was read.
  RuzStreamWriter out;
  list.Write(out);
  ASSERT_EQ(out.Length(), writer.Length());
  EXPECT_EQ(std::memcmp(out.Data(), writer.Data(), writer.Length()), 0);
}

// Names that lead to one file share one decode of each of its pages: folders that do not exist
// (each name finds the file beside the score), the file's own path, a link to it, and names
// of missing files that find it as the image named like the score. The stored names keep
// telling what each slot found.
TEST_F(PartPageImages, NamesLeadingToOneFileShareItsDecodedPages) {
  ASSERT_TRUE(WriteBilevelTiff(Path("Pages.tif"), 2, 640, 800, 300));
  ASSERT_EQ(::symlink(Path("Pages.tif").c_str(), Path("Link.tif").c_str()), 0);
  ASSERT_EQ(::symlink(Path("Pages.tif").c_str(), Path("Book.tif").c_str()), 0);  // the companion
  struct Slot {
    std::string name;
    uint16_t page;
    std::string stored;  // the name after the read
  };
  std::vector<Slot> slots;
  for (int i = 0; i < 20; ++i) slots.push_back({std::to_string(i) + "/Pages.tif", uint16_t(i % 2), Path("Pages.tif")});
  slots.push_back({Path("Pages.tif"), 0, Path("Pages.tif")});
  slots.push_back({Folder() + "./Pages.tif", 1, Folder() + "./Pages.tif"});
  slots.push_back({Path("Link.tif"), 0, Path("Link.tif")});
  slots.push_back({"/gone/Missing.tif", 1, Path("Book.tif")});
  RuzStreamWriter writer;
  writer.WriteU16(static_cast<uint16_t>(slots.size()));
  for (const Slot& slot : slots) {
    writer.WriteStdString(slot.name);
    writer.WriteU16(slot.page);
  }
  // Read as the part list of a score file in that folder.
  const std::string scorePath = Path("Book.ruz");
  {
    std::FILE* file = std::fopen(scorePath.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(writer.Data(), 1, writer.Length(), file);
    std::fclose(file);
  }
  RuzStreamReader reader(scorePath);
  ASSERT_TRUE(reader.LoadFile());
  CPartPageImageList list;
  list.Read(reader);
  ASSERT_EQ(list.GetCount(), static_cast<int32_t>(slots.size()));
  EXPECT_TRUE(list.AllLoaded());
  const uchar* bits[2] = {list.GetImage(0)->GetImage().constBits(), list.GetImage(1)->GetImage().constBits()};
  ASSERT_NE(bits[0], nullptr);
  ASSERT_NE(bits[1], nullptr);
  EXPECT_NE(bits[0], bits[1]);
  for (size_t i = 0; i < slots.size(); ++i) {
    const CPartPageImage* image = list.GetImage(static_cast<int32_t>(i));
    ASSERT_NE(image, nullptr) << i;
    EXPECT_TRUE(image->IsLoaded()) << slots[i].name;
    EXPECT_EQ(image->GetImage().constBits(), bits[slots[i].page]) << slots[i].name;
    EXPECT_EQ(image->GetFileName(), slots[i].stored) << slots[i].name;
    EXPECT_EQ(image->GetPageCount(), 2) << slots[i].name;
  }
  EXPECT_EQ(list.GetDecodedBytes(), 2 * list.GetImage(0)->GetImage().sizeInBytes());
}

// The decoded pages of a list stay within the memory budget: pages past it are not decoded
// and say so; pages of the same file and page as one already decoded still share it.
TEST_F(PartPageImages, PagesPastTheMemoryBudgetAreLeftOut) {
  ASSERT_TRUE(WriteBilevelTiff(Path("Four.tif"), 4, 640, 800, 300));
  const int64_t page = 640 / 8 * 800;
  const ScopedMemoryBudget budget(2 * page + page / 2);
  RuzStreamWriter writer;
  const std::vector<uint16_t> pages = {0, 1, 2, 0, 3, 1};
  writer.WriteU16(static_cast<uint16_t>(pages.size()));
  for (uint16_t p : pages) {
    writer.WriteStdString(Path("Four.tif"));
    writer.WriteU16(p);
  }
  RuzStreamReader reader(writer.Data(), writer.Length());
  CPartPageImageList list;
  list.Read(reader);
  ASSERT_EQ(list.GetCount(), 6);
  for (int slot : {0, 1, 3, 5}) {
    EXPECT_TRUE(list.GetImage(slot)->IsLoaded()) << slot;
    EXPECT_FALSE(list.GetImage(slot)->IsOverBudget()) << slot;
  }
  for (int slot : {2, 4}) {
    EXPECT_FALSE(list.GetImage(slot)->IsLoaded()) << slot;
    EXPECT_TRUE(list.GetImage(slot)->IsOverBudget()) << slot;
    EXPECT_EQ(list.GetImage(slot)->GetPageCount(), 4) << slot;
  }
  EXPECT_EQ(list.CountOverBudget(), 2);
  EXPECT_EQ(list.GetDecodedBytes(), 2 * page);
  EXPECT_FALSE(list.AllLoaded());
  // Setting a slot counts what the list holds already; one freed makes room again.
  EXPECT_FALSE(list.Set(6, Path("Four.tif"), 3, {}));
  EXPECT_TRUE(list.GetImage(6)->IsOverBudget());
  EXPECT_TRUE(list.Set(7, Path("Four.tif"), 1, {}));  // shared with slot 1
  list.Set(1, "", 0, {});
  list.Set(5, "", 0, {});
  list.Set(7, "", 0, {});
  EXPECT_TRUE(list.Set(6, Path("Four.tif"), 3, {}));
  EXPECT_EQ(list.GetDecodedBytes(), 2 * page);
}

// Hard links are one file under several names: the file is known by its device and inode, so
// a list naming a page through a hundred links decodes it once.
TEST_F(PartPageImages, HardLinksOfOneFileShareItsDecodedPages) {
  ASSERT_TRUE(WriteBilevelTiff(Path("Pages.tif"), 2, 640, 800, 300));
  constexpr int kSlots = 100;
  RuzStreamWriter writer;
  writer.WriteU16(kSlots);
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::string link = Path("link" + std::to_string(slot) + ".tif");
    ASSERT_EQ(::link(Path("Pages.tif").c_str(), link.c_str()), 0);
    writer.WriteStdString(link);
    writer.WriteU16(static_cast<uint16_t>(slot % 2));
  }
  RuzStreamReader reader(writer.Data(), writer.Length());
  CPartPageImageList list;
  list.Read(reader);
  ASSERT_EQ(list.GetCount(), kSlots);
  EXPECT_TRUE(list.AllLoaded());
  const uchar* bits[2] = {list.GetImage(0)->GetImage().constBits(), list.GetImage(1)->GetImage().constBits()};
  EXPECT_NE(bits[0], bits[1]);
  for (int slot = 0; slot < kSlots; ++slot) {
    EXPECT_EQ(list.GetImage(slot)->GetImage().constBits(), bits[slot % 2]) << slot;
    // Each slot keeps the name it was given.
    EXPECT_EQ(list.GetImage(slot)->GetFileName(), Path("link" + std::to_string(slot) + ".tif"));
  }
  EXPECT_EQ(list.GetDecodedBytes(), 2 * list.GetImage(0)->GetImage().sizeInBytes());
  // Setting a slot to another link of a decoded page shares it as well.
  ASSERT_EQ(::link(Path("Pages.tif").c_str(), Path("one more.tif").c_str()), 0);
  EXPECT_TRUE(list.Set(kSlots, Path("one more.tif"), 1, {}));
  EXPECT_EQ(list.GetImage(kSlots)->GetImage().constBits(), bits[1]);
}

// The lists read within one scope (the parts of one score) share their decoded pages and one
// memory budget: a page named by two parts is decoded once, and pages past the budget of the
// whole score are left out, however the score spreads them over its parts. Setting a slot
// counts the score's other lists.
TEST_F(PartPageImages, ThePartsOfAScoreShareTheirPagesAndOneBudget) {
  ASSERT_TRUE(WriteBilevelTiff(Path("Four.tif"), 4, 640, 800, 300));
  const int64_t page = 640 / 8 * 800;
  const ScopedMemoryBudget budget(2 * page + page / 2);
  RuzStreamWriter writer;
  const std::vector<std::vector<uint16_t>> parts = {{0, 1}, {1, 2, 3}};
  for (const auto& pages : parts) {
    writer.WriteU16(static_cast<uint16_t>(pages.size()));
    for (uint16_t p : pages) {
      writer.WriteStdString(Path("Four.tif"));
      writer.WriteU16(p);
    }
  }
  {
    RuzStreamReader reader(writer.Data(), writer.Length());
    CPartPageImageList first, second;
    {
      PageImageLoadScope score;
      first.Read(reader);
      second.Read(reader);
    }
    EXPECT_TRUE(first.AllLoaded());
    ASSERT_EQ(second.GetCount(), 3);
    EXPECT_EQ(second.GetImage(0)->GetImage().constBits(), first.GetImage(1)->GetImage().constBits());
    EXPECT_TRUE(second.GetImage(1)->IsOverBudget());
    EXPECT_TRUE(second.GetImage(2)->IsOverBudget());
    EXPECT_EQ(CPartPageImageList::GetDecodedBytes({&first, &second}), 2 * page);
    // A third part: a page the others hold is shared, a new one is past the budget they use.
    CPartPageImageList third;
    EXPECT_TRUE(third.Set(0, Path("Four.tif"), 0, {}, {&first, &second}));
    EXPECT_EQ(third.GetImage(0)->GetImage().constBits(), first.GetImage(0)->GetImage().constBits());
    EXPECT_FALSE(third.Set(1, Path("Four.tif"), 3, {}, {&first, &second}));
    EXPECT_TRUE(third.GetImage(1)->IsOverBudget());
    EXPECT_TRUE(third.Set(1, Path("Four.tif"), 3, {}));  // alone, the part has room
  }
  // Without a scope each list has the budget to itself.
  RuzStreamReader reader(writer.Data(), writer.Length());
  CPartPageImageList first, second;
  first.Read(reader);
  second.Read(reader);
  EXPECT_FALSE(second.GetImage(1)->IsOverBudget());
  EXPECT_TRUE(second.GetImage(2)->IsOverBudget());
}

TEST_F(PartPageImages, TakeFromAndFlags) {
  CPartPageImageList a, b;
  a.Set(1, "/nowhere/x.tif", 0, {});
  b.Set(0, "/nowhere/y.tif", 0, {});
  b.Set(2, "/nowhere/z.tif", 0, {});
  a.TakeFrom(b);
  EXPECT_EQ(a.GetCount(), 5);
  EXPECT_EQ(b.GetCount(), 3);
  EXPECT_EQ(b.GetImage(0), nullptr);
  ASSERT_NE(a.GetImage(2), nullptr);
  EXPECT_EQ(a.GetImage(2)->GetFileName(), "/nowhere/y.tif");
  std::vector<int32_t> flags = {9, 9};
  EXPECT_EQ(a.ClearFlagsOfImagePages(flags), 5);
  EXPECT_EQ(flags, (std::vector<int32_t>{9, 0, 0, 0, 0}));
}

TEST_F(PartPageImages, PreviewSizes) {
  CPartPageImage image("", 0);
  QImage page(1000, 1400, QImage::Format_Mono);
  page.fill(0);
  ASSERT_TRUE(image.SetImage(page, 300.0));
  // 9144 / 300 = 30.48 page units per pixel.
  const QImage preview = image.GetPreview(1, 77724, 100584);
  EXPECT_EQ(preview.width(), static_cast<int>(30.48 * 1000 / 100));
  EXPECT_EQ(preview.height(), static_cast<int>(30.48 * 1400 / 100));
  // A coarse scan is fitted to the page.
  CPartPageImage coarse("", 0);
  ASSERT_TRUE(coarse.SetImage(QImage(750, 1000, QImage::Format_Mono), 150.0));
  const QImage fitted = coarse.GetPreview(10, 91440, 91440);
  EXPECT_NEAR(fitted.width(), 91440 * 10 / 100 * 750 / 1000, 2);
  EXPECT_NEAR(fitted.height(), 91440 * 10 / 100, 2);
}

TEST_F(PartPageImages, MissingImagesDrawThePlaceholder) {
  CPartPageImageList list;
  EXPECT_FALSE(list.Set(0, "/nowhere/missing.tif", 4, {}));
  const QImage preview = list.GetPreview(0, 10, 7772, 10058);
  ASSERT_FALSE(preview.isNull());
  EXPECT_EQ(preview.width(), 777);
  EXPECT_EQ(preview.height(), 1005);
  EXPECT_EQ(preview.pixel(0, 0), qRgb(0, 0, 0));          // the frame
  EXPECT_EQ(preview.pixel(300, 900), qRgb(255, 255, 255));  // empty inside
  // Some ink where the text is.
  int ink = 0;
  for (int y = 2; y < 120; ++y)
    for (int x = 2; x < 400; ++x) ink += preview.pixel(x, y) == qRgb(0, 0, 0);
  EXPECT_GT(ink, 50);
  EXPECT_TRUE(list.GetPreview(1, 10, 100, 100).isNull());  // out of range
  // A loaded image without resolution also gets the placeholder instead of a division by 0.
  CPartPageImage noDpi("x", 0);
  ASSERT_TRUE(noDpi.SetImage(QImage(10, 10, QImage::Format_Mono), 0.0));
  EXPECT_EQ(noDpi.GetPreview(100, 500, 400).width(), 500);
}

TEST(PageRect, StreamForms) {
  CPageRect none;
  RuzStreamWriter w1;
  none.Write(w1);
  EXPECT_EQ(w1.Length(), 2u);
  CPageRect rect;
  rect.Set(3, 10, 20, 30, 40);
  RuzStreamWriter w2;
  rect.Write(w2);
  ASSERT_EQ(w2.Length(), 18u);
  RuzStreamReader r(w2.Data(), w2.Length());
  EXPECT_EQ(r.ReadI16(), 3);
  EXPECT_EQ(r.ReadI32(), 10);  // left
  EXPECT_EQ(r.ReadI32(), 30);  // right
  EXPECT_EQ(r.ReadI32(), 20);  // top
  EXPECT_EQ(r.ReadI32(), 40);  // bottom
  r.Seek(0);
  CPageRect back;
  back.Read(r);
  EXPECT_EQ(back, rect);
  RuzStreamReader r1(w1.Data(), w1.Length());
  CPageRect backNone;
  backNone.Set(1, 1, 1, 1, 1);
  backNone.Read(r1);
  EXPECT_EQ(backNone.GetPage(), -1);
  EXPECT_EQ(backNone.Left(), 1);  // Reset keeps the rectangle
}

}  // namespace
