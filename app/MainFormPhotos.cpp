// SPDX-License-Identifier: GPL-3.0-or-later
// Shot and Picture: add a photo to the serving cell, from the camera or from a chosen file.
#include "app/MainForm.h"

#include "cell/CellTowerReader.h"
#include "exif/PhotoTag.h"
#include "files/FileName.h"
#include "files/NewFile.h"
#include "media/CameraBridge.h"
#include "media/CuePlayer.h"
#include "paths/AppPaths.h"
#include "screens/Dialogs.h"
#include "screens/Guarded.h"
#include "screens/StoreMessages.h"
#include "store/CellStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kPictureFilter = QT_TRANSLATE_NOOP("MainForm",
    "Image JPG (*.jpg)|*.jpg|Image JPEG (*.jpeg)|*.jpeg|Image GIF (*.gif)|*.gif|Image BMP (*.bmp)|*.bmp");

// No photo name could be reserved in `folder`: every number is taken (error 0), or the folder
// cannot be written (errno).
void RefuseNoName(const std::string& folder, int error)
{
    if (error == 0)
        ShowMessage(
            MainForm::tr("No free photo name is left for this cell in %1. The photo was not recorded.")
                .arg(QString::fromStdString(folder)));
    else
        ShowMessage(MainForm::tr("Could not create a photo in %1: %2")
                        .arg(QString::fromStdString(folder), QString::fromLocal8Bit(std::strerror(error))));
}

void RefuseCopy(const std::string& source, const std::string& dest, const std::string& reason)
{
    ShowMessage(MainForm::tr("Could not copy %1 to %2: %3. The picture was not recorded.")
                    .arg(QString::fromStdString(source), QString::fromStdString(dest),
                        QString::fromLocal8Bit(reason.c_str())));
}

// The chosen picture's extension cannot be part of a recorded photo name (IsStorableExtension).
void RefuseExtension(const std::string& source)
{
    ShowMessage(
        MainForm::tr("The extension of %1 holds a line break, another control character or a blank at its "
                     "end, which a photo name in the store cannot hold. The picture was not recorded.")
            .arg(QString::fromStdString(source)));
}

// A copy of a chosen picture that this action made: removed again when its entry cannot be
// recorded (the chosen file is still there), but only while its name still refers to the file
// made (a tag rewrites the photo as a new file: Take again after that), never another one.
class OwnCopy {
public:
    explicit OwnCopy(std::string path)
        : m_path(std::move(path))
    {
        Take();
    }
    void Take()
    {
        struct stat st { };
        m_known = !m_path.empty() && ::lstat(m_path.c_str(), &st) == 0;
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    void Remove() const
    {
        if (m_known)
            RemoveIfSameFile(m_path, m_device, m_inode);
    }

private:
    std::string m_path;
    bool m_known = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

} // namespace

void MainForm::ShotAction()
{
    CellFailure why = CellFailure::None;
    const std::string cell = AskCell(why);
    if (IsNoCell(cell)) {
        TellNoCell(why, tr("CellId not available!!"));
    } else {
        m_cellIdLabel->setText(QString::fromStdString(cell));
        if (CameraBridge::Instance().Available()) {
            Guarded([&] {
                if (const auto photo = CaptureToStore())
                    RecordPhoto(cell, *photo);
            });
        } else {
            ShowMessage(
                tr("This device does not support direct capture of the camera. Use the Blu Browse button to "
                   "associate an existing file to the current CellId."));
        }
    }
    m_shotButton->setImageIndex(LargeFace::Shot);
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
        ShowMessage(tr("Could not create the photo folder %1").arg(QString::fromStdString(folder)));
        return std::nullopt;
    }
    PhotoReservation reserved = ReservePhotoPath(folder, Cell(), ".jpg");
    if (!reserved) {
        RefuseNoName(folder, reserved.Error);
        return std::nullopt;
    }
    // The camera saves under a name only while nothing is there, so the name is freed just
    // before the call; should another writer take it meanwhile, the camera refuses and says so.
    const std::string name = reserved.Path.substr(reserved.Path.rfind('/') + 1);
    DiscardReservation(reserved);
    std::string saved;
    if (CameraBridge::Instance().Capture(
            saved, folder, name, title.toStdString(), m_settings.PreferredWidth, m_settings.PreferredHeight)
        == 0)
        return std::string();
    return saved;
}

void MainForm::PictureAction()
{
    CellFailure why = CellFailure::None;
    const std::string cell = AskCell(why);
    if (IsNoCell(cell)) {
        TellNoCell(why, tr("CellId not available!!"));
    } else {
        m_cellIdLabel->setText(QString::fromStdString(cell));
        const auto chosen = PickFile(tr("Choose file"), tr(kPictureFilter));
        const std::string source = chosen ? chosen->toStdString() : std::string();
        Guarded([&] {
            if (source.empty() || !QFileInfo(QString::fromStdString(source)).isFile()) {
                RecordPhoto(cell, {});
                return;
            }
            const std::string ext = LowerExtension(source);
            if (!IsStorableExtension(ext)) {
                RefuseExtension(source); // nothing copied
                return;
            }
            const std::string& folder = m_settings.StoreDir;
            QDir().mkpath(QString::fromStdString(folder));
            PhotoReservation reserved = ReservePhotoPath(folder, Cell(), ext);
            if (!reserved) {
                if (reserved.Error == 0)
                    RefuseNoName(folder, 0);
                else
                    RefuseCopy(source, folder, std::strerror(reserved.Error));
                return;
            }
            // The copy is written with its tag in one pass.
            const TaggedCopy copied
                = WriteTaggedCopy(CellNote(), {}, cell, source, reserved.File.get(), reserved.Path);
            if (!copied) {
                const std::string dest = reserved.Path;
                DiscardReservation(reserved); // a partial copy is no photo; only our own file goes
                RefuseCopy(source, dest, copied.Reason());
                return;
            }
            const std::string dest = reserved.Path;
            reserved.File.reset();
            PlayCue("inserito.wav");
            RecordPhoto(cell, dest, true, &copied.Tag);
        });
    }
    m_pictureButton->setImageIndex(LargeFace::Picture);
    m_pictureButton->repaint();
}

void MainForm::RecordPhoto(
    const std::string& cell, const std::string& photo, bool ownCopy, const TagWriteResult* tagged)
{
    if (photo.empty()) {
        // No photo was taken or chosen: the cell note alone is recorded, when the user typed
        // one that differs from the stored note (and agrees to replace a stored one).
        RecordCellNoteAlone(cell, false);
        return;
    }
    // Until its entry is recorded, a copy of a chosen picture goes again when the store fails;
    // a camera's shot always stays.
    OwnCopy copy(ownCopy ? photo : std::string());
    Store store = ProgramStore();
    const NotesRecord record = store.RecordPhoto(
        { cell, photo, CellNote(), {} }, [this](const std::string& stored) { return ChosenCellNote(stored); },
        tagged);
    if (!record.Recorded) {
        if (!record.Status) {
            if (record.Tag)
                copy.Take(); // the tag rewrote the photo as a new file
            copy.Remove();
            StoreDone(store, record.Status);
        }
        return; // or the cell is full: nothing recorded, the tagged file stays in the folder
    }
    SetPhotoNote({});
    ShowPhoto(photo);
    if (!StoreDone(store, record.Status))
        return;
    const QString exifLine = TagLines(record.Tag, tr("- inserted data in exif fields"));
    if (record.CellNoteWritten)
        ShowMessage(tr("Recorded Image and Note about this Cell!!") + exifLine);
    else
        ShowMessage(tr("Recorded Image about this Cell!!") + exifLine);
}
