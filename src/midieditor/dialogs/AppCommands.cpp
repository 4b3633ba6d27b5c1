/*
 * Finds the score document behind the active view, and maps commands on the application from
 * outside its class.
 */
#include "midieditor/dialogs/AppCommands.h"

#include "app/framework/View.h"
#include "app/framework/WinApp.h"
#include "app/shell/Cantorelle4App.h"
#include "view/Cantorelle4Doc.h"

namespace cant::midiedit {
namespace {

// The using-declaration makes MapCommand public here, so its address can be taken.
struct CommandMapAccess : CCmdTarget {
  using CCmdTarget::MapCommand;
};

}  // namespace

CCantorelle4Doc* ActiveDocument() {
  CView* view = GetAppActiveView();
  return view ? dynamic_cast<CCantorelle4Doc*>(view->GetDocument()) : nullptr;
}

void MapAppCommand(CWinApp* app, UINT id, CCmdTarget::Handler handler, CCmdTarget::UpdateHandler update) {
  if (!app) return;
  // The pointer has CCmdTarget's member type, so it works on app without casting it to
  // CommandMapAccess.
  auto map = &CommandMapAccess::MapCommand;
  (static_cast<CCmdTarget*>(app)->*map)(id, std::move(handler), std::move(update));
}

}  // namespace cant::midiedit
