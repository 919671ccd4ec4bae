// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// AboutForm: the help text in a read-only, wrapping box and a "back" button (exec() gives 1).
#include <QDialog>

class QPlainTextEdit;

class AboutForm : public QDialog {
    Q_OBJECT
public:
    explicit AboutForm(QWidget* parent = nullptr);

    QPlainTextEdit* HelpBox() const { return m_help; }

private:
    QPlainTextEdit* m_help;
};

// The program's help text (Italian and English), from the resources.
QString HelpText();
