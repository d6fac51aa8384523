// The account as text for a person: aligned columns, names in UTF-8.
#ifndef D88INFO_ACCOUNTTEXT_H_
#define D88INFO_ACCOUNTTEXT_H_

#include <string>

#include "Account.h"

namespace d88info {

std::string accountText(const d88volume::ImageAccount& account);

}  // namespace d88info

#endif  // D88INFO_ACCOUNTTEXT_H_
