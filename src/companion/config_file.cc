/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "companion/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "cli/quote.h"
#include "companion/companion_options.h"
#include "companion/config_nesting.h"
#include "process/beneath.h"
#include "process/buffer.h"
#include "process/comment_style.h"
#include "process/header_file.h"
#include "process/listed_path.h"
#include "process/paths.h"
#include "process/unique_fd.h"
#include "quillmark/options.h"

namespace quillmark::companion {

namespace {

// What a key's value must be.
using Type = KeyKind;

// Where a key goes: the option of that name, or a positional argument.
enum class Goes { option, header, root, extensions };

struct Key {
  std::string_view name;
  Type type;
  Goes goes = Goes::option;
  std::string_view option = {};  // for Goes::option
};

// The keys that stand for positional arguments; the others are the keys of
// the companions' options. A key of an option that the companion reading
// the file lacks is left to the other.
constexpr Key kPositionalKeys[] = {
    {"header", Type::path, Goes::header},
    {"root", Type::path, Goes::root},
    {"extensions", Type::list, Goes::extensions},
};

std::optional<Key> keyNamed(std::string_view name) {
  for (const Key& k : kPositionalKeys) {
    if (k.name == name) {
      return k;
    }
  }
  for (const OptionDef& o : companionOptions()) {
    if (!o.key.empty() && o.key == name) {
      return Key{o.key, o.keyKind, Goes::option, o.name};
    }
  }
  return std::nullopt;
}

std::size_t lineOf(const toml::source_region& where) {
  return static_cast<std::size_t>(where.begin.line);
}

std::string_view expected(Type type) {
  switch (type) {
    case Type::path:
      return "expected a path (a string)";
    case Type::text:
      return "expected a string";
    case Type::year:
      return "expected a year (an integer or a string)";
    case Type::list:
      return "expected an array of strings";
    case Type::paths:
      return "expected an array of paths (strings)";
    case Type::boolean:
      return "expected true or false";
    case Type::none:
      break;
  }
  return "wrong type";
}

// The value of one key as text, or why it is not of the key's type.
std::variant<ConfigEntry, ConfigError> readValue(const Key& key,
                                                 std::size_t line,
                                                 const toml::node& value) {
  ConfigEntry entry{std::string(key.name), line, {}};
  const ConfigError wrong{line, entry.key, std::string(expected(key.type))};
  switch (key.type) {
    case Type::path:
    case Type::text:
      if (const auto* s = value.as_string()) {
        entry.values.push_back(s->get());
        return entry;
      }
      return wrong;
    case Type::year:
      if (const auto* s = value.as_string()) {
        entry.values.push_back(s->get());
        return entry;
      }
      if (const auto* i = value.as_integer()) {
        entry.values.push_back(std::to_string(i->get()));
        return entry;
      }
      return wrong;
    case Type::boolean:
      if (const auto* b = value.as_boolean()) {
        if (b->get()) {
          entry.values.push_back("true");
        }
        return entry;
      }
      return wrong;
    case Type::list:
    case Type::paths: {
      const auto* array = value.as_array();
      if (array == nullptr) {
        return wrong;
      }
      for (const toml::node& element : *array) {
        const auto* s = element.as_string();
        if (s == nullptr) {
          return ConfigError{lineOf(element.source()), entry.key, wrong.reason};
        }
        entry.values.push_back(s->get());
      }
      return entry;
    }
    case Type::none:
      break;
  }
  return wrong;
}

bool absolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

// A path written in the file, from the current directory.
std::string fromDir(std::string_view dir, std::string_view path) {
  if (absolute(path) || dir == ".") {
    return process::cleanPath(path);
  }
  std::string joined(dir);
  joined += '/';
  joined.append(path);
  return process::cleanPath(joined);
}

// An ignore entry of the file as -i takes it. -i matches an entry against
// any run of whole segments of a path, so "build" written beside the file
// means every "build" beneath the file's directory. From that directory or
// one below it every path the companion sees starts there or with "../"
// steps up to it, and the entry as written keeps that meaning; from
// elsewhere it is put beneath the file's directory.
std::string ignoreFrom(std::string_view dir, std::string_view entry) {
  std::string_view rest = dir;
  while (rest.starts_with("..") && (rest.size() == 2 || rest[2] == '/')) {
    rest.remove_prefix(rest.size() == 2 ? 2 : 3);
  }
  if (dir == "." || rest.empty()) {
    return absolute(entry) ? process::cleanPath(entry) : std::string(entry);
  }
  return fromDir(dir, entry);
}

// The work tree that holds the configuration file in `dir`: the nearest
// directory upwards from it with a ".git" entry, as the file is found, or
// else `dir` itself; absolute, its links resolved. Empty when `dir` cannot
// be resolved, with the reason in `why`.
std::string workTreeOf(std::string_view dir, std::string& why) {
  const std::string given(dir);
  const std::unique_ptr<char, decltype(&std::free)> real(
      ::realpath(given.c_str(), nullptr), &std::free);
  if (real == nullptr) {
    why = "open " + quotePath(dir) + ": " + process::errnoText(errno);
    return {};
  }
  std::string own = real.get();
  if (std::optional<GitTop> top = gitTopAbove(own)) {
    return std::move(top->top);
  }
  return own;
}

// Reads the file the configuration names as `written` (`path` from the
// current directory) as a header into `content`, or gives why it may not
// be one: it must be a regular file inside the work tree `tree`, reached by
// no link out of it, and within the header file's bound. It is opened once,
// beneath the tree, and read through that descriptor: the file found inside
// the tree is the one read, whatever takes its path meanwhile.
std::optional<std::string> readInTree(const std::string& tree,
                                      const std::string& path,
                                      std::string_view written,
                                      process::Buffer& content) {
  const std::string shown = quotePath(written);
  const process::ListedRoot placed(tree);
  std::string room;
  const std::optional<std::string_view> below = placed.beneath(path, room);
  if (!below) {
    return shown + ": not inside the work tree " + quotePath(tree);
  }
  const process::Result<process::UniqueFd> top =
      process::openPath(AT_FDCWD, tree.c_str(), process::kSearchFlags,
                        process::Resolve::asGiven, quotePath(tree));
  if (!top) {
    return top.error().message;
  }
  if (auto err = process::readHeaderFileBeneath(
          top.value().get(), below->data(), shown, content)) {
    return err->message;
  }
  return std::nullopt;
}

// Why the source path the configuration names as `written` (`path` from
// the current directory) is not one the repository may give: with every
// link on its way resolved, it must be the work tree `tree` or lie inside
// it. A path that names nothing is placed as written; the run reports it.
std::optional<std::string> outsideTree(const std::string& tree,
                                       const std::string& path,
                                       std::string_view written) {
  const process::ListedRoot placed(tree);
  std::string room;
  const std::unique_ptr<char, decltype(&std::free)> real(
      ::realpath(path.c_str(), nullptr), &std::free);
  if (real != nullptr) {
    const std::string resolved = real.get();
    if (resolved == tree || placed.beneath(resolved, room)) {
      return std::nullopt;
    }
  } else if (placed.beneath(path, room)) {
    return std::nullopt;
  }
  return quotePath(written) + ": not inside the work tree " + quotePath(tree);
}

// Why a value of the right type is not one the key takes: a year not of
// four digits, 1000 to 2999; a style its option refuses.
std::optional<std::string> wrongContent(const ConfigEntry& entry) {
  if (entry.key == "year" && !parseYear(entry.values[0])) {
    return "expected a year of four digits, 1000 to 2999, not " +
           quoteArgument(entry.values[0]);
  }
  if (entry.key == "style") {
    for (const std::string& value : entry.values) {
      auto made = process::StyleTable::withOverrides(std::span(&value, 1));
      if (!made) {
        // The engine names the option it was given as: here it is a value.
        std::string reason = made.error().message;
        const std::string given = "--style " + value + ": ";
        if (reason.starts_with(given)) {
          reason = quoteArgument(value) + ": " + reason.substr(given.size());
        }
        return reason;
      }
    }
  }
  return std::nullopt;
}

// A key as a message shows it: cut past kShownKeyLimit bytes (at the start
// of a character), with "...".
std::string shownKey(std::string_view key) {
  const std::string_view shown = cutAtCharacter(key, kShownKeyLimit);
  return shown.size() == key.size() ? std::string(key)
                                    : std::string(shown) + "...";
}

// A reason as a message shows it: one that quotes a long value of the file
// (a path, a style) keeps its start and its end, where the cause is said,
// with "..." for the middle.
std::string shownReason(std::string_view reason) {
  if (reason.size() <= 2 * kShownBytes) {
    return std::string(reason);
  }
  std::string shown(cutAtCharacter(reason, kShownBytes));
  shown += "...";
  std::size_t from = reason.size() - kShownBytes;
  while (from < reason.size() &&
         (static_cast<unsigned char>(reason[from]) & 0xC0) == 0x80) {
    ++from;
  }
  shown.append(reason.substr(from));
  return shown;
}

bool hasFlag(std::span<const FlagDef> defs, std::string_view name) {
  return std::any_of(defs.begin(), defs.end(),
                     [&](const FlagDef& d) { return d.name == name; });
}

const ConfigEntry* entryFor(const Config& config, std::string_view key) {
  for (const ConfigEntry& e : config.entries) {
    if (e.key == key) {
      return &e;
    }
  }
  return nullptr;
}

// A reason as it can be printed on one line: as it is, unless it holds
// what could forge or repaint a line (the parser's words may quote the
// offending text of the file), then quoted as a path is. Its own quotes
// and backslashes forge nothing.
std::string safeText(std::string_view text) {
  std::string plain(text);
  std::erase_if(plain, [](char c) { return c == '"' || c == '\\'; });
  return quotePath(plain) == plain ? std::string(text) : quotePath(text);
}

}  // namespace

std::variant<Config, ConfigError> parseConfig(std::string_view text) {
  if (text.size() > kConfigFileLimit) {
    return ConfigError{0, {}, "larger than 1 MiB, more than any configuration"};
  }
  if (std::optional<std::size_t> line =
          lineNestedPast(text, kConfigDepthLimit)) {
    return ConfigError{
        *line,
        {},
        "nested deeper than " + std::to_string(kConfigDepthLimit) + " levels"};
  }
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return ConfigError{lineOf(e.source()), {}, std::string(e.description())};
  }
  struct Found {
    std::size_t line;
    std::optional<Key> key;
    std::string name;
    const toml::node* value;
  };
  std::vector<Found> found;
  for (const auto& [name, value] : table) {
    found.push_back({lineOf(name.source()), keyNamed(name.str()),
                     std::string(name.str()), &value});
  }
  // The keys as the file has them, so that the first mistake is the one
  // named and the options come in the order written.
  std::stable_sort(
      found.begin(), found.end(),
      [](const Found& a, const Found& b) { return a.line < b.line; });
  Config config;
  for (const Found& f : found) {
    if (!f.key) {
      return ConfigError{f.line, f.name, "unknown key"};
    }
    auto read = readValue(*f.key, f.line, *f.value);
    if (auto* error = std::get_if<ConfigError>(&read)) {
      return std::move(*error);
    }
    ConfigEntry& entry = std::get<ConfigEntry>(read);
    if (!entry.values.empty()) {
      if (std::optional<std::string> why = wrongContent(entry)) {
        return ConfigError{f.line, entry.key, std::move(*why)};
      }
    }
    if (f.key->name == "ignore") {
      for (const std::string& item : entry.values) {
        // -i takes a list separated by commas and drops empty items.
        if (item.empty() || item.find(',') != std::string::npos) {
          return ConfigError{f.line, entry.key,
                             "an entry may be neither empty nor hold a comma"};
        }
      }
    }
    if (!entry.values.empty()) {
      config.entries.push_back(std::move(entry));
    }
  }
  return config;
}

