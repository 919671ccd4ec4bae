// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/FormLayout.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionMenuItem>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Where Place put a widget, at scale 1, and a form's scales: dynamic properties of the widgets.
constexpr const char* kPlacedProperty = "ormelinPlaced";
constexpr const char* kScaleProperty = "ormelinScale";
constexpr const char* kHeightScaleProperty = "ormelinHeightScale";
// Set on a widget that keeps its distance from the form's bottom edge.
constexpr const char* kPinnedProperty = "ormelinPinnedToBottom";
// Set on a widget that takes a share of the window's spare height (GrowWithWindow).
constexpr const char* kGrowProperty = "ormelinGrowShare";
// A screen is a phone's below this many logical pixels in either direction.
constexpr int kPhoneScreenSide = 600;

QRect Scaled(const QRect& placed, qreal scale, qreal heightScale)
{
    return QRect(qRound(placed.x() * scale), qRound(placed.y() * heightScale), qRound(placed.width() * scale),
        qRound(placed.height() * heightScale));
}

qreal StoredScale(const QWidget* form, const char* property, qreal otherwise)
{
    const QVariant scale = form->property(property);
    return scale.isValid() ? scale.toReal() : otherwise;
}

// A control the finger aims at: not a caption, not a bare container, not a picture.
bool IsControl(const QWidget* widget)
{
    return !qobject_cast<const QLabel*>(widget) && widget->metaObject() != &QWidget::staticMetaObject
        && !widget->inherits("PreviewBox");
}

// The Fusion style (Qt's own, the one a desktop without a platform theme gets) paints a menu item's
// text after a check column 0.79 of the item's height wide, at least 21 pixels (at 96 dpi) or the
// widest icon, but sizes the item for a check column of 12 pixels or the widest icon: once a scaled
// font makes the items taller than 26 pixels, the text loses the difference and is painted
// elided. This style sizes the items for the column they are painted with. With any style, an item
// is at least kMinimumControlMillimetres tall, for a finger.
class MenuItemRoom : public QProxyStyle {
public:
    explicit MenuItemRoom(const QString& key)
        : QProxyStyle(key)
    {
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
        const QWidget* widget) const override
    {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (type != CT_MenuItem || !item || item->menuItemType == QStyleOptionMenuItem::Separator)
            return size;
        const QScreen* screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
        if (screen)
            size.setHeight(std::max(size.height(), int(MinimumControlPixels(screen->physicalDotsPerInch()))));
        if (baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            return size;
        const qreal dpi
            = QCoreApplication::testAttribute(Qt::AA_Use96Dpi) ? 96.0 : item->fontMetrics.fontDpi();
        const int usual = std::max(item->maxIconWidth, int(21 * dpi / 96.0));
        const int painted = int(size.height() * 0.79);
        size.rwidth() += std::max(0, painted - usual);
        return size;
    }
};

// The style of the menus that take a form's scaled font: one for the program.
QStyle* ScaledMenuStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new MenuItemRoom(QApplication::style()->name());
        style->setParent(qApp);
    }
    return style;
}

// Follows the form's resizes: a new size gives new scales, applied to every placed widget.
class FormScaler : public QObject {
public:
    FormScaler(QWidget* form, QSize base, std::function<void(qreal)> rescaled)
        : QObject(form)
        , m_form(form)
        , m_base(base)
        , m_font(form->font())
        , m_rescaled(std::move(rescaled))
    {
        form->installEventFilter(this);
    }

    // A hidden window hears of its new size only once it is shown: whoever asks for its scale
    // meanwhile brings it up to date.
    void ApplyIfResized()
    {
        if (m_form->size() != m_applied)
            Apply();
    }

