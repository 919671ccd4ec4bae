// ormelin: start-up. The camera bridge loads first, then the single-instance rule, then the
// main screen; the process ends with 0 in every case.
#include "app/MainForm.h"
#include "app/SingleInstance.h"
#include "media/CameraBridge.h"
#include "screens/Dialogs.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("ormelin");
    CameraBridge::Instance().Load();

    const std::string title = MainForm::Caption;
    const bool x11 = UsesX11();
    InstanceSocket socket(title);
    if (x11 ? ActivateX11Window(title) : socket.ActivateRunning())
        return 0;

    MainForm form;
    SetMainWindow(&form);
    if (!x11)
        socket.Listen(&form);
    form.setWindowTitle(QString::fromUtf8(MainForm::Caption));
    form.show();
    app.exec();
    return 0;
}
