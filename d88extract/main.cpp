// d88extract: lists the files of the volume on every disk of a D88 file and
// writes them into the current directory.
#include "Run.h"

int main(int argc, char** argv) { return d88extract::run(argc, argv); }
