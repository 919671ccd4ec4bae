// SPDX-License-Identifier: GPL-3.0-or-later
// facegen: draws the program's button-face strips.
//
//   facegen <out-folder>            writes <NAME>.bmp (and <NAME>@2x.bmp, <NAME>@3x.bmp) for every strip
//   facegen --preview <file.png>    writes one picture of every strip at 1x, scaled 2x and drawn 2x
//   facegen --zoom <file.png> <n>   the stored 1x strips magnified n times, pixel for pixel
//   facegen --icon <out-folder>     writes the application icon: <ID>.svg and
//                                   hicolor/<N>x<N>/apps/<ID>.png for N = 48, 64, 128, 256
//
// Each strip is a horizontal row of faces, 24 bits per pixel, with black (0, 0, 0) as the
// transparent colour. Faces are drawn as vectors on a transparent canvas and then flattened:
// fully transparent pixels become black, the antialiased rim is blended with the colour of the
// screen that shows the strip, and any opaque pixel that happens to be pure black is lifted to
// (1, 1, 1) so it stays visible.
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

// What a face shows; `pressed` asks for the shaded, sunken twin.
using Glyph = std::function<void(QPainter&, const QRectF& face, bool pressed)>;

// One face of a strip. RenderFace draws a round face with DrawLamp and ignores its glyph; a square
// face gets DrawBody and then the glyph, if it is not null. The lamp strip sets the glyph to
// nullptr.
struct Face {
    QColor base; // colour of the button body
    Glyph glyph; // drawn on top of the body
    // For a round face this flag reaches DrawLamp as `lit` and only brightens the glass; for a
    // square face it selects the darker body and the 0.8-unit glyph shift in InGrid.
    bool pressed; // sunken twin
    bool round; // a lamp: round body with a bezel instead of a rounded square
};

// Its faces are laid left to right, face i starting at x = i * w * scale, so a face's index in the
// vector is its index in the picture. `name` becomes the file's base name.
struct Strip {
    const char* name;
    // Sizes are in 1x pixels; every renderer multiplies them by the scale (1, 2 or 3), so a 40 x
    // 40 face is 120 x 120 in the @3x file.
    int w, h; // size of one face
    // Flatten uses this to blend half-transparent rim pixels, and the preview and zoom sheets use
    // it to fill in the keyed black.
    QColor matte; // background of the screen that shows the strip
    std::vector<Face> faces;
};

// Only used as strip mattes: kMainGreen for both FORM1 strips, kWindowGrey for the rest.
constexpr QColor kMainGreen(156, 255, 156);
constexpr QColor kWindowGrey(239, 239, 239);

QColor Shade(const QColor& c, double f)
{
    return QColor::fromRgbF(std::clamp(c.redF() * f, 0.0, 1.0), std::clamp(c.greenF() * f, 0.0, 1.0),
        std::clamp(c.blueF() * f, 0.0, 1.0));
}

// Straight-line blend of each channel: t = 0 gives a, t = 1 gives b. There is no clamp, so callers
// keep t in 0..1. Example: Mix(yellow (250, 208, 40), white, 0.45) is about (252, 229, 137).
QColor Mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t);
}

