// ormelin: start-up. The camera bridge loads first, then the single-instance rule, then the
// main screen; the process ends with 0 in every case.
#include "app/MainForm.h"
#include "app/SingleInstance.h"
#include "media/CameraBridge.h"
#include "screens/Dialogs.h"

#include <QApplication>

#ifdef ORMELIN_EXIT_AFTER_FIRST_PAINT
#include "bench/FirstPaint.h"
#endif

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("ormelin");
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

    MainForm form;
    SetMainWindow(&form);
    if (socket)
        socket->Listen(&form);
    form.setWindowTitle(QString::fromUtf8(MainForm::Caption));
#ifdef ORMELIN_EXIT_AFTER_FIRST_PAINT
    ExitAfterFirstPaint(&form);
#endif
    form.show();
    app.exec();
    return 0;
}
