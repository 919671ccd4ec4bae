#include "screens/FormKit.h"

#include "screens/Dialogs.h"
#include "store/IniFile.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPalette>
#include <QWidget>
#include <exception>

void Place(QWidget* widget, const char* name, int x, int y, int w, int h)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(x, y, w, h);
}

void Paint(QWidget* widget, const QColor& colour)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    // Set on a form, the base colour would pass to every edit box on it.
    if (qobject_cast<QAbstractScrollArea*>(widget))
        pal.setColor(QPalette::Base, colour);
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

QString TrimControls(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QString StoreErrorText(const IniError& error)
{
    return QStringLiteral("Problem with the store file %1:\n%2")
        .arg(QString::fromStdString(error.path()), QString::fromStdString(error.what()));
}

bool Guarded(const std::function<void()>& action)
{
    try {
        action();
        return true;
    } catch (const IniError& e) {
        ShowMessage(StoreErrorText(e));
    } catch (const std::exception& e) {
        ShowMessage(QString::fromStdString(e.what()));
    }
    return false;
}

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}

void BringToFront(QWidget* window)
{
    window->show();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}
