/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The terminal colour facility: whether the terminal shows colour, decided
// once from the environment, and the renderers that colour a text or strip
// the colour from it.

#include <string>
#include <string_view>

#include "quillmark/output.h"

namespace quillmark {

/// Colours one text with one SGR code, or, with colour off, strips any SGR
/// sequence from it.
class Renderer {
 public:
  Renderer(std::string_view code, bool colour) : code_(code), colour_(colour) {}
  std::string operator()(std::string_view text) const;
  /// Writes what operator() gives straight to `out`, without building it.
  void renderTo(std::string_view text, Output& out) const;

  std::string_view code() const { return code_; }
  bool colour() const { return colour_; }

 private:
  std::string code_;
  bool colour_;
};

/// The four renderers and the warning style, all bound to one decision.
struct Palette {
  explicit Palette(bool colour);

  bool colour;
  Renderer okRender;       // green
  Renderer infoRender;     // blue
  Renderer warningRender;  // yellow
  Renderer errorRender;    // red
  Renderer warningStyle;   // bright white on red, for the warning lines
};

/// Whether the terminal described by these environment values shows colour;
/// a null pointer stands for an unset variable.
bool colourFromEnvironment(const char* term, const char* conEmuAnsi,
                           const char* ansicon);

/// The text with every SGR sequence (ESC "[" digits/";"/"?" "m") removed.
std::string stripSgr(std::string_view text);

/// The palette decided from the environment once, before main runs.
const Palette& startupPalette();

}  // namespace quillmark
