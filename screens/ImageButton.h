// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// ImageButton: shows one face of an image list, no caption. Pressing shows the pressed face,
// releasing the normal face (as each screen wires them), and a click runs the action. For the
// keyboard and assistive tools it is a push button like any other: it takes focus (Tab), Space
// and Enter press it, its focus is drawn around the face, and screen readers see a push button
// with its accessible name and description and the Press action. A lamp (ShowAsLamp) is a picture
// instead: no focus, no action, named by the face it shows.
#include <QPixmap>
#include <QStringList>
#include <QVector>
#include <QWidget>
#include <type_traits>

// Faces cut from a horizontal 24-bit strip; black (0, 0, 0) is transparent. Each screen names
// the faces of its strips by an enum (raised faces and their pressed twins), never by number.
using ImageList = QVector<QPixmap>;
// Loads the strip `resource` (for example ":/faces/FORM1_IMAGELIST1.bmp") into faces of w x h
// logical pixels, as many as fit across; empty when the strip cannot be read. When the faces are
// shown `scale` times larger (a layout scaled to its window) or the screen has more than one
// device pixel per logical pixel, the strips drawn larger beside it ("...@2x.bmp", "...@3x.bmp"),
// when present, give sharper faces: the smallest one at least as large as needed, else the
// largest. The faces keep their logical size w x h; a button larger than that draws them scaled.
ImageList LoadImageList(const QString& resource, int w, int h, qreal scale = 1.0);

class ImageButton : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int imageIndex READ imageIndex WRITE setImageIndex)
public:
    ImageButton(const ImageList* images, int index, QWidget* parent = nullptr);
    template <typename Face>
    requires std::is_enum_v<Face> ImageButton(const ImageList* images, Face face, QWidget* parent = nullptr)
        : ImageButton(images, static_cast<int>(face), parent)
    {
    }
    int imageIndex() const { return m_index; }
    // Repaints when the index changes; an index outside the list shows nothing.
    void setImageIndex(int index);
    template <typename Face>
    requires std::is_enum_v<Face>
    void setImageIndex(Face face) { setImageIndex(static_cast<int>(face)); }
    QSize sizeHint() const override;

    // Presses the button as the keyboard and assistive tools do: pressed(), released(),
    // clicked(), then clickedByKey().
    void click();
    // Makes the button a lamp: never focused, no action; screen readers hear the name of the
    // face on show (`faceNames[imageIndex]`).
    void ShowAsLamp(const QStringList& faceNames);
    bool IsLamp() const { return !m_faceNames.isEmpty(); }
    // The lamp's name for its face on show; empty for a button or a face without a name.
    QString FaceName() const;

signals:
    void pressed(); // left button or touch down
    void released(); // that button up again, wherever it is
    void clicked(); // after released(), when it went up inside the button
    void clickedByKey(); // after clicked(), when the keyboard or an assistive tool pressed it

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    void focusOutEvent(QFocusEvent*) override;

private:
    const ImageList* m_images;
    int m_index;
    bool m_down = false;
    bool m_spaceDown = false;
    QStringList m_faceNames;
};
