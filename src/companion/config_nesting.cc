/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "companion/config_nesting.h"

#include <vector>

namespace quillmark::companion {

namespace {

// One pass over the text. At the top of a line, or in an inline table
// after "{" or ",", a key is read, its dots counted; "=" then gives the
// depth of its value. An array holds its elements one level below itself.
class NestingScan {
 public:
  NestingScan(std::string_view text, std::size_t limit)
      : text_(text), limit_(limit) {}

  std::optional<std::size_t> run() {
    for (at_ = 0; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '\n') {
        endLine();
      } else if (c == '#') {
        skipComment();
      } else if (c == '"' || c == '\'') {
        skipString(c);
        keyStarted_ = true;
      } else if (header_) {
        onHeader(c);
      } else if (inKey_) {
        onKey(c);
      } else {
        onValue(c);
      }
      if (tooDeep()) {
        return line_;
      }
    }
    return std::nullopt;
  }

 private:
  struct Open {
    char bracket;       // '[' or '{'
    std::size_t depth;  // of the array or inline table itself
  };

  bool tooDeep() const {
    return tableParts_ > limit_ || keyDepth() > limit_ ||
           valueDepth_ > limit_ || open_.size() > limit_;
  }

  std::size_t keyDepth() const {
    return (open_.empty() ? tableParts_ : open_.back().depth) + keyParts_;
  }

  void startKey() {
    inKey_ = true;
    keyStarted_ = false;
    keyParts_ = 1;
  }

  void endLine() {
    ++line_;
    if (open_.empty()) {
      startKey();
      header_ = false;
    }
  }

  void skipComment() {
    while (at_ + 1 < text_.size() && text_[at_ + 1] != '\n') {
      ++at_;
    }
  }

  // From the opening quote to the closing one, escapes in a basic string
  // skipped; a one-line string ends at the line's end at the latest.
  void skipString(char quote) {
    const bool triple = at_ + 2 < text_.size() && text_[at_ + 1] == quote &&
                        text_[at_ + 2] == quote;
    for (at_ += triple ? 3 : 1; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '\n') {
        if (!triple) {
          --at_;  // the line's end is the scan's
          return;
        }
        ++line_;
      } else if (quote == '"' && c == '\\') {
        if (at_ + 1 < text_.size() && text_[at_ + 1] == '\n') {
          ++line_;
        }
        ++at_;
      } else if (c == quote && (!triple || (at_ + 2 < text_.size() &&
                                            text_[at_ + 1] == quote &&
                                            text_[at_ + 2] == quote))) {
        at_ += triple ? 2 : 0;
        return;
      }
    }
  }

  void onHeader(char c) {
    if (c == '.' || c == '[') {
      ++tableParts_;
    } else if (c == ']') {
      header_ = false;
      inKey_ = false;
    }
  }

  void onKey(char c) {
    if (c == '[' && open_.empty() && !keyStarted_) {
      header_ = true;
      tableParts_ = 1;
      if (at_ + 1 < text_.size() && text_[at_ + 1] == '[') {
        ++at_;  // an array of tables
      }
    } else if (c == '.') {
      ++keyParts_;
    } else if (c == '=') {
      valueDepth_ = keyDepth();
      inKey_ = false;
    } else if (c == '}' && !open_.empty()) {
      open_.pop_back();
      inKey_ = false;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      keyStarted_ = true;
    }
  }

  void onValue(char c) {
    if (c == '[' || c == '{') {
      open_.push_back({c, valueDepth_});
      if (c == '[') {
        ++valueDepth_;
      } else {
        startKey();
      }
    } else if ((c == ']' || c == '}') && !open_.empty()) {
      open_.pop_back();
    } else if (c == ',' && !open_.empty()) {
      if (open_.back().bracket == '{') {
        startKey();
      } else {
        valueDepth_ = open_.back().depth + 1;
      }
    }
  }

  std::string_view text_;
  std::size_t limit_;
  std::size_t at_ = 0;
  std::size_t line_ = 1;
  std::vector<Open> open_;      // innermost last
  std::size_t tableParts_ = 0;  // of the last table header
  std::size_t keyParts_ = 1;    // of the key being read
  std::size_t valueDepth_ = 0;  // of the value being read
  bool inKey_ = true;
  bool keyStarted_ = false;
  bool header_ = false;
};

}  // namespace

std::optional<std::size_t> lineNestedPast(std::string_view text,
                                          std::size_t limit) {
  return NestingScan(text, limit).run();
}

}  // namespace quillmark::companion
