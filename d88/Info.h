// d88 info, which is d88info: the account of one image, as text or JSON,
// and the check of a folder against it.
#ifndef D88_INFO_H_
#define D88_INFO_H_

namespace d88cmd {

// Runs with the `argc` arguments at `argv` (the options and operands, not
// the program's name): [--json] [--check [DIR]] [--force] IMAGE. Returns
// the exit status: 0 nothing damaged, 2 something damaged or not verified,
// 1 an error (a wrong command line, an image that cannot be opened or
// read, a file that is not a D88 image without --force, standard output
// that cannot be written).
int runInfo(int argc, char** argv);

}  // namespace d88cmd

#endif  // D88_INFO_H_
