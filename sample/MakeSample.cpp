// make-sample: builds a D88 file from a readable description (see
// sample.txt) with the tests' D88 writer.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "D88Writer.h"

namespace {

using d88test::Bytes;
using d88test::Volume;

// Decodes \n \r \t \" \\ and \xHH.
std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash that ends the text has nothing to escape and is kept as it stands.
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 'r')
      out += '\r';
    else if (c == 't')
      out += '\t';
    else if (c == 'x' && i + 2 < s.size()) {
      // `\x` needs two more characters: `\x83` gives the one byte 0x83, and i then rests on the
      // last digit for the loop to step past. With fewer than two left, the x itself is kept.
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else
      out += c;
  }
  return out;
}

// The disks finished so far and the one being filled. `slot` and `nextSector` are where the next
// file line goes by default; `open` tells whether a disk line has been met.
struct Builder {
  std::vector<d88test::Disk> disks;
  Volume volume;
  std::string diskName;
  int slot = 0;
  int nextSector = Volume::kFirstFileSector;
  bool open = false;

  // Called at each disk line and once after the last line. The first call finds no open disk, so
  // it adds none.
  void finishDisk() {
    if (open) disks.push_back(volume.toDisk(diskName));
    volume = Volume();
    slot = 0;
    nextSector = Volume::kFirstFileSector;
    open = false;
  }

  // `file NAME.EXT CONTENT [at N]`; returns an error text or "".
  std::string addFile(std::istringstream& in) {
    std::string name, kind;
    in >> name >> kind;
    Bytes content;
    if (kind == "text") {
      std::string rest;
      std::getline(in, rest);
      // The last quote on the line closes the text, so quotes inside the content do no harm.
      const size_t a = rest.find('"'), b = rest.rfind('"');
      if (a == std::string::npos || b == a) return "text needs a quoted string";
      const std::string text = unescape(rest.substr(a + 1, b - a - 1));
      content.assign(text.begin(), text.end());
      // getline used the line up. What follows the closing quote becomes the stream's text again,
      // and its end-of-file state is cleared, or `at N` could not be read.
      in.str(rest.substr(b + 1));
      in.clear();
    } else if (kind == "pattern") {
      size_t size = 0;
      uint32_t seed = 0;
      if (!(in >> size >> seed)) return "pattern needs SIZE SEED";
      content = d88test::pattern(size, seed);
    } else {
      return "unknown content '" + kind + "'";
    }
    std::string word;
    int first = nextSector;
    if (in >> word && word == "at") in >> first;
    // Decoded after the line was split at blanks, so `\x20` can put a space in a name, and before
    // the search for the dot.
    name = unescape(name);
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    // Rounded up: with 512-byte sectors, 600 bytes take (600 + 511) / 512 = 2.
    const int sectors =
        static_cast<int>((content.size() + Volume::kSectorSize - 1) / Volume::kSectorSize);
    if (first + sectors > Volume::kSectors) return "the disk is full";
    volume.addFile(slot, base, ext, static_cast<uint16_t>(first), content);
    // A name such as `NOTES.` has a separator but no extension; its slot is written again to keep
    // the dot. The last sector is inclusive.
    if (dot != std::string::npos && ext.empty()) {
      volume.setSlot(slot,
                     d88test::slotBytes(base, '.', "", static_cast<uint16_t>(first),
                                        static_cast<uint16_t>(first + std::max(sectors, 1) - 1)));
    }
    ++slot;
    // An empty file takes up one sector too. After `at N`, later files follow on from there.
    nextSector = first + std::max(sectors, 1);
    return "";
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s DESCRIPTION OUTPUT.d88\n", argv[0]);
    return 2;
  }
  std::ifstream description(argv[1]);
  if (!description) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  Builder b;
  std::string line;
  for (int number = 1; std::getline(description, line); ++number) {
    std::istringstream in(line);
    std::string word, error;
    if (!(in >> word) || word[0] == '#') continue;
    if (word == "disk") {
      b.finishDisk();
      std::getline(in >> std::ws, b.diskName);
      b.open = true;
    } else if (!b.open) {
      error = "a disk line must come first";
    } else if (word == "file") {
      error = b.addFile(in);
    } else if (word == "empty") {
      // Passes over a slot without writing it; the next file line takes the one after.
      ++b.slot;
    } else if (word == "end") {
      b.volume.endDirectory(b.slot++);
    } else {
      error = "unknown line";
    }
    if (b.slot > 160) error = "more than 160 slots";
    if (!error.empty()) {
      std::fprintf(stderr, "%s:%d: %s\n", argv[1], number, error.c_str());
      return 1;
    }
  }
  // No disk line follows the last disk, so it is added here.
  b.finishDisk();
  if (!d88test::writeFile(argv[2], d88test::buildImage(b.disks))) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
