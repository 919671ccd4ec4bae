// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The browse screen's side of the import of tagged photos (import/PhotoImport.h holds the rules):
// the folder as the folder dialog gives it, and the screen kept responsive while the import runs.
#include "import/PhotoImport.h"

#include <QString>
#include <functional>
#include <string>

// Runs ImportFolder on `folder` (a path as Qt gives it), calling `between` between the steps of
// the listing and of the import, where the screen repaints and answers.
ImportSummary ImportFolder(const QString& folder, const std::string& storePath, const std::string& storeDir,
    const std::function<void()>& between);
