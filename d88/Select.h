// Which of an image's files a command is given: d88 x's --include and
// --exclude, and the one file d88 cat writes out.
//
// A file is named by its name as d88 ls shows it (shownName of the listed
// bytes: what a user reads and types back), or as d88 x saves it (the
// name in the image's folder, numbered when two of a disk's files take
// one name, %XX for what the system cannot hold), either of them with
// "DISK/" before it, DISK the 1-based number of the disk as ls shows it.
//
// A pattern is a glob: '*' any run of characters (a '/' too: a name is
// never a path), '?' one character, "[...]" one of the set (ranges "a-z",
// "!" or "^" first for its complement, a ']' first for itself); no
// escape character, since a name may hold '\': "[*]", "[?]" and "[[]"
// name those characters themselves. A '[' without its ']' is itself.
// Characters are UTF-8 characters (a byte that opens none is one of its
// own) and are compared case-blind, as Windows compares names: the disks'
// names are upper case and a user types "readme.txt" as readily.
//
// A pattern names a disk when its part before the first '/' is not empty
// and holds only digits and the glob's characters ("2/README.TXT",
// "*/README.TXT", "[13]/*"); otherwise it is a pattern on the name alone,
// '/' included ("A/B" is the file of that name on any disk).
#ifndef D88_SELECT_H_
#define D88_SELECT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d88cmd {

// A compiled glob.
class Glob {
 public:
  // Compiles `pattern` (any bytes: every pattern is a glob). Costs one pass.
  explicit Glob(const std::string& pattern = "*");

  // True when the glob matches the whole of `text`. Costs at most
  // (pattern length) x (text length) steps; allocates the text's
  // characters once.
  bool matches(const std::string& text) const;

 private:
  struct Range {
    char32_t from, to;  // inclusive, as written
  };
  enum class Kind { kCharacter, kAny, kStar, kSet };
  struct Token {
    explicit Token(Kind k, char32_t c = 0) : kind(k), character(c) {}
    Kind kind;
    char32_t character;    // kCharacter: case-folded
    bool negated = false;  // kSet: its complement
    std::vector<Range> ranges;
  };
  bool tokenMatches(const Token& token, char32_t c) const;

  std::vector<Token> tokens_;
};

// A listed file as a choice sees it.
struct FileNames {
  int disk = 1;       // 1-based, as ls shows it
  std::string shown;  // its name as ls shows it
  std::string saved;  // its name as d88 x saves it in its folder
};

// One pattern of a choice: a glob on the name, and maybe on the disk.
class NamePattern {
 public:
  // Splits `pattern` into its disk and name parts (see the top). Never
  // fails.
  explicit NamePattern(const std::string& pattern);

  // True when the disk part (if any) matches the file's disk number and
  // the name part its shown or its saved name.
  bool matches(const FileNames& file) const;

  // The disk part matches and the name part, as written (no glob, case
  // as it is), equals the file's saved name, or (equalsShown) its shown
  // name.
  bool equalsSaved(const FileNames& file) const;
  bool equalsShown(const FileNames& file) const;

 private:
  bool diskMatches(const FileNames& file) const;

  bool hasDisk_ = false;
  Glob disk_;
  Glob name_;
  std::string literal_;  // the name part as written
};

// d88 x's choice of files: every file when there is no pattern.
class Selection {
 public:
  Selection() = default;  // chooses every file
  Selection(const std::vector<std::string>& include, const std::vector<std::string>& exclude);

  // True when no pattern is given: every file is chosen, and the caller
  // need not make a file's names to ask.
  bool everything() const { return include_.empty() && exclude_.empty(); }

  // True when some include pattern matches the file, or there is none,
  // and no exclude pattern does. Costs a match per pattern.
  bool chooses(const FileNames& file) const;

 private:
  std::vector<NamePattern> include_;
  std::vector<NamePattern> exclude_;
};

// The files, of `files`, that the one NAME d88 cat is given names: those
// whose saved name it is exactly (at most one a disk: a disk's saved
// names differ); else those whose shown name it is exactly; else those
// its pattern matches. Returns their indexes in `files`' order: empty for
// none, more than one when the name is ambiguous (each DISK/SAVED of them
// then names one). Costs a few matches a file.
std::vector<size_t> filesNamed(const std::string& name, const std::vector<FileNames>& files);

// The way back to one file: "DISK/SAVED".
std::string diskAndName(const FileNames& file);

}  // namespace d88cmd

#endif  // D88_SELECT_H_
