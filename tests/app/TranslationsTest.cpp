// SPDX-License-Identifier: GPL-3.0-or-later
// The translations under an Italian locale (the suite runs with LANG=it_IT.UTF-8): the
// catalogues are complete and in step with the template, each translation keeps its source's
// placeholders, the program's screens and Qt's own buttons speak Italian, numbers follow the
// locale.
#include "MainScreenFixture.h"

#include "app/Startup.h"
#include "screens/BrowseForm.h"
#include "screens/SettingsForm.h"

#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

namespace {
// Reads the Italian and template Qt Linguist catalogues into flat lists of Message, one per
// translation element, and compares them entry by entry: same context and source in the same
// order, a finished translation, and the same placeholders. The remaining slots check texts on
// real widgets found through the fixture, the Yes and No buttons of a QMessageBox, and a
// translated string whose %L placeholders are filled with numbers. LoadTranslations runs once
// before every slot, while SetUp and TearDown wrap each one.
struct Message {
    QString context, source, translation, type;
};

// Walks the XML stream once and keeps only start elements; an unreadable file gives an empty list,
// which the completeness test then rejects.
QList<Message> ReadCatalogue(const QString& path)
{
    QList<Message> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QXmlStreamReader xml(&file);
    QString context;
    Message m;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // The context's name element comes before its messages, so each later message picks up the
        // most recent name.
        if (xml.name() == u"name")
            context = xml.readElementText();
        else if (xml.name() == u"message")
            m = Message { context, {}, {}, {} };
        else if (xml.name() == u"source")
            m.source = xml.readElementText();
        else if (xml.name() == u"translation") {
            // Linguist marks unfinished or obsolete entries with a type attribute; an empty type
            // means the entry is finished.
            m.type = xml.attributes().value("type").toString();
            m.translation = xml.readElementText();
            // An entry is added only when its translation element is reached, so a message with no
            // translation element is not listed.
            out << m;
        }
    }
    return out;
}

// The placeholders of a text (%1, %L2 ...), sorted.
QStringList Placeholders(const QString& text)
{
    QStringList out;
    // Matches one digit after the optional L: "%L1 rows of %2" yields %L1 and %2.
    static const QRegularExpression marker(QStringLiteral("%L?\\d"));
    for (const auto& match : marker.globalMatch(text))
        out << match.captured();
    // Sorting lets a translation put its placeholders in another order than its source.
    out.sort();
    return out;
}
} // namespace

class TranslationsTest : public MainScreenFixture {
    Q_OBJECT
private slots:
    void initTestCase() { LoadTranslations(); }
    void init() { SetUp(); }
    void cleanup() { TearDown(); }

    void catalogueCompleteAndInStep();
    void screensSpeakItalian();
    void qtOwnButtonsSpeakItalian();
    void numbersFollowTheLocale();
};

void TranslationsTest::catalogueCompleteAndInStep()
{
    const QString folder = ORMELIN_TRANSLATIONS_SOURCE;
    const QList<Message> italian = ReadCatalogue(folder + "/ormelin_it.ts");
    const QList<Message> templ = ReadCatalogue(folder + "/ormelin.ts");
    QVERIFY(!italian.isEmpty());
    QCOMPARE(italian.size(), templ.size());
    for (qsizetype i = 0; i < italian.size(); ++i) {
        const Message& m = italian[i];
        const QString where = m.context + ": " + m.source;
        // The lists are compared by index, so both catalogues must hold the same messages in the
        // same order.
        QCOMPARE(m.context + m.source, templ[i].context + templ[i].source);
        QVERIFY2(m.type.isEmpty() && !m.translation.isEmpty(), qPrintable("not translated: " + where));
        QVERIFY2(Placeholders(m.translation) == Placeholders(m.source),
            qPrintable("placeholders differ: " + where));
    }
}

void TranslationsTest::screensSpeakItalian()
{
    QCOMPARE(Find<QLabel>("CellNoteCaption")->text(), QString("nota legata alla cella corrente"));
    QCOMPARE(Find<QPushButton>("ToolsSoftKey")->text(), QString("Strumenti"));
    QCOMPARE(Find<QWidget>("WriteNoteButton")->accessibleName(), QString("Registra le note"));
    QCOMPARE(Find<QWidget>("WriteNoteButton")->toolTip(), QString("Registra le note (Ctrl+S)"));
    QStringList menu;
    for (const QAction* a : Find<QMenu>("MenuPopup")->actions())
        menu << a->text();
    QCOMPARE(menu,
        QStringList({ "Esci", "Informazioni", "Impostazioni", "Modifica foto", "Rimuovi foto",
            "Rimuovi cella", "Impara questo posto" }));
    BrowseForm browse(m_form.get());
    QCOMPARE(browse.windowTitle(), QString("Sfoglia foto"));
    QCOMPARE(browse.BrowseMenu()->actions().first()->text(), QString("Indietro"));
    SettingsForm settings(&m_form->Settings(), m_form.get());
    QCOMPARE(settings.findChild<QLabel*>("FolderLabel")->text(), QString("Cartella predefinita delle foto"));
    // Messages too, and the caption that finds a running instance stays as it is.
    Click("WriteNoteButton");
    QCOMPARE(m_answerer->messages, QStringList { "Nessuna immagine corrente" });
    QCOMPARE(m_answerer->titles, QStringList { "Ormelin 1.5" });
}

void TranslationsTest::qtOwnButtonsSpeakItalian()
{
    if (!QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_it.qm"))
        QSKIP("Qt's own Italian catalogue (qt6-translations-l10n) is not installed");
    QMessageBox box(QMessageBox::Question, "Ormelin 1.5", "?", QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&'), QString("Sì"));
    QCOMPARE(box.button(QMessageBox::No)->text().remove('&'), QString("No"));
}

void TranslationsTest::numbersFollowTheLocale()
{
    const QString loaded = QCoreApplication::translate(
        "CellPositions", "Loaded %L1 rows: the positions of %L2 cells.\n%L3 bad lines skipped.")
                               .arg(12345)
                               .arg(2000)
                               .arg(0);
    // Under Italian rules %L puts a dot between thousands: 12345 becomes 12.345 and 2000 becomes
    // 2.000, while 0 stays 0.
    QCOMPARE(loaded, QString("Caricate 12.345 righe: le posizioni di 2.000 celle.\n0 righe errate saltate."));
}

QTEST_MAIN(TranslationsTest)
#include "TranslationsTest.moc"
