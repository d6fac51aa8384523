// d88: recovers the files of D88 floppy-disk images for everyday use: ls,
// x, info. Run under the name d88info, it is d88info.
#if defined(_WIN32)
#include <windows.h>
#endif

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Cat.h"
#include "Catalog.h"
#include "Check.h"
#include "Commands.h"
#include "Find.h"
#include "HostFs.h"
#include "Info.h"
#include "Terminal.h"

namespace {

// The program's name without its folders or ".exe".
std::string baseName(const char* argv0) {
  // Both separators are accepted, and ".exe" is matched in lower case only: "C:\bin\d88info.exe"
  // gives "d88info". A null argv0 gives an empty name.
  std::string name = argv0 != nullptr ? argv0 : "";
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
    name.resize(name.size() - 4);
  return name;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The names and the account are UTF-8: a console shows them as such.
  SetConsoleOutputCP(CP_UTF8);
#else
  // A write past the file-size limit (ulimit -f) fails with its error, for
  // every command to tell, rather than ending the program at once.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  if (argc > 0 && baseName(argv[0]) == "d88info") return d88cmd::runInfo(argc - 1, argv + 1);
  if (argc > 1 && std::strcmp(argv[1], "info") == 0) return d88cmd::runInfo(argc - 2, argv + 2);

  CLI::App app{"Recovers the files of D88 floppy-disk image files.", "d88"};
  // Paths such as /tmp/a.d88 are operands, on Windows too (Wine).
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "d88 " D88_VERSION);
  app.require_subcommand(1);
  std::vector<std::string> images;
  bool json = false;
  bool force = false;
  d88cmd::ExtractOptions x;

  CLI::App* ls = app.add_subcommand("ls", "List each image's disks and files, with their health.");
  ls->add_option("image", images, "D88 files")->required();
  ls->add_flag("--json", json, "one JSON document: the account of each image");
  ls->add_flag("--force", force, "read a file that is not a D88 image too");

  CLI::App* extract = app.add_subcommand(
      "x", "Extract each image into a folder of its own, with its manifest; resume there.");
  extract->add_option("image", images, "D88 files, or folders searched for images")->required();
  extract->add_option("-C,--directory", x.dir, "the folder the images' folders go into")
      ->capture_default_str();
  extract->add_flag("--overwrite", x.overwrite, "replace files that are there");
  extract->add_flag("--raw-names", x.rawNames, "write the names' bytes as they are (Shift_JIS)");
  extract->add_flag("--force", x.force, "read a file that is not a D88 image too");
  extract->add_flag("-q,--quiet", x.quiet, "no line per file");
  extract->add_flag("--json", x.json, "one JSON document: each image's folder, status and files");

  std::vector<std::string> include, exclude;
  extract
      ->add_option("--include", include,
                   "extract only the files matching GLOB (the name as ls shows it or as x saves "
                   "it, or DISK/NAME); repeatable")
      ->type_name("GLOB")
      ->allow_extra_args(false);
  extract->add_option("--exclude", exclude, "do not extract the files matching GLOB; repeatable")
      ->type_name("GLOB")
      ->allow_extra_args(false);

  std::string catImage, catName;
  d88cmd::CatOptions cat;
  CLI::App* catCommand =
      app.add_subcommand("cat", "Write one file's bytes, as x writes them, to standard output.");
  catCommand->add_option("image", catImage, "the D88 file")->required();
  catCommand->add_option("name", catName, "the file: NAME or DISK/NAME, as ls shows it")
      ->required();
  catCommand->add_flag("--to-terminal", cat.toTerminal,
                       "write the bytes even when standard output is a terminal");
  catCommand->add_flag("--force", cat.force, "read a file that is not a D88 image too");

  app.add_subcommand("info", "The account of an image, as d88info gives it (d88 info --help).");

  d88cmd::CatalogOptions c;
  CLI::App* catalog = app.add_subcommand(
      "catalog", "JSON Lines of what a collection of images holds, and a SQLite database.");
  // The paths are read where the parser keeps them, not copied out into a
  // list of their own: a collection named path by path holds one copy
  // fewer while it is catalogued.
  CLI::Option* paths = catalog->add_option("path", "D88 files, or folders searched for images")
                           ->expected(CLI::detail::expected_max_vector_size)
                           ->type_name("TEXT")
                           ->required();
  catalog->add_option("-j,--jobs", c.jobs, "threads (default: the machine's cores)")
      ->check(CLI::Range(1, 1024));
  catalog->add_option("--db", c.db, "also write the catalogue into this SQLite database");
  catalog->add_flag("--force", c.force, "catalogue a file that is not a D88 image too");
  catalog->add_flag("--prune", c.prune,
                    "drop the database's rows of paths under those given that are gone");

  d88cmd::FindOptions f;
  CLI::App* find = app.add_subcommand("find", "The files a catalogue's database holds.");
  find->add_option("--db", f.db, "the database d88 catalog --db wrote")->required();
  find->add_option("--name", f.query.nameGlob, "files whose name, or DISK/NAME, matches GLOB");
  find->add_option("--sha256", f.query.sha256, "files of this SHA-256");
  find->add_option("--health", f.query.health, "files of this health, or \"damaged\"");
  find->add_flag("--same", f.query.same, "files found in more than one image path");
  find->add_flag("--json", f.json, "JSON Lines, one record per file");

  std::vector<std::string> folders;
  d88cmd::CheckOptions k;
  CLI::App* check = app.add_subcommand(
      "check", "Compare each folder d88 x made with its manifest, and with its image.");
  check->add_option("dir", folders, "image folders d88 x made, or folders searched for them")
      ->required();
  check->add_flag("--json", k.json, "one JSON document: each folder's files, counts and reasons");
  check->add_flag("-q,--quiet", k.quiet, "no line per file; only the folders not verified");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A message may quote what was given, which may hold control
    // characters: shown safe, as every message.
    std::ostringstream err;
    const int status = app.exit(e, std::cout, err);
    std::fputs(d88cmd::shownLines(err.str()).c_str(), stderr);
    return status == 0 ? 0 : d88cmd::kError;
  }
  if (ls->parsed()) return d88cmd::listImages(images, json, force);
  if (catalog->parsed()) {
    if (c.prune && c.db.empty()) {
      std::fprintf(stderr, "d88: --prune needs --db\n");
      return d88cmd::kError;
    }
    return d88cmd::catalogPaths(paths->results(), c);
  }
  if (find->parsed()) return d88cmd::findFiles(f);
  if (catCommand->parsed()) return d88cmd::catFile(catImage, catName, cat);
  x.select = d88cmd::Selection(include, exclude);
  if (check->parsed()) return d88cmd::checkFolders(folders, k);
  return d88cmd::extractImages(images, x, *d88cmd::hostFileSystem());
}
