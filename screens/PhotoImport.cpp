// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/PhotoImport.h"

ImportSummary ImportFolder(const QString& folder, const std::string& storePath, const std::string& storeDir,
    const std::function<void()>& between)
{
    ImportProgress progress;
    // When no `between` is given the progress stays empty; otherwise the two counts passed to it
    // are ignored and only `between` runs.
    if (between)
        progress = [&between](std::size_t, std::size_t) { between(); };
    return ImportFolder(folder.toStdString(), storePath, storeDir, progress);
}
