#include "render/RenderTestSupport.h"

#include <algorithm>

namespace cant::render::test {

QImage WhiteImage(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

InkBox FindInk(const QImage& img, int threshold) {
  InkBox b;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      if (qGray(img.pixel(x, y)) >= threshold) continue;
      if (b.empty) {
        b = {x, y, x + 1, y + 1, false};
      } else {
        b.left = std::min(b.left, x);
        b.top = std::min(b.top, y);
        b.right = std::max(b.right, x + 1);
        b.bottom = std::max(b.bottom, y + 1);
      }
    }
  return b;
}

CTestStore::CTestStore() {
  CreatePreferenceSet(false);
  BeginPage(1);
  BeginGroup(1, 0, 0, 10, 10);
}
void CTestStore::Int(unsigned id, int v) { AddInt(id, false, v); }
void CTestStore::Bool(unsigned id, bool v) { AddBool(id, false, v); }
void CTestStore::String(unsigned id, const std::string& v) { AddString(id, false, v, false); }
void CTestStore::Dword(unsigned id, DWORD v) { AddDword(id, false, v); }

}  // namespace cant::render::test
