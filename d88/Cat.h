// d88 cat: one file of an image, its bytes to standard output.
#ifndef D88_CAT_H_
#define D88_CAT_H_

#include <string>

namespace d88cmd {

struct CatOptions {
  bool toTerminal = false;  // write the bytes to a terminal too
  bool force = false;       // read a file that is not a D88 image too
};

// Writes the bytes d88 x writes for the file of `image` that `name` names
// (filesNamed in Select.h: a name as ls shows it or as x saves it, maybe
// after "DISK/"), zeros for its missing sectors, to standard output, in
// binary mode. Returns 0 when the file is complete, 2 when it has gaps or
// suspect sectors (the reason on standard error), 1 with nothing written
// when standard output is a terminal (unless options.toTerminal), the
// image cannot be opened or read, is not a D88 image (unless
// options.force), no file or more than one is so named (the choices
// listed), or d88 x writes no file for it (unreadable, empty), and when
// standard output cannot be written. Costs reading the image's
// directories and the file's sectors once; writes no file.
int catFile(const std::string& image, const std::string& name, const CatOptions& options);

}  // namespace d88cmd

#endif  // D88_CAT_H_
