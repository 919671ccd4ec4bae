// Start-up to the first painted window, whole process: `ormelin` (built to end after its first
// paint) against a bare Qt Widgets window with one label. Runs alternate so that both see the
// same machine; the figure is the ratio of the medians.
//
//   bench_app_startup [runs]      default 15 runs each, after 2 warm-up runs each
//
// Uses the X display in DISPLAY, else starts a private Xvfb, else falls back to offscreen.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double RunOnce(const QString& exe, const QProcessEnvironment& env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer t;
    t.start();
    p.start(exe, {});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s did not end cleanly\n", qPrintable(exe));
        return -1;
    }
    return t.nsecsElapsed() / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    const QString bin = QCoreApplication::applicationDirPath();
    const QString ormelin = bin + "/ormelin_firstpaint", bare = bin + "/bare_label_firstpaint";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("XDG_RUNTIME_DIR"))
        env.insert("XDG_RUNTIME_DIR", QDir::tempPath());
    QProcess xvfb;
    QString how = "X display " + env.value("DISPLAY");
    if (env.value("DISPLAY").isEmpty()) {
        for (int n = 180; n < 220; ++n) {
            if (QFile::exists(QString("/tmp/.X%1-lock").arg(n)))
                continue;
            xvfb.start("Xvfb", {QString(":%1").arg(n), "-screen", "0", "480x640x24", "-nolisten", "tcp"});
            if (!xvfb.waitForStarted(3000))
                break;
            QThread::msleep(1000);
            if (xvfb.state() == QProcess::Running) {
                env.insert("DISPLAY", QString(":%1").arg(n));
                how = "private Xvfb :" + QString::number(n);
            }
            break;
        }
    }
    env.insert("QT_QPA_PLATFORM", env.contains("DISPLAY") ? "xcb" : "offscreen");
    if (!env.contains("DISPLAY"))
        how = "offscreen";

    for (int i = 0; i < 2; ++i) {
        RunOnce(bare, env);
        RunOnce(ormelin, env);
    }
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        b.push_back(RunOnce(bare, env));
        a.push_back(RunOnce(ormelin, env));
    }
    const double ma = Median(a), mb = Median(b);
    std::printf("start-up to first paint, %d runs each, %s\n", runs, qPrintable(how));
    std::printf("  bare label window : median %7.1f ms  min %7.1f ms\n", mb, *std::min_element(b.begin(), b.end()));
    std::printf("  ormelin           : median %7.1f ms  min %7.1f ms\n", ma, *std::min_element(a.begin(), a.end()));
    std::printf("  ratio ormelin / bare: %.2f\n", ma / mb);
    if (xvfb.state() == QProcess::Running) {
        xvfb.terminate();
        xvfb.waitForFinished(3000);
    }
    return 0;
}
