#pragma once
// Answers the next modal window of a kind (a file dialog, a conversion dialog) from the
// event loop, as a user would, and counts the answers.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace view_test {

// Answers the next modal window of the given kind (OK or Cancel) once it is up; records what
// it answered. Other modal windows (the progress dialog) are left alone.
class ModalAnswerer {
 public:
  template <typename W>
  void Answer(bool ok, std::function<void(W*)> prepare = {}) {
    m_ok = ok;
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this, prepare] {
      auto* w = dynamic_cast<W*>(QApplication::activeModalWidget());
      if (!w) return;
      m_timer.stop();
      ++m_answered;
      if (prepare) prepare(w);
      // Through the dialog base: a file dialog's own accept (it checks the chosen names)
      // runs, though it is not public there.
      QDialog* dialog = w;
      if (m_ok)
        dialog->accept();
      else
        dialog->reject();
    });
    m_timer.start();
  }
  int Answered() const { return m_answered; }

 private:
  QTimer m_timer;
  bool m_ok = true;
  int m_answered = 0;
};

}  // namespace view_test
