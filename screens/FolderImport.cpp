// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/FolderImport.h"

#include "screens/BusyWork.h"

ImportSummary ImportChosenFolder(
    const QString& folder, const std::string& storePath, const std::string& storeDir)
{
    // The path is converted before the work starts; the summary is filled in through the lambda's
    // reference capture.
    const std::string path = folder.toStdString();
    ImportSummary summary;
    RunWithLiveScreen([&] { summary = ImportFolder(path, storePath, storeDir); });
    return summary;
}
