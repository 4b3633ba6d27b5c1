/*
 * Makes small 1-bit and 8-bit pages from pixel functions, reads them back as single pixels, byte
 * strings or black counts, and answers the document's dialogs from a script. The makers return raw
 * buffers that belong to the caller until WritePages frees them or a document takes them.
 * ScopedImageUi holds the script, installs it together with a message-box hook, and puts back what
 * was there before when it goes out of scope. A test fills the script first, triggers the command,
 * then reads the recorded dialogs and boxes.
 */
#pragma once
// Pages, files and scripted dialogs for the image document tests.
#include <QRect>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/framework/MessageBox.h"
#include "image/ImageFile.h"
#include "image/ImageLib.h"
#include "image/doc/ImageDialogs.h"
#include "image/doc/ImageDoc.h"

namespace cant::test {

// A 1-bit page (set = black) with black where `ink` says so.
inline ImageBuffer* MakeBilevel(int w, int h, int dpi = 300, const std::function<bool(int, int)>& ink = {}) {
  ImageBuffer* img = ImageNew();
  // ImageAllocate takes the height before the width, the reverse of this function's own
  // parameters.
  ImageAllocate(img, h, w, kImageBilevel);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = ImageGetRow(img, y);
    // Clears the whole stride, so the page starts white and the padding after the last pixel is
    // zero too.
    std::memset(row, 0, static_cast<size_t>(ImageGetStride(img)));
    // The leftmost pixel is the top bit of its byte: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
    if (ink)
      for (int x = 0; x < w; ++x)
        if (ink(x, y)) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  ImageSetXDpi(img, dpi);
  ImageSetYDpi(img, dpi);
  return img;
}

inline ImageBuffer* MakeGrey(int w, int h, int dpi, const std::function<int(int, int)>& value) {
  ImageBuffer* img = ImageNew();
  ImageAllocate(img, h, w, kImageGrey);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = ImageGetRow(img, y);
    // The cast keeps the low 8 bits, so a value of 256 is stored as 0.
    for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(value(x, y));
  }
  ImageSetXDpi(img, dpi);
  ImageSetYDpi(img, dpi);
  return img;
}

