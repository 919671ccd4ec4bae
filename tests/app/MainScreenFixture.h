// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main screen tests share: a fresh MainForm over a temporary data folder, a scripted
// radio layer, and an answerer that deals with every message box and file dialog the screen
// opens, recording what they said.
#include "app/MainForm.h"
#include "tests/fixtures/ModalAnswerer.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <string>

class QWidget;

class MainScreenFixture : public QObject {
    Q_OBJECT
protected:
    // Called by each test class's init()/cleanup().
    void SetUp();
    void TearDown();

    // The radio layer answers these scenario lines, one per query, from the first on.
    void Scenario(const QStringList& lines);
    // Writes settings.ini (lines joined with CR LF).
    void WriteStore(const QStringList& lines);
    QString Read(const QString& section, const QString& key) const;
    QStringList Keys(const QString& section) const;
    QStringList Sections() const;
    // A picture file of `format` ("JPG", "PNG", "BMP", "GIF") in the temporary folder.
    QString MakePicture(const QString& name, const char* format = "JPG", QColor colour = Qt::red) const;
    // A JPEG with EXIF data, made by the camera library.
    QString MakeExifJpeg(const QString& name) const;
    // Makes the file at `path` impossible to delete until TearDown (immutable for root, a
    // read-only folder for anybody else). False where the file system cannot do it.
    bool MakeUndeletable(const QString& path);
    // The ImageDescription of a photo ("" when it has none).
    static std::string Description(const QString& path);

    template <typename T> T* Find(const char* name) const { return m_form->findChild<T*>(name); }
    void Click(const char* button);
    void TriggerMenu(const char* popup, const QString& item);
    QString CellIdText() const;
    QString CellNoteText() const;
    QString PhotoNoteText() const;
    void TypeCellNote(const QString& text);
    void TypePhotoNote(const QString& text);

    // Each cue played, as "<boxes seen so far>|<CellIdLabel text at that moment>". The data
    // folder has an empty sounds/ folder, so every cue falls back to the default sound, which
    // the fixture records instead of beeping.
    QStringList m_cues;

    QString DataFolder() const { return m_dir->path() + "/"; }
    QString ShootsFolder() const { return DataFolder() + "shoots/"; }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<MainForm> m_form;
    std::unique_ptr<ModalAnswerer> m_answerer;
    int m_scenarioCount = 0;
    QStringList m_undeletable;
};
