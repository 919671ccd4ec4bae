#pragma once
// The single-instance rule: a second start brings the running program to the front and ends.
//
// On X11 the rule is the window title: any top-level window titled exactly `title`, of any
// program, counts as the running instance. Where there is no global window list (Wayland,
// offscreen), a per-user local socket named after the title stands in for it; only a peer
// running as the same user counts.
#include <QObject>
#include <string>

class QSocketNotifier;
class QWidget;

// True when the windows of this process will live on an X11 display: DISPLAY is set and Qt
// is to use its xcb platform (QT_QPA_PLATFORM, else no WAYLAND_DISPLAY).
bool UsesX11();

// X11: looks for a top-level window whose title (_NET_WM_NAME, else WM_NAME) is exactly
// `title`. When one exists it is mapped (restored from the minimised state), raised, asked to
// become the active window (_NET_ACTIVE_WINDOW) and true is returned. False when there is
// none or no display can be opened.
bool ActivateX11Window(const std::string& title);

// The local-socket stand-in.
class InstanceSocket : public QObject {
    Q_OBJECT
public:
    explicit InstanceSocket(const std::string& title, QObject* parent = nullptr);
    ~InstanceSocket() override;
    // Asks a running instance to come to the front. True when one of this user answered.
    bool ActivateRunning();
    // Starts listening; each later start then brings `window` to the front.
    void Listen(QWidget* window);
    // The socket's full path: a folder only this user can enter (the per-user runtime folder,
    // else the program's folder in the user's cache, kept 0700) + the title. Empty when there
    // is no such folder: then nothing runs and nothing listens.
    const QString& Name() const { return m_name; }

private:
    QString m_name;
    int m_listener = -1;
    QSocketNotifier* m_notifier = nullptr;
};
