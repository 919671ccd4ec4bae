// SPDX-License-Identifier: GPL-3.0-or-later
// The edits of the browse screen: photo note, cell note, edit, delete photo, delete cell,
// and the import of tagged photos.
#include "screens/BrowseForm.h"

#include "exif/PhotoTag.h"
#include "exif/ShareCopy.h"
#include "media/CuePlayer.h"
#include "paths/AppPaths.h"
#include "places/PlaceBook.h"
#include "screens/BusyWork.h"
#include "screens/Dialogs.h"
#include "screens/FolderImport.h"
#include "screens/Guarded.h"
#include "screens/InputForm.h"
#include "screens/PhotoActions.h"
#include "screens/PreviewBox.h"
#include "screens/StoreMessages.h"
#include "screens/TextBoxes.h"
#include "store/CellStore.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLocale>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <utility>

// Stops without a word when no cell can be taken from the list: the screen is busy, nothing is
// selected, or the selection is a place heading. The cell note sent along with the photo note is
// the one shown in the selected list entry, after its '|', so an entry without a '|' sends an
// empty cell note.
void BrowseForm::RecordPhotoNote()
{
    const std::optional<std::string> cell = SelectedCell();
    if (!cell)
        return;
    if (m_currentPhoto.empty()) {
        ShowMessage(tr("No current image"));
        return;
    }
    const QString note = m_photoNote->toPlainText();
    if (note.isEmpty()) {
        ShowMessage(tr("No current Note"));
        return;
    }
    const QString cellNote = NoteOfEntry(SelectedEntry().value_or(QString()));
    Store store = ProgramStore();
    const NotesRecord written
        = store.WriteNotes({ *cell, m_currentPhoto, cellNote.toStdString(), note.toStdString() }, {});
    // The cue and the message come only when the store reports success and says the note was
    // recorded; a failed status is left to StoreDone, which is given it here.
    if (!StoreDone(store, written.Status) || !written.Recorded)
        return;
    PlayCue("notainserita.WAV");
    const TagWriteResult& tag = written.Tag;
    QString text = tr("Updated note about this image!");
    // A successful tag write adds a short confirmation. Among the other outcomes only Failed adds
    // its failure text, so any remaining outcome adds nothing. The notes text is added whenever
    // the notes were altered, whatever the tag outcome.
    if (tag)
        text += tr("- and data in exif fields");
    else if (tag.Outcome == TagOutcome::Failed)
        text += "\n" + QString::fromStdString(tag.FailureText());
    if (tag.NotesAltered)
        text += "\n" + QString::fromStdString(tag.NotesText());
    ShowMessage(text);
}

void BrowseForm::NewCellNote()
{
    if (m_busy || !SelectedEntry())
        return;
    QString text;
    {
        // The input form sits in its own block, so it is destroyed before the store is touched.
        InputForm input(this);
        input.SetPrompt(tr("Input new note for this cell"));
        input.exec();
        text = input.Text();
    }
    // The cell note button goes back to its plain face whatever was typed, even when the input is
    // dropped below.
    m_cellMemo->setImageIndex(ButtonFace::CellMemo);
    // An empty input, or one made only of what TrimControls removes, counts as cancelled, and
    // nothing is written.
    if (TrimControls(text).isEmpty())
        return;
    const std::optional<std::string> selected = SelectedCell();
    if (!selected)
        return;
    const std::string& cell = *selected;
    Store store = ProgramStore();
    // The notes are read first. Only when they are readable is the view cleared and the cell note
    // written. Otherwise the read's own status goes to StoreDone, so its failure is the one
    // reported.
    const Valued<StoredNotes> readable = store.ReadNotes(cell, {});
    if (readable)
        ResetView();
    const bool written
        = StoreDone(store, readable ? store.WriteCellNote(cell, text.toStdString()) : readable.Status);
    // The list is refilled even after a failure. The refill leaves no entry selected.
    RefillCellList();
    if (!written)
        return;
    PlayCue("notainserita.WAV");
    ShowMessage(tr("Updated Note on CellId ") + QString::fromStdString(cell));
}

void BrowseForm::EditPhoto()
{
    if (m_busy)
        return;
    // Passes the path of the photo on show, which is empty when none is.
    EditPhotoFile(m_currentPhoto);
}

void BrowseForm::DeletePhoto()
{
    if (m_busy)
        return;
    if (m_currentPhoto.empty()) {
        ShowMessage(tr("No current image !"));
        return;
    }
    // m_browseCell is set only by NextPhoto, so a photo can be deleted only while a cell is being
    // browsed.
    if (m_browseCell.empty())
        return;
    RemovePhotoAsked(
        m_browseCell, m_currentPhoto, NotDeletedWording::UnableDelete, [this](const PhotoOnShow& next) {
            m_currentPhoto = next.Path;
            // When the cell has no photo left, only the preview is repainted. The note box and the
            // lamp keep what they showed.
            if (m_currentPhoto.empty()) {
                m_preview->update(); // the note box and the lamp keep what they showed
                return;
            }
            m_photoNote->setPlainText(QString::fromStdString(next.Note));
            {
                // The busy cursor lasts only while the next photo is decoded and the preview
                // repainted.
                BusyCursor wait;
                m_decoder.LoadFile(QString::fromStdString(m_currentPhoto));
                m_preview->update();
            }
            UpdateTagLamp();
        });
}

void BrowseForm::DeleteCell()
{
    const std::optional<std::string> cell = SelectedCell();
    if (!cell)
        return;
    // The first callback empties the photo view and turns the lamp off. The second refills the
    // cell list.
    EraseCellAsked(
        *cell, NotDeletedWording::UnableDelete,
        [this] {
            m_photoNote->clear();
            m_currentPhoto.clear();
            m_browseCell.clear();
            m_preview->update();
            m_lamp->setImageIndex(LampFace::Off);
        },
        [this] { RefillCellList(); });
}

