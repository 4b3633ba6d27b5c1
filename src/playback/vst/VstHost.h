#pragma once
// The host side of VST 2: the loaded plug-ins in chain order (the first the instrument, the
// others effects fed by it), their effects with audio buffers, and the answers to the
// plug-ins' callbacks.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vst/PluginLibrary.h"
#include "platform/vst/VstAbi.h"

namespace cant::vst {

constexpr size_t kPluginBufferFrames = 24000;

// The audio buffers of one effect: a pointer per input (set by the engine), and at least two
// output pointers, the first numOutputs each owning a buffer, the rest sharing the first.
class CVstAudioBuffers {
 public:
  bool Allocate(const abi::Effect& effect);
  void Free();
  void SetInput(size_t index, float* buffer);
  float* GetOutput(size_t index) const;
  float** Inputs() { return m_inputs.empty() ? nullptr : m_inputs.data(); }
  float** Outputs() { return m_outputs.empty() ? nullptr : m_outputs.data(); }
  size_t GetOutputTableCount() const { return m_outputs.size(); }
  size_t GetOwnedCount() const { return m_owned.size(); }
  std::mutex& Lock() { return m_lock; }

 private:
  std::vector<float*> m_inputs;
  std::vector<float*> m_outputs;
  std::vector<std::unique_ptr<float[]>> m_owned;
  std::mutex m_lock;
};

class CVstEffect;

// A rectangle of the plug-in's editor, in pixels.
struct EditorRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
};

// The plug-in's own editor: opened in a native window of the host (on Linux an X11 window
// id), idled while open.
class CVstEditor {
 public:
  explicit CVstEditor(CVstEffect& effect) : m_effect(effect) {}
  // False for no window.
  bool Open(void* window);
  void Close();
  void Idle();
  // The size the editor asks for; an empty rectangle at 0,0 when it gives none.
  EditorRect GetRect();
  bool IsOpen() const { return m_window != nullptr; }

 private:
  CVstEffect& m_effect;
  void* m_window = nullptr;
};

class CVstEffect {
 public:
  CVstEffect() = default;
  ~CVstEffect();
  CVstEffect(const CVstEffect&) = delete;
  CVstEffect& operator=(const CVstEffect&) = delete;

  bool Attach(abi::Effect* record);
  bool Detach();
  // Sends close (once; an effect gets no call after it).
  bool Close();
  abi::Effect* GetRecord() const { return m_record; }
  bool IsClosed() const { return m_closed; }

  bool Open();
  bool SetSampleRate(float rate);
  bool SetBlockSize(intptr_t frames);
  bool Resume();
  bool Suspend();
  bool ProcessEvents(abi::Events* events);
  bool ProcessReplacing(float** inputs, float** outputs, int32_t frames);
  bool Process(float** inputs, float** outputs, int32_t frames);
  std::string GetParameterLabel(int32_t index);
  std::string GetParameterDisplay(int32_t index);
  std::string GetParameterName(int32_t index);
  std::string GetVendorString();
  std::string GetProductString();
  bool SetParameter(int32_t index, float value);
  float GetParameter(int32_t index);
  // True only when the plug-in gives the properties.
  bool GetParameterProperties(int32_t index, abi::ParameterProperties& properties);
  int32_t GetParameterCount() const { return m_record && !m_closed ? std::max(m_record->numParams, 0) : 0; }
  // The editor, present while a record that declares one is attached.
  CVstEditor* GetEditor() const { return m_editor.get(); }
  // The dispatcher call behind the editor's operations.
  intptr_t CallEditor(int32_t opcode, intptr_t value, void* ptr) {
    return m_record && !m_closed ? Call(opcode, 0, value, ptr) : 0;
  }
  bool HasEditor() const { return m_record && (m_record->flags & abi::kFlagHasEditor); }
  bool CanReplace() const { return m_record && (m_record->flags & abi::kFlagCanReplace); }
  CVstAudioBuffers& Buffers() { return m_buffers; }

 private:
  intptr_t Call(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
  std::string ReadString(int32_t opcode, int32_t index);

  void DeleteEditor();

  abi::Effect* m_record = nullptr;
  bool m_closed = false;
  std::unique_ptr<CVstEditor> m_editor;
  CVstAudioBuffers m_buffers;
};

class CVstPlugin {
 public:
  bool Load(const std::string& path);
  bool CreateEffect();
  bool Unload();
  CVstEffect& Effect() { return m_effect; }
  const std::string& GetError() const { return m_library.GetError(); }

 private:
  CVstPluginLibrary m_library;
  CVstEffect m_effect;
};

class CVstHost {
 public:
  CVstHost();
  virtual ~CVstHost();
  CVstHost(const CVstHost&) = delete;
  CVstHost& operator=(const CVstHost&) = delete;

  // The host of the moment (at most one exists).
  static CVstHost* Current();
  // The callback every plug-in gets.
  static intptr_t Callback(abi::Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  bool Start();
  virtual bool Stop();
  void AddPlugin(std::unique_ptr<CVstPlugin> plugin);
  const std::vector<std::unique_ptr<CVstPlugin>>& GetPlugins() const { return m_plugins; }

  intptr_t Dispatch(abi::Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  // The effect whose callback is being answered on this thread (null outside callbacks and
  // during a plug-in's entry call).
  static CVstEffect* GetCurrentPlugin();

 protected:
  // Fills the plug-in list; false when it cannot.
  virtual bool LoadPlugins() = 0;
  // The answer to one host opcode; the base answers as a host that offers nothing.
  virtual intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  // The answer to "can do" for a text (0 or 1).
  virtual intptr_t CanDo(const std::string& text);
  // Bringing the render engine up and down (none in the base).
  virtual bool StartEngine() { return true; }
  virtual bool StopEngine() { return true; }
  // Copies at most 63 characters and a terminator into the plug-in's 64-byte buffer.
  static void CopyHostString(void* ptr, const char* text);

 private:
  bool CloseEffects();
  std::vector<std::unique_ptr<CVstPlugin>> m_plugins;
  bool m_engineStuck = false;
};

// The instrument player's host: plays through the configured plug-in chain and answers as
// this program.
class CVstInstrumentHost : public CVstHost {
 public:
  explicit CVstInstrumentHost(std::vector<std::string> chain) : m_chain(std::move(chain)) {}

 protected:
  bool LoadPlugins() override;
  intptr_t Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
  intptr_t CanDo(const std::string& text) override;

 private:
  std::vector<std::string> m_chain;
};

}  // namespace cant::vst
