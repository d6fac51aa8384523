// The account as text for a person: aligned columns, names in UTF-8.
#ifndef D88_ACCOUNTTEXT_H_
#define D88_ACCOUNTTEXT_H_

#include <string>

#include "d88volume/Account.h"

namespace d88cmd {

std::string accountText(const d88volume::ImageAccount& account);

}  // namespace d88cmd

#endif  // D88_ACCOUNTTEXT_H_