// The button body: rounded square, lit from the top left. A pressed body is darker, its light
// comes from below (the top edge lies in the shadow of the rim) and it sits one unit lower right.
void DrawBody(QPainter& p, const QRectF& r, const QColor& base, bool pressed)
{
    // The radius follows the body's width. A raised 40-pixel face gets a 38.4-wide body (see
    // RenderFace), so the radius is about 7.7 pixels.
    const double radius = r.width() * 0.2;
    // The half-pixel inset keeps most of the outline stroke, which is centred on the path, inside
    // `r`.
    QRectF body = r.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(body, radius, radius);

    // Pressing darkens the base and then inverts the gradient, dark at the top and slightly
    // lighter at the bottom. The raised body is light at the top and darker at the bottom.
    const QColor face = pressed ? Shade(base, 0.78) : base;
    QLinearGradient g(body.topLeft(), body.bottomLeft());
    if (pressed) {
        g.setColorAt(0.0, Shade(face, 0.72));
        g.setColorAt(0.35, face);
        g.setColorAt(1.0, Mix(face, Qt::white, 0.12));
    } else {
        g.setColorAt(0.0, Mix(face, Qt::white, 0.45));
        g.setColorAt(0.45, face);
        g.setColorAt(1.0, Shade(face, 0.78));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(outline);

    if (!pressed) {
        // Gloss on the upper half.
        QRectF gloss
            = body.adjusted(r.width() * 0.08, r.height() * 0.05, -r.width() * 0.08, -r.height() * 0.55);
        QLinearGradient gg(gloss.topLeft(), gloss.bottomLeft());
        // White fading from alpha 110 to 0, so the gloss has no lower edge.
        gg.setColorAt(0.0, QColor(255, 255, 255, 110));
        gg.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.setBrush(gg);
        p.drawRoundedRect(gloss, radius * 0.8, radius * 0.8);
    } else {
        // Inner shadow along the top and left edges.
        p.save();
        // The clip hides the outer half of the thick pen. The shadow rectangle is shifted 3% down
        // and right, so its stroke covers the top and left edges more than the bottom and right.
        p.setClipPath(outline);
        QPen shadow(QColor(0, 0, 0, 90), r.width() * 0.09);
        p.setPen(shadow);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(body.translated(r.width() * 0.03, r.height() * 0.03), radius, radius);
        p.restore();
    }

    p.setBrush(Qt::NoBrush);
    // Drawn last, over the gradient and the gloss or shadow. The pen scales with the face: a
    // 38.4-wide body gets 38.4 / 40 * 1.2, about 1.15 pixels.
    p.setPen(QPen(Shade(base, pressed ? 0.45 : 0.55), r.width() / 40.0 * 1.2));
    p.drawPath(outline);
}

// A lamp: a round glass in a grey bezel.
void DrawLamp(QPainter& p, const QRectF& r, const QColor& glass, bool lit)
{
    const QPointF c = r.center();
    // Half a unit less than the half-width keeps the bezel's stroke inside the rectangle
    // RenderFace passes in.
    const double R = r.width() / 2 - 0.5;
    QRadialGradient bezel(c, R);
    // Inside 0.75 of the radius the gradient pads with its first stop, so only the outer quarter
    // of the bezel darkens toward the rim.
    bezel.setColorAt(0.75, QColor(150, 150, 155));
    bezel.setColorAt(1.0, QColor(95, 95, 100));
    p.setPen(QPen(QColor(70, 70, 75), r.width() / 22.0));
    p.setBrush(bezel);
    p.drawEllipse(c, R, R);

    // The glass takes 74% of the bezel radius. For the 22-pixel lamps at 1x, RenderFace passes a
    // 20-wide rectangle, so R = 9.5 and g is about 7.0.
    const double g = R * 0.74;
    // The gradient's centre is moved up and left of the glass's centre, so the brightest part
    // falls upper left. Lit glass is whiter in the middle (0.65 against 0.45) and a little darker
    // at the rim.
    QRadialGradient body(c + QPointF(-g * 0.3, -g * 0.35), g * 1.35);
    body.setColorAt(0.0, Mix(glass, Qt::white, lit ? 0.65 : 0.45));
    body.setColorAt(0.45, glass);
    body.setColorAt(1.0, Shade(glass, lit ? 0.55 : 0.6));
    p.setPen(QPen(Shade(glass, 0.45), r.width() / 30.0));
    p.setBrush(body);
    p.drawEllipse(c, g, g);

    // Specular spot.
    QRadialGradient spot(c + QPointF(-g * 0.35, -g * 0.4), g * 0.45);
    // The spot is drawn with the same centre and radius as its gradient. It ends fully transparent
    // exactly at its ellipse's edge, so the spot has no hard rim.
    spot.setColorAt(0.0, QColor(255, 255, 255, 220));
    spot.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(spot);
    p.drawEllipse(c + QPointF(-g * 0.35, -g * 0.4), g * 0.45, g * 0.45);
}

// Text centred in `box`, one line per entry, shrunk until it fits, with a soft shadow.
void DrawLabel(
    QPainter& p, const QRectF& box, const QStringList& lines, const QColor& ink, const QColor& shadow)
{
    QFont font("DejaVu Sans Condensed");
    font.setBold(true);
    font.setStyleStrategy(QFont::PreferAntialias);
    // The search starts from the height available per line. For the 30 x 28 box of Text with two
    // lines that is 28 / 2 * 0.95 = 13.3 units.
    double size = box.height() / lines.size() * 0.95;
    for (;; size -= 0.25) {
        font.setPointSizeF(size * 0.75); // points at 96 dpi: `size` pixels
        QFontMetricsF fm(font);
        double widest = 0;
        for (const QString& l : lines)
            widest = std::max(widest, fm.horizontalAdvance(l));
        // Stops at the first size, stepping down by 0.25, where the widest line fits the box width
        // and the stacked line heights fit within 115% of the box height. The check size < 4 also
        // ends the loop when nothing fits.
        if ((widest <= box.width() && fm.height() * lines.size() <= box.height() * 1.15) || size < 4)
            break;
    }
    p.setFont(font);
    QFontMetricsF fm(font);
    // Lines are stepped by 1.08 ascents rather than the font's full height, so they sit closer.
    // With two lines of ascent A, the block spans 2.16 A around the box's centre, and the first
    // baseline lies 0.96 A below its top.
    const double lineH = fm.ascent() * 1.08;
    double y = box.center().y() - lineH * lines.size() / 2 + fm.ascent() * 0.96;
    for (const QString& l : lines) {
        const double x = box.center().x() - fm.horizontalAdvance(l) / 2;
        QPainterPath path;
        // The text becomes an outline path at the baseline, so it is filled like every other
        // vector shape and follows the painter's grid transform.
        path.addText(QPointF(x, y), font, l);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        // The shadow is offset by 2.5% of the box width, down and right. For the 30-wide Text box
        // that is 0.75 grid units.
        p.drawPath(path.translated(box.width() * 0.025, box.width() * 0.025));
        p.setBrush(ink);
        p.drawPath(path);
        y += lineH;
    }
}

// Glyphs are drawn in a 40 x 40 design grid; `r` is the face's rectangle.
void InGrid(QPainter& p, const QRectF& r, bool pressed, const std::function<void(QPainter&)>& draw)
{
    // save and restore keep the grid transform from leaking into later drawing on the same
    // painter.
    p.save();
    p.translate(r.topLeft());
    // Maps the 40-unit grid onto the whole face `r`, not onto the body. At scale 2 a 40-pixel face
    // becomes 80 pixels, so one unit is two pixels.
    p.scale(r.width() / 40.0, r.height() / 40.0);
    if (pressed)
        p.translate(0.8, 0.8);
    draw(p);
    p.restore();
}

Glyph Text(QStringList lines, QColor ink, QColor shadow)
{
    // The lines and colours are captured by value, because the glyph is stored in a Face and
    // called long after Text returns.
    return [=](QPainter& p, const QRectF& r, bool pressed) {
        InGrid(p, r, pressed, [&](QPainter& q) { DrawLabel(q, QRectF(5, 6, 30, 28), lines, ink, shadow); });
    };
}

Glyph CellIdText()
{
    return [](QPainter& p, const QRectF& r, bool pressed) {
        InGrid(p, r, pressed, [&](QPainter& q) {
            // Three rising signal bars above the text.
            q.setPen(Qt::NoPen);
            const QColor bar(140, 220, 255);
            for (int i = 0; i < 3; ++i) {
                // The bars grow 3, 5.5 and 8 units tall and all end at y = 15, 3.4 units apart,
                // just above the label box.
                const double h = 3.0 + i * 2.5;
                q.setBrush(bar);
                q.drawRoundedRect(QRectF(15.5 + i * 3.4, 15 - h, 2.4, h), 0.8, 0.8);
            }
            DrawLabel(q, QRectF(3.5, 16, 33, 15), { "CellID" }, Qt::white, QColor(10, 10, 10, 160));
        });
    };
}

Glyph Power()
{
    return [](QPainter& p, const QRectF& r, bool pressed) {
        InGrid(p, r, pressed, [&](QPainter& q) {
            // Pass 0 draws a pale, translucent copy shifted (0.7, 0.9) as a highlight. Pass 1
            // draws the dark red symbol on top without shift.
            for (int pass = 0; pass < 2; ++pass) {
                const QColor ink = pass ? QColor(150, 40, 20) : QColor(255, 250, 215, 170);
                const QPointF off = pass ? QPointF(0, 0) : QPointF(0.7, 0.9);
                QPen pen(ink, 3.6, Qt::SolidLine, Qt::RoundCap);
                q.setPen(pen);
                q.setBrush(Qt::NoBrush);
                // Qt arc angles are in sixteenths of a degree. The arc starts at 58° and sweeps
                // 296° clockwise to 122°, leaving a 64° gap at the top, centred on 90°, where the
                // stem stands.
                q.drawArc(QRectF(10.5, 11.5, 19, 19).translated(off), 58 * 16, -296 * 16);
                q.drawLine(QPointF(20, 8.5) + off, QPointF(20, 19) + off);
            }
        });
    };
}

Glyph Camera()
{
    return [](QPainter& p, const QRectF& r, bool pressed) {
        InGrid(p, r, pressed, [&](QPainter& q) {
            const QColor body(45, 50, 60);
            q.setPen(Qt::NoPen);
            // A translucent dark shadow of the body, 0.8 units down and right, is drawn first so
            // the body covers most of it.
            q.setBrush(QColor(0, 60, 0, 70));
            q.drawRoundedRect(QRectF(8.8, 14.8, 24, 16), 3, 3);
            q.setBrush(body);
            // The hump is drawn before the body, so the body hides its lower part.
            q.drawRoundedRect(QRectF(15, 10.5, 9, 5), 1.5, 1.5); // prism hump
            q.drawRoundedRect(QRectF(8, 14, 24, 16), 3, 3); // body
            q.setBrush(QColor(235, 235, 235));
            q.drawRoundedRect(QRectF(10, 12.2, 4, 2.4), 0.8, 0.8); // shutter key
            // The gradient's centre (19, 20.5) lies above and left of the lens centre (20, 22), so
            // the lens is lightest toward its upper left.
            QRadialGradient lens(QPointF(19, 20.5), 6.5);
            lens.setColorAt(0.0, QColor(150, 200, 255));
            lens.setColorAt(0.6, QColor(40, 80, 160));
            lens.setColorAt(1.0, QColor(20, 30, 60));
            q.setPen(QPen(QColor(200, 200, 205), 1.6));
            q.setBrush(lens);
            q.drawEllipse(QPointF(20, 22), 5.6, 5.6);
            q.setPen(Qt::NoPen);
            q.setBrush(QColor(255, 255, 255, 200));
            q.drawEllipse(QPointF(18.2, 20.2), 1.5, 1.5);
            q.setBrush(QColor(255, 200, 60));
            q.drawEllipse(QPointF(28.5, 17.5), 1.3, 1.3); // flash
        });
    };
}

Glyph Landscape()
{
    return [](QPainter& p, const QRectF& r, bool pressed) {
        InGrid(p, r, pressed, [&](QPainter& q) {
            const QRectF frame(8, 10, 24, 20);
            q.setPen(Qt::NoPen);
            q.setBrush(QColor(0, 0, 40, 80));
            // The shadow is the frame shifted 0.8 units, drawn before the white frame so only its
            // right and bottom edges show.
            q.drawRect(frame.translated(0.8, 0.8));
            q.setBrush(QColor(250, 250, 245));
            q.drawRect(frame);
            // The picture sits 2 units inside the frame, leaving a white border.
            const QRectF pic = frame.adjusted(2, 2, -2, -2);
            QLinearGradient sky(pic.topLeft(), pic.bottomLeft());
            sky.setColorAt(0, QColor(120, 190, 255));
            sky.setColorAt(1, QColor(200, 235, 255));
            q.setBrush(sky);
            q.drawRect(pic);
            q.save();
            // The clip keeps the sun and both hill paths inside the picture. restore removes it
            // before the frame's outline is drawn over the border.
            q.setClipRect(pic);
            q.setBrush(QColor(255, 205, 40));
            q.drawEllipse(QPointF(24.5, 15.5), 2.4, 2.4);
            QPainterPath back;
            back.moveTo(pic.left(), pic.bottom());
            back.lineTo(15, 17);
            back.lineTo(20, 22);
            back.lineTo(23, 19.5);
            back.lineTo(pic.right(), 24);
            back.lineTo(pic.right(), pic.bottom());
            back.closeSubpath();
            q.setBrush(QColor(70, 150, 70));
            q.drawPath(back);
            QPainterPath front;
            front.moveTo(pic.left(), 25);
            front.quadTo(20, 22, pic.right(), 26);
            front.lineTo(pic.right(), pic.bottom());
            front.lineTo(pic.left(), pic.bottom());
            front.closeSubpath();
            q.setBrush(QColor(40, 115, 45));
            q.drawPath(front);
            q.restore();
            q.setPen(QPen(QColor(120, 120, 130), 0.8));
            q.setBrush(Qt::NoBrush);
            q.drawRect(frame);
        });
    };
}

// Two chevron-shaped arrows pointing right.
Glyph DoubleArrow(QColor ink)
{
    return [=](QPainter& p, const QRectF& r, bool pressed) {
        InGrid(p, r, pressed, [&](QPainter& q) {
            // One chevron whose outer tip is at x + 10 and inner notch at x + 4.5, 5.5 units tall
            // at the back.
            auto arrow = [](double x) {
                QPainterPath a;
                a.moveTo(x, 10);
                a.lineTo(x + 10, 20);
                a.lineTo(x, 30);
                a.lineTo(x, 24.5);
                a.lineTo(x + 4.5, 20);
                a.lineTo(x, 15.5);
                a.closeSubpath();
                return a;
            };
            // The copies at 9 and 19 meet where the first tip touches the second's back. Uniting
            // them makes one outline, so the stroke is drawn once around both rather than across
            // the seam.
            QPainterPath both = arrow(9).united(arrow(19));
            q.setPen(Qt::NoPen);
            q.setBrush(QColor(255, 255, 255, 110));
            q.drawPath(both.translated(0.6, 0.9));
            q.setBrush(ink);
            q.setPen(QPen(Shade(ink, 0.7), 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            q.drawPath(both);
        });
    };
}

Glyph PaperAndPencil()
{
    return [](QPainter& p, const QRectF& r, bool pressed) {
        InGrid(p, r, pressed, [&](QPainter& q) {
            // Sheet with a folded corner and ruled lines.
            QPainterPath sheet;
            sheet.moveTo(9, 7);
            sheet.lineTo(24, 7);
            sheet.lineTo(30, 13);
            sheet.lineTo(30, 33);
            sheet.lineTo(9, 33);
            sheet.closeSubpath();
            q.setPen(Qt::NoPen);
            q.setBrush(QColor(0, 0, 0, 50));
            // The sheet's shadow, shifted one unit down and right.
            q.drawPath(sheet.translated(1, 1));
            q.setPen(QPen(QColor(130, 140, 160), 0.9));
            q.setBrush(QColor(255, 255, 250));
            q.drawPath(sheet);
            q.setBrush(QColor(215, 220, 230));
            QPainterPath fold;
            fold.moveTo(24, 7);
            fold.lineTo(24, 13);
            fold.lineTo(30, 13);
            fold.closeSubpath();
            q.drawPath(fold);
            q.setPen(QPen(QColor(120, 160, 220), 1.0));
            // Rules at y = 15, 18.5, 22, 25.5 and 29. Only the first (y < 17) ends at x = 21; the
            // others reach x = 27.
            for (double y = 15; y <= 29; y += 3.5)
                q.drawLine(QPointF(12, y), QPointF(y < 17 ? 21 : 27, y));
            // Pencil lying across the sheet.
            q.save();
            // The pencil is drawn along the x axis around (20.5, 24), then turned 45° so its tip
            // points up and right.
            q.translate(20.5, 24);
            q.rotate(-45);
            q.setPen(QPen(QColor(90, 60, 20), 0.7));
            q.setBrush(QColor(255, 190, 30));
            // Along the rotated axis the eraser spans -12 to -9, the body -9 to 6, the wood tip 6
            // to 11, and its last 1.7 units are lead.
            q.drawRect(QRectF(-9, -2.2, 15, 4.4));
            q.setBrush(QColor(230, 120, 140));
            q.drawRect(QRectF(-12, -2.2, 3, 4.4)); // eraser
            QPainterPath tip;
            tip.moveTo(6, -2.2);
            tip.lineTo(11, 0);
            tip.lineTo(6, 2.2);
            tip.closeSubpath();
            q.setBrush(QColor(240, 210, 160));
            q.drawPath(tip);
            q.setPen(Qt::NoPen);
            q.setBrush(QColor(40, 40, 45));
            QPainterPath lead;
            lead.moveTo(9.3, -0.75);
            lead.lineTo(11, 0);
            lead.lineTo(9.3, 0.75);
            lead.closeSubpath();
            q.drawPath(lead);
            q.restore();
        });
    };
}

Glyph Pause(QColor ink)
{
    return [=](QPainter& p, const QRectF& r, bool pressed) {
        InGrid(p, r, pressed, [&](QPainter& q) {
            q.setPen(Qt::NoPen);
            q.setBrush(QColor(255, 255, 255, 120));
            // A translucent white copy of both bars, shifted 0.6 right and 0.8 down, drawn before
            // them as a highlight. The bars are 5.5 units wide with a 4.5-unit gap.
            q.drawRoundedRect(QRectF(12.6, 11.8, 5.5, 17), 1.5, 1.5);
            q.drawRoundedRect(QRectF(22.6, 11.8, 5.5, 17), 1.5, 1.5);
            q.setBrush(ink);
            q.drawRoundedRect(QRectF(12, 11, 5.5, 17), 1.5, 1.5);
            q.drawRoundedRect(QRectF(22, 11, 5.5, 17), 1.5, 1.5);
        });
    };
}

Glyph Play(QColor ink)
{
    return [=](QPainter& p, const QRectF& r, bool pressed) {
        InGrid(p, r, pressed, [&](QPainter& q) {
            QPainterPath t;
            t.moveTo(14, 10.5);
            t.lineTo(29, 20);
            t.lineTo(14, 29.5);
            t.closeSubpath();
            q.setPen(Qt::NoPen);
            q.setBrush(QColor(0, 0, 50, 90));
            q.drawPath(t.translated(0.8, 0.9));
            // The stroke is the same colour as the fill and has round joins, so it rounds the
            // triangle's corners and grows it by 0.8 units all round.
            q.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            q.setBrush(ink);
            q.drawPath(t);
        });
    };
}

Glyph TriangleUp(QColor ink)
{
    return [=](QPainter& p, const QRectF& r, bool pressed) {
        InGrid(p, r, pressed, [&](QPainter& q) {
            QPainterPath t;
            t.moveTo(20, 10);
            t.lineTo(30, 27);
            t.lineTo(10, 27);
            t.closeSubpath();
            q.setPen(Qt::NoPen);
            q.setBrush(QColor(255, 255, 255, 140));
            // A translucent white copy shifted 0.6 right and 0.9 down, drawn before the triangle
            // as a highlight.
            q.drawPath(t.translated(0.6, 0.9));
            q.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            q.setBrush(ink);
            q.drawPath(t);
        });
    };
}

std::vector<Strip> Strips()
{
    const QColor darkGrey(78, 80, 88), yellow(250, 208, 40), green(60, 175, 75), blue(45, 110, 215);
    const QColor white(246, 246, 246), magenta(205, 45, 175), cellBlue(40, 90, 200), pink(255, 200, 215);
    const QColor navy(20, 35, 120), lightYellow(255, 240, 90), letterShadow(40, 10, 40, 170);
    // Returns every raised face, then a pressed copy of each in the same order. Four faces become
    // eight: indices 0–3 are raised, 4–7 pressed. Each Face is copied, glyph included.
    const auto raisedAndPressed = [](const std::vector<Face>& raised) {
        std::vector<Face> all = raised;
        for (Face f : raised) {
            f.pressed = true;
            all.push_back(f);
        }
        return all;
    };
    return {
        { "FORM1_IMAGELIST1", 40, 40, kMainGreen,
            raisedAndPressed({ { darkGrey, CellIdText(), false, false }, { yellow, Power(), false, false },
                { green, Camera(), false, false }, { blue, Landscape(), false, false } }) },
        { "FORM1_IMAGELIST2", 32, 32, kMainGreen,
            raisedAndPressed({ { yellow, DoubleArrow(QColor(30, 70, 210)), false, false },
                { white, PaperAndPencil(), false, false } }) },
        { "FORM2_IMAGELIST1", 40, 40, kWindowGrey,
            raisedAndPressed({ { yellow, Pause(QColor(70, 55, 10)), false, false },
                { blue, Play(QColor(250, 250, 250)), false, false } }) },
        { "FORM4_IMAGELIST1", 40, 40, kWindowGrey,
            { { magenta, Text({ "Photo", "Memo" }, lightYellow, letterShadow), true, false },
                { magenta, Text({ "Photo", "Memo" }, lightYellow, letterShadow), false, false },
                { cellBlue, Text({ "Cell", "Memo" }, lightYellow, letterShadow), true, false },
                { cellBlue, Text({ "Cell", "Memo" }, lightYellow, letterShadow), false, false },
                { green, DoubleArrow(navy), true, false }, { green, DoubleArrow(navy), false, false },
                { pink, TriangleUp(navy), false, false }, { pink, TriangleUp(navy), true, false } } },
        { "FORM4_IMAGELIST2", 22, 22, kWindowGrey,
            { { QColor(150, 150, 150), nullptr, false, true },
                { QColor(235, 30, 30), nullptr, true, true } } },
    };
}

// One face drawn at `scale` on a transparent canvas.
QImage RenderFace(const Strip& s, const Face& f, int scale)
{
    // A premultiplied canvas filled with transparency. Anything not painted keeps alpha 0, which
    // Flatten turns into the black key.
    QImage img(s.w * scale, s.h * scale, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const QRectF r(0, 0, s.w * scale, s.h * scale);
    if (f.round) {
        // The lamp is inset one unit per scale on each side: a 22-pixel lamp at 1x is drawn in 20
        // x 20.
        DrawLamp(p, r.adjusted(scale, scale, -scale, -scale), f.base, f.pressed);
    } else {
        // One unit of margin keeps black corners; a pressed body sits a little lower right.
        const QRectF body = f.pressed ? r.adjusted(1.2 * scale, 1.2 * scale, -0.4 * scale, -0.4 * scale)
                                      : r.adjusted(0.4 * scale, 0.4 * scale, -1.2 * scale, -1.2 * scale);
        DrawBody(p, body, f.base, f.pressed);
        if (f.glyph)
            f.glyph(p, r, f.pressed);
    }
    return img;
}

// Flattens a transparent rendering onto black-keyed 24-bit pixels (see the top of the file).
QImage Flatten(const QImage& argb, const QColor& matte)
{
    // Converting to non-premultiplied ARGB makes qRed and the other channel getters return
    // straight colour, which the blend below needs.
    QImage in = argb.convertToFormat(QImage::Format_ARGB32);
    QImage out(in.size(), QImage::Format_RGB888);
    for (int y = 0; y < in.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < in.width(); ++x) {
            const QRgb c = src[x];
            const int a = qAlpha(c);
            int r = 0, g = 0, b = 0;
            // Pixels under alpha 20 count as transparent and stay black. Above that, the colour is
            // blended over the matte, and +127 rounds to the nearest value. Example: red 200 at
            // alpha 128 over matte red 156 gives (25600 + 19812 + 127) / 255 = 178.
            if (a >= 20) {
                r = (qRed(c) * a + matte.red() * (255 - a) + 127) / 255;
                g = (qGreen(c) * a + matte.green() * (255 - a) + 127) / 255;
                b = (qBlue(c) * a + matte.blue() * (255 - a) + 127) / 255;
                if (r == 0 && g == 0 && b == 0)
                    r = g = b = 1;
            }
            dst[3 * x] = uchar(r);
            dst[3 * x + 1] = uchar(g);
            dst[3 * x + 2] = uchar(b);
        }
    }
    return out;
}

QImage RenderStrip(const Strip& s, int scale)
{
    // The strip starts all black, the transparent key. Each face is flattened on its own against
    // the strip's matte and copied to x = i * w * scale. FORM4_IMAGELIST2 at scale 3 is 132 x 66.
    QImage strip(s.w * scale * int(s.faces.size()), s.h * scale, QImage::Format_RGB888);
    strip.fill(Qt::black);
    QPainter p(&strip);
    for (size_t i = 0; i < s.faces.size(); ++i)
        p.drawImage(int(i) * s.w * scale, 0, Flatten(RenderFace(s, s.faces[i], scale), s.matte));
    return strip;
}

// What a screen shows: black keyed out over the screen's colour.
QImage OnBackground(const QImage& strip, const QColor& matte)
{
    // RGB32 pixels carry an alpha byte set to 0xFF, so the test masks it off. Only exact black
    // becomes the matte; the (1, 1, 1) pixels Flatten lifted stay dark.
    QImage out = strip.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0)
                line[x] = matte.rgb();
    }
    return out;
}

int WritePreview(const QString& file)
{
    const auto strips = Strips();
    const int gap = 12;
    int width = 0, height = gap;
    for (const Strip& s : strips) {
        // The sheet must fit the widest strip drawn at 2x plus a margin on each side. For
        // FORM1_IMAGELIST1 that is 8 * 40 * 2 + 24 = 664.
        width = std::max(width, int(s.w * s.faces.size()) * 2 + 2 * gap);
        // Each band holds the 1x row (h), the scaled-up row (2h) and the drawn 2x row (2h), with
        // gaps: 5h + 3 gap, which is 236 pixels for 40-pixel strips.
        height += s.h * 5 + 3 * gap;
    }
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(QColor(255, 255, 255));
    QPainter p(&sheet);
    int y = gap;
    for (const Strip& s : strips) {
        const QImage one = OnBackground(RenderStrip(s, 1), s.matte);
        const QImage two = OnBackground(RenderStrip(s, 2), s.matte);
        // The matte band starts half a gap above the 1x row and ends a gap below the 2x row.
        // Consecutive bands are therefore separated by half a gap of white.
        p.fillRect(QRect(0, y - gap / 2, width, s.h * 5 + 2 * gap + gap / 2), s.matte);
        p.drawImage(gap, y, one); // 1x, as stored
        p.drawImage(QRect(gap, y + s.h + gap / 2, one.width() * 2, one.height() * 2),
            one.scaled(one.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)); // 1x scaled up
        p.drawImage(gap, y + 3 * s.h + gap, two); // drawn at 2x
        y += s.h * 5 + 3 * gap;
    }
    p.end();
    return sheet.save(file) ? 0 : 1;
}

// The stored 1x strips on their screens' colours, magnified `zoom` times pixel for pixel.
int WriteZoom(const QString& file, int zoom)
{
    const auto strips = Strips();
    int width = 0, height = 0;
    for (const Strip& s : strips) {
        width = std::max(width, int(s.w * s.faces.size()) * zoom);
        height += s.h * zoom + 4;
    }
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    int y = 0;
    for (const Strip& s : strips) {
        const QImage one = OnBackground(RenderStrip(s, 1), s.matte);
        // FastTransformation repeats pixels without smoothing, so each stored pixel becomes a zoom
        // x zoom block. At zoom 4 FORM1_IMAGELIST1 becomes 1280 x 160.
        p.drawImage(0, y, one.scaled(one.size() * zoom, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        // Each strip is followed by 4 rows of white.
        y += s.h * zoom + 4;
    }
    p.end();
    return sheet.save(file) ? 0 : 1;
}

int WriteStrips(const QString& folder)
{
    // The result of mkpath is not checked. A folder that cannot be made shows up as a failed save
    // below.
    QDir().mkpath(folder);
    for (const Strip& s : Strips()) {
        for (int scale : { 1, 2, 3 }) {
            const QString suffix = scale == 1 ? QString() : QString("@%1x").arg(scale);
            const QString name = QString("%1/%2%3.bmp").arg(folder, s.name, suffix);
            if (!RenderStrip(s, scale).save(name, "BMP")) {
                std::fprintf(stderr, "facegen: cannot write %s\n", qPrintable(name));
                // Stops at the first failure, so files already written stay on disk.
                return 1;
            }
        }
    }
    return 0;
}

// The application icon: a radio mast sending waves beside a photo, on a green tile. One drawing
// on a 256-unit square, written both as SVG path data and as antialiased PNGs.
constexpr const char* kAppId = "org.ormelin.Ormelin";

struct IconShape {
    // One drawing step of the icon, used both for the SVG and for the PNGs.
    QPainterPath path;
    // A default-constructed QColor is invalid, which is how `{}` in IconShapes turns filling or
    // stroking off. A shape may have both.
    QColor fill; // invalid: not filled
    QColor stroke; // invalid: not stroked
    // Only read when `stroke` is valid.
    double width = 0;
};

std::vector<IconShape> IconShapes()
{
    const QColor tile(31, 111, 74), white(255, 255, 255), sun(255, 213, 74), sky(74, 163, 223),
        hill(46, 125, 50);
    // The vector's order is the painting order in both outputs: later shapes cover earlier ones.
    std::vector<IconShape> shapes;
    QPainterPath body;
    // The tile leaves a 16-unit transparent margin on each side of the 256 square.
    body.addRoundedRect(QRectF(16, 16, 224, 224), 44, 44);
    shapes.push_back({ body, tile, {}, 0 });

    const QPointF top(96, 76);
    QPainterPath mast;
    // Open polylines, stroked and never filled: an A-frame from the two feet up to `top`, plus two
    // crossbars.
    mast.moveTo(60, 212);
    mast.lineTo(top);
    mast.lineTo(132, 212);
    mast.moveTo(74, 162);
    mast.lineTo(118, 162);
    mast.moveTo(82, 128);
    mast.lineTo(110, 128);
    shapes.push_back({ mast, {}, white, 12 });
    // Two radii and two starting angles give four 80° arcs around the mast's top. The arcs
    // starting at -40° span the right side and those at 140° span the left.
    for (double radius : { 30.0, 54.0 }) {
        const QRectF around(top.x() - radius, top.y() - radius, 2 * radius, 2 * radius);
        for (double start : { -40.0, 140.0 }) {
            QPainterPath wave;
            // arcMoveTo places the path's first point on the arc itself, so no line is drawn from
            // the origin to the arc.
            wave.arcMoveTo(around, start);
            wave.arcTo(around, start, 80);
            shapes.push_back({ wave, {}, sun, 10 });
        }
    }
    QPainterPath head;
    head.addEllipse(top, 12, 12);
    // Added after the mast so the disc covers the strokes' meeting point at the apex.
    shapes.push_back({ head, sun, {}, 0 });

    QPainterPath frame;
    frame.addRoundedRect(QRectF(134, 132, 94, 80), 8, 8);
    shapes.push_back({ frame, white, {}, 0 });
    QPainterPath picture;
    // The picture is inset 8 units from the frame at the left, right and top, leaving 20 units of
    // white below it, down to y = 212.
    picture.addRect(QRectF(142, 140, 78, 52));
    shapes.push_back({ picture, sky, {}, 0 });
    QPainterPath hills;
    // The hills' base lies at y = 192, the picture's bottom edge, and spans its full width from
    // 142 to 220.
    hills.moveTo(142, 192);
    hills.lineTo(168, 160);
    hills.lineTo(184, 178);
    hills.lineTo(198, 166);
    hills.lineTo(220, 192);
    hills.closeSubpath();
    shapes.push_back({ hills, hill, {}, 0 });
    QPainterPath sunDisc;
    sunDisc.addEllipse(QPointF(208, 154), 7, 7);
    shapes.push_back({ sunDisc, sun, {}, 0 });
    return shapes;
}

QString SvgPathData(const QPainterPath& path)
{
    QString d;
    // Coordinates are written with two decimals.
    const auto n = [](double v) { return QString::number(v, 'f', 2); };
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            d += QString("M%1 %2").arg(n(e.x), n(e.y));
        } else if (e.isLineTo()) {
            d += QString("L%1 %2").arg(n(e.x), n(e.y));
        } else if (e.isCurveTo() && i + 2 < path.elementCount()) {
            const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            d += QString("C%1 %2 %3 %4 %5 %6").arg(n(e.x), n(e.y), n(c2.x), n(c2.y), n(end.x), n(end.y));
            i += 2;
        }
    }
    return d;
}

int WriteIcon(const QString& folder)
{
    const std::vector<IconShape> shapes = IconShapes();
    // The viewBox matches the 256-unit design square, so the path data is written without any
    // transform.
    QString svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                  "viewBox=\"0 0 256 256\">\n";
    for (const IconShape& s : shapes) {
        svg += QString("  <path d=\"%1\" fill=\"%2\"")
                   .arg(SvgPathData(s.path), s.fill.isValid() ? s.fill.name() : QString("none"));
        if (s.stroke.isValid())
            svg += QString(" stroke=\"%1\" stroke-width=\"%2\" stroke-linecap=\"round\" "
                           "stroke-linejoin=\"round\"")
                       .arg(s.stroke.name())
                       .arg(s.width);
        svg += "/>\n";
    }
    svg += "</svg>\n";
    QDir().mkpath(folder);
    QFile file(QString("%1/%2.svg").arg(folder, kAppId));
    // A failure to open or write the SVG returns 1 before any PNG is made.
    if (!file.open(QIODevice::WriteOnly) || file.write(svg.toUtf8()) < 0) {
        std::fprintf(stderr, "facegen: cannot write %s\n", qPrintable(file.fileName()));
        return 1;
    }
    for (int size : { 48, 64, 128, 256 }) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // One scale maps the 256-unit drawing onto the image. At 48 pixels the factor is 0.1875,
        // so the 12-unit mast stroke becomes 2.25 pixels.
        p.scale(size / 256.0, size / 256.0);
        for (const IconShape& s : shapes) {
            p.setBrush(s.fill.isValid() ? QBrush(s.fill) : Qt::NoBrush);
            p.setPen(s.stroke.isValid() ? QPen(s.stroke, s.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
                                        : QPen(Qt::NoPen));
            p.drawPath(s.path);
        }
        p.end();
        // The folder is substituted first, then the size fills both remaining %2 markers, as in
        // <folder>/hicolor/64x64/apps.
        const QString dir = QString("%1/hicolor/%2x%2/apps").arg(folder).arg(size);
        QDir().mkpath(dir);
        const QString name = QString("%1/%2.png").arg(dir, kAppId);
        if (!image.save(name, "PNG")) {
            std::fprintf(stderr, "facegen: cannot write %s\n", qPrintable(name));
            return 1;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform lets the tool run without a display. A value already set in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Building the QGuiApplication before any drawing is what the text and painting code needs.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Options are matched by position and by argument count. Any other single argument, even one
    // starting with "--", is taken as the output folder.
    if (args.size() == 3 && args[1] == "--preview")
        return WritePreview(args[2]);
    if (args.size() == 4 && args[1] == "--zoom")
        return WriteZoom(args[2], std::max(1, args[3].toInt()));
    if (args.size() == 3 && args[1] == "--icon")
        return WriteIcon(args[2]);
    if (args.size() == 2)
        return WriteStrips(args[1]);
    // Exit codes: 0 on success, 1 when a file cannot be written, 2 on a usage error.
    std::fprintf(stderr,
        "usage: facegen <out-folder> | --preview <file.png> | --zoom <file.png> <n> | --icon <out-folder>\n");
    return 2;
}
