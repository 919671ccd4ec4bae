// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/BusyWork.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <thread>

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}

namespace {

bool g_waiting = false;

// Holds back the user's input during a wait: see WaitResponsive.
class InputHold : public QObject {
public:
    // m_pressed holds one flag per entry of `answered`, at the same index, all false at first.
    explicit InputHold(const std::vector<AnsweredPress>& answered)
        : m_answered(answered)
        , m_pressed(answered.size(), false)
    {
    }
    // The actions and closes asked for during the wait, queued to run once it is over.
    void Release()
    {
        // A widget pressed several times still gets its action queued only once. The widget is the
        // timer's context, so a widget destroyed before the zero-delay timer fires drops its
        // action.
        for (size_t i = 0; i < m_answered.size(); ++i)
            if (m_pressed[i] && m_answered[i].widget)
                QTimer::singleShot(0, m_answered[i].widget, m_answered[i].action);
        // Closes are queued after the actions, so in the next event loop turn the actions run
        // before any window closes.
        for (const QPointer<QWidget>& window : m_closing)
            if (window)
                QTimer::singleShot(0, window, [window] { window->close(); });
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        // The filter sits on the application, so it also sees events for objects that are not
        // widgets; these pass through untouched.
        auto* widget = qobject_cast<QWidget*>(target);
        if (!widget)
            return false; // the windows' own handling passes the input on to the widgets
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // A press on an answered widget or on any widget inside it marks that entry. The press
            // itself is always swallowed, so nothing reacts to it now.
            for (size_t i = 0; i < m_answered.size(); ++i)
                if (m_answered[i].widget
                    && (widget == m_answered[i].widget || m_answered[i].widget->isAncestorOf(widget)))
                    m_pressed[i] = true;
            return true;
        case QEvent::KeyPress:
            // Escape counts only inside a dialog; it is recorded as a close request instead of
            // closing the dialog now.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
                && qobject_cast<QDialog*>(widget->window()))
                Close(widget->window());
            return true;
        case QEvent::Close:
            // Ignoring the close event keeps the window open; Release closes it once the wait is
            // over.
            if (widget->isWindow())
                Close(widget);
            event->ignore();
            return true;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        // Paint, timer, resize and other events pass, so the windows keep repainting.
        default:
            return false;
        }
    }

private:
    // Each window is recorded only once, so it is closed once even after repeated requests.
    void Close(QWidget* window)
    {
        for (const QPointer<QWidget>& w : m_closing)
            if (w == window)
                return;
        m_closing.emplace_back(window);
    }

    std::vector<AnsweredPress> m_answered;
    std::vector<bool> m_pressed;
    std::vector<QPointer<QWidget>> m_closing;
};

} // namespace

bool WaitingResponsive()
{
    return g_waiting;
}

void RunWithLiveScreen(const std::function<void()>& work, const std::function<void()>& tick, int tickMs)
{
    if (!qApp) {
        work();
        return;
    }
    // The worker writes `failure` and the main thread reads it only after join, so the two never
    // access it at once.
    std::exception_ptr failure;
    QEventLoop loop;
    QTimer ticks;
    if (tick) {
        // With the loop as its context, `tick` runs on this thread, from the loop below.
        QObject::connect(&ticks, &QTimer::timeout, &loop, tick);
        ticks.start(tickMs);
    }
    // The worker captures the locals by reference; they stay alive because join comes before this
    // function returns.
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // The quit call is queued as an event. If the worker finishes before exec starts, the
        // event waits in the queue and still ends the loop.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    ticks.stop();
    if (failure)
        std::rethrow_exception(failure);
}

std::string WaitResponsive(
    const std::function<std::string()>& work, const std::vector<AnsweredPress>& answered)
{
    // A nested wait, or a run without an application object, does the work directly, with no
    // filter and no cursor change.
    if (g_waiting || !qApp)
        return work();
    BusyCursor busy;
    InputHold hold(answered);
    qApp->installEventFilter(&hold);
    g_waiting = true;
    std::string result;
    std::exception_ptr failure;
    // Catching here lets the filter be removed and the flag cleared even when the work throws; the
    // exception is thrown again after Release.
    try {
        RunWithLiveScreen([&] { result = work(); });
    } catch (...) {
        failure = std::current_exception();
    }
    g_waiting = false;
    qApp->removeEventFilter(&hold);
    // Release runs after the filter is removed, so the queued actions and closes are not held back
    // themselves.
    hold.Release();
    if (failure)
        std::rethrow_exception(failure);
    return result;
}
