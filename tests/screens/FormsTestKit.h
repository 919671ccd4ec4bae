#pragma once
// Shared fixtures of the screen tests: a private data folder, generated JPEGs, and an
// answerer that deals with the modal boxes and dialogs a screen opens.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <string>

class QTimer;
class QWidget;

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

// Answers the modal windows that appear while a test runs, in order: each step of the plan
// gets the next modal window. Message boxes are recorded (text and title) whether planned or
// not; an unplanned message box is closed with OK (or No), an unplanned dialog is rejected.
class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    using Step = std::function<void(QWidget*)>;
    ModalAnswerer();
    ~ModalAnswerer() override;

    void Then(Step step) { m_plan.push_back(std::move(step)); }
    // Steps for the usual answers.
    static Step Ok();
    static Step Yes();
    static Step No();
    // Types `text` into an InputForm and presses Enter (or clicks Cancel).
    static Step Enter(const QString& text);
    static Step CancelInput(const QString& typed);

    QStringList messages; // texts of the message boxes seen
    QStringList titles; // their titles
    int unplanned = 0; // modal windows that found no step in the plan

private:
    void Poll();
    QTimer* m_timer;
    std::deque<Step> m_plan;
};
