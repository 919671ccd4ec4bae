#include "media/Launcher.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

// GIO knows the desktop's associations (mimeapps.list, .desktop files) and starts the
// application from its Exec line as an argument vector, never through a shell.
#undef signals
#include <gio/gio.h>

namespace {

template <typename T> struct GObjectPtr {
    T* p = nullptr;
    ~GObjectPtr()
    {
        if (p)
            g_object_unref(p);
    }
};

} // namespace

bool LaunchFile(const std::string& path)
{
    const QFileInfo info(QString::fromStdString(path));
    if (path.empty() || !info.exists())
        return false;
    const QString absolute = info.absoluteFilePath();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(absolute);

    GObjectPtr<GAppInfo> app { g_app_info_get_default_for_type(type.name().toUtf8().constData(), FALSE) };
    if (!app.p)
        return false;
    GObjectPtr<GFile> file { g_file_new_for_path(QFile::encodeName(absolute).constData()) };
    GList files {};
    files.data = file.p;
    GError* error = nullptr;
    const bool started = g_app_info_launch(app.p, &files, nullptr, &error);
    if (error)
        g_error_free(error);
    return started;
}
