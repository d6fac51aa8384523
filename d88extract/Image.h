// The image a run reads, shared by the run, which opens it, and the
// extraction, which reads its files' sectors from it. Static storage of the
// run (Run.cpp), set up before main and never allocated.
#ifndef D88EXTRACT_IMAGE_H_
#define D88EXTRACT_IMAGE_H_

#include "HostFile.h"
#include "d88image/D88Image.h"

namespace d88extract {

extern d88::D88Image gImage;
// The open image file's identity: no file written may be it.
extern HostFileIdentity gImageIdentity;

}  // namespace d88extract

#endif  // D88EXTRACT_IMAGE_H_
