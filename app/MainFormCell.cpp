// The CellID action: ask the radio layer for the serving cell and show that cell.
#include "app/MainForm.h"

#include "cell/CellTowerReader.h"
#include "media/AppPaths.h"
#include "media/CuePlayer.h"
#include "store/IniFile.h"

#include <QLabel>

void MainForm::CellIdAction()
{
    const std::string answer = QueryCellId();
    // The cue comes after the query and before anything on the screen changes.
    PlayCue("beep.WAV");
    m_cellIdLabel->setText(QString::fromStdString(answer));
    SetCellNote({});
    SetPhotoNote({});

    const std::string cell = Cell();
    if (cell.empty() || cell == "0-0-0-0") {
        ShowNoPhoto();
        return;
    }
    Guarded([&] {
        TIniFile ini(StorePath());
        SetCellNote(ReadNote(ini, cell, "memo"));
        const std::string key = NextPhotoKey(StorePath(), cell, {});
        const std::string photo = key.empty() ? std::string() : ini.ReadText(cell, key, "");
        if (!photo.empty()) {
            SetPhotoNote(ReadNote(ini, cell, "t_" + key));
            ShowPhoto(photo);
        } else {
            ShowNoPhoto();
        }
    });
}
