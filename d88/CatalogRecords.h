// The catalogue's JSON Lines records, written straight into a string: the
// bytes a compact dump of the same ordered object gives (nlohmann's, with
// invalid UTF-8 replaced), without building the object first.
//
// Design note: a record is written a member at a time, in the order the
// object would hold them. Keys are the catalogue's own names, plain ASCII.
// A string of printable ASCII other than '"' and '\' is its own JSON; any
// other string (a control, a quote, bytes that are not ASCII, valid or
// not) is handed to the library's own dump, so that escapes and
// replacements are its and never a second rule.
#ifndef D88_CATALOGRECORDS_H_
#define D88_CATALOGRECORDS_H_

#include <cstdint>
#include <string>

namespace d88cmd {

// Appends `text` as a JSON string, as the library's compact dump with
// replacement of invalid UTF-8 writes it. Costs a pass over `text`;
// allocates only for a string that is not plain printable ASCII.
void appendJsonString(std::string* out, const std::string& text);

// One JSON object appended to a string, a member at a time. Requires each
// key to be printable ASCII without '"' or '\'. Costs what the members
// cost; never validates that keys are distinct.
class JsonObjectText {
 public:
  explicit JsonObjectText(std::string* out) : out_(out) { out_->push_back('{'); }
  // Goes on with an object whose first members are `opened`: the text a
  // JsonObjectText wrote before its close, with at least one member. So a
  // head that many records share is written once and copied.
  JsonObjectText(std::string* out, const std::string& opened) : out_(out), first_(false) {
    *out_ += opened;
  }
  JsonObjectText(const JsonObjectText&) = delete;
  JsonObjectText& operator=(const JsonObjectText&) = delete;

  void text(const char* key, const std::string& value);
  // null for "", as the catalogue gives a value it does not know.
  void textOrNull(const char* key, const std::string& value);
  void number(const char* key, int64_t value);
  // null for a negative value.
  void numberOrNull(const char* key, int64_t value);
  void boolean(const char* key, bool value);
  void null(const char* key);
  // `json`, which must already be one compact JSON value.
  void raw(const char* key, const std::string& json);
  // Writes the closing brace; nothing may be added after.
  void close() { out_->push_back('}'); }

 private:
  void key(const char* name);

  std::string* out_;
  bool first_ = true;
};

}  // namespace d88cmd

#endif  // D88_CATALOGRECORDS_H_
