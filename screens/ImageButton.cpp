// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/ImageButton.h"

#include "screens/FocusRing.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <array>

// The faces are compiled into the screens library; a static library needs this call to keep
// them (outside any namespace, as the macro requires).
static void InitFaceResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(ormelin);
        return true;
    }();
    (void)done;
}

namespace {

// Faces of w x h cut from a strip; exact black becomes transparent.
ImageList CutStrip(const QString& resource, int w, int h, qreal ratio)
{
    ImageList list;
    // Strips are always BMP: naming the format keeps Qt from loading every image plugin
    // (and their libraries) at start-up just to guess it.
    QImageReader reader(resource, "bmp");
    reader.setAutoDetectImageFormat(false);
    QImage strip = reader.read();
    if (strip.isNull() || w <= 0 || h <= 0 || strip.height() < h)
        return list;
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < strip.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
        for (int x = 0; x < strip.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == 0)
                line[x] = 0;
    }
    for (int x = 0; x + w <= strip.width(); x += w) {
        QPixmap face = QPixmap::fromImage(strip.copy(x, 0, w, h));
        face.setDevicePixelRatio(ratio);
        list.push_back(face);
    }
    return list;
}

// What screen readers see of an image button: a push button with the Press action, or, for a
// lamp, a picture named by its face.
class ImageButtonAccessible : public QAccessibleWidget {
public:
    explicit ImageButtonAccessible(ImageButton* button)
        : QAccessibleWidget(button, button->IsLamp() ? QAccessible::Graphic : QAccessible::Button)
    {
        if (!button->IsLamp())
            addControllingSignal(QStringLiteral("clicked()"));
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && Button()->accessibleName().isEmpty() && Button()->IsLamp())
            return Button()->FaceName();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        if (Button()->IsLamp())
            return {};
        QStringList names { pressAction() };
        names << QAccessibleWidget::actionNames();
        return names;
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction() && !Button()->IsLamp() && Button()->isEnabled())
            Button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    ImageButton* Button() const { return static_cast<ImageButton*>(widget()); }
};

QAccessibleInterface* ImageButtonAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("ImageButton") && object && object->isWidgetType())
        return new ImageButtonAccessible(static_cast<ImageButton*>(object));
    return nullptr;
}

} // namespace

ImageList LoadImageList(const QString& resource, int w, int h, qreal scale)
{
    InitFaceResources();
    ImageList faces = CutStrip(resource, w, h, 1.0);
    const qreal needed = std::max<qreal>(1.0, scale) * (qGuiApp ? qGuiApp->devicePixelRatio() : 1.0);
    if (needed <= 1.0 || !resource.endsWith(".bmp"))
        return faces;
    // The strips drawn larger (same name + "@2x", "@3x") replace the 1x faces when they hold
    // the same number of faces: the smallest that is large enough, else the largest there is.
    const std::array<int, 2> order = needed > 2.0 ? std::array<int, 2> { 3, 2 } : std::array<int, 2> { 2, 3 };
    for (int factor : order) {
        QString larger = resource;
        larger.insert(larger.size() - 4, QStringLiteral("@%1x").arg(factor));
        ImageList sharp = CutStrip(larger, factor * w, factor * h, factor);
        if (!sharp.isEmpty() && sharp.size() == faces.size())
            return sharp;
    }
    return faces;
}

ImageButton::ImageButton(const ImageList* images, int index, QWidget* parent)
    : QWidget(parent)
    , m_images(images)
    , m_index(index)
{
    static const bool factory = [] {
        QAccessible::installFactory(ImageButtonAccessibleFactory);
        return true;
    }();
    (void)factory;
    // Tab reaches it; a tap does not take the focus from the box being typed in (a phone's
    // on-screen keyboard stays up while a button is pressed).
    setFocusPolicy(Qt::TabFocus);
    if (m_images && !m_images->isEmpty())
        resize(m_images->first().deviceIndependentSize().toSize());
}

void ImageButton::setImageIndex(int index)
{
    if (index != m_index) {
        m_index = index;
        update();
        if (IsLamp() && QAccessible::isActive()) {
            QAccessibleEvent changed(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&changed);
        }
    }
}

void ImageButton::ShowAsLamp(const QStringList& faceNames)
{
    m_faceNames = faceNames;
    setFocusPolicy(Qt::NoFocus);
}

QString ImageButton::FaceName() const
{
    return m_index >= 0 && m_index < m_faceNames.size() ? m_faceNames.at(m_index) : QString();
}

void ImageButton::click()
{
    if (!isEnabled() || IsLamp())
        return;
    emit pressed();
    emit released();
    emit clicked();
    emit clickedByKey();
}

QSize ImageButton::sizeHint() const
{
    if (m_images && !m_images->isEmpty())
        return m_images->first().deviceIndependentSize().toSize();
    return QWidget::sizeHint();
}

void ImageButton::paintEvent(QPaintEvent*)
{
    if (!m_images || m_index < 0 || m_index >= m_images->size())
        return;
    const QPixmap& face = m_images->at(m_index);
    QPainter p(this);
    const QSize logical = face.deviceIndependentSize().toSize();
    if (logical == size()) {
        p.drawPixmap(0, 0, face);
    } else {
        // A button grown taller than its face (a control raised to a finger's size) shows the
        // face centred, at the button's width.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QRect target(QPoint(), logical.scaled(size(), Qt::KeepAspectRatio));
        target.moveCenter(rect().center());
        p.drawPixmap(target, face);
    }
    if (hasFocus())
        DrawFocusRing(p, this);
}

void ImageButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    m_down = true;
    emit pressed();
}

void ImageButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_down) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    m_down = false;
    emit released();
    // Like any button: releasing outside cancels the click.
    if (rect().contains(e->position().toPoint()))
        emit clicked();
}

void ImageButton::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    if (IsLamp() || (e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QWidget::keyPressEvent(e);
        return;
    }
    if (key == Qt::Key_Space) {
        // Like a push button: the face goes down with the key and the click comes when it is let go.
        if (!e->isAutoRepeat() && !m_spaceDown) {
            m_spaceDown = true;
            emit pressed();
        }
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !e->isAutoRepeat()) {
        click();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ImageButton::keyReleaseEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat() && m_spaceDown) {
        m_spaceDown = false;
        emit released();
        emit clicked();
        emit clickedByKey();
        return;
    }
    QWidget::keyReleaseEvent(e);
}

void ImageButton::focusOutEvent(QFocusEvent* e)
{
    // Focus lost while Space is held: the button comes up without a click.
    if (m_spaceDown) {
        m_spaceDown = false;
        emit released();
    }
    QWidget::focusOutEvent(e);
}
