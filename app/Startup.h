// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's start-up, shared by the executable and the start-up benchmark: the camera
// bridge loads first, then the single-instance rule, then the main screen.
#include <functional>

class QWidget;

// Installs the translations for the user's language (the locale's UI languages, from LANGUAGE,
// LC_ALL, LC_MESSAGES or LANG): the program's own and Qt's (its buttons and dialogs). A
// language without a translation keeps the English texts. Call once, after the application
// object exists.
void LoadTranslations();

// Runs the program until the main screen closes and returns the process's exit code (0 in
// every case, also when another instance was brought to the front). `beforeShow`, when set,
// is called with the main window just before it is shown.
int RunOrmelin(int argc, char* argv[], const std::function<void(QWidget*)>& beforeShow = {});
