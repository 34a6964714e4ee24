/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// Reading quillmark-check's JSON report back in a test.

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::testing {

// Just enough JSON to read the report back: a strict parser, so that a
// document that is not valid JSON fails the test.
struct Json {
  // Tells which of the fields below holds the value; the others keep their defaults. A default
  // Json is therefore a JSON null.
  enum Type { null, boolean, number, string, array, object } type = null;
  bool b = false;
  double n = 0;
  std::string s;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  // An absent key gives a shared null value instead of failing, so lookups chain: `r["a"]["b"]` is
  // null even when "a" is missing. An absent key and an explicit null look the same here.
  const Json& operator[](const std::string& key) const {
    static const Json missing;
    auto it = members.find(key);
    return it == members.end() ? missing : it->second;
  }
};

// Recursive descent over one cursor, `i_`, that only moves forward. A failure comes back as
// nullopt through each caller, with the cursor left where it stopped.
class JsonParser {
 public:
  // The text is viewed, not copied, so it must outlive the parser.
  explicit JsonParser(std::string_view text) : t_(text) {}

  std::optional<Json> document() {
    std::optional<Json> v = value();
    space();
    // Whitespace may follow the value, but anything else fails: `{} x` is refused.
    if (!v || i_ != t_.size()) {
      return std::nullopt;
    }
    return v;
  }

 private:
  void space() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' ||
                              t_[i_] == '\t' || t_[i_] == '\r')) {
      ++i_;
    }
  }
  bool eat(char c) {
    space();
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Leaves the cursor alone on a mismatch, so that `value()` can try one word after another.
  bool word(std::string_view w) {
    if (t_.substr(i_, w.size()) != w) {
      return false;
    }
    i_ += w.size();
    return true;
  }
  std::optional<std::string> str() {
    if (!eat('"')) {
      return std::nullopt;
    }
    std::string out;
    while (i_ < t_.size() && t_[i_] != '"') {
      // Unsigned, so that UTF-8 bytes from 0x80 up don't turn negative and get refused as control
      // characters.
      unsigned char c = static_cast<unsigned char>(t_[i_++]);
      if (c < 0x20) {
        return std::nullopt;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (i_ >= t_.size()) {
        return std::nullopt;
      }
      char e = t_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          // `substr` would quietly cut a short escape, so four characters must remain.
          if (i_ + 4 > t_.size()) {
            return std::nullopt;
          }
          unsigned cp = std::stoul(std::string(t_.substr(i_, 4)), nullptr, 16);
          i_ += 4;
          if (cp >= 0x80) {
            return std::nullopt;  // the report escapes only controls
          }
          out += static_cast<char>(cp);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    // The loop also ends when the text runs out; only a closing quote makes a string.
    if (!eat('"')) {
      return std::nullopt;
    }
    return out;
  }
  std::optional<Json> value() {
    space();
    Json v;
    if (i_ >= t_.size()) {
      return std::nullopt;
    }
    char c = t_[i_];
    if (c == '{') {
      ++i_;
      v.type = Json::object;
      // The empty object is settled before the loop, so each comma needs a member after it and
      // `{"a":1,}` fails.
      if (eat('}')) {
        return v;
      }
      do {
        std::optional<std::string> key = str();
        if (!key || !eat(':')) {
          return std::nullopt;
        }
        std::optional<Json> member = value();
        // A repeated key fails the parse; `emplace` alone would silently keep the first value.
        if (!member || v.members.count(*key)) {
          return std::nullopt;
        }
        v.members.emplace(*key, std::move(*member));
      } while (eat(','));
      return eat('}') ? std::optional(v) : std::nullopt;
    }
    if (c == '[') {
      ++i_;
      v.type = Json::array;
      if (eat(']')) {
        return v;
      }
      do {
        std::optional<Json> item = value();
        if (!item) {
          return std::nullopt;
        }
        v.items.push_back(std::move(*item));
      } while (eat(','));
      return eat(']') ? std::optional(v) : std::nullopt;
    }
    if (c == '"') {
      std::optional<std::string> s = str();
      if (!s) {
        return std::nullopt;
      }
      v.type = Json::string;
      v.s = *s;
      return v;
    }
    if (word("true") || word("false")) {
      v.type = Json::boolean;
      // The cursor is just past the word. Both words end in "e", so the letter before it decides:
      // "u" in true, "s" in false.
      v.b = t_[i_ - 1] == 'e' && t_[i_ - 2] == 'u';
      return v;
    }
    if (word("null")) {
      return v;
    }
    std::size_t start = i_;
    while (
        i_ < t_.size() &&
        (std::isdigit(static_cast<unsigned char>(t_[i_])) || t_[i_] == '-')) {
      ++i_;
    }
    if (i_ == start) {
      return std::nullopt;
    }
    v.type = Json::number;
    v.n = std::stod(std::string(t_.substr(start, i_ - start)));
    return v;
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

}  // namespace quillmark::testing
