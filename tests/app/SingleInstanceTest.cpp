// SPDX-License-Identifier: GPL-3.0-or-later
// The single-instance rule with real processes: `ormelin` under a private Xvfb, next to
// windows of this test titled like it or almost like it, and the local-socket stand-in where
// there is no X11 display, with and without a runtime folder, next to sockets of others.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const Title = "Ormelin 1.5";

bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

sockaddr_un Address(const QString& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(
        address.sun_path, bytes.constData(), std::min(size_t(bytes.size()), sizeof address.sun_path - 1));
    return address;
}

// A socket bound at `path`; listening unless `listen` is false.
int BoundSocket(const QString& path, bool listening = true)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = Address(path);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || (listening && listen(fd, 4) != 0)) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// The user id of the process listening at `path`; -1 when none answers. Never waits. Each call
// leaves a connection in the queue of a listener that takes none: call it once such a listener
// is known to be gone, never in a loop against it.
long ListenerUid(const QString& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const sockaddr_un address = Address(path);
    ucred peer {};
    socklen_t size = sizeof peer;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    close(fd);
    return ok ? long(peer.uid) : -1;
}

// The inode of the socket file at `path`; 0 when there is none.
ino_t SocketInode(const QString& path)
{
    struct stat st { };
    return lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode) ? st.st_ino : 0;
}

// Connections to `path` that nobody takes, until the listener's queue is full.
std::vector<int> FillQueue(const QString& path)
{
    std::vector<int> fds;
    const sockaddr_un address = Address(path);
    for (int i = 0; i < 256; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            break;
        }
        fds.push_back(fd);
    }
    return fds;
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void foreignWindow_data();
    void foreignWindow();
    void secondInstance();
    void socketWithoutX11();
    void socketWithoutRuntimeFolder();
    void listenerOfAnotherUserIsNoInstance();
    void stoppedInstanceDoesNotHangASecondStart();

private:
    // Without `runtimeFolder` the process has no XDG_RUNTIME_DIR, and its cache and temporary
    // folders are this test's.
    std::unique_ptr<QProcess> StartOrmelin(
        bool x11, bool runtimeFolder = true, const QString& startupId = {});
    Window MakeWindow(const QByteArray& title, bool netWmName);
    std::vector<Window> TopLevels();
    std::string TitleOf(Window w);
    std::vector<Window> Titled(const std::string& title);
    int StackPosition(Window w);
    bool IsMapped(Window w);

    QProcess m_xvfb;
    QString m_display;
    Display* m_x = nullptr;
    QTemporaryDir m_runtime;
    QTemporaryDir m_cache;
    QTemporaryDir m_tmp;
    std::vector<std::unique_ptr<QProcess>> m_started;
    std::vector<Window> m_windows;
};

void SingleInstanceTest::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    for (int n = 140; n < 240 && !m_x; ++n) {
        if (QFile::exists(QString("/tmp/.X%1-lock").arg(n))
            || QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)))
            continue;
        m_display = QString(":%1").arg(n);
        m_xvfb.start("Xvfb", { m_display, "-screen", "0", "640x480x24", "-nolisten", "tcp" });
        if (!m_xvfb.waitForStarted(5000))
            QFAIL("Xvfb cannot be started");
        WaitFor(
            [&] {
                m_x = XOpenDisplay(m_display.toLatin1().constData());
                return m_x != nullptr || m_xvfb.state() != QProcess::Running;
            },
            10000);
        if (!m_x)
            m_xvfb.waitForFinished(2000); // another server took the number: try the next
    }
    QVERIFY2(m_x, "no X display");
}

void SingleInstanceTest::cleanupTestCase()
{
    if (m_x)
        XCloseDisplay(m_x);
    m_xvfb.terminate();
    m_xvfb.waitForFinished(5000);
}

void SingleInstanceTest::cleanup()
{
    for (auto& p : m_started) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    m_started.clear();
    for (Window w : m_windows)
        XDestroyWindow(m_x, w);
    m_windows.clear();
    XSync(m_x, False);
}

