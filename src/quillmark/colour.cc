/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark/colour.h"

#include <cstdlib>
#include <cstring>

namespace quillmark {

// Scans once from left to right. In "\x1b[32mok\x1b[0m" the inner loop stops at index 4, on the
// 'm', so copying resumes at 5 and the result is "ok".
std::string stripSgr(std::string_view text) {
  auto isSgrChar = [](char c) {
    return (c >= '0' && c <= '9') || c == ';' || c == '?';
  };
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && isSgrChar(text[j])) {
        ++j;
      }
      if (j > i + 2 && j < text.size() && text[j] == 'm') {
        i = j + 1;
        continue;
      }
    }
    // An ESC that opens no complete sequence is copied alone and the scan goes on just after it,
    // so "\x1b[2K" comes through whole.
    out += text[i++];
  }
  return out;
}

void Renderer::renderTo(std::string_view text, Output& out) const {
  if (colour_) {
    // Must give the same bytes as operator(). The text is not stripped here, so a reset inside it
    // ends the colour early.
    out.write("\x1b[");
    out.write(code_);
    out.write("m");
    out.write(text);
    out.write("\x1b[0m");
  } else if (text.find('\x1b') == std::string_view::npos) {
    out.write(text);  // nothing to strip: the common case, a plain path
  } else {
    out.write(stripSgr(text));
  }
}

std::string Renderer::operator()(std::string_view text) const {
  if (!colour_) {
    return stripSgr(text);
  }
  std::string out = "\x1b[";
  out += code_;
  out += 'm';
  out += text;
  out += "\x1b[0m";
  return out;
}

// Each renderer copies the flag, so changing the member later would not switch them.
Palette::Palette(bool colour)
    : colour(colour),
      okRender("32", colour),
      infoRender("34", colour),
      warningRender("33", colour),
      errorRender("31", colour),
      warningStyle("97;41", colour) {}

bool colourFromEnvironment(const char* term, const char* conEmuAnsi,
                           const char* ansicon) {
  if (term != nullptr) {
    std::string_view t(term);
    // A substring match, so "xterm-256color" passes, while plain "screen" matches nothing here and
    // falls through to the other two variables.
    if (t.find("xterm") != std::string_view::npos || t == "screen-256color" ||
        t == "rxvt-unicode-256color") {
      return true;
    }
  }
  if (conEmuAnsi != nullptr && std::strcmp(conEmuAnsi, "ON") == 0) {
    return true;
  }
  // Any non-empty value counts, even "0".
  return ansicon != nullptr && ansicon[0] != '\0';
}

const Palette& startupPalette() {
  // Built on the first call, so initialisers in other files can use it safely whatever their
  // order.
  static const Palette palette(colourFromEnvironment(
      std::getenv("TERM"), std::getenv("ConEmuANSI"), std::getenv("ANSICON")));
  return palette;
}

namespace {
// The environment is read during start-up, before main runs, so that nothing
// the run does can change the decision.
[[maybe_unused]] const Palette& kStartupPalette = startupPalette();
}  // namespace

}  // namespace quillmark
