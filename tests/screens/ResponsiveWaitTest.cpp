// SPDX-License-Identifier: GPL-3.0-or-later
// WaitResponsive: the windows repaint under the wait cursor while the work runs on another
// thread; input meanwhile is dropped, except presses on the answered widgets and requests to
// close a window, which take effect once, as soon as the wait is over.
#include "screens/BusyWork.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QtTest>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// Counts its paint events, so the test can see whether the window repaints during the wait.
class PaintCounter : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

std::string SlowAnswer()
{
    // 600 ms keeps the work running past both timers below, at 100 ms and 300 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return "222-1-100-7";
}

} // namespace

class ResponsiveWaitTest : public QObject {
    Q_OBJECT

private slots:
    void repaintsUnderTheWaitCursorAndHoldsInputBack()
    {
        QDialog window;
        window.resize(240, 200);
        auto* canvas = new PaintCounter(&window);
        canvas->setGeometry(0, 0, 100, 100);
        auto* other = new QPushButton("other", &window);
        other->setGeometry(0, 120, 80, 30);
        auto* pause = new QPushButton("pause", &window);
        pause->setGeometry(100, 120, 80, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int otherClicks = 0, pauseClicks = 0, pauseActions = 0;
        connect(other, &QPushButton::clicked, this, [&] { ++otherClicks; });
        connect(pause, &QPushButton::clicked, this, [&] { ++pauseClicks; });

        int paintsBefore = 0, paintsDuring = -1;
        bool waitCursor = false, waitingSeen = false;
        std::string nested;
        // Fires inside WaitResponsive's wait; everything sent here arrives while the work is still
        // running.
        QTimer::singleShot(100, this, [&] {
            waitingSeen = WaitingResponsive();
            waitCursor
                = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            paintsBefore = canvas->paints;
            canvas->update();
            // The click on "other" is dropped; the two presses on "pause" are answered, but its
            // action runs only once.
            QTest::mouseClick(other, Qt::LeftButton);
            QTest::mouseClick(pause, Qt::LeftButton);
            QTest::mouseClick(pause, Qt::LeftButton);
            QTest::keyClick(&window, Qt::Key_Escape);
            // The close request is held back until the wait is over.
            window.close();
            // A wait started inside another wait returns the work's answer at once.
            nested = WaitResponsive([] { return std::string("nested, at once"); });
        });
        // Any repaint after the update() at 100 ms shows up here.
        QTimer::singleShot(300, this, [&] { paintsDuring = canvas->paints - paintsBefore; });
        const std::string answer = WaitResponsive(SlowAnswer, { { pause, [&] { ++pauseActions; } } });
        QCOMPARE(answer, std::string("222-1-100-7"));
        QVERIFY(waitingSeen);
        QVERIFY(waitCursor);
        QVERIFY2(paintsDuring >= 1, qPrintable(QString::number(paintsDuring)));
        QCOMPARE(nested, std::string("nested, at once"));
        QVERIFY(!WaitingResponsive());
        QVERIFY2(window.isVisible(), "closed only after the wait");
        // WaitResponsive has returned, but the held-back press and close have not run yet.
        QCOMPARE(pauseActions, 0);

        // Processing events lets the held-back "pause" action and the close request take effect.
        QTest::qWait(50);
        QCOMPARE(otherClicks, 0);
        QCOMPARE(pauseClicks, 0);
        QCOMPARE(pauseActions, 1);
        QVERIFY(!window.isVisible());
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void workErrorsReachTheCaller()
    {
        // An exception thrown by the work on the other thread reaches the caller, and the waiting
        // state is cleared afterwards.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
            WaitResponsive([]() -> std::string { throw std::runtime_error("radio layer failed"); }));
        QVERIFY(!WaitingResponsive());
    }
};

QTEST_MAIN(ResponsiveWaitTest)
#include "ResponsiveWaitTest.moc"
