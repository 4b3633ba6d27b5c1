#pragma once
// Message boxes of the program. Every box goes through ShowMessageBox, so tests (and any
// headless run) can answer boxes through a hook instead of a window.
#include <functional>
#include <string>

#include "base/WinTypes.h"

class QWidget;

namespace cant::fw {

// Buttons (low nibble) and icons, with the numbers the stored message ids assume.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDRETRY = 4;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct MessageBoxRequest {
  std::string text;
  std::string caption;
  UINT flags = MB_OK;
  // Text of a "don't show again" style check box; empty when the box has none.
  std::string checkText;
  // Text the box shows in a scrolling part of its own on request ("Show Details..."); empty
  // when the box has none.
  std::string details;
};

struct MessageBoxAnswer {
  int button = IDOK;
  bool checked = false;
  // False when nobody chose the button: the box was closed without one, or a run without a
  // user answered in its place.
  bool answered = true;
};

using MessageBoxHook = std::function<MessageBoxAnswer(const MessageBoxRequest&)>;

// Installs a hook that answers every box in place of a window (null: windows again).
// Returns the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// Shows the box modally on the calling (user-interface) thread and returns the button.
int ShowMessageBox(const std::string& text, UINT flags = MB_OK, const std::string& caption = {},
                   QWidget* parent = nullptr);
// The same with details the user can unfold below the text (a scrolling part, for lists too
// long for the box itself).
int ShowDetailedMessageBox(const std::string& text, const std::string& details, UINT flags = MB_OK,
                           const std::string& caption = {}, QWidget* parent = nullptr);
// The same with a check box below the text.
MessageBoxAnswer ShowCheckedMessageBox(const std::string& text, const std::string& caption,
                                       const std::string& checkText, UINT flags,
                                       QWidget* parent = nullptr);

// True when a box can get an answer: a hook answers boxes, or there is a screen a user
// looks at (not the offscreen or minimal platform).
bool CanAskUser();

// Number of message boxes open right now (hooked ones included), for work that must wait
// until the user has answered.
int OpenMessageBoxCount();

}  // namespace cant::fw
