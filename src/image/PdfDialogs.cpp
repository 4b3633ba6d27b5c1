#include "image/PdfDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include "base/StringTable.h"

namespace cant {
namespace {

QLineEdit* ReadOnlyEdit(QWidget* parent, const char* id, const std::string& text) {
  auto* edit = new QLineEdit(QString::fromStdString(text), parent);
  edit->setObjectName(id);
  edit->setReadOnly(true);
  return edit;
}

}  // namespace

CPdfConvertDialogs::CPdfConvertDialogs(QWidget* parent) : parent_(parent) {}
CPdfConvertDialogs::~CPdfConvertDialogs() { EndProgress(); }

bool CPdfConvertDialogs::AskExistingTiff(CPdfToTiffFileExistDlg& dlg) {
  QDialog box(parent_);
  box.setObjectName("302");
  box.setWindowTitle("PDF to Tiff conversion");
  auto* layout = new QVBoxLayout(&box);
  layout->addWidget(new QLabel("File already exists:", &box));
  layout->addWidget(ReadOnlyEdit(&box, "1185", dlg.existingPath));
  layout->addWidget(new QLabel("It seems to be previously converted version of this pdf.", &box));
  auto* again = new QRadioButton("Delete this file and convert PDF again.", &box);
  again->setObjectName("1179");
  auto* reuse = new QRadioButton("Don't convert PDF, just use this file.", &box);
  reuse->setObjectName("1180");
  auto* group = new QButtonGroup(&box);
  group->addButton(again, CPdfToTiffFileExistDlg::kDeleteAndConvert);
  group->addButton(reuse, CPdfToTiffFileExistDlg::kUseExisting);
  (dlg.reuseChoice == CPdfToTiffFileExistDlg::kUseExisting ? reuse : again)->setChecked(true);
  layout->addWidget(again);
  layout->addWidget(reuse);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
  layout->addWidget(buttons);
  if (box.exec() != QDialog::Accepted) return false;
  dlg.reuseChoice = group->checkedId();
  return true;
}

void CPdfConvertDialogs::BeginProgress(const CPDFtoTIFFDlg& dlg) {
  EndProgress();
  // The notice stays up while the window shows the first pages: it is a tool window over the
  // main window, so that window does not cover it when it comes to the front.
  QWidget* owner = parent_ ? parent_ : QApplication::activeWindow();
  auto* box = new QDialog(owner, owner ? Qt::Tool : Qt::Dialog);
  // Never the active window: dialogs opened meanwhile take the main window as their owner,
  // not this notice, which goes when the conversion ends.
  box->setAttribute(Qt::WA_ShowWithoutActivating);
  box->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  box->setObjectName("301");
  box->setWindowTitle("PDF to Tiff conversion");
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(new QLabel("Cantorelle is converting to TIFF the PDF file:", box));
  layout->addWidget(ReadOnlyEdit(box, "1185", dlg.pdfPath));
  layout->addWidget(new QLabel("Converted file will be saved as ", box));
  layout->addWidget(ReadOnlyEdit(box, "1186", dlg.tiffPath));
  if (!dlg.note.empty()) {
    auto* note = new QLabel(QString::fromStdString(dlg.note), box);
    note->setObjectName("note");
    note->setWordWrap(true);
    layout->addWidget(note);
  }
  layout->addWidget(new QLabel("Please wait...", box));
  pagesLabel_ = new QLabel(box);
  pagesLabel_->setObjectName("pages");
  layout->addWidget(pagesLabel_);
  box->show();
  // Painted once before the conversion blocks this thread. The window system maps the notice
  // only after a round trip or two, and a window not yet shown on screen takes no paint.
  QElapsedTimer waited;
  waited.start();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  while (!(box->windowHandle() && box->windowHandle()->isExposed()) && waited.elapsed() < 2000) {
    QThread::msleep(10);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  box->repaint();
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  progress_ = box;
}

void CPdfConvertDialogs::Progress(int done, int total) {
  if (!pagesLabel_ || total < 1) return;
  pagesLabel_->setText(QString("Page %1 of %2 converted.").arg(done).arg(total));
}

void CPdfConvertDialogs::EndProgress() {
  delete progress_;
  progress_ = nullptr;
  pagesLabel_ = nullptr;
}

void CPdfConvertDialogs::ShowError(uint32_t stringId, const std::string& detail) {
  const std::string text = detail.empty() ? LoadString(stringId) : LoadString(stringId) + "\n" + detail;
  QMessageBox::critical(parent_, QString(), QString::fromStdString(text));
}

void CPdfConvertDialogs::ShowNote(const std::string& text) {
  QMessageBox::information(parent_, QString(), QString::fromStdString(text));
}

void InstallPdfConvertDialogs() {
  static CPdfConvertDialogs dialogs;
  SetPdfConvertUi(&dialogs);
}

}  // namespace cant
