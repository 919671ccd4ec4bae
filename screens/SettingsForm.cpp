// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/SettingsForm.h"

#include "paths/AppPaths.h"
#include "paths/Reminders.h"
#include "screens/Dialogs.h"
#include "screens/FormLayout.h"
#include "screens/Guarded.h"
#include "screens/StoreMessages.h"
#include "screens/TextBoxes.h"
#include "store/CellStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <limits>

std::optional<int32_t> BoxNumber(const QString& text)
{
    const QString number = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < number.size() && (number[i] == u'-' || number[i] == u'+')) {
        negative = number[i] == u'-';
        ++i;
    }
    if (i == number.size())
        return std::nullopt;
    int64_t value = 0;
    const int64_t limit
        = negative ? -int64_t(std::numeric_limits<int32_t>::min()) : std::numeric_limits<int32_t>::max();
    for (; i < number.size(); ++i) {
        if (number[i] < u'0' || number[i] > u'9')
            return std::nullopt;
        value = value * 10 + (number[i].unicode() - u'0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

namespace {
QLabel* AddLabel(QWidget* form, const char* name, const QString& text, int x, int y, int w)
{
    auto* label = new QLabel(text, form);
    Place(label, name, x, y, w, 22);
    return label;
}

QLineEdit* AddBox(QWidget* form, const char* name, int x, int y, int w)
{
    auto* box = new QLineEdit(form);
    Place(box, name, x, y, w, 22);
    return box;
}

QPushButton* AddButton(QWidget* form, const char* name, const QString& text, int x, int y, int w)
{
    auto* button = new QPushButton(text, form);
    Place(button, name, x, y, w, 22);
    // Enter in a box must not open the folder chooser or save by surprise.
    button->setAutoDefault(false);
    return button;
}
} // namespace

SettingsForm::SettingsForm(StoreSettings* settings, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("SettingsForm"));
    setWindowTitle(tr("Settings"));
    ScaleWithWindow(this, 240, 232);

    QLabel* folderLabel = AddLabel(this, "FolderLabel", tr("Default storing photo folder"), 0, 56, 232);
    m_folder = AddBox(this, "FolderBox", 0, 80, 200);
    folderLabel->setBuddy(m_folder);
    ExpectText(m_folder, TextEntry::Folder);
    QPushButton* browse = AddButton(this, "FolderButton", QStringLiteral(". . ."), 200, 80, 32);
    AddLabel(this, "SizeLabel", tr("Preferred photo size"), 0, 103, 152);
    QLabel* widthLabel = AddLabel(this, "WidthLabel", tr("width"), 1, 125, 40);
    m_width = AddBox(this, "WidthBox", 43, 125, 56);
    ExpectText(m_width, TextEntry::Number);
    widthLabel->setBuddy(m_width);
    QLabel* heightLabel = AddLabel(this, "HeightLabel", tr("Height"), 120, 125, 48);
    m_height = AddBox(this, "HeightBox", 176, 125, 56);
    heightLabel->setBuddy(m_height);
    ExpectText(m_height, TextEntry::Number);
    QPushButton* update = AddButton(this, "UpdateButton", tr("update"), 176, 152, 64);
    QPushButton* back = AddButton(this, "BackButton", tr("Back"), 176, 178, 64);
    // Below the settings of the store: the reminders on arrival, which take effect at once.
    m_remind = new QCheckBox(tr("Remind me when I arrive"), this);
    Place(m_remind, "RemindBox", 0, 206, 240, 22);
    m_remind->setChecked(RemindersOn());
    browse->setAccessibleName(tr("Choose the folder"));
    browse->setToolTip(tr("Choose the folder"));

    connect(browse, &QPushButton::clicked, this, &SettingsForm::BrowseFolder);
    connect(update, &QPushButton::clicked, this, &SettingsForm::Save);
    connect(back, &QPushButton::clicked, this, [this] { done(1); });
    connect(m_remind, &QCheckBox::toggled, this, &SettingsForm::SetRemind);
}

void SettingsForm::ShowSettings(const StoreSettings& settings)
{
    m_folder->setText(QString::fromStdString(settings.StoreDir));
    m_width->setText(QString::number(settings.PreferredWidth));
    m_height->setText(QString::number(settings.PreferredHeight));
}

void SettingsForm::SetRemind(bool on)
{
    const QString problem = SetReminders(on);
    if (problem.isEmpty())
        return;
    // The box shows what is in effect: the entry as it is after the failure.
    const QSignalBlocker quiet(m_remind);
    m_remind->setChecked(RemindersOn());
    ShowMessage((
        on ? tr("The reminders could not be turned on: %1") : tr("The reminders could not be turned off: %1"))
                    .arg(problem));
}

void SettingsForm::BrowseFolder()
{
    if (const std::optional<QString> folder = PickFolder(this, QString()))
        m_folder->setText(*folder);
}

void SettingsForm::Save()
{
    // settings.ini holds one value per line: a folder name with a line break would add lines.
    const QString typed = m_folder->text();
    if (typed.contains(u'\r') || typed.contains(u'\n') || typed.contains(QChar(u'\0'))) {
        ShowMessage(tr("The folder name may not contain a line break. The settings were not saved."));
        return;
    }
    // A size that is not a number is refused whole: the saved values and those in use stay.
    const std::optional<int32_t> width = BoxNumber(m_width->text());
    const std::optional<int32_t> height = BoxNumber(m_height->text());
    if (!width || !height) {
        ShowMessage(QStringLiteral("The photo %1 \"%2\" is not a number. The settings were not saved.")
                        .arg(width ? QStringLiteral("height") : QStringLiteral("width"),
                            width ? m_height->text() : m_width->text()));
        return;
    }
    QString folder = m_folder->text();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    Store store = ProgramStore();
    // Read back as the program will use them; no fallback for a missing folder here. The file
    // keeps the folder as typed; the program's copy ends in exactly one '/'.
    const Valued<StoreSettings> saved = store.WriteSettings(folder.toStdString(), *width, *height);
    if (!StoreDone(store, saved.Status))
        return;
    if (m_settings)
        *m_settings = saved.Value;
    ShowMessage(tr("Settings Updated!"));
}
