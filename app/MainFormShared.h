#pragma once
// Small helpers shared by the main screen's action files.
#include "store/IniFile.h"

#include <QApplication>
#include <QString>
#include <string>

// The wait cursor for the lifetime of the object.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The message for a store file that could not be read or rewritten; it names the file.
inline QString StoreErrorText(const IniError& e)
{
    return QString("Problem with the store file %1:\n%2")
        .arg(QString::fromStdString(e.path()), QString::fromStdString(e.what()));
}
