// The account as a JSON document, for scripts and the page: the document
// described in doc/d88info-json.md.
#ifndef D88VOLUME_ACCOUNTJSON_H_
#define D88VOLUME_ACCOUNTJSON_H_

#include <string>

#include "Account.h"

namespace d88volume {

// The document, indented, ending in a newline.
std::string accountJson(const ImageAccount& account);

}  // namespace d88volume

#endif  // D88VOLUME_ACCOUNTJSON_H_
