#pragma once
// The small property dialogs and the note and rest dialog on screen: each binds the controls
// of its window-less class by id and runs modally; true on OK (the class then holds the
// result).
#include <QWidget>

#include "tools/properties/ObjectPropertyDialogs.h"
#include "tools/properties/StemPropDlg.h"

bool RunArpeggioDialog(CArpeggioPropDlg& logic, QWidget* parent);
bool RunBarlineDialog(CBarlinePropertiesDlg& logic, QWidget* parent);
bool RunKeySignatureDialog(CKeySignaturePropertiesDlg& logic, QWidget* parent);
bool RunTimeSignatureDialog(CTimeSignaturePropertiesDlg& logic, QWidget* parent);
bool RunTrillDialog(CTrillPropDlg& logic, QWidget* parent);
bool RunTupletDialog(CTupletPropertiesDlg& logic, QWidget* parent);
bool RunStemDialog(CStemPropDlg& logic, QWidget* parent);

// The dialogs themselves, for the tests: each built for its class, not yet run.
class QDialog;
QDialog* MakeKeySignatureDialog(CKeySignaturePropertiesDlg& logic, QWidget* parent);
QDialog* MakeStemDialog(CStemPropDlg& logic, QWidget* parent);
QDialog* MakeTrillDialog(CTrillPropDlg& logic, QWidget* parent);
