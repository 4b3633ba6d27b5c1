#pragma once
// The application's two persistent setting tables: the preference set shown in the
// preferences dialog and the hidden internal set. Every id, type and default is fixed;
// values live in the profile section "Settings" under the id in lower-case hexadecimal.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/WinTypes.h"

class IPropertiesOwner;

// What the tables need from subsystems that are built elsewhere. The application object
// supplies it at start-up; tests supply fakes.
class IAppSettingsSources {
 public:
  virtual ~IAppSettingsSources() = default;
  // The application's four PDF-printer bytes: byte 1 "CutePDF Writer", 2 "PDF995",
  // 3 "PDFCreator" installed (byte 0 stays 0).
  virtual std::array<uint8_t, 4> PdfPrinterBytes() const = 0;
  // The instrument template names, in table order (the value of an instrument setting is
  // an index into this list).
  virtual std::vector<std::string> InstrumentTemplateNames() const = 0;
  // The computer-keyboard key that plays MIDI note `note` by default; 0 when none does.
  virtual DWORD BuiltInKeyOfNote(int note) const = 0;
  // The VST plug-in list found at start, each entry ending in a line feed.
  virtual std::string VstPluginList() const = 0;
  // Defines the score document's shared preference pages ("Systems", "Score symbols",
  // "Page numbers") into the set being defined.
  virtual void DefineSharedDocumentPreferences(IPropertiesOwner& owner) const = 0;
};

// Default of preference 8336: the smallest index 0..3 whose PDF-printer byte is set, 0 when none.
int DefaultPdfPrinterIndex(const std::array<uint8_t, 4>& bytes);

// Creates the preference set (persistent, title "Program Preferences") with its pages.
void DefinePreferenceSettings(IPropertiesOwner& owner, const IAppSettingsSources& sources);
// Creates the internal set (persistent).
void DefineInternalSettings(IPropertiesOwner& owner, const IAppSettingsSources& sources);
// Both, in that order (start-up).
void DefineApplicationSettings(IPropertiesOwner& owner, const IAppSettingsSources& sources);
