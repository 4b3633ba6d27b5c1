#pragma once
#include <string>

namespace duzirir {

// Sets the engine folder to folder + "/" (replacing an earlier one) and seeds the process's
// standard pseudo-random generator with the current time. Called once at start-up.
void InitEngine(const std::string& folder);
// The engine folder, ending with "/"; empty before InitEngine.
std::string GetEngineFolder();

}  // namespace duzirir
