/*
 * Builds the threshold, rotate and information windows from plain state objects, and runs the two
 * save-name dialogs. Each Create function binds controls to a state object held by reference, so
 * that object must outlive the window; the Run methods of CImageDocQtUi execute the window, delete
 * it and leave the answer in the state. Callers go through GetImageDocUi, so an installed
 * replacement can answer instead of Qt. ShowImageFileInfo takes the same path for a file on disk,
 * after loading one page and reducing it to black and white when it is deeper than one bit.
 */
#include "image/doc/ImageDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QThread>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <memory>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "app/framework/MessageBox.h"
#include "image/ImageFile.h"
#include "image/ImageProc.h"
#include "image/doc/PreviewWnd.h"

namespace cant {

namespace {

// Property under which StoreUnit keeps the chosen unit and StoredUnit reads it back.
constexpr UINT kSetInfoUnit = 193;
// String table ids of the captions ComputeValues puts beside sizes and resolutions.
constexpr UINT kStrPixels = 24712, kStrDpi = 24713, kStrInches = 24714, kStrMm = 24715, kStrDpmm = 24716;

// Static, so SetImageDocUi has something to fall back on for the whole run of the program.
CImageDocQtUi g_qtUi;
IImageDocUi* g_ui = &g_qtUi;

// The format must consume exactly one double. Text beyond 63 characters is cut by snprintf, not
// written past the buffer.
std::string Fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// Null when no window of the application is active; the dialog then opens without an owner.
QWidget* ActiveParent() { return QApplication::activeWindow(); }

// Runs a dialog made by one of the Create functions and deletes it, unless its owner went
// (and took it along) while it was open.
int ExecAndDelete(QWidget* made) {
  // The cast is unchecked, so only widgets that really are QDialogs may come here. QPointer turns
  // null when its object is destroyed, which makes the delete below a no-op in that case.
  QPointer<QDialog> dialog(static_cast<QDialog*>(made));
  const int result = dialog->exec();
  delete dialog.data();
  return result;
}

}  // namespace

IImageDocUi* GetImageDocUi() { return g_ui; }
// Null brings the Qt dialogs back, so g_ui is never null. The pointer is not owned: the caller
// keeps its object alive while installed and can put the returned one back afterwards.
IImageDocUi* SetImageDocUi(IImageDocUi* ui) {
  IImageDocUi* old = g_ui;
  g_ui = ui ? ui : &g_qtUi;
  return old;
}

// ---- threshold ----

std::string CThresholdDlg::PercentText(int threshold) { return std::to_string(threshold * 100 / 255) + "%"; }

// The window ends with IDOK, IDCANCEL or kIdPreview. Preview closes it as well: the caller shows
// the converted page and opens a new window from the same values.
QWidget* CreateThresholdDialog(CThresholdDlg& state, QWidget* parent) {
  auto* dlg = new QDialog(parent);
  dlg->setWindowTitle("Thresholding");
  auto* layout = new QVBoxLayout(dlg);
  auto* explanation = new QLabel(
      "This image was scanned and saved as a gray image and need to be converted to black and white.", dlg);
  explanation->setObjectName("2033");
  explanation->setWordWrap(true);
  layout->addWidget(explanation);
  // A child hidden explicitly stays hidden when the dialog is shown, and the layout leaves no gap
  // for it.
  explanation->setVisible(state.showExplanation);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel("Please select threshold level:", dlg));
  auto* percent = new QLabel(dlg);
  percent->setObjectName("2178");
  top->addStretch();
  top->addWidget(percent);
  layout->addLayout(top);
  auto* slider = new QSlider(Qt::Horizontal, dlg);
  slider->setObjectName("1156");
  // The range must come before the value: a new slider ends at 99 and would cut a threshold of 128
  // down to that.
  slider->setRange(0, 255);
  slider->setValue(state.threshold);
  slider->setMinimumWidth(260);
  layout->addWidget(slider);
  auto* ends = new QHBoxLayout;
  ends->addWidget(new QLabel("Lightest", dlg));
  ends->addStretch();
  ends->addWidget(new QLabel("Darkest", dlg));
  layout->addLayout(ends);
  auto* all = new QCheckBox("Apply to all pages", dlg);
  all->setObjectName("1158");
  all->setChecked(state.applyToAll != 0);
  // Hidden or not, the box keeps its check mark and readBack copies it, so a reader of applyToAll
  // must look at showApplyToAll too.
  all->setVisible(state.showApplyToAll);
  layout->addWidget(all);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("OK", dlg);
  ok->setObjectName("1");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", dlg);
  cancel->setObjectName("2");
  auto* preview = new QPushButton("Preview", dlg);
  preview->setObjectName("2012");
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(preview);
  layout->addLayout(buttons);
  // Set by hand because the slider got its value before the signal was connected. The division
  // truncates: 128 * 100 / 255 gives 50%, 254 gives 99%, and only 255 gives 100%.
  percent->setText(QString::fromStdString(CThresholdDlg::PercentText(state.threshold)));
  QObject::connect(slider, &QSlider::valueChanged, percent,
                   [percent](int v) { percent->setText(QString::fromStdString(CThresholdDlg::PercentText(v))); });
  // Only OK and Preview call this; Cancel leaves the state as it was when the window was built.
  auto readBack = [&state, slider, all] {
    state.threshold = slider->value();
    state.applyToAll = all->isChecked() ? 1 : 0;
  };
  QObject::connect(ok, &QPushButton::clicked, dlg, [dlg, readBack] {
    readBack();
    dlg->done(fw::IDOK);
  });
  QObject::connect(cancel, &QPushButton::clicked, dlg, [dlg] { dlg->done(fw::IDCANCEL); });
  QObject::connect(preview, &QPushButton::clicked, dlg, [dlg, readBack, &state] {
    readBack();
    // Kept so that the window reopened after the preview appears in the same place and size.
    state.placement = dlg->geometry();
    dlg->done(kIdPreview);
  });
  // A default QRect has width 0, which leaves the placing to Qt.
  if (state.placement.width() > 0) dlg->setGeometry(state.placement);
  return dlg;
}

