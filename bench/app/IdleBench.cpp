// The whole program at rest: started on a MusicXML song (offscreen, fresh settings), left
// alone for a warm-up, then watched for 30 seconds. Reports the share of one core it used and
// how much its resident memory grew while nothing happened.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int kWarmUpSeconds = 20;
constexpr int kQuietSeconds = 30;

// User plus system clock ticks of a process.
long long CpuTicks(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name, which may hold spaces, in parentheses.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

// Resident memory in kB.
long long ResidentKb(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return -1;
}

void BM_IdleWithScoreOpen(benchmark::State& state) {
  static int argc = 1;
  static char name[] = "bench_app_idle";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* events = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  (void)events;
  for (auto _ : state) {
    QTemporaryDir home;
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
    if (!env.contains("QT_QPA_PLATFORM")) env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("CANTORELLE_DATA_DIR", CANT_DATA_DIR);
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // CANT_IDLE_PROGRAM names another build of the program to compare with.
    const QString program = qEnvironmentVariableIsSet("CANT_IDLE_PROGRAM") ? qEnvironmentVariable("CANT_IDLE_PROGRAM")
                                                                          : QStringLiteral(CANT_APP_PATH);
    app.start(program, {CANT_SONG});
    if (!app.waitForStarted(30000)) {
      state.SkipWithError("the program did not start");
      return;
    }
    const qint64 pid = app.processId();
    QThread::sleep(kWarmUpSeconds);
    const long long t0 = CpuTicks(pid), m0 = ResidentKb(pid);
    QThread::sleep(kQuietSeconds);
    const long long t1 = CpuTicks(pid), m1 = ResidentKb(pid);
    app.kill();
    app.waitForFinished(30000);
    if (t0 < 0 || t1 < 0 || m0 < 0 || m1 < 0) {
      state.SkipWithError("the program ended early");
      return;
    }
    const double seconds = static_cast<double>(t1 - t0) / static_cast<double>(sysconf(_SC_CLK_TCK));
    state.counters["core_percent"] = 100.0 * seconds / kQuietSeconds;
    state.counters["rss_start_MB"] = static_cast<double>(m0) / 1024.0;
    state.counters["rss_growth_kB"] = static_cast<double>(m1 - m0);
  }
}
BENCHMARK(BM_IdleWithScoreOpen)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
