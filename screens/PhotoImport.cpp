#include "screens/PhotoImport.h"

#include "exif/Exif.h"
#include "exif/TagBlock.h"
#include "files/FileName.h"
#include "files/NewFile.h"
#include "store/CellStore.h"
#include "store/IniFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <filesystem>
#include <optional>

namespace {
using Clock = std::chrono::steady_clock;

// Adds the time since `start` to `sum` (when there is one) and restarts the clock.
void Lap(int64_t* sum, Clock::time_point& start)
{
    const Clock::time_point now = Clock::now();
    if (sum)
        *sum += std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
    start = now;
}

void WriteNoteIfChanged(
    TIniFile& ini, const std::string& cell, const std::string& key, const std::string& note)
{
    if (ReadNote(ini, cell, key) != note)
        WriteNote(ini, cell, key, note);
}

// `ini` is the store's model: every write saves the whole file, so the model stays what a fresh
// read of the file would give, and one model serves a whole run.
ImportOutcome ImportTimed(TIniFile& ini, const std::string& storeFolder, const TagFields& tag,
    const std::string& source, ImportTimes* times)
{
    // The cell becomes a section name and part of a file name: only a real CellId may.
    if (!IsValidCellId(tag.Cell))
        return ImportOutcome::BadCell;
    Clock::time_point clock = Clock::now();
    std::error_code ignored;
    std::filesystem::create_directories(storeFolder, ignored);
    PhotoReservation reserved = ReservePhotoPath(storeFolder, tag.Cell, LowerExtension(source));
    if (!reserved)
        return reserved.Error == 0 ? ImportOutcome::NoName : ImportOutcome::CopyFailed;
    const std::string copy = reserved.Path;

    const std::optional<std::string> key = ClaimPhotoKey(ini, tag.Cell, copy);
    Lap(times ? &times->store : nullptr, clock);
    if (!key) {
        DiscardReservation(reserved);
        return ImportOutcome::CellFull;
    }

    if (!CopyRegularFile(source, reserved.File.get())) {
        DiscardReservation(reserved); // only the file reserved above: never another one
        return ImportOutcome::CopyFailed;
    }
    Lap(times ? &times->copy : nullptr, clock);

    try {
        ini.WriteText(tag.Cell, *key, copy);
    } catch (...) {
        DiscardReservation(reserved); // not recorded: leave no stray copy behind
        throw;
    }
    reserved.File.reset();
    // Each write rewrites the whole file: a note that is already stored as it is (the cell note
    // of the cell's earlier photos, an empty note of a new photo) is not written again.
    WriteNoteIfChanged(ini, tag.Cell, std::string(kCellNoteKey), tag.CellNote);
    WriteNoteIfChanged(ini, tag.Cell, PhotoNoteKey(*key), tag.PhotoNote);
    Lap(times ? &times->rewrite : nullptr, clock);
    return ImportOutcome::Imported;
}
} // namespace

bool IsJpegName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return false;
    QString ext = name.mid(dot);
    for (QChar& c : ext)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() - u'A' + u'a');
    return ext == QStringLiteral(".jpg") || ext == QStringLiteral(".jpeg");
}

std::vector<QString> ScanFolder(const QString& folder, const std::function<void()>& between)
{
    std::vector<QString> names;
    // Regular files only (links to them included): a FIFO, a socket or a device named x.jpg is
    // no photo, and opening a FIFO would wait for a writer forever.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        if (between)
            between();
        const QFileInfo entry = it.nextFileInfo();
        if (!IsRegularFile(QFile::encodeName(entry.filePath()).toStdString()))
            continue;
        if (IsJpegName(entry.fileName()))
            names.push_back(entry.fileName());
    }
    return names;
}

ImportOutcome ImportPhoto(const std::string& storePath, const std::string& storeDir, const TagFields& tag,
    const std::string& source)
{
    TIniFile ini(storePath);
    return ImportTimed(ini, storeDir, tag, source, nullptr);
}

ImportSummary ImportFolder(const QString& folder, const std::string& storePath, const std::string& storeDir,
    const std::function<void()>& between, ImportTimes* times)
{
    QString base = folder;
    if (!base.endsWith(u'/'))
        base += u'/';
    Clock::time_point clock = Clock::now();
    const std::vector<QString> names = ScanFolder(base, between);
    Lap(times ? &times->scan : nullptr, clock);

    ImportSummary summary;
    std::optional<TIniFile> ini;
    TExif exif;
    for (const QString& name : names) {
        const std::string source = (base + name).toStdString();
        exif.ReadExif(source);
        const std::optional<TagFields> tag
            = exif.Valid ? ParseTagBlock(exif.ImageDescription) : std::optional<TagFields>();
        Lap(times ? &times->exif : nullptr, clock);
        if (!tag)
            continue;
        try {
            // Read the store once, at the first tagged photo: a folder without any leaves it alone.
            if (!ini) {
                ini.emplace(storePath);
                Lap(times ? &times->store : nullptr, clock);
            }
            if (ImportTimed(*ini, storeDir, *tag, source, times) == ImportOutcome::Imported)
                ++summary.imported;
            else
                ++summary.refused;
        } catch (const IniError& e) {
            summary.error = e.what();
            if (!e.path().empty() && summary.error.find(e.path()) == std::string::npos)
                summary.error += " (" + e.path() + ")";
            break;
        }
        clock = Clock::now();
    }
    return summary;
}
