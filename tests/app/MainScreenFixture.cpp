// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainScreenFixture.h"

#include "exif/Exif.h"
#include "media/CameraBridge.h"
#include "media/CuePlayer.h"
#include "paths/AppPaths.h"
#include "screens/Dialogs.h"
#include "store/IniFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Builds each test's world in order. The temporary folder comes first, since the data folder, the
// sounds folder, the scenario and the store all live inside it. The cue hook and the scenario come
// before the form, so its first cue and first query already use them.
void MainScreenFixture::SetUp()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The program's data paths now point into the temporary folder, so one test's store and files
    // never reach another's.
    OverrideDataDir(DataFolder().toStdString());
    QVERIFY(QDir().mkpath(DataFolder() + "sounds"));
    m_cues.clear();
    // Replaces the default sound with a recorder; before the form exists, the label part stays
    // empty.
    SetDefaultSound([this] {
        m_cues << QString("%1|%2").arg(m_answerer->seen.size()).arg(m_form ? CellIdText() : QString());
    });
    CameraBridge::Instance().Load();
    // One answer for the first query: the cell the tests expect.
    Scenario({ "222-1-1234-5678" });
    m_answerer = std::make_unique<ModalAnswerer>();
    m_form = std::make_unique<MainForm>();
    SetMainWindow(m_form.get());
    m_form->setWindowTitle(MainForm::kCaption);
    m_form->show();
    // The test starts only once the form is exposed, so clicks and grabs reach a mapped window.
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
}

namespace {
// Sets or clears the immutable flag of `path`; false when the file system does not support it.
bool SetImmutable(const QString& path, bool on)
{
    // A read-only descriptor is enough for the flag ioctls; a failed open counts as not supported.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The current flags are read first, so only the immutable bit changes.
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}
} // namespace

bool MainScreenFixture::MakeUndeletable(const QString& path)
{
    // Root ignores folder permissions, so root gets the immutable flag on the file itself. Anybody
    // else gets the containing folder stripped of write permission, which stops any file in it
    // from being deleted.
    if (geteuid() == 0) {
        if (!SetImmutable(path, true))
            return false;
        m_undeletable << path;
        return true;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner))
        return false;
    // The folder, not the file, is recorded; TearDown tells the two kinds apart with isDir.
    m_undeletable << folder;
    return true;
}

void MainScreenFixture::TearDown()
{
    // The recording hook goes first, so no cue played while tearing down reaches the form or the
    // answerer being destroyed.
    SetDefaultSound({});
    // Every mark is undone before m_dir is reset, since the temporary folder cannot be removed
    // while it holds an undeletable file.
    for (const QString& path : std::as_const(m_undeletable)) {
        if (QFileInfo(path).isDir())
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        else
            SetImmutable(path, false);
    }
    m_undeletable.clear();
    SetMainWindow(nullptr);
    m_form.reset();
    m_answerer.reset();
    // Clears the camera variables a test may have set, so the next test starts with the default
    // camera.
    qunsetenv("ORMELIN_TEST_CAMERA_CANCEL");
    qunsetenv("ORMELIN_TEST_CAMERA_EXIF");
    qunsetenv("ORMELIN_TEST_CAMERA_PATH");
    qunsetenv("ORMELIN_TEST_CAMERA_ARGS");
    m_dir.reset();
}

void MainScreenFixture::Scenario(const QStringList& lines)
{
    // A new file name makes the radio layer start again at the first line.
    const QString path = DataFolder() + QString("route%1.txt").arg(++m_scenarioCount);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Every line ends in a newline, the last one too.
    f.write((lines.join('\n') + '\n').toUtf8());
    f.close();
    // The radio layer finds the file through this variable.
    qputenv("ORMELIN_RADIO_SCENARIO", path.toUtf8());
}

void MainScreenFixture::WriteStore(const QStringList& lines)
{
    QFile f(QString::fromStdString(StorePath()));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The whole store is replaced; every line ends in CR LF, the last one too, and the file closes
    // as f goes out of scope.
    f.write((lines.join("\r\n") + "\r\n").toUtf8());
}

QString MainScreenFixture::Read(const QString& section, const QString& key) const
{
    // A fresh TIniFile on each call, so it reads what the form wrote last; a missing key gives "".
    TIniFile ini(StorePath());
    return QString::fromStdString(ini.ReadText(section.toStdString(), key.toStdString(), ""));
}

QStringList MainScreenFixture::Keys(const QString& section) const
{
    TIniFile ini(StorePath());
    std::vector<std::string> keys;
    ini.ListKeys(section.toStdString(), keys);
    QStringList out;
    for (const auto& k : keys)
        out << QString::fromStdString(k);
    return out;
}

QStringList MainScreenFixture::Sections() const
{
    TIniFile ini(StorePath());
    std::vector<std::string> list;
    ini.ListSections(list);
    QStringList out;
    for (const auto& s : list)
        out << QString::fromStdString(s);
    return out;
}

QString MainScreenFixture::MakePicture(const QString& name, const char* format, QColor colour) const
{
    // A 64 by 48 picture of one colour; a failed save only warns, and the path is returned all the
    // same.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QString path = DataFolder() + name;
    if (!image.save(path, format))
        qWarning("could not write %s", qPrintable(path));
    return path;
}

QString MainScreenFixture::MakeExifJpeg(const QString& name) const
{
    std::string saved;
    // The picture comes from the camera bridge's capture into the data folder; the path returned
    // is the one the capture reports.
    CameraBridge::Instance().Capture(saved, DataFolder().toStdString(), name.toStdString(), "", 64, 48);
    return QString::fromStdString(saved);
}

std::string MainScreenFixture::Description(const QString& path)
{
    TExif exif;
    exif.ReadExif(path.toStdString());
    return exif.ImageDescription;
}

void MainScreenFixture::Click(const char* button)
{
    QWidget* w = Find<QWidget>(button);
    QVERIFY2(w, button);
    // A click in the middle, so press and release both land inside the button and its action runs.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

void MainScreenFixture::TriggerMenu(const char* popup, const QString& item)
{
    auto* menu = Find<QMenu>(popup);
    QVERIFY2(menu, popup);
    // The first action whose text matches exactly is triggered, without opening the menu; no match
    // fails the test.
    for (QAction* a : menu->actions()) {
        if (a->text() == item) {
            a->trigger();
            return;
        }
    }
    QFAIL(qPrintable("no menu item " + item));
}

QString MainScreenFixture::CellIdText() const
{
    return Find<QLabel>("CellIdLabel")->text();
}
QString MainScreenFixture::CellNoteText() const
{
    return Find<QLineEdit>("CellNoteBox")->text();
}
QString MainScreenFixture::PhotoNoteText() const
{
    return Find<QPlainTextEdit>("PhotoNoteBox")->toPlainText();
}
void MainScreenFixture::TypeCellNote(const QString& text)
{
    auto* box = Find<QLineEdit>("CellNoteBox");
    box->clear();
    // Typed key by key, as a user would.
    QTest::keyClicks(box, text);
}
void MainScreenFixture::TypePhotoNote(const QString& text)
{
    auto* box = Find<QPlainTextEdit>("PhotoNoteBox");
    box->clear();
    // Inserted in one go, so line breaks and any other character reach the box as given.
    box->insertPlainText(text);
}
