// SPDX-License-Identifier: GPL-3.0-or-later
// Notes written right to left show from their start: in an unwrapped box whose long
// right-to-left line starts beyond its right edge, and in the browse screen's cell list.
#include "screens/BrowseForm.h"
#include "screens/TextBoxes.h"
#include "tests/fixtures/PaintedText.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

namespace {
const QString Hebrew = QString::fromUtf8("שלום עולם זה פתק ארוך מאוד");
const QString Arabic = QString::fromUtf8("مرحبا بالعالم هذه ملاحظة طويلة جدا");
} // namespace

class RightToLeftTest : public QObject {
    Q_OBJECT
private slots:
    void longLineShownFromItsStart_data();
    void longLineShownFromItsStart();
    void cellListShowsNoteStart();
};

void RightToLeftTest::longLineShownFromItsStart_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("scrolled");
    QTest::newRow("long Hebrew note under a cell") << "222-1-1-1\r\n" + Hebrew + " " + Hebrew << true;
    QTest::newRow("long Arabic note") << Arabic + " " + Arabic << true;
    QTest::newRow("short Hebrew note") << Hebrew.left(4) << false;
    QTest::newRow("long left-to-right note") << QString("Fountain on the main square, north side") << false;
}

void RightToLeftTest::longLineShownFromItsStart()
{
    QFETCH(QString, text);
    QFETCH(bool, scrolled);
    QPlainTextEdit box;
    box.resize(139, 55);
    box.setLineWrapMode(QPlainTextEdit::NoWrap);
    box.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.horizontalScrollBar()->setValue(box.horizontalScrollBar()->maximum());
    box.setPlainText(text);
    ShowLinesFromStart(&box);
    QCOMPARE(box.horizontalScrollBar()->value() > 0, scrolled);
    // The first right-to-left line's start is in view; without one, every line's start.
    QList<QTextBlock> starts;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
        if (block.text().isRightToLeft()) {
            starts = { block };
            break;
        } else {
            starts << block;
        }
    for (const QTextBlock& block : starts) {
        const QRect start = box.cursorRect(QTextCursor(block));
        QVERIFY2(start.right() <= box.viewport()->width() && start.right() >= 0, qPrintable(block.text()));
    }
}

// The closed list paints the entry cut at its logical end, so that it fits: the cell and the
// start of its right-to-left note are what shows.
void RightToLeftTest::cellListShowsNoteStart()
{
    BrowseForm browse;
    auto* list = browse.findChild<QComboBox*>("CellList");
    const QString entry = "222-1-1-1| " + Hebrew + " " + Hebrew;
    list->addItem(entry, entry);
    list->setCurrentIndex(0);
    browse.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browse));
    const QStringList painted = PaintedTexts(list);
    const QString all = painted.join(QString());
    QVERIFY2(all.contains("222-1-1-1") && all.contains(Hebrew.left(4)) && all.contains(QChar(0x2026)),
        qPrintable(painted.join(" / ")));
    QVERIFY(list->fontMetrics().horizontalAdvance(all) < list->width());
}

QTEST_MAIN(RightToLeftTest)
#include "RightToLeftTest.moc"
