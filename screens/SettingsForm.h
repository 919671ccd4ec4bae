#pragma once
// SettingsForm: edits the store folder and the preferred photo size. "update" saves them
// into the settings section of settings.ini and reads them back into the settings the
// caller passed; "Back" closes without saving (exec() gives 1).
#include <QDialog>
#include <cstdint>

struct StoreSettings;
class QLineEdit;

// The forgiving number conversion of the edit boxes: an optional "-" or "+" as the first
// character, then decimal digits up to the first other character; no digits give 0.
// Values beyond 32 bits are clamped to the nearest limit.
int32_t ForgivingNumber(const QString& text);

class SettingsForm : public QDialog {
    Q_OBJECT
public:
    // `settings` (owned by the caller, outliving the form) receives the saved values.
    explicit SettingsForm(StoreSettings* settings, QWidget* parent = nullptr);

    // The opener fills the boxes from the settings in use.
    void ShowSettings(const StoreSettings& settings);
    // The "update" action: write, read back, report.
    void Save();

private:
    void BrowseFolder();

    StoreSettings* m_settings;
    QLineEdit* m_folder;
    QLineEdit* m_width;
    QLineEdit* m_height;
};
