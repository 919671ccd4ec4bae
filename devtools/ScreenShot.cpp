// SPDX-License-Identifier: GPL-3.0-or-later
// screenshot FILE.png [DELAY_MS]: saves the whole X screen of DISPLAY as a PNG, after an
// optional wait. Used to look at the running program under Xvfb.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshot FILE.png [DELAY_MS]\n");
        return 2;
    }
    if (argc > 2)
        QThread::msleep(static_cast<unsigned long>(std::atol(argv[2])));
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "screenshot: could not grab or save the screen\n");
        return 1;
    }
    return 0;
}
