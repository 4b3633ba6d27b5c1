#pragma once
// What the view benchmarks share: an edit-engine host that does nothing, and the application
// made once with the program's start-up registrations (record classes, the score-MIDI bridge,
// the real pagination), jobs run inline.
#include <QGuiApplication>
#include <memory>

#include "base/ProgressJob.h"
#include "view/RuzFrame.h"
#include "view/ScoreEditEngine.h"

namespace bench_view {

class Host : public IEditEngineHost {
 public:
  bool IsImagePane() const override { return false; }
  void InvalidateDocRect(const CRect&) override {}
  void InvalidateAll() override {}
  void StartEngineTimer(int, int) override {}
  void StopEngineTimer(int) override {}
  void EnsureVisible(const CRect&) override {}
  void UpdateAllViews() override {}
  bool IsMidiPlaying() const override { return false; }
};

inline void EnsureApp() {
  static std::unique_ptr<QGuiApplication> app;
  if (app) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "bench_view";
  static char* argv[] = {name, nullptr};
  app = std::make_unique<QGuiApplication>(argc, argv);
  RegisterScoreDocTemplates();
  g_runJobsInline = true;
}

}  // namespace bench_view
