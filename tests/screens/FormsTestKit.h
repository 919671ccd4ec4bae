// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared fixtures of the screen tests: a private data folder and generated JPEGs; the answerer
// that deals with the modal boxes and dialogs a screen opens is tests/fixtures/ModalAnswerer.h.
#include "tests/fixtures/ModalAnswerer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

// A fresh data folder (settings.ini, shoots/) for one test; the program is pointed at it.
class TestStore {
public:
    TestStore();
    std::string Dir() const; // with a trailing '/'
    std::string Ini() const; // Dir() + "settings.ini"
    std::string Path(const QString& name) const { return Dir() + name.toStdString(); }
    void WriteIni(const QByteArray& text) const;
    QByteArray ReadIni() const;

private:
    QTemporaryDir m_dir;
};

// A w x h JPEG of one colour, without EXIF data.
void MakeJpeg(const std::string& path, int w = 64, int h = 48, int shade = 128);
// A JPEG whose EXIF ImageDescription holds exactly `description` (raw bytes).
void MakeJpegWithDescription(const std::string& path, const QByteArray& description);
// A JPEG tagged by the program's own writer.
void MakeTaggedJpeg(const std::string& path, const std::string& cell, const std::string& cellNote,
    const std::string& photoNote);
