// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/InputForm.h"

#include "screens/FormLayout.h"
#include "screens/TextBoxes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// exec() returns these codes. Cancel gives 2, not QDialog::Rejected (0), so callers must compare
// with these values.
constexpr int kResultOk = 1;
constexpr int kResultCancel = 2;
} // namespace

InputForm::InputForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("InputForm"));
    setWindowTitle(tr("Input"));
    ScaleWithWindow(this, 232, 102);

    m_prompt = new QLabel(this);
    Place(m_prompt, "PromptLabel", 8, 8, 216, 22);
    m_input = new QLineEdit(this);
    Place(m_input, "InputBox", 8, 32, 216, 22);
    ExpectText(m_input, TextEntry::Note);
    m_ok = new QPushButton(tr("OK"), this);
    Place(m_ok, "OkButton", 152, 72, 64, 22);
    // Enter typed in the box presses OK.
    m_ok->setDefault(true);
    m_cancel = new QPushButton(tr("Cancel"), this);
    Place(m_cancel, "CancelButton", 32, 72, 64, 22);
    // Without this, Cancel would become the Enter target once it had focus. With it off, Enter
    // still reaches OK.
    m_cancel->setAutoDefault(false);
    m_input->setFocus();
    m_prompt->setBuddy(m_input); // the box is named by the prompt
    // Tab order follows the buttons left to right: Cancel sits at x 32 and OK at x 152.
    setTabOrder(m_input, m_cancel);
    setTabOrder(m_cancel, m_ok);

    connect(m_ok, &QPushButton::clicked, this, [this] { done(kResultOk); });
    // Escape and closing the window also call reject(), so every way out except OK empties the
    // box.
    connect(m_cancel, &QPushButton::clicked, this, &InputForm::reject);
}

void InputForm::SetPrompt(const QString& prompt)
{
    m_prompt->setText(prompt);
}

QString InputForm::Text() const
{
    return m_input->text();
}

void InputForm::reject()
{
    // Emptying the box lets callers treat an empty Text() as "cancelled or nothing entered".
    m_input->clear();
    // Calling done(2) here, not QDialog::reject(), avoids the result 0.
    done(kResultCancel);
}
