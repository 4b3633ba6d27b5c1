/*
 * Checks a plug-in's path, loads the library with dlopen and calls its entry point to obtain an
 * effect record. Load runs LoadEntry and then CreateEffect, which needs the entry point the first
 * step found. The effect pointer is only usable while the library stays loaded, so Unload clears
 * it before dlclose.
 */
#include "platform/vst/PluginLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace cant::vst {

bool IsLoadablePluginPath(const std::string& path, std::string* why) {
  auto refuse = [why](std::string reason) {
    if (why) *why = std::move(reason);
    return false;
  };
  if (path.empty() || path.front() != '/') return refuse("not an absolute path");
  if (path.size() < 4 || path.compare(path.size() - 3, 3, ".so") != 0) return refuse("not a \".so\" file");
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return refuse("not found");
  if (!S_ISREG(file.st_mode)) return refuse("not a regular file");
  if (file.st_mode & S_IWOTH) return refuse("writable by others");
  // Keeps the trailing slash, so "/a.so" gives "/" rather than an empty path.
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  struct stat dir {};
  if (stat(folder.c_str(), &dir) != 0) return refuse("its folder cannot be read");
  // In a sticky folder, others may add files but not rename or delete ones they do not own.
  if ((dir.st_mode & S_IWOTH) && !(dir.st_mode & S_ISVTX)) return refuse("in a folder writable by others");
  return true;
}

CVstPluginLibrary::~CVstPluginLibrary() { Unload(); }

void CVstPluginLibrary::Unload() {
  m_effect = nullptr;
  m_entry = nullptr;
  if (m_handle) dlclose(m_handle);
  m_handle = nullptr;
}

bool CVstPluginLibrary::Load(const std::string& path, abi::HostCallback host) {
  if (!LoadEntry(path)) return false;
  if (CreateEffect(host)) return true;
  Unload();
  return false;
}

bool CVstPluginLibrary::LoadEntry(const std::string& path) {
  Unload();
  m_error.clear();
  if (!IsLoadablePluginPath(path, &m_error)) return false;
  // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
  // keeps the plug-in's symbols from serving libraries loaded later.
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_handle) {
    const char* e = dlerror();
    m_error = e ? e : "cannot be loaded";
    return false;
  }
  m_entry = dlsym(m_handle, "VSTPluginMain");
  if (!m_entry) m_entry = dlsym(m_handle, "main");
  if (!m_entry) {
    m_error = "no plug-in entry point";
    // Unload leaves m_error alone, so the reason survives.
    Unload();
    return false;
  }
  return true;
}

bool CVstPluginLibrary::CreateEffect(abi::HostCallback host) {
  m_effect = nullptr;
  if (!m_entry) return false;
  abi::Effect* effect = reinterpret_cast<abi::EntryProc>(m_entry)(host);
  if (!effect || effect->magic != abi::kMagic || !effect->dispatcher) {
    m_error = effect ? "not a VST 2 plug-in" : "the plug-in made no effect";
    return false;
  }
  m_effect = effect;
  return true;
}

}  // namespace cant::vst
