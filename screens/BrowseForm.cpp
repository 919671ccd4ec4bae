#include "screens/BrowseForm.h"

#include "exif/Exif.h"
#include "exif/TagBlock.h"
#include "paths/AppPaths.h"
#include "media/CuePlayer.h"
#include "screens/Dialogs.h"
#include "screens/FormKit.h"
#include "screens/PreviewBox.h"
#include "store/CellStore.h"
#include "store/IniFile.h"

#include <QComboBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTimer>
#include <vector>

namespace {
// Faces of FORM4_IMAGELIST1 and FORM4_IMAGELIST2.
enum Face {
    PhotoMemoDown = 0,
    PhotoMemoUp = 1,
    CellMemoDown = 2,
    CellMemoUp = 3,
    NextDown = 4,
    NextUp = 5,
    MenuUp = 6,
    MenuDown = 7,
};
enum Lamp { LampOff = 0, LampOn = 1 };
constexpr int LongPressMs = 600;

void WireFaces(ImageButton* button, int down, int up)
{
    QObject::connect(button, &ImageButton::pressed, button, [button, down] { button->setImageIndex(down); });
    QObject::connect(button, &ImageButton::released, button, [button, up] { button->setImageIndex(up); });
}

// One line for the closed list: a note with line breaks is shown on one line.
QString OneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}
} // namespace

QString CellOfEntry(const QString& entry)
{
    const qsizetype bar = entry.indexOf(u'|');
    return TrimControls(bar < 0 ? entry : entry.left(bar));
}

QString NoteOfEntry(const QString& entry)
{
    const qsizetype bar = entry.indexOf(u'|');
    return bar < 0 ? QString() : TrimControls(entry.mid(bar + 1));
}

BrowseForm::BrowseForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("BrowseForm"));
    setWindowTitle(QStringLiteral("Browse shots"));
    setFixedSize(240, 212);

    m_lampFaces = LoadImageList(QStringLiteral(":/faces/FORM4_IMAGELIST2.bmp"), 22, 22);
    m_buttonFaces = LoadImageList(QStringLiteral(":/faces/FORM4_IMAGELIST1.bmp"), 40, 40);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("BrowseMenu"));
    connect(m_menu->addAction(QStringLiteral("Back")), &QAction::triggered, this, [this] { done(1); });
    connect(
        m_menu->addAction(QStringLiteral("Edit Photo")), &QAction::triggered, this, &BrowseForm::EditPhoto);
    connect(m_menu->addAction(QStringLiteral("Delete Photo")), &QAction::triggered, this,
        &BrowseForm::DeletePhoto);
    connect(
        m_menu->addAction(QStringLiteral("Delete Cell")), &QAction::triggered, this, &BrowseForm::DeleteCell);
    connect(m_menu->addAction(QStringLiteral("Import Ormelin Photo")), &QAction::triggered, this,
        &BrowseForm::ImportPhotos);

    m_cells = new QComboBox(this);
    Place(m_cells, "CellList", 2, 0, 216, 22);
    m_cells->setInsertPolicy(QComboBox::NoInsert);
    m_cells->setCurrentIndex(-1);
    connect(m_cells, &QComboBox::currentIndexChanged, this, &BrowseForm::OnCellChanged);

    m_preview = new PreviewBox(this);
    Place(m_preview, "PreviewBox", 2, 24, 194, 124);
    m_preview->Bind(&m_decoder, &m_currentPhoto);

    m_photoNote = new QPlainTextEdit(this);
    Place(m_photoNote, "PhotoNoteBox", 2, 149, 194, 59);
    m_photoNote->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_photoNote->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_photoNote->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Paint(m_photoNote, QColor(213, 255, 213));

    m_photoMemo = new ImageButton(&m_buttonFaces, PhotoMemoUp, this);
    Place(m_photoMemo, "PhotoMemoButton", 198, 153, 40, 40);
    m_cellMemo = new ImageButton(&m_buttonFaces, CellMemoUp, this);
    Place(m_cellMemo, "CellMemoButton", 198, 24, 40, 40);
    m_next = new ImageButton(&m_buttonFaces, NextUp, this);
    Place(m_next, "NextPhotoButton", 198, 67, 40, 40);
    m_lamp = new ImageButton(&m_lampFaces, LampOff, this);
    Place(m_lamp, "TagLamp", 218, 0, 22, 22);
    m_menuButton = new ImageButton(&m_buttonFaces, MenuUp, this);
    Place(m_menuButton, "MenuButton", 198, 110, 40, 40);

    WireFaces(m_photoMemo, PhotoMemoDown, PhotoMemoUp);
    WireFaces(m_cellMemo, CellMemoDown, CellMemoUp);
    WireFaces(m_next, NextDown, NextUp);
    WireFaces(m_menuButton, MenuDown, MenuUp);
    connect(m_photoMemo, &ImageButton::clicked, this, &BrowseForm::RecordPhotoNote);
    connect(m_cellMemo, &ImageButton::clicked, this, &BrowseForm::NewCellNote);
    connect(m_next, &ImageButton::clicked, this, &BrowseForm::NextPhoto);

    // The menu opens by the desktop's context-menu gesture (right click, menu key) and by a
    // long press, the touch screen's tap and hold.
    m_menuButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_menuButton, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { OpenMenuAt(m_menuButton->mapToGlobal(pos)); });
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(LongPressMs);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        m_menuButton->setImageIndex(MenuUp);
        OpenMenuAt(m_pressPos);
    });
    m_menuButton->installEventFilter(this);

    try {
        m_storeDir = ReadStoreSettings(StorePath(), DataDir()).StoreDir;
    } catch (const IniError&) {
        m_storeDir = DataDir() + "shoots/";
    }
}

