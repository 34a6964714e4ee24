/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include <algorithm>
#include <cerrno>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "process/header_file.h"
#include "process/iohandler.h"
#include "process/process_header.h"
#include "process/run.h"
#include "process/tree_run.h"

namespace quillmark::process {

// Decides the action for one file's content, or prepares a license header and runs over many files
// with it. The many-file entry points all lead to processFilesCompact, which loads the header, can
// refuse a blank one, makes style rules when asked and then runs. Its compact result is returned
// as it is or expanded into Stats. The single-file call trims its header anew each time.
Action File(const std::string& filePath, std::string_view fileContent,
            std::string_view license, const Options& options,
            const ioHandle& io) {
  return decideContent(filePath, fileContent, trimHeader(license), options, io)
      .action;
}

Result<CompactStats> processFilesCompact(const Options& options,
                                         const ioHandle& io,
                                         const RunSettings& settings) {
  // The header is read and trimmed once and shared by every task. A header
  // too large to hold fails the run, as one that cannot be read does.
  Buffer licenseBuffer;
  try {
    // Bytes given in the options win over LicensePath, which is then not read here but still names
    // the header in the ENOMEM error below.
    if (options.LicenseBytes) {
      licenseBuffer.resize(options.LicenseBytes->size());
      std::copy(options.LicenseBytes->begin(), options.LicenseBytes->end(),
                licenseBuffer.data());
    } else if (auto err =
                   readHeaderFile(io, options.LicensePath, licenseBuffer)) {
      return std::move(*err);
    }
  } catch (const std::bad_alloc&) {
    return systemError("read", options.LicensePath, ENOMEM);
  }
  // A view into licenseBuffer, which must therefore stay unchanged until the run has returned.
  const std::string_view header = trimHeader(licenseBuffer.view());
  if (options.RefuseBlankHeader) {
    if (auto err = blankHeaderError(options.LicensePath, header)) {
      return std::move(*err);
    }
  }
  // Declared outside the branch because the run is given a pointer to it; null means no style
  // rules.
  std::optional<StyleRules> styles;
  if (options.Styles) {
    // Made from the whole buffer, not from the trimmed header.
    Result<StyleRules> made =
        makeStyleRules(licenseBuffer.view(), options.LicensePath, options, io);
    if (!made) {
      return made.error();
    }
    styles.emplace(std::move(made.value()));
  }
  try {
    Run run(options, io, settings, header, styles ? &*styles : nullptr);
    return run();
  } catch (const std::bad_alloc&) {
    // Only making the run can get here, before any task has started.
    return outOfMemory();
  }
}

namespace {

Result<Stats> expanded(Result<CompactStats>&& compact) {
  if (!compact) {
    return compact.error();
  }
  // Every path is copied into its own string while the compact result is still held, so memory can
  // run out even after a successful run.
  try {
    return compact.value().toStats();
  } catch (const std::bad_alloc&) {
    return outOfMemory();
  }
}

}  // namespace

Result<Stats> processFilesWith(const Options& options, const ioHandle& io,
                               const RunSettings& settings) {
  return expanded(processFilesCompact(options, io, settings));
}

Result<Stats> processFiles(const Options& options, const ioHandle& io) {
  return processFilesWith(options, io, RunSettings{});
}

Result<Stats> Files(const Options& options) {
  ioHandler handler;
  return processFiles(options, handler);
}

Result<CompactStats> FilesCompact(const Options& options) {
  // Lives until the run has returned, since the run works through a reference to it.
  ioHandler handler;
  return processFilesCompact(options, handler, RunSettings{});
}

}  // namespace quillmark::process
