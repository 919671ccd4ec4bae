#include "app/Startup.h"

#include "app/MainForm.h"
#include "app/SingleInstance.h"
#include "app/StoreSync.h"
#include "media/CameraBridge.h"
#include "paths/AppPaths.h"
#include "screens/Dialogs.h"

#include <QApplication>
#include <memory>

int RunOrmelin(int argc, char* argv[], const std::function<void(QWidget*)>& beforeShow)
{
    // Before Qt picks its platform theme: the desktop's file-chooser portal where it is offered.
    PreferFileChooserPortal();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("ormelin");
    // The desktop entry's id: the Wayland app id, and how a desktop finds the window's icon.
    QGuiApplication::setDesktopFileName("org.ormelin.Ormelin");
    CameraBridge::Instance().Load();

    const std::string title = MainForm::Caption;
    const bool x11 = UsesX11();
    std::unique_ptr<InstanceSocket> socket;
    if (x11) {
        if (ActivateX11Window(title))
            return 0;
    } else {
        socket = std::make_unique<InstanceSocket>(title);
        if (socket->ActivateRunning())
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
    if (socket)
        socket->Listen(&form);
    form.setWindowTitle(QString::fromUtf8(MainForm::Caption));
    if (beforeShow)
        beforeShow(&form);
    form.show();
    app.exec();
    return 0;
}
