/*
 * Builds the About box and the two dialogs opened from it, the paged credits and the dealer list.
 * The About box plays a three-note chime on opening unless Shift is held, shows licence text and
 * links, and unfolds usage statistics on a double-click with Shift and Ctrl. The credits come page
 * by page from the string table in masked form, are unmasked for display and, on a Shift
 * double-click, turned back into the stored form. The running time in the statistics rests on a
 * clock that starts when the program loads.
 */
#include "app/shell/AboutDlg.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QPushButton>
#include <QScrollArea>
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
// Holds the seconds already counted; StatisticsText adds the time of the present run to them.
constexpr UINT kSetRunningSeconds = 178;

// The program's running time starts with the first use of this file's clock.
QElapsedTimer& RunClock() {
  // A function-local static is started on its first call, so even a caller during static
  // initialisation cannot meet an unstarted clock.
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock;
}
// Makes that first call while the program loads; without it the time would count from the first
// look at the statistics.
const bool g_clockStarted = (RunClock(), true);

// The chime: three notes of a celesta on channel 1 of port 0.
constexpr uint8_t kChime[3] = {84, 88, 91};

}  // namespace

std::string CAboutDlg::AboutHtml() {
  // The Qt version below is joined in at compile time, so it names the Qt the program was built
  // against, not the library loaded at run time.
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
  // A target that was set wins over the visible text. Without one the text itself is opened, with
  // "mailto:" in front when it contains an '@'.
  if (!m_target.empty()) return m_target;
  const std::string t = text().toStdString();
  return t.find('@') != std::string::npos ? "mailto:" + t : t;
}

void CLinkStatic::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QLabel::mousePressEvent(event);
  m_pressed = true;
  // The grab brings the release here even when the pointer has left the label, so m_pressed cannot
  // stay set after a drag.
  grabMouse();
}

void CLinkStatic::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_pressed) return QLabel::mouseReleaseEvent(event);
  m_pressed = false;
  releaseMouse();
  // A release outside the label cancels the click. The grab has ended by now, so the mouse is free
  // while the desktop opens the target.
  if (rect().contains(event->position().toPoint())) OpenWithDesktop(ClickTarget());
}

// ---- About box ---------------------------------------------------------------------------------

CAboutDlg::CAboutDlg(QWidget* parent, Qt::KeyboardModifiers modifiers) : QDialog(parent) {
  setObjectName("AboutDlg");
  setWindowTitle("About Cantorelle");
  auto* layout = new QVBoxLayout(this);
  m_picture = new QLabel(this);
  m_picture->setObjectName("1076");
  const QIcon icon(QString::fromStdString(MakeProgramFilePath("icons/cantorelle.svg")));
  if (!icon.isNull()) m_picture->setPixmap(icon.pixmap(64, 64));
  // Keeps the picture's area in place even without an icon; OnDoubleClickAt needs it as the spot
  // that opens the credits.
  m_picture->setMinimumSize(64, 64);
  layout->addWidget(m_picture, 0, Qt::AlignHCenter);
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
  QPushButton* dealers = buttons->addButton("&Dealers", QDialogButtonBox::ActionRole);
  dealers->setObjectName("1024");
  connect(dealers, &QPushButton::clicked, this, &CAboutDlg::OnDealers);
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
  // Shift means the opposite here from what it does on the OK button: held while the box opens, it
  // keeps the box silent.
  if (!(modifiers & Qt::ShiftModifier)) PlayChime();
}

// Covers the ways of closing that bypass the OK button, such as Escape, so no note is left
// sounding.
CAboutDlg::~CAboutDlg() { StopChime(); }

void CAboutDlg::PlayChime() {
  IMidiPlayback* playback = GetMidiPlayback(false);
  // Without a playback device m_chimeNotes stays as it was, and StopChime has nothing to end.
  if (!playback) return;
  playback->SendShortMessage(0xC0, 8, 0);  // celesta
  for (int i = 0; i < 3; ++i) {
    // The notes start at 0, 150 and 300 ms. The timers have the dialog as context, so those still
    // pending when it is destroyed do not fire. Playback is fetched anew each time because the
    // device may be gone by then.
    QTimer::singleShot(150 * i, this, [this, i] {
      if (IMidiPlayback* p = GetMidiPlayback(false)) p->SendShortMessage(0x90, kChime[i], 80);
    });
  }
  // Note-offs for the three notes follow 900 ms after the start, 600 ms after the last note began.
  QTimer::singleShot(900, this, [this] { StopChime(); });
  m_chimeNotes += 3;
}

