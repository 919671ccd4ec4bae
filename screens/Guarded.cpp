// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/Guarded.h"

#include "screens/Dialogs.h"
#include "store/StoreError.h"

#include <QCoreApplication>
#include <exception>

QString StoreErrorText(const IniError& error)
{
    // The message names the error's file first and then its text, so the user learns which file
    // failed as well as why.
    return QCoreApplication::translate("StoreMessages", "Problem with the store file %1:\n%2")
        .arg(QString::fromStdString(error.path()), QString::fromStdString(error.what()));
}

bool Guarded(const std::function<void()>& action)
{
    // IniError is caught first, so store errors name their file. Any other std::exception shows
    // only its what() text. An exception not derived from std::exception is not caught and passes
    // on.
    try {
        action();
        return true;
    } catch (const IniError& e) {
        ShowMessage(StoreErrorText(e));
    } catch (const std::exception& e) {
        ShowMessage(QString::fromStdString(e.what()));
    }
    return false;
}
