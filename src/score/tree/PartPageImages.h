#pragma once
// The page images a part was recognised from: one slot per score page, each empty or
// naming an image file and a page inside it, with that page loaded as a 1-bit image. The
// list travels at the end of the part's record; every image is loaded again when the
// score is opened (on the load thread: only QImage here, pixmaps are made by the drawing
// code on the user-interface thread).
//
// CPageRect is the rectangle of a page image where a measure or note was recognised.
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QImage>

class RuzStreamReader;
class RuzStreamWriter;

class CPageRect {
 public:
  CPageRect() = default;
  // Forgets the page (-1); the rectangle is kept.
  void Reset() { m_page = -1; }
  void Set(int32_t page, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    m_page = page;
    m_left = left;
    m_top = top;
    m_right = right;
    m_bottom = bottom;
  }
  int32_t GetPage() const { return m_page; }
  bool HasPage() const { return m_page != -1; }
  int32_t Left() const { return m_left; }
  int32_t Top() const { return m_top; }
  int32_t Right() const { return m_right; }
  int32_t Bottom() const { return m_bottom; }
  void OffsetPage(int32_t offset) {
    if (m_page != -1) m_page += offset;
  }

  // Page index as int16; with a page, left, right, top, bottom as int32 (2 or 18 bytes).
  void Read(RuzStreamReader& reader);
  void Write(RuzStreamWriter& writer) const;

  bool operator==(const CPageRect&) const = default;

 private:
  int32_t m_left = 0;
  int32_t m_top = 0;
  int32_t m_right = 0;
  int32_t m_bottom = 0;
  int32_t m_page = -1;
};

// What Load does with a file that is not where the score says: the score's folder and the
// score's path (both may be empty).
struct PageImageSearch {
  std::string folder;     // ends with '/' when not empty
  std::string scorePath;
};

class CPartPageImage {
 public:
  static constexpr double kDefaultResolution = 300.0;

  CPartPageImage(std::string fileName, int32_t pageIndex);

  // Finds the file (as stored; else the folder plus the stored name after its last '/' or
  // '\'; else a companion image), reads the page as a 1-bit image. A found file becomes the
  // stored name. False on any failure; the image then stays unloaded. With keepFileOpen the
  // image file stays open on this thread for the next page of it (a list being read). A page
  // whose 1-bit image would take more than maxBytes is not decoded (IsOverBudget).
  bool Load(const PageImageSearch& search, bool keepFileOpen = false, int64_t maxBytes = INT64_MAX);
  // The same for a file already found (by ResolvePageImageFile).
  bool LoadFile(const std::string& path, bool keepFileOpen = false, int64_t maxBytes = INT64_MAX);
  // Takes the page that another image of the same file and page decoded (the pixels are
  // shared, not copied).
  void ShareLoadedPage(const CPartPageImage& other);
  // Takes a decoded page (any format; converted to 1 bit at threshold 128) as the loaded
  // image. False for a null image.
  bool SetImage(const QImage& image, double resolution);

  // A new image for display at the painter's scale (percent), for a page of the given size
  // in 1/360 mm: the page stretched to its printed size, or, when not loaded (or with no
  // usable size or resolution), the "Image not found" placeholder of the page's size.
  QImage GetPreview(int32_t scale, int32_t pageWidth, int32_t pageHeight) const;

  const std::string& GetFileName() const { return m_fileName; }
  int32_t GetPageIndex() const { return m_pageIndex; }
  int32_t GetPageCount() const { return m_pageCount; }
  double GetResolution() const { return m_resolution; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  bool IsLoaded() const { return m_loaded; }
  // The last load left the page out: its image did not fit in the memory left for it.
  bool IsOverBudget() const { return m_overBudget; }
  // The file the last load read, as the file system names it (links and '..' resolved);
  // empty before a load found a file.
  const std::string& GetResolvedFile() const { return m_resolvedFile; }
  const QImage& GetImage() const { return m_image; }

 private:
  std::string m_fileName;
  std::string m_resolvedFile;
  int32_t m_pageIndex = 0;
  int32_t m_pageCount = -1;
  double m_resolution = kDefaultResolution;
  QImage m_image;  // Format_Mono: ink black, paper white
  int32_t m_width = 0;
  int32_t m_height = 0;
  bool m_loaded = false;
  bool m_overBudget = false;
};

// The file a stored page-image name stands for, as Load looks for it: the name itself when
// it is a regular file; else, with a search folder, the folder plus the name's file name;
// else the companion image. Empty when there is none.
std::string ResolvePageImageFile(const std::string& name, const PageImageSearch& search);

// The file in `folder` (not its sub-folders) whose title (name up to its first dot) equals
// the score file's title, case-sensitively, and whose extension (from its last dot, in
// lower case) is .tif, .tiff, .pdf or .bmp; empty when none. The first such file in name
// order wins.
std::string FindCompanionImage(const std::string& folder, const std::string& scorePath);

// The folder of a path: up to and including its last '/' or '\'; empty when there is none.
std::string ExtractImageFolder(const std::string& path);

// While one lives on a thread, the page-image lists read there (the parts of one score file)
// share their decoded pages and one memory budget: a page is decoded once for the whole score,
// whichever part names it, and the score's pages together stay within the budget. The score
// file's loader opens one around the reading of a score. Scopes nest; the innermost counts.
class PageImageLoadScope {
 public:
  PageImageLoadScope();
  ~PageImageLoadScope();
  PageImageLoadScope(const PageImageLoadScope&) = delete;
  PageImageLoadScope& operator=(const PageImageLoadScope&) = delete;
  struct Pages;

