#pragma once
// The voice and accidental placement written the plain way: every value read through the
// interfaces where it is needed, lists built as it goes. Kept beside the tests as the oracle
// the placement is compared with on many generated events.
#include <vector>

#include "render/VerticalSkyline.h"

namespace cant::render::testing {

class ReferenceSkyline {
 public:
  static constexpr int kLowestStep = CVerticalSkyline::kLowestStep;
  static constexpr int kHighestStep = CVerticalSkyline::kHighestStep;
  using Accidental = CVerticalSkyline::Accidental;

  explicit ReferenceSkyline(ISkylineEvent& event) : m_event(event) {}
  void Run();

  const std::vector<ISkylineVoice*>& Voices() const { return m_chunks; }
  int Low() const { return m_low; }
  int High() const { return m_high; }
  int LevelAt(int step) const;
  const std::vector<Accidental>& Accidentals() const { return m_accidentals; }

 private:
  struct Cell {
    const ISkylineNote* owner = nullptr;
    int level = 0;
  };
  Cell* CellAt(int step);
  void CollectVoices();
  bool InitProfile();
  void ClampRange(int* from, int* to) const;
  void PlaceRest(ISkylineVoice& rest);
  void PlaceStem(ISkylineStem& stem);
  void CollectAccidentals();
  void OrderAccidentals();
  void PlaceAccidentals();
  int LeftmostAt(int i) const;
  void StoreAccidentalOffsets();

  ISkylineEvent& m_event;
  std::vector<ISkylineVoice*> m_chunks;
  std::vector<Cell> m_profile;
  int m_low = 0;
  int m_high = 0;
  std::vector<Accidental> m_accidentals;
};

}  // namespace cant::render::testing
