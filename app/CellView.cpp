#include "app/CellView.h"

#include "store/CellStore.h"
#include "store/IniFile.h"

CellView ReadCellView(const std::string& storePath, const std::string& cell)
{
    CellView view;
    TIniFile ini(storePath);
    view.CellNote = ReadNote(ini, cell, "memo");
    view.PhotoKey = NextPhotoKey(storePath, cell, {});
    // NextPhotoKey rewrote the file underneath `ini`, only removing entries: the key it
    // returns is still in the model read above.
    if (!view.PhotoKey.empty())
        view.Photo = ini.ReadText(cell, view.PhotoKey, "");
    if (!view.Photo.empty())
        view.PhotoNote = ReadNote(ini, cell, "t_" + view.PhotoKey);
    return view;
}