    void Apply()
    {
        m_applied = m_form->size();
        const qreal dpi = m_form->screen() ? m_form->screen()->physicalDotsPerInch() : 0.0;
        const LayoutScales scales = FitScales(m_form->size(), m_base, SmallestControl(), dpi);
        const bool widthChanged = !qFuzzyCompare(scales.width, StoredScale(m_form, kScaleProperty, 1.0));
        m_form->setProperty(kScaleProperty, scales.width);
        m_form->setProperty(kHeightScaleProperty, scales.height);
        if (widthChanged) {
            QFont font = m_font;
            if (m_font.pointSizeF() > 0)
                font.setPointSizeF(m_font.pointSizeF() * scales.width);
            else if (m_font.pixelSize() > 0)
                font.setPixelSize(qRound(m_font.pixelSize() * scales.width));
            m_form->setFont(font);
        }
        // Its pop-up menus are windows of their own: they take the font too, and room for the
        // text of their taller items; a menu made after the form took its scale, when it shows.
        for (QMenu* menu : m_form->findChildren<QMenu*>())
            if (menu->parentWidget() && menu->parentWidget()->window() == m_form) {
                if (menu->style() != ScaledMenuStyle())
                    menu->setStyle(ScaledMenuStyle());
                if (menu->font() != m_form->font())
                    menu->setFont(m_form->font());
            }
        // A pinned widget follows the form's height even when the scales stay.
        for (QWidget* child : Placed())
            child->setGeometry(PlaceOf(child, scales));
        if (widthChanged && m_rescaled)
            m_rescaled(scales.width);
    }

    QRect PlaceOf(const QWidget* child, LayoutScales scales) const
    {
        const QRect placed = child->property(kPlacedProperty).toRect();
        QRect place = Scaled(placed, scales.width, scales.height);
        // The layout is centred in a window wider than it.
        if (child->parentWidget() == m_form)
            place.translate(std::max(0, (m_form->width() - qRound(m_base.width() * scales.width)) / 2), 0);
        if (child->property(kPinnedProperty).toBool() && child->parentWidget() == m_form)
            place.moveBottom(
                m_form->height() - 1 - qRound((m_base.height() - placed.bottom() - 1) * scales.height));
        else if (child->parentWidget() == m_form)
            Grow(child, placed, scales, place);
        return place;
    }

    // The rows that take the spare height: each growing widget with those it overlaps vertically,
    // from the row's top to its lowest bottom, and the largest share among them.
    struct Row {
        int top, bottom;
        qreal share;
    };
    std::vector<Row> Rows() const
    {
        std::vector<Row> rows;
        for (const QWidget* child : Placed()) {
            const QVariant share = child->property(kGrowProperty);
            if (!share.isValid() || child->parentWidget() != m_form)
                continue;
            const QRect placed = child->property(kPlacedProperty).toRect();
            Row row { placed.top(), placed.bottom() + 1, share.toReal() };
            for (auto it = rows.begin(); it != rows.end();)
                if (it->top < row.bottom && row.top < it->bottom) {
                    row = { std::min(row.top, it->top), std::max(row.bottom, it->bottom),
                        std::max(row.share, it->share) };
                    it = rows.erase(it);
                } else {
                    ++it;
                }
            rows.push_back(row);
        }
        return rows;
    }

    // Moves `place` down by the growth of the rows above the widget; a growing widget grows by
    // that of its own row.
    void Grow(const QWidget* child, const QRect& placed, LayoutScales scales, QRect& place) const
    {
        const int spare = m_form->height() - qRound(m_base.height() * scales.height);
        if (spare <= 0)
            return;
        int down = 0, grow = 0;
        for (const Row& row : Rows()) {
            const int growth = qRound(spare * row.share);
            if (row.bottom <= placed.top())
                down += growth;
            else if (child->property(kGrowProperty).isValid() && row.top <= placed.top()
                && placed.bottom() < row.bottom)
                grow = growth;
        }
        place.translate(0, down);
        place.setHeight(place.height() + grow);
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (target == m_form && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            Apply();
        return false;
    }

private:
    // The placed widgets of this form (a screen opened on top of it scales itself).
    QList<QWidget*> Placed() const
    {
        QList<QWidget*> out;
        for (QWidget* child : m_form->findChildren<QWidget*>())
            if (child->window() == m_form && child->property(kPlacedProperty).isValid())
                out << child;
        return out;
    }

    // The height of the form's smallest control at scale 1 (0 for none).
    int SmallestControl() const
    {
        int smallest = 0;
        for (const QWidget* child : Placed()) {
            const int h = child->property(kPlacedProperty).toRect().height();
            if (IsControl(child) && h > 0 && (smallest == 0 || h < smallest))
                smallest = h;
        }
        return smallest;
    }

    QWidget* m_form;
    QSize m_base;
    QSize m_applied;
    QFont m_font;
    std::function<void(qreal)> m_rescaled;
};

FormScaler* ScalerOf(const QWidget* form)
{
    if (!form)
        return nullptr;
    for (QObject* child : form->children())
        if (auto* scaler = dynamic_cast<FormScaler*>(child))
            return scaler;
    return nullptr;
}

} // namespace

