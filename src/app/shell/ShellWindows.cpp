/*
 * Implements four small Qt windows: a timed splash, a menu with a painted title row, a printer
 * chooser and a manual prompt. The splash shows itself and starts its timer while it is
 * constructed, so closing by time depends on a running event loop. The title row is a widget that
 * calls back into its menu for both its size and its painting. The printer chooser keeps its
 * result in the combo box, where the caller reads it.
 */
#include "app/shell/ShellWindows.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>

#include "app/shell/Globals.h"
#include "app/shell/HelpCommands.h"
#include "base/FileHelpers.h"

// ---- Splash -------------------------------------------------------------------------------------

CSplash::CSplash() : QDialog(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName("Splash288");
  // Closing just hides the splash; the object stays valid for further calls until its owner
  // destroys it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  QRect work(0, 0, 1024, 768);
  if (QScreen* screen = QGuiApplication::primaryScreen()) work = screen->availableGeometry();
  setGeometry(PlaceOn(work));
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &CSplash::Close);
  m_timer.start(kShowMilliseconds);
  show();
}

QRect CSplash::PlaceOn(const QRect& work) {
  // On a 1024 by 768 area at 0,0 this gives left 512 - 227 = 285 and top 384 - 274 = 110. On an
  // area smaller than the splash, the corner falls outside the area.
  return QRect(work.left() + work.width() / 2 - kWidth / 2, work.top() + work.height() / 2 - kHeight / 2, kWidth, kHeight);
}

void CSplash::Close() {
  // An early close must also cancel the pending timeout. The visibility test lets the timer and a
  // caller both end the splash in either order.
  m_timer.stop();
  if (isVisible()) close();
}

void CSplash::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The picture is loaded again on each paint; when it is missing or unreadable, the plain fill
  // with the name takes its place.
  QSvgRenderer svg(QString::fromStdString(MakeProgramFilePath("icons/splash.svg")));
  if (svg.isValid()) {
    svg.render(&p, rect());
  } else {
    p.fillRect(rect(), QColor(250, 246, 238));
    p.drawText(rect(), Qt::AlignCenter, "Cantorelle");
  }
}

// ---- Title menu ---------------------------------------------------------------------------------

