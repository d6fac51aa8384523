// The account as a JSON document, for scripts and the page: the document
// described in doc/d88info-json.md.
#ifndef D88VOLUME_ACCOUNTJSON_H_
#define D88VOLUME_ACCOUNTJSON_H_

#include <string>

#include "d88volume/Account.h"

namespace d88volume {

// The document, indented, ending in a newline.
std::string accountJson(const ImageAccount& account);

// The document of an image that could not be accounted at all (it cannot
// be opened, or is refused as no D88 image): its path, `error` as its one
// reason, no disks, status kStatusError. Indented, ending in a newline.
std::string unreadImageJson(const std::string& path, const std::string& error);

// One disk's object of the document's "disks", unindented.
std::string diskAccountJson(const DiskAccount& disk);

}  // namespace d88volume

#endif  // D88VOLUME_ACCOUNTJSON_H_