std::string configMessage(std::string_view program, std::string_view shown,
                          const ConfigError& error) {
  std::string text(program);
  text += ": ";
  text += quotePath(shown);
  if (error.line > 0) {
    text += ':';
    text += std::to_string(error.line);
  }
  text += ": ";
  if (!error.key.empty()) {
    text += quotePath(shownKey(error.key));
    text += ": ";
  }
  text += safeText(shownReason(error.reason));
  text += '\n';
  return text;
}

std::optional<GitTop> gitTopAbove(std::string dir) {
  for (std::size_t steps = 0;; ++steps) {
    struct stat st;
    if (::lstat(((dir == "/" ? "" : dir) + "/.git").c_str(), &st) == 0) {
      return GitTop{std::move(dir), steps};
    }
    if (dir == "/") {
      return std::nullopt;
    }
    const std::size_t slash = dir.rfind('/');
    dir.resize(slash == 0 ? 1 : slash);
  }
}

std::variant<std::monostate, ConfigError> applyConfig(
    const Config& config, std::string_view dir, std::span<const FlagDef> defs,
    Positionals positionals, CommandLine& line) {
  const bool check = positionals == Positionals::headerRootExtensions;
  const ConfigEntry* header = entryFor(config, "header");
  // Found once, for the first header or old header file the file names.
  std::optional<std::string> tree;
  std::string treeError;
  auto findTree = [&]() -> const std::string& {
    if (!tree) {
      tree = workTreeOf(dir, treeError);
    }
    return *tree;
  };
  auto fit = [&](std::string_view written) -> std::optional<std::string> {
    if (findTree().empty()) {
      return treeError;
    }
    std::string path = fromDir(dir, written);
    process::Buffer content;
    if (auto why = readInTree(*tree, path, written, content)) {
      return why;
    }
    line.readFiles.emplace_back(std::move(path), std::string(content.view()));
    return std::nullopt;
  };
  std::vector<std::pair<std::string, std::string>> front;
  for (const ConfigEntry& entry : config.entries) {
    const Key key = *keyNamed(entry.key);
    if (key.goes == Goes::header) {
      if (auto why = fit(entry.values[0])) {
        return ConfigError{entry.line, entry.key, *why};
      }
      continue;
    }
    if (key.goes != Goes::option) {
      // The source path and extensions stand for positional arguments,
      // which follow the header file.
      if (check && header == nullptr) {
        return ConfigError{entry.line, entry.key,
                           "needs the header key in the same file"};
      }
      if (key.goes == Goes::root) {
        // The walk reports the holders it finds: the repository's file may
        // not point it at the rest of the machine.
        if (findTree().empty()) {
          return ConfigError{entry.line, entry.key, treeError};
        }
        const std::string& written = entry.values[0];
        if (auto why = outsideTree(*tree, fromDir(dir, written), written)) {
          return ConfigError{entry.line, entry.key, *why};
        }
      }
      continue;
    }
    if (key.name == "old") {
      // Checked by either companion, so that the gate finds what would
      // break the hook.
      for (const std::string& value : entry.values) {
        if (auto why = fit(value)) {
          return ConfigError{entry.line, entry.key, *why};
        }
      }
    }
    if (!hasFlag(defs, key.option)) {
      continue;  // the other companion's
    }
    for (const std::string& value : entry.values) {
      if (key.type != Type::paths) {
        front.emplace_back(key.option, value);
        continue;
      }
      std::string path =
          key.option == "i" ? ignoreFrom(dir, value) : fromDir(dir, value);
      if (key.option == "i" && path.find(',') != std::string::npos) {
        // The file's directory named in front of the entry would split it.
        return ConfigError{entry.line, entry.key,
                           "the path to the file's directory holds a comma, "
                           "which -i cannot take"};
      }
      front.emplace_back(key.option, std::move(path));
    }
  }
  // -i is one comma-separated list, its last value the one read: the file's
  // entries are put in front of the command line's within it.
  std::string ignores;
  for (const auto& [name, value] : front) {
    if (name == "i") {
      ignores += (ignores.empty() ? "" : ",") + value;
    }
  }
  std::erase_if(front, [](const auto& flag) { return flag.first == "i"; });
  if (!ignores.empty()) {
    auto given =
        std::find_if(line.flags.rbegin(), line.flags.rend(),
                     [](const auto& flag) { return flag.first == "i"; });
    if (given != line.flags.rend()) {
      given->second = ignores + "," + given->second;
    } else {
      front.emplace_back("i", ignores);
    }
  }
  line.flags.insert(line.flags.begin(), front.begin(), front.end());

  if (header == nullptr) {
    return std::monostate{};
  }
  std::vector<std::string> positional{fromDir(dir, header->values[0])};
  if (check) {
    if (!line.positional.empty()) {
      positional.insert(positional.end(), line.positional.begin(),
                        line.positional.end());
    } else if (const ConfigEntry* root = entryFor(config, "root")) {
      positional.push_back(fromDir(dir, root->values[0]));
    } else {
      positional.emplace_back(dir);
    }
    if (line.positional.size() < 2) {
      if (const ConfigEntry* exts = entryFor(config, "extensions")) {
        positional.insert(positional.end(), exts->values.begin(),
                          exts->values.end());
      }
    }
  } else {
    positional.insert(positional.end(), line.positional.begin(),
                      line.positional.end());
  }
  line.positional = std::move(positional);
  return std::monostate{};
}

}  // namespace quillmark::companion
