// The images a command is given: each path named, and for a folder every
// image under it (hasImageExtension), found by a walk that never stops
// early and never passes over an entry in silence. An entry the walk
// cannot read, a folder that cannot be listed, a link that leads nowhere
// or round in a loop, a FIFO, socket or device named as an image, is
// handed on with the reason, and the walk goes on past it.
//
// The walk goes down folders, not links to folders (a link may lead out of
// the collection, or back up into it), and lists one folder at a time, in
// name order, holding only the listings of the folders it is inside: its
// memory is that of the deepest path's folders, not of the collection.
#ifndef D88_IMAGEWALK_H_
#define D88_IMAGEWALK_H_

#include <functional>
#include <string>
#include <vector>

namespace d88cmd {

struct FoundImage {
  std::string path;  // as given, or the folder given joined with the names below it
  // The folders between the folder given and the image, '/'-separated, ""
  // for an image in that folder itself or named itself: where d88 x puts
  // its folder below the one it writes into.
  std::string relative;
  bool inFolder = false;  // found by a folder's walk, not named itself
  // Why it cannot be read, "" when it may be: then `path` is an entry the
  // walk could not read (isFolder: a folder it could not list) or found to
  // be no regular file. A path named itself is handed on as it is, its
  // open tells what is wrong with it.
  std::string error;
  bool isFolder = false;
};

// Calls `found` with each path of `paths` that is not a folder, and with
// every image found under each that is, in order: a folder's entries in
// the byte order of their names, each folder's images where its name falls
// among them. Stops early only when `found` returns false (an interrupt).
// Never opens an image; stats an entry named as one only when its
// folder's listing does not tell that it is a regular file (a link, or a
// file system that gives no types). Returns false when `found` stopped it.
bool walkImages(const std::vector<std::string>& paths,
                const std::function<bool(const FoundImage&)>& found);

}  // namespace d88cmd

#endif  // D88_IMAGEWALK_H_
