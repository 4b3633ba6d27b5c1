#pragma once
// "Score Structure..." (command 32820): the Score Structure dialog over the open scores and,
// after "Apply to New", one new score document per RUZ Document of the structure.
class CWinApp;
class CScrStrucDlg;

void InstallScoreStructureCommand(CWinApp* app);
// The command's work; the dialog is made, shown and handed to `prepare` before it runs (tests
// drive it from there).
void RunScoreStructureCommand(CWinApp* app, void (*prepare)(CScrStrucDlg& dialog) = nullptr);
