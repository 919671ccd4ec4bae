// Where the program keeps its files: the per-user data folder is private when the program makes it.
#include "paths/AppPaths.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

class AppPathsTest : public QObject {
    Q_OBJECT
private slots:
    void userDataFolderIsCreatedPrivate();
};

void AppPathsTest::userDataFolderIsCreatedPrivate()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
    const std::string made = UserDataDir();
    QVERIFY(made.starts_with(QFile::encodeName(home.filePath("data/")).toStdString()));
    struct stat st { };
    QCOMPARE(::stat(made.c_str(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 0700u);

    // An existing folder keeps the mode its user gave it.
    QCOMPARE(::chmod(made.c_str(), 0750), 0);
    QCOMPARE(UserDataDir(), made);
    QCOMPARE(::stat(made.c_str(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 0750u);
}

QTEST_GUILESS_MAIN(AppPathsTest)
#include "AppPathsTest.moc"
