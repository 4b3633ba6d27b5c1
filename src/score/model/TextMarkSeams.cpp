/*
 * Holds the installed operation factory in an atomic pointer, null until set and not owned.
 */
#include "score/model/TextMarkSeams.h"

#include <atomic>

namespace {
std::atomic<ITextMarkOperationFactory*> g_factory{nullptr};
}

ITextMarkOperationFactory* GetTextMarkOperationFactory() { return g_factory.load(); }
void SetTextMarkOperationFactory(ITextMarkOperationFactory* factory) { g_factory.store(factory); }
