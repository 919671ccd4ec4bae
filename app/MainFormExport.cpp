// SPDX-License-Identifier: GPL-3.0-or-later
// Export places: every cell of the store, with its notes, photos and position from the cell
// database, to a GPX, GeoJSON or CSV file the user names (places/PlaceExport.h).
#include "app/MainForm.h"

#include "paths/AppPaths.h"
#include "places/PlaceExport.h"
#include "screens/BusyWork.h"
#include "screens/Dialogs.h"
#include "screens/Guarded.h"

#include <QFile>
#include <array>

void MainForm::ExportPlaces()
{
    // These are in the same order as the filters below, so the dialog's filter index picks the
    // format. Any index other than 1 or 2 gives index 0, GPX.
    static constexpr std::array kFormats = { ExportFormat::Gpx, ExportFormat::GeoJson, ExportFormat::Csv };
    const QStringList filters = { QStringLiteral("GPX (*.gpx)"), QStringLiteral("GeoJSON (*.geojson)"),
        QStringLiteral("CSV (*.csv)") };
    const std::optional<SaveChoice> choice = PickSaveFile(tr("Export places"), filters);
    if (!choice)
        return;
    // The file's own extension names the format; else the filter chosen in the dialog.
    ExportFormat format
        = kFormats[choice->filter > 0 && choice->filter < int(kFormats.size()) ? choice->filter : 0];
    // A matching extension overrides the filter: "trip.csv" saved under the GPX filter is written
    // as CSV.
    for (const ExportFormat f : kFormats) {
        if (choice->path.endsWith(QLatin1String(ExportExtension(f)), Qt::CaseInsensitive))
            format = f;
    }
    // encodeName turns the chosen path into the file system's byte encoding for the std::string
    // writer.
    const std::string path = QFile::encodeName(choice->path).toStdString();

    QString report;
    // Only this lambda sets report, and the message after it is shown only when it did.
    Guarded([&] {
        BusyCursor busy;
        const PositionSource positions = OpenPositionSource(CellDatabasePath());
        // With no position source, nothing is read or written.
        if (!positions) {
            report = QString::fromStdString(positions.Error) + tr("\nNothing exported.");
            return;
        }
        const PlaceExport made = MakeExport(format, ReadPlaces(StorePath(), positions.Lookup));
        const FileResult written = WriteExportFile(path, made.Text);
        if (!written) {
            report = tr("Could not write %1: %2\nNothing exported.")
                         .arg(choice->path, QString::fromStdString(written.Reason));
            return;
        }
        report = tr("Exported %L1 %2 to %3.")
                     .arg(made.Written)
                     .arg(made.Written == 1 ? tr("place") : tr("places"), choice->path);
        // Cells without a known position are counted, not written. The note that no cell database
        // is loaded is added only when such cells exist.
        if (made.LeftOut > 0) {
            report += tr("\n%L1 %2 without a known position left out.")
                          .arg(made.LeftOut)
                          .arg(made.LeftOut == 1 ? tr("cell") : tr("cells"));
            if (positions.Missing)
                report += tr("\nNo cell database is loaded.");
        }
    });
    if (!report.isEmpty())
        ShowMessage(report);
}
