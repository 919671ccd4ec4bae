// SPDX-License-Identifier: GPL-3.0-or-later
// A second start under a real Wayland compositor: a headless sway started here, the program
// running natively on it, and a later start carrying a launcher's activation token, as a phone
// shell hands one out when the app's icon is tapped. The running window must ask the compositor
// to activate it with that token (xdg_activation_v1, seen in its protocol trace) and be focused
// by it (sway's tree); a start without a token must not take the focus.
#include "app/SingleInstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

#include <functional>
#include <memory>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>

namespace {

const char* const AppId = "org.ormelin.Ormelin";

bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// The compositor's node of the program's window, from `swaymsg -t get_tree`.
QJsonObject FindApp(const QJsonObject& node)
{
    if (node.value("app_id").toString() == AppId)
        return node;
    for (const char* list : { "nodes", "floating_nodes" })
        for (const auto& child : node.value(list).toArray()) {
            QJsonObject found = FindApp(child.toObject());
            if (!found.isEmpty())
                return found;
        }
    return {};
}

// What a launcher does before it starts an app: asks the compositor for an activation token.
// Empty when the compositor gives none within 5 s.
class TokenRequest {
public:
    explicit TokenRequest(const QByteArray& display)
        : m_display(wl_display_connect(display.constData()))
    {
    }
    ~TokenRequest()
    {
        if (m_activation)
            xdg_activation_v1_destroy(m_activation);
        if (m_display)
            wl_display_disconnect(m_display);
    }

    std::string Token()
    {
        if (!m_display)
            return {};
        wl_registry* registry = wl_display_get_registry(m_display);
        static const wl_registry_listener globals { &TokenRequest::Global,
            [](void*, wl_registry*, uint32_t) {} };
        wl_registry_add_listener(registry, &globals, this);
        wl_display_roundtrip(m_display);
        wl_registry_destroy(registry);
        if (!m_activation)
            return {};
        xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(m_activation);
        static const xdg_activation_token_v1_listener done { [](void* data, xdg_activation_token_v1*,
                                                                 const char* token) {
            static_cast<TokenRequest*>(data)->m_token = token;
        } };
        xdg_activation_token_v1_add_listener(request, &done, this);
        xdg_activation_token_v1_set_app_id(request, AppId);
        xdg_activation_token_v1_commit(request);
        QElapsedTimer t;
        t.start();
        while (m_token.empty() && t.elapsed() < 5000) {
            wl_display_flush(m_display);
            pollfd wait { wl_display_get_fd(m_display), POLLIN, 0 };
            if (poll(&wait, 1, 100) > 0 && wl_display_dispatch(m_display) < 0)
                break;
        }
        xdg_activation_token_v1_destroy(request);
        wl_display_flush(m_display);
        return m_token;
    }

private:
    static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
    {
        auto* self = static_cast<TokenRequest*>(data);
        if (std::string(interface) == xdg_activation_v1_interface.name)
            self->m_activation = static_cast<xdg_activation_v1*>(
                wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
    }

    wl_display* m_display;
    xdg_activation_v1* m_activation = nullptr;
    std::string m_token;
};

} // namespace

class WaylandActivationTest : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase();
    void messageFormat_data();
    void messageFormat();
    void foreignRequests();
    void slideShowRequests_data();
    void slideShowRequests();
    void tokenBringsWindowForward();

private:
    void StartSway();
    std::unique_ptr<QProcess> StartOrmelin(const QString& token, const QString& log);
    QJsonObject Tree();
    bool AppFocused();

    QTemporaryDir m_dir;
    QString m_swayRuntime; // the compositor's runtime folder
    QString m_runtime; // the program's
    QString m_display; // the compositor's socket, a full path
    QString m_ipc; // sway's IPC socket
    QString m_swaymsg;
    QProcess m_sway;
    std::vector<std::unique_ptr<QProcess>> m_started;
};

