#pragma once
// The performance styles active on a song, a part or a track. The styles themselves (swing,
// humanising ...) come with the performance tools; the group only keeps them in order,
// counts their references and runs their measure hooks.
#include <cstdint>
#include <vector>

class CMidiMeasure;

class IMidiStyle {
 public:
  virtual ~IMidiStyle() = default;
  virtual int32_t GetKind() const = 0;
  virtual void AddRef() = 0;
  // Drops one reference; true when none is left (the style has then left its groups).
  virtual bool Release() = 0;
  virtual void ApplyToMeasure(CMidiMeasure* measure) = 0;
  virtual void FinishMeasure(CMidiMeasure* measure) = 0;
  virtual void QueueMeasureUpdate(CMidiMeasure* measure) = 0;
};

class CMidiStylesGroup {
 public:
  CMidiStylesGroup() = default;
  ~CMidiStylesGroup();
  CMidiStylesGroup(const CMidiStylesGroup&) = delete;
  CMidiStylesGroup& operator=(const CMidiStylesGroup&) = delete;

  // Takes a reference; a style of kind 21 goes to the end, any other to the front.
  void AddStyle(IMidiStyle* style);
  // Drops a reference of the first style of the kind (or of that style); it leaves the
  // group when no reference is left.
  void RemoveStyle(int32_t kind);
  void RemoveStyle(IMidiStyle* style);
  void CopyStylesFrom(const CMidiStylesGroup& other);
  void ApplyStylesToMeasure(CMidiMeasure* measure);
  void FinishMeasure(CMidiMeasure* measure);
  void QueueMeasureUpdate(CMidiMeasure* measure);
  const std::vector<IMidiStyle*>& GetStyles() const { return m_styles; }

 private:
  std::vector<IMidiStyle*> m_styles;
};
