#include "ui/dialogs/AssociateLogic.h"

#include <algorithm>
#include <cstdio>

#include "base/FileHelpers.h"
#include "base/StringTable.h"
#include "image/ImageFile.h"
#include "image/PdfConvert.h"

namespace {

std::string Printf(const std::string& format, int a, int b = 0) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format.c_str(), a, b);
  return buffer;
}

std::string PageText(const std::string& path, int32_t page, int32_t count) {
  const std::string name = ExtractFileName(path);
  if (count == 1) return name;
  return name + ", p. " + std::to_string(page);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void CAssociateLogic::Open() {
  pageSelection = pages.empty() ? -1 : 0;
  imageSelection = -1;
  m_images.clear();
}

std::string CAssociateLogic::RowText(size_t row) const {
  const CImgItem& item = pages[row];
  if (partCount < 2) return Printf(cant::LoadString(kStrRowPage), item.page + 1);
  return Printf(cant::LoadString(kStrRowPartPage), item.part + 1, item.page + 1);
}

std::string CAssociateLogic::AssociationText(const CImgItem& item) {
  if (item.pageCount < 1 || item.path.empty()) return {};
  return PageText(item.path, item.imagePage, item.pageCount);
}

std::string CAssociateLogic::TiffPathFor(const std::string& pdf) {
  const std::string name = ExtractFileName(pdf);
  const size_t dot = name.rfind('.');
  const std::string base = pdf.substr(0, pdf.size() - name.size()) + (dot == std::string::npos ? name : name.substr(0, dot));
  return base + ".tif";
}

int32_t CAssociateLogic::AddImageFiles(const std::vector<std::string>& files) {
  int32_t added = 0;
  const int32_t before = static_cast<int32_t>(m_images.size());
  for (const std::string& f : files) added += AddImageFile(f);
  if (!m_images.empty()) imageSelection = std::min<int32_t>(before, static_cast<int32_t>(m_images.size()) - 1);
  return added;
}

int32_t CAssociateLogic::AddImageFile(const std::string& file) {
  std::string path = file;
  if (Lower(ExtractExtension(ExtractFileName(file))) == ".pdf") {
    const std::string tiff = TiffPathFor(file);
    std::string placed = tiff;
    const bool ok = convertPdf ? convertPdf(file, tiff, &placed)
                               : cant::ConvertPdfToTiff(file, tiff, cant::GetPdfConvertUi(), &placed);
    if (!ok) {
      // The converter's dialogs report why; without them the user still hears of it.
      if (!convertPdf && !cant::GetPdfConvertUi() && showMessage)
        showMessage("The PDF file\n" + file + "\ncould not be converted into page images.");
      return 0;
    }
    path = placed.empty() ? tiff : placed;
  }
  int32_t count = -1;
  if (countPages) {
    count = countPages(path);
  } else {
    int n = 0;
    if (cant::ImageFileCountPages(path.c_str(), &n) == 0) count = n;
  }
  if (count < 1) {
    if (showMessage) showMessage("The file\n" + path + "\nholds no image pages that can be read.");
    return 0;
  }
  for (int32_t i = 1; i <= count; ++i) {
    ImagePage p{PageText(path, i, count), CImgItem{path, i, count, 0, 0}};
    const auto at = std::upper_bound(m_images.begin(), m_images.end(), p.text,
                                     [](const std::string& t, const ImagePage& q) { return t < q.text; });
    m_images.insert(at, std::move(p));
  }
  return count;
}

void CAssociateLogic::OnAssociate() {
  if (imageSelection < 0 || imageSelection >= static_cast<int32_t>(m_images.size())) return;
  if (pageSelection < 0 || pageSelection >= static_cast<int32_t>(pages.size())) return;
  CImgItem& target = pages[size_t(pageSelection)];
  const CImgItem& source = m_images[size_t(imageSelection)].item;
  target.path = source.path;
  target.imagePage = source.imagePage;
  target.pageCount = source.pageCount;
  m_images.erase(m_images.begin() + imageSelection);
  if (imageSelection >= static_cast<int32_t>(m_images.size())) imageSelection = static_cast<int32_t>(m_images.size()) - 1;
  ++pageSelection;
  if (pageSelection >= static_cast<int32_t>(pages.size())) pageSelection = -1;
}

void CAssociateLogic::OnDisassociate() {
  for (CImgItem& item : pages) {
    item.path.clear();
    item.imagePage = 0;
  }
}
