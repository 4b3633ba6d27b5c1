#pragma once
// Sample generators of the 21 nets: each draws a scene of the kind of box its calling stage
// asks about, degrades it like a scan, cuts the box by that stage's box rule and normalises it
// with the runtime's normaliser.
#include "Render.h"
#include "Trainer.h"

#include <memory>
#include <string>
#include <vector>

namespace cant::nets_training {

enum class Split { Train, HeldOut };

struct FontSet {
  FontRef music;                 // Bravura
  std::vector<FontRef> textTrain;
  // Further training faces (TeX Gyre, FreeFont and the remaining URW and DejaVu styles), used
  // by the generators of version 2 on top of textTrain.
  std::vector<FontRef> textTrainMore;
  std::vector<FontRef> textHeld;  // faces never seen in training
};

// Finds Bravura (share folder) and the text fonts installed on this machine.
FontSet FindFonts(const std::string& shareDir);

class NetSampler {
 public:
  explicit NetSampler(const FontSet& fonts) : fonts_(fonts) {}
  virtual ~NetSampler() = default;
  virtual const char* NetName() const = 0;
  int Outputs() const;
  // Output indices the generator makes samples of.
  virtual std::vector<int> Classes() const = 0;
  // Share of "none of these" samples (all targets -1) for nets without a reject output.
  virtual double NoneFraction() const { return 0.0; }
  // Makes one sample of output cls (-1: none of these).
  virtual void MakeClass(Rng& rng, int cls, Split split, Sample& out) const = 0;
  // Class-balanced draw over Classes() plus the none share; deterministic for the seed.
  void Make(std::uint64_t seed, Split split, Sample& out) const;
  // Index of the reject output (label 171), -1 when the net has none.
  int RejectIndex() const;

 protected:
  const FontSet& fonts_;
};

std::unique_ptr<NetSampler> MakeSampler(const std::string& netName, const FontSet& fonts);
// Version of the generator of net NAME, stored in the manifest; a net's version goes up on any
// change of what its generator draws. Nets still at 1 keep the generator their table was made
// with, so their committed recipe stays reproducible.
int GeneratorVersion(const std::string& netName);

}  // namespace cant::nets_training
