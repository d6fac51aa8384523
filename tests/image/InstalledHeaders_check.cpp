// Compiled with a library user's strict warnings as errors (see
// tests/CMakeLists.txt): every installed reader header, each included as
// an ordinary header, so that a warning in any of them fails the build.
#include "EveryInstalledHeader.h"

// The header's template, instantiated as a user's code instantiates it.
int readRunWithALambda(d88::D88Image& reader, uint8_t* dst, int len) {
  int steps = 0;
  return reader.readRun({0, {0, 0, 1, 2}}, {1, 9}, dst, len,
                        [&steps](const d88::D88Image::RunStep&) { ++steps; }) +
         steps;
}
