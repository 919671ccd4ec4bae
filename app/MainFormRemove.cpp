// Edit Photo, Remove photo and Remove Cell, from the "Menu" popup.
#include "app/MainForm.h"

#include "media/AppPaths.h"
#include "media/Launcher.h"
#include "screens/Dialogs.h"
#include "store/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <vector>

namespace {

// Deletes the photo file `path`. True when it is gone (a file that was already missing
// counts as gone); false when it is still there, which has been reported to the user.
bool DeletePhotoFile(const std::string& path)
{
    const QString file = QString::fromStdString(path);
    if (QFile::remove(file) || !QFileInfo::exists(file))
        return true;
    ShowMessage(QString("Could not delete the photo %1").arg(file));
    return false;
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
        std::vector<std::string> keys;
        ini.ListKeys(cell, keys);
        std::string found;
        for (const std::string& key : keys) {
            if (ini.ReadText(cell, key, "") == m_currentPhoto) {
                found = key;
                break;
            }
        }
        if (found.empty()) {
            ShowMessage("Unable delete photo");
            return;
        }
        // The file goes first: a photo that cannot be deleted keeps its entry and its note.
        if (!DeletePhotoFile(m_currentPhoto))
            return;
        ini.RemoveKey(cell, found);
        ini.RemoveKey(cell, "t_" + found);
        const std::string next = NextPhotoKey(StorePath(), cell, {});
        // The model of `ini` holds every key that NextPhotoKey can still return.
        m_currentPhoto = next.empty() ? std::string() : ini.ReadText(cell, next, "");
        if (!m_currentPhoto.empty()) {
            SetPhotoNote(ReadNote(ini, cell, "t_" + next));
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
        TIniFile ini(StorePath());
        // Each pass deletes the first live photo; NextPhotoKey then finds its entry dead and
        // drops it. A photo that cannot be deleted ends the loop, and the cell is kept.
        std::string previous;
        for (;;) {
            const std::string key = NextPhotoKey(StorePath(), cell, {});
            if (key.empty())
                break;
            const std::string path = ini.ReadText(cell, key, "");
            if (key == previous || path.empty() || !DeletePhotoFile(path))
                return;
            previous = key;
        }
        ini.RemoveSection(cell);
        ShowMessage(QString("Cell Section Id %1 erased").arg(QString::fromStdString(cell)));
        m_cellIdLabel->clear();
        SetCellNote({});
        SetPhotoNote({});
        ShowNoPhoto();
    });
}
