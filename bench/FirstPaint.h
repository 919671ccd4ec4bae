// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// For the start-up benchmark: ends the process once `window` has been painted for the first time.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

class FirstPaintExit : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Quit from the event loop, after this paint has been drawn and flushed.
        if (e->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return false;
    }

private:
    bool m_seen = false;
};

inline void ExitAfterFirstPaint(QWidget* window)
{
    window->installEventFilter(new FirstPaintExit(window));
}
