// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the screens tell the user that the store could not be read or saved.
#include "store/Store.h"

#include <QString>

// "Problem with the store file <path>:\n<reason>", the store's failure as a message box says it.
QString StoreFailureText(const Store& store, const Result& failure);
// Shows StoreFailureText in a message box when `status` failed; whether it succeeded.
bool StoreDone(const Store& store, const Result& status);
