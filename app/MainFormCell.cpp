// The CellID action: ask the radio layer for the serving cell and show that cell.
#include "app/MainForm.h"

#include "cell/CellTowerReader.h"
#include "media/CuePlayer.h"
#include "paths/AppPaths.h"
#include "screens/FormKit.h"
#include "store/CellStore.h"

#include "store/IniFile.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

void MainForm::CellIdAction()
{
    const std::string answer = WaitResponsive(QueryCellId); // the window repaints meanwhile
    // The cue comes after the query and before anything on the screen changes.
    PlayCue("beep.WAV");
    m_cellIdLabel->setText(QString::fromStdString(answer));
    SetCellNote({});
    SetPhotoNote({});

    const std::string cell = Cell();
    if (IsNoCell(cell)) {
        ShowNoPhoto();
        return;
    }
    bool shown = false;
    Guarded([&] {
        const CellView view = ReadCellView(StorePath(), cell);
        SetCellNote(view.CellNote);
        if (!view.Photo.empty()) {
            SetPhotoNote(view.PhotoNote);
            ShowPhoto(view.Photo);
        } else {
            ShowNoPhoto();
        }
        shown = true;
    });
    if (!shown)
        ShowNoPhoto(); // never leave the photo of another cell on show
}

void MainForm::StoreChangedElsewhere()
{
    LoadSettings();
    const std::string cell = Cell();
    if (cell.empty())
        return;
    try {
        TIniFile ini(StorePath());
        if (!m_cellNoteBox->isModified())
            SetCellNote(ReadCellNote(ini, cell));
        const std::optional<std::string> key
            = m_currentPhoto.empty() ? std::nullopt : LookupPhotoKey(ini, cell, m_currentPhoto);
        if (key && !m_photoNoteBox->document()->isModified())
            SetPhotoNote(ReadPhotoNote(ini, cell, *key));
    } catch (const IniError&) {
        // Shown again at the next action that reads the store.
    }
}
