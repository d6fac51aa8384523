/*
 * Appends JSON members to the caller's string: each value method has key() write the comma and
 * name, then adds one value.
 */
#include "CatalogRecords.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace d88cmd {
namespace {

bool plainAscii(const std::string& text) {
  for (const char c : text) {
    // Bytes from 0x80 up fail either way: as negatives below 0x20 where char is signed, above 0x7E
    // where it is not.
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

void appendJsonString(std::string* out, const std::string& text) {
  // dump() adds its own quotes, hence the early return.
  if (!plainAscii(text)) {
    using json = nlohmann::ordered_json;
    *out += json(text).dump(-1, ' ', false, json::error_handler_t::replace);
    return;
  }
  out->push_back('"');
  *out += text;
  out->push_back('"');
}

void JsonObjectText::key(const char* name) {
  // An object continued from an opened head starts with first_ false, so its first new member gets
  // a comma too.
  if (!first_) out_->push_back(',');
  first_ = false;
  out_->push_back('"');
  *out_ += name;
  *out_ += "\":";
}

void JsonObjectText::text(const char* name, const std::string& value) {
  key(name);
  appendJsonString(out_, value);
}

void JsonObjectText::textOrNull(const char* name, const std::string& value) {
  if (value.empty()) return null(name);
  text(name, value);
}

void JsonObjectText::number(const char* name, int64_t value) {
  key(name);
  // The longest int64_t takes 20 characters, sign included, so to_chars cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out_->append(digits, end);
}

void JsonObjectText::numberOrNull(const char* name, int64_t value) {
  // 0 is still written as a number; -1 becomes null.
  if (value < 0) return null(name);
  number(name, value);
}

void JsonObjectText::boolean(const char* name, bool value) {
  key(name);
  *out_ += value ? "true" : "false";
}

void JsonObjectText::null(const char* name) {
  key(name);
  *out_ += "null";
}

void JsonObjectText::raw(const char* name, const std::string& json) {
  key(name);
  *out_ += json;
}

}  // namespace d88cmd