std::unique_ptr<QProcess> SingleInstanceTest::StartOrmelin(
    bool x11, bool runtimeFolder, const QString& startupId)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DESKTOP_STARTUP_ID");
    env.remove("XDG_ACTIVATION_TOKEN");
    if (!startupId.isEmpty())
        env.insert("DESKTOP_STARTUP_ID", startupId);
    env.insert("XDG_DATA_HOME", m_cache.path() + "/data"); // the program's store: not the user's
    if (runtimeFolder) {
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
    } else {
        env.remove("XDG_RUNTIME_DIR");
        env.insert("XDG_CACHE_HOME", m_cache.path());
        env.insert("TMPDIR", m_tmp.path());
    }
    env.remove("WAYLAND_DISPLAY");
    if (x11) {
        env.insert("DISPLAY", m_display);
        env.insert("QT_QPA_PLATFORM", "xcb");
    } else {
        env.remove("DISPLAY");
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(ORMELIN_EXE, {});
    p->waitForStarted(5000);
    return p;
}

Window SingleInstanceTest::MakeWindow(const QByteArray& title, bool netWmName)
{
    const Window w = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 10, 10, 100, 80, 0, 0, 0);
    if (netWmName) {
        XStoreName(m_x, w, "something else");
        XChangeProperty(m_x, w, XInternAtom(m_x, "_NET_WM_NAME", False),
            XInternAtom(m_x, "UTF8_STRING", False), 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(title.constData()), title.size());
    } else {
        XStoreName(m_x, w, title.constData());
    }
    XMapWindow(m_x, w);
    XSync(m_x, False);
    m_windows.push_back(w);
    return w;
}

std::vector<Window> SingleInstanceTest::TopLevels()
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> list;
    if (XQueryTree(m_x, DefaultRootWindow(m_x), &root, &parent, &children, &count) && children) {
        list.assign(children, children + count); // bottom to top
        XFree(children);
    }
    return list;
}

std::string SingleInstanceTest::TitleOf(Window w)
{
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(m_x, w, XInternAtom(m_x, "_NET_WM_NAME", False), 0, 256, False, AnyPropertyType,
            &type, &format, &n, &after, &data)
            == Success
        && data) {
        title.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(m_x, w, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

std::vector<Window> SingleInstanceTest::Titled(const std::string& title)
{
    std::vector<Window> found;
    for (Window w : TopLevels())
        if (TitleOf(w) == title)
            found.push_back(w);
    return found;
}

int SingleInstanceTest::StackPosition(Window w)
{
    const auto list = TopLevels();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == w)
            return static_cast<int>(i);
    return -1;
}

bool SingleInstanceTest::IsMapped(Window w)
{
    XWindowAttributes a {};
    return XGetWindowAttributes(m_x, w, &a) && a.map_state == IsViewable;
}

void SingleInstanceTest::foreignWindow_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<bool>("netWmName");
    QTest::addColumn<bool>("ends");
    QTest::newRow("WM_NAME exactly the title") << QByteArray(Title) << false << true;
    QTest::newRow("_NET_WM_NAME exactly the title") << QByteArray(Title) << true << true;
    QTest::newRow("another version") << QByteArray("Ormelin 1.6") << false << false;
    QTest::newRow("small first letter") << QByteArray("ormelin 1.5") << true << false;
    QTest::newRow("a trailing blank") << QByteArray("Ormelin 1.5 ") << false << false;
}

void SingleInstanceTest::foreignWindow()
{
    QFETCH(QByteArray, title);
    QFETCH(bool, netWmName);
    QFETCH(bool, ends);
    const Window foreign = MakeWindow(title, netWmName);
    const Window cover = MakeWindow("cover", false);
    XUnmapWindow(m_x, foreign); // as if minimised
    XSync(m_x, False);
    QVERIFY(StackPosition(foreign) < StackPosition(cover));

    m_started.push_back(StartOrmelin(true));
    QProcess& p = *m_started.back();
    if (ends) {
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        XSync(m_x, False);
        QVERIFY(IsMapped(foreign));
        QVERIFY(StackPosition(foreign) > StackPosition(cover));
        QCOMPARE(Titled(Title).size(), size_t(1)); // no window of its own
    } else {
        QVERIFY(WaitFor([&] { return !Titled(Title).empty(); }, 10000));
        QCOMPARE(p.state(), QProcess::Running);
        QVERIFY(!IsMapped(foreign));
    }
}