void BrowseForm::AddCellToPlace()
{
    const std::optional<std::string> selected = SelectedCell();
    if (!selected)
        return;
    const std::string& cell = *selected;
    std::string name;
    {
        InputForm input(this);
        input.SetPrompt(tr("Name of the place"));
        input.exec();
        // The name is trimmed of surrounding blanks. An empty name counts as cancelled.
        name = input.Text().trimmed().toStdString();
    }
    if (name.empty())
        return;
    // PlaceNameProblem gives an empty string for an acceptable name; otherwise its text is shown
    // with the name quoted.
    if (const std::string problem = PlaceNameProblem(name); !problem.empty()) {
        ShowMessage(tr("\"%1\" cannot name a place: %2")
                        .arg(QString::fromStdString(name), QString::fromStdString(problem)));
        return;
    }
    // The list is refilled only when Guarded reports that the work succeeded.
    if (Guarded([&] { AddPlaceCells(DataDir(), name, { cell }); }))
        RefillCellList();
}

void BrowseForm::RemoveCellFromPlace()
{
    const std::optional<std::string> selected = SelectedCell();
    if (!selected)
        return;
    const std::string& cell = *selected;
    // Reads the place book, finds the place that holds the cell and removes the cell from that
    // place by name. The list is refilled only on that path.
    Guarded([&] {
        const std::vector<NamedPlace> places = ReadPlaceBook(DataDir());
        const NamedPlace* place = PlaceOfCell(places, cell);
        if (!place) {
            ShowMessage(tr("This cell belongs to no place."));
            return;
        }
        RemovePlaceCells(DataDir(), place->Name, { cell });
        RefillCellList();
    });
}

namespace {
// The import's report: the count imported, then each kind of file skipped, with how many.
QString ImportReport(const ImportSummary& summary)
{
    // Only kinds with a count above zero get a line. For example, 4 imported, 2 untagged and no
    // error give "4 files imported" followed by "2 skipped: without an Ormelin tag".
    QString text = QString::number(summary.imported) + QStringLiteral(" files imported");
    const std::pair<int, const char*> skipped[] = {
        { summary.alreadyStored, "already in the store" },
        { summary.untagged, "without an Ormelin tag" },
        { summary.badCell, "tagged with no valid cell" },
        { summary.noName, "no free photo name left for the cell" },
        { summary.cellFull, "the cell holds 3999 photos" },
        { summary.copyFailed, "could not be copied into the store folder" },
    };
    for (const auto& [count, why] : skipped)
        if (count > 0)
            text += QStringLiteral("\n%1 skipped: %2").arg(count).arg(QLatin1String(why));
    if (!summary.error.empty())
        text += QStringLiteral("\n") + QString::fromStdString(summary.error);
    return text;
}
} // namespace

// Works with no cell selected: on an empty store (a new phone, a lost store) there is none.
void BrowseForm::ImportPhotos()
{
    if (m_busy)
        return;
    // No value means the folder choice was cancelled.
    const std::optional<QString> chosen = PickFolder(this, QString());
    if (!chosen)
        return;
    const QString& folder = *chosen; // the import adds the folder's '/'

    // The windows repaint and answer while the import runs; every action of the screen waits
    // for it to end.
    struct Busy {
        // Sets m_busy for as long as the object lives, and clears it in the destructor, so the
        // flag also falls back if ImportChosenFolder throws.
        bool& flag;
        explicit Busy(bool& f)
            : flag(f)
        {
            flag = true;
        }
        ~Busy() { flag = false; }
    };
    std::optional<Busy> busy(std::in_place, m_busy);
    const ImportSummary summary = ImportChosenFolder(folder, StorePath(), m_storeDir);
    // Busy is ended here, before the list is refilled, because SelectedCell and the other actions
    // give nothing while m_busy is set.
    busy.reset();

    // The new cells are listed at once; the cell chosen before stays chosen, with its photo on show.
    const std::optional<QString> before = SelectedEntry();
    RefillCellList();
    if (before) {
        const QString cell = CellOfEntry(*before);
        for (int i = 0; i < m_cells->count(); ++i) {
            if (CellOfEntry(m_cells->itemData(i).toString()) == cell) {
                // Signals are blocked so that OnCellChanged does not run and clear the photo on
                // show. UpdateMapItem is therefore called by hand.
                const QSignalBlocker quiet(m_cells);
                m_cells->setCurrentIndex(i);
                UpdateMapItem();
                break;
            }
        }
    }
    ShowMessage(ImportReport(summary));
}

void BrowseForm::ShareCopy()
{
    if (m_busy)
        return;
    if (m_currentPhoto.empty()) {
        ShowMessage(tr("No current image !"));
        return;
    }
    const std::optional<QString> chosen = PickFolder(this, QString());
    if (!chosen)
        return;
    // An empty folder choice is taken as "/".
    const std::string folder = CanonicalFolder(chosen->isEmpty() ? "/" : chosen->toStdString());
    // The store's names carry the cell: the copy gets a name of its own, the first one free.
    ShareCopyResult result;
    std::string target;
    {
        BusyCursor wait;
        // target is filled with the path the copy was written to.
        result = WriteShareCopyInFolder(m_currentPhoto, folder, target);
    }
    // On failure, Reason gives the cause.
    if (result)
        ShowMessage(tr("Share copy saved as ") + QString::fromStdString(target));
    else
        ShowMessage(tr("No share copy made: ") + QString::fromStdString(result.Reason));
}
