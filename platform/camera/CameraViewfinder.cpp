// libormelin-camera-qt.so: the real camera's viewfinder, loaded by libormelin-camera.so on the
// first capture (never at start-up: this library brings in Qt Multimedia and all it needs).
// ormelinCameraViewfinderCapture takes the arguments of fnCameraCapture, shows a modal viewfinder
// titled with the caller's title, with a shutter button and a cancel button, and saves the shot
// as a JPEG under the proposed name in the given folder, at the supported resolution closest to
// the requested one. It never replaces a file: the photo is written to a temporary file in the
// folder and takes the proposed name only while nothing is there.
//
// Result: non-zero when a photo was saved (`output` then holds its full path, zero-terminated,
// at most 260 UTF-16 units with the terminator); 0 on cancel, when there is no camera or the
// proposed name is taken (the user is told so in one line) or when the photo could not be saved.
#include "ormelin/camera.h"

#include "files/NewFile.h"
#include "platform/camera/CameraResolution.h"
#include <type_traits>

#include <QApplication>
#include <QBuffer>
#include <QCamera>
#include <QCameraDevice>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QImageCapture>
#include <QImageWriter>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kOutputUnits = 260;

QString Text(const char16_t* text)
{
    return text ? QString::fromUtf16(text) : QString();
}

// The supported size nearest to the wanted one; an invalid size when the device lists none.
QSize ClosestResolution(const QCameraDevice& device, QSize wanted)
{
    QList<QSize> sizes = device.photoResolutions();
    if (sizes.isEmpty())
        for (const QCameraFormat& f : device.videoFormats())
            sizes.append(f.resolution());
    const qsizetype best = ClosestResolution(sizes, wanted);
    return best < 0 ? QSize() : sizes[best];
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
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += put;
    }
    const bool written = done == bytes.size() && ::fsync(fd.get()) == 0;
    fd.reset();
    const int placed = written ? RenameNoReplace(temp, path) : EIO;
    if (placed != 0)
        ::unlink(temp.c_str());
    return placed == 0 ? Placed::Saved : placed == EEXIST ? Placed::NameTaken : Placed::Failed;
}

class Viewfinder : public QDialog {
public:
    Viewfinder(const QCameraDevice& device, const QString& title, const QString& target, QSize wanted)
        : m_camera(device)
        , m_target(target)
    {
        setWindowTitle(title);
        setModal(true);
        auto* video = new QVideoWidget(this);
        video->setMinimumSize(200, 150);
        m_status = new QLabel(this);
        m_status->setTextFormat(Qt::PlainText); // it shows paths and the system's texts
        m_status->setWordWrap(true);
        m_shutter = new QPushButton(tr("Shoot"), this);
        m_shutter->setObjectName("ShutterButton");
        m_shutter->setEnabled(false);
        auto* cancel = new QPushButton(tr("Cancel"), this);
        cancel->setObjectName("CancelButton");
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(m_shutter);
        buttons->addWidget(cancel);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(video, 1);
        layout->addWidget(m_status);
        layout->addLayout(buttons);

        if (const QSize size = ClosestResolution(device, wanted); size.isValid())
            m_capture.setResolution(size);
        m_capture.setFileFormat(QImageCapture::JPEG);
        m_capture.setQuality(QImageCapture::HighQuality);
        m_session.setCamera(&m_camera);
        m_session.setImageCapture(&m_capture);
        m_session.setVideoOutput(video);

        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(m_shutter, &QPushButton::clicked, this, [this] {
            m_shutter->setEnabled(false);
            m_status->setText(tr("Taking the photo..."));
            m_capture.capture();
        });
        connect(&m_capture, &QImageCapture::readyForCaptureChanged, m_shutter, &QPushButton::setEnabled);
        connect(&m_capture, &QImageCapture::imageCaptured, this,
            [this](int, const QImage& image) { Save(image); });
        connect(&m_capture, &QImageCapture::errorOccurred, this,
            [this](int, QImageCapture::Error, const QString& text) {
                m_status->setText(tr("The photo could not be taken: %1").arg(text));
                m_shutter->setEnabled(m_capture.isReadyForCapture());
            });
        connect(&m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString& text) {
            m_status->setText(tr("Camera error: %1").arg(text));
        });
        m_camera.start();
    }

    QString SavedPath() const { return m_saved; }

private:
    // Writes through a temporary file in the same folder, so no half-written photo is left, and
    // never over a file that took the name meanwhile: then the user is told and there is no photo.
    void Save(const QImage& image)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        const Placed placed = !image.isNull() && buffer.open(QIODevice::WriteOnly) && writer.write(image)
            ? PlaceNewFile(m_target, bytes)
            : Placed::Failed;
        if (placed == Placed::NameTaken) {
            Tell(windowTitle(),
                tr("Another file took the name %1 meanwhile. The photo was not saved.").arg(m_target));
            reject();
            return;
        }
        if (placed != Placed::Saved) {
            m_status->setText(tr("The photo could not be saved as %1.").arg(m_target));
            m_shutter->setEnabled(m_capture.isReadyForCapture());
            return;
        }
        m_saved = m_target;
        accept();
    }

    QCamera m_camera;
    QImageCapture m_capture;
    QMediaCaptureSession m_session;
    QString m_target;
    QString m_saved;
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
    QString dir = Text(folder);
    if (!dir.isEmpty() && !dir.endsWith('/'))
        dir += '/';
    const QString target = dir + Text(name);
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

    Viewfinder viewfinder(device, caption, target, QSize(width, height));
    if (viewfinder.exec() != QDialog::Accepted || viewfinder.SavedPath().isEmpty())
        return 0;
    const QString saved = viewfinder.SavedPath();
    std::memcpy(output, saved.utf16(), size_t(saved.size()) * sizeof(char16_t));
    output[saved.size()] = 0;
    return 1;
}
