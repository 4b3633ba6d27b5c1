#pragma once
// The smaller services of the application object: the help commands, opening files and web
// pages with the desktop's programs, the PDF printers, the word dictionaries of text
// recognition and the first-run step of start-up.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/WinTypes.h"

class CCmdTarget;
class QMenu;
class QPrinter;
class QWidget;

// How a file or web address is handed to the desktop. The default asks the desktop's opener
// (xdg-open) and tells the user when nothing on the computer can show the target; tests
// install their own. Returns false when the target could not be handed over.
using DesktopOpener = std::function<bool(const std::string& target)>;
// Installs an opener (null: the desktop's again); returns the previous one.
DesktopOpener SetDesktopOpener(DesktopOpener opener);
bool OpenWithDesktop(const std::string& target);
// Whether the desktop has a program that shows the file: one associated with its kind
// (MIME type) in the desktop's lists or declared by an application's desktop file, or a web
// browser in a window, on which the desktop's opener falls back.
bool HasDesktopProgramFor(const std::string& path);

// Loads the string; when it is not empty, opens it (a web address or a file).
void OpenStringResourceTarget(CCmdTarget* target, UINT stringId);
// Program folder + "/" + the string: opened when the file exists (true), else false.
bool OpenProgramFolderFile(CCmdTarget* target, UINT stringId);
// Opens the path with the desktop's program for it.
void LaunchProgram(CCmdTarget* target, const std::string& path);

// Depth first over the menu's items: the menu that holds an item of the command id
// (sub-menus are searched where they stand); null when none.
QMenu* FindMenuContaining(QMenu* menu, UINT commandId);

// The commands of the Help menu.
void OnHelpManual();            // 335
void OnHelpQuickReference();    // 396
void OnHelpOnlineManual();      // 331
void OnHelpCheckForUpdates();   // 336
void OnAppAbout();              // 57664
// True when the web address behind the string exists (the command is enabled).
bool HasWebTarget(UINT stringId);

// Runs the About box modally without parent.
int RunAboutBox();

// The names of the system's printers (CUPS), in the system's order.
std::vector<std::string> FillPrinterNames();
// The application's PDF-printer bytes: byte 1 "CutePDF Writer", 2 "PDF995", 3 "PDFCreator"
// among the printers (names compared exactly); byte 0 stays 0.
std::array<uint8_t, 4> DetectPdfPrinters();
std::array<uint8_t, 4> DetectPdfPrinters(const std::vector<std::string>& printerNames);
// The printer name preference 8336 asks for ("" for the built-in PDF writer).
std::string WantedPdfPrinterName(int choice, const std::string& otherName);
// The printer for "Save as PDF": the built-in PDF writer for choice 0, else the system
// printer of exactly the wanted name; null when no printer has that name.
std::unique_ptr<QPrinter> CreatePdfPrinter();

// Start-up: when the program folder's "firstrun" holds a number other than 0, the folder's
// library registration program is started with "/rs" (without waiting); a missing or
// unreadable file counts as 0. Returns whether the program was started.
bool RunFirstRunRegistration(const std::string& programFolder);