int CImageDocQtUi::RunThreshold(CThresholdDlg& dlg) {
  const int r = ExecAndDelete(CreateThresholdDialog(dlg, ActiveParent()));
  // Escape and the title bar's close button end a QDialog with Rejected, which is 0; callers only
  // know IDCANCEL.
  return r == 0 ? fw::IDCANCEL : r;
}

int AskThreshold(int threshold) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return threshold;
  CThresholdDlg dlg;
  dlg.threshold = threshold;
  dlg.showApplyToAll = false;
  if (GetImageDocUi()->RunThreshold(dlg) == fw::IDOK) return dlg.threshold;
  return threshold;
}

// ---- rotate ----

QWidget* CreateRotateDialog(CRotateDlg& state, QWidget* parent) {
  auto* dlg = new QDialog(parent);
  dlg->setWindowTitle("Rotate");
  auto* layout = new QVBoxLayout(dlg);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Angle in degrees", dlg));
  auto* edit = new QLineEdit(QString::number(state.angleDegrees), dlg);
  edit->setObjectName("1152");
  row->addWidget(edit);
  layout->addLayout(row);
  auto* box = new QGroupBox("Mode", dlg);
  auto* boxLayout = new QVBoxLayout(box);
  auto* clip = new QRadioButton("&Clip image", box);
  clip->setObjectName("1056");
  auto* expand = new QRadioButton("E&xpand image", box);
  expand->setObjectName("1057");
  boxLayout->addWidget(clip);
  boxLayout->addWidget(expand);
  (state.rotateMode == CRotateDlg::kClip ? clip : expand)->setChecked(true);
  layout->addWidget(box);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dlg);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  layout->addWidget(buttons);
  // The state is written only after the text has passed, so a refused entry leaves both the old
  // values and the window in place.
  QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, [dlg, edit, clip, &state] {
    bool ok = false;
    // QString reads numbers in the C locale: "12.5" passes, "12,5" and an empty text do not. It
    // also accepts "inf" and "nan", hence the finite test.
    const double v = edit->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) {
      fw::ShowMessageBox("Please enter a number.", fw::MB_OK | fw::MB_ICONEXCLAMATION, {}, dlg);
      edit->setFocus();
      return;
    }
    state.angleDegrees = v;
    state.rotateMode = clip->isChecked() ? CRotateDlg::kClip : CRotateDlg::kExpand;
    dlg->accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
  return dlg;
}

