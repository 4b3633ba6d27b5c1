#pragma once
// What the evaluator asks of recognition, one small interface per stage. Each has one
// implementation over the real recogniser (Recognisers.cpp); a factory returns nullptr while
// that stage does not exist, and the evaluator then prints "not available" for it.
#include <memory>
#include <string>
#include <vector>

#include "support/pages/PageBitmap.h"
#include "support/pages/PageTruth.h"

namespace cant::eval {

// A stave as recognition reports it: its extent and the centres of its lines (top first) at
// a few columns, in the page's pixel rows (row r is the pixel row r, its centre at r + 0.5 in
// the ground truth's continuous units).
struct FoundStave {
  int left = 0, right = 0;
  double spacing = 0;  // distance between line centres as recognition measured it; 0: not given
  int joinFlags = 0, rightJoinFlags = 0;  // staff detection's end analysis (0 when not given)
  struct Sample {
    int x = 0;
    std::vector<int> line_y;
  };
  std::vector<Sample> samples;
};

// One barline entry of one stave: columns [left, right), rows [top, bottom).
struct FoundBarline {
  int stave = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  bool thick = false;
};

struct PageInput {
  const pages::PageBitmap* bitmap = nullptr;  // 1 = ink, rows top first
  double dpi = 300;
};

// The turn recognition gave the page before its result: none, or the rotated retry the page
// driver asks for when the staves lie at a slope. The evaluator turns the ground truth the same
// way before comparing.
struct PageTurn {
  double degrees = 0;  // 0: the page was read as it is
  int width = 0, height = 0;
  bool Turned() const { return degrees != 0; }
};

// Moves the ground truth onto the page as the image library's three-shear rotation leaves it
// (the same row and column shifts, pixel for pixel).
pages::PageGeometry TurnGeometry(const pages::PageGeometry& g, const PageTurn& turn);

class IStaveRecogniser {
 public:
  virtual ~IStaveRecogniser() = default;
  virtual std::string Name() const = 0;
  // False when recognition failed on the page (counts as finding nothing).
  virtual bool FindStaves(const PageInput& page, std::vector<FoundStave>* out) = 0;
  // The turn behind the last FindStaves result.
  virtual PageTurn LastTurn() const { return {}; }
};

class IBarlineRecogniser {
 public:
  virtual ~IBarlineRecogniser() = default;
  virtual std::string Name() const = 0;
  // Staves and barlines of the page, as the barline stage leaves them.
  virtual bool FindBarlines(const PageInput& page, std::vector<FoundStave>* staves,
                            std::vector<FoundBarline>* out) = 0;
  virtual PageTurn LastTurn() const { return {}; }
};

// The systems of a page as the recognition job leaves them in the page's score: staves per
// system and bars (bar columns) per system, top first.
struct FoundSystems {
  std::vector<int> stavesPerSystem;
  std::vector<int> barsPerSystem;
  bool stavesByTracking = false;  // projection found none; the job ran tracking instead
  bool turned = false;
};

class ISystemRecogniser {
 public:
  virtual ~ISystemRecogniser() = default;
  virtual std::string Name() const = 0;
  // False when the page gave no score page (no staves, or a failed page).
  virtual bool FindSystems(const PageInput& page, FoundSystems* out) = 0;
};

// Which of the two staff-detection algorithms runs (the program's setting 531).
enum class StaveAlgorithm { Projection, Tracking };
const char* StaveAlgorithmName(StaveAlgorithm algorithm);

// The recognisers of the program itself; nullptr while the stage is not built.
std::unique_ptr<IStaveRecogniser> MakeStaveRecogniser(StaveAlgorithm algorithm = StaveAlgorithm::Projection);
std::unique_ptr<IBarlineRecogniser> MakeBarlineRecogniser(StaveAlgorithm algorithm = StaveAlgorithm::Projection);
// The whole recognition job (every stage there is, the program's default settings but for
// the staff detection chosen).
std::unique_ptr<ISystemRecogniser> MakeSystemRecogniser(StaveAlgorithm algorithm = StaveAlgorithm::Projection);

}  // namespace cant::eval
