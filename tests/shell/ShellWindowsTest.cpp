// The splash, title menus, the PDF printer choice and the About box.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "app/shell/AboutDlg.h"
#include "app/shell/HelpCommands.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ShellWindows.h"
#include "base/StringTable.h"
#include "shell/ShellFixture.h"

using namespace cant::test;

// Centring puts the left edge at the middle minus half the width: for a 1600 x 1000 area, 800 -
// 227 = 573 across and 500 - 274 = 226 down, with 227 and 274 being half of 454 and 548.
TEST(ShellWindows, SplashIsCentredAndClosesOnce) {
  EXPECT_EQ(CSplash::PlaceOn(QRect(0, 0, 1600, 1000)), QRect(800 - 227, 500 - 274, 454, 548));
  // This area starts at x = 100, so its origin has to be added: 100 + 500 - 227 = 373. The first
  // area starts at 0 and would not notice if the origin were left out.
  EXPECT_EQ(CSplash::PlaceOn(QRect(100, 0, 1000, 800)), QRect(100 + 500 - 227, 400 - 274, 454, 548));
  CSplash splash;
  EXPECT_TRUE(splash.isVisible());
  EXPECT_TRUE(splash.TimerRunning());
  EXPECT_EQ(splash.TimerInterval(), 3000);
  EXPECT_EQ(splash.size(), QSize(454, 548));
  // The picture is written only when the environment variable names a folder; an ordinary run
  // leaves nothing on disk.
  if (const QByteArray folder = qgetenv("CANTORELLE_VIEW_SHOTS"); !folder.isEmpty())
    splash.grab().save(QString::fromUtf8(folder) + "/splash.png");
  splash.Close();
  EXPECT_FALSE(splash.isVisible());
  EXPECT_FALSE(splash.TimerRunning());
  splash.Close();  // already gone: nothing happens
  EXPECT_FALSE(splash.isVisible());
}

TEST(ShellWindows, TitleIsFlatWhenItsColoursAreEqual) {
  CTitleMenu menu;
  menu.addAction("Properties...");
  menu.AddTitle("Score Properties");
  // The title was added after the action but is expected at the front, and disabled so that it
  // cannot be chosen like a command.
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_FALSE(menu.actions().first()->isEnabled());
  const QSize size(200, 20);
  // The colours have to be set before PaintTitle, which reads them from the menu. A new QImage has
  // undefined pixels, so the points sampled below have a known colour only because PaintTitle
  // covers them.
  auto paint = [&](QColor a, QColor b) {
    menu.SetColours(a, b, Qt::white);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    menu.PaintTitle(p, QRect(QPoint(0, 0), size));
    return image;
  };
  const QImage gradient = paint(QColor(0, 0, 128), QColor(160, 190, 230));
  // The points lie near the two ends of the 200 wide title, where a blend from one colour to the
  // other differs most.
  EXPECT_NE(gradient.pixelColor(1, 1), gradient.pixelColor(197, 1));
  const QImage flat = paint(QColor(0, 0, 128), QColor(0, 0, 128));
  EXPECT_EQ(flat.pixelColor(1, 1), QColor(0, 0, 128));
  EXPECT_EQ(flat.pixelColor(197, 1), QColor(0, 0, 128));
}

TEST(ShellWindows, PdfPrintersAreTheBuiltInWriterAndTheSystemsPrinters) {
  const std::vector<std::string> choices = CSelectPDFPrinterDlg::PrinterChoices({"Office", "Attic"});
  // The names go in as Office, Attic and come out sorted, with the built-in writer in its
  // alphabetical place and not at the top.
  EXPECT_EQ(choices, (std::vector<std::string>{"Attic", CSelectPDFPrinterDlg::BuiltInWriterName(), "Office"}));
  CSelectPDFPrinterDlg dialog(FillPrinterNames());
  // Dialog controls are looked up by object name, which is the control's number written as text.
  auto* combo = dialog.findChild<QComboBox*>("2036");
  ASSERT_NE(combo, nullptr);
  // The expected count comes from the same two functions the dialog is fed by, so the test holds
  // on a machine with no printers as well as on one with several.
  EXPECT_EQ(combo->count(), static_cast<int>(CSelectPDFPrinterDlg::PrinterChoices(FillPrinterNames()).size()));
  EXPECT_EQ(dialog.PrinterName(), CSelectPDFPrinterDlg::BuiltInWriterName());
}

