#pragma once
// Small windows of the shell: the start-up splash, pop-up menus with a coloured title line,
// and the choice of the printer that "Save as PDF" uses.
#include <QDialog>
#include <QMenu>
#include <QTimer>
#include <string>
#include <vector>

class QComboBox;

class CSplash : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 454;
  static constexpr int kHeight = 548;
  static constexpr int kShowMilliseconds = 3000;
  // Shown at once, centred on the work area; closes itself after three seconds.
  CSplash();
  // The place on a work area (its width and height halved, less half the splash).
  static QRect PlaceOn(const QRect& workArea);
  // Ends the splash now; harmless once it is gone.
  void Close();
  bool TimerRunning() const { return m_timer.isActive(); }
  int TimerInterval() const { return m_timer.interval(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer m_timer;
};

class CTitleMenu : public QMenu {
  Q_OBJECT
 public:
  explicit CTitleMenu(QWidget* parent = nullptr);
  // Puts a disabled title line at the top of the menu.
  void AddTitle(const QString& title);
  QString Title() const { return m_title; }
  // Colours of the title: from the caption colour at the left to the gradient colour at the
  // right; a flat caption colour when the two are equal.
  void SetColours(const QColor& caption, const QColor& gradient, const QColor& text);
  static bool IsFlat(const QColor& caption, const QColor& gradient) { return caption == gradient; }
  // Paints the title line into a rectangle.
  void PaintTitle(QPainter& painter, const QRect& rect) const;
  QSize TitleSize() const;

 private:
  QString m_title;
  QColor m_caption, m_gradient, m_text;
};

class CSelectPDFPrinterDlg : public QDialog {
  Q_OBJECT
 public:
  // The name of the built-in PDF writer in the list.
  static const char* BuiltInWriterName();
  // The built-in writer and the system's printers (CUPS), sorted as the list shows them.
  static std::vector<std::string> PrinterChoices(std::vector<std::string> systemPrinters);
  explicit CSelectPDFPrinterDlg(const std::vector<std::string>& systemPrinters, QWidget* parent = nullptr);
  std::string PrinterName() const;

 private:
  QComboBox* m_combo = nullptr;
};

// "Download complete user manual": "#" in its text stands for the program folder. There is
// no download site: OK opens the Quick Reference Guide the program is built with.
class CDownloadManualDlg : public QDialog {
  Q_OBJECT
 public:
  static std::string Text(const std::string& programFolder);
  explicit CDownloadManualDlg(QWidget* parent = nullptr);
  // OK: the guide opened (a message when it is missing), then closed.
  void accept() override;
};
