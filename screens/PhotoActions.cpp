// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/PhotoActions.h"

#include "media/Launcher.h"
#include "paths/AppPaths.h"
#include "screens/Dialogs.h"
#include "screens/Guarded.h"
#include "screens/StoreMessages.h"
#include "store/CellStore.h"

#include <QCoreApplication>

#include <cstring>

namespace {

// A photo file that could not be deleted, told to the user by name (and why, when known).
void TellNotDeleted(NotDeletedWording wording, const std::string& path, int error)
{
    const QString name = QString::fromStdString(path);
    QString text = wording == NotDeletedWording::CouldNotDelete
        ? QCoreApplication::translate("PhotoActions", "Could not delete the photo ") + name
        : QCoreApplication::translate("PhotoActions", "Unable delete photo\n") + name;
    if (error != 0)
        text += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    ShowMessage(text);
}

// "1 photo goes", "3 photos go".
QString PhotosGo(int count)
{
    return count == 1 ? QStringLiteral("1 photo goes") : QStringLiteral("%1 photos go").arg(count);
}

} // namespace

void EditPhotoFile(const std::string& photo)
{
    if (photo.empty()) {
        ShowMessage(QCoreApplication::translate("PhotoActions", "No current image to edit"));
        return;
    }
    if (!LaunchFile(photo))
        ShowMessage(QCoreApplication::translate("PhotoActions", "Problem launching file"));
}

// `photo` is a copy on purpose: the caller's photo may change while the question is open.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
void RemovePhotoAsked(const std::string& cell, std::string photo, NotDeletedWording wording,
    const std::function<void(const PhotoOnShow&)>& show)
{
    // What goes is named after the question; Enter answers No.
    const QString name = QString::fromStdString(photo.substr(photo.rfind('/') + 1));
    if (!AskYesNo((QCoreApplication::translate("PhotoActions", "Are you sure ?")
                      + QStringLiteral("\nCell %1: %2 (%3)."))
                      .arg(QString::fromStdString(cell), PhotosGo(1), name),
            DefaultAnswer::No))
        return;
    Store store = ProgramStore();
    const Valued<RemovedPhoto> removed = store.RemovePhoto(cell, photo);
    if (!StoreDone(store, removed.Status))
        return;
    if (removed.Value.Outcome == PhotoRemoval::NoEntry) {
        ShowMessage(QCoreApplication::translate("PhotoActions", "Unable delete photo"));
        return;
    }
    if (removed.Value.Outcome == PhotoRemoval::NotDeleted) {
        TellNotDeleted(wording, photo, removed.Value.Error);
        return;
    }
    // The screen moves to the cell's first photo, not to the one after the removed photo.
    const Valued<CellView> view = store.ViewCell(cell);
    if (!StoreDone(store, view.Status))
        return;
    show(view.Value.Photo.empty() ? PhotoOnShow {} : PhotoOnShow { view.Value.Photo, view.Value.PhotoNote });
    ShowMessage(QCoreApplication::translate("PhotoActions", "Photo deleted !"));
}

void EraseCellAsked(const std::string& cell, NotDeletedWording wording,
    const std::function<void()>& beforeReport, const std::function<void()>& afterReport)
{
    if (cell.empty()) {
        ShowMessage(QCoreApplication::translate("PhotoActions", "No active cell. Try push CellId button"));
        return;
    }
    // What goes is named after the question; Enter answers No.
    Store store = ProgramStore();
    const Valued<int> photos = store.CountPhotos(cell);
    if (!StoreDone(store, photos.Status))
        return;
    if (!AskYesNo((QCoreApplication::translate(
                       "PhotoActions", "All data for this cell will be erased ? Are you sure ?")
                      + QStringLiteral("\nCell %1: %2."))
                      .arg(QString::fromStdString(cell), PhotosGo(photos.Value)),
            DefaultAnswer::No))
        return;
    const Valued<ErasedCell> erased = store.EraseCell(cell);
    if (!StoreDone(store, erased.Status))
        return;
    if (!erased.Value.Erased) {
        TellNotDeleted(
            wording, erased.Value.Undeleted, erased.Value.Error); // the cell keeps what is left of it
        return;
    }
    if (beforeReport)
        beforeReport();
    ShowMessage(QCoreApplication::translate("PhotoActions", "Cell Section Id ") + QString::fromStdString(cell)
        + QCoreApplication::translate("PhotoActions", " erased"));
    if (afterReport)
        afterReport();
}
