#pragma once
// One entry of the page queue that the "Begin Recognition" dialog fills: a page of an image
// file (path and page number from 1), or a score part that groups the pages after it (its
// path is the part's name and it holds its member pages until they are handed over). A page
// is read when its images are prepared: 1-bit as recognition reads it (grey and colour pages
// through the automatic threshold), in recognition's polarity (a set bit is paper).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recog/driver/PageRequest.h"

namespace cant {
struct ImageBuffer;
}

namespace cant::view {

class CRecogItem;
using CRecogList = std::vector<std::unique_ptr<CRecogItem>>;

class CRecogItem : public cant::recog::IRecogPageItem {
 public:
  // A page item.
  CRecogItem(std::string path, unsigned pageNumber);
  // A score-part item named `name` (page 0) with an empty member list.
  static std::unique_ptr<CRecogItem> MakeScorePart(std::string name);
  ~CRecogItem() override;
  CRecogItem(const CRecogItem&) = delete;
  CRecogItem& operator=(const CRecogItem&) = delete;

  const std::string& GetPath() const { return path_; }
  bool IsScorePart() const { return members_ != nullptr; }
  CRecogList* GetMembers() const { return members_.get(); }

  bool HasImages() const override { return image_ != nullptr; }
  // Loads the page; false for a score part, a missing file or page, or a page of more than
  // 32767 pixels a side.
  bool PrepareImages() override;
  cant::recog::RecogBitmapView Bilevel() const override;
  cant::recog::RecogGreyView Grey() const override { return {}; }
  void SetStoredResolution(int32_t xPelsPerMeter, int32_t yPelsPerMeter) override;
  bool Rotate(double degrees) override;
  void ReleaseImages() override;
  unsigned PageNumber() const override { return pageNumber_; }

  // The page as its file stores it (1-bit or 8-bit grey, library polarity); null when it
  // cannot be read. The caller frees it (ImageFree).
  static cant::ImageBuffer* LoadStoredPage(const std::string& path, unsigned pageNumber);

 private:
  std::string path_;
  unsigned pageNumber_ = 0;
  std::unique_ptr<CRecogList> members_;
  cant::ImageBuffer* image_ = nullptr;
  int width_ = 0, height_ = 0;
  int32_t xPels_ = 0, yPels_ = 0;
};

}  // namespace cant::view
