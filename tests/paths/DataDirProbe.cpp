// SPDX-License-Identifier: GPL-3.0-or-later
// Started by the paths test from a folder of its choosing: prints where this copy of the
// program keeps settings.ini, its photos and its sounds, then records a cell note in the store.
#include "paths/AppPaths.h"
#include "store/CellStore.h"
#include "store/IniFile.h"

#include <QCoreApplication>
#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("ormelin");
    try {
        const std::string store = StorePath();
        std::printf("store=%s\nshoots=%s\nsounds=%s\n", store.c_str(),
            ReadStoreSettings(store, DataDir()).StoreDir.c_str(), SoundsDir().c_str());
        TIniFile ini(store);
        WriteCellNote(ini, "222-1-1234-5678", "probe");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "probe: %s\n", e.what());
        return 1;
    }
    return 0;
}
