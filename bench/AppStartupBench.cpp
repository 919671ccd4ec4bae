// SPDX-License-Identifier: GPL-3.0-or-later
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

#include <sys/resource.h>

namespace {

struct Run {
    double wallMs = -1; // start of the process to its end, after its first paint
    double cpuMs = -1; // user + system time of the process: less sensitive to a busy machine
};

double ChildrenCpuMs()
{
    rusage u {};
    getrusage(RUSAGE_CHILDREN, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

Run RunOnce(const QString& exe, const QProcessEnvironment& env)
{
    const double cpuBefore = ChildrenCpuMs();
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer t;
    t.start();
    p.start(exe, {});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s did not end cleanly\n", qPrintable(exe));
        return {};
    }
    Run r;
    r.wallMs = t.nsecsElapsed() / 1e6;
    r.cpuMs = ChildrenCpuMs() - cpuBefore;
    return r;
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
            xvfb.start("Xvfb", { QString(":%1").arg(n), "-screen", "0", "480x640x24", "-nolisten", "tcp" });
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
    std::vector<double> a, b, ca, cb;
    for (int i = 0; i < runs; ++i) {
        const Run rb = RunOnce(bare, env);
        const Run ra = RunOnce(ormelin, env);
        b.push_back(rb.wallMs);
        cb.push_back(rb.cpuMs);
        a.push_back(ra.wallMs);
        ca.push_back(ra.cpuMs);
    }
    const auto row = [](const char* name, const std::vector<double>& wall, const std::vector<double>& cpu) {
        std::printf("  %-18s wall median %7.1f ms  min %7.1f ms   cpu median %7.1f ms\n", name, Median(wall),
            *std::min_element(wall.begin(), wall.end()), Median(cpu));
    };
    std::printf("start-up to first paint, whole process, %d runs each, %s\n", runs, qPrintable(how));
    row("bare label window", b, cb);
    row("ormelin", a, ca);
    std::printf("  ratio ormelin / bare: wall %.2f (min %.2f), cpu %.2f\n", Median(a) / Median(b),
        *std::min_element(a.begin(), a.end()) / *std::min_element(b.begin(), b.end()),
        Median(ca) / Median(cb));
    if (xvfb.state() == QProcess::Running) {
        xvfb.terminate();
        xvfb.waitForFinished(3000);
    }
    return 0;
}
