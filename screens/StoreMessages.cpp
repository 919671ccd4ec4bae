// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/StoreMessages.h"

#include "screens/Dialogs.h"

#include <QCoreApplication>

// Builds a translated message from the store's path and the failure's Reason, and shows it in a
// message box only when the Result reports failure.
QString StoreFailureText(const Store& store, const Result& failure)
{
    return QCoreApplication::translate("StoreMessages", "Problem with the store file %1:\n%2")
        .arg(QString::fromStdString(store.Path()), QString::fromStdString(failure.Reason));
}

bool StoreDone(const Store& store, const Result& status)
{
    // A successful status returns at once and shows nothing.
    if (status)
        return true;
    ShowMessage(StoreFailureText(store, status));
    return false;
}
