// SPDX-License-Identifier: GPL-3.0-or-later
// libormelin-camera.so: the real camera's entry point, kept small so that loading it at start-up
// costs next to nothing. The viewfinder, with Qt Multimedia and everything it pulls in, lives in
// libormelin-camera-qt.so beside this library; the first call loads it from this library's own
// folder and every call is forwarded to it.
//
// Result: as the viewfinder's (non-zero when a photo was saved, `output` then holding its full
// path); 0 when the viewfinder library cannot be loaded, after telling the user so in one line
// (on stderr when the host has no widget application).
#include "ormelin/DynamicLibrary.h"
#include "ormelin/camera.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <string>

#include <dlfcn.h>

namespace {

using CaptureFn = CameraCaptureFn;

constexpr char kViewfinderLibrary[] = "libormelin-camera-qt.so";
constexpr char kViewfinderEntry[] = "ormelinCameraViewfinderCapture";

struct Viewfinder {
    CaptureFn capture = nullptr;
    std::string error; // why it could not be loaded
};

// The folder this library was loaded from, with a trailing '/'; empty when unknown.
std::string OwnFolder()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || !info.dli_fname)
        return {};
    const std::string self = info.dli_fname;
    const auto slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

Viewfinder LoadViewfinder()
{
    Viewfinder v;
    const std::string folder = OwnFolder();
    if (folder.empty()) {
        v.error = "the camera library's own folder is unknown";
        return v;
    }
    // Kept loaded for the rest of the process: Qt Multimedia does not take well to unloading.
    ormelin::DynamicLibrary library(folder + kViewfinderLibrary);
    if (!library) {
        v.error = ormelin::DynamicLibrary::LastError();
        if (v.error.empty())
            v.error = "unknown error";
        return v;
    }
    if (!library.Bind(kViewfinderEntry, v.capture))
        v.error = folder + kViewfinderLibrary + " has no " + kViewfinderEntry;
    library.Keep();
    return v;
}

void TellNotLoaded(const char16_t* title, const std::string& why)
{
    std::fprintf(stderr, "ormelin-camera: %s could not be loaded: %s\n", kViewfinderLibrary, why.c_str());
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Owned by the caller's active window and titled like it, as the viewfinder's own messages.
    QWidget* owner = QApplication::activeWindow();
    const QString fallback = title ? QString::fromUtf16(title) : QString();
    const QString caption = owner && !owner->windowTitle().isEmpty() ? owner->windowTitle()
        : fallback.isEmpty()                                         ? QStringLiteral("Camera")
                                                                     : fallback;
    QMessageBox box(QMessageBox::Information, caption,
        QObject::tr("The camera could not be started: its library is missing or damaged."), QMessageBox::Ok,
        owner);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

int32_t fnCameraCapture(char16_t* output, const char16_t* folder, const char16_t* name, const char16_t* title,
    int32_t width, int32_t height)
{
    if (!output)
        return 0;
    static const Viewfinder viewfinder = LoadViewfinder();
    if (!viewfinder.capture) {
        TellNotLoaded(title, viewfinder.error);
        return 0;
    }
    return viewfinder.capture(output, folder, name, title, width, height);
}