 private:
  std::unique_ptr<Pages> m_pages;
  PageImageLoadScope* m_outer;
  friend class CPartPageImageList;
};

class CPartPageImageList {
 public:
  CPartPageImageList() = default;
  ~CPartPageImageList();
  CPartPageImageList(const CPartPageImageList&) = delete;
  CPartPageImageList& operator=(const CPartPageImageList&) = delete;

  int32_t GetCount() const { return static_cast<int32_t>(m_slots.size()); }
  CPartPageImage* GetImage(int32_t slot) const;

  // Grows the list to hold the slot, replaces the slot's image and loads the new one; an
  // empty name leaves the slot empty (true). The result is the load's. The other lists of the
  // score (`others`) count against the same memory budget and give their decoded pages.
  bool Set(int32_t slot, const std::string& fileName, int32_t pageIndex, const PageImageSearch& search,
           const std::vector<const CPartPageImageList*>& others = {});
  // False when the slot is out of range or empty.
  bool Get(int32_t slot, std::string& fileName, int32_t& pageIndex) const;
  // True when every non-empty slot is loaded (true for an empty list).
  bool AllLoaded() const;
  // The slot's preview, or a null image when the slot is out of range or empty.
  QImage GetPreview(int32_t slot, int32_t scale, int32_t pageWidth, int32_t pageHeight) const;

  // Count (u16), then per slot the name (code page 1252 text) and the page index (u16).
  // Reading loads every named image, looking next to the reader's score file. A page is
  // decoded once for the file actually read: slots whose names lead to one file (the same
  // name; names that differ in their folders and so all find the file beside the score;
  // links, hard links included: the file is known by its device and inode; the companion
  // image) share its image. Within a PageImageLoadScope this holds across every list read.
  void Read(RuzStreamReader& reader);

  // The decoded pages of one score take at most this many bytes (a shared page counted once):
  // a page past it is left out and its slot stays unloaded (IsOverBudget), so that a damaged
  // or hostile score cannot exhaust the memory with page images, however many parts it has.
  // Returns the budget it replaces (tests make it small).
  static int64_t SetMemoryBudget(int64_t bytes);
  static int64_t GetMemoryBudget();
  static constexpr int64_t kDefaultMemoryBudget = int64_t(1) << 30;
  // Bytes of the decoded pages of the list, each shared page once.
  int64_t GetDecodedBytes() const;
  // The same for several lists together (a page shared between them counted once).
  static int64_t GetDecodedBytes(const std::vector<const CPartPageImageList*>& lists);
  // The slots whose page was left out for the memory budget.
  int32_t CountOverBudget() const;
  void Write(RuzStreamWriter& writer) const;

  struct AssociationRow {
    std::string fileName;
    int32_t pageNumber = 0;  // page index + 1; 0 for an empty slot
    int32_t pageCount = 0;
    int32_t part = 0;
    int32_t slot = 0;
  };
  // One row per slot; an empty slot gives {"", 0, 0, part, slot}.
  void FillAssociationRows(std::vector<AssociationRow>& rows, int32_t part) const;
  // Appends every slot of the other list (empty ones too) and empties the other's slots
  // (its length stays).
  void TakeFrom(CPartPageImageList& other);
  // Resizes flags to the list's length (new positions 0) and sets 0 where a slot holds an
  // image; returns the list's length.
  int32_t ClearFlagsOfImagePages(std::vector<int32_t>& flags) const;

 private:
  // Fills the slot with the page of the file found for the name (path; empty when none was
  // found): shared from a page of that file already decoded, else loaded within what the
  // budget leaves.
  bool Place(int32_t slot, const std::string& fileName, int32_t pageIndex, const std::string& path,
             PageImageLoadScope::Pages& pages);

  std::vector<std::unique_ptr<CPartPageImage>> m_slots;
  bool m_reading = false;  // Read keeps the last image file open from slot to slot
};
