// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/CellPositions.h"

#include "paths/AppPaths.h"
#include "places/CellDatabase.h"
#include "places/CellDatabaseLoad.h"
#include "screens/BusyWork.h"
#include "screens/Dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QProgressDialog>
#include <atomic>
#include <exception>

namespace {
// Both entry points return at once while this is set. This covers a second load asked for from
// inside the live event loop of a running one.
bool g_loading = false;
// Progress is scaled to 0..1000 so that large 64-bit counts fit the dialog's int range.
constexpr int kSteps = 1000;
} // namespace

QString GeoUri(const CellPosition& position)
{
    // QString::number ignores the locale, so the decimal point is always ".". For example,
    // latitude 52.5 becomes "52.500000".
    QString uri = QStringLiteral("geo:") + QString::number(position.latitude, 'f', 6) + u','
        + QString::number(position.longitude, 'f', 6);
    // A range of zero or less leaves out the ";u=" part.
    if (position.rangeMeters > 0)
        uri += QStringLiteral(";u=") + QString::number(position.rangeMeters);
    return uri;
}

void LoadCellPositions()
{
    if (g_loading)
        return;
    const std::optional<QString> file
        = PickFile(QCoreApplication::translate("CellPositions", "Load cell positions"),
            QCoreApplication::translate(
                "CellPositions", "Cell database CSV (*.csv *.csv.gz)|*.csv;*.csv.gz;*.CSV;*.gz|All files|*"));
    if (file)
        LoadCellPositionsFrom(*file);
}

void LoadCellPositionsFrom(const QString& csv)
{
    if (g_loading)
        return;
    g_loading = true;
    // The file name is turned into the platform's 8-bit encoding for the loader.
    const std::string input = QFile::encodeName(csv).toStdString();
    const std::string database = CellDatabasePath(true);

    // The worker's progress callback writes these values and the tick on the main thread reads
    // them, hence atomics.
    std::atomic<std::uint64_t> done { 0 }, total { 0 };
    std::atomic<bool> cancel { false };
    CellLoadResult result;

    QProgressDialog progress(QCoreApplication::translate("CellPositions", "Loading cell positions\u2026"),
        QCoreApplication::translate("CellPositions", "Cancel"), 0, kSteps, QApplication::activeWindow());
    progress.setObjectName(QStringLiteral("CellLoadProgress"));
    progress.setWindowTitle(QCoreApplication::translate("CellPositions", "Load cell positions"));
    progress.setWindowModality(Qt::ApplicationModal);
    // Without these two settings, reaching the maximum would hide or reset the dialog before the
    // load has really ended.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(0);
    progress.setValue(0);
    progress.show(); // at once: it also holds the other windows' input back while the load runs
    // Cancel hides the dialog; it comes back until the load has stopped, so the windows behind it
    // take no input meanwhile.
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] {
        cancel = true;
        progress.setCancelButton(nullptr);
        progress.setLabelText(QCoreApplication::translate("CellPositions", "Cancelling\u2026"));
        progress.show();
    });

    RunWithLiveScreen(
        [&] {
            try {
                // Returning false from the callback after Cancel asks the loader to stop.
                result = LoadCellDatabase(input, database, [&](std::uint64_t d, std::uint64_t t) {
                    done = d;
                    total = t;
                    return !cancel;
                });
            } catch (const std::exception& e) {
                // Any partial result is dropped; only the error text, prefixed with the input
                // path, is reported below.
                result = CellLoadResult {};
                result.error = input + ": " + e.what();
            }
        },
        [&] {
            // `total` is read once. The t > 0 test avoids a division by zero before the total is
            // known, and done is clamped to t. For example, done 300 of 1200 gives 300*1000/1200 =
            // 250.
            const std::uint64_t t = total;
            if (t > 0 && !cancel)
                progress.setValue(int(std::min<std::uint64_t>(done, t) * kSteps / t));
        });
    // The dialog is hidden before any message box appears.
    progress.hide();
    g_loading = false;

    // A cancelled load ends silently.
    if (result.cancelled)
        return;
    if (!result.ok) {
        ShowMessage(QCoreApplication::translate("CellPositions", "Cell positions not loaded:\n")
            + QString::fromStdString(result.error)
            + QCoreApplication::translate("CellPositions", "\nThe positions loaded before are kept."));
        return;
    }
    ShowMessage(QCoreApplication::translate(
        "CellPositions", "Loaded %L1 rows: the positions of %L2 cells.\n%L3 bad lines skipped.")
                    .arg(result.rowsLoaded)
                    .arg(result.cells)
                    .arg(result.badLines));
}
