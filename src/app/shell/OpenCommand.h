#pragma once
// The Open command's dialog: its filters, the folder it starts in and what it remembers.
#include <string>
#include <vector>

class IPropertiesOwner;

// The filter labels in the dialog's order, each with its patterns once:
// "Cantorelle Files (*.ruz)", "MIDI Files (*.mid *.midi *.rmi)", ... "All Readable Files (...)".
std::vector<std::string> OpenDialogFilters();

// The filter the dialog starts with: internal setting 177 (1-based); out of range (0 on a
// first start) gives "All Readable Files".
int OpenDialogStartFilter(const IPropertiesOwner& settings);

// Makes the next dialog start at the given filter (1-based).
void PresetOpenDialogFilter(IPropertiesOwner& settings, int filter);

// The internal setting that holds the dialog's folder for the active view's kind
// (image 268, MIDI 267, else 266).
unsigned OpenDialogFolderSetting(int activeViewKind);

// The folder the dialog starts in: the setting's folder when it exists, else the user's
// documents folder, else the home folder.
std::string OpenDialogStartFolder(const IPropertiesOwner& settings, int activeViewKind);

// After a confirmed dialog: setting 177 := 6 and the folder setting of each chosen file's
// kind := that file's folder.
void RememberOpenDialogChoice(IPropertiesOwner& settings, const std::vector<std::string>& paths);
