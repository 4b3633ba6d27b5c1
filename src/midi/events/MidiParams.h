#pragma once
// The value holders through which the event list and the event dialogs edit one column of
// an event (the "parameter" of a column). Only what the events create, format and apply
// is here: the value, the column and the time kind. Text parsing and the in-place editor
// controls belong to the MIDI editor.
#include <cstdint>
#include <string>
#include <vector>

class CMidiTrackEvent;

class CMidiParam {
 public:
  CMidiParam(CMidiTrackEvent* event, int32_t index, std::string name)
      : m_index(index), m_name(std::move(name)), m_event(event) {}
  virtual ~CMidiParam() = default;
  CMidiTrackEvent* GetEvent() const { return m_event; }
  int32_t GetIndex() const { return m_index; }
  const std::string& GetName() const { return m_name; }
  // 1: the played set; any other value the notated one.
  int32_t GetTimeKind() const { return m_timeKind; }
  void SetTimeKind(int32_t kind) { m_timeKind = kind; }
  // Reads the value again from the event, in the parameter's time kind (after SetTimeKind).
  // Nothing for the kinds whose value does not depend on the time kind.
  virtual void Refresh() {}
  virtual std::string FormatValue() const { return {}; }

 private:
  int32_t m_index;
  std::string m_name;
  CMidiTrackEvent* m_event;
  int32_t m_timeKind = 1;
};

class CMidiNumericParam : public CMidiParam {
 public:
  CMidiNumericParam(int32_t value, CMidiTrackEvent* event, int32_t index, std::string name, int32_t radix = 10)
      : CMidiParam(event, index, std::move(name)), m_value(value), m_reference(value), m_radix(radix) {}
  virtual int32_t GetValue() const { return m_value; }
  virtual void SetValue(int32_t value) { m_value = value; }
  int32_t GetReferenceValue() const { return m_reference; }
  int32_t GetRadix() const { return m_radix; }
  std::string FormatValue() const override { return std::to_string(m_value); }

 protected:
  int32_t m_value;
  int32_t m_reference;
  int32_t m_radix;
};

class CMidiNumericBoundParam : public CMidiNumericParam {
 public:
  CMidiNumericBoundParam(int32_t value, int32_t minimum, int32_t maximum, CMidiTrackEvent* event, int32_t index,
                         std::string name, int32_t radix = 10, uint32_t percentSetting = 0)
      : CMidiNumericParam(value, event, index, std::move(name), radix), m_min(minimum), m_max(maximum),
        m_percentSetting(percentSetting) {}
  void SetValue(int32_t value) override { m_value = value < m_min ? m_min : (value > m_max ? m_max : value); }
  int32_t GetMinimum() const { return m_min; }
  int32_t GetMaximum() const { return m_max; }

 private:
  int32_t m_min;
  int32_t m_max;
  uint32_t m_percentSetting;
};

// The absolute time of an event (played time for time kind 1).
class CMidiTimeParam : public CMidiNumericParam {
 public:
  CMidiTimeParam(CMidiTrackEvent* event, int32_t index, std::string name);
  void SetValue(int32_t value) override { m_value = value < 0 ? 0 : value; }
  void Refresh() override;
  // The value as the song's time text (ticks when the event has no song).
  std::string FormatValue() const override;
};

// The duration of a note over its tie chain.
class CMidiDurationParam : public CMidiTimeParam {
 public:
  CMidiDurationParam(CMidiTrackEvent* event, int32_t index, std::string name);
  void Refresh() override;
  // Bars, beats and ticks of the event's system ("%d:%d:%04d"); empty without a system.
  std::string FormatValue() const override;
};

// A note's velocity, 0 to 127: the played velocity for time kind 1, else the notated one.
class CMidiVelocityParam : public CMidiNumericBoundParam {
 public:
  CMidiVelocityParam(CMidiTrackEvent* event, int32_t index, std::string name, uint32_t percentSetting);
  void Refresh() override;
};

class CMidiPitchParam : public CMidiNumericBoundParam {
 public:
  CMidiPitchParam(int32_t value, CMidiTrackEvent* event, int32_t index, std::string name)
      : CMidiNumericBoundParam(value, 0, 127, event, index, std::move(name)) {}
};

class CMidiChannelParam : public CMidiNumericBoundParam {
 public:
  CMidiChannelParam(int32_t value, CMidiTrackEvent* event, int32_t index, std::string name)
      : CMidiNumericBoundParam(value, 0, 15, event, index, std::move(name)) {}
};

class CMidiInstrumentParam : public CMidiNumericBoundParam {
 public:
  CMidiInstrumentParam(int32_t value, CMidiTrackEvent* event, int32_t index, std::string name)
      : CMidiNumericBoundParam(value, 0, 127, event, index, std::move(name)) {}
};

class CMidiKeySignatureParam : public CMidiNumericBoundParam {
 public:
  CMidiKeySignatureParam(int32_t key, CMidiTrackEvent* event, int32_t index, std::string name)
      : CMidiNumericBoundParam(key, -7, 7, event, index, std::move(name)) {}
  // "%d b" for flats, "C", "%d #" for sharps.
  std::string FormatValue() const override;
};

class CMidiTonalityParam : public CMidiNumericBoundParam {
 public:
  CMidiTonalityParam(int32_t mode, CMidiTrackEvent* event, int32_t index, std::string name)
      : CMidiNumericBoundParam(mode, 0, 1, event, index, std::move(name)) {}
  // "major" (44141) for 0, "minor" (44142) otherwise.
  std::string FormatValue() const override;
};

class CMidiMetrumNumerator : public CMidiNumericBoundParam {
 public:
  CMidiMetrumNumerator(int32_t value, CMidiTrackEvent* event, int32_t index, std::string name)
      : CMidiNumericBoundParam(value, 1, 32, event, index, std::move(name)) {}
};

class CMidiMetrumDenominator : public CMidiNumericBoundParam {
 public:
  CMidiMetrumDenominator(int32_t value, CMidiTrackEvent* event, int32_t index, std::string name)
      : CMidiNumericBoundParam(value, 1, 64, event, index, std::move(name)) {}
};

class CMidiStringParam : public CMidiParam {
 public:
  CMidiStringParam(std::string text, CMidiTrackEvent* event, int32_t index, std::string name, int32_t maxLength = -1)
      : CMidiParam(event, index, std::move(name)), m_text(std::move(text)), m_reference(m_text),
        m_maxLength(maxLength) {}
  const std::string& GetText() const { return m_text; }
  void SetText(std::string text) {
    if (m_maxLength >= 0 && text.size() > static_cast<size_t>(m_maxLength)) text.resize(static_cast<size_t>(m_maxLength));
    m_text = std::move(text);
  }
  std::string FormatValue() const override { return m_text; }

 private:
  std::string m_text;
  std::string m_reference;
  int32_t m_maxLength;
};

class CMidiHexDataParam : public CMidiParam {
 public:
  CMidiHexDataParam(const std::vector<uint8_t>& data, CMidiTrackEvent* event, int32_t index, std::string name)
      : CMidiParam(event, index, std::move(name)), m_data(data), m_reference(data) {}
  const std::vector<uint8_t>& GetData() const { return m_data; }
  void SetData(std::vector<uint8_t> data) { m_data = std::move(data); }
  // "%02X " per byte, the space also after the last one.
  std::string FormatValue() const override { return FormatHex(m_data); }
  static std::string FormatHex(const std::vector<uint8_t>& data);

 private:
  std::vector<uint8_t> m_data;
  std::vector<uint8_t> m_reference;
};
