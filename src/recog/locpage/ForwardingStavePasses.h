/*
 * Wraps one stave-pass object and relays the interface's calls to it unchanged, so a derived class
 * overrides just the calls it cares about and reaches the real work through `inner_`. The wrapper
 * adds no state of its own besides that owned object: arguments, reference outputs and return
 * values go straight through, and the order of calls is whatever the caller makes it. Control goes
 * one way, from wrapper to inner object. A call the inner object makes on itself therefore does
 * not come back through the wrapper, and an override here does not see it.
 */
#pragma once
// Stave passes that hand every call on to other stave passes: the base of passes that watch,
// time or change a few of the calls of the real ones and leave the rest as they are.
#include <memory>
#include <span>
#include <utility>

#include "recog/locpage/StavePasses.h"

namespace cant::recog {

// `override` on each relay makes a changed signature in the interface a compile error here. A new
// virtual method with a default body gives no such error: without a relay it would run that
// default on the wrapper and leave the inner object uncalled.
class CForwardingStavePasses : public ILocStavePasses {
 public:
  // Takes over ownership. The pointer must not be null, because the relays dereference it without
  // a check.
  explicit CForwardingStavePasses(std::unique_ptr<ILocStavePasses> inner) : inner_(std::move(inner)) {}
  // The reference is valid as long as the wrapper owns the object; calls made through it bypass
  // the overrides of a derived class.
  ILocStavePasses& Inner() { return *inner_; }

