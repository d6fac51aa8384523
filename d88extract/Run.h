// The program's work, callable in-process (by main, the fuzz target and the
// damage sweep).
#ifndef D88EXTRACT_RUN_H_
#define D88EXTRACT_RUN_H_

namespace d88extract {

// Checks the command line (exactly one argument, the D88 file), opens the
// image in gImage and, for every disk, prints the size line and lists and
// extracts the directory into the current directory. Returns the exit
// status: 1 for a wrong command line, an image that cannot be opened (or
// is not a regular file or block device), a read error in the image, a
// file that cannot be written or standard output that fails; 0 otherwise.
// gImage stays open until the next call or process exit.
int run(int argc, char** argv);

// Closes the image the last run left open, for a caller that runs the
// program in-process and goes on (the image's file can then be removed).
void closeImage();

}  // namespace d88extract

#endif  // D88EXTRACT_RUN_H_
