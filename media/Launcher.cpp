// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/Launcher.h"

#include "ormelin/DynamicLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

// GIO knows the desktop's associations (mimeapps.list, .desktop files) and starts the
// application from its Exec line as an argument vector, never through a shell.
#undef signals
#include <gio/gio.h>

namespace {

// GIO is loaded on the first launch, not at start-up, by its run-time name; a system without it
// opens nothing. Only the functions used here are looked up (GObject's and GLib's through GIO's
// own dependencies).
struct GioApi {
    decltype(&g_app_info_get_default_for_type) app_info_get_default_for_type = nullptr;
    decltype(&g_app_info_launch) app_info_launch = nullptr;
    decltype(&g_app_info_get_default_for_uri_scheme) app_info_get_default_for_uri_scheme = nullptr;
    decltype(&g_app_info_launch_uris) app_info_launch_uris = nullptr;
    decltype(&g_file_new_for_path) file_new_for_path = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    bool ok = false;
};

const GioApi& Gio()
{
    static const GioApi api = [] {
        ormelin::DynamicLibrary gio("libgio-2.0.so.0");
        GioApi a;
        a.ok = gio.Bind("g_app_info_get_default_for_type", a.app_info_get_default_for_type)
            && gio.Bind("g_app_info_launch", a.app_info_launch)
            && gio.Bind("g_app_info_get_default_for_uri_scheme", a.app_info_get_default_for_uri_scheme)
            && gio.Bind("g_app_info_launch_uris", a.app_info_launch_uris)
            && gio.Bind("g_file_new_for_path", a.file_new_for_path)
            && gio.Bind("g_object_unref", a.object_unref) && gio.Bind("g_error_free", a.error_free);
        if (a.ok)
            gio.Keep(); // for the rest of the process
        return a;
    }();
    return api;
}

template <typename T> struct GObjectPtr {
    T* p = nullptr;
    ~GObjectPtr()
    {
        if (p)
            Gio().object_unref(p);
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
    const GioApi& gio = Gio();
    if (!gio.ok)
        return false;

    GObjectPtr<GAppInfo> app { gio.app_info_get_default_for_type(type.name().toUtf8().constData(), FALSE) };
    if (!app.p)
        return false;
    GObjectPtr<GFile> file { gio.file_new_for_path(QFile::encodeName(absolute).constData()) };
    GList files {};
    files.data = file.p;
    GError* error = nullptr;
    const bool started = gio.app_info_launch(app.p, &files, nullptr, &error);
    if (error)
        gio.error_free(error);
    return started;
}

bool LaunchUri(const std::string& uri)
{
    // The scheme: a letter, then letters, digits, "+", "-" or ".", up to the first ":".
    const size_t colon = uri.find(':');
    if (colon == 0 || colon == std::string::npos)
        return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = uri[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return false;
    }
    const GioApi& gio = Gio();
    if (!gio.ok)
        return false;
    GObjectPtr<GAppInfo> app { gio.app_info_get_default_for_uri_scheme(uri.substr(0, colon).c_str()) };
    if (!app.p)
        return false;
    GList uris {};
    uris.data = const_cast<char*>(uri.c_str());
    GError* error = nullptr;
    const bool started = gio.app_info_launch_uris(app.p, &uris, nullptr, &error);
    if (error)
        gio.error_free(error);
    return started;
}
