// The account as text for a person: aligned columns, names in UTF-8.
#ifndef D88_ACCOUNTTEXT_H_
#define D88_ACCOUNTTEXT_H_

#include <string>

#include "d88volume/Account.h"

namespace d88cmd {

std::string accountText(const d88volume::ImageAccount& account);

// Why the account's status is what it is: a line for each of its reasons
// (d88volume::damageReasons), "INDENTerror: " before the read error's,
// "INDENTdamaged: " before each other's, each ending in a newline; "" when
// nothing is damaged.
std::string reasonLines(const d88volume::ImageAccount& account, const char* indent);

}  // namespace d88cmd

#endif  // D88_ACCOUNTTEXT_H_
