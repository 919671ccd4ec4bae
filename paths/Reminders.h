// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Remind me when I arrive": the reminders on arrival (`ormelin-tool watch`) start with the
// user's session through an entry in the XDG autostart folder ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart). Turning them on writes the entry and starts the watcher now; turning
// them off removes the entry, and the running watcher, which watches the autostart folder,
// ends at once.
#include <QString>

// The autostart entry's path.
QString RemindersEntryPath();
// Whether the entry is there.
bool RemindersOn();
// Writes or removes the entry (and starts the watcher when turning on). Empty, or why it failed.
QString SetReminders(bool on);
