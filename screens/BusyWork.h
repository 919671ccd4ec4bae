// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Long work with a live screen: the wait cursor, work on a worker thread while the windows go on
// repainting, and the wait for the radio that holds the user's input back meanwhile.
#include <functional>
#include <string>
#include <vector>

class QWidget;

// Shows the wait cursor for the lifetime of the object.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Runs `work` on a worker thread while this thread's event loop goes on: the windows repaint,
// and the user's input reaches them unless a filter holds it back. `tick`, when given, runs in
// this thread every `tickMs` milliseconds meanwhile. Returns once `work` has ended; an exception
// it throws is thrown here. Without an application object, `work` runs at once in this thread.
void RunWithLiveScreen(
    const std::function<void()>& work, const std::function<void()>& tick = {}, int tickMs = 50);

// A widget whose press, during a WaitResponsive, runs `action` once the wait is over.
struct AnsweredPress {
    QWidget* widget;
    std::function<void()> action;
};

// Runs `work` (the cell query: up to 5 s waiting for the radio) on a worker thread while the
// windows keep repainting and show the wait cursor (RunWithLiveScreen); returns its result (an
// exception it throws is thrown here). The user's input meanwhile acts neither then nor afterwards
// (nothing is queued up to replay once the wait is over), with two exceptions that take effect as
// soon as the wait ends, once each: a press on one of the `answered` widgets runs its action, and a
// request to close a window (its close button, Escape in a dialog) closes it. A wait started
// while another runs does its work at once, in the calling thread.
std::string WaitResponsive(
    const std::function<std::string()>& work, const std::vector<AnsweredPress>& answered = {});
// True while a WaitResponsive runs: a timer's tick then skips its turn.
bool WaitingResponsive();