bool BrowseForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_menuButton) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                m_pressPos = mouse->globalPosition().toPoint();
                m_longPress->start();
            }
        } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Hide) {
            m_longPress->stop();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void BrowseForm::OpenMenuAt(const QPoint& globalPos)
{
    m_longPress->stop();
    // Centred horizontally on the point where it was called up.
    const int half = m_menu->sizeHint().width() / 2;
    m_menu->popup(QPoint(globalPos.x() - half, globalPos.y()));
}

void BrowseForm::RefillCellList()
{
    const QSignalBlocker quiet(m_cells);
    m_cells->clear();
    Guarded([this] {
        TIniFile ini(StorePath());
        std::vector<std::string> sections;
        ini.ListSections(sections);
        for (const std::string& section : sections) {
            if (section == kSettingsSection)
                continue;
            const std::string note = ReadCellNote(ini, section);
            const QString entry = note.empty() ? Q(section) : Q(section) + QStringLiteral("| ") + Q(note);
            m_cells->addItem(OneLine(entry), entry);
        }
    });
    m_cells->setCurrentIndex(-1);
}

std::optional<QString> BrowseForm::SelectedEntry() const
{
    const int index = m_cells->currentIndex();
    if (index < 0)
        return std::nullopt;
    return m_cells->itemData(index).toString();
}

void BrowseForm::OnCellChanged()
{
    ResetView();
}

void BrowseForm::ResetView()
{
    m_currentPhoto.clear();
    m_browseCell.clear();
    m_preview->update();
    m_photoNote->clear();
    m_lamp->setImageIndex(LampOff);
}

void BrowseForm::ShowPhoto(const std::string& path, const std::string& note)
{
    m_photoNote->setPlainText(Q(note));
    PlayCue("clack.WAV");
    BusyCursor wait;
    m_decoder.LoadFile(Q(path));
    m_currentPhoto = path;
    m_preview->update();
}

void BrowseForm::NextPhoto()
{
    if (m_busy)
        return;
    const std::optional<QString> entry = SelectedEntry();
    if (!entry || entry->isEmpty())
        return;
    const std::string cell = U8(CellOfEntry(*entry));
    Guarded([&] {
        const std::string store = StorePath();
        if (cell != m_browseCell) {
            m_browseCell = cell;
            const std::string key = NextPhotoKey(store, cell, "");
            TIniFile ini(store);
            const std::string path = key.empty() ? std::string() : ini.ReadText(cell, key, "");
            if (!path.empty())
                ShowPhoto(path, ReadPhotoNote(ini, cell, key));
            else
                PlayCue("tastoerrato.WAV");
        } else if (!m_currentPhoto.empty()) {
            const std::string key = NextPhotoKey(store, cell, m_currentPhoto);
            TIniFile ini(store);
            const std::string path = key.empty() ? std::string() : ini.ReadText(cell, key, "");
            if (path == m_currentPhoto)
                PlayCue("tastoerrato.WAV");
            else if (!path.empty())
                ShowPhoto(path, ReadPhotoNote(ini, cell, key));
        }
    });
    UpdateTagLamp();
}

void BrowseForm::UpdateTagLamp()
{
    if (m_currentPhoto.empty()) {
        m_lamp->setImageIndex(LampOff);
        return;
    }
    TExif exif;
    exif.ReadExif(m_currentPhoto);
    const bool tagged = HasTagBlock(exif);
    m_lamp->setImageIndex(tagged ? LampOn : LampOff);
}
