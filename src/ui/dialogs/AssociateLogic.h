#pragma once
// The logic of the "Associate Image Files" dialog (template 207), without a window: the
// score's pages with their images, the image pages loaded from files, and the moves between
// them. The caller applies the page items after OK.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One page of the score, or one page of an image file.
struct CImgItem {
  std::string path;        // image file (empty when none)
  int32_t imagePage = 0;   // 1-based page in that file (0 when none)
  int32_t pageCount = 0;   // pages of that file; 0 when the score page never had an image
  int32_t part = 0;        // 0-based
  int32_t page = 0;        // 0-based within the part
};

class CAssociateLogic {
 public:
  static constexpr uint32_t kStrRowPage = 24732;      // "page %d"
  static constexpr uint32_t kStrRowPartPage = 24731;  // "part %d, page %d"

  // Filled by the caller.
  std::vector<CImgItem> pages;
  int32_t partCount = 1;

  // The number of pages of an image file (-1 when it cannot be read); the converter of a
  // PDF into a TIFF (false when it failed). Defaults use the image library.
  std::function<int32_t(const std::string&)> countPages;
  // convertPdf may place the TIFF elsewhere (a foreign file in the way) and says where.
  std::function<bool(const std::string& pdf, const std::string& tiff, std::string* placedAt)> convertPdf;
  // Reports a file that gave no pages.
  std::function<void(const std::string&)> showMessage;

  void Open();
  // Rows of the score page list: (first column, second column).
  std::string RowText(size_t row) const;
  static std::string AssociationText(const CImgItem& item);
  // The image pages in list order (sorted by text).
  struct ImagePage {
    std::string text;
    CImgItem item;
  };
  const std::vector<ImagePage>& ImagePages() const { return m_images; }

  // Adds every page of the files; the PDFs are converted first. Returns the pages added.
  int32_t AddImageFiles(const std::vector<std::string>& files);
  int32_t AddImageFile(const std::string& file);
  void OnAssociate();
  void OnDisassociate();

  // The TIFF a PDF is converted into: the name's last extension replaced by "tif".
  static std::string TiffPathFor(const std::string& pdf);

  int32_t pageSelection = -1;   // the score page row
  int32_t imageSelection = -1;  // the image page

 private:
  std::vector<ImagePage> m_images;
};
