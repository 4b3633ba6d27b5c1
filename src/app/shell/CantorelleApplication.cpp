/*
 * Keeps the program alive when an event handler throws, and can switch it to running with nobody
 * at the screen.
 */
#include "app/shell/CantorelleApplication.h"

#include <cstdio>
#include <exception>

#include "base/ProgressJob.h"
#include "base/StringTable.h"

namespace {
constexpr UINT kStrCriticalError = 1176;
}

CCantorelleApplication::CCantorelleApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setOrganizationName("Cantorelle");
  setApplicationName("Cantorelle");
}

bool CCantorelleApplication::notify(QObject* receiver, QEvent* event) {
  try {
    // A handler may throw any type, so the catch names none. The box replaces the handler's
    // result, and the event counts as handled.
    return QApplication::notify(receiver, event);
  } catch (...) {
    cant::fw::ShowMessageBox(cant::LoadString(kStrCriticalError), cant::fw::MB_OK | cant::fw::MB_ICONSTOP);
    return true;
  }
}

void EnableHeadlessMode(cant::fw::MessageBoxHook hook) {
  if (!hook) {
    hook = [](const cant::fw::MessageBoxRequest& req) {
      std::fprintf(stderr, "cantorelle: message: %s\n", req.text.c_str());
      cant::fw::MessageBoxAnswer a;
      UINT buttons = req.flags & 0x0F;
      // The low four bits of the flags hold the button set. A yes/no question gets No, everything
      // else OK.
      a.button = buttons == cant::fw::MB_YESNO || buttons == cant::fw::MB_YESNOCANCEL ? cant::fw::IDNO : cant::fw::IDOK;
      // Nobody chose: a question whose No would throw something away is left open.
      a.answered = false;
      return a;
    };
  }
  cant::fw::SetMessageBoxHook(std::move(hook));
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
  g_runJobsInline.store(true);
}
