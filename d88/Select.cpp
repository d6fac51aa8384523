// Design note: a glob is compiled to one token a character of the text it
// stands for ('*' aside), over code points, so that '?' takes a whole
// UTF-8 character and a set's ranges compare code points. Case-blind
// means compared by the upper case of the table Windows names are
// compared by (windowsUpper); a range matches a character when the
// character as it is, or its upper case, lies between the range's ends
// as they are or between their upper cases, so that [a-z] takes 'B' and
// [A-Z] takes 'b'. The match is the usual one of a single backtrack point
// (the last '*'): a '*' can only move on past what the next tokens did
// not match, so an earlier '*' never needs to be tried again; it costs at
// most tokens x characters steps.
#include "Select.h"

#include <cassert>

#include "d88volume/NameKey.h"

namespace d88cmd {
namespace {

// A byte that opens no UTF-8 character is one character of its own, past
// every code point, so that it matches itself only.
constexpr char32_t kStrayByte = 0x110000;

std::vector<char32_t> characters(const std::string& text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const size_t length = d88volume::utf8CharacterLength(bytes + i, text.size() - i);
    if (length == 0) {
      out.push_back(kStrayByte + bytes[i++]);
      continue;
    }
    char32_t cp = length == 1 ? bytes[i] : bytes[i] & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) cp = cp << 6 | (bytes[i + k] & 0x3F);
    out.push_back(cp);
    i += length;
  }
  return out;
}

char32_t folded(char32_t c) { return c < kStrayByte ? d88volume::windowsUpper(c) : c; }

bool isDiskPart(const std::string& part) {
  if (part.empty()) return false;
  for (const char c : part) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit && std::string("*?[]!^-").find(c) == std::string::npos) return false;
  }
  return true;
}

}  // namespace

Glob::Glob(const std::string& pattern) {
  const std::vector<char32_t> p = characters(pattern);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '*') {
      // "**" is "*": one token keeps the match's single backtrack point.
      if (tokens_.empty() || tokens_.back().kind != Kind::kStar) tokens_.emplace_back(Kind::kStar);
      continue;
    }
    if (p[i] == '?') {
      tokens_.emplace_back(Kind::kAny);
      continue;
    }
    if (p[i] == '[') {
      size_t k = i + 1;
      Token set(Kind::kSet);
      if (k < p.size() && (p[k] == '!' || p[k] == '^')) {
        set.negated = true;
        ++k;
      }
      // A ']' first is a member; the set ends at the next one.
      for (bool first = true; k < p.size() && (first || p[k] != ']'); first = false) {
        if (k + 2 < p.size() && p[k + 1] == '-' && p[k + 2] != ']') {
          set.ranges.push_back({p[k], p[k + 2]});
          k += 3;
        } else {
          set.ranges.push_back({p[k], p[k]});
          ++k;
        }
      }
      if (k < p.size()) {  // its ']': a set; without one, '[' is itself
        assert(p[k] == ']' && !set.ranges.empty());
        tokens_.push_back(std::move(set));
        i = k;
        continue;
      }
    }
    tokens_.emplace_back(Kind::kCharacter, folded(p[i]));
  }
}

bool Glob::tokenMatches(const Token& token, char32_t c) const {
  assert(token.kind != Kind::kStar && "a star is matched by the walk, not as a character");
  const char32_t upper = folded(c);
  if (token.kind == Kind::kAny) return true;
  if (token.kind == Kind::kCharacter) return upper == token.character;
  bool in = false;
  for (const Range& r : token.ranges) {
    const bool asWritten = (c >= r.from && c <= r.to) || (upper >= r.from && upper <= r.to);
    const bool asUpper = upper >= folded(r.from) && upper <= folded(r.to);
    if (asWritten || asUpper) {
      in = true;
      break;
    }
  }
  return in != token.negated;
}

bool Glob::matches(const std::string& text) const {
  const std::vector<char32_t> t = characters(text);
  const size_t none = tokens_.size();
  size_t p = 0, i = 0;
  size_t starAt = none, resumeAt = 0;  // the last '*' seen, and where it took up to
  while (i < t.size()) {
    if (p < tokens_.size() && tokens_[p].kind == Kind::kStar) {
      starAt = p++;
      resumeAt = i;
    } else if (p < tokens_.size() && tokenMatches(tokens_[p], t[i])) {
      ++p;
      ++i;
    } else if (starAt != none) {
      p = starAt + 1;  // the star takes one more character
      i = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < tokens_.size() && tokens_[p].kind == Kind::kStar) ++p;
  return p == tokens_.size();
}

NamePattern::NamePattern(const std::string& pattern) : literal_(pattern) {
  const size_t slash = pattern.find('/');
  if (slash != std::string::npos && isDiskPart(pattern.substr(0, slash))) {
    hasDisk_ = true;
    disk_ = Glob(pattern.substr(0, slash));
    literal_ = pattern.substr(slash + 1);
  }
  name_ = Glob(literal_);
}

bool NamePattern::diskMatches(const FileNames& file) const {
  return !hasDisk_ || disk_.matches(std::to_string(file.disk));
}

bool NamePattern::matches(const FileNames& file) const {
  return diskMatches(file) && (name_.matches(file.shown) || name_.matches(file.saved));
}

bool NamePattern::equalsSaved(const FileNames& file) const {
  return diskMatches(file) && file.saved == literal_;
}

bool NamePattern::equalsShown(const FileNames& file) const {
  return diskMatches(file) && file.shown == literal_;
}

Selection::Selection(const std::vector<std::string>& include,
                     const std::vector<std::string>& exclude) {
  for (const std::string& p : include) include_.emplace_back(p);
  for (const std::string& p : exclude) exclude_.emplace_back(p);
}

bool Selection::chooses(const FileNames& file) const {
  bool included = include_.empty();
  for (const NamePattern& p : include_) {
    if (p.matches(file)) {
      included = true;
      break;
    }
  }
  if (!included) return false;
  for (const NamePattern& p : exclude_) {
    if (p.matches(file)) return false;
  }
  return true;
}

std::vector<size_t> filesNamed(const std::string& name, const std::vector<FileNames>& files) {
  const NamePattern pattern(name);
  // The tiers, the most exact first: the first that names any file wins.
  const auto tier = [&](auto&& names) {
    std::vector<size_t> found;
    for (size_t k = 0; k < files.size(); ++k) {
      if (names(files[k])) found.push_back(k);
    }
    return found;
  };
  std::vector<size_t> found = tier([&](const FileNames& f) { return pattern.equalsSaved(f); });
  if (found.empty()) found = tier([&](const FileNames& f) { return pattern.equalsShown(f); });
  if (found.empty()) found = tier([&](const FileNames& f) { return pattern.matches(f); });
  return found;
}

std::string diskAndName(const FileNames& file) {
  return std::to_string(file.disk) + "/" + file.saved;
}

}  // namespace d88cmd
