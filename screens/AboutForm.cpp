// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/AboutForm.h"

#include "screens/Colours.h"
#include "screens/FormLayout.h"
#include "screens/TextBoxes.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>

// The help text lives in this static library's own resources, which must be pulled in by name
// (at global scope: the macro declares the resource's init function).
static void LoadHelpResource()
{
    Q_INIT_RESOURCE(screens);
}

QString HelpText()
{
    LoadHelpResource();
    QFile file(QStringLiteral(":/help/help.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

AboutForm::AboutForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(tr("About"));
    ScaleWithWindow(this, 240, 196);

    m_help = new QPlainTextEdit(this);
    Place(m_help, "HelpBox", 0, 0, 240, 160);
    GrowWithWindow(m_help);
    m_help->setReadOnly(true);
    m_help->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_help->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_help->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Paint(m_help, QColor(255, 255, 210));
    m_help->setPlainText(HelpText());
    ScrollWithFinger(m_help);
    m_help->setTabChangesFocus(true);
    m_help->setAccessibleName(tr("Help"));

    auto* back = new QPushButton(tr("back"), this);
    Place(back, "BackButton", 96, 168, 64, 22);
    connect(back, &QPushButton::clicked, this, [this] { done(1); });
}
