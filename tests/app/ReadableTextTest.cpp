// SPDX-License-Identifier: GPL-3.0-or-later
// Every text of every screen stays readable under the desktop's palette, light or dark (such as
// a dark theme's): rendered, its text pixels against its background reach WCAG AA (4.5:1).
#include "MainScreenFixture.h"

#include "screens/AboutForm.h"
#include "screens/BrowseForm.h"
#include "screens/Colours.h"
#include "screens/InputForm.h"
#include "screens/SettingsForm.h"
#include "screens/SlideShowForm.h"

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {
// A dark desktop palette: light text on dark surfaces, like Breeze Dark.
QPalette DarkPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2a, 0x2e, 0x32));
    p.setColor(QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc));
    p.setColor(QPalette::Base, QColor(0x1b, 0x1e, 0x20));
    p.setColor(QPalette::AlternateBase, QColor(0x23, 0x26, 0x29));
    p.setColor(QPalette::Text, QColor(0xfc, 0xfc, 0xfc));
    p.setColor(QPalette::Button, QColor(0x31, 0x36, 0x3b));
    p.setColor(QPalette::ButtonText, QColor(0xfc, 0xfc, 0xfc));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
    p.setColor(QPalette::HighlightedText, QColor(0xfc, 0xfc, 0xfc));
    p.setColor(QPalette::PlaceholderText, QColor(0xa1, 0xa9, 0xb1));
    p.setColor(QPalette::ToolTipBase, QColor(0x31, 0x36, 0x3b));
    p.setColor(QPalette::ToolTipText, QColor(0xfc, 0xfc, 0xfc));
    return p;
}

// The contrast of the text drawn in `area` of `image`: its most frequent colour is the
// background, the pixel that stands out most from it the text.
qreal TextContrast(const QImage& image, QRect area)
{
    // The area is clipped to the image, so pixel() never reads outside it.
    area &= image.rect();
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most)
            most = it.value(), background = it.key();
    // best starts at 1.0, the lowest possible ratio. An area of a single colour therefore gives 1
    // and fails the 4.5 check.
    qreal best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, ContrastRatio(QColor(background), QColor(it.key())));
    return best;
}

// The widgets of `form` that show a text, each with the widget to render and the area of its text.
struct TextPlace {
    QWidget* rendered;
    QRect area;
    QString name;
};

// Only visible widgets of form's own window are taken. Empty labels, edits and combo boxes get a
// sample text so there is something to measure, and plain text edits are grabbed through their
// viewport.
QList<TextPlace> TextsOf(QWidget* form)
{
    QList<TextPlace> out;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != form)
            continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty())
                label->setText("222-1-1234-5678");
            out << TextPlace { label, label->contentsRect(), w->objectName() };
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (edit->text().isEmpty())
                edit->setText("Main square");
            // The 3-pixel inset keeps the widget's frame out of the measured area.
            out << TextPlace { edit, edit->rect().adjusted(3, 3, -3, -3), w->objectName() };
        } else if (auto* box = qobject_cast<QPlainTextEdit*>(w)) {
            box->setPlainText("Fountain, Main square");
            out << TextPlace { box->viewport(), box->viewport()->rect(), w->objectName() };
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            out << TextPlace { button, button->rect().adjusted(3, 3, -3, -3), w->objectName() };
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            if (list->count() == 0)
                list->addItem("222-1-1234-5678| Main square");
            list->setCurrentIndex(0);
            out << TextPlace { list, list->rect().adjusted(3, 3, -3, -3), w->objectName() };
        }
    }
    return out;
}
} // namespace

class ReadableTextTest : public MainScreenFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyTextReadable_data();
    void everyTextReadable();
    void textColourFollowsFill();

private:
    QPalette m_before;
};

void ReadableTextTest::init()
{
    // The palette is saved, and the dark one is set before SetUp so the screen is built under it.
    // cleanup restores the saved palette after TearDown.
    m_before = QApplication::palette();
    if (QString(QTest::currentDataTag()).startsWith("dark"))
        QApplication::setPalette(DarkPalette());
    SetUp();
}

void ReadableTextTest::cleanup()
{
    TearDown();
    QApplication::setPalette(m_before);
}

void ReadableTextTest::everyTextReadable_data()
{
    QTest::addColumn<QString>("screen");
    for (const char* palette : { "light", "dark" })
        for (const char* screen : { "main", "browse", "slide show", "settings", "about", "input" })
            QTest::newRow(qPrintable(QString("%1 %2").arg(palette, screen))) << QString(screen);
}

void ReadableTextTest::everyTextReadable()
{
    QFETCH(QString, screen);
    std::unique_ptr<QWidget> other;
    // The other screens are parented to the main screen. unique_ptr destroys them when the test
    // function returns.
    if (screen == "browse")
        other = std::make_unique<BrowseForm>(m_form.get());
    else if (screen == "slide show")
        other = std::make_unique<SlideShowForm>(m_form.get());
    else if (screen == "settings")
        other = std::make_unique<SettingsForm>(&m_form->Settings(), m_form.get());
    else if (screen == "about")
        other = std::make_unique<AboutForm>(m_form.get());
    else if (screen == "input")
        other = std::make_unique<InputForm>(m_form.get());
    // For "main", other stays empty and the main screen itself is measured.
    QWidget* form = other ? other.get() : m_form.get();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    const QList<TextPlace> texts = TextsOf(form);
    // A screen that yields no text at all fails the test.
    QVERIFY(!texts.isEmpty());
    for (const TextPlace& t : texts) {
        const qreal contrast = TextContrast(t.rendered->grab().toImage(), t.area);
        // Every text must reach 4.5:1, and the failure message names the widget and its ratio.
        QVERIFY2(contrast >= 4.5, qPrintable(QString("%1: contrast %2").arg(t.name).arg(contrast)));
    }
}

// The text on a fixed fill is the one of the two that reads better on it, whatever the palette.
void ReadableTextTest::textColourFollowsFill()
{
    // Each fill is painted under the dark palette, whose near-white text would read poorly on the
    // light fills. Paint must set a WindowText that reaches 7:1, a stricter bar than the 4.5
    // above.
    for (const QColor fill : { QColor(156, 255, 156), QColor(191, 255, 255), QColor(213, 255, 213),
             QColor(255, 255, 210), QColor(20, 20, 80) }) {
        QLabel label("text");
        label.setPalette(DarkPalette());
        Paint(&label, fill);
        QVERIFY(ContrastRatio(label.palette().color(QPalette::WindowText), fill) >= 7.0);
    }
}

// QTEST_MAIN creates the application the grabs need and runs the private slots.
QTEST_MAIN(ReadableTextTest)
#include "ReadableTextTest.moc"
