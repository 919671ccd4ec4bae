// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SingleInstance.h"

#include "cell/CellId.h"
#include "files/Io.h"
#include "places/PlaceBook.h"
#include "screens/FormLayout.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// Windows may vanish between the listing and the look at their properties: errors are ignored.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// A property's bytes, or empty when it is absent or not 8-bit.
std::string TextProperty(Display* d, Window w, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(
            d, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after, &data)
            == Success
        && data) {
        if (format == 8)
            text.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return text;
}

// Latin-1 (the type STRING of WM_NAME) to UTF-8.
std::string Latin1ToUtf8(const std::string& latin1)
{
    std::string out;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

struct X11Search {
    Display* m_display;
    Atom m_netWmName, m_utf8String, m_wmName, m_wmState;
    const std::string& m_title;

    bool HasProperty(Window w, Atom property) const
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty(m_display, w, property, 0, 0, False, AnyPropertyType, &type,
                               &format, &count, &after, &data)
                == Success
            && type != None;
        if (data)
            XFree(data);
        return found;
    }

    std::string Title(Window w) const
    {
        std::string name = TextProperty(m_display, w, m_netWmName);
        if (!name.empty())
            return name;
        XTextProperty prop {};
        if (!XGetWMName(m_display, w, &prop) || !prop.value)
            return {};
        std::string raw(reinterpret_cast<const char*>(prop.value), prop.nitems);
        const bool latin1 = prop.encoding == XA_STRING;
        XFree(prop.value);
        return latin1 ? Latin1ToUtf8(raw) : raw;
    }

    std::vector<Window> Children(Window w) const
    {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        std::vector<Window> list;
        if (XQueryTree(m_display, w, &root, &parent, &children, &count) && children) {
            list.assign(children, children + count);
            XFree(children);
        }
        return list;
    }

    // A top-level window is a child of the root or, under a window manager that puts a frame
    // around each window, the client window (the one with WM_STATE) inside such a frame.
    Window Find(Window w, int depth) const
    {
        for (Window child : Children(w)) {
            if (Title(child) == m_title)
                return child;
            if (depth > 0 && !HasProperty(child, m_wmState))
                if (Window inner = Find(child, depth - 1))
                    return inner;
        }
        return 0;
    }
};

void Activate(Display* d, Window root, Window w)
{
    // Mapping a minimised window restores it (with or without a window manager); then it is
    // raised and the window manager, if any, is asked to make it the active window.
    XMapRaised(d, w);
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2; // source: a pager, which window managers let through
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(d, False);
}

// The startup-notification message "remove: ID=...", as the protocol sends it: to the root
// window, 20 bytes a message (the first of type _NET_STARTUP_INFO_BEGIN, the rest
// _NET_STARTUP_INFO), the text ending with a zero byte; in the value '"' and '\' are escaped.
void EndStartup(Display* d, Window root, const std::string& id)
{
    std::string message = "remove: ID=\"";
    for (char c : id) {
        if (c == '"' || c == '\\')
            message += '\\';
        message += c;
    }
    message += '"';
    message += '\0';
    const Window sender = XCreateSimpleWindow(d, root, -100, -100, 1, 1, 0, 0, 0);
    const Atom begin = XInternAtom(d, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(d, "_NET_STARTUP_INFO", False);
    for (size_t pos = 0; pos < message.size(); pos += 20) {
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = sender;
        e.xclient.message_type = pos == 0 ? begin : more;
        e.xclient.format = 8;
        std::memcpy(e.xclient.data.b, message.data() + pos, std::min<size_t>(20, message.size() - pos));
        XSendEvent(d, root, False, PropertyChangeMask, &e);
    }
    XDestroyWindow(d, sender);
}

} // namespace

bool UsesX11()
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return std::strncmp(platform, "xcb", 3) == 0;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return !wayland || !*wayland;
}

bool ActivateX11Window(const std::string& title, const std::string& startupId)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    const auto oldHandler = XSetErrorHandler(IgnoreXError);
    const X11Search search { d, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False),
        XA_WM_NAME, XInternAtom(d, "WM_STATE", False), title };
    const Window root = DefaultRootWindow(d);
    const Window found = search.Find(root, 2);
    if (found) {
        Activate(d, root, found);
        if (!startupId.empty())
            EndStartup(d, root, startupId);
    }
    XSync(d, False);
    XSetErrorHandler(oldHandler);
    XCloseDisplay(d);
    return found != 0;
}

