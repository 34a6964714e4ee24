/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The companions' quoting lives with the other programs' in cli/quote.h;
// this name stays for the sources that still include it.

#include "cli/quote.h"
