/*
 * Copyright 2026 The quillmark developers
 * SPDX-License-Identifier: MIT
 */

#include "quillmark_check/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <toml++/toml.h>

#include "process/paths.h"
#include "process/unique_fd.h"
#include "quillmark_check/quote.h"

namespace quillmark::companion {

namespace {

// What a key's value must be.
enum class Type {
  path,     // a string: a path, relative to the file
  text,     // a string
  year,     // a string or an integer
  list,     // an array of strings
  paths,    // an array of strings: paths, relative to the file
  boolean,  // true or false: a switch
};

// Where a key goes: the option of that name, or a positional argument.
enum class Goes { option, header, root, extensions };

struct Key {
  std::string_view name;
  Type type;
  Goes goes = Goes::option;
  std::string_view option = {};  // for Goes::option
};

// Every key either companion knows. A key stands for the option of the same
// long name; one that the companion reading the file lacks is left to the
// other. Options that belong to one run rather than to the project (--help,
// --version, --config, --files-from, -z, --diff, --check, --format) are no
// keys.
constexpr Key kKeys[] = {
    {"header", Type::path, Goes::header},
    {"root", Type::path, Goes::root},
    {"extensions", Type::list, Goes::extensions},
    {"ignore", Type::paths, Goes::option, "i"},
    {"style", Type::list, Goes::option, "style"},
    {"all-types", Type::boolean, Goes::option, "all-types"},
    {"git", Type::boolean, Goes::option, "git"},
    {"recurse-submodules", Type::boolean, Goes::option, "recurse-submodules"},
    {"replace", Type::boolean, Goes::option, "replace"},
    {"holder", Type::list, Goes::option, "holder"},
    {"old", Type::paths, Goes::option, "old"},
    {"spdx", Type::text, Goes::option, "spdx"},
    {"exact-year", Type::boolean, Goes::option, "exact-year"},
    {"year", Type::year, Goes::option, "year"},
    {"update-year", Type::boolean, Goes::option, "update-year"},
};

const Key* keyNamed(std::string_view name) {
  for (const Key& k : kKeys) {
    if (k.name == name) {
      return &k;
    }
  }
  return nullptr;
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
          return ConfigError{lineOf(element.source()), entry.key,
                             wrong.reason};
        }
        entry.values.push_back(s->get());
      }
      return entry;
    }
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

// Whether the file at `path` can be read through, as the companion will
// read it: the reason when it cannot, as the engine words a header file's.
std::optional<std::string> unreadable(const std::string& path,
                                      std::string_view written) {
  process::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  const int opened = errno;
  const std::string shown = quotePath(written);
  if (!fd) {
    return "open " + shown + ": " + process::errnoText(opened);
  }
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n == 0) {
      return std::nullopt;
    }
    if (n < 0 && errno != EINTR) {
      return "read " + shown + ": " + process::errnoText(errno);
    }
  }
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
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return ConfigError{lineOf(e.source()), {}, std::string(e.description())};
  }
  struct Found {
    std::size_t line;
    const Key* key;
    std::string name;
    const toml::node* value;
  };
  std::vector<Found> found;
  for (const auto& [name, value] : table) {
    found.push_back(
        {lineOf(name.source()), keyNamed(name.str()), std::string(name.str()),
         &value});
  }
  // The keys as the file has them, so that the first mistake is the one
  // named and the options come in the order written.
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.line < b.line; });
  Config config;
  for (const Found& f : found) {
    if (f.key == nullptr) {
      return ConfigError{f.line, f.name, "unknown key"};
    }
    auto read = readValue(*f.key, f.line, *f.value);
    if (auto* error = std::get_if<ConfigError>(&read)) {
      return std::move(*error);
    }
    ConfigEntry& entry = std::get<ConfigEntry>(read);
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
    text += quotePath(error.key);
    text += ": ";
  }
  text += safeText(error.reason);
  text += '\n';
  return text;
}

std::variant<std::monostate, ConfigError> applyConfig(
    const Config& config, std::string_view dir, std::span<const FlagDef> defs,
    Positionals positionals, CommandLine& line) {
  const bool check = positionals == Positionals::headerRootExtensions;
  const ConfigEntry* header = entryFor(config, "header");
  std::vector<std::pair<std::string, std::string>> front;
  for (const ConfigEntry& entry : config.entries) {
    const Key& key = *keyNamed(entry.key);
    if (key.goes == Goes::header) {
      const std::string path = fromDir(dir, entry.values[0]);
      if (auto why = unreadable(path, entry.values[0])) {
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
      continue;
    }
    if (key.name == "old") {
      // Checked by either companion, so that the gate finds what would
      // break the hook.
      for (const std::string& value : entry.values) {
        if (auto why = unreadable(fromDir(dir, value), value)) {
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
    auto given = std::find_if(line.flags.rbegin(), line.flags.rend(),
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
