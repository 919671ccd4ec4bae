// SPDX-License-Identifier: GPL-3.0-or-later
// The program keeps its store in step with another device's: a conflict copy of settings.ini
// that a folder synchroniser drops into the data folder is merged while the program runs, and
// the main screen then shows the merged notes, where the user has not typed over them.
#include "MainScreenFixture.h"

#include "app/StoreSync.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {
const QString Cell = "222-1-1234-5678";

void WriteCopy(const QString& path, const QString& memo)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(("[settings]\r\n\r\n[" + Cell + "]\r\nmemo=" + memo + "\r\n").toUtf8());
}
} // namespace

class StoreSyncTest : public MainScreenFixture {
    Q_OBJECT
private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    void mergesCopiesAsTheyArrive()
    {
        WriteStore({ "[settings]", "", "[" + Cell + "]", "memo=ours" });
        Scenario({ Cell });
        Click("CellIdButton");
        QCOMPARE(CellNoteText(), QString("ours"));

        StoreSync sync(DataFolder().toStdString());
        connect(&sync, &StoreSync::Merged, m_form.get(), &MainForm::StoreChangedElsewhere);
        QSignalSpy merged(&sync, &StoreSync::Merged);
        WriteCopy(DataFolder() + "settings.sync-conflict-20261218-101500-ABCDEF7.ini", "theirs");
        QVERIFY(merged.wait(10000));
        QCOMPARE(Read(Cell, "memo"), QString("ours [other device: theirs]"));
        QCOMPARE(CellNoteText(), QString("ours [other device: theirs]"));
        QVERIFY(QFile::exists(DataFolder() + "merged/settings.sync-conflict-20261218-101500-ABCDEF7.ini"));

        // Text the user is typing stays on screen while the store takes the other device's change.
        TypeCellNote("typing");
        WriteCopy(DataFolder() + "settings.sync-conflict-20261218-101600-ABCDEF7.ini", "again");
        QVERIFY(merged.wait(10000));
        QCOMPARE(CellNoteText(), QString("typing"));
        QCOMPARE(
            Read(Cell, "memo"), QString("again")); // only the other device changed it since the last merge
    }

    void reportsCopiesThatAreNoStore()
    {
        StoreSync sync(DataFolder().toStdString());
        QSignalSpy problem(&sync, &StoreSync::Problem);
        QFile f(DataFolder() + "settings.sync-conflict-20261218-101500-ABCDEF7.ini");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\x89PNG\0\0", 6));
        f.close();
        QVERIFY(problem.wait(10000));
        QVERIFY(problem.first().first().toString().contains(
            "settings.sync-conflict-20261218-101500-ABCDEF7.ini"));
        QVERIFY(QFile::exists(f.fileName()));
    }
};

QTEST_MAIN(StoreSyncTest)
#include "StoreSyncTest.moc"