void CAboutDlg::StopChime() {
  // A box that never played its chime sends no note-offs to the shared playback.
  if (m_chimeNotes == 0) return;
  if (IMidiPlayback* p = GetMidiPlayback(false))
    for (uint8_t note : kChime) p->SendShortMessage(0x80, note, 0);
}

std::string CAboutDlg::StatisticsText() {
  IPropertiesOwner* s = cant::GetAppProperties();
  // Without application settings every stored figure reads as 0, and the running time is that of
  // this run alone.
  const auto get = [s](UINT id) { return s ? static_cast<uint32_t>(s->GetInt(id)) : 0u; };
  const unsigned long seconds = get(kSetRunningSeconds) + static_cast<unsigned long>(RunClock().elapsed() / 1000);
  std::string format = cant::LoadString(24);
  char buffer[1024];
  // The loaded string is the format, so its conversions must match these arguments in type and
  // order: the version text, six ints, then the build date. A total of 3725 seconds is passed as
  // 1, 2 and 5 for hours, minutes and seconds. Text beyond 1023 characters is cut off.
  std::snprintf(buffer, sizeof buffer, format.c_str(), ProgramVersion(), static_cast<int>(get(kSetStartCounter)),
                static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                static_cast<int>(get(kSetRecognitions)), static_cast<int>(get(kSetConversions)), __DATE__);
  return buffer;
}

// Asks whether the field would show inside the dialog, so the answer holds even while the dialog
// itself is not on screen; isVisible would then give false.
bool CAboutDlg::StatisticsShown() const { return m_statistics->isVisibleTo(this); }

void CAboutDlg::OnDoubleClick(Qt::KeyboardModifiers modifiers) {
  // Both keys must be down; further modifiers do not matter.
  if ((modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) != (Qt::ShiftModifier | Qt::ControlModifier)) return;
  QApplication::beep();
  if (StatisticsShown()) {
    m_statistics->hide();
  } else {
    // The text is built anew at each unfolding, so the running time is current.
    QString text = QString::fromStdString(StatisticsText());
    text.replace("\r\n", "\n");
    m_statistics->setPlainText(text);
    m_statistics->show();
  }
  // Fits the dialog to the field that has just appeared or gone.
  adjustSize();
}

void CAboutDlg::OnDoubleClickAt(const QPoint& point, Qt::KeyboardModifiers modifiers) {
  const bool shiftCtrl =
      (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) == (Qt::ShiftModifier | Qt::ControlModifier);
  // Tested before the picture, so with Shift and Ctrl held a double-click there toggles the
  // statistics and does not open the credits.
  if (shiftCtrl) {
    OnDoubleClick(modifiers);
  } else if (m_picture->geometry().contains(point)) {
    CAboutDevelopersDlg credits(this);
    credits.exec();
  }
}

void CAboutDlg::OnDealers() {
  CAboutDealersDlg dealers(this);
  dealers.exec();
}

void CAboutDlg::mouseDoubleClickEvent(QMouseEvent* event) {
  // The picture is a plain label that passes mouse events on to its parent, so a double-click on
  // it arrives here in dialog coordinates, the same ones its geometry uses.
  OnDoubleClickAt(event->position().toPoint(), event->modifiers());
  QDialog::mouseDoubleClickEvent(event);
}

// ---- Credits ---------------------------------------------------------------------------------------

std::string CAboutDevelopersDlg::Unscramble(const std::string& stored) {
  std::string out = stored;
  // Control characters pass unmasked, which keeps line ends intact. The cast matters: where char
  // is signed, bytes from 128 up would count as negative and be skipped. XOR with the same mask
  // undoes itself, so StoredForm applies the same step the other way.
  for (char& c : out)
    if (static_cast<unsigned char>(c) > 31) c = static_cast<char>(c ^ kMask);
  return out;
}

std::string CAboutDevelopersDlg::StoredForm(const std::string& shown) {
  std::string out;
  for (char c : shown) {
    // Masking comes before escaping, since a masked byte can itself turn out to be a quote or a
    // backslash. The escapes make the result fit for a C string literal; Unscramble does not take
    // them out again.
    const char stored = static_cast<unsigned char>(c) > 31 ? static_cast<char>(c ^ kMask) : c;
    switch (stored) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += stored; break;
    }
  }
  return out;
}

