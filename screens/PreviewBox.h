// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PreviewBox: the bordered box that shows a screen's current photo, fitted by FitPreview.
#include <QFrame>
#include <QImage>
#include <string>

class PreviewDecoder;

class PreviewBox : public QFrame {
    Q_OBJECT
public:
    explicit PreviewBox(QWidget* parent = nullptr);
    // The screen's decoder and CurrentPhoto (UTF-8 path, empty = none); both outlive the box.
    // The box tells the decoder its size and pixel ratio, so that loads decode no more than it
    // can show.
    void Bind(PreviewDecoder* decoder, std::string* currentPhoto);
    // What screen readers hear of the box: "Photo " and the file name of the photo on show, or
    // "No photo".
    QString SpokenName() const;

protected:
    // Fills the box with the button-face colour and, when CurrentPhoto is not empty, draws the
    // decoder's picture where FitPreview puts the photo (by its full size): client coordinates (inside the
    // 1-pixel border) for a rectangle computed from the outer size, so that a picture filling the box is
    // clipped at its right and bottom edges. A failure while drawing leaves the background, empties
    // CurrentPhoto and goes no further.
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    // A tap (a click) on the box shows the photo on show over the whole screen (PhotoViewer).
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Draws `picture` stretched into `target` (client coordinates). Smooth: a scaled copy is
    // kept until the picture or the target size changes, so repaints stay cheap.
    virtual void DrawPicture(QPainter& painter, const QRect& target, const QImage& picture);

private:
    void TellDecoderTheBox();

    PreviewDecoder* m_decoder = nullptr;
    std::string* m_currentPhoto = nullptr;
    std::string m_announced; // the photo screen readers were last told of
    qint64 m_scaledKey = 0;
    QImage m_scaled;
};