namespace {

// Stands in for the MIDI output and records short messages; the other calls do nothing. The list
// is static because the program creates the object through a factory, so the test has no pointer
// to it. It therefore outlives each instance and has to be cleared before a count.
struct ChimeCounter : IMidiPlayback {
  static inline std::vector<std::array<uint8_t, 3>> s_sent;
  IMidiPlayer* GetAttachedPlayer() const override { return nullptr; }
  void AttachPlayer(IMidiPlayer*) override {}
  void Stop() override {}
  void Play() override {}
  void StartPlayer(int32_t) override {}
  void SendShortMessage(uint8_t status, uint8_t data1, uint8_t data2) override { s_sent.push_back({status, data1, data2}); }
  void SendDllCommand(uint32_t, int32_t, int32_t, int32_t) override {}
  void StopPreviewOf(CMidi*) override {}
  void SetEcho(bool) override {}
};

}  // namespace

TEST_F(ShellTest, AboutChimesUnlessShiftAndFoldsOutItsStatistics) {
  // Set before Start(), so that a playback created during the start is already the counter.
  GetShellServices().createPlayback = [] { return std::make_unique<ChimeCounter>(); };
  ASSERT_TRUE(Start());
  ChimeCounter::s_sent.clear();
  {
    CAboutDlg quiet(nullptr, Qt::ShiftModifier);
    // Running the event loop gives a chime that was merely delayed the chance to show up before
    // the zero is checked.
    Pump(5);
    EXPECT_EQ(quiet.ChimeNotes(), 0);
  }
  EXPECT_TRUE(ChimeCounter::s_sent.empty());
  CAboutDlg about(nullptr);
  // There is no Pump() between the constructor and these checks, so the chime has to begin while
  // the box is being constructed.
  EXPECT_EQ(about.ChimeNotes(), 3);
  EXPECT_FALSE(ChimeCounter::s_sent.empty());

  about.OnDoubleClick(Qt::ShiftModifier);  // Shift alone: nothing
  EXPECT_FALSE(about.StatisticsShown());
  // Shift and Ctrl together toggle the statistics: the first double-click unfolds them, the same
  // one further down folds them away again.
  about.OnDoubleClick(Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_TRUE(about.StatisticsShown());
  const std::string stats = CAboutDlg::StatisticsText();
  EXPECT_NE(stats.find("\tApplication version:\t"), std::string::npos);
  // The line end is part of the search text, so that a counter of 1 is not found inside a line
  // that says 12.
  EXPECT_NE(stats.find("\tInstance version:\t" + std::to_string(m_app->GetInt(146)) + "\r\n"), std::string::npos) << stats;
  about.OnDoubleClick(Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_FALSE(about.StatisticsShown());
}

TEST_F(ShellTest, LinksOpenTheirTargetOrAMailAddress) {
  ASSERT_TRUE(Start());
  std::vector<std::string> opened;
  // The previous opener is kept and put back at the end, because this one refers to a local vector
  // that is gone once the test returns.
  DesktopOpener old = SetDesktopOpener([&](const std::string& t) {
    opened.push_back(t);
    return true;
  });
  CLinkStatic mail("support@example.org");
  // The size decides what the clicks mean: (5, 5) lies inside 200 x 20, (500, 5) outside.
  mail.resize(200, 20);
  // No target was set, so the link makes one from its own text, with "mailto:" in front of the
  // address.
  EXPECT_EQ(mail.ClickTarget(), "mailto:support@example.org");
  // Presses at (5, 5) and releases at the given point. sendEvent delivers at once, so the opener
  // has already been called when this returns. The release names no button as still held, as a
  // real one does.
  auto click = [](QWidget& w, QPoint releaseAt) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(releaseAt), w.mapToGlobal(QPointF(releaseAt)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &release);
  };
  click(mail, QPoint(5, 5));
  click(mail, QPoint(500, 5));  // released outside: nothing
  CLinkStatic guide("Quick Reference Guide");
  guide.resize(200, 20);
  guide.SetTarget("/data/guide.pdf");
  click(guide, QPoint(5, 5));
  // Three clicks give two entries, since the one released outside adds none.
  EXPECT_EQ(opened, (std::vector<std::string>{"mailto:support@example.org", "/data/guide.pdf"}));
  SetDesktopOpener(old);
}

TEST_F(ShellTest, EveryStartEndsWithTheAboutBoxAfterCountingTheStart) {
  std::vector<int> countersSeen;
  for (int run = 0; run < 2; ++run) {
    // Each pass builds a new application on the same profile, which is what carries the start
    // counter from one run to the next.
    m_app = std::make_unique<CCantorelle4App>();
    CCantorelle4App::StartupOptions o;
    o.singleInstance = false;
    o.registerFileType = false;
    // Runs inside InitInstance, so the window has to be up by then. A failing ASSERT leaves just
    // this callback, before the counter is recorded; the size check after the loop then fails too.
    o.aboutBox = [&] {
      ASSERT_NE(m_app->GetMainFrame(), nullptr);
      EXPECT_TRUE(m_app->GetMainFrame()->isVisible());
      countersSeen.push_back(m_app->GetInt(146));
    };
    m_app->SetStartupOptions(o);
    ASSERT_TRUE(m_app->InitInstance(std::vector<std::string>{}));
    Stop();
  }
  ASSERT_EQ(countersSeen.size(), 2u);
  // Only the difference is compared, as the first value depends on what the profile held: a first
  // 5 calls for a 6.
  EXPECT_EQ(countersSeen[1], countersSeen[0] + 1);
}

namespace {

// Closes the next modal dialog as soon as it runs and remembers its name and title.
struct ModalCloser {
  QString name, title;
  void Arm() {
    // The call that opens a modal dialog blocks, so Arm() has to come before it; the zero timer
    // then fires in the dialog's own event loop. The closer must outlive the timer, which holds
    // its address. With no modal dialog up, both strings stay empty.
    QTimer::singleShot(0, [this] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        name = d->objectName();
        title = d->windowTitle();
        d->reject();
      }
    });
  }
};

}  // namespace

