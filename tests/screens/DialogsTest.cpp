// The message boxes and file choosers: titles, buttons, owners, answers, filters.
#include "screens/Dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

// Runs `answer` on the next modal dialog once it is up.
void WhenModal(std::function<void(QWidget*)> answer)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            answer(w);
        }
    });
    timer->start();
}

} // namespace

class DialogsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void nameFilters_data();
    void nameFilters();
    void showMessage();
    void askYesNo_data();
    void askYesNo();
    void pickFile();
    void dialogPlace_data();
    void dialogPlace();
    void boxesOpenOverTheProgramWindow();
    void pickFolder();

private:
    QWidget m_main;
};

void DialogsTest::init()
{
    m_main.setWindowTitle("Ormelin 1.5");
    SetMainWindow(&m_main);
}

void DialogsTest::nameFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("picture filter keeps its descriptions")
        << "Image JPG (*.jpg)|*.jpg|Image JPEG (*.jpeg)|*.jpeg|Image GIF (*.gif)|*.gif|Image BMP "
           "(*.bmp)|*.bmp"
        << QStringList { "Image JPG (*.jpg)", "Image JPEG (*.jpeg)", "Image GIF (*.gif)",
               "Image BMP (*.bmp)" };
    QTest::newRow("patterns joined by semicolons")
        << "Pictures|*.jpg;*.png" << QStringList { "Pictures (*.jpg *.png)" };
    QTest::newRow("description with other brackets")
        << "Photos (camera)|*.jpg" << QStringList { "Photos (camera) (*.jpg)" };
    QTest::newRow("pair without pattern left out") << "None||All|*" << QStringList { "All (*)" };
    QTest::newRow("lone description matches all")
        << "Text|*.txt|Everything" << QStringList { "Text (*.txt)", "Everything (*)" };
    QTest::newRow("empty") << "" << QStringList {};
}

void DialogsTest::nameFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(NameFilters(filter), expected);
}

// One OK button, the main window's caption as title, owned by the main window, text shown as
// plain text (a note with markup is not rendered).
void DialogsTest::showMessage()
{
    QString title, text;
    QWidget* owner = nullptr;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        owner = box->parentWidget();
        buttons = box->standardButtons();
        format = box->textFormat();
        box->button(QMessageBox::Ok)->click();
    });
    ShowMessage("<b>Problem launching file</b>");
    QCOMPARE(title, QString("Ormelin 1.5"));
    QCOMPARE(text, QString("<b>Problem launching file</b>"));
    QCOMPARE(owner, &m_main);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(format, Qt::PlainText);
}

void DialogsTest::askYesNo_data()
{
    QTest::addColumn<int>("answer"); // a standard button, or 0 for the Escape key
    QTest::addColumn<bool>("expected");
    QTest::newRow("yes goes on") << int(QMessageBox::Yes) << true;
    QTest::newRow("no stops") << int(QMessageBox::No) << false;
    QTest::newRow("escape stops") << 0 << false;
}

void DialogsTest::askYesNo()
{
    QFETCH(int, answer);
    QFETCH(bool, expected);
    QString title;
    QWidget* owner = &m_main;
    QMessageBox::StandardButtons buttons;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        title = box->windowTitle();
        owner = box->parentWidget();
        buttons = box->standardButtons();
        if (answer)
            box->button(QMessageBox::StandardButton(answer))->click();
        else
            QTest::keyClick(box, Qt::Key_Escape);
    });
    QCOMPARE(AskYesNo("Remove this photo?"), expected);
    QCOMPARE(title, QString("Ormelin 1.5"));
    QCOMPARE(owner, nullptr);
    QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
}

// Title and filter as given, owned by the main window; the chosen path comes back, a cancel
// gives nothing.
void DialogsTest::pickFile()
{
    QTemporaryDir dir;
    const QString photo = dir.filePath("a photo.jpg");
    QFile f(photo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    QString title;
    QStringList filters;
    QWidget* owner = nullptr;
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        owner = dialog->parentWidget();
        dialog->selectFile(photo);
        static_cast<QDialog*>(dialog)->accept();
    });
    const auto chosen = PickFile("Choose file", "Image JPG (*.jpg)|*.jpg|Image GIF (*.gif)|*.gif");
    QCOMPARE(chosen, std::optional<QString>(photo));
    QCOMPARE(title, QString("Choose file"));
    QCOMPARE(filters, (QStringList { "Image JPG (*.jpg)", "Image GIF (*.gif)" }));
    QCOMPARE(owner, &m_main);

    WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    QCOMPARE(PickFile("Choose file", "Image JPG (*.jpg)|*.jpg"), std::nullopt);
}

