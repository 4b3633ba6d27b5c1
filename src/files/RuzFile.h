#pragma once
// Messages of the score-file stream for the user.
#include <cstdint>
#include <string>

#include "base/RuzStream.h"

// The string id of the message a failed save shows for a writer error (0 for none).
uint32_t RuzWriteErrorStringId(ruz::WriteError error);
// Its text from the string table.
std::string RuzWriteErrorMessage(ruz::WriteError error);
