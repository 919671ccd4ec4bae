// SPDX-License-Identifier: GPL-3.0-or-later
// The CellID action: ask the radio layer for the serving cell and show that cell.
#include "app/MainForm.h"

#include "cell/CellTowerReader.h"
#include "media/CuePlayer.h"
#include "paths/AppPaths.h"
#include "screens/BusyWork.h"
#include "screens/Dialogs.h"
#include "screens/Guarded.h"
#include "store/CellStore.h"

#include "screens/StoreMessages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdio>

QString MainForm::NoCellText(CellFailure why)
{
    // Each listed failure has its own line. None, and any value not listed, falls through to the
    // line for an answer without a cell.
    switch (why) {
    case CellFailure::NoRadioLayer:
        return "No cell: the radio layer libormelin-ril.so is missing or incomplete.";
    case CellFailure::NoSystemBus:
        return "No cell: the system bus cannot be reached, so the modem service cannot be asked.";
    case CellFailure::NoModemService:
        return "No cell: the modem service is not running (start ModemManager, or oFono on phones that "
               "use it).";
    case CellFailure::NoModem:
        return "No cell: no modem found.";
    case CellFailure::LayerFailed:
        return "No cell: the radio layer could not be started.";
    case CellFailure::ServiceFailed:
        return "No cell: the modem service failed to answer.";
    case CellFailure::NotAllowed:
        return "No cell: location access is not allowed. Ask the administrator to allow this user the "
               "modem's location (polkit action org.freedesktop.ModemManager1.Location), then try again.";
    case CellFailure::NoNetwork:
        return "No cell: no network (no SIM card, no coverage, or the modem is switched off).";
    case CellFailure::NoAnswer:
        return "No cell: the modem gave no answer within 5 seconds.";
    case CellFailure::None:
        break;
    }
    return "No cell: the radio layer answered without a cell.";
}

void MainForm::TellNoCell(CellFailure why, const QString& before)
{
    const QString text = NoCellText(why);
    // The same line goes to stderr in the local 8-bit encoding, and to a message box, after
    // `before` on its own line when one is given.
    std::fprintf(stderr, "ormelin: %s\n", text.toLocal8Bit().constData());
    ShowMessage(before.isEmpty() ? text : before + "\n" + text);
}

std::string MainForm::AskCell(CellFailure& why)
{
    return WaitResponsive([&why] { return QueryCellIdWithReason(why); }); // the window repaints meanwhile
}

void MainForm::CellIdAction()
{
    // It starts at None, so a query that names no reason gets NoCellText's fallback line.
    CellFailure why = CellFailure::None;
    const std::string answer = AskCell(why);
    // The cue comes after the query and before anything on the screen changes.
    PlayCue("beep.WAV");
    // The answer becomes the label's text first, and the cell is read back from the label, so the
    // value checked and looked up is exactly what is on show. Both notes are cleared before the
    // store is read, so a failed read never leaves the previous cell's notes beside the new cell.
    m_cellIdLabel->setText(QString::fromStdString(answer));
    SetCellNote({});
    SetPhotoNote({});

    const std::string cell = Cell();
    if (IsNoCell(cell)) {
        ShowNoPhoto();
        TellNoCell(why); // why, in one line, here and on stderr
        return;
    }
    const Store store = ProgramStore();
    const Valued<CellView> view = store.ViewCell(cell);
    if (!StoreDone(store, view.Status)) {
        ShowNoPhoto(); // never leave the photo of another cell on show
        return;
    }
    SetCellNote(view.Value.CellNote);
    // The photo note is set only when there is a photo; with none, its box stays empty from the
    // clearing above.
    if (!view.Value.Photo.empty()) {
        SetPhotoNote(view.Value.PhotoNote);
        ShowPhoto(view.Value.Photo);
    } else {
        ShowNoPhoto();
    }
}

void MainForm::StoreChangedElsewhere()
{
    LoadSettings();
    // The boxes' modified flags tell which ones the user typed into. false marks this as a sync
    // merge rather than another screen, so only the notes are taken.
    ShowStoredNotes(m_cellNoteBox->isModified(), m_photoNoteBox->document()->isModified(), false);
}
