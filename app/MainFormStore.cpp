// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen and the store: showing what the store holds once another screen that can
// change it has closed, recording a cell note with no photo on show, and asking at exit about
// notes typed and not recorded.
#include "app/MainForm.h"

#include "media/CuePlayer.h"
#include "paths/AppPaths.h"
#include "screens/Dialogs.h"
#include "screens/Guarded.h"
#include "screens/StoreMessages.h"

#include <QCloseEvent>
#include <QLabel>

namespace {
// Two note texts that the store keeps alike: the same once written and read back, with a line
// break as CR LF, CR or LF (the boxes give LF; an imported note may carry CR LF).
bool SameNote(const std::string& a, const std::string& b)
{
    const auto form = [](const std::string& note) {
        QString text = QString::fromStdString(StoredNoteForm(note));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
        return text;
    };
    return form(a) == form(b);
}
} // namespace

Valued<StoredNotes> MainForm::ReadStoredNotes() const
{
    const std::string cell = Cell();
    if (IsNoCell(cell))
        return Valued<StoredNotes>::Of({});
    return ProgramStore().ReadNotes(cell, m_currentPhoto);
}

void MainForm::ShowStoreAfter(const std::function<void()>& screen)
{
    // Unreadable now: every box counts as typed into, and keeps its text.
    const Valued<StoredNotes> before = ReadStoredNotes();
    screen();
    const auto untouched = [&](const std::string& box, const std::string StoredNotes::*note) {
        return before && SameNote(box, before.Value.*note);
    };
    ShowStoredNotes(!untouched(CellNote(), &StoredNotes::CellNote),
        !untouched(PhotoNote(), &StoredNotes::PhotoNote), true);
}

void MainForm::ShowStoredNotes(bool cellNoteTyped, bool photoNoteTyped, bool afterScreen)
{
    const std::string cell = Cell();
    if (afterScreen ? IsNoCell(cell) : cell.empty())
        return;
    const Store store = ProgramStore();
    const Valued<StoredNotes> stored = store.ReadNotes(cell, m_currentPhoto);
    if (!stored) {
        // After a sync the failure is shown again at the next action that reads the store.
        if (afterScreen)
            StoreDone(store, stored.Status);
        return;
    }
    if (!cellNoteTyped)
        SetCellNote(stored.Value.CellNote);
    if (stored.Value.PhotoRecorded) {
        if (!photoNoteTyped)
            SetPhotoNote(stored.Value.PhotoNote);
        if (afterScreen)
            ShowPhoto(m_currentPhoto); // the other screen may have changed the picture too
        return;
    }
    if (!afterScreen)
        return;
    // The photo on show is gone from the cell (or none was on show): the cell's first photo.
    const Valued<CellView> view = store.ViewCell(cell);
    if (!StoreDone(store, view.Status))
        return;
    if (!view.Value.Photo.empty()) {
        SetPhotoNote(view.Value.PhotoNote);
        ShowPhoto(view.Value.Photo);
    } else if (!m_currentPhoto.empty()) {
        SetPhotoNote({});
        ShowNoPhoto();
    }
}

MainForm::CellNoteOnly MainForm::RecordCellNoteAlone(const std::string& cell, bool cue)
{
    Store store = ProgramStore();
    const Valued<StoredNotes> stored = store.ReadNotes(cell, {});
    if (!StoreDone(store, stored.Status))
        return CellNoteOnly::Failed;
    if (CellNote().empty() || SameNote(stored.Value.CellNote, CellNote()))
        return CellNoteOnly::NothingNew;
    if (!MayUpdateCellNote(stored.Value.CellNote))
        return CellNoteOnly::Declined;
    if (!StoreDone(store, store.WriteCellNote(cell, CellNote())))
        return CellNoteOnly::Failed;
    if (cue)
        PlayCue("notainserita.WAV");
    ShowMessage("Recorded Note about this Cell!!");
    return CellNoteOnly::Recorded;
}

bool MainForm::HasUnrecordedNotes() const
{
    const Valued<StoredNotes> stored = ReadStoredNotes(); // an unreadable store holds no notes
    return !SameNote(CellNote(), stored.Value.CellNote) || !SameNote(PhotoNote(), stored.Value.PhotoNote);
}

void MainForm::closeEvent(QCloseEvent* event)
{
    if (!HasUnrecordedNotes()) {
        event->accept();
        return;
    }
    switch (AskRecordBeforeQuit("The notes typed here are not recorded.")) {
    case UnrecordedNotes::Record:
        WriteNotes();
        // What could not be recorded (say, a photo note with no photo on show) keeps the window.
        if (HasUnrecordedNotes())
            event->ignore();
        else
            event->accept();
        return;
    case UnrecordedNotes::Discard:
        event->accept();
        return;
    case UnrecordedNotes::Stay:
        event->ignore();
        return;
    }
}
