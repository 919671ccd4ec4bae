// SPDX-License-Identifier: GPL-3.0-or-later
#include "tool/Options.h"

#include <algorithm>
#include <iostream>

int Usage(const std::string& message)
{
    // Returns kUsage (2).
    std::cerr << "ormelin-tool: " << message << "\nTry 'ormelin-tool --help'.\n";
    return kUsage;
}

int Complain(const std::string& message)
{
    std::cerr << "ormelin-tool: " << message << '\n';
    return kBadInput;
}

std::optional<std::string> Arguments::Get(std::string_view name) const
{
    // A linear search that returns the first match; ParseArguments keeps names unique.
    for (const auto& [n, v] : options) {
        if (n == name)
            return v;
    }
    return std::nullopt;
}

std::optional<Arguments> ParseArguments(int argc, char** argv, int first,
    const std::vector<std::string_view>& valued, bool json, std::string& error)
{
    Arguments a;
    // Set by "--". After it, every argument, including ones that start with '-', is a word.
    bool onlyWords = false;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        // Because of the size test, "-" and an empty argument are words.
        if (onlyWords || arg.size() < 2 || arg[0] != '-') {
            a.words.push_back(arg);
        } else if (arg == "--") {
            onlyWords = true;
        } else if (json && arg == "--json") {
            a.json = true;
        } else if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
            if (i + 1 >= argc) {
                error = "option '" + arg + "' needs a value";
                return std::nullopt;
            }
            // A second occurrence is refused rather than overriding the first.
            if (a.Get(arg)) {
                error = "option '" + arg + "' given twice";
                return std::nullopt;
            }
            // Takes the next argument as the value even when it starts with '-'; for example,
            // "--out --json" gives --out the value "--json".
            a.options.emplace_back(arg, argv[++i]);
        } else {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
    }
    return a;
}
