// The edits of the browse screen: photo note, cell note, edit, delete photo, delete cell,
// and the import of tagged photos.
#include "screens/BrowseForm.h"

#include "exif/TagBlock.h"
#include "paths/AppPaths.h"
#include "media/CuePlayer.h"
#include "media/Launcher.h"
#include "screens/Dialogs.h"
#include "screens/FormKit.h"
#include "screens/InputForm.h"
#include "screens/PhotoImport.h"
#include "screens/PreviewBox.h"
#include "store/CellStore.h"
#include "store/IniFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <cstring>

namespace {
constexpr int CellMemoUp = 3;
constexpr int PumpEveryMs = 15;

// A photo file that could not be deleted, told to the user by name (and why, when known).
void TellNotDeleted(const std::string& path, int error)
{
    QString text = QStringLiteral("Unable delete photo\n") + Q(path);
    if (error != 0)
        text += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    ShowMessage(text);
}
} // namespace

void BrowseForm::RecordPhotoNote()
{
    if (m_busy)
        return;
    const std::optional<QString> entry = SelectedEntry();
    if (!entry || entry->isEmpty())
        return;
    if (m_currentPhoto.empty()) {
        ShowMessage(QStringLiteral("No current image"));
        return;
    }
    const QString note = m_photoNote->toPlainText();
    if (note.isEmpty()) {
        ShowMessage(QStringLiteral("No current Note"));
        return;
    }
    const std::string cell = U8(CellOfEntry(*entry));
    Guarded([&] {
        TIniFile ini(StorePath());
        const std::optional<std::string> key = LookupPhotoKey(ini, cell, m_currentPhoto);
        if (!key)
            return;
        WritePhotoNote(ini, cell, *key, U8(note));
        PlayCue("notainserita.WAV");
        const TagWriteResult tag
            = WriteTagBlock(U8(NoteOfEntry(*entry)), U8(note), cell, m_currentPhoto, m_currentPhoto);
        QString text = QStringLiteral("Updated note about this image!");
        if (tag)
            text += QStringLiteral("- and data in exif fields");
        else if (tag.Outcome == TagOutcome::Failed)
            text += "\n" + Q(tag.FailureText());
        ShowMessage(text);
    });
}

void BrowseForm::NewCellNote()
{
    if (m_busy || !SelectedEntry())
        return;
    QString text;
    {
        InputForm input(this);
        input.SetPrompt(QStringLiteral("Input new note for this cell"));
        input.exec();
        text = input.Text();
    }
    m_cellMemo->setImageIndex(CellMemoUp);
    if (TrimControls(text).isEmpty())
        return;
    const std::optional<QString> entry = SelectedEntry();
    if (!entry || entry->isEmpty())
        return;
    const std::string cell = U8(CellOfEntry(*entry));
    const bool written = Guarded([&] {
        TIniFile ini(StorePath());
        ResetView();
        WriteCellNote(ini, cell, U8(text));
    });
    RefillCellList();
    if (!written)
        return;
    PlayCue("notainserita.WAV");
    ShowMessage(QStringLiteral("Updated Note on CellId ") + Q(cell));
}

void BrowseForm::EditPhoto()
{
    if (m_busy)
        return;
    if (m_currentPhoto.empty()) {
        ShowMessage(QStringLiteral("No current image to edit"));
        return;
    }
    if (!LaunchFile(m_currentPhoto))
        ShowMessage(QStringLiteral("Problem launching file"));
}

void BrowseForm::DeletePhoto()
{
    if (m_busy)
        return;
    if (m_currentPhoto.empty()) {
        ShowMessage(QStringLiteral("No current image !"));
        return;
    }
    if (m_browseCell.empty())
        return;
    if (!AskYesNo(QStringLiteral("Are you sure ?")))
        return;
    Guarded([this] {
        const std::string store = StorePath();
        const std::string cell = m_browseCell;
        {
            TIniFile ini(store);
            const RemovedPhoto removed = RemoveCellPhoto(ini, cell, m_currentPhoto);
            if (removed.Outcome == PhotoRemoval::NoEntry) {
                ShowMessage(QStringLiteral("Unable delete photo"));
                return;
            }
            if (removed.Outcome == PhotoRemoval::NotDeleted) {
                TellNotDeleted(m_currentPhoto, removed.Error);
                return;
            }
        }
        const std::string next = NextPhotoKey(store, cell, "");
        TIniFile ini(store);
        m_currentPhoto = next.empty() ? std::string() : ini.ReadText(cell, next, "");
        if (!m_currentPhoto.empty()) {
            m_photoNote->setPlainText(Q(ReadPhotoNote(ini, cell, next)));
            {
                BusyCursor wait;
                m_decoder.LoadFile(Q(m_currentPhoto));
                m_preview->update();
            }
            UpdateTagLamp();
        } else {
            m_preview->update();
        }
        ShowMessage(QStringLiteral("Photo deleted !"));
    });
}

void BrowseForm::DeleteCell()
{
    if (m_busy)
        return;
    const std::optional<QString> entry = SelectedEntry();
    if (!entry || entry->isEmpty())
        return;
    const std::string cell = U8(CellOfEntry(*entry));
    if (cell.empty()) {
        ShowMessage(QStringLiteral("No active cell. Try push CellId button"));
        return;
    }
    if (!AskYesNo(QStringLiteral("All data for this cell will be erased ? Are you sure ?")))
        return;
    Guarded([&] {
        const ErasedCell erased = EraseCell(StorePath(), cell);
        if (!erased.Erased) {
            TellNotDeleted(erased.Undeleted, erased.Error); // the cell keeps what is left of it
            return;
        }
        m_photoNote->clear();
        m_currentPhoto.clear();
        m_browseCell.clear();
        m_preview->update();
        m_lamp->setImageIndex(0);
        ShowMessage(QStringLiteral("Cell Section Id ") + Q(cell) + QStringLiteral(" erased"));
        RefillCellList();
    });
}

void BrowseForm::ImportPhotos()
{
    if (m_busy || !SelectedEntry())
        return;
    const std::optional<QString> chosen = PickFolder(this, QString());
    if (!chosen)
        return;
    QString folder = *chosen;
    if (!folder.endsWith(u'/'))
        folder += u'/';

    // The scan lets the screen repaint and answer between entries; every action of the
    // screen waits for the import to end.
    struct Busy {
        bool& flag;
        explicit Busy(bool& f)
            : flag(f)
        {
            flag = true;
        }
        ~Busy() { flag = false; }
    };
    std::optional<Busy> busy(std::in_place, m_busy);
    QElapsedTimer sincePump;
    sincePump.start();
    const auto pump = [&sincePump] {
        if (sincePump.elapsed() >= PumpEveryMs) {
            QCoreApplication::processEvents();
            sincePump.restart();
        }
    };
    const ImportSummary summary = ImportFolder(folder, StorePath(), m_storeDir, pump);
    busy.reset();

    QString text = QString::number(summary.imported) + QStringLiteral(" files imported");
    if (summary.refused > 0)
        text += QStringLiteral("\n%1 tagged files not imported").arg(summary.refused);
    if (!summary.error.empty())
        text += QStringLiteral("\n") + Q(summary.error);
    ShowMessage(text);
}
