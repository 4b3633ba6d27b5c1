#pragma once
// What the measuring tools set up before they read or lay out a score: the score's record
// classes, long marks with their staff services, the reader of older score files, and jobs run
// where they are started (no worker threads in a tool).
#include "base/ProgressJob.h"
#include "files/older/LegacyScoreFile.h"
#include "score/model/EventChunkClasses.h"
#include "score/spanning/LongChunk.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Part.h"
#include "score/tree/TreeOperations.h"

namespace bench_files {

inline void RegisterScoreClasses() {
  RegisterSpanningClasses();
  InstallSpanningStaffServices();
  score_tree::RegisterRecords();
  RegisterPartRecord();
  InstallLegacyScoreReader();
  g_runJobsInline = true;
}

}  // namespace bench_files
