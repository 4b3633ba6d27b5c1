#pragma once
// Answers the font and colour dialogs a style change opens, as a user would: the font grows
// by some pixels (or becomes 60 pixels high), the colour stays; both end with OK.
#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QTimer>

namespace cant::test {

class FontColourAnswers {
 public:
  explicit FontColourAnswers(int growPixels = 20) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this, growPixels] {
      QWidget* w = QApplication::activeModalWidget();
      if (auto* f = dynamic_cast<QFontDialog*>(w)) {
        ++fonts;
        QFont bigger = f->currentFont();
        bigger.setPixelSize(bigger.pixelSize() > 0 ? bigger.pixelSize() + growPixels : 60);
        f->setCurrentFont(bigger);
        f->accept();
      } else if (auto* c = dynamic_cast<QColorDialog*>(w)) {
        ++colours;
        c->accept();
      }
    });
    m_timer.start();
  }
  int fonts = 0;
  int colours = 0;

 private:
  QTimer m_timer;
};

}  // namespace cant::test
