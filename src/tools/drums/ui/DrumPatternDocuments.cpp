/*
 * Builds the documents in which drum styles are edited and starts them through request flags on
 * the application. Opening a style first stores it in one shared pattern and raises a flag; the
 * maker registered with the document class then reads that pattern and writes its hits as notes,
 * one system per bar. The drum template score takes a similar way through File New, with its own
 * flag and maker. The makers have to be installed before such a document is requested.
 */
#include "tools/drums/ui/DrumPatternDocuments.h"

#include <algorithm>

#include "app/framework/CommandIds.h"
#include "app/shell/Cantorelle4App.h"
#include "base/SystemTemplates.h"
#include "midi/events/MidiNote.h"
#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiMeasure.h"
#include "midi/model/MidiPart.h"
#include "midi/model/MidiSystem.h"
#include "midi/model/MidiTrack.h"
#include "score/tree/Score.h"
#include "tools/structure/NewScore.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"

namespace drums {

// One instance for the whole process, created at the first call. The reference lets
// OpenDrumPatternDocument assign the style and the registered maker read it later.
CDrumPattern& ApplicationDrumPattern() {
  static CDrumPattern pattern;
  return pattern;
}

bool BuildDrumPatternSong(CCantorelle4Doc& doc, const CDrumPattern& pattern) {
  if (doc.GetMidi() || doc.GetScore()) return false;
  doc.NewEmptyMidi(false);
  CMidi* song = doc.GetMidi();
  CMidiPart* part = song && song->GetPartCount() > 0 ? song->GetPart(0) : nullptr;
  // The notes go to track index 1, so two tracks are required. A false return here comes after
  // NewEmptyMidi, unlike the one above, which leaves the document untouched.
  if (!part || part->GetTrackCount() < 2) return false;
  // Reading hits moves a position inside the pattern (BeginBar, then NextHit until null), so a
  // copy is walked and the caller's const pattern stays as it is.
  CDrumPattern style = pattern;
  const int32_t bars = std::max(1, style.GetBarCount());
  const int32_t beats = std::max(1, style.GetBeatsPerBar());
  while (part->GetSystemCount() < bars) part->AppendSystem(true);
  for (CMidiSystem* s = part->GetFirstSystem(); s; s = s->GetNext()) s->SetTimeSignature(beats, 4, 120, 8);
  CMidiTrack* track = part->GetTrack(1);
  track->SetName(style.GetName());
  // The new song's notes are its content, not an edit of the user's: nothing is recorded.
  CUndoTransaction fill(&doc, nullptr, doc.GetObjectIdCounter());
  fill.Begin(0);
  CMidiInstrumentList* instruments = doc.GetInstrumentList();
  CMidiInstrument* drums = instruments ? instruments->GetPercussionInstrument() : nullptr;
  int32_t bar = 0;
  // The bar number advances in the loop header, so a system skipped by `continue` still uses up
  // its bar and later bars stay in their own measures.
  for (CMidiSystem* s = part->GetFirstSystem(); s && bar < bars; s = s->GetNext(), ++bar) {
    CMidiMeasure* measure = s->GetMeasureOfTrack(track);
    const int32_t barTicks = s->GetBarTicks();
    if (!measure || barTicks <= 0) continue;
    style.BeginBar(bar);
    while (const DrumHit* hit = style.NextHit()) {
      const int32_t start = GetHitStartTicks(*hit, barTicks, beats);
      if (start < 0 || start >= barTicks) continue;
      // A hit may not sound past its bar: with 1000 ticks in a bar, a hit at 900 lasting 200 is
      // cut to 100. A duration of zero becomes one tick below.
      const int32_t length = std::min(GetHitDurationTicks(*hit, barTicks, beats), barTicks - start);
      InsertNoteEvent(&fill, measure, drums, start, std::max(1, length), hit->key, hit->velocity);
    }
  }
  fill.End();
  song->FlushPendingUpdates(true);
  return true;
}

CDocument* OpenDrumPatternDocument(const CDrumPattern& style) {
  auto* app = dynamic_cast<CCantorelle4App*>(CWinApp::Get());
  CDocTemplate* roll = app ? app->GetTemplate(kMidiPianoRollTemplate) : nullptr;
  if (!roll) return nullptr;
  // The pattern and the flag must both be set before OpenDocumentFile, because the new document is
  // filled during that call.
  ApplicationDrumPattern() = style;
  app->SetRequestFlags(app->GetRequestFlags() | REQ_DRUM_PATTERN);
  CDocument* doc = roll->OpenDocumentFile(std::string(), true);
  // The request is one-shot, whether the document came or not.
  app->SetRequestFlags(app->GetRequestFlags() & ~(REQ_DRUM_PATTERN | REQ_DRUM_TEMPLATE));
  return doc;
}

void OpenNewDrumPatternScore() {
  auto* app = dynamic_cast<CCantorelle4App*>(CWinApp::Get());
  if (!app) return;
  app->SetRequestFlags(app->GetRequestFlags() | REQ_DRUM_TEMPLATE);
  app->OnCmdMsg(ID_FILE_NEW);
}

bool BuildDrumTemplateScore(CCantorelle4Doc& doc) {
  const CSystemTemplateTable table;
  const int index = table.FindByName(new_score::kDrumTemplate);
  // EnsureScore is called only once the template is found, so a missing template does not leave a
  // score behind in the document.
  CScore* score = index >= 0 ? doc.EnsureScore() : nullptr;
  if (!score) return false;
  CNewScoreDescription spec;
  spec.systemType = index;
  const PartTemplatesRecord pages;
  // Letter unless the paper is A4 or Legal, as for any new score.
  const int paper = pages.paperType == 3 ? 0 : pages.paperType;
  CNewSystemSpec layout;
  layout.FillFromTemplate(table, index, paper);
  return BuildNewScore(*score, &doc, paper, spec, layout, pages, table) != 0;
}

void InstallDrumPatternDocuments() {
  // The lambda looks up the shared pattern each time it runs, not at installation, so a document
  // gets the style stored last.
  CCantorelle4Doc::SetDrumPatternMaker(
      [](CCantorelle4Doc& doc) { return BuildDrumPatternSong(doc, ApplicationDrumPattern()); });
  CCantorelle4Doc::SetDrumTemplateMaker(&BuildDrumTemplateScore);
}

}  // namespace drums
