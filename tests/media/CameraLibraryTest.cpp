// The real camera library on a machine without a camera: one line tells the user, the result
// is 0 and nothing is written.
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>

using CaptureFn = int32_t (*)(char16_t*, const char16_t*, const char16_t*, const char16_t*, int32_t, int32_t);

class CameraLibraryTest : public QObject {
    Q_OBJECT

private slots:
    void noCameraTellsTheUserAndGivesNoPhoto()
    {
        void* library = dlopen(ORMELIN_CAMERA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        const auto capture = reinterpret_cast<CaptureFn>(dlsym(library, "fnCameraCapture"));
        QVERIFY(capture);

        QWidget mainWindow;
        mainWindow.setWindowTitle("Ormelin 1.5");
        mainWindow.show();
        QApplication::setActiveWindow(&mainWindow);
        QStringList texts, titles;
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                titles << box->windowTitle();
                box->accept();
            }
        });
        answer.start(10);

        QTemporaryDir dir;
        const std::u16string folder = dir.path().toStdU16String();
        char16_t output[260] = { u'x', 0 };
        QCOMPARE(capture(output, folder.c_str(), u"222-1-1234-5678_1.jpg", u"", 320, 240), 0);
        QCOMPARE(texts, QStringList { "No camera was found on this device." });
        QCOMPARE(titles, QStringList { "Ormelin 1.5" });
        QVERIFY(QDir(dir.path()).isEmpty());
        dlclose(library);
    }
};

QTEST_MAIN(CameraLibraryTest)
#include "CameraLibraryTest.moc"
