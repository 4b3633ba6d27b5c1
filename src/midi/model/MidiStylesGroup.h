#pragma once
// The performance styles active on a song, a part or a track. A style (swing, randomizer)
// acts on every note of the measures it is applied to; the styles themselves live with the
// score's note groups. Styles are shared by the song's, the parts' and the tracks' groups and
// counted: the last group to let a style go destroys it.
#include <cstdint>
#include <vector>

class CMidiMeasure;

class CMidiStyle {
 public:
  static constexpr int32_t kSwing = 20;
  static constexpr int32_t kRandom = 21;

  CMidiStyle() = default;
  virtual ~CMidiStyle() = default;
  CMidiStyle(const CMidiStyle&) = delete;
  CMidiStyle& operator=(const CMidiStyle&) = delete;

  virtual int32_t GetKind() const = 0;
  void AddRef() { ++m_references; }
  // Drops one reference; below one the style is destroyed and the answer is true.
  bool Release();
  int32_t GetReferenceCount() const { return m_references; }

  // Performs the style on the measure's notes as they were re-derived from the score, before
  // the measure's own note groups act; AfterGroups runs after them.
  virtual void ApplyStyle(CMidiMeasure* measure) = 0;
  virtual void AfterGroups(CMidiMeasure* measure) = 0;
  // The measure changed: queues it and the neighbours whose performance depends on it.
  virtual void QueueMeasureUpdate(CMidiMeasure* measure) = 0;

 private:
  int32_t m_references = 0;
};

class CMidiStylesGroup {
 public:
  CMidiStylesGroup() = default;
  ~CMidiStylesGroup();
  CMidiStylesGroup(const CMidiStylesGroup&) = delete;
  CMidiStylesGroup& operator=(const CMidiStylesGroup&) = delete;

  // Takes a reference; a randomizer goes to the end, any other style to the front, so swing
  // runs first whatever order the styles were switched on in.
  void AddStyle(CMidiStyle* style);
  // Drops the reference of the first style of the kind and forgets it; nothing without one.
  void RemoveStyle(int32_t kind);
  CMidiStyle* FindStyle(int32_t kind) const;
  void ReleaseAll();
  // Takes the other group's styles in its order, letting its own go first.
  void CopyStylesFrom(const CMidiStylesGroup& other);
  void ApplyStyles(CMidiMeasure* measure);
  void AfterGroups(CMidiMeasure* measure);
  // Passed on to every style, so a swing pair across a bar line follows edits of either bar.
  void QueueMeasureUpdate(CMidiMeasure* measure);
  const std::vector<CMidiStyle*>& GetStyles() const { return m_styles; }

 private:
  std::vector<CMidiStyle*> m_styles;
};
