// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The single-instance rule: a second start brings the running program to the front and ends.
//
// On X11 the rule is the window title: any top-level window titled exactly `title`, of any
// program, counts as the running instance. Where there is no global window list (Wayland,
// offscreen), a per-user local socket named after the title stands in for it; only a peer
// running as the same user counts. Over the socket the later start hands on the launcher's
// activation token, without which a Wayland compositor does not let a window come forward.
#include <QObject>
#include <QStringList>
#include <functional>
#include <string>
#include <string_view>

class QSocketNotifier;
class QWidget;

// Brings `window` to the front for a later start, or the modal screen open over it, which keeps
// the input. On Wayland a non-empty `token` goes with the request (xdg_activation_v1), which is
// what lets the compositor raise and focus a window of a program the user is not using.
void ComeForward(QWidget* window, const std::string& token);

// True when the windows of this process will live on an X11 display: DISPLAY is set and Qt
// is to use its xcb platform (QT_QPA_PLATFORM, else no WAYLAND_DISPLAY).
bool UsesX11();

// X11: looks for a top-level window whose title (_NET_WM_NAME, else WM_NAME) is exactly
// `title`. When one exists it is mapped (restored from the minimised state), raised, asked to
// become the active window (_NET_ACTIVE_WINDOW) and true is returned; a non-empty `startupId`
// (the launcher's DESKTOP_STARTUP_ID) is then told to end (the startup-notification message
// "remove"), so that the launcher's busy feedback stops although this start shows no window.
// False when there is none or no display can be opened.
bool ActivateX11Window(const std::string& title, const std::string& startupId = {});

// The token the launcher gave this process to bring a window forward: XDG_ACTIVATION_TOKEN
// (Wayland's xdg-activation), else DESKTOP_STARTUP_ID (startup notification); empty when it
// gave none. Read it before Qt starts: Qt takes DESKTOP_STARTUP_ID out of the environment.
std::string LauncherToken();

// The slide show a start asks for beside coming to the front (a reminder's "Show photos"): the
// photos of the place named Place, or, when Place is empty, of the cell Cell.
struct ShowRequest {
    std::string Place;
    std::string Cell;
    bool Empty() const { return Place.empty() && Cell.empty(); }
};
// The request of the program's arguments: `--place NAME` or `--cell MCC-MNC-LAC-CID` (the last
// one given counts). A name that cannot name a place or a text that is no cell asks for nothing;
// other arguments are left alone.
ShowRequest ShowRequestFromArguments(const QStringList& arguments);

// What a later start sends over the socket, a line and, when it asks for a slide show, a second:
//   "activate\n"            no token
//   "activate TOKEN\n"      TOKEN: 1 to kMaxTokenBytes characters from '!' to '~'
//   "place NAME\n"          the slide show of the place NAME (no line break in a place's name)
//   "cell CELL\n"           the slide show of the cell CELL
// A token outside that form is left out. A request is at most kMaxRequestBytes long.
constexpr size_t kMaxTokenBytes = 512;
constexpr size_t kMaxRequestBytes = 4096;
std::string ActivationRequest(std::string_view token, const ShowRequest& show = {});
// The token of a request as received (up to its first line break, or all of it when it has none);
// empty when it carries none, has the wrong form or is not a request. An empty request (a start
// that only connected) asks to come to the front without a token.
std::string RequestToken(std::string_view request);
// The slide show a request asks for (its second line); empty when none, or when its name cannot
// name a place or its cell is no cell.
ShowRequest RequestedShow(std::string_view request);

// The local-socket stand-in.
class InstanceSocket : public QObject {
    Q_OBJECT
public:
    explicit InstanceSocket(const std::string& title, QObject* parent = nullptr);
    ~InstanceSocket() override;
    // Asks a running instance to come to the front, handing it `token` (LauncherToken), and to
    // open the slide show `show` asks for. True when one of this user answered.
    bool ActivateRunning(const std::string& token = {}, const ShowRequest& show = {});
    // Starts listening; each later start then brings `window` to the front (or the modal screen
    // open over it), on Wayland with the token the start handed on (ComeForward), and hands the
    // slide show it asks for to `onShow`, from the event loop once the window came forward.
    void Listen(QWidget* window, std::function<void(const ShowRequest&)> onShow = {});
    // The socket's full path: a folder only this user can enter (the per-user runtime folder,
    // else the program's folder in the user's cache, kept 0700) + the title. Empty when there
    // is no such folder: then nothing runs and nothing listens.
    const QString& Name() const { return m_name; }

private:
    void Answer(int client, QWidget* window);

    QString m_name;
    std::function<void(const ShowRequest&)> m_onShow;
    int m_listener = -1;
    QSocketNotifier* m_notifier = nullptr;
};
