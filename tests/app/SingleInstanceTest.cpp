// The single-instance rule with real processes: `ormelin` under a private Xvfb, next to
// windows of this test titled like it or almost like it, and the local-socket stand-in where
// there is no X11 display.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>
#include <memory>
#include <vector>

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

private:
    std::unique_ptr<QProcess> StartOrmelin(bool x11);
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
    std::vector<std::unique_ptr<QProcess>> m_started;
    std::vector<Window> m_windows;
};

void SingleInstanceTest::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    for (int n = 140; n < 240 && !m_x; ++n) {
        if (QFile::exists(QString("/tmp/.X%1-lock").arg(n)) || QFile::exists(QString("/tmp/.X11-unix/X%1").arg(n)))
            continue;
        m_display = QString(":%1").arg(n);
        m_xvfb.start("Xvfb", {m_display, "-screen", "0", "640x480x24", "-nolisten", "tcp"});
        if (!m_xvfb.waitForStarted(5000))
            QFAIL("Xvfb cannot be started");
        WaitFor([&] {
            m_x = XOpenDisplay(m_display.toLatin1().constData());
            return m_x != nullptr || m_xvfb.state() != QProcess::Running;
        }, 10000);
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

std::unique_ptr<QProcess> SingleInstanceTest::StartOrmelin(bool x11)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", m_runtime.path());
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
        XChangeProperty(m_x, w, XInternAtom(m_x, "_NET_WM_NAME", False), XInternAtom(m_x, "UTF8_STRING", False), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(title.constData()), title.size());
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
    if (XGetWindowProperty(m_x, w, XInternAtom(m_x, "_NET_WM_NAME", False), 0, 256, False, AnyPropertyType, &type,
                           &format, &n, &after, &data)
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
    XWindowAttributes a{};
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
    const Window cover = MakeWindow("cover", false);
    QVERIFY(StackPosition(main) < StackPosition(cover));
    XUnmapWindow(m_x, main); // minimised, as a window manager does it
    XSync(m_x, False);
    QVERIFY(WaitFor([&] { return !IsMapped(main); }, 2000));

    m_started.push_back(StartOrmelin(true));
    QProcess& second = *m_started.back();
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    XSync(m_x, False);
    QCOMPARE(Titled(Title).size(), size_t(1));
    QVERIFY(WaitFor([&] { return IsMapped(main); }, 2000));
    QVERIFY(StackPosition(main) > StackPosition(cover));
    QCOMPARE(first.state(), QProcess::Running);

    // Closing the window ends the first instance with 0 as well.
    XEvent e{};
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

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "SingleInstanceTest.moc"