CAboutDevelopersDlg::CAboutDevelopersDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("Dialog199");
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  const QIcon programIcon(QString::fromStdString(MakeProgramFilePath("icons/cantorelle.svg")));
  if (!programIcon.isNull()) icon->setPixmap(programIcon.pixmap(48, 48));
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  m_text = new QPlainTextEdit(this);
  m_text->setObjectName("1152");
  m_text->setReadOnly(true);
  // Both colours are set together: with the background alone forced to white, the light text of a
  // dark theme would be hard to read.
  QPalette white = m_text->palette();
  white.setColor(QPalette::Base, Qt::white);
  white.setColor(QPalette::Text, Qt::black);
  m_text->setPalette(white);
  m_text->setMinimumSize(360, 160);
  column->addWidget(m_text);
  m_next = new QPushButton("Next", this);
  m_next->setObjectName("1");
  m_next->setDefault(true);
  connect(m_next, &QPushButton::clicked, this, &CAboutDevelopersDlg::OnNext);
  column->addWidget(m_next, 0, Qt::AlignRight);
  layout->addLayout(column);
  // ShowPage writes to m_text and m_next, so it has to come after both are created. Pages count
  // from 1.
  m_page = 1;
  ShowPage();
}

std::string CAboutDevelopersDlg::ShownText() const {
  QString text = m_text->toPlainText();
  return text.toStdString();
}

void CAboutDevelopersDlg::ShowPage() {
  setWindowTitle(m_page == 3 ? QString::fromStdString(cant::LoadString(246))
                 : m_page == 4 ? QString::fromStdString(cant::LoadString(247))
                               : QString("Publisher"));
  // The button's text is not set back, which works because OnNext moves forward only.
  if (m_page == kPageCount) m_next->setText(QString::fromStdString(cant::LoadString(24604)));
  // The page strings must have consecutive ids: page 1 reads kFirstPageString itself, page 3 the
  // id two above it.
  QString text = QString::fromStdString(Unscramble(cant::LoadString(kFirstPageString + unsigned(m_page - 1))));
  text.replace("\r\n", "\n");
  m_text->setPlainText(text);
}

void CAboutDevelopersDlg::OnNext() {
  // On the last page the same button closes the dialog.
  if (m_page >= kPageCount) {
    accept();
    return;
  }
  ++m_page;
  ShowPage();
}

void CAboutDevelopersDlg::OnDoubleClick(Qt::KeyboardModifiers modifiers) {
  if (!(modifiers & Qt::ShiftModifier)) return;
  // The page as the string table holds it (lines end with a carriage return there).
  QString shown = m_text->toPlainText();
  // Reverses the replacement made in ShowPage, so the line ends match the string table again
  // before the text is masked.
  shown.replace("\n", "\r\n");
  const QString stored = QString::fromStdString(StoredForm(shown.toStdString()));
  // The stored form takes the place of the page on screen, selected, and also goes to the
  // clipboard.
  m_text->setPlainText(stored);
  m_text->selectAll();
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(stored);
}

void CAboutDevelopersDlg::mouseDoubleClickEvent(QMouseEvent* event) {
  OnDoubleClick(event->modifiers());
  QDialog::mouseDoubleClickEvent(event);
}

// ---- Dealers ---------------------------------------------------------------------------------------

std::vector<CAboutDealersDlg::Dealer> CAboutDealersDlg::Dealers() {
  // Cantorelle is free software: it is passed on with its sources rather than sold.
  return {
      {"The Cantorelle project", "Quick Reference Guide", MakeProgramFilePath("Cantorelle_Quick_Reference_Guide.pdf")},
      {"Any copy of Cantorelle, passed on with its licences", "Licence texts", MakeProgramFilePath("licenses")},
  };
}

CAboutDealersDlg::CAboutDealersDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("DealersDlg");
  setWindowTitle("Dealers");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Cantorelle is free software: anyone may pass it on with its licences.", this));
  auto* area = new QScrollArea(this);
  area->setObjectName("DealerList");
  area->setWidgetResizable(true);
  auto* list = new QWidget(area);
  auto* rows = new QGridLayout(list);
  int row = 0;
  for (const Dealer& d : Dealers()) {
    rows->addWidget(new QLabel(QString::fromStdString(d.name), list), row, 0);
    auto* link = new CLinkStatic(QString::fromStdString(d.text), list);
    // Without a target, ClickTarget would hand the visible text to the desktop in place of the
    // file.
    link->SetTarget(d.target);
    rows->addWidget(link, row, 1);
    ++row;
  }
  // The empty row after the last dealer takes up the spare height, which keeps the entries
  // together at the top; with two dealers that is row 2.
  rows->setRowStretch(row, 1);
  // Given to the scroll area once its layout is filled; from here on the area owns the list.
  area->setWidget(list);
  area->setMinimumSize(420, 120);
  layout->addWidget(area);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}
