// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// InputForm: a modal one-line text input with a prompt. exec() gives 1 for OK and 2 for
// Cancel; Cancel (and Escape or closing the window) empties the box, so callers use the
// text alone: empty means nothing entered or cancelled.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class InputForm : public QDialog {
    Q_OBJECT
public:
    explicit InputForm(QWidget* parent = nullptr);

    void SetPrompt(const QString& prompt);
    QString Text() const;

    void reject() override;

private:
    QLabel* m_prompt;
    QLineEdit* m_input;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