namespace {
// A folder that only this user can enter: the session's runtime folder (Qt makes sure that it
// belongs to the user and is 0700), else the program's folder in the user's cache, created
// 0700 and checked the same way. Empty when there is none: then there is no socket, and the
// program starts without the single-instance rule rather than not at all.
QString PrivateFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty())
            return runtime;
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty())
        return {};
    QDir().mkpath(QFileInfo(folder).path());
    const QByteArray path = QFile::encodeName(folder);
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat st { };
    if (lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return {};
    if ((st.st_mode & 077) != 0 && chmod(path.constData(), 0700) != 0)
        return {};
    return folder;
}

// True when the process at the other end of `fd` runs as this user.
bool PeerIsThisUser(int fd)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer
        && peer.uid == geteuid();
}
} // namespace

InstanceSocket::InstanceSocket(const std::string& title, QObject* parent)
    : QObject(parent)
{
    const QString folder = PrivateFolder();
    if (!folder.isEmpty())
        m_name = folder + "/" + QString::fromStdString(title);
}

InstanceSocket::~InstanceSocket()
{
    if (m_listener >= 0) {
        close(m_listener);
        unlink(QFile::encodeName(m_name).constData());
    }
}

namespace {
bool SocketAddress(const QString& name, sockaddr_un& address)
{
    const QByteArray path = QFile::encodeName(name);
    address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}
} // namespace

std::string LauncherToken()
{
    for (const char* name : { "XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID" })
        if (const char* token = std::getenv(name); token && *token)
            return token;
    return {};
}

namespace {
constexpr std::string_view kActivate = "activate";

bool IsToken(std::string_view token)
{
    return !token.empty() && token.size() <= kMaxTokenBytes
        && std::all_of(token.begin(), token.end(), [](char c) { return c >= '!' && c <= '~'; });
}
} // namespace

namespace {
constexpr std::string_view kPlace = "place ";
constexpr std::string_view kCell = "cell ";

// The request kept only when it is one: a name that can name a place, a text that is a cell.
ShowRequest Checked(ShowRequest show)
{
    if (!show.Place.empty() && !PlaceNameProblem(show.Place).empty())
        show.Place.clear();
    if (!show.Cell.empty() && !IsValidCellId(show.Cell))
        show.Cell.clear();
    if (!show.Place.empty())
        show.Cell.clear();
    return show;
}
} // namespace

ShowRequest ShowRequestFromArguments(const QStringList& arguments)
{
    ShowRequest show;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--place"))
            show = { arguments[++i].toStdString(), {} };
        else if (arguments[i] == QLatin1String("--cell"))
            show = { {}, arguments[++i].toStdString() };
    }
    return Checked(show);
}

std::string ActivationRequest(std::string_view token, const ShowRequest& show)
{
    std::string request(kActivate);
    if (IsToken(token))
        request.append(" ").append(token);
    request += "\n";
    const ShowRequest checked = Checked(show);
    if (!checked.Place.empty())
        request.append(kPlace).append(checked.Place).append("\n");
    else if (!checked.Cell.empty())
        request.append(kCell).append(checked.Cell).append("\n");
    return request.size() <= kMaxRequestBytes ? request : request.substr(0, request.find('\n') + 1);
}

ShowRequest RequestedShow(std::string_view request)
{
    const size_t end = request.find('\n');
    if (request.substr(0, kActivate.size()) != kActivate || end == std::string_view::npos)
        return {};
    std::string_view line = request.substr(end + 1);
    const size_t lineEnd = line.find('\n');
    if (lineEnd == std::string_view::npos)
        return {}; // cut short
    line = line.substr(0, lineEnd);
    if (line.substr(0, kPlace.size()) == kPlace)
        return Checked({ std::string(line.substr(kPlace.size())), {} });
    if (line.substr(0, kCell.size()) == kCell)
        return Checked({ {}, std::string(line.substr(kCell.size())) });
    return {};
}

std::string RequestToken(std::string_view request)
{
    request = request.substr(0, request.find('\n'));
    if (request.substr(0, kActivate.size()) != kActivate || request.size() <= kActivate.size() + 1
        || request[kActivate.size()] != ' ')
        return {};
    const std::string_view token = request.substr(kActivate.size() + 1);
    return IsToken(token) ? std::string(token) : std::string();
}

void ComeForward(QWidget* window, const std::string& token)
{
    QWidget* top = QApplication::activeModalWidget();
    if (top && top != window) {
        window->show();
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    } else {
        top = window;
    }
    // Qt's Wayland shell integration sends xdg_activation_v1.activate with the token it finds in
    // the environment when a window asks to be activated, and takes it out of the environment
    // then. It is taken out here too, so that no program started later inherits a used token.
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (wayland && !token.empty())
        qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(token));
    BringToFront(top);
    if (wayland)
        qunsetenv("XDG_ACTIVATION_TOKEN");
}

