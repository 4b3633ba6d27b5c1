#pragma once
// The application settings table for tests that only need its items and defaults: sources
// that give nothing of their own.
#include "base/AppSettings.h"
#include "base/PropertiesOwner.h"

namespace cant::test {

class NoSettingsSources : public IAppSettingsSources {
 public:
  std::array<uint8_t, 4> PdfPrinterBytes() const override { return {}; }
  std::vector<std::string> InstrumentTemplateNames() const override { return {}; }
  DWORD BuiltInKeyOfNote(int) const override { return 0; }
  std::string VstPluginList() const override { return {}; }
  void DefineSharedDocumentPreferences(IPropertiesOwner&) const override {}
};

// Defines the application's settings (their profile values, else the defaults) on the owner.
inline void DefineTestAppSettings(IPropertiesOwner& owner) {
  static const NoSettingsSources sources;
  DefineApplicationSettings(owner, sources);
}

}  // namespace cant::test