inline bool PixelBlack(const ImageBuffer* img, int x, int y) {
  const uint8_t* row = ImageGetRow(img, y);
  // Shifts the wanted bit down to bit 0. Any other depth is read as one byte per pixel, where 127
  // is black and 128 is not.
  if (ImageGetBitCount(img) == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1;
  return row[x] < 128;
}
inline int GreyAt(const ImageBuffer* img, int x, int y) { return ImageGetRow(img, y)[x]; }

// The pixels of a page, row by row without padding bits that carry nothing.
inline std::string PixelBytes(const ImageBuffer* img) {
  if (!img) return {};
  std::string out;
  const int h = ImageGetHeight(img);
  // Rounds up to whole bytes: a 1-bit row of 10 pixels gives 2 bytes, the 6 spare bits included.
  const int bytes = (ImageGetWidth(img) * ImageGetBitCount(img) + 7) / 8;
  // The size goes in front so that pages of different shape with the same bytes, such as 16x1 and
  // 8x2, never compare equal.
  out += std::to_string(ImageGetWidth(img)) + "x" + std::to_string(h) + "x" + std::to_string(ImageGetBitCount(img)) + ":";
  for (int y = 0; y < h; ++y) out.append(reinterpret_cast<const char*>(ImageGetRow(img, y)), static_cast<size_t>(bytes));
  return out;
}

inline int CountBlack(const ImageBuffer* img, const QRect& r) {
  int n = 0;
  // QRect's right() and bottom() are the last pixels inside, hence <=: QRect(100, 100, 100, 100)
  // covers 100 to 199. The rectangle must lie on the page, as nothing is clipped.
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += PixelBlack(img, x, y);
  return n;
}

inline bool WritePages(const std::filesystem::path& path, std::vector<ImageBuffer*> pages, int code) {
  const int rc = ImageSaveArray(path.c_str(), pages.data(), static_cast<int>(pages.size()), code);
  // The pages are freed whether or not the save worked, so the caller must not use them again.
  for (ImageBuffer* p : pages) ImageFree(p);
  return rc == 0;
}

// Dialog answers by script, and a record of the dialogs shown.
class ScriptedImageUi : public IImageDocUi {
 public:
  struct Threshold {
    int result;
    int threshold;  // -1 keeps the dialog's value
    bool applyToAll = true;
  };
  std::deque<Threshold> thresholds;
  std::vector<CThresholdDlg> thresholdShown;
  bool rotateOk = true;
  double rotateAngle = 45;
  int rotateMode = 1;
  int rotateShown = 0;
  std::vector<CImageInfoDlg> infoShown;
  std::vector<CImageInfoDlg::Values> infoValues;
  struct SaveAnswer {
    bool ok;
    std::string path;
    int filterIndex;
  };
  std::deque<SaveAnswer> saves;
  std::vector<std::pair<std::string, int>> saveAsked;  // start name, filter index
  std::string pdfPath;
  int pdfAsked = 0;

  int RunThreshold(CThresholdDlg& dlg) override {
    // Copied before the answer is applied, so the record shows what the document put into the
    // dialog.
    thresholdShown.push_back(dlg);
    if (thresholds.empty()) return fw::IDCANCEL;
    Threshold t = thresholds.front();
    thresholds.pop_front();
    // A scripted Cancel is used up but leaves the dialog's values alone. An empty script also
    // cancels.
    if (t.result == fw::IDCANCEL) return t.result;
    if (t.threshold >= 0) dlg.threshold = t.threshold;
    dlg.applyToAll = t.applyToAll ? 1 : 0;
    if (t.result == kIdPreview) dlg.placement = QRect(10, 20, 300, 200);
    return t.result;
  }
  bool RunRotate(CRotateDlg& dlg) override {
    ++rotateShown;
    if (!rotateOk) return false;
    dlg.angleDegrees = rotateAngle;
    dlg.rotateMode = rotateMode;
    return true;
  }
  void RunImageInfo(CImageInfoDlg& dlg) override {
    infoShown.push_back(dlg);
    infoValues.push_back(dlg.ComputeValues(CImageInfoDlg::StoredUnit()));
  }
  bool AskSaveImagePath(std::string& path, int& filterIndex, const std::string&) override {
    // Records the offered name and filter before the answer overwrites them.
    saveAsked.emplace_back(path, filterIndex);
    if (saves.empty()) return false;
    SaveAnswer a = saves.front();
    saves.pop_front();
    if (!a.ok) return false;
    path = a.path;
    filterIndex = a.filterIndex;
    return true;
  }
  bool AskPdfPath(std::string& path) override {
    ++pdfAsked;
    if (pdfPath.empty()) return false;
    path = pdfPath;
    return true;
  }
};

// Installs a scripted UI and a message-box recorder for the life of the object.
class ScopedImageUi {
 public:
  ScriptedImageUi ui;
  std::vector<fw::MessageBoxRequest> boxes;
  int answer = fw::IDOK;
  ScopedImageUi() {
    old_ = SetImageDocUi(&ui);
    // The hook keeps a pointer to this object, so the object must stay where it was built until
    // the destructor removes the hook.
    oldHook_ = fw::SetMessageBoxHook([this](const fw::MessageBoxRequest& r) {
      boxes.push_back(r);
      fw::MessageBoxAnswer a;
      a.button = answer;
      return a;
    });
  }
  ~ScopedImageUi() {
    SetImageDocUi(old_);
    fw::SetMessageBoxHook(oldHook_);
  }
  bool Shown(const std::string& text) const {
    for (const auto& b : boxes)
      if (b.text == text) return true;
    return false;
  }

 private:
  IImageDocUi* old_;
  fw::MessageBoxHook oldHook_;
};

}  // namespace cant::test
