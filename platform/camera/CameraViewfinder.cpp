// SPDX-License-Identifier: GPL-3.0-or-later
// libormelin-camera-qt.so: the real camera's viewfinder, loaded by libormelin-camera.so on the
// first capture (never at start-up: this library brings in Qt Multimedia and all it needs).
// ormelinCameraViewfinderCapture takes the arguments of fnCameraCapture and shows a modal
// viewfinder titled with the caller's title: the camera's live picture, upright, a line that says
// what the camera is doing (starting, busy, failed) and a large shutter beside a cancel button.
// On a phone-sized screen it fills the screen.
//
// The photo is the viewfinder's own frame at the moment of the press, turned upright by the
// sensor's mounting angle where the system tells it, encoded as a JPEG with the EXIF data a
// camera writes (CameraPhoto.h). The camera runs at the size it offers nearest the requested one.
// Every camera Qt Multimedia lists works this way, PipeWire cameras (libcamera phones, the
// camera portal) and V4L2 webcams alike: the still-capture path of Qt's GStreamer backend does
// not deliver photos from PipeWire cameras, while every camera delivers viewfinder frames.
//
// It never replaces a file: the photo is written to a temporary file in the folder and takes the
// proposed name only while nothing is there.
//
// Result: non-zero when a photo was saved (`output` then holds its full path, zero-terminated,
// at most 260 UTF-16 units with the terminator); 0 on cancel, when there is no camera or the
// proposed name is taken (the user is told so in one line) or when the photo could not be saved.
#include "ormelin/camera.h"

#include "files/FileName.h"
#include "files/Io.h"
#include "files/NewFile.h"
#include "platform/camera/CameraDevice.h"
#include "platform/camera/CameraPhoto.h"
#include "platform/camera/CameraResolution.h"

#include <QApplication>
#include <QCamera>
#include <QCameraDevice>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kOutputUnits = 260;

QString Text(const char16_t* text)
{
    return text ? QString::fromUtf16(text) : QString();
}

// How long the viewfinder waits for the camera's first picture before it says the camera is busy.
constexpr int kFirstFrameMs = 10000;
// A screen whose shorter side is below this many logical pixels is a phone's: the viewfinder fills it.
constexpr int kPhoneScreenSide = 600;
// The shutter's height on a touch screen, and its least height in logical pixels.
constexpr qreal kShutterMillimetres = 15;
constexpr int kShutterMinimumPixels = 64;

// The camera's format whose upright size is nearest to the wanted one (ClosestResolution),
// the fastest of those at that size; a null format when the device lists none.
QCameraFormat ClosestFormat(const QCameraDevice& device, QSize wanted, int rotation)
{
    const QList<QCameraFormat> formats = device.videoFormats();
    QList<QSize> sizes;
    for (const QCameraFormat& f : formats)
        sizes.append(rotation == 90 || rotation == 270 ? f.resolution().transposed() : f.resolution());
    const qsizetype best = ClosestResolution(sizes, wanted);
    if (best < 0)
        return {};
    QCameraFormat chosen = formats[best];
    for (const QCameraFormat& f : formats)
        if (f.resolution() == chosen.resolution() && f.maxFrameRate() > chosen.maxFrameRate())
            chosen = f;
    return chosen;
}

bool IsBusyError(const QString& text)
{
    return text.contains(QLatin1String("busy"), Qt::CaseInsensitive);
}

// One line for the user, in plain text (paths are never read as markup), owned by the caller's
// active window and titled like it.
void Tell(const QString& fallbackTitle, const QString& text)
{
    QWidget* owner = QApplication::activeWindow();
    const QString title = owner && !owner->windowTitle().isEmpty() ? owner->windowTitle()
        : fallbackTitle.isEmpty()                                  ? QStringLiteral("Camera")
                                                                   : fallbackTitle;
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// True when anything at all (a file, a folder, a link) is at `path`, or when that cannot be told
// (a missing folder is not a taken name: saving will say what is wrong).
bool NameTaken(const QString& path)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        return true;
    return errno != ENOENT && errno != ENOTDIR;
}

// How a photo's bytes ended up.
enum class Placed { Saved, NameTaken, Failed };