TEST_F(ShellTest, AboutPictureOpensTheCreditsAndDealersListsLinks) {
  ASSERT_TRUE(Start());
  CAboutDlg about(nullptr, Qt::ShiftModifier);
  about.show();
  // The layout has to run before the picture's geometry is read below.
  Pump(2);
  auto* picture = about.findChild<QLabel*>("1076");
  ASSERT_NE(picture, nullptr);
  ModalCloser closer;
  closer.Arm();
  // This returns only after the closer has rejected the dialog, so its name and title can be
  // checked on the next lines.
  about.OnDoubleClickAt(picture->geometry().center(), Qt::NoModifier);
  EXPECT_EQ(closer.name, "Dialog199");
  EXPECT_EQ(closer.title, "Publisher");
  // Elsewhere in the box a plain double-click opens nothing.
  ModalCloser none;
  // A fresh closer, so that no name is left from the credits. The Pump() below lets its timer
  // expire; a timer still pending would fire in the dealers' list and take that dialog's name
  // instead.
  none.Arm();
  about.OnDoubleClickAt(QPoint(1, about.height() - 2), Qt::NoModifier);
  Pump(2);
  EXPECT_TRUE(none.name.isEmpty());
  EXPECT_FALSE(about.StatisticsShown());

  auto* dealers = about.findChild<QPushButton*>("1024");
  ASSERT_NE(dealers, nullptr);
  EXPECT_EQ(dealers->text(), "&Dealers");
  ModalCloser list;
  list.Arm();
  dealers->click();
  EXPECT_EQ(list.name, "DealersDlg");
  CAboutDealersDlg shown;
  const auto links = shown.findChildren<CLinkStatic*>();
  // One link is expected for each entry of the dealers' table, so adding a dealer needs no change
  // here.
  ASSERT_EQ(links.size(), static_cast<qsizetype>(CAboutDealersDlg::Dealers().size()));
  for (const auto& d : CAboutDealersDlg::Dealers()) EXPECT_FALSE(d.target.empty()) << d.name;
}

