// SPDX-License-Identifier: GPL-3.0-or-later
// The screens as a screen reader sees them, through AT-SPI: a client (atspi_client.py, on
// python3-pyatspi) reads the accessible tree of this very process and presses its buttons, on a
// private X display and session bus (WithAccessibilityBus.sh starts them).
#include "MainScreenFixture.h"

#include "screens/BrowseForm.h"
#include "screens/SettingsForm.h"
#include "screens/SlideShowForm.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <optional>

namespace {
const QString Cell = "222-1-1234-5678";

// One node of the tree, as the client prints it.
struct Node {
    QString role, name, description, text;
    QStringList actions;
    bool focusable = false, focused = false, showing = false;
};

QList<Node> Nodes(const QJsonArray& tree)
{
    QList<Node> out;
    for (const auto& v : tree) {
        const QJsonObject o = v.toObject();
        Node n { o["role"].toString(), o["name"].toString(), o["description"].toString(),
            o["text"].toString(), {}, o["focusable"].toBool(), o["focused"].toBool(), o["showing"].toBool() };
        for (const auto& a : o["actions"].toArray())
            n.actions << a.toString();
        out << n;
    }
    return out;
}

std::optional<Node> Named(const QList<Node>& nodes, const QString& role, const QString& name)
{
    for (const Node& n : nodes)
        if (n.role == role && n.name == name && n.showing)
            return n;
    return std::nullopt;
}

QString Describe(const QList<Node>& nodes)
{
    QStringList lines;
    for (const Node& n : nodes)
        lines << QString("%1 '%2' '%3' [%4]%5")
                     .arg(
                         n.role, n.name, n.description, n.actions.join(','), n.focusable ? " focusable" : "");
    return lines.join('\n');
}
} // namespace

class AccessibilityTest : public MainScreenFixture {
    Q_OBJECT
private slots:
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    void mainScreenControlsAreNamedButtons();
    void screenReaderGetsCellAttachesAndRecords();
    void otherScreens_data();
    void otherScreens();
    void browseMenuOpensByPress();

private:
    // Runs the client's steps against this process while its event loop runs; the printed
    // result of each step. Skips when AT-SPI is not there, fails when a step failed.
    std::optional<QList<QJsonValue>> AtSpi(const QList<QJsonArray>& steps);
    std::optional<QList<Node>> Tree();
    // Checks that `nodes` has a push button `name` with a description, Press and focus.
    void ExpectButton(const QList<Node>& nodes, const QString& name);
};

std::optional<QList<QJsonValue>> AccessibilityTest::AtSpi(const QList<QJsonArray>& steps)
{
    QStringList args { ORMELIN_ATSPI_CLIENT, QString::number(QCoreApplication::applicationPid()) };
    for (const QJsonArray& step : steps)
        args << QString::fromUtf8(QJsonDocument(step).toJson(QJsonDocument::Compact));
    QProcess client;
    QEventLoop loop;
    connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
    connect(&client, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    client.start("/usr/bin/python3", args);
    loop.exec(); // the client talks to this process: its event loop must run meanwhile
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished(5000);
        QTest::qFail("the AT-SPI client did not finish within 60 s", __FILE__, __LINE__);
        return std::nullopt;
    }
    const QString error = QString::fromUtf8(client.readAllStandardError());
    if (client.exitStatus() == QProcess::NormalExit && client.exitCode() == 77) {
        QTest::qSkip(qPrintable("no AT-SPI: " + error), __FILE__, __LINE__);
        return std::nullopt;
    }
    if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0) {
        QTest::qFail(qPrintable("AT-SPI client: " + error), __FILE__, __LINE__);
        return std::nullopt;
    }
    QList<QJsonValue> out;
    for (const QByteArray& line : client.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            out << QJsonDocument::fromJson("[" + line + "]").array().first();
    return out;
}

std::optional<QList<Node>> AccessibilityTest::Tree()
{
    const auto out = AtSpi({ QJsonArray { "tree" } });
    if (!out)
        return std::nullopt;
    return Nodes(out->last().toArray());
}

void AccessibilityTest::ExpectButton(const QList<Node>& nodes, const QString& name)
{
    const std::optional<Node> button = Named(nodes, "push button", name);
    QVERIFY2(button, qPrintable("no push button '" + name + "' in\n" + Describe(nodes)));
    QVERIFY2(!button->description.isEmpty(), qPrintable(name));
    QVERIFY2(button->actions.contains("Press"), qPrintable(name));
    QVERIFY2(button->focusable, qPrintable(name));
}

