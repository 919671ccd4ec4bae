// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The offline cell positions in the program: loading a cell database CSV with a progress
// dialog, and the map link of a position.
#include <QString>

struct CellPosition;
class QWidget;

// "geo:LAT,LON;u=RANGE" (RFC 5870): degrees with six decimals and "." whatever the locale, the
// uncertainty in whole metres (left out when the database gives none).
QString GeoUri(const CellPosition& position);

// Asks for a cell database CSV (plain or .gz) with the file chooser, then loads it as
// LoadCellPositionsFrom does. Nothing happens when the chooser is cancelled, or while another
// load runs.
void LoadCellPositions();
// Loads `csv` into CellDatabasePath() on a worker thread while a progress dialog with a Cancel
// button is shown (the windows keep painting, their input is held back). Ends with a message box: the rows
// loaded and the bad lines skipped, or why nothing was loaded (the positions loaded before are kept). A
// cancelled load keeps the old positions and shows no message.
void LoadCellPositionsFrom(const QString& csv);
