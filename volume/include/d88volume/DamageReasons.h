// Why an image's status is what it is, in words: the lines every program
// prints beside a status 2 (and a 1 from a read error), and the words the
// catalogue records, so that no "damaged" goes without its reason.
#ifndef D88VOLUME_DAMAGEREASONS_H_
#define D88VOLUME_DAMAGEREASONS_H_

#include <string>
#include <vector>

#include "d88volume/Damage.h"

namespace d88volume {

// One line (no newline, no full stop) for each thing in `findings` that
// makes exitStatus other than kStatusWhole, in this order: the read error
// ("cannot read the image at byte 4096: Input/output error"), the cut
// ("cut short inside disk 2 at byte 10992", disks 1-based, the byte from
// that disk's start), each directory read in part ("directory of disk 1
// read in part: 1 of 5 sectors missing, the files its slots listed are
// unknown"), the damaged files ("3 files with gaps, 1 with suspect
// sectors, 1 unreadable") and the files not verified ("2 files not in the
// folder as the image gives them"). Empty exactly when exitStatus is
// kStatusWhole. Costs a few short strings.
std::vector<std::string> damageReasons(const ImageFindings& findings);

}  // namespace d88volume

#endif  // D88VOLUME_DAMAGEREASONS_H_
