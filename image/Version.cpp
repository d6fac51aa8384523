/*
 * Gives callers the version string fixed when this unit was compiled, whichever header they build
 * against.
 */
#include "d88image/Version.h"

namespace d88 {

const char* version() { return D88IMAGE_VERSION_STRING; }

}  // namespace d88
