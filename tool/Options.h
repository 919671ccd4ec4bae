// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command line of ormelin-tool's commands: exit codes, the usage and input errors, and the
// arguments after the command (words, options with a value, --json).
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The tool's exit status: done, a file it could not use (named on stderr), a usage error.
inline constexpr int kDone = 0;
inline constexpr int kBadInput = 1;
inline constexpr int kUsage = 2;

// Prints "ormelin-tool: <message>" and the pointer to --help on stderr; returns kUsage.
int Usage(const std::string& message);

// Prints "ormelin-tool: <message>" on stderr (a file it could not use: name the file first, as
// "photo.jpg: not a JPEG"); returns kBadInput.
int Complain(const std::string& message);

// The arguments after the command.
struct Arguments {
    std::vector<std::string> words;
    std::vector<std::pair<std::string, std::string>> options; // name ("--store"), value
    bool json = false;
    // The value of the option `name`, or std::nullopt when it was not given.
    std::optional<std::string> Get(std::string_view name) const;
};

// Reads argv[first..]: the options in `valued` take the next argument as their value (each at
// most once), --json is one more when `json`, "--" makes the rest words, and "-" or anything not
// starting with '-' is a word. Any other option, a missing value or an option given twice: no
// result, and `error` says why ("unknown option '--x'").
std::optional<Arguments> ParseArguments(int argc, char** argv, int first,
    const std::vector<std::string_view>& valued, bool json, std::string& error);
