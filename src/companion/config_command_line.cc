/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "companion/config_command_line.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "cli/quote.h"
#include "process/unique_fd.h"

namespace quillmark::companion {

namespace {

// The whole of a file read through `fd`, or the errno that stopped it:
// EFBIG past kConfigFileLimit bytes, one byte past it being enough to know.
std::variant<std::string, int> readAll(int fd) {
  std::string text;
  char buf[65536];
  for (;;) {
    if (text.size() > kConfigFileLimit) {
      return EFBIG;
    }
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) {
      return text;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
}

// The directory that holds `file`, as a path from the current directory.
std::string dirOf(std::string_view file) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string_view::npos) {
    return ".";
  }
  return slash == 0 ? "/" : std::string(file.substr(0, slash));
}

}  // namespace

std::optional<WorkTree> findWorkTree() {
  std::string dir;
  {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) {
      return std::nullopt;
    }
    dir = buf;
  }
  std::optional<GitTop> top = gitTopAbove(std::move(dir));
  if (!top) {
    return std::nullopt;
  }
  std::string up;  // from the current directory to the top
  for (std::size_t i = 0; i < top->steps; ++i) {
    up += "../";
  }
  return WorkTree{std::move(top->top), std::move(up)};
}

std::string findConfig() {
  const std::optional<WorkTree> tree = findWorkTree();
  return tree ? tree->up + std::string(kConfigName) : std::string();
}

std::variant<CommandLine, int> readCommandLine(
    const Program& program, const std::vector<std::string>& args,
    std::span<const FlagDef> defs, Positionals positionals, Output& out,
    Output& err) {
  auto parsed = parseCommandLine(args, defs);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    return usageError(program, *message, err);
  }
  CommandLine line = std::move(std::get<CommandLine>(parsed));
  const std::optional<std::string> given =
      line.has("config") ? std::optional(*line.last("config")) : std::nullopt;
  const bool none = line.has("no-config");
  std::erase_if(line.flags, [](const auto& flag) {
    return flag.first == "config" || flag.first == "no-config";
  });
  if (given && none) {
    return usageError(program,
                      "--config and --no-config cannot be given together", err);
  }
  // Help and the version need no configuration, even a broken one.
  if (std::optional<int> status = answerHelpOrVersion(program, line, out)) {
    return *status;
  }
  if (none) {
    return line;
  }
  const std::string shown = given ? *given : findConfig();
  if (shown.empty()) {
    return line;
  }
  process::UniqueFd fd(
      ::open(shown.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  const int opened = errno;
  if (!fd && opened == ENOENT && !given) {
    return line;  // a work tree without a configuration
  }
  const std::string prefix = std::string(program.name) + ": ";
  if (!fd) {
    err.write(prefix + "open " + quotePath(shown) + ": " +
              process::errnoText(opened) + "\n");
    return kUsage;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A directory reads as EISDIR; a pipe or device is not read at all.
    err.write(prefix + "read " + quotePath(shown) + ": " +
              process::errnoText(S_ISDIR(st.st_mode) ? EISDIR : EINVAL) + "\n");
    return kUsage;
  }
  if (::fstat(fd.get(), &st) == 0 &&
      static_cast<std::uint64_t>(st.st_size) > kConfigFileLimit) {
    err.write(prefix + "read " + quotePath(shown) + ": " +
              process::errnoText(EFBIG) + "\n");
    return kUsage;
  }
  auto text = readAll(fd.get());
  if (auto* errnum = std::get_if<int>(&text)) {
    err.write(prefix + "read " + quotePath(shown) + ": " +
              process::errnoText(*errnum) + "\n");
    return kUsage;
  }
  auto config = parseConfig(std::get<std::string>(text));
  if (auto* error = std::get_if<ConfigError>(&config)) {
    err.write(configMessage(program.name, shown, *error));
    return kUsage;
  }
  auto applied = applyConfig(std::get<Config>(config), dirOf(shown), defs,
                             positionals, line);
  if (auto* error = std::get_if<ConfigError>(&applied)) {
    err.write(configMessage(program.name, shown, *error));
    return kUsage;
  }
  return line;
}

}  // namespace quillmark::companion