bool CImageDocQtUi::RunRotate(CRotateDlg& dlg) {
  return ExecAndDelete(CreateRotateDialog(dlg, ActiveParent())) == QDialog::Accepted;
}

// ---- information ----

void CImageInfoDlg::SetFilePath(const std::string& path, int page) {
  // Splits "/a/b/scan.tif" into folder "/a/b", title "scan" and fileType "TIF".
  folder = path;
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash >= 1) {
    title = path.substr(slash + 1);
    folder = path.substr(0, slash);
  } else {
    folder.clear();
    title = path;
  }
  const size_t dot = title.find_last_of('.');
  // A dot in first place belongs to the name: ".scan" keeps its title and gets no type.
  if (dot != std::string::npos && dot >= 1) {
    fileType = title.substr(dot + 1);
    // toupper takes unsigned char values; a UTF-8 byte above 127 could reach it as a negative
    // number without the cast.
    for (char& c : fileType) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    title.resize(dot);
  } else {
    fileType.clear();
  }
  pageNumber = page;
}

// Without an image or header all texts stay empty. A resolution of 0 or less shows "-", which also
// avoids dividing by it.
CImageInfoDlg::Values CImageInfoDlg::ComputeValues(int unit) const {
  Values v;
  const BITMAPINFOHEADER* h = shownImage ? ImageGetHeader(shownImage) : nullptr;
  if (!h) return v;
  // A DIB's height is negative when its rows are stored top down.
  const int W = h->biWidth, H = std::abs(h->biHeight);
  const int xdpi = ImageGetXDpi(shownImage), ydpi = ImageGetYDpi(shownImage);
  // The image shown may be a black and white reduction of a grey page, so a depth given by the
  // caller wins over the header's.
  v.bits = std::to_string(bitsPerPixel != 0 ? bitsPerPixel : h->biBitCount);
  auto dpiText = [](int d) { return d > 0 ? std::to_string(d) : std::string("-"); };
  switch (unit) {
    case kInch:
      // 2480 pixels at 300 dpi give 8.27 and show as "8.3".
      v.width = xdpi > 0 ? Fmt("%.1f", static_cast<double>(W) / xdpi) : "-";
      v.height = ydpi > 0 ? Fmt("%.1f", static_cast<double>(H) / ydpi) : "-";
      v.xres = dpiText(xdpi);
      v.yres = dpiText(ydpi);
      v.sizeUnit = LoadString(kStrInches);
      v.resUnit = LoadString(kStrDpi);
      break;
    case kMillimetre: {
      // Pels per metre of the resolution in dots per inch.
      const long px = std::lround(xdpi / 0.0254), py = std::lround(ydpi / 0.0254);
      // 300 dpi is 11811 per metre, so 2480 pixels give 2480 / 11811 * 1000 = 209.97, rounded to
      // 210.
      v.width = px > 0 ? std::to_string(static_cast<long>(static_cast<double>(W) / px * 1000 + 0.5)) : "-";
      v.height = py > 0 ? std::to_string(static_cast<long>(static_cast<double>(H) / py * 1000 + 0.5)) : "-";
      // Per metre to per millimetre, rounded: (11811 + 500) / 1000 gives 12.
      v.xres = px > 0 ? std::to_string((px + 500) / 1000) : "-";
      v.yres = py > 0 ? std::to_string((py + 500) / 1000) : "-";
      v.sizeUnit = LoadString(kStrMm);
      v.resUnit = LoadString(kStrDpmm);
      break;
    }
    // Pixels, and also the fallback for a unit outside the enum; resolutions stay in dots per
    // inch.
    default:
      v.width = std::to_string(W);
      v.height = std::to_string(H);
      v.xres = dpiText(xdpi);
      v.yres = dpiText(ydpi);
      v.sizeUnit = LoadString(kStrPixels);
      v.resUnit = LoadString(kStrDpi);
      break;
  }
  return v;
}

