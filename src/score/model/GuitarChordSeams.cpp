/*
 * Keeps the process-wide, non-owning pointer to the installed factory, null until the setter
 * stores one.
 */
#include "score/model/GuitarChordSeams.h"

#include <atomic>

namespace {
std::atomic<IGuitarChordOperationFactory*> g_factory{nullptr};
}

IGuitarChordOperationFactory* GetGuitarChordOperationFactory() { return g_factory.load(); }
void SetGuitarChordOperationFactory(IGuitarChordOperationFactory* factory) { g_factory.store(factory); }