// Writes `bytes` to a temporary file beside `target`, syncs it, and gives it the name `target`
// only while nothing is there: an existing file is never replaced.
Placed PlaceNewFile(const QString& target, const QByteArray& bytes)
{
    const std::string path = QFile::encodeName(target).toStdString();
    std::string temp;
    int error = 0;
    UniqueFd fd = CreateTempBeside(path, temp, error);
    if (!fd)
        return Placed::Failed;
    const bool written
        = WriteAll(fd.get(), bytes.constData(), size_t(bytes.size())) == 0 && ::fsync(fd.get()) == 0;
    fd.reset();
    const int placed = written ? RenameNoReplace(temp, path) : EIO;
    if (placed != 0)
        ::unlink(temp.c_str());
    return placed == 0 ? Placed::Saved : placed == EEXIST ? Placed::NameTaken : Placed::Failed;
}

// The camera's live picture, turned upright and scaled to fit, centred on black. A frame is
// converted only when it is painted, so a fast camera costs no more than the screen shows.
class FrameView : public QWidget {
public:
    FrameView(int rotation, QWidget* parent)
        : QWidget(parent)
        , m_rotation(rotation)
    {
        setObjectName("ViewfinderPicture");
        setMinimumSize(160, 120);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void Show(const QVideoFrame& frame)
    {
        m_frame = frame;
        m_fresh = true;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_fresh) {
            QVideoFrame frame = m_frame;
            m_picture = Upright(frame.toImage(), m_rotation);
            m_fresh = false;
        }
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (m_picture.isNull())
            return;
        const QSize fitted = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_picture);
    }

private:
    int m_rotation = 0;
    QVideoFrame m_frame;
    bool m_fresh = false;
    QImage m_picture;
};

class Viewfinder : public QDialog {
public:
    Viewfinder(const QCameraDevice& device, const CameraFacts& facts, const QString& title,
        const QString& target, QSize wanted)
        : m_camera(device)
        , m_facts(facts)
        , m_target(target)
    {
        setObjectName("CameraViewfinder");
        setWindowTitle(title);
        setModal(true);
        m_view = new FrameView(facts.Rotation, this);
        m_status = new QLabel(tr("Starting the camera..."), this);
        m_status->setObjectName("CameraStatus");
        m_status->setTextFormat(Qt::PlainText); // it shows paths and the system's texts
        m_status->setWordWrap(true);
        m_status->setAlignment(Qt::AlignCenter);
        QFont statusFont = m_status->font();
        statusFont.setPointSizeF(statusFont.pointSizeF() * 1.25);
        m_status->setFont(statusFont);
        m_shutter = new QPushButton(tr("Shoot"), this);
        m_shutter->setObjectName("ShutterButton");
        m_shutter->setEnabled(false);
        m_shutter->setDefault(true);
        QFont shutterFont = m_shutter->font();
        shutterFont.setBold(true);
        shutterFont.setPointSizeF(shutterFont.pointSizeF() * 1.5);
        m_shutter->setFont(shutterFont);
        auto* cancel = new QPushButton(tr("Cancel"), this);
        cancel->setObjectName("CancelButton");
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(cancel, 1);
        buttons->addWidget(m_shutter, 3);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_view, 1);
        layout->addWidget(m_status);
        layout->addLayout(buttons);
        FitScreen(cancel);

        if (const QCameraFormat format = ClosestFormat(device, wanted, facts.Rotation); !format.isNull())
            m_camera.setCameraFormat(format);
        m_session.setCamera(&m_camera);
        m_session.setVideoSink(&m_sink);

        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(m_shutter, &QPushButton::clicked, this, [this] { Shoot(); });
        connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            if (!frame.isValid())
                return;
            m_latest = frame;
            m_view->Show(frame);
            if (!m_streaming) {
                m_streaming = true;
                m_status->clear();
                m_shutter->setEnabled(true);
            }
        });
        connect(&m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
            m_shutter->setEnabled(false);
            m_streaming = false;
            m_status->setText(
                IsBusyError(text) ? BusyText() : tr("The camera could not be started: %1").arg(text));
        });
        // A camera that another program holds may give no error at all, only no picture.
        QTimer::singleShot(kFirstFrameMs, this, [this] {
            if (!m_streaming && m_status->text() == tr("Starting the camera..."))
                m_status->setText(BusyText());
        });
        m_camera.start();
    }

    QString SavedPath() const { return m_saved; }