void WaylandActivationTest::messageFormat_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("received");
    const QByteArray longToken(kMaxTokenBytes, 'x');
    QTest::newRow("a compositor's token")
        << QByteArray("3f2a9c") << QByteArray("activate 3f2a9c\n") << QByteArray("3f2a9c");
    QTest::newRow("a startup id with its time")
        << QByteArray("launcher/ormelin/1234-0-host_TIME42")
        << QByteArray("activate launcher/ormelin/1234-0-host_TIME42\n")
        << QByteArray("launcher/ormelin/1234-0-host_TIME42");
    QTest::newRow("no token") << QByteArray() << QByteArray("activate\n") << QByteArray();
    QTest::newRow("the longest token") << longToken << "activate " + longToken + "\n" << longToken;
    QTest::newRow("one byte too long is left out")
        << longToken + "x" << QByteArray("activate\n") << QByteArray();
    QTest::newRow("a blank inside is left out")
        << QByteArray("a b") << QByteArray("activate\n") << QByteArray();
    QTest::newRow("a line break cannot add a line")
        << QByteArray("a\nb") << QByteArray("activate\n") << QByteArray();
    QTest::newRow("non-ASCII is left out")
        << QByteArray("t\xc3\xa9") << QByteArray("activate\n") << QByteArray();
}

// What a later start sends, and what the running instance takes from it.
void WaylandActivationTest::messageFormat()
{
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, received);
    const std::string sent = ActivationRequest(token.toStdString());
    QCOMPARE(QByteArray::fromStdString(sent), request);
    QCOMPARE(QByteArray::fromStdString(RequestToken(sent)), received);
    // The same without its line break (a start whose line was cut short by the 1 s limit).
    QCOMPARE(QByteArray::fromStdString(RequestToken(sent.substr(0, sent.size() - 1))), received);
}

// Hostile or foreign requests give no token: the window still comes forward, without one.
void WaylandActivationTest::foreignRequests()
{
    for (const char* request : { "", "\n", "activate", "activate \n", "activatex 12\n", "ACTIVATE 12\n",
             "activate 12 34\n", "activate  12\n", "open 12\n" })
        QVERIFY2(RequestToken(request).empty(), request);
    QCOMPARE(RequestToken("activate 12\nactivate 34\n"), std::string("12"));
}

void WaylandActivationTest::slideShowRequests_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("cell");
    QTest::newRow("a place") << QStringList { "ormelin", "--place", "Café" }
                             << QByteArray("activate T\nplace Café\n") << "Café"
                             << "";
    QTest::newRow("a cell") << QStringList { "ormelin", "--cell", "222-1-100-68719476000" }
                            << QByteArray("activate T\ncell 222-1-100-68719476000\n") << ""
                            << "222-1-100-68719476000";
    QTest::newRow("the last one given counts")
        << QStringList { "ormelin", "--cell", "222-1-100-9", "--place", "Home" }
        << QByteArray("activate T\nplace Home\n") << "Home"
        << "";
    QTest::newRow("nothing asked") << QStringList { "ormelin", "--place" } << QByteArray("activate T\n") << ""
                                   << "";
    QTest::newRow("no cell") << QStringList { "ormelin", "--cell", "222-1-x-9" } << QByteArray("activate T\n")
                             << ""
                             << "";
    QTest::newRow("no place's name") << QStringList { "ormelin", "--place", "[x]" }
                                     << QByteArray("activate T\n") << ""
                                     << "";
}