TEST(ShellWindows, CreditsStepThroughFourPagesKeptScrambled) {
  CAboutDevelopersDlg credits;
  EXPECT_EQ(credits.GetPage(), 1);
  EXPECT_EQ(credits.windowTitle(), "Publisher");
  EXPECT_NE(credits.ShownText().find("Published by the Cantorelle project"), std::string::npos) << credits.ShownText();
  // The table holds the texts scrambled: the plain words are not in it.
  EXPECT_EQ(cant::LoadString(1300).find("Cantorelle"), std::string::npos);
  // The same button serves all four pages and just changes its text, so the pointer stays good
  // while stepping through.
  auto* next = credits.findChild<QPushButton*>("1");
  ASSERT_NE(next, nullptr);
  next->click();
  EXPECT_EQ(credits.GetPage(), 2);
  EXPECT_NE(credits.ShownText().find("Bravura"), std::string::npos);
  next->click();
  EXPECT_EQ(credits.windowTitle(), "Developers");
  EXPECT_EQ(next->text(), "Next");
  next->click();
  EXPECT_EQ(credits.windowTitle(), "Music");
  EXPECT_EQ(next->text(), "OK");
  next->click();  // past the last page: closed
  // A dialog's result starts as Rejected, so Accepted shows that the last click went through
  // accept().
  EXPECT_EQ(credits.result(), QDialog::Accepted);
}

TEST(ShellWindows, CreditsShiftDoubleClickGivesTheStoredForm) {
  // Scrambling is its own inverse; quotes, backslashes and line ends come out as escapes.
  EXPECT_EQ(CAboutDevelopersDlg::Unscramble(CAboutDevelopersDlg::Unscramble("Music, 1 & 2")), "Music, 1 & 2");
  // Line ends are not scrambled; the two characters become four visible ones.
  EXPECT_EQ(CAboutDevelopersDlg::StoredForm("\r\n"), "\\r\\n");
  // StoredForm scrambles first and escapes afterwards. A quote combined with the mask turns back
  // into a plain quote, which then needs its backslash; the next line does the same for the
  // backslash itself.
  EXPECT_EQ(CAboutDevelopersDlg::StoredForm(std::string(1, '"' ^ CAboutDevelopersDlg::kMask)), "\\\"");
  EXPECT_EQ(CAboutDevelopersDlg::StoredForm(std::string(1, '\\' ^ CAboutDevelopersDlg::kMask)), "\\\\");
  CAboutDevelopersDlg credits;
  credits.OnDoubleClick(Qt::NoModifier);  // without Shift: nothing
  EXPECT_NE(credits.ShownText().find("Published"), std::string::npos);
  credits.OnDoubleClick(Qt::ShiftModifier);
  std::string expected = cant::LoadString(1300);
  // Stepping on by 4 skips the escape just written: in "a\r\nb" the line end is found at 1 and the
  // search resumes at 5, on the "b". Quotes and backslashes are not handled, so this relies on
  // text 1300 holding none in its scrambled form.
  for (size_t at = 0; (at = expected.find("\r\n", at)) != std::string::npos; at += 4) expected.replace(at, 2, "\\r\\n");
  EXPECT_EQ(credits.ShownText(), expected);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
}

TEST_F(ShellTest, DownloadManualNamesTheProgramFolderAndOpensTheManual) {
  // The folder is given with a closing slash and has to appear without it.
  EXPECT_NE(CDownloadManualDlg::Text("/opt/cantorelle/").find("save to: /opt/cantorelle directory."), std::string::npos)
      << CDownloadManualDlg::Text("/opt/cantorelle/");
  // It points to the Help menu's own item.
  EXPECT_NE(CDownloadManualDlg::Text("/opt").find("Help > Using Cantorelle Q5."), std::string::npos);
  ASSERT_TRUE(Start());
  std::vector<std::string> opened;
  DesktopOpener old = SetDesktopOpener([&](const std::string& t) {
    opened.push_back(t);
    return true;
  });
  CDownloadManualDlg dialog;
  auto* text = dialog.findChild<QLabel*>("2132");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text().indexOf('#'), -1);
  auto* ok = dialog.findChild<QPushButton*>("1");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), "OK - download it now");
  ok->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Put back before the ASSERT below, which would leave the test at once if it failed.
  SetDesktopOpener(old);
  // The manual is made with every build; a missing one is reported instead.
  ASSERT_LE(opened.size(), 1u);
  // Either the manual was handed to the opener or a message box told the user; doing neither fails
  // the test.
  if (!opened.empty()) EXPECT_NE(opened[0].find("Using_Cantorelle_Q5.pdf"), std::string::npos);
  else EXPECT_FALSE(m_boxes.empty());
}