private:
    static QString BusyText()
    {
        return tr("The camera is busy: another program may be using it. Close that program and try again.");
    }

    // A large shutter a finger finds at once; on a phone-sized screen the viewfinder fills it.
    void FitScreen(QPushButton* cancel)
    {
        QWidget* owner = QApplication::activeWindow();
        QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
        const qreal perMillimetre = screen ? screen->physicalDotsPerInch() / 25.4 : 0;
        const int shutterHeight
            = std::max(kShutterMinimumPixels, qRound(kShutterMillimetres * perMillimetre));
        m_shutter->setMinimumHeight(shutterHeight);
        cancel->setMinimumHeight(shutterHeight);
        const QRect available = screen ? screen->availableGeometry() : QRect();
        if (available.isValid() && std::min(available.width(), available.height()) < kPhoneScreenSide) {
            setGeometry(available);
            setWindowState(windowState() | Qt::WindowMaximized);
        } else {
            resize(640, 600);
        }
    }

    // The frame on the screen at the press becomes the photo.
    void Shoot()
    {
        if (!m_latest.isValid())
            return;
        m_shutter->setEnabled(false);
        m_status->setText(tr("Taking the photo..."));
        m_status->repaint();
        QVideoFrame frame = m_latest;
        const QImage photo = Upright(frame.toImage(), m_facts.Rotation);
        const PhotoFacts facts { QDateTime::currentDateTime(), m_facts.Make, m_facts.Model };
        QString why;
        const QByteArray bytes = EncodePhoto(photo, facts, &why);
        const Placed placed = bytes.isEmpty() ? Placed::Failed : PlaceNewFile(m_target, bytes);
        if (placed == Placed::NameTaken) {
            Tell(windowTitle(),
                tr("Another file took the name %1 meanwhile. The photo was not saved.").arg(m_target));
            reject();
            return;
        }
        if (placed != Placed::Saved) {
            m_status->setText(why.isEmpty()
                    ? tr("The photo could not be saved as %1.").arg(m_target)
                    : tr("The photo could not be saved as %1: %2").arg(m_target, why));
            m_shutter->setEnabled(m_streaming);
            return;
        }
        m_saved = m_target;
        accept();
    }

    QCamera m_camera;
    QMediaCaptureSession m_session;
    QVideoSink m_sink;
    CameraFacts m_facts;
    QVideoFrame m_latest;
    bool m_streaming = false;
    QString m_target;
    QString m_saved;
    FrameView* m_view = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_shutter = nullptr;
};

} // namespace

// The viewfinder's entry point has fnCameraCapture's type (CameraCaptureFn) and contract.
extern "C" ORMELIN_CAMERA_EXPORT int32_t ormelinCameraViewfinderCapture(char16_t* output,
    const char16_t* folder, const char16_t* name, const char16_t* title, int32_t width, int32_t height);
static_assert(std::is_same_v<decltype(&ormelinCameraViewfinderCapture), CameraCaptureFn>);

int32_t ormelinCameraViewfinderCapture(char16_t* output, const char16_t* folder, const char16_t* name,
    const char16_t* title, int32_t width, int32_t height)
{
    if (!output)
        return 0;
    // The camera's screen needs a widget application; a host without one gets one for the call.
    std::unique_ptr<QApplication> ownApp;
    static int argc = 1;
    static char arg0[] = "ormelin-camera";
    static char* argv[] = { arg0, nullptr };
    if (!QCoreApplication::instance())
        ownApp = std::make_unique<QApplication>(argc, argv);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return 0;

    const QString caption = Text(title);
    const QString target = QString::fromStdString(CanonicalFolder(Text(folder).toStdString())) + Text(name);
    if (target.size() >= kOutputUnits) {
        Tell(caption, QObject::tr("The photo's path is too long: %1").arg(target));
        return 0;
    }

    // A camera library never replaces a file: the proposed name must be free (and still be
    // free when the photo is saved).
    if (NameTaken(target)) {
        Tell(caption, QObject::tr("A file named %1 is already there. The photo was not taken.").arg(target));
        return 0;
    }

    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (cameras.isEmpty()) {
        Tell(caption, QObject::tr("No camera was found on this device."));
        return 0;
    }
    QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull())
        device = cameras.first();

    Viewfinder viewfinder(device, LookUpCamera(device.description()), caption, target, QSize(width, height));
    if (viewfinder.exec() != QDialog::Accepted || viewfinder.SavedPath().isEmpty())
        return 0;
    const QString saved = viewfinder.SavedPath();
    std::memcpy(output, saved.utf16(), size_t(saved.size()) * sizeof(char16_t));
    output[saved.size()] = 0;
    return 1;
}