// A start that asks for a place's or a cell's slide show hands it on in the request's second
// line; names that could not be a place and texts that are no cell are not handed on.
void WaylandActivationTest::slideShowRequests()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, request);
    QFETCH(QString, place);
    QFETCH(QString, cell);
    const ShowRequest asked = ShowRequestFromArguments(arguments);
    const std::string sent = ActivationRequest("T", asked);
    QCOMPARE(QByteArray::fromStdString(sent), request);
    QCOMPARE(RequestToken(sent), std::string("T"));
    const ShowRequest received = RequestedShow(sent);
    QCOMPARE(QString::fromStdString(received.Place), place);
    QCOMPARE(QString::fromStdString(received.Cell), cell);
    // Cut short, or hostile, a request asks for no slide show.
    QVERIFY(RequestedShow(sent.substr(0, sent.size() - 1)).Empty() || sent.find('\n') + 1 == sent.size());
    for (const char* foreign : { "place Café\n", "activate\nplace [x]\n", "activate\nplace \n",
             "activate\ncell 1-2-3\n", "activate\nshow Café\n", "activate\nplace Café" })
        QVERIFY2(RequestedShow(foreign).Empty(), foreign);
}

// A headless sway of this test's own; skips the test where it cannot run.
void WaylandActivationTest::StartSway()
{
    const QString sway = QStandardPaths::findExecutable("sway");
    m_swaymsg = QStandardPaths::findExecutable("swaymsg");
    if (sway.isEmpty() || m_swaymsg.isEmpty())
        QSKIP("sway is not installed (scripts/packages/app.list)");
    QVERIFY(m_dir.isValid());
    m_swayRuntime = m_dir.path() + "/sway";
    m_runtime = m_dir.path() + "/run";
    QVERIFY(QDir().mkpath(m_swayRuntime) && QDir().mkpath(m_runtime));
    QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(m_swayRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile config(m_dir.path() + "/config");
    QVERIFY(config.open(QIODevice::WriteOnly));
    // An activation request with a valid token focuses the window (sway's default only marks it urgent).
    config.write("focus_on_window_activation focus\n");
    config.close();

    QStringList command { sway, "-c", config.fileName() };
    if (geteuid() == 0) {
        // sway does not run as root: it runs as nobody, in a runtime folder of nobody's; root
        // reaches its sockets all the same.
        const passwd* nobody = getpwnam("nobody");
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (!nobody || setpriv.isEmpty())
            QSKIP("running as root, and there is no user nobody or no setpriv to run sway as another user");
        QVERIFY(chown(QFile::encodeName(m_swayRuntime).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        QFile::setPermissions(m_dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        QFile::setPermissions(config.fileName(), QFile::ReadOwner | QFile::ReadOther | QFile::ReadGroup);
        command = QStringList { setpriv, QString("--reuid=%1").arg(nobody->pw_uid),
            QString("--regid=%1").arg(nobody->pw_gid), "--clear-groups" }
            + command;
    }
    QProcessEnvironment env;
    env.insert("PATH", qEnvironmentVariable("PATH"));
    env.insert("HOME", m_dir.path());
    env.insert("XDG_RUNTIME_DIR", m_swayRuntime);
    env.insert("WLR_BACKENDS", "headless");
    env.insert("WLR_RENDERER", "pixman");
    env.insert("WLR_LIBINPUT_NO_DEVICES", "1");
    m_sway.setProcessEnvironment(env);
    m_sway.setWorkingDirectory(m_dir.path());
    m_sway.setStandardOutputFile(m_dir.path() + "/sway.log");
    m_sway.setStandardErrorFile(m_dir.path() + "/sway.log");
    m_sway.start(command.takeFirst(), command);
    QVERIFY2(m_sway.waitForStarted(5000), "sway cannot be started");
    const bool up = WaitFor(
        [&] {
            const QStringList ipc = QDir(m_swayRuntime).entryList({ "sway-ipc.*.sock" }, QDir::System);
            if (QFile::exists(m_swayRuntime + "/wayland-1") && !ipc.isEmpty())
                m_ipc = m_swayRuntime + "/" + ipc.front();
            return !m_ipc.isEmpty() || m_sway.state() != QProcess::Running;
        },
        15000);
    if (!up || m_ipc.isEmpty()) {
        QFile log(m_dir.path() + "/sway.log");
        log.open(QIODevice::ReadOnly);
        QSKIP(
            qPrintable("headless sway does not start here: " + QString::fromUtf8(log.readAll().right(600))));
    }
    m_display = m_swayRuntime + "/wayland-1";
}

void WaylandActivationTest::cleanupTestCase()
{
    for (auto& p : m_started)
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    if (m_sway.state() != QProcess::NotRunning) {
        m_sway.terminate();
        if (!m_sway.waitForFinished(5000)) {
            m_sway.kill();
            m_sway.waitForFinished(5000);
        }
    }
}

std::unique_ptr<QProcess> WaylandActivationTest::StartOrmelin(const QString& token, const QString& log)
{
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", m_runtime);
    env.insert("WAYLAND_DISPLAY", m_display);
    env.insert("QT_QPA_PLATFORM", "wayland");
    env.insert("WAYLAND_DEBUG", "client");
    env.insert("HOME", m_dir.path());
    env.insert("XDG_DATA_HOME", m_dir.path() + "/data");
    env.remove("DISPLAY");
    env.remove("DESKTOP_STARTUP_ID");
    if (token.isEmpty())
        env.remove("XDG_ACTIVATION_TOKEN");
    else
        env.insert("XDG_ACTIVATION_TOKEN", token);
    p->setProcessEnvironment(env);
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(log);
    p->start(ORMELIN_EXE, {});
    p->waitForStarted(5000);
    return p;
}

QJsonObject WaylandActivationTest::Tree()
{
    QProcess msg;
    msg.start(m_swaymsg, { "-s", m_ipc, "-r", "-t", "get_tree" });
    if (!msg.waitForFinished(5000))
        return {};
    return QJsonDocument::fromJson(msg.readAllStandardOutput()).object();
}

bool WaylandActivationTest::AppFocused()
{
    return FindApp(Tree()).value("focused").toBool();
}

void WaylandActivationTest::tokenBringsWindowForward()
{
    StartSway();
    if (m_display.isEmpty())
        return; // skipped or failed
    const QString log = m_dir.path() + "/first.log";
    m_started.push_back(StartOrmelin({}, log));
    QProcess& first = *m_started.back();
    QVERIFY2(WaitFor([&] { return AppFocused(); }, 15000), "the window did not appear focused");

    // The user goes elsewhere: another workspace, the window out of sight.
    QProcess::execute(m_swaymsg, { "-s", m_ipc, "-q", "workspace", "2" });
    QVERIFY(WaitFor([&] { return !FindApp(Tree()).isEmpty() && !AppFocused(); }, 5000));

    // A start without a token finds the first and ends; the compositor keeps the focus where it is.
    m_started.push_back(StartOrmelin({}, m_dir.path() + "/second.log"));
    QVERIFY(m_started.back()->waitForFinished(10000));
    QCOMPARE(m_started.back()->exitCode(), 0);
    QTest::qWait(700);
    QVERIFY(!AppFocused());

    // The app's icon tapped: the launcher's token goes to the running window, which is focused.
    const std::string token = TokenRequest(QFile::encodeName(m_display)).Token();
    QVERIFY2(!token.empty(), "the compositor gave no activation token");
    m_started.push_back(StartOrmelin(QString::fromStdString(token), m_dir.path() + "/third.log"));
    QVERIFY(m_started.back()->waitForFinished(10000));
    QCOMPARE(m_started.back()->exitCode(), 0);
    QVERIFY2(WaitFor([&] { return AppFocused(); }, 5000), "the running window was not focused");
    QCOMPARE(first.state(), QProcess::Running);

    // The request as the compositor received it, once: xdg_activation_v1.activate(token, surface).
    QFile trace(log);
    QVERIFY(trace.open(QIODevice::ReadOnly));
    const QByteArray traffic = trace.readAll();
    const QByteArray activate = ".activate(\"" + QByteArray::fromStdString(token) + "\", wl_surface@";
    QCOMPARE(traffic.count(activate), 1);
    QVERIFY(!traffic.contains("xdg_activation_token_v1")); // no token of its own was asked for
}

QTEST_GUILESS_MAIN(WaylandActivationTest)
#include "WaylandActivationTest.moc"
