#pragma once
// Clefs, key and time signatures of one page as a recognition thread reads them, for the
// symbol stage's steps (ILocStavePasses): the key after each stave's clef, the vote of every
// system on its time signature, clef changes inside the bars and key and time after each
// barline, and the time-signature localiser with the engine's nets. The work buffers are the
// thread's, kept from page to page.
#include <memory>
#include <span>
#include <vector>

#include "recog/driver/RecogGeometry.h"
#include "recog/locpage/StavePasses.h"

namespace duzirir {
class Duzirir;
}

namespace cant::recog {

class CLocPage;
class CRecogPageContext;
class CRecogRunLengths;
class ITimeSignNets;

class CStaveSignPasses {
 public:
  CStaveSignPasses();
  ~CStaveSignPasses();
  CStaveSignPasses(const CStaveSignPasses&) = delete;
  CStaveSignPasses& operator=(const CStaveSignPasses&) = delete;

  // The page begins (its context holds the run tables, the stave and barline tables).
  void BeginPage(CRecogPageContext& context);
  void EndPage();

  int FindStartClef(const RecogStaveRecord& stave, int staveIndex, CRect& box);
  void FindStartKeySignature(int staveIndex, LocStaveStart& start);
  void VoteStartTimeSignatures(CLocPage& page, std::span<const LocStaveStart> starts);
  void ScanBars(CLocPage& page, std::span<const LocStaveStart> starts);
  // `nets` (may be null: nothing is classified) read the page.
  void LocaliseTimeSignatures(CLocPage& page, ITimeSignNets* nets);
  // A number standing free of the stave lines inside `area` read by the time-signature digit
  // reader; 0 when none is read or no page is open.
  int ReadPrintedNumber(const CRect& area);
  // One digit of such a number, its ink exactly `glyph`; -1 when none is read.
  int ReadPrintedDigit(const CRect& glyph);
  // Whether a barline candidate's stroke on a stave of `context`'s page is a stroke of a time
  // signature's digits (CTimeSignPasses::IsDigitStroke); needs no open page.
  static bool IsTimeSignatureStroke(CRecogPageContext& context, int stave, const CRect& stroke);

  // The vertical strokes in columns [left, right) between rows top and bottom, left to right:
  // neighbouring columns' black runs of minLength to maxLength rows that overlap make one
  // stroke (left, top, right, bottom; right and bottom one past). At most `limit` strokes.
  static std::vector<ShortRect> FindVerticalStrokes(const CRecogRunLengths& runs, int left, int right, int top,
                                                    int bottom, int minLength, int maxLength, size_t limit = 64);

  // The spans of one bar [left, right) of a stave where a clef change may stand: the
  // stretches of at least `minimum` columns that no box of `taken` (left, right) covers.
  static std::vector<std::pair<int, int>> FreeSpans(int left, int right, std::vector<std::pair<int, int>> taken,
                                                    int minimum);

 private:
  // The first column past the second bar of the percussion clef whose box `clefBox` is.
  int PercussionClefEnd(int stave, const CRect& clefBox) const;

  struct Work;
  CRecogPageContext* context_ = nullptr;
  std::unique_ptr<Work> work_;
};

// Stave passes whose sign steps are the page's clef, key and time passes above; the time
// localiser asks the nets TimeNets gives (none by default).
class CSignStavePasses : public ILocStavePasses {
 public:
  void BeginPage(CRecogPageContext& context, CLocPage&) override { signs_.BeginPage(context); }
  int FindStartClef(const RecogStaveRecord& stave, int staveIndex, CRect& box) override {
    return signs_.FindStartClef(stave, staveIndex, box);
  }
  void FindStartKeySignature(const RecogStaveRecord&, int staveIndex, LocStaveStart& start) override {
    signs_.FindStartKeySignature(staveIndex, start);
  }
  void VoteStartTimeSignatures(CLocPage& page, std::span<const LocStaveStart> starts) override {
    signs_.VoteStartTimeSignatures(page, starts);
  }
  void ScanBars(CLocPage& page, std::span<const LocStaveStart> starts) override { signs_.ScanBars(page, starts); }
  void LocaliseTimeSignatures(CLocPage& page) override { signs_.LocaliseTimeSignatures(page, TimeNets()); }
  int ReadPrintedNumber(const CRect& area) override { return signs_.ReadPrintedNumber(area); }
  int ReadPrintedDigit(const CRect& glyph) override { return signs_.ReadPrintedDigit(glyph); }
  bool IsTimeSignatureStroke(CRecogPageContext& context, int stave, const CRect& stroke) override {
    return CStaveSignPasses::IsTimeSignatureStroke(context, stave, stroke);
  }
  void ResetPage() override { signs_.EndPage(); }

 protected:
  virtual ITimeSignNets* TimeNets() { return nullptr; }

 private:
  CStaveSignPasses signs_;
};

// The time-signature nets of a thread's engine (loaded on first use); null without an engine
// or when they cannot be loaded.
std::unique_ptr<ITimeSignNets> MakeEngineTimeNets(duzirir::Duzirir* engine);

}  // namespace cant::recog
