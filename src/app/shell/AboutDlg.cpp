#include "app/shell/AboutDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>
#include <QIcon>
#include <QLabel>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/shell/CommandLine.h"
#include "app/shell/Cantorelle4App.h"
#include "app/shell/Globals.h"
#include "app/shell/HelpCommands.h"
#include "app/shell/ShellServices.h"
#include "base/FileHelpers.h"
#include "base/StringTable.h"

namespace {

// Internal settings of the statistics.
constexpr UINT kSetRecognitions = 144;
constexpr UINT kSetConversions = 145;
constexpr UINT kSetStartCounter = 146;
constexpr UINT kSetRunningSeconds = 178;

// The program's running time starts with the first use of this file's clock.
QElapsedTimer& RunClock() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock;
}
const bool g_clockStarted = (RunClock(), true);

// The chime: three notes of a celesta on channel 1 of port 0.
constexpr uint8_t kChime[3] = {84, 88, 91};

}  // namespace

std::string CAboutDlg::AboutHtml() {
  std::string html = "<h2>Cantorelle " + std::string(ProgramVersion()) + "</h2>";
  html +=
      "<p>Reads printed sheet music, recognises it into a score, and edits, plays and saves it.</p>"
      "<h3>What Cantorelle ships with</h3>"
      "<p><b>Bravura</b> music font 1.0.2 (Steinberg Media Technologies): "
      "SIL Open Font License 1.1.</p>"
      "<p><b>Liberation</b> fonts 2 (Serif and Sans, for text in scores): SIL Open Font License 1.1.</p>"
      "<p><b>FluidR3 General MIDI SoundFont</b> (Frank Wen and contributors, Debian package "
      "fluid-soundfont-gm), played by the built-in synthesiser: MIT licence.</p>"
      "<p><b>Recognition tables</b> (the symbol and character nets under data/): made by the "
      "Cantorelle project from synthetic samples only, with the program's own licence.</p>"
      "<p><b>Icons</b> of the tool bars: the desktop's icon theme, with the Breeze icon theme "
      "(KDE) as fallback: GNU LGPL 3 or later.</p>"
      "<h3>Libraries</h3>"
      "<p>Qt " QT_VERSION_STR " (LGPL 3), FluidSynth (LGPL 2.1), libtiff (libtiff licence), "
      "poppler (GPL 2), expat (MIT), Boost (Boost Software License), CImg (CeCILL-C), "
      "FreeType (FreeType licence), SANE (GPL 2 with exception), ALSA (LGPL 2.1).</p>";
  return html;
}

// ---- Link -----------------------------------------------------------------------------------------

CLinkStatic::CLinkStatic(const QString& text, QWidget* parent) : QLabel(text, parent) {
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColor(0, 0, 255));
  setPalette(p);
  setCursor(Qt::PointingHandCursor);
}

std::string CLinkStatic::ClickTarget() const {
  if (!m_target.empty()) return m_target;
  const std::string t = text().toStdString();
  return t.find('@') != std::string::npos ? "mailto:" + t : t;
}

void CLinkStatic::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
  m_pressed = true;
  grabMouse();
}

void CLinkStatic::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_pressed) return QLabel::mouseReleaseEvent(event);
  m_pressed = false;
  releaseMouse();
  if (rect().contains(event->position().toPoint())) OpenWithDesktop(ClickTarget());
}

// ---- About box ---------------------------------------------------------------------------------

CAboutDlg::CAboutDlg(QWidget* parent, Qt::KeyboardModifiers modifiers) : QDialog(parent) {
  setObjectName("AboutDlg");
  setWindowTitle("About Cantorelle");
  auto* layout = new QVBoxLayout(this);
  auto* picture = new QLabel(this);
  picture->setObjectName("1076");
  const QIcon icon(QString::fromStdString(MakeProgramFilePath("icons/cantorelle.svg")));
  if (!icon.isNull()) picture->setPixmap(icon.pixmap(64, 64));
  layout->addWidget(picture, 0, Qt::AlignHCenter);
  auto* text = new QTextBrowser(this);
  text->setObjectName("AboutText");
  text->setHtml(QString::fromStdString(AboutHtml()));
  text->setOpenExternalLinks(false);
  text->setMinimumSize(460, 340);
  layout->addWidget(text);
  auto* guide = new CLinkStatic("Quick Reference Guide", this);
  guide->setObjectName("1091");
  guide->SetTarget(MakeProgramFilePath("Cantorelle_Quick_Reference_Guide.pdf"));
  auto* licences = new CLinkStatic("Licence texts", this);
  licences->setObjectName("1092");
  licences->SetTarget(MakeProgramFilePath("licenses"));
  auto* links = new QHBoxLayout;
  links->addWidget(guide);
  links->addStretch(1);
  links->addWidget(licences);
  layout->addLayout(links);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // With Shift held the chime plays again and the box stays.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier) {
      PlayChime();
      return;
    }
    StopChime();
    accept();
  });
  layout->addWidget(buttons);
  // The statistics fold out below the buttons.
  m_statistics = new QPlainTextEdit(this);
  m_statistics->setObjectName("1167");
  m_statistics->setReadOnly(true);
  m_statistics->setTabStopDistance(32);
  m_statistics->setFixedHeight(130);
  m_statistics->hide();
  layout->addWidget(m_statistics);
  if (!(modifiers & Qt::ShiftModifier)) PlayChime();
}

CAboutDlg::~CAboutDlg() { StopChime(); }

void CAboutDlg::PlayChime() {
  IMidiPlayback* playback = GetMidiPlayback(false);
  if (!playback) return;
  playback->SendShortMessage(0xC0, 8, 0);  // celesta
  for (int i = 0; i < 3; ++i) {
    QTimer::singleShot(150 * i, this, [this, i] {
      if (IMidiPlayback* p = GetMidiPlayback(false)) p->SendShortMessage(0x90, kChime[i], 80);
    });
  }
  QTimer::singleShot(900, this, [this] { StopChime(); });
  m_chimeNotes += 3;
}

void CAboutDlg::StopChime() {
  if (m_chimeNotes == 0) return;
  if (IMidiPlayback* p = GetMidiPlayback(false))
    for (uint8_t note : kChime) p->SendShortMessage(0x80, note, 0);
}

std::string CAboutDlg::StatisticsText() {
  IPropertiesOwner* s = cant::GetAppProperties();
  const auto get = [s](UINT id) { return s ? static_cast<uint32_t>(s->GetInt(id)) : 0u; };
  const unsigned long seconds = get(kSetRunningSeconds) + static_cast<unsigned long>(RunClock().elapsed() / 1000);
  std::string format = cant::LoadString(24);
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format.c_str(), ProgramVersion(), static_cast<int>(get(kSetStartCounter)),
                static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                static_cast<int>(get(kSetRecognitions)), static_cast<int>(get(kSetConversions)), __DATE__);
  return buffer;
}

bool CAboutDlg::StatisticsShown() const { return m_statistics->isVisibleTo(this); }

void CAboutDlg::OnDoubleClick(Qt::KeyboardModifiers modifiers) {
  if ((modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) != (Qt::ShiftModifier | Qt::ControlModifier)) return;
  QApplication::beep();
  if (StatisticsShown()) {
    m_statistics->hide();
  } else {
    QString text = QString::fromStdString(StatisticsText());
    text.replace("\r\n", "\n");
    m_statistics->setPlainText(text);
    m_statistics->show();
  }
  adjustSize();
}

void CAboutDlg::mouseDoubleClickEvent(QMouseEvent* event) {
  OnDoubleClick(event->modifiers());
  QDialog::mouseDoubleClickEvent(event);
}