void DialogsTest::dialogPlace_data()
{
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QRect>("over");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("place");
    const QRect desktop(0, 0, 1280, 800);
    QTest::newRow("centred on the window") << QSize(200, 100) << QSize(50, 50) << QRect(100, 100, 240, 294)
                                           << desktop << QRect(120, 197, 200, 100);
    QTest::newRow("no window: centred on the screen")
        << QSize(200, 100) << QSize(50, 50) << QRect() << desktop << QRect(540, 350, 200, 100);
    QTest::newRow("window near the edge: kept on screen")
        << QSize(200, 100) << QSize(50, 50) << QRect(1200, 750, 240, 294) << desktop
        << QRect(1080, 700, 200, 100);
    QTest::newRow("file chooser on a 240x320 screen")
        << QSize(624, 412) << QSize(200, 250) << QRect(0, 0, 240, 294) << QRect(0, 0, 240, 320)
        << QRect(0, 0, 240, 320);
    QTest::newRow("file chooser on a 360x720 phone, under its top bar")
        << QSize(624, 412) << QSize(200, 250) << QRect(0, 32, 360, 688) << QRect(0, 32, 360, 688)
        << QRect(0, 170, 360, 412);
    QTest::newRow("larger minimum: top left corner on screen")
        << QSize(624, 412) << QSize(300, 400) << QRect(0, 0, 240, 294) << QRect(0, 0, 240, 320)
        << QRect(0, 0, 300, 400);
}

void DialogsTest::dialogPlace()
{
    QFETCH(QSize, wanted);
    QFETCH(QSize, minimum);
    QFETCH(QRect, over);
    QFETCH(QRect, available);
    QFETCH(QRect, place);
    QCOMPARE(DialogPlace(wanted, minimum, over, available), place);
}

// A question opens centred on the program's window, not on the screen, and fits the screen.
void DialogsTest::boxesOpenOverTheProgramWindow()
{
    m_main.setGeometry(40, 60, 240, 294);
    m_main.show();
    QRect question, message;
    WhenModal([&](QWidget* w) {
        question = w->frameGeometry();
        static_cast<QMessageBox*>(w)->button(QMessageBox::No)->click();
    });
    AskYesNo("Update Note about this Cell ?");
    WhenModal([&](QWidget* w) {
        message = w->frameGeometry();
        static_cast<QMessageBox*>(w)->button(QMessageBox::Ok)->click();
    });
    ShowMessage("Problem with the store file /home/user/.local/share/ormelin/settings.ini: the disk is full");
    m_main.hide();
    const QRect available = m_main.screen()->availableGeometry();
    for (const QRect& box : { question, message }) {
        QVERIFY2(available.contains(box),
            qPrintable(QString("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        QVERIFY2(qAbs(box.center().x() - m_main.frameGeometry().center().x()) <= 40
                || box.left() == available.left(),
            qPrintable(QString::number(box.center().x())));
        QVERIFY(qAbs(box.center().y() - m_main.frameGeometry().center().y()) <= 40);
    }
}

// Owned by the screen that asks (here a modal screen over the main window).
void DialogsTest::pickFolder()
{
    QTemporaryDir dir;
    QDialog screen(&m_main);
    std::optional<QString> chosen, cancelled;
    QWidget* owner = nullptr;
    QTimer::singleShot(0, &screen, [&] {
        WhenModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            QVERIFY(dialog);
            owner = dialog->parentWidget();
            QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
            dialog->selectFile(dir.path());
            static_cast<QDialog*>(dialog)->accept();
        });
        chosen = PickFolder(&screen, QString());
        WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        cancelled = PickFolder(&screen, "Import");
        screen.accept();
    });
    screen.exec();
    QCOMPARE(chosen, std::optional<QString>(dir.path()));
    QCOMPARE(owner, &screen);
    QCOMPARE(cancelled, std::nullopt);
}

QTEST_MAIN(DialogsTest)
#include "DialogsTest.moc"
