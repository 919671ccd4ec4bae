// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Startup.h"

#include "app/MainForm.h"
#include "app/SingleInstance.h"
#include "app/StoreSync.h"
#include "media/CameraBridge.h"
#include "paths/AppPaths.h"
#include "screens/Dialogs.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <cstdlib>
#include <memory>

void LoadTranslations()
{
    const QLocale locale;
    // Qt's own texts (Yes, No, Cancel, the file dialog): the qtbase catalogue of the system's Qt.
    auto* qt = new QTranslator(qApp);
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    auto* own = new QTranslator(qApp);
    if (own->load(locale, QStringLiteral("ormelin"), QStringLiteral("_"),
            QString::fromStdString(TranslationsDir())))
        QCoreApplication::installTranslator(own);
    else
        delete own;
}

// The app's own icon at the sizes it is drawn in. (Outside an anonymous namespace: the resource's
// initialiser is declared where Q_INIT_RESOURCE stands.)
static QIcon AppIcon()
{
    Q_INIT_RESOURCE(appicon);
    QIcon icon;
    for (const char* size : { "48", "64", "128", "256" })
        icon.addFile(QStringLiteral(":/icon/%1.png").arg(QLatin1String(size)));
    return icon;
}

int RunOrmelin(int argc, char* argv[], const std::function<void(QWidget*)>& beforeShow)
{
    // Before Qt picks its platform theme: the desktop's file-chooser portal where it is offered.
    PreferFileChooserPortal();
    // Before Qt starts, which takes the X11 one out of the environment.
    const std::string launcherToken = LauncherToken();
    const char* startupId = std::getenv("DESKTOP_STARTUP_ID");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("ormelin");
    // The desktop entry's id: the Wayland app id, and how a desktop finds the window's icon.
    QGuiApplication::setDesktopFileName("org.ormelin.Ormelin");
    LoadTranslations();
    // X11 title bars and task bars take the icon from the window itself.
    QApplication::setWindowIcon(AppIcon());
    CameraBridge::Instance().Load();

    const std::string title = MainForm::kCaption;
    const ShowRequest show = ShowRequestFromArguments(QCoreApplication::arguments());
    // On X11 the window title finds the running instance; the socket, on which every instance
    // listens, carries what only it can carry: the slide show a start asks for.
    const auto socket = std::make_unique<InstanceSocket>(title);
    if (UsesX11()) {
        if (!show.Empty() && socket->ActivateRunning(launcherToken, show)) {
            ActivateX11Window(title, startupId ? startupId : "");
            return 0;
        }
        if (ActivateX11Window(title, startupId ? startupId : ""))
            return 0;
    } else if (socket->ActivateRunning(launcherToken, show)) {
        return 0;
    }

    // Conflict copies a synchroniser left while the program was closed are merged before the
    // store is first read; later ones as they arrive.
    StoreSync sync(DataDir());
    sync.MergeNow();
    MainForm form;
    SetMainWindow(&form);
    QObject::connect(&sync, &StoreSync::Merged, &form, [&form] { form.StoreChangedElsewhere(); });
    QObject::connect(&sync, &StoreSync::Problem, &form, [](const QString& text) { ShowMessage(text); });
    const auto showPhotos = [&form](const ShowRequest& asked) { form.ShowPhotosOf(asked.Place, asked.Cell); };
    socket->Listen(&form, showPhotos);
    form.setWindowTitle(QString::fromUtf8(MainForm::kCaption));
    if (beforeShow)
        beforeShow(&form);
    form.show();
    if (!show.Empty())
        QTimer::singleShot(0, &form, [&] { showPhotos(show); });
    app.exec();
    return 0;
}
