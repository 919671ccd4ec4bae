// SPDX-License-Identifier: GPL-3.0-or-later
// Next photo and Write notes: stepping through the cell's photos and recording the two notes.
#include "app/MainForm.h"

#include "exif/PhotoTag.h"
#include "media/CuePlayer.h"
#include "paths/AppPaths.h"
#include "screens/Dialogs.h"
#include "screens/Guarded.h"
#include "store/CellStore.h"
#include "store/IniFile.h"

void MainForm::NextPhoto()
{
    Guarded([&] {
        TIniFile ini(StorePath());
        if (m_currentPhoto.empty()) {
            PlayCue("tastoerrato.WAV");
            return;
        }
        const std::string cell = Cell();
        const std::string key = NextPhotoKey(StorePath(), cell, m_currentPhoto);
        // NextPhotoKey rewrote the file underneath `ini`; it only removes entries, so the
        // key it returns is still in the model read above.
        const std::string photo = key.empty() ? std::string() : ini.ReadText(cell, key, "");
        if (photo.empty() || photo == m_currentPhoto)
            return;
        SetPhotoNote(ReadPhotoNote(ini, cell, key));
        PlayCue("clack.WAV");
        ShowPhoto(photo);
    });
    m_nextPhotoButton->setImageIndex(SmallFace::NextPhoto);
    m_nextPhotoButton->repaint();
}

void MainForm::WriteNotes()
{
    bool recorded = true;
    Guarded([&] {
        if (m_currentPhoto.empty()) {
            // With no photo on show the typed cell note is recorded alone; a photo note needs a photo.
            const std::string cell = Cell();
            if (IsNoCell(cell) || RecordCellNoteAlone(cell, true) == CellNoteOnly::NothingNew)
                ShowMessage(tr("No current image"));
            return;
        }
        if (PhotoNote().empty() && CellNote().empty()) {
            ShowMessage(tr("No current Note"));
            return;
        }
        TIniFile ini(StorePath());
        const std::string cell = Cell();
        const auto key = LookupPhotoKey(ini, cell, m_currentPhoto);
        if (!key) {
            // The photo on show is not recorded under this cell: nothing to attach notes to.
            recorded = false;
            return;
        }
        const std::string photoNote = PhotoNote();
        WritePhotoNote(ini, cell, *key, photoNote);
        const std::string stored = ReadCellNote(ini, cell);
        const bool mayUpdate = MayUpdateCellNote(stored);
        const TagWriteResult tag = WriteTagBlock(CellNote(), photoNote, cell, m_currentPhoto, m_currentPhoto);
        QString exifLine = tag ? tr("- also in exif fields") : QString();
        if (tag.Outcome == TagOutcome::Failed)
            exifLine += "\n" + QString::fromStdString(tag.FailureText());
        if (tag.NotesAltered)
            exifLine += "\n" + QString::fromStdString(tag.NotesText());
        PlayCue("notainserita.WAV");
        if (mayUpdate && stored != CellNote()) {
            WriteCellNote(ini, cell, CellNote());
            ShowMessage(tr("Recorded note Image and about this Cell!!") + exifLine);
        } else {
            ShowMessage(tr("Recorded note Image!!") + exifLine);
        }
    });
    if (recorded) {
        m_writeNoteButton->setImageIndex(SmallFace::WriteNote);
        m_writeNoteButton->repaint();
    }
}
