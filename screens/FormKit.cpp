/*
 * Lays out forms at a base size and scales them with their window, and keeps windows live while
 * slow work runs. Place stores each widget's unscaled rectangle as a dynamic property and sets its
 * geometry at the form's current scale; ScaleWithWindow attaches a FormScaler that, on every
 * resize of the form, derives a scale from the width, scales the form's font and re-places every
 * placed widget at that scale. A widget must already sit on its form when Place is called, since
 * Place reads the scale from its window. WaitResponsive runs work on a thread while an event loop
 * paints the windows and an InputHold filter holds back input, replaying the presses on listed
 * widgets and the window closes once the work ends.
 */
#include "screens/FormKit.h"

#include "screens/Dialogs.h"
#include "store/IniFile.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFont>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QScroller>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <thread>

namespace {

// Where Place put a widget, at scale 1, and a form's scale: dynamic properties of the widgets.
constexpr const char* kPlacedProperty = "ormelinPlaced";
constexpr const char* kScaleProperty = "ormelinScale";

// Each value is rounded on its own: (10, 10, 25, 25) at scale 1.5 becomes (15, 15, 38, 38).
QRect Scaled(const QRect& placed, qreal scale)
{
    return QRect(qRound(placed.x() * scale), qRound(placed.y() * scale), qRound(placed.width() * scale),
        qRound(placed.height() * scale));
}

// Follows the form's resizes: a new width gives a new scale, applied to every placed widget.
class FormScaler : public QObject {
public:
    // Parented to the form, the scaler is deleted with it. m_font is the form's font at creation,
    // and every scale multiplies that font, so repeated resizes never compound.
    FormScaler(QWidget* form, QSize base, std::function<void(qreal)> rescaled)
        : QObject(form)
        , m_form(form)
        , m_base(base)
        , m_font(form->font())
        , m_rescaled(std::move(rescaled))
    {
        form->installEventFilter(this);
    }

    void Apply()
    {
        // Only the width counts, and the scale never drops below 1: a form with a base width of
        // 320 resized to 480 gets 1.5.
        const qreal scale = std::max<qreal>(1.0, qreal(m_form->width()) / m_base.width());
        // An unchanged scale does nothing. With no property set, LayoutScale gives 1.0, so a first
        // Apply at scale 1 skips the callback as well.
        if (qFuzzyCompare(scale, LayoutScale(m_form)))
            return;
        m_form->setProperty(kScaleProperty, scale);
        QFont font = m_font;
        // A point-sized font scales in points and a pixel-sized one in rounded pixels; a font with
        // neither keeps its size.
        if (m_font.pointSizeF() > 0)
            font.setPointSizeF(m_font.pointSizeF() * scale);
        else if (m_font.pixelSize() > 0)
            font.setPixelSize(qRound(m_font.pixelSize() * scale));
        m_form->setFont(font);
        // Its pop-up menus are windows of their own: they take the font too.
        for (QMenu* menu : m_form->findChildren<QMenu*>())
            if (menu->parentWidget() && menu->parentWidget()->window() == m_form)
                menu->setFont(font);
        const QList<QWidget*> children = m_form->findChildren<QWidget*>();
        for (QWidget* child : children) {
            // A screen opened on top of this one scales itself.
            if (child->window() != m_form)
                continue;
            // Widgets never given to Place keep whatever geometry they were given elsewhere.
            const QVariant placed = child->property(kPlacedProperty);
            if (placed.isValid())
                child->setGeometry(Scaled(placed.toRect(), scale));
        }
        if (m_rescaled)
            m_rescaled(scale);
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (target == m_form && event->type() == QEvent::Resize)
            Apply();
        // Returning false lets the resize go on to the form itself.
        return false;
    }

private:
    QWidget* m_form;
    QSize m_base;
    QFont m_font;
    std::function<void(qreal)> m_rescaled;
};

} // namespace

void Place(QWidget* widget, const char* name, int x, int y, int w, int h)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setProperty(kPlacedProperty, QRect(x, y, w, h));
    // If the widget has no parent yet, window() is the widget itself and the scale is 1.0.
    const QWidget* form = widget->window();
    widget->setGeometry(Scaled(QRect(x, y, w, h), form ? LayoutScale(form) : 1.0));
}

qreal LayoutScale(const QWidget* form)
{
    const QVariant scale = form->property(kScaleProperty);
    return scale.isValid() ? scale.toReal() : 1.0;
}

