// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/PreviewBox.h"

#include "media/PreviewDecoder.h"
#include "screens/PhotoViewer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>

#include <vector>

namespace {

// Area-averaging downscale of a 16-bit picture: every source pixel counts once, so a 4000-pixel
// photo shrunk to a preview keeps its detail without aliasing and without a 32-bit copy of the
// whole photo. `size` must not exceed the source in either direction.
QImage AreaScale(const QImage& source, QSize size)
{
    // An empty `size` gives a null image, which is returned at once, so the divisions by tw and th
    // below never meet a zero.
    QImage out(size, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    const int sw = source.width(), sh = source.height(), tw = size.width(), th = size.height();
    // x0[tx] is the source column where target column tx starts, with tw + 1 entries so that
    // column tx spans x0[tx] up to x0[tx + 1]; for sw 10 and tw 4 they are 0, 2, 5, 7, 10.
    std::vector<int> x0(size_t(tw) + 1);
    for (int tx = 0; tx <= tw; ++tx)
        x0[size_t(tx)] = int(qint64(tx) * sw / tw);
    const size_t columns = size_t(tw);
    std::vector<quint32> r(columns), g(columns), b(columns);
    for (int ty = 0; ty < th; ++ty) {
        // Rows work the same way, and every target row takes at least one source row; for sh 3 and
        // th 2, row 0 takes source row 0 and row 1 takes rows 1 and 2.
        const int y0 = int(qint64(ty) * sh / th), y1 = std::max(y0 + 1, int(qint64(ty + 1) * sh / th));
        std::fill(r.begin(), r.end(), 0), std::fill(g.begin(), g.end(), 0), std::fill(b.begin(), b.end(), 0);
        for (int y = y0; y < y1; ++y) {
            // Each line is read as 16-bit pixels with red in the top 5 bits, green in the middle 6
            // and blue in the low 5, so `source` must be in that layout.
            const auto* line = reinterpret_cast<const quint16*>(source.constScanLine(y));
            for (int tx = 0; tx < tw; ++tx) {
                // Every target column reads at least one source column, even where two starts in
                // x0 are equal.
                const int end = std::max(x0[size_t(tx)] + 1, x0[size_t(tx) + 1]);
                quint32 sr = 0, sg = 0, sb = 0;
                for (int x = x0[size_t(tx)]; x < end; ++x) {
                    const quint16 p = line[x];
                    sr += p >> 11, sg += (p >> 5) & 63, sb += p & 31;
                }
                // The per-row sums of each column add up across all the rows of the cell before it
                // is written.
                r[size_t(tx)] += sr, g[size_t(tx)] += sg, b[size_t(tx)] += sb;
            }
        }
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(ty));
        for (int tx = 0; tx < tw; ++tx) {
            // n is the number of source pixels averaged into the cell; for 2 rows by 3 columns of
            // full red, n is 6 and red is (186 * 255 + 90) / 186, which gives 255.
            const quint32 n = quint32(y1 - y0) * quint32(std::max(1, x0[size_t(tx) + 1] - x0[size_t(tx)]));
            // Back from 5/6/5 bits to 8: multiply by 255/31 or 255/63, rounding.
            dst[tx] = qRgb(int((r[size_t(tx)] * 255 + n * 15) / (n * 31)),
                int((g[size_t(tx)] * 255 + n * 31) / (n * 63)),
                int((b[size_t(tx)] * 255 + n * 15) / (n * 31)));
        }
    }
    return out;
}

// Screen readers see the box as a picture named after the photo it shows.
class PreviewBoxAccessible : public QAccessibleWidget {
public:
    // The box is presented with the Graphic role rather than the role of a plain frame.
    explicit PreviewBoxAccessible(PreviewBox* box)
        : QAccessibleWidget(box, QAccessible::Graphic)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        // An accessible name set on the widget wins; only without one does the name follow the
        // photo on show.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const PreviewBox*>(widget())->SpokenName();
        return QAccessibleWidget::text(t);
    }
};

// Returning null for any other class or object leaves it to the other factories.
QAccessibleInterface* PreviewBoxAccessibleFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("PreviewBox") && object && object->isWidgetType())
        return new PreviewBoxAccessible(static_cast<PreviewBox*>(object));
    return nullptr;
}

} // namespace

