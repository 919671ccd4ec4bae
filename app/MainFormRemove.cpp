// SPDX-License-Identifier: GPL-3.0-or-later
// Edit Photo, Remove photo and Remove Cell, from the "Menu" popup. The browse screen has the
// same actions: the asking, the store calls and the messages live in screens/PhotoActions.h;
// what is left here is what the main screen shows afterwards.
#include "app/MainForm.h"

#include "screens/Dialogs.h"
#include "screens/PhotoActions.h"

#include <QLabel>

void MainForm::EditPhoto()
{
    EditPhotoFile(m_currentPhoto);
}

void MainForm::RemovePhoto()
{
    if (m_currentPhoto.empty()) {
        ShowMessage(tr("No current image !"));
        return;
    }
    RemovePhotoAsked(
        Cell(), m_currentPhoto, NotDeletedWording::CouldNotDelete, [this](const PhotoOnShow& next) {
            if (next.Path.empty()) {
                ShowNoPhoto();
                return;
            }
            SetPhotoNote(next.Note);
            ShowPhoto(next.Path);
        });
}

void MainForm::RemoveCell()
{
    // The message comes first; the screen then goes back to its start-up state.
    EraseCellAsked(Cell(), NotDeletedWording::CouldNotDelete, {}, [this] {
        m_cellIdLabel->clear();
        SetCellNote({});
        SetPhotoNote({});
        ShowNoPhoto();
    });
}
