#include "app/CellView.h"

#include "store/CellStore.h"
#include "store/IniFile.h"

CellView ReadCellView(const std::string& storePath, const std::string& cell)
{
    CellView view;
    // The photo is chosen first: NextPhotoKey reads the store with its own TIniFile and may
    // rewrite it, dropping dead entries. The cell's texts are then read from the file as it
    // is now; the key chosen is live, so it and its note are still there. Reading them after
    // the choice gives the same texts as reading them before, and only one model of the
    // store is held at a time.
    view.PhotoKey = NextPhotoKey(storePath, cell, {});
    TIniFile ini(storePath);
    view.CellNote = ReadNote(ini, cell, "memo");
    if (!view.PhotoKey.empty())
        view.Photo = ini.ReadText(cell, view.PhotoKey, "");
    if (!view.Photo.empty())
        view.PhotoNote = ReadNote(ini, cell, "t_" + view.PhotoKey);
    return view;
}
