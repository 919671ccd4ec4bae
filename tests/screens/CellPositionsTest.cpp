// SPDX-License-Identifier: GPL-3.0-or-later
// The cell positions in the program: loading a CSV with the progress dialog and its summary,
// and the browse menu's "Open map" for cells whose position is known, against a private
// desktop whose geo: handler records the URI it was given.
#include "FormsTestKit.h"

#include "paths/AppPaths.h"
#include "places/CellDatabase.h"
#include "places/CellDatabaseLoad.h"
#include "screens/BrowseForm.h"
#include "screens/CellPositions.h"
#include "screens/Dialogs.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTest>
#include <zlib.h>

namespace {
const char* const Known = "262-1-1234-5678";
const char* const Unknown = "222-1-100-8";

void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QAction* OpenMapItem(BrowseForm& form)
{
    const QList<QAction*> items = form.BrowseMenu()->actions();
    return items.isEmpty() || items.last()->text() != QLatin1String("Open map") ? nullptr : items.last();
}

void Select(BrowseForm& form, const char* cell)
{
    QComboBox* list = form.findChild<QComboBox*>("CellList");
    for (int i = 0; i < list->count(); ++i)
        if (list->itemText(i).startsWith(QLatin1String(cell)))
            list->setCurrentIndex(i);
}

// Answers the progress dialog (left alone: the load ends by itself) and the message box after it.
ModalAnswerer::Step LeaveProgressThenOk(ModalAnswerer& answerer)
{
    return [&answerer](QWidget* w) {
        if (qobject_cast<QProgressDialog*>(w))
            answerer.Then(ModalAnswerer::Ok());
        else
            ModalAnswerer::Ok()(w);
    };
}
} // namespace

class CellPositionsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void geoUri();
    void loadShowsSummaryOrKeepsOldPositions();
    void openMapOnlyForKnownCells();

private:
    QWidget m_main;
    QTemporaryDir m_desktop;
};

void CellPositionsTest::initTestCase()
{
    m_main.setWindowTitle("Ormelin 1.5");
    SetMainWindow(&m_main);
    // A private desktop: its geo: handler writes its argument to "launched".
    const QString dir = m_desktop.path();
    const QString handler = dir + "/handler";
    Write(handler,
        "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + dir.toUtf8() + "/launched.tmp'\nmv '" + dir.toUtf8()
            + "/launched.tmp' '" + dir.toUtf8() + "/launched'\n");
    QFile::setPermissions(handler, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Write(dir + "/data/applications/ormelin-test-map.desktop",
        "[Desktop Entry]\nType=Application\nName=Test map\nNoDisplay=true\nExec=" + handler.toUtf8()
            + " %u\nMimeType=x-scheme-handler/geo;\n");
    Write(dir + "/config/mimeapps.list",
        "[Default Applications]\nx-scheme-handler/geo=ormelin-test-map.desktop\n");
    qputenv("XDG_DATA_HOME", (dir + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir + "/config").toUtf8());
}

// '.' as the decimal point whatever the locale, six decimals, the range in whole metres.
void CellPositionsTest::geoUri()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    CellPosition p;
    p.latitude = 52.520008;
    p.longitude = 13.404954;
    p.rangeMeters = 1200;
    QCOMPARE(GeoUri(p), QStringLiteral("geo:52.520008,13.404954;u=1200"));
    p.latitude = -33.8688;
    p.longitude = -151.2093;
    p.rangeMeters = 0;
    QCOMPARE(GeoUri(p), QStringLiteral("geo:-33.868800,-151.209300"));
    QLocale::setDefault(QLocale::c());
}