  void Prepare() override { inner_->Prepare(); }
  void SetStaveHelpers(ILocStaveHelpers* helpers) override { inner_->SetStaveHelpers(helpers); }
  // An inner object that runs its single-stem passes from here on its own `this` does so out of
  // sight of a derived RunStemPass. To watch those as well, the override has to sit in the inner
  // object or around this whole call.
  bool RunStemPasses(CLocPage& page, CLocStave* const* staves, int count) override {
    return inner_->RunStemPasses(page, staves, count);
  }
  void BeginPage(CRecogPageContext& context, CLocPage& page) override { inner_->BeginPage(context, page); }
  // `box` is the caller's own object, filled by the inner pass, so an override can inspect or
  // alter it after the inner call returns.
  int FindStartClef(const RecogStaveRecord& stave, int staveIndex, CRect& box) override {
    return inner_->FindStartClef(stave, staveIndex, box);
  }
  void FindStartKeySignature(const RecogStaveRecord& stave, int staveIndex, LocStaveStart& start) override {
    inner_->FindStartKeySignature(stave, staveIndex, start);
  }
  void VoteStartTimeSignatures(CLocPage& page, std::span<const LocStaveStart> starts) override {
    inner_->VoteStartTimeSignatures(page, starts);
  }
  void ScanBars(CLocPage& page, std::span<const LocStaveStart> starts) override { inner_->ScanBars(page, starts); }
  void LocaliseTimeSignatures(CLocPage& page) override { inner_->LocaliseTimeSignatures(page); }
  void ScanStave(CLocPage& page, int block, const RecogStaveRecord& stave, int staveIndex, int maxWidth) override {
    inner_->ScanStave(page, block, stave, staveIndex, maxWidth);
  }
  void RunStemPass(CLocPage& page, CLocStave& stave, int staveIndex) override {
    inner_->RunStemPass(page, stave, staveIndex);
  }
  void RecognizeKeySignatures(CLocPage& page) override { inner_->RecognizeKeySignatures(page); }
  void ComputeMedianStemWidth(CLocStave& stave) override { inner_->ComputeMedianStemWidth(stave); }
  void EvaluateStems(CLocStave& stave, int flag) override { inner_->EvaluateStems(stave, flag); }
  void PassC(CLocStave& stave) override { inner_->PassC(stave); }
  void RemoveBoxesOnBeams(CLocStave& stave) override { inner_->RemoveBoxesOnBeams(stave); }
  void FindHeadBoxesOnPositions(CLocStave& stave, int staveIndex) override {
    inner_->FindHeadBoxesOnPositions(stave, staveIndex);
  }
  void PassF(CLocStave& stave) override { inner_->PassF(stave); }
  void AddToMask(CLocStem& stem, CLocMask& mask, int pass, const CLocStaveParams& params) override {
    inner_->AddToMask(stem, mask, pass, params);
  }
  // The vector is handed on as it stands, neither cleared nor copied, so whatever the caller
  // already holds in it is what the inner pass receives.
  void GetMaskBoxes(const CLocStem& stem, const CLocStaveParams& params, std::vector<CRect>& boxes) override {
    inner_->GetMaskBoxes(stem, params, boxes);
  }
  int FindAccidentals(CLocStave& stave, CLocStem& stem, int pass) override {
    return inner_->FindAccidentals(stave, stem, pass);
  }
  int ResolveStemOverlap(CLocStave& stave, int stem, int other) override {
    return inner_->ResolveStemOverlap(stave, stem, other);
  }
  bool IsSharedStem(CLocStem& stem, const CLocStaveParams& params) override { return inner_->IsSharedStem(stem, params); }
  void SplitStem(CLocStem& stem, CLocStem& into, const CLocStaveParams& params) override {
    inner_->SplitStem(stem, into, params);
  }
  int FinishStem(CLocStem& stem, const CLocStaveParams& params) override { return inner_->FinishStem(stem, params); }
  bool IsNotEmitted(const CLocStem& stem) override { return inner_->IsNotEmitted(stem); }
  void Commit(CLocStem& stem, CRecogScoreBuilder& builder, int cursor, const CLocStaveParams& params) override {
    inner_->Commit(stem, builder, cursor, params);
  }
  bool AttachBeam(CLocStem& stem, const CLocStaveParams& params, int y, int left, int right, int t, double slope,
                  int end) override {
    return inner_->AttachBeam(stem, params, y, left, right, t, slope, end);
  }
  void CountBeamLines(CLocStem& stem, int end, const CLocStaveParams& params) override {
    inner_->CountBeamLines(stem, end, params);
  }
  void MeasureNotes(CLocStave& stave, CLocStem& stem) override { inner_->MeasureNotes(stave, stem); }
  void CommitBeamed(CLocStem& stem, CRecogScoreBuilder& builder, int cursor, const CLocStaveParams& params,
                    int staveOffset, int end, int beam) override {
    inner_->CommitBeamed(stem, builder, cursor, params, staveOffset, end, beam);
  }
  int ClassifyShortTie(const CRect& square) override { return inner_->ClassifyShortTie(square); }
  int FindGraceNote(CLocStem& stem, int staveIndex, CLocMgrGraceNotes& graces, const CLocStaveParams& params) override {
    return inner_->FindGraceNote(stem, staveIndex, graces, params);
  }
  void FinishStemlessGroup(CLocStave& stave, CLocStem& group) override { inner_->FinishStemlessGroup(stave, group); }
  void FindRestDots(CLocPage& page) override { inner_->FindRestDots(page); }
  void RemoveNoteDotsUnderRests(CLocPage& page) override { inner_->RemoveNoteDotsUnderRests(page); }
  // A span does not own its bytes: an override that returns another buffer has to keep that buffer
  // alive for as long as callers use the span.
  std::span<uint8_t> PageCopy() override { return inner_->PageCopy(); }
  IBlobNets* BlobNets() override { return inner_->BlobNets(); }
  IBlobRecognizers* BlobRecognizers() override { return inner_->BlobRecognizers(); }
  int ReadPrintedNumber(const CRect& area) override { return inner_->ReadPrintedNumber(area); }
  int ReadPrintedDigit(const CRect& glyph) override { return inner_->ReadPrintedDigit(glyph); }
  bool IsTimeSignatureStroke(CRecogPageContext& context, int stave, const CRect& stroke) override {
    return inner_->IsTimeSignatureStroke(context, stave, stroke);
  }
  void ResetPage() override { inner_->ResetPage(); }

 protected:
  // Protected so that an override can do its own work before or after `inner_->...`, or leave the
  // inner call out. Destroyed together with the wrapper.
  std::unique_ptr<ILocStavePasses> inner_;
};

}  // namespace cant::recog
