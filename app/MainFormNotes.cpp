// SPDX-License-Identifier: GPL-3.0-or-later
// Next photo and Write notes: stepping through the cell's photos and recording the two notes.
#include "app/MainForm.h"

#include "exif/PhotoTag.h"
#include "media/CuePlayer.h"
#include "paths/AppPaths.h"
#include "screens/Dialogs.h"
#include "screens/Guarded.h"
#include "screens/StoreMessages.h"
#include "store/CellStore.h"

void MainForm::NextPhoto()
{
    if (m_currentPhoto.empty()) {
        PlayCue("tastoerrato.WAV");
    } else {
        const Store store = ProgramStore();
        const Valued<CellView> next = store.NextPhoto(Cell(), m_currentPhoto);
        if (StoreDone(store, next.Status) && !next.Value.Photo.empty()
            && next.Value.Photo != m_currentPhoto) {
            SetPhotoNote(next.Value.PhotoNote);
            PlayCue("clack.WAV");
            ShowPhoto(next.Value.Photo);
        }
    }
    m_nextPhotoButton->setImageIndex(SmallFace::NextPhoto);
    m_nextPhotoButton->repaint();
}

QString MainForm::TagLines(const TagWriteResult& tag, const QString& written)
{
    QString lines = tag ? written : QString();
    if (tag.Outcome == TagOutcome::Failed)
        lines += "\n" + QString::fromStdString(tag.FailureText());
    if (tag.NotesAltered)
        lines += "\n" + QString::fromStdString(tag.NotesText());
    return lines;
}

void MainForm::WriteNotes()
{
    bool recorded = true;
    if (m_currentPhoto.empty()) {
        // With no photo on show the typed cell note is recorded alone; a photo note needs a photo.
        const std::string cell = Cell();
        if (IsNoCell(cell) || RecordCellNoteAlone(cell, true) == CellNoteOnly::NothingNew)
            ShowMessage(tr("No current image"));
    } else if (PhotoNote().empty() && CellNote().empty()) {
        ShowMessage(tr("No current Note"));
    } else {
        Store store = ProgramStore();
        const NotesRecord written = store.WriteNotes({ Cell(), m_currentPhoto, CellNote(), PhotoNote() },
            [this](const std::string& stored) { return ChosenCellNote(stored); });
        if (!StoreDone(store, written.Status)) {
            // Shown; the button is reset.
        } else if (!written.Recorded) {
            // The photo on show is not recorded under this cell: nothing to attach notes to.
            recorded = false;
        } else {
            PlayCue("notainserita.WAV");
            const QString exifLine = TagLines(written.Tag, tr("- also in exif fields"));
            if (written.CellNoteWritten)
                ShowMessage(tr("Recorded note Image and about this Cell!!") + exifLine);
            else
                ShowMessage(tr("Recorded note Image!!") + exifLine);
        }
    }
    if (recorded) {
        m_writeNoteButton->setImageIndex(SmallFace::WriteNote);
        m_writeNoteButton->repaint();
    }
}
