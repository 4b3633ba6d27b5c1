// The splash, title menus, the PDF printer choice and the About box.
#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "app/shell/AboutDlg.h"
#include "app/shell/HelpCommands.h"
#include "app/shell/ShellWindows.h"
#include "shell/ShellFixture.h"

using namespace cant::test;

TEST(ShellWindows, SplashIsCentredAndClosesOnce) {
  EXPECT_EQ(CSplash::PlaceOn(QRect(0, 0, 1600, 1000)), QRect(800 - 227, 500 - 274, 454, 548));
  EXPECT_EQ(CSplash::PlaceOn(QRect(100, 0, 1000, 800)), QRect(100 + 500 - 227, 400 - 274, 454, 548));
  CSplash splash;
  EXPECT_TRUE(splash.isVisible());
  EXPECT_TRUE(splash.TimerRunning());
  EXPECT_EQ(splash.TimerInterval(), 3000);
  EXPECT_EQ(splash.size(), QSize(454, 548));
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
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_FALSE(menu.actions().first()->isEnabled());
  const QSize size(200, 20);
  auto paint = [&](QColor a, QColor b) {
    menu.SetColours(a, b, Qt::white);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    menu.PaintTitle(p, QRect(QPoint(0, 0), size));
    return image;
  };
  const QImage gradient = paint(QColor(0, 0, 128), QColor(160, 190, 230));
  EXPECT_NE(gradient.pixelColor(1, 1), gradient.pixelColor(197, 1));
  const QImage flat = paint(QColor(0, 0, 128), QColor(0, 0, 128));
  EXPECT_EQ(flat.pixelColor(1, 1), QColor(0, 0, 128));
  EXPECT_EQ(flat.pixelColor(197, 1), QColor(0, 0, 128));
}

TEST(ShellWindows, PdfPrintersAreTheBuiltInWriterAndTheSystemsPrinters) {
  const std::vector<std::string> choices = CSelectPDFPrinterDlg::PrinterChoices({"Office", "Attic"});
  EXPECT_EQ(choices, (std::vector<std::string>{"Attic", CSelectPDFPrinterDlg::BuiltInWriterName(), "Office"}));
  CSelectPDFPrinterDlg dialog(FillPrinterNames());
  auto* combo = dialog.findChild<QComboBox*>("2036");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), static_cast<int>(CSelectPDFPrinterDlg::PrinterChoices(FillPrinterNames()).size()));
  EXPECT_EQ(dialog.PrinterName(), CSelectPDFPrinterDlg::BuiltInWriterName());
}

namespace {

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
  GetShellServices().createPlayback = [] { return std::make_unique<ChimeCounter>(); };
  ASSERT_TRUE(Start());
  ChimeCounter::s_sent.clear();
  {
    CAboutDlg quiet(nullptr, Qt::ShiftModifier);
    Pump(5);
    EXPECT_EQ(quiet.ChimeNotes(), 0);
  }
  EXPECT_TRUE(ChimeCounter::s_sent.empty());
  CAboutDlg about(nullptr);
  EXPECT_EQ(about.ChimeNotes(), 3);
  EXPECT_FALSE(ChimeCounter::s_sent.empty());

  about.OnDoubleClick(Qt::ShiftModifier);  // Shift alone: nothing
  EXPECT_FALSE(about.StatisticsShown());
  about.OnDoubleClick(Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_TRUE(about.StatisticsShown());
  const std::string stats = CAboutDlg::StatisticsText();
  EXPECT_NE(stats.find("\tApplication version:\t"), std::string::npos);
  EXPECT_NE(stats.find("\tInstance version:\t" + std::to_string(m_app->GetInt(146)) + "\r\n"), std::string::npos) << stats;
  about.OnDoubleClick(Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_FALSE(about.StatisticsShown());
}

TEST_F(ShellTest, LinksOpenTheirTargetOrAMailAddress) {
  ASSERT_TRUE(Start());
  std::vector<std::string> opened;
  DesktopOpener old = SetDesktopOpener([&](const std::string& t) {
    opened.push_back(t);
    return true;
  });
  CLinkStatic mail("support@example.org");
  mail.resize(200, 20);
  EXPECT_EQ(mail.ClickTarget(), "mailto:support@example.org");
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
  EXPECT_EQ(opened, (std::vector<std::string>{"mailto:support@example.org", "/data/guide.pdf"}));
  SetDesktopOpener(old);
}
