/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#pragma once

// The quillmark engine for use in other programs.
//
// The public surface is in namespace quillmark::process:
//   Options    what to do: header file, root, extensions, ignore entries,
//              whether to add and replace headers
//   Files      runs once over the disk and returns a Result<Stats>: the Stats
//              record, or the error of reading the header file
//   Stats      one Operation per file examined, the time the run took, and
//              a Failure with the reason for each operation that failed
//   Operation  the Action taken on one path
//   Action     SkippedAdd, SkippedReplace, LicenseOk, LicenseAdded,
//              LicenseReplaced, OperationError
//
// The engine never prints and never ends the process: every outcome is in the
// returned value. Files may be called from any thread; it starts tasks of its
// own and returns when all of them have finished.

#include <quillmark/process/process.h>  // IWYU pragma: export