void Place(QWidget* widget, const char* name, int x, int y, int w, int h)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setProperty(kPlacedProperty, QRect(x, y, w, h));
    const QWidget* form = widget->window();
    const FormScaler* scaler = ScalerOf(form);
    widget->setGeometry(
        scaler ? scaler->PlaceOf(widget, { LayoutScale(form), LayoutHeightScale(form) }) : QRect(x, y, w, h));
}

void GrowWithWindow(QWidget* widget, qreal share)
{
    widget->setProperty(kGrowProperty, share);
    const QWidget* form = widget->window();
    if (FormScaler* scaler = ScalerOf(form))
        scaler->Apply();
}

bool OnPhoneScreen(const QWidget* window)
{
    const QScreen* screen = window ? window->screen() : nullptr;
    if (!screen)
        return false;
    const QSize area = screen->availableSize();
    return std::min(area.width(), area.height()) < kPhoneScreenSide;
}

void PinToBottom(QWidget* widget)
{
    widget->setProperty(kPinnedProperty, true);
    const QWidget* form = widget->window();
    if (const FormScaler* scaler = ScalerOf(form))
        widget->setGeometry(scaler->PlaceOf(widget, { LayoutScale(form), LayoutHeightScale(form) }));
}

qreal LayoutScale(const QWidget* form)
{
    if (FormScaler* scaler = ScalerOf(form))
        scaler->ApplyIfResized();
    return StoredScale(form, kScaleProperty, 1.0);
}

qreal LayoutHeightScale(const QWidget* form)
{
    if (FormScaler* scaler = ScalerOf(form))
        scaler->ApplyIfResized();
    return StoredScale(form, kHeightScaleProperty, StoredScale(form, kScaleProperty, 1.0));
}

qreal MinimumControlPixels(qreal dotsPerInch)
{
    return dotsPerInch > 0 ? std::ceil(kMinimumControlMillimetres * dotsPerInch / 25.4) : 0.0;
}

LayoutScales FitScales(QSize window, QSize base, int smallestControl, qreal dotsPerInch)
{
    LayoutScales scales;
    if (base.isEmpty())
        return scales;
    // A window wider than the layout's proportions (a desktop window, landscape) gets the scale
    // of its height: the whole layout stays in view.
    scales.width = std::max<qreal>(
        1.0, std::min(qreal(window.width()) / base.width(), qreal(window.height()) / base.height()));
    scales.height = scales.width;
    const qreal wanted = smallestControl > 0 ? MinimumControlPixels(dotsPerInch) / smallestControl : 0.0;
    const qreal room = qreal(window.height()) / base.height();
    if (wanted > scales.height)
        scales.height = std::max(scales.height, std::min(wanted, room));
    return scales;
}

void ScaleWithWindow(QWidget* form, int w, int h, std::function<void(qreal)> rescaled)
{
    auto* scaler = new FormScaler(form, QSize(w, h), std::move(rescaled));
    form->setMinimumSize(w, h);
    const QWidget* owner = form->parentWidget() ? form->parentWidget()->window() : nullptr;
    const qreal scale = owner ? LayoutScale(owner) : 1.0;
    const qreal heightScale = owner ? LayoutHeightScale(owner) : 1.0;
    if (owner && form->isWindow() && OnPhoneScreen(owner)) {
        form->resize(owner->size().expandedTo(QSize(w, h)));
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
    } else {
        form->resize(qRound(w * scale), qRound(h * heightScale));
    }
    scaler->Apply();
}

void BringToFront(QWidget* window)
{
    window->show();
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->raise();
    window->activateWindow();
}
