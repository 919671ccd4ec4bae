// SPDX-License-Identifier: GPL-3.0-or-later
// The screens opened from the menus. Each is built, shown modally and destroyed by its
// handler; the main screen is then brought back to the front (BringToFront).
#include "app/MainForm.h"

#include "cell/CellTowerReader.h"
#include "media/CuePlayer.h"
#include "paths/AppPaths.h"
#include "places/PlaceBook.h"
#include "screens/AboutForm.h"
#include "screens/BrowseForm.h"
#include "screens/Dialogs.h"
#include "screens/FormLayout.h"
#include "screens/InputForm.h"
#include "screens/LearnPlaceForm.h"
#include "screens/SettingsForm.h"
#include "screens/SlideShowForm.h"
#include "text/Utf8.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

void MainForm::OpenAbout()
{
    {
        AboutForm about(this);
        QPlainTextEdit* help = about.HelpBox();
        help->setPlainText(windowTitle() + QStringLiteral("\r\n") + help->toPlainText());
        about.exec();
    }
    BringToFront(this);
}

// The screens below can change the store (the slide show drops the entries of missing photos):
// once they close, the main screen shows what the store holds (ShowStoreAfter).

void MainForm::OpenSettings()
{
    ShowStoreAfter([this] {
        SettingsForm settings(&m_settings, this);
        settings.ShowSettings(m_settings);
        settings.exec();
    });
    BringToFront(this);
}

void MainForm::OpenSlideShow()
{
    ShowStoreAfter([this] {
        SlideShowForm show(this);
        show.exec();
        show.SlideTimer()->stop();
    });
    BringToFront(this);
}

void MainForm::ShowPhotosOf(const std::string& place, const std::string& cell)
{
    std::string title = cell;
    std::vector<std::string> cells { cell };
    if (!place.empty()) {
        std::vector<NamedPlace> places;
        try {
            places = ReadPlaceBook(DataDir());
        } catch (const std::runtime_error& e) { // places.ini cannot be read
            ShowMessage(QString::fromStdString(e.what()));
            return;
        }
        const auto named = std::find_if(places.begin(), places.end(),
            [&](const NamedPlace& p) { return AsciiLower(p.Name) == AsciiLower(place); });
        if (named == places.end()) {
            ShowMessage(tr("There is no place named \"%1\".").arg(QString::fromStdString(place)));
            return;
        }
        title = named->Name;
        cells = named->Cells;
    }
    if (auto* open = qobject_cast<SlideShowForm*>(QApplication::activeModalWidget())) {
        open->ShowPhotosOf(title, std::move(cells));
        return;
    }
    ShowStoreAfter([&] {
        SlideShowForm show(this);
        show.ShowPhotosOf(title, std::move(cells));
        show.exec();
        show.SlideTimer()->stop();
    });
    BringToFront(this);
}

void MainForm::OpenBrowse()
{
    ShowStoreAfter([this] {
        BrowseForm browse(this);
        browse.SetStoreDir(m_settings.StoreDir);
        browse.RefillCellList();
        PlayCue("clack.WAV");
        browse.exec();
    });
    BringToFront(this);
}

// "Learn this place": a name (a new place, or one to add cells to), then the serving cell is
// followed while the user stays, and the cells that stayed are added to the place.
void MainForm::LearnPlace()
{
    std::string name;
    {
        InputForm input(this);
        input.SetPrompt(tr("Name of this place"));
        input.exec();
        name = input.Text().trimmed().toStdString();
    }
    BringToFront(this);
    if (name.empty())
        return;
    if (const std::string problem = PlaceNameProblem(name); !problem.empty()) {
        ShowMessage(tr("\"%1\" cannot name a place: %2")
                        .arg(QString::fromStdString(name), QString::fromStdString(problem)));
        return;
    }
    {
        // The neighbouring cells the modem reports are learned too, as the serving cells are.
        const auto look = [] {
            LearnPlaceForm::CellSighting seen;
            CellFailure why = CellFailure::None;
            seen.Cell = QueryCellWithNeighbours(seen.Neighbours, why);
            return seen;
        };
        LearnPlaceForm learn(DataDir(), name, look, m_learnSeconds, m_learnIntervalMs, this);
        learn.exec();
    }
    BringToFront(this);
}