// Every image button is a push button with a name, a description, Press and focus; the edit
// boxes carry their captions' names; the cell label and the preview say what they show. No
// control is left nameless.
void AccessibilityTest::mainScreenControlsAreNamedButtons()
{
    const auto nodes = Tree();
    if (!nodes)
        return;
    for (const char* name :
        { "Get the cell", "Quit", "Take a photo", "Attach a picture", "Next photo", "Record the notes" })
        ExpectButton(*nodes, name);
    QVERIFY(Named(*nodes, "push button", "Menu"));
    QVERIFY(Named(*nodes, "push button", "Tools"));
    QVERIFY(Named(*nodes, "text", "note linked to current cell"));
    QVERIFY(Named(*nodes, "text", "Photo note"));
    QVERIFY(Named(*nodes, "label", "No cell yet"));
    QVERIFY(Named(*nodes, "image", "No photo"));
    for (const Node& n : *nodes)
        if (n.focusable || !n.actions.isEmpty())
            QVERIFY2(!n.name.isEmpty() || n.role == "scroll bar",
                qPrintable("nameless control in\n" + Describe(*nodes)));
}

// Get the cell, attach a picture, write both notes and record them, by AT-SPI alone.
void AccessibilityTest::screenReaderGetsCellAttachesAndRecords()
{
    const QString picture = MakePicture("pic.jpg");
    m_answerer->QueueFile(picture);
    const auto done
        = AtSpi({ QJsonArray { "press", "Get the cell" }, QJsonArray { "press", "Attach a picture" },
            QJsonArray { "set_text", "note linked to current cell", "Main square" },
            QJsonArray { "set_text", "Photo note", "Fountain" }, QJsonArray { "press", "Record the notes" },
            QJsonArray { "tree" } });
    if (!done)
        return;
    const QList<Node> nodes = Nodes(done->last().toArray());
    QVERIFY2(Named(nodes, "label", "Cell " + Cell), qPrintable(Describe(nodes)));
    QVERIFY2(Named(nodes, "image", "Photo " + Cell + "_1.jpg"), qPrintable(Describe(nodes)));
    QCOMPARE(Read(Cell, "memo"), QString("Main square"));
    QCOMPARE(Read(Cell, "t_" + Cell + "_1"), QString("Fountain"));
}

void AccessibilityTest::otherScreens_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("others"); // role|name
    QTest::newRow("browse") << "browse" << QStringList { "Photo note", "Cell note", "Next photo", "Menu" }
                            << QStringList { "text|Photo note", "combo box|Cells", "image|not tagged",
                                   "image|No photo" };
    QTest::newRow("slide show") << "slide show" << QStringList { "Play", "Pause" }
                                << QStringList { "text|Status", "image|No photo" };
    QTest::newRow("settings") << "settings" << QStringList {}
                              << QStringList { "text|Default storing photo folder", "text|width",
                                     "text|Height", "push button|Choose the folder", "push button|update",
                                     "push button|Back" };
}

void AccessibilityTest::otherScreens()
{
    QFETCH(QString, screen);
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, others);
    std::unique_ptr<QWidget> form;
    if (screen == "browse")
        form = std::make_unique<BrowseForm>(m_form.get());
    else if (screen == "slide show")
        form = std::make_unique<SlideShowForm>(m_form.get());
    else
        form = std::make_unique<SettingsForm>(&m_form->Settings(), m_form.get());
    m_form->hide(); // one screen at a time, as the modal screens are shown
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    const auto nodes = Tree();
    if (!nodes)
        return;
    for (const QString& name : buttons)
        ExpectButton(*nodes, name);
    for (const QString& other : others) {
        const QStringList parts = other.split('|');
        QVERIFY2(Named(*nodes, parts[0], parts[1]), qPrintable(other + " missing in\n" + Describe(*nodes)));
    }
    for (const Node& n : *nodes)
        if (n.showing && (n.focusable || !n.actions.isEmpty()))
            QVERIFY2(!n.name.isEmpty() || n.role == "scroll bar",
                qPrintable("nameless control in\n" + Describe(*nodes)));
}

// A screen reader moves the focus and opens the browse screen's menu by pressing Menu.
void AccessibilityTest::browseMenuOpensByPress()
{
    BrowseForm browse(m_form.get());
    m_form->hide();
    browse.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browse));
    const auto done = AtSpi({ QJsonArray { "focus", "Next photo" }, QJsonArray { "press", "Menu" } });
    if (!done)
        return;
    QTRY_VERIFY(browse.BrowseMenu()->isVisible());
    browse.BrowseMenu()->close();
    QCOMPARE(browse.focusWidget(), browse.findChild<QWidget*>("NextPhotoButton"));
}

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
