// d88: recovers the files of D88 floppy-disk images for everyday use: ls,
// x, info. Run under the name d88info, it is d88info.
#if defined(_WIN32)
#include <windows.h>
#endif

#include <CLI/CLI.hpp>
#include <cstring>
#include <string>
#include <vector>

#include "Catalog.h"
#include "Commands.h"
#include "HostFs.h"
#include "Info.h"

namespace {

// The program's name without its folders or ".exe".
std::string baseName(const char* argv0) {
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

  app.add_subcommand("info", "The account of an image, as d88info gives it (d88 info --help).");

  std::vector<std::string> paths;
  d88cmd::CatalogOptions c;
  CLI::App* catalog = app.add_subcommand(
      "catalog", "JSON Lines of what a collection of images holds, and a SQLite database.");
  catalog->add_option("path", paths, "D88 files, or folders searched for *.d88")->required();
  catalog->add_option("-j,--jobs", c.jobs, "threads (default: the machine's cores)")
      ->check(CLI::Range(1, 1024));
  catalog->add_option("--db", c.db, "also write the catalogue into this SQLite database");
  catalog->add_flag("--force", c.force, "catalogue a file that is not a D88 image too");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? 0 : d88cmd::kError;
  }
  if (ls->parsed()) return d88cmd::listImages(images, json, force);
  if (catalog->parsed()) return d88cmd::catalogPaths(paths, c);
  return d88cmd::extractImages(images, x, *d88cmd::hostFileSystem());
}
