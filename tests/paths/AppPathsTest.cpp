// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program keeps its files: the per-user data folder is private when the program makes
// it, and every copy of the program (a build tree, a read-only folder, an installed layout) keeps
// settings.ini and its photos there, unless a store already lies beside it.
#include "paths/AppPaths.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The user the probe runs as when the test runs as root, for whom every folder is writable.
constexpr uid_t kNobody = 65534;

// Returns an empty string when the file cannot be opened, so a later contains() check on a missing
// store fails instead of raising an error.
QString ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

class AppPathsTest : public QObject {
    Q_OBJECT
private slots:
    void userDataFolderIsCreatedPrivate();
    void storeFolderOfACopy_data();
    void storeFolderOfACopy();
};

void AppPathsTest::userDataFolderIsCreatedPrivate()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    // The cell database lies in it; asking where creates nothing, the load's question does.
    const std::string database = CellDatabasePath();
    QVERIFY(!QFileInfo::exists(home.filePath("data")));
    // Passing true must give the very same path string as the plain call.
    QCOMPARE(CellDatabasePath(true), database);
    const std::string made = UserDataDir();
    // The database path is the folder string plus the file name, so UserDataDir() must end with a
    // slash.
    QCOMPARE(database, made + "cell-positions.sqlite");
    QVERIFY(made.starts_with(QFile::encodeName(home.filePath("data/")).toStdString()));
    struct stat st { };
    QCOMPARE(::stat(made.c_str(), &st), 0);
    // Masking with 07777 drops the file-type bits, leaving only the permission bits to compare.
    QCOMPARE(st.st_mode & 07777, 0700u);

    // An existing folder keeps the mode its user gave it.
    QCOMPARE(::chmod(made.c_str(), 0750), 0);
    QCOMPARE(UserDataDir(), made);
    QCOMPARE(::stat(made.c_str(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 0750u);
}

void AppPathsTest::storeFolderOfACopy_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("olderStore");
    QTest::addColumn<bool>("perUser");
    // In every row the expected answer is per-user exactly when no older store lies in bin/,
    // whether the folder is read-only or installed.
    QTest::newRow("a build tree or a copy without a store") << false << false << false << true;
    QTest::newRow("a portable copy beside its store") << false << false << true << false;
    QTest::newRow("read-only folder") << true << false << false << true;
    QTest::newRow("installed, writable bin/") << false << true << false << true;
    QTest::newRow("installed, read-only bin/") << true << true << false << true;
    QTest::newRow("installed beside an older store") << false << true << true << false;
}

void AppPathsTest::storeFolderOfACopy()
{
    QFETCH(bool, readOnly);
    QFETCH(bool, installed);
    QFETCH(bool, olderStore);
    QFETCH(bool, perUser);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // The canonical path resolves any symbolic link in the temporary folder's path, so the paths
    // the probe prints compare equal to the ones built here.
    const QString root = QFileInfo(tmp.path()).canonicalFilePath();
    const QString bin = root + "/bin";
    const QString xdg = root + "/xdg";
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(xdg));
    // The probe is copied into bin/, so bin/ is the folder the program runs from.
    QVERIFY(QFile::copy(ORMELIN_PROBE, bin + "/probe"));
    if (installed)
        QVERIFY(QDir().mkpath(root + "/share/ormelin/sounds"));
    if (olderStore) {
        QFile older(bin + "/settings.ini");
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write("[settings]\r\nprefw=320\r\n");
        older.close();
    }
    const bool asRoot = ::geteuid() == 0;
    // QTemporaryDir makes its folder private; 0755 lets the probe, when it runs as nobody, pass
    // through it.
    QCOMPARE(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    // Root may write anywhere, so the probe is run as nobody and owns bin/, xdg/ and an older
    // store; only then does a 0555 bin/ refuse writes.
    if (asRoot) {
        for (const QString& path : { bin, xdg, bin + "/settings.ini" }) {
            if (QFileInfo::exists(path))
                QCOMPARE(::chown(QFile::encodeName(path).constData(), kNobody, kNobody), 0);
        }
    }
    if (readOnly)
        QCOMPARE(::chmod(QFile::encodeName(bin).constData(), 0555), 0);

    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", root);
    env.insert("XDG_DATA_HOME", xdg);
    // A folder that does not exist, so no system data folder can supply the sounds.
    env.insert("XDG_DATA_DIRS", root + "/none");
    probe.setProcessEnvironment(env);
    if (asRoot) {
        probe.setChildProcessModifier([] {
            // The group is dropped before the user, because once the user is nobody setgid is no
            // longer allowed; exit code 99 then fails the exit check below.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(99);
        });
    }
    probe.start(bin + "/probe", {});
    QVERIFY(probe.waitForFinished(30000));
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    QVERIFY2(probe.exitCode() == 0, qPrintable(out + probe.readAllStandardError()));
    ::chmod(QFile::encodeName(bin).constData(), 0755);

    const QString dataDir = perUser ? xdg + "/ormelin/" : bin + "/";
    const QString sounds = installed ? root + "/share/ormelin/sounds/" : bin + "/sounds/";
    // E.g. a build tree: store=<root>/xdg/ormelin/settings.ini, shoots=<root>/xdg/ormelin/shoots/,
    // sounds=<root>/bin/sounds/.
    QCOMPARE(out, QString("store=%1settings.ini\nshoots=%1shoots/\nsounds=%2\n").arg(dataDir, sounds));
    QVERIFY(ReadAll(dataDir + "settings.ini").contains("memo=probe"));
    if (olderStore)
        QVERIFY(ReadAll(dataDir + "settings.ini").contains("prefw=320"));
    if (perUser) {
        QVERIFY(!QFile::exists(bin + "/settings.ini"));
        struct stat st { };
        QCOMPARE(::stat(QFile::encodeName(dataDir).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, 0700u);
    } else {
        // With a store beside the program, the per-user folder is not even created.
        QVERIFY(!QFile::exists(xdg + "/ormelin"));
    }
}

QTEST_GUILESS_MAIN(AppPathsTest)
#include "AppPathsTest.moc"
