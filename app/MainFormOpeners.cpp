// The four screens opened from the menus. Each is built, shown modally and destroyed by its
// handler; the main screen is then brought back to the front (BringToFront).
#include "app/MainForm.h"

#include "media/CuePlayer.h"
#include "screens/AboutForm.h"
#include "screens/BrowseForm.h"
#include "screens/FormKit.h"
#include "screens/SettingsForm.h"
#include "screens/SlideShowForm.h"

#include <QPlainTextEdit>
#include <QTimer>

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
