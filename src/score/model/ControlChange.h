#pragma once
// The interface of chunks that produce MIDI controller events (pedal marks, controller
// chunks), with the MIDI control events that currently perform the chunk. The events are
// owned by their MIDI track; each points back at its IControlChange and control index.
#include <cstdint>
#include <vector>

class CUndoTransaction;
class CMidiSystem;
class IControlChange;

// What the chunk side needs of a MIDI control event (CMidiControlEvent derives from it).
class IControlEventLink {
 public:
  virtual ~IControlEventLink() = default;
  // The event's own setter of its owner and control index (-1: none); it calls back
  // AddControlEvent, which finds the event present.
  virtual void SetControlOwner(IControlChange* owner, int32_t index) = 0;
};

class IControlChange {
 public:
  IControlChange() = default;
  // Every event is told it has no owner, so none keeps pointing at a deleted chunk.
  virtual ~IControlChange();
  IControlChange(const IControlChange&) = delete;
  IControlChange& operator=(const IControlChange&) = delete;

  virtual int32_t GetControlCount() const = 0;
  virtual int32_t GetControlVoice(int32_t index) const = 0;
  virtual int32_t GetController(int32_t index) const = 0;
  virtual int32_t GetControlValue(int32_t index) const = 0;
  virtual void SetControlValueUndoable(CUndoTransaction* transaction, int32_t index, int32_t value) = 0;
  virtual int32_t GetControlTime(int32_t index) const = 0;
  virtual void MoveToMidiPosition(CUndoTransaction* transaction, CMidiSystem* system, int32_t index,
                                  int32_t timeOffset) = 0;

  // Appends the event when it is not listed and tells it its owner and index.
  void AddControlEvent(IControlEventLink* event, int32_t index);
  // Erases the event when listed and tells it it has no owner.
  void RemoveControlEvent(IControlEventLink* event);
  const std::vector<IControlEventLink*>& GetControlEvents() const { return m_controlEvents; }

 private:
  std::vector<IControlEventLink*> m_controlEvents;
};
