// Shot and Picture: add a photo to the serving cell, from the camera or from a chosen file.
#include "app/MainForm.h"

#include "app/MainFormShared.h"
#include "cell/CellTowerReader.h"
#include "exif/TagBlock.h"
#include "media/AppPaths.h"
#include "media/CameraBridge.h"
#include "media/CuePlayer.h"
#include "screens/Dialogs.h"
#include "store/IniFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>

namespace {

const QString PictureFilter
    = "Image JPG (*.jpg)|*.jpg|Image JPEG (*.jpeg)|*.jpeg|Image GIF (*.gif)|*.gif|Image BMP (*.bmp)|*.bmp";

bool NoCell(const std::string& cell) { return cell.empty() || cell == "0-0-0-0"; }

// The extension of `path` from its last '.', with the dot, letters A-Z made small.
std::string SmallExtension(const std::string& path)
{
    const std::string name = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    const auto dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

void RefuseFullFolder(const std::string& folder)
{
    ShowMessage(QString("No free photo name is left for this cell in %1. The photo was not recorded.")
                    .arg(QString::fromStdString(folder)));
}

} // namespace

void MainForm::ShotAction()
{
    const std::string cell = QueryCellId();
    if (NoCell(cell)) {
        ShowMessage("CellId not available!!");
    } else {
        m_cellIdLabel->setText(QString::fromStdString(cell));
        if (CameraBridge::Instance().Available()) {
            Guarded([&] {
                if (const auto photo = CaptureToStore())
                    RecordPhoto(cell, *photo);
            });
        } else {
            ShowMessage("This device does not support direct capture of the camera. Use the Blu Browse button to "
                        "associate an existing file to the current CellId.");
        }
    }
    m_shotButton->setImageIndex(2);
    m_shotButton->repaint();
}

std::optional<std::string> MainForm::CaptureToStore()
{
    QString title = QString::fromStdString(CellNote()).left(20);
    if (title.isEmpty()) {
        const QDateTime now = QDateTime::currentDateTime();
        const QLocale locale = QLocale::system();
        title = locale.toString(now.date(), QLocale::ShortFormat) + " "
            + locale.toString(now.time(), QLocale::ShortFormat);
    }
    const std::string& folder = m_settings.StoreDir;
    if (!QDir().mkpath(QString::fromStdString(folder))) {
        ShowMessage(QString("Could not create the photo folder %1").arg(QString::fromStdString(folder)));
        return std::nullopt;
    }
    const auto stem = NewPhotoName(folder, Cell(), ".jpg");
    if (!stem) {
        RefuseFullFolder(folder);
        return std::nullopt;
    }
    std::string saved;
    if (CameraBridge::Instance().Capture(saved, folder, *stem + ".jpg", title.toStdString(), m_settings.PreferredWidth,
                                         m_settings.PreferredHeight)
        == 0)
        return std::string();
    return saved;
}

void MainForm::PictureAction()
{
    const std::string cell = QueryCellId();
    if (NoCell(cell)) {
        ShowMessage("CellId not available!!");
    } else {
        m_cellIdLabel->setText(QString::fromStdString(cell));
        const auto chosen = PickFile("Choose file", PictureFilter);
        const std::string source = chosen ? chosen->toStdString() : std::string();
        Guarded([&] {
            if (source.empty() || !QFileInfo(QString::fromStdString(source)).isFile()) {
                RecordPhoto(cell, {});
                return;
            }
            const std::string ext = SmallExtension(source);
            const std::string& folder = m_settings.StoreDir;
            QDir().mkpath(QString::fromStdString(folder));
            const auto stem = NewPhotoName(folder, Cell(), ext);
            if (!stem) {
                RefuseFullFolder(folder);
                return;
            }
            const std::string dest = JoinPath(folder, *stem + ext);
            if (!QFile::copy(QString::fromStdString(source), QString::fromStdString(dest))) {
                QFile::remove(QString::fromStdString(dest)); // a partial copy is no photo
                ShowMessage(QString("Could not copy %1 to %2. The picture was not recorded.")
                                .arg(QString::fromStdString(source), QString::fromStdString(dest)));
                return;
            }
            PlayCue("inserito.wav");
            RecordPhoto(cell, dest);
        });
    }
    m_pictureButton->setImageIndex(3);
    m_pictureButton->repaint();
}

void MainForm::RecordPhoto(const std::string& cell, const std::string& photo)
{
    TIniFile ini(StorePath());
    const std::string stored = ReadNote(ini, cell, "memo");
    if (photo.empty()) {
        // No photo was taken or chosen: the cell note alone is recorded, when the user typed
        // one that differs from the stored note (and agrees to replace a stored one).
        if (CellNote().empty() || stored == CellNote() || !MayUpdateCellNote(stored))
            return;
        WriteNote(ini, cell, "memo", CellNote());
        ShowMessage("Recorded Note about this Cell!!");
        return;
    }
    const bool mayUpdate = MayUpdateCellNote(stored);
    // The tag goes in before the entry is claimed and before the note is stored.
    const TagWriteResult tag = WriteTagBlock(CellNote(), {}, cell, photo, photo);
    QString exifLine = tag ? "- inserted data in exif fields" : "";
    if (tag.Outcome == TagOutcome::Failed)
        exifLine += "\n" + QString::fromStdString(tag.FailureText());
    const auto key = ClaimPhotoKey(ini, cell, photo);
    if (!key)
        return; // the cell is full: nothing recorded, the tagged file stays in the folder
    ini.WriteText(cell, *key, photo);
    SetPhotoNote({});
    ShowPhoto(photo);
    if (mayUpdate && stored != CellNote()) {
        WriteNote(ini, cell, "memo", CellNote());
        ShowMessage("Recorded Image and Note about this Cell!!" + exifLine);
    } else {
        ShowMessage("Recorded Image about this Cell!!" + exifLine);
    }
}
