// Edit Photo, Remove photo and Remove Cell, from the "Menu" popup.
#include "app/MainForm.h"

#include "paths/AppPaths.h"
#include "media/Launcher.h"
#include "screens/Dialogs.h"
#include "store/CellStore.h"
#include "store/IniFile.h"

#include <QLabel>
#include <QLineEdit>
#include <cstring>

namespace {

// A photo file that could not be deleted, told to the user by name (and why, when known).
void TellNotDeleted(const std::string& path, int error)
{
    QString text = QString("Could not delete the photo %1").arg(QString::fromStdString(path));
    if (error != 0)
        text += ": " + QString::fromLocal8Bit(std::strerror(error));
    ShowMessage(text);
}

} // namespace

void MainForm::EditPhoto()
{
    if (m_currentPhoto.empty()) {
        ShowMessage("No current image to edit");
        return;
    }
    if (!LaunchFile(m_currentPhoto))
        ShowMessage("Problem launching file");
}

void MainForm::RemovePhoto()
{
    if (m_currentPhoto.empty()) {
        ShowMessage("No current image !");
        return;
    }
    if (!AskYesNo("Are you sure ?"))
        return;
    Guarded([&] {
        const std::string cell = Cell();
        TIniFile ini(StorePath());
        const RemovedPhoto removed = RemoveCellPhoto(ini, cell, m_currentPhoto);
        if (removed.Outcome == PhotoRemoval::NoEntry) {
            ShowMessage("Unable delete photo");
            return;
        }
        if (removed.Outcome == PhotoRemoval::NotDeleted) {
            TellNotDeleted(m_currentPhoto, removed.Error);
            return;
        }
        const std::string next = NextPhotoKey(StorePath(), cell, {});
        // The model of `ini` holds every key that NextPhotoKey can still return.
        m_currentPhoto = next.empty() ? std::string() : ini.ReadText(cell, next, "");
        if (!m_currentPhoto.empty()) {
            SetPhotoNote(ReadPhotoNote(ini, cell, next));
            ShowPhoto(m_currentPhoto);
        } else {
            ShowNoPhoto();
        }
        ShowMessage("Photo deleted !");
    });
}

void MainForm::RemoveCell()
{
    const std::string cell = Cell();
    if (cell.empty()) {
        ShowMessage("No active cell. Try push CellId button");
        return;
    }
    if (!AskYesNo("All data for this cell will be erased ? Are you sure ?"))
        return;
    Guarded([&] {
        const ErasedCell erased = EraseCell(StorePath(), cell);
        if (!erased.Erased) {
            TellNotDeleted(erased.Undeleted, erased.Error); // the cell keeps what is left of it
            return;
        }
        ShowMessage(QString("Cell Section Id %1 erased").arg(QString::fromStdString(cell)));
        m_cellIdLabel->clear();
        SetCellNote({});
        SetPhotoNote({});
        ShowNoPhoto();
    });
}