int CImageInfoDlg::StoredUnit() {
  IPropertiesOwner* p = GetAppProperties();
  const int u = p ? p->GetInt(kSetInfoUnit) : 0;
  // Keeps the result within the three radio buttons, since the dialog uses it to look one up
  // without a null test.
  return u >= 0 && u <= 2 ? u : 0;
}

void CImageInfoDlg::StoreUnit(int unit) {
  if (IPropertiesOwner* p = GetAppProperties()) p->SetInt(kSetInfoUnit, unit);
}

QWidget* CreateImageInfoDialog(CImageInfoDlg& state, QWidget* parent) {
  auto* dlg = new QDialog(parent);
  dlg->setWindowTitle("Image Info");
  auto* outer = new QHBoxLayout(dlg);
  auto* preview = new CPreviewWnd(dlg);
  preview->setObjectName("1119");
  preview->setFixedSize(150, 200);
  outer->addWidget(preview);
  auto* right = new QVBoxLayout;
  outer->addLayout(right);
  auto* grid = new QGridLayout;
  right->addLayout(grid);
  // Returns the value label so the fixed rows can be filled at once; the others stay empty until
  // fill finds them by their object name. A unitId of 0 means no unit column.
  auto addRow = [&](int row, const char* caption, int id, int unitId) {
    grid->addWidget(new QLabel(caption, dlg), row, 0);
    auto* value = new QLabel(dlg);
    value->setObjectName(QString::number(id));
    grid->addWidget(value, row, 1);
    if (unitId) {
      auto* unit = new QLabel(dlg);
      unit->setObjectName(QString::number(unitId));
      grid->addWidget(unit, row, 2);
    }
    return value;
  };
  addRow(0, "Title:", 1088, 0)->setText(QString::fromStdString(state.title));
  addRow(1, "Page:", 1089, 0)->setText(QString::number(state.pageNumber));
  addRow(2, "Type:", 1090, 0)->setText(QString::fromStdString(state.fileType));
  addRow(3, "Folder:", 1091, 0)->setText(QString::fromStdString(state.folder));
  addRow(4, "Bits Per Pixel:", 1093, 0);
  addRow(5, "Width:", 1094, 1095);
  addRow(6, "Height:", 1096, 1097);
  addRow(7, "Horizontal Resolution:", 1098, 1099);
  addRow(8, "Vertical Resolution:", 1100, 1101);
  auto* box = new QGroupBox("Unit", dlg);
  auto* boxLayout = new QHBoxLayout(box);
  auto* group = new QButtonGroup(dlg);
  const char* names[3] = {"Pixel", "Inch", "Milimeter"};
  // The button ids 0 to 2 equal the Unit values, so idClicked can hand its id straight to fill.
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(names[i], box);
    b->setObjectName(QString::number(1056 + i));
    group->addButton(b, i);
    boxLayout->addWidget(b);
  }
  right->addWidget(box);
  auto* ok = new QPushButton("OK", dlg);
  ok->setObjectName("1");
  right->addWidget(ok, 0, Qt::AlignRight);
  auto fill = [dlg, &state](int unit) {
    const CImageInfoDlg::Values v = state.ComputeValues(unit);
    auto set = [dlg](int id, const std::string& t) {
      if (auto* l = dlg->findChild<QLabel*>(QString::number(id))) l->setText(QString::fromStdString(t));
    };
    set(1093, v.bits);
    set(1094, v.width);
    set(1096, v.height);
    set(1098, v.xres);
    set(1100, v.yres);
    set(1095, v.sizeUnit);
    set(1097, v.sizeUnit);
    set(1099, v.resUnit);
    set(1101, v.resUnit);
  };
  const int unit = CImageInfoDlg::StoredUnit();
  // Checking a button from code does not emit idClicked, so the first fill is called directly.
  group->button(unit)->setChecked(true);
  fill(unit);
  QObject::connect(group, &QButtonGroup::idClicked, dlg, fill);
  QObject::connect(ok, &QPushButton::clicked, dlg, [dlg, group] {
    // The unit is stored on OK only. checkedId is -1 when nothing is checked, which max turns into
    // kPixel.
    CImageInfoDlg::StoreUnit(std::max(0, group->checkedId()));
    dlg->accept();
  });
  // The cast only drops const. Both callers here free their image after the dialog has closed.
  preview->SetImage(const_cast<ImageBuffer*>(state.shownImage));
  return dlg;
}

