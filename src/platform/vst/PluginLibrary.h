#pragma once
// Loading a VST 2 plug-in library: which files may be loaded at all, and the library with
// the effect record its entry point gives.
#include <string>

#include "platform/vst/VstAbi.h"

namespace cant::vst {

// True when `path` may be loaded as a plug-in: an absolute path of a regular file ending in
// ".so" that no one but its owner and group may write, in a folder that others may not
// write unless it is sticky. Otherwise false with the reason in `why`.
bool IsLoadablePluginPath(const std::string& path, std::string* why);

class CVstPluginLibrary {
 public:
  CVstPluginLibrary() = default;
  ~CVstPluginLibrary();
  CVstPluginLibrary(const CVstPluginLibrary&) = delete;
  CVstPluginLibrary& operator=(const CVstPluginLibrary&) = delete;

  // Loads the library, calls its entry point ("VSTPluginMain", else "main") with the host's
  // callback and checks the effect record it returns. On any failure the library is
  // released again and the reason kept (GetError).
  bool Load(const std::string& path, abi::HostCallback host);
  // The two steps of Load: loading the library and finding its entry point, then calling
  // the entry point and checking the record (a refused record keeps the library loaded).
  bool LoadEntry(const std::string& path);
  bool CreateEffect(abi::HostCallback host);
  void Unload();
  abi::Effect* GetEffect() const { return m_effect; }
  bool IsLoaded() const { return m_handle != nullptr; }
  const std::string& GetError() const { return m_error; }

 private:
  void* m_handle = nullptr;
  void* m_entry = nullptr;
  abi::Effect* m_effect = nullptr;
  std::string m_error;
};

}  // namespace cant::vst
