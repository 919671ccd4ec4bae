// SPDX-License-Identifier: GPL-3.0-or-later
// The main screen and the store: showing what the store holds once another screen that can
// change it has closed, recording a cell note with no photo on show, and asking at exit about
// notes typed and not recorded.
#include "app/MainForm.h"

#include "media/CuePlayer.h"
#include "paths/AppPaths.h"
#include "screens/Dialogs.h"
#include "screens/Guarded.h"
#include "store/IniFile.h"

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

MainForm::StoredNotes MainForm::ReadStoredNotes() const
{
    StoredNotes stored;
    const std::string cell = Cell();
    if (IsNoCell(cell))
        return stored;
    const TIniFile ini(StorePath());
    stored.CellNote = ReadCellNote(ini, cell);
    if (!m_currentPhoto.empty()) {
        if (const auto key = LookupPhotoKey(ini, cell, m_currentPhoto))
            stored.PhotoNote = ReadPhotoNote(ini, cell, *key);
    }
    return stored;
}

void MainForm::ShowStoreAfter(const std::function<void()>& screen)
{
    std::optional<StoredNotes> before;
    try {
        before = ReadStoredNotes();
    } catch (const IniError&) {
        // Unreadable now: every box counts as typed into, and keeps its text.
    }
    screen();

    const std::string cell = Cell();
    if (IsNoCell(cell))
        return;
    const auto untouched = [&](const std::string& box, const std::string StoredNotes::*note) {
        return before && SameNote(box, (*before).*note);
    };
    Guarded([&] {
        const TIniFile ini(StorePath());
        if (untouched(CellNote(), &StoredNotes::CellNote))
            SetCellNote(ReadCellNote(ini, cell));
        const std::optional<std::string> key
            = m_currentPhoto.empty() ? std::nullopt : LookupPhotoKey(ini, cell, m_currentPhoto);
        if (key) {
            if (untouched(PhotoNote(), &StoredNotes::PhotoNote))
                SetPhotoNote(ReadPhotoNote(ini, cell, *key));
            ShowPhoto(m_currentPhoto); // the other screen may have changed the picture too
            return;
        }
        // The photo on show is gone from the cell (or none was on show): the cell's first photo.
        const CellView view = ReadCellView(StorePath(), cell);
        if (!view.Photo.empty()) {
            SetPhotoNote(view.PhotoNote);
            ShowPhoto(view.Photo);
        } else if (!m_currentPhoto.empty()) {
            SetPhotoNote({});
            ShowNoPhoto();
        }
    });
}

MainForm::CellNoteOnly MainForm::RecordCellNoteAlone(const std::string& cell, bool cue)
{
    TIniFile ini(StorePath());
    const std::string stored = ReadCellNote(ini, cell);
    if (CellNote().empty() || SameNote(stored, CellNote()))
        return CellNoteOnly::NothingNew;
    if (!MayUpdateCellNote(stored))
        return CellNoteOnly::Declined;
    WriteCellNote(ini, cell, CellNote());
    if (cue)
        PlayCue("notainserita.WAV");
    ShowMessage("Recorded Note about this Cell!!");
    return CellNoteOnly::Recorded;
}

bool MainForm::HasUnrecordedNotes() const
{
    StoredNotes stored;
    try {
        stored = ReadStoredNotes();
    } catch (const IniError&) {
    }
    return !SameNote(CellNote(), stored.CellNote) || !SameNote(PhotoNote(), stored.PhotoNote);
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