// The minimum size keeps the form at its base size or larger. The form starts at the base size
// times the owner window's scale, and Apply sets that scale at once rather than waiting for a
// resize event.
void ScaleWithWindow(QWidget* form, int w, int h, std::function<void(qreal)> rescaled)
{
    auto* scaler = new FormScaler(form, QSize(w, h), std::move(rescaled));
    form->setMinimumSize(w, h);
    const QWidget* owner = form->parentWidget() ? form->parentWidget()->window() : nullptr;
    const qreal scale = owner ? LayoutScale(owner) : 1.0;
    form->resize(qRound(w * scale), qRound(h * scale));
    scaler->Apply();
}

void Paint(QWidget* widget, const QColor& colour)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    // Set on a form, the base colour would pass to every edit box on it.
    if (qobject_cast<QAbstractScrollArea*>(widget))
        pal.setColor(QPalette::Base, colour);
    widget->setPalette(pal);
    // Without auto-fill, a child widget would not paint its background with the Window colour.
    widget->setAutoFillBackground(true);
}

void ScrollWithFinger(QAbstractScrollArea* area)
{
    // The gesture is grabbed for touch only, so mouse drags in the area behave as before.
    QScroller::grabGesture(area->viewport(), QScroller::TouchGesture);
}

QString TrimControls(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Every code unit up to 32 (control characters and space) counts as a blank; other Unicode
    // spaces stay. For example, "\t ab\n" becomes "ab".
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

// IniError is tried first so that its message names the store file. Either kind of failure is
// shown and gives false; anything that is not a std::exception passes through.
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

// Qt stacks override cursors, so nested BusyCursors each push one and pop their own.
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
    // Only the minimized flag is cleared; a maximized or full-screen state stays.
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}

namespace {

// True only while WaitResponsive's event loop runs; a nested call then runs its work directly.
bool g_waiting = false;

// Holds back the user's input during a wait: see WaitResponsive.
class InputHold : public QObject {
public:
    // Each answered entry has one pressed flag, set at most once however often the widget is
    // pressed.
    explicit InputHold(const std::vector<AnsweredPress>& answered)
        : m_answered(answered)
        , m_pressed(answered.size(), false)
    {
    }
    // The actions and closes asked for during the wait, queued to run once it is over.
    void Release()
    {
        // Queued with the widget or window as context, each action runs after the wait has
        // returned and is dropped if its widget is destroyed first.
        for (size_t i = 0; i < m_answered.size(); ++i)
            if (m_pressed[i] && m_answered[i].widget)
                QTimer::singleShot(0, m_answered[i].widget, m_answered[i].action);
        for (const QPointer<QWidget>& window : m_closing)
            if (window)
                QTimer::singleShot(0, window, [window] { window->close(); });
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(target);
        if (!widget)
            return false; // the windows' own handling passes the input on to the widgets
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // A press on an answered widget or on anything inside it marks that widget. Every
            // press is swallowed either way.
            for (size_t i = 0; i < m_answered.size(); ++i)
                if (m_answered[i].widget
                    && (widget == m_answered[i].widget || m_answered[i].widget->isAncestorOf(widget)))
                    m_pressed[i] = true;
            return true;
        case QEvent::KeyPress:
            // Escape in a dialog becomes a deferred close; all other keys are dropped.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
                && qobject_cast<QDialog*>(widget->window()))
                Close(widget->window());
            return true;
        case QEvent::Close:
            if (widget->isWindow())
                Close(widget);
            // The close is refused for now and remembered; Close skips duplicates, so each window
            // is closed once.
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
        default:
            return false;
        }
    }

private:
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

std::string WaitResponsive(
    const std::function<std::string()>& work, const std::vector<AnsweredPress>& answered)
{
    // When nested, or when there is no application, the work blocks this thread.
    if (g_waiting || !qApp)
        return work();
    BusyCursor busy;
    InputHold hold(answered);
    // An application-wide filter sees every object's events before the objects do.
    qApp->installEventFilter(&hold);
    g_waiting = true;
    std::string result;
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            result = work();
        } catch (...) {
            failure = std::current_exception();
        }
        // The queued call posts the quit to the loop's thread, so it takes effect even if the work
        // ends before exec starts.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    // The flag is cleared and the filter removed before Release, so the replayed actions and
    // closes reach their widgets and may start their own waits.
    g_waiting = false;
    qApp->removeEventFilter(&hold);
    hold.Release();
    // The worker's exception is rethrown on the caller's thread, after the cursor, the filter and
    // the flag are restored.
    if (failure)
        std::rethrow_exception(failure);
    return result;
}