void CImageDocQtUi::RunImageInfo(CImageInfoDlg& dlg) {
  ExecAndDelete(CreateImageInfoDialog(dlg, ActiveParent()));
}

void ShowImageFileInfo(const std::string& path, int pageIndex) {
  if (path.empty()) return;
  ImageBuffer* copy = nullptr;
  {
    QFile probe(QString::fromStdString(path));
    if (!probe.open(QIODevice::ReadOnly)) return;
    uint16_t kind = 0;
    ImageSet* set = ImageSetLoad(path.c_str(), &kind);
    if (!set) return;
    // The page belongs to the set and goes with it, so the dialog gets a copy.
    if (ImageBuffer* page = ImageSetGetPage(set, pageIndex))
      copy = ImageCopyRect(page, 0, 0, ImageGetWidth(page), ImageGetHeight(page));
    ImageSetFree(set);
  }
  if (!copy) return;
  CImageInfoDlg dlg;
  // Taken before the reduction below, so the dialog reports the depth of the file's page, not 1.
  dlg.bitsPerPixel = ImageGetBitCount(copy);
  if (dlg.bitsPerPixel > 1) {
    ImageBuffer* bilevel = ImageNew();
    const bool ok = bilevel && ImageGetType(copy) == kImageGrey &&
                    ImageGreyToBilevel(bilevel, copy, ComputeAutoThreshold(copy) & 0xFF) == 0;
    ImageFree(copy);
    // A page deeper than one bit that is not grey, or that fails to convert, shows no dialog.
    if (!ok) {
      ImageFree(bilevel);
      return;
    }
    copy = bilevel;
  }
  dlg.SetImage(copy);
  dlg.SetFilePath(path, pageIndex + 1);
  GetImageDocUi()->RunImageInfo(dlg);
  ImageFree(copy);
}

// ---- file dialogs ----

namespace {
// The order fixes the meaning of filterIndex 1 to 4 and must match the format tables in
// ImageDoc.cpp.
const char* const kImageFilters[4] = {"Tiff Uncompressed (*.tif)", "Tiff Packbits (*.tif)", "Tiff CCITT G4 (*.tif)",
                                      "Bitmap (*.bmp)"};
}

bool CImageDocQtUi::AskSaveImagePath(std::string& path, int& filterIndex, const std::string& folder) {
  QFileDialog fd(ActiveParent(), QString(), QString::fromStdString(folder));
  fd.setAcceptMode(QFileDialog::AcceptSave);
  fd.setOption(QFileDialog::DontUseNativeDialog);
  QStringList filters;
  for (const char* f : kImageFilters) filters << f;
  fd.setNameFilters(filters);
  if (filterIndex >= 1 && filterIndex <= 4) fd.selectNameFilter(filters[filterIndex - 1]);
  // Qt adds this to a name typed without a suffix. It follows the starting filter, not the one
  // picked later; PromptSaveFileName corrects the extension afterwards.
  fd.setDefaultSuffix(filterIndex == 4 ? "bmp" : "tif");
  fd.selectFile(QString::fromStdString(path));
  if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty()) return false;
  path = fd.selectedFiles().front().toStdString();
  // indexOf gives -1 for an unknown filter, hence 0 here, which the next line turns into the first
  // filter.
  filterIndex = static_cast<int>(filters.indexOf(fd.selectedNameFilter())) + 1;
  if (filterIndex < 1) filterIndex = 1;
  return true;
}

bool CImageDocQtUi::AskPdfPath(std::string& path) {
  QString name = QFileDialog::getSaveFileName(ActiveParent(), QString(), QString::fromStdString(path),
                                              "PDF (*.pdf)", nullptr, QFileDialog::DontUseNativeDialog);
  if (name.isEmpty()) return false;
  // "scan" becomes "scan.pdf" and "scan.v2" becomes "scan.v2.pdf", while "scan.PDF" is kept.
  if (!name.endsWith(".pdf", Qt::CaseInsensitive)) name += ".pdf";
  path = name.toStdString();
  return true;
}

}  // namespace cant
