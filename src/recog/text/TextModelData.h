#pragma once
// The model blob assembled into the library (generated source); null when none was built in.
namespace text_model_data {
void Get(const char** begin, const char** end);
}
