#pragma once
// The "Please Wait" window of the progress jobs: a progress bar, elapsed, remaining and
// total times, a status text and Cancel. It is hidden until the first timer tick, so a job
// that ends within half a second never shows it, and it closes on the first tick after the
// job has finished. Controls carry their ids as object names.
#include <QDialog>

#include "base/ProgressJob.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class CProgressWindow : public QDialog {
  Q_OBJECT
 public:
  CProgressWindow(CProgressDlg& state, QWidget* parent = nullptr);
  // Runs until the job is seen finished; returns 0.
  int Run();
  // How many progress windows have become visible in this process (tests).
  static int ShownCount();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  void Tick();
  void ShowTexts();

  CProgressDlg& m_state;
  QLabel* m_status;
  QProgressBar* m_bar;
  QLabel* m_elapsed;
  QLabel* m_remaining;
  QLabel* m_total;
  QPushButton* m_cancel;
  QTimer* m_timer;
  int m_result = -1;
  bool m_ended = false;
};

// Shows CProgressWindow for every job run on the user-interface thread. Install once when
// the application starts (InstallProgressWindows); jobs started from another thread wait
// for their job without a window.
class CProgressWindowHost : public IProgressDialogHost {
 public:
  int RunModal(CProgressDlg& dlg) override;
};
void InstallProgressWindows();