namespace {

// The title line: a disabled entry painted by its menu.
class TitleLine : public QWidget {
 public:
  explicit TitleLine(const CTitleMenu* menu) : m_menu(menu) { setFixedSize(menu->TitleSize()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    m_menu->PaintTitle(p, rect());
  }

 private:
  const CTitleMenu* m_menu;
};

QFont TitleFont() {
  QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  f.setWeight(QFont::Bold);
  return f;
}

}  // namespace

CTitleMenu::CTitleMenu(QWidget* parent) : QMenu(parent) {
  const QPalette pal = palette();
  m_caption = pal.color(QPalette::Active, QPalette::Highlight);
  m_gradient = m_caption.lighter(160);
  m_text = pal.color(QPalette::Active, QPalette::HighlightedText);
}

void CTitleMenu::SetColours(const QColor& caption, const QColor& gradient, const QColor& text) {
  m_caption = caption;
  m_gradient = gradient;
  m_text = text;
  update();
}

QSize CTitleMenu::TitleSize() const {
  const QFontMetrics m(TitleFont());
  const int check = style()->pixelMetric(QStyle::PM_IndicatorWidth);
  // The 8 is the gap before the text that PaintTitle also uses, and the 10 is extra width. A 16
  // pixel indicator and a 100 pixel title give 134. Change this together with PaintTitle, or the
  // text may be cut off.
  return QSize(check + m.horizontalAdvance(m_title) + 10 + 8, m.height() + 2);
}

void CTitleMenu::AddTitle(const QString& title) {
  // The title must be stored before TitleLine is made, because that constructor fixes its size
  // from TitleSize, which measures this string.
  m_title = title;
  auto* action = new QWidgetAction(this);
  action->setDefaultWidget(new TitleLine(this));
  action->setEnabled(false);
  action->setObjectName("MenuTitle");
  const QList<QAction*> existing = actions();
  // A null position makes insertAction append, which covers the empty menu; otherwise the title
  // goes before the first entry, even when added last.
  insertAction(existing.isEmpty() ? nullptr : existing.first(), action);
}

void CTitleMenu::PaintTitle(QPainter& p, const QRect& rect) const {
  p.save();
  // The fill stops one pixel short at the right and bottom, while the text below is laid out in
  // the full rectangle.
  const QRect area = rect.adjusted(0, 0, -1, -1);
  if (IsFlat(m_caption, m_gradient)) {
    p.fillRect(area, m_caption);
  } else {
    QLinearGradient g(area.topLeft(), area.topRight());
    g.setColorAt(0, m_caption);
    g.setColorAt(1, m_gradient);
    p.fillRect(area, g);
  }
  p.setFont(TitleFont());
  p.setPen(m_text);
  const int check = style()->pixelMetric(QStyle::PM_IndicatorWidth);
  p.drawText(rect.adjusted(check + 8, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
  p.restore();
}

// ---- PDF printer --------------------------------------------------------------------------------

const char* CSelectPDFPrinterDlg::BuiltInWriterName() { return "Cantorelle PDF writer (built in)"; }

std::vector<std::string> CSelectPDFPrinterDlg::PrinterChoices(std::vector<std::string> names) {
  names.push_back(BuiltInWriterName());
  // Sorting has to come first, since unique drops only neighbouring duplicates. The order is by
  // byte value, capitals before small letters: b, A and b become A, the built-in writer, b.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

CSelectPDFPrinterDlg::CSelectPDFPrinterDlg(const std::vector<std::string>& systemPrinters, QWidget* parent)
    : QDialog(parent) {
  setObjectName("Dialog360");
  setWindowTitle("PDF Printer");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Please select printer for use with \"Save as PDF\" option", this));
  m_combo = new QComboBox(this);
  m_combo->setObjectName("2036");
  for (const std::string& n : PrinterChoices(systemPrinters)) m_combo->addItem(QString::fromStdString(n));
  // Sorting can put the built-in writer anywhere in the list, so it is preselected by its text and
  // not by an index.
  m_combo->setCurrentText(BuiltInWriterName());
  layout->addWidget(m_combo);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

std::string CSelectPDFPrinterDlg::PrinterName() const { return m_combo->currentText().toStdString(); }

// ---- Download complete user manual ------------------------------------------------------------

std::string CDownloadManualDlg::Text(const std::string& programFolder) {
  // Trailing separators are dropped, but a last single character is kept: "/opt/app//" becomes
  // "/opt/app", while "/" stays the root.
  std::string folder = programFolder;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  std::string text =
      "Download complete user manual, \xE2\x80\x9CUsing Cantorelle Q5.pdf\xE2\x80\x9D to your Internet browser.\n"
      "When fully loaded, save to: # directory.\nYou can then access the manual by going to\n"
      "Help > Using Cantorelle Q5.";
  // One replacement is made, at the first mark, so a "#" within the folder's own name is left as
  // it is.
  if (const size_t hash = text.find('#'); hash != std::string::npos) text.replace(hash, 1, folder);
  return text;
}

CDownloadManualDlg::CDownloadManualDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("Dialog362");
  setWindowTitle("Download complete user manual");
  auto* text = new QLabel(QString::fromStdString(Text(g_programFolder)), this);
  text->setObjectName("2132");
  text->setWordWrap(true);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton("OK - download it now", QDialogButtonBox::AcceptRole);
  ok->setObjectName("1");
  QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  cancel->setObjectName("2");
  // accept is virtual, so this connection reaches the override below, which opens the manual
  // before the dialog closes.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(buttons);
  setMinimumWidth(420);
}

void CDownloadManualDlg::accept() {
  // The manual comes with the program: it is shown at once.
  OnHelpManual();
  QDialog::accept();
}
