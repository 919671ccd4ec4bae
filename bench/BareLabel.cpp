// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for start-up: a bare Qt Widgets window with one label, ending after its first paint.
#include "bench/FirstPaint.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel label("Ormelin");
    label.setWindowTitle("bare label");
    label.resize(240, 294);
    ExitAfterFirstPaint(&label);
    label.show();
    app.exec();
    return 0;
}