namespace {
enum class Connect { Connected, Nobody, NoAnswer };

// Connects `fd` to `address` within `deadlineMs`. A listener that takes no connection in that
// time (a stopped or hung program whose queue is full) gives NoAnswer instead of a wait without
// end: the connect is non-blocking, and a local socket's full queue (EAGAIN) is tried again in
// short steps until the deadline.
Connect ConnectWithin(int fd, const sockaddr_un& address, int deadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return Connect::Connected;
        const int error = errno;
        const int left = deadlineMs - static_cast<int>(clock.elapsed());
        if (error == EINPROGRESS) {
            pollfd wait { fd, POLLOUT, 0 };
            if (poll(&wait, 1, std::max(left, 0)) <= 0)
                return Connect::NoAnswer;
            int result = 0;
            socklen_t size = sizeof result;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0 || result != 0)
                return Connect::Nobody;
            return Connect::Connected;
        }
        if (error != EAGAIN && error != EINTR)
            return Connect::Nobody;
        if (left <= 0)
            return Connect::NoAnswer;
        poll(nullptr, 0, std::min(left, 20));
    }
}
} // namespace

bool InstanceSocket::ActivateRunning(const std::string& token, const ShowRequest& show)
{
    sockaddr_un address;
    if (!SocketAddress(m_name, address))
        return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool running = false;
    switch (ConnectWithin(fd, address, 1000)) {
    case Connect::Connected:
        // Only a program of this user counts as the running instance. It closes the connection
        // once it has come to the front.
        running = PeerIsThisUser(fd);
        if (running) {
            const std::string request = ActivationRequest(token, show);
            if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) >= 0)
                shutdown(fd, SHUT_WR);
            pollfd wait { fd, POLLIN, 0 };
            poll(&wait, 1, 1000);
        }
        break;
    case Connect::NoAnswer:
        // Only this user can listen in the private folder: a running instance that does not
        // take connections. Taking its name over would give two windows.
        std::fprintf(stderr, "ormelin: a running instance does not answer (%s)\n",
            QFile::encodeName(m_name).constData());
        running = true;
        break;
    case Connect::Nobody:
        break;
    }
    close(fd);
    return running;
}

void InstanceSocket::Listen(QWidget* window, std::function<void(const ShowRequest&)> onShow)
{
    m_onShow = std::move(onShow);
    sockaddr_un address;
    if (!SocketAddress(m_name, address))
        return;
    m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listener < 0)
        return;
    // Nobody answered on the name, so whatever lies there was left by a run that was killed.
    unlink(address.sun_path);
    const mode_t mask = umask(077);
    const bool bound = bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    umask(mask);
    if (!bound || listen(m_listener, 4) != 0) {
        close(m_listener);
        m_listener = -1;
        return;
    }
    m_notifier = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this, window] {
        for (int client;
             (client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
            if (window && PeerIsThisUser(client))
                Answer(client, window);
            else
                close(client);
        }
    });
}

namespace {
// One later start's request, read without blocking the windows: up to the end of its sending,
// kMaxRequestBytes or 1 s, whichever comes first; then the window comes forward, the connection
// closes, which tells the start that it may end, and the slide show asked for opens.
class PendingRequest : public QObject {
public:
    PendingRequest(
        int fd, QWidget* window, const std::function<void(const ShowRequest&)>& onShow, QObject* parent)
        : QObject(parent)
        , m_fd(fd)
        , m_window(window)
        , m_onShow(onShow)
        , m_notifier(fd, QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &PendingRequest::Read);
        QTimer::singleShot(1000, this, &PendingRequest::Finish);
    }
    ~PendingRequest() override { close(m_fd); }

private:
    void Read()
    {
        char buffer[256];
        for (;;) {
            const ssize_t n = RetryOnInterrupt([&] { return recv(m_fd, buffer, sizeof buffer, 0); });
            if (n > 0) {
                m_request.append(buffer, static_cast<size_t>(n));
                if (m_request.size() <= kMaxRequestBytes)
                    continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            break; // a whole line, the end of the sending, too much or an error
        }
        Finish();
    }

    void Finish()
    {
        if (m_done)
            return;
        m_done = true;
        m_notifier.setEnabled(false);
        if (m_window)
            ComeForward(m_window, RequestToken(m_request));
        // From the event loop: the slide show runs modally, and this request is done.
        if (const ShowRequest show = RequestedShow(m_request); !show.Empty() && m_window && m_onShow)
            QTimer::singleShot(0, m_window, [onShow = m_onShow, show] { onShow(show); });
        deleteLater();
    }

    int m_fd;
    QPointer<QWidget> m_window;
    std::function<void(const ShowRequest&)> m_onShow;
    QSocketNotifier m_notifier;
    std::string m_request;
    bool m_done = false;
};
} // namespace

void InstanceSocket::Answer(int client, QWidget* window)
{
    new PendingRequest(client, window, m_onShow, this);
}
