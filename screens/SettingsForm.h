// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SettingsForm: edits the store folder and the preferred photo size. "update" saves them
// into the settings section of settings.ini and reads them back into the settings the
// caller passed (a width or height that is not a number is refused and nothing is saved);
// "Back" closes without saving (exec() gives 1). The box "Remind me when I arrive" shows whether
// the reminders on arrival are on and turns them on or off at once (paths/Reminders.h); a failure
// is told and the box shows what is in effect.
#include <QDialog>
#include <cstdint>
#include <optional>

struct StoreSettings;
class QCheckBox;
class QLineEdit;

// The number in a width or height box: blanks at its ends, an optional "-" or "+", then decimal
// digits and nothing else, within 32 bits; std::nullopt for anything else ("big", "640x", an
// empty box), which the screen refuses rather than saving a 0.
std::optional<int32_t> BoxNumber(const QString& text);

class SettingsForm : public QDialog {
    Q_OBJECT
public:
    // `settings` (owned by the caller, outliving the form) receives the saved values.
    explicit SettingsForm(StoreSettings* settings, QWidget* parent = nullptr);

    // The opener fills the boxes from the settings in use.
    void ShowSettings(const StoreSettings& settings);
    // The "update" action: write, read back, report.
    void Save();

    // The reminders box was ticked or cleared.
    void SetRemind(bool on);

private:
    void BrowseFolder();

    StoreSettings* m_settings;
    QLineEdit* m_folder;
    QLineEdit* m_width;
    QLineEdit* m_height;
    QCheckBox* m_remind;
};
