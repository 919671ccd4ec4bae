// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The browse screen's side of the import of tagged photos (import/PhotoImport.h holds the rules):
// the folder as the folder dialog gives it, and the screens kept live while the import runs.
#include "import/PhotoImport.h"

#include <QString>
#include <string>

// Runs ImportFolder on `folder` (a path as Qt gives it) on a worker thread, while the windows
// repaint and answer (RunWithLiveScreen).
ImportSummary ImportChosenFolder(
    const QString& folder, const std::string& storePath, const std::string& storeDir);