PreviewBox::PreviewBox(QWidget* parent)
    : QFrame(parent)
{
    // The function-local static runs the install once per process, on the first box built, however
    // many boxes follow.
    static const bool factory = [] {
        QAccessible::installFactory(PreviewBoxAccessibleFactory);
        return true;
    }();
    (void)factory;
    setAccessibleDescription(tr("The photo on show"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setObjectName("PreviewBox");
}

// Both pointers are only kept, not owned; the decoder learns the box's size at once so that its
// next load fits it.
void PreviewBox::Bind(PreviewDecoder* decoder, std::string* currentPhoto)
{
    m_decoder = decoder;
    m_currentPhoto = currentPhoto;
    TellDecoderTheBox();
    update();
}

QString PreviewBox::SpokenName() const
{
    // An unbound box and an empty path both read as no photo.
    if (!m_currentPhoto || m_currentPhoto->empty())
        return tr("No photo");
    return tr("Photo %1").arg(QFileInfo(QString::fromStdString(*m_currentPhoto)).fileName());
}

void PreviewBox::TellDecoderTheBox()
{
    // Before Bind there is no decoder, and nothing is told.
    if (m_decoder)
        m_decoder->SetBox(size(), devicePixelRatioF());
}

void PreviewBox::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    TellDecoderTheBox();
}

void PreviewBox::mouseReleaseEvent(QMouseEvent* event)
{
    QFrame::mouseReleaseEvent(event);
    // Only a left-button release inside the box counts, and only when a photo is named and
    // decoded; Show returns once the viewer is closed.
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || !m_decoder
        || !m_currentPhoto || m_currentPhoto->empty() || m_decoder->Picture().isNull())
        return;
    PhotoViewer::Show(QString::fromStdString(*m_currentPhoto), this);
}

void PreviewBox::paintEvent(QPaintEvent*)
{
    TellDecoderTheBox(); // the screen's pixel ratio may have changed since: for the next load
    QPainter painter(this);
    const QColor face = palette().color(QPalette::Button);
    painter.fillRect(rect(), face);
    // Any exception while drawing paints the face over the partial drawing, clears CurrentPhoto
    // and drops the cached scaled copy.
    try {
        if (m_decoder && m_currentPhoto && !m_currentPhoto->empty()) {
            const QImage& picture = m_decoder->Picture();
            if (!picture.isNull()) {
                const QRect client = contentsRect();
                painter.setClipRect(client);
                painter.translate(client.topLeft());
                // Placed by the photo's own size; the picture may be a reduced copy of it.
                const QSize photo = m_decoder->PhotoSize();
                DrawPicture(painter, FitPreview(width(), height(), photo.width(), photo.height()), picture);
            }
        }
    } catch (...) {
        painter.resetTransform();
        painter.setClipping(false);
        painter.fillRect(rect(), face);
        m_currentPhoto->clear();
        m_scaled = QImage();
    }
    // The frame is drawn in widget coordinates over the whole rectangle, outside the client clip.
    painter.resetTransform();
    painter.setClipping(false);
    drawFrame(&painter);
    const std::string shown = m_currentPhoto ? *m_currentPhoto : std::string();
    // Screen readers hear of a new name only when the path changes, not on every repaint;
    // m_announced follows even when accessibility is off.
    if (shown != m_announced) {
        m_announced = shown;
        if (QAccessible::isActive()) {
            QAccessibleEvent changed(this, QAccessible::NameChanged);
            QAccessible::updateAccessibility(&changed);
        }
    }
}

void PreviewBox::DrawPicture(QPainter& painter, const QRect& target, const QImage& picture)
{
    if (target.isEmpty())
        return;
    // A picture that already has the target's size is drawn as it is, without touching the cache.
    if (target.size() == picture.size()) {
        painter.drawImage(target.topLeft(), picture);
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // The copy is made in device pixels: a 200 by 150 target at ratio 2 needs 400 by 300, and the
    // ratio set on it draws it back at 200 by 150.
    const QSize pixels = (QSizeF(target.size()) * ratio).toSize();
    if (m_scaledKey != picture.cacheKey() || m_scaled.size() != pixels) {
        // AreaScale is used only when shrinking in both directions, which it requires; any
        // enlarging goes through Qt's smooth scaling.
        m_scaled = pixels.width() <= picture.width() && pixels.height() <= picture.height()
            ? AreaScale(picture, pixels)
            : picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_scaled.setDevicePixelRatio(ratio);
        m_scaledKey = picture.cacheKey();
    }
    painter.drawImage(target.topLeft(), m_scaled);
}
