// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Store and file errors met by a screen's action, shown in a message box instead of escaping into
// the event loop.
#include <QString>
#include <functional>

class IniError;

// The message for a store file that could not be read or rewritten; it names the file.
QString StoreErrorText(const IniError& error);

// Runs `action`; a store or file error it raises is shown in a message box (StoreErrorText for
// the store) instead of escaping into the event loop. Returns false when an error was shown.
bool Guarded(const std::function<void()>& action);