void CellPositionsTest::loadShowsSummaryOrKeepsOldPositions()
{
    TestStore store;
    const QString csv = QString::fromStdString(store.Dir()) + "cells.csv";
    QVERIFY(QFile::copy(ORMELIN_CELLS_CSV, csv));
    {
        ModalAnswerer answerer;
        answerer.Then(LeaveProgressThenOk(answerer));
        LoadCellPositionsFrom(csv);
        QCOMPARE(answerer.messages,
            QStringList { "Loaded 11 rows: the positions of 9 cells.\n7 bad lines skipped." });
        QCOMPARE(answerer.titles, QStringList { "Ormelin 1.5" });
    }
    const QByteArray loaded = Read(QString::fromStdString(CellDatabasePath()));
    QVERIFY(!loaded.isEmpty());

    // A file that is no such CSV: the message says why, the positions stay.
    const QString notCsv = QString::fromStdString(store.Dir()) + "notes.txt";
    Write(notCsv, "my notes\n");
    {
        ModalAnswerer answerer;
        answerer.Then(LeaveProgressThenOk(answerer));
        LoadCellPositionsFrom(notCsv);
        QCOMPARE(answerer.messages.size(), 1);
        QVERIFY2(answerer.messages[0].startsWith(
                     "Cell positions not loaded:\n" + notCsv + ": not a cell database CSV"),
            qPrintable(answerer.messages[0]));
        QVERIFY(answerer.messages[0].endsWith("\nThe positions loaded before are kept."));
    }
    QCOMPARE(Read(QString::fromStdString(CellDatabasePath())), loaded);

    // Cancel during a long load (millions of the same row, a small gzip file): no message, the
    // positions as they were, nothing left beside them.
    const QString slow = QString::fromStdString(store.Dir()) + "slow.csv.gz";
    {
        gzFile z = gzopen(QFile::encodeName(slow).constData(), "wb1");
        QVERIFY(z);
        gzputs(z,
            "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,averageSignal\n");
        QByteArray block;
        for (int i = 0; i < 10000; ++i)
            block += "GSM,262,9,9,9,0,13.400000,52.500000,900,3,1,1459692342,1459692342,0\n";
        for (int i = 0; i < 300; ++i)
            gzwrite(z, block.constData(), unsigned(block.size()));
        gzclose(z);
    }
    {
        ModalAnswerer answerer;
        bool sawProgress = false;
        answerer.Then([&](QWidget* w) {
            auto* progress = qobject_cast<QProgressDialog*>(w);
            QVERIFY(progress);
            sawProgress = true;
            // Escape is the dialog's shortcut for Cancel, which works once the dialog is the
            // active window, as it is for a user pressing the key.
            QVERIFY(QTest::qWaitForWindowActive(progress));
            QTest::keyClick(progress, Qt::Key_Escape);
        });
        LoadCellPositionsFrom(slow);
        QVERIFY(sawProgress);
        QCOMPARE(answerer.messages, QStringList());
    }
    QCOMPARE(Read(QString::fromStdString(CellDatabasePath())), loaded);
    QCOMPARE(QDir(QString::fromStdString(store.Dir()))
                 .entryList(QStringList { "*.part" }, QDir::Hidden | QDir::Files),
        QStringList());

    // The file chooser cancelled: nothing happens.
    {
        ModalAnswerer answerer;
        LoadCellPositions();
        QCOMPARE(answerer.fileDialogTitles, QStringList { "Load cell positions" });
        QCOMPARE(answerer.messages, QStringList());
    }
    QCOMPARE(Read(QString::fromStdString(CellDatabasePath())), loaded);
}

void CellPositionsTest::openMapOnlyForKnownCells()
{
    TestStore store;
    store.WriteIni(QByteArray("[") + Known + "]\r\nmemo=square\r\n[" + Unknown + "]\r\nmemo=park\r\n");
    {
        // No positions loaded: never shown.
        BrowseForm form;
        form.RefillCellList();
        QVERIFY(OpenMapItem(form));
        Select(form, Known);
        QVERIFY(!OpenMapItem(form)->isVisible());
    }
    const CellLoadResult r = LoadCellDatabase(ORMELIN_CELLS_CSV, CellDatabasePath());
    QVERIFY2(r.ok, r.error.c_str());

    BrowseForm form;
    form.RefillCellList();
    QAction* item = OpenMapItem(form);
    QVERIFY(item);
    QVERIFY(!item->isVisible()); // nothing selected
    Select(form, Unknown);
    QVERIFY(!item->isVisible());
    Select(form, Known);
    QVERIFY(item->isVisible());

    const QString launched = m_desktop.path() + "/launched";
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    ModalAnswerer answerer;
    item->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(launched), 10000);
    QCOMPARE(Read(launched), QByteArray("1\ngeo:52.520008,13.404954;u=1200\n"));
    QCOMPARE(answerer.messages, QStringList());
    QLocale::setDefault(QLocale::c());

    form.RefillCellList(); // nothing selected again
    QVERIFY(!item->isVisible());
}

QTEST_MAIN(CellPositionsTest)
#include "CellPositionsTest.moc"