void SingleInstanceTest::secondInstance()
{
    m_started.push_back(StartOrmelin(true));
    QProcess& first = *m_started.back();
    QVERIFY(WaitFor([&] { return Titled(Title).size() == 1; }, 10000));
    const Window main = Titled(Title).front();
    // The window carries the app's own icon (_NET_WM_ICON: width, height, pixels; several sizes).
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* icon = nullptr;
    QCOMPARE(XGetWindowProperty(m_x, main, XInternAtom(m_x, "_NET_WM_ICON", False), 0, 1 << 20, False,
                 XA_CARDINAL, &type, &format, &count, &after, &icon),
        Success);
    QVERIFY(icon);
    const auto* words = reinterpret_cast<const long*>(icon);
    QCOMPARE(format, 32);
    QVERIFY(count > 2 && words[0] >= 48 && words[1] == words[0]);
    XFree(icon);
    const Window cover = MakeWindow("cover", false);
    QVERIFY(StackPosition(main) < StackPosition(cover));
    XUnmapWindow(m_x, main); // minimised, as a window manager does it
    XSync(m_x, False);
    QVERIFY(WaitFor([&] { return !IsMapped(main); }, 2000));

    // Started by a launcher with startup notification: the start it announced is ended.
    XSelectInput(m_x, DefaultRootWindow(m_x), PropertyChangeMask);
    XSync(m_x, False);
    m_started.push_back(StartOrmelin(true, true, "launcher/ormelin/7-0-\"host\"_TIME5"));
    QProcess& second = *m_started.back();
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    XSync(m_x, False);
    QByteArray startup;
    const Atom begin = XInternAtom(m_x, "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(m_x, "_NET_STARTUP_INFO", False);
    while (XPending(m_x)) {
        XEvent e;
        XNextEvent(m_x, &e);
        if (e.type == ClientMessage && (e.xclient.message_type == begin || e.xclient.message_type == more))
            startup.append(e.xclient.data.b, 20);
    }
    XSelectInput(m_x, DefaultRootWindow(m_x), NoEventMask);
    QCOMPARE(startup.left(startup.indexOf('\0')),
        QByteArray("remove: ID=\"launcher/ormelin/7-0-\\\"host\\\"_TIME5\""));
    QCOMPARE(Titled(Title).size(), size_t(1));
    QVERIFY(WaitFor([&] { return IsMapped(main); }, 2000));
    QVERIFY(StackPosition(main) > StackPosition(cover));
    QCOMPARE(first.state(), QProcess::Running);

    // Closing the window ends the first instance with 0 as well.
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = main;
    e.xclient.message_type = XInternAtom(m_x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(m_x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(m_x, main, False, NoEventMask, &e);
    XSync(m_x, False);
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
}

void SingleInstanceTest::socketWithoutX11()
{
    const QString socket = m_runtime.path() + "/" + Title;
    m_started.push_back(StartOrmelin(false));
    QProcess& first = *m_started.back();
    QVERIFY(WaitFor([&] { return QFile::exists(socket); }, 10000));

    m_started.push_back(StartOrmelin(false));
    QVERIFY(m_started.back()->waitForFinished(10000));
    QCOMPARE(m_started.back()->exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);

    // A socket left behind by a run that was killed does not stop the next start.
    first.kill();
    first.waitForFinished(5000);
    QVERIFY(QFile::exists(socket));
    m_started.push_back(StartOrmelin(false));
    QVERIFY(!m_started.back()->waitForFinished(1500));
    QCOMPARE(m_started.back()->state(), QProcess::Running);
}

void SingleInstanceTest::socketWithoutRuntimeFolder()
{
    // Another program listens where a shared temporary folder would hold the socket.
    const int squatter = BoundSocket(m_tmp.path() + QString("/%1-%2").arg(Title).arg(getuid()));
    QVERIFY(squatter >= 0);

    const QString folder = m_cache.path() + "/ormelin";
    const QString socket = folder + "/" + Title;
    m_started.push_back(StartOrmelin(false, false));
    QProcess& first = *m_started.back();
    QVERIFY(WaitFor([&] { return QFile::exists(socket); }, 10000));
    QCOMPARE(first.state(), QProcess::Running);
    struct stat st { };
    QCOMPARE(lstat(QFile::encodeName(folder).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_uid, geteuid());
    QCOMPARE(st.st_mode & 07777, mode_t(0700));

    m_started.push_back(StartOrmelin(false, false));
    QVERIFY(m_started.back()->waitForFinished(10000));
    QCOMPARE(m_started.back()->exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    close(squatter);
}

// A listener of another user at the socket's name is no running instance: the program starts
// and takes the name over. Only root can play that other user.
void SingleInstanceTest::listenerOfAnotherUserIsNoInstance()
{
    if (geteuid() != 0)
        QSKIP("needs root to listen as another user");
    const uid_t other = 65534;
    const QString folder = m_cache.path() + "/ormelin";
    const QString socket = folder + "/" + Title;
    QDir().mkpath(folder);
    QFile::remove(socket);
    const int fd = BoundSocket(socket, false);
    QVERIFY(fd >= 0);
    int ready[2];
    QCOMPARE(pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) { // listens with the other user's credentials until this test ends
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || setgid(other) != 0 || setuid(other) != 0
            || listen(fd, 4) != 0 || write(ready[1], "l", 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    close(fd);
    close(ready[1]);
    QVERIFY(child > 0);
    const std::unique_ptr<const pid_t, void (*)(const pid_t*)> end(&child, [](const pid_t* pid) {
        kill(*pid, SIGKILL);
        waitpid(*pid, nullptr, 0);
    });
    char listening = 0;
    const bool childListens = read(ready[0], &listening, 1) == 1;
    close(ready[0]);
    QVERIFY(childListens);
    QCOMPARE(ListenerUid(socket), long(other));
    const ino_t squatted = SocketInode(socket);

    m_started.push_back(StartOrmelin(false, false));
    QProcess& first = *m_started.back();
    // The program binds a new socket at the name; only then is there a listener to ask.
    QVERIFY(WaitFor([&] { return SocketInode(socket) != 0 && SocketInode(socket) != squatted; }, 10000));
    QVERIFY(WaitFor([&] { return ListenerUid(socket) == long(geteuid()); }, 10000));
    QCOMPARE(first.state(), QProcess::Running);
}

// A first instance that is stopped and takes no connections (its queue full) does not hang a
// second start: after a short deadline the second start counts it as running and ends.
void SingleInstanceTest::stoppedInstanceDoesNotHangASecondStart()
{
    const QString socket = m_runtime.path() + "/" + Title;
    QFile::remove(socket); // left by a run that was killed
    m_started.push_back(StartOrmelin(false));
    QProcess& first = *m_started.back();
    // It takes connections (and each one it takes leaves its queue).
    QVERIFY(WaitFor([&] { return ListenerUid(socket) == long(geteuid()); }, 10000));
    QCOMPARE(kill(pid_t(first.processId()), SIGSTOP), 0);
    const std::vector<int> queued = FillQueue(socket);
    const std::unique_ptr<const std::vector<int>, void (*)(const std::vector<int>*)> closeQueued(
        &queued, [](const std::vector<int>* fds) {
            for (int fd : *fds)
                close(fd);
        });
    QVERIFY(!queued.empty());

    m_started.push_back(StartOrmelin(false));
    QProcess& second = *m_started.back();
    const bool ended = second.waitForFinished(10000);
    kill(pid_t(first.processId()), SIGCONT);
    QVERIFY2(ended, "the second start waits for the stopped first instance");
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
