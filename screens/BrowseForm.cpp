// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/BrowseForm.h"

#include "exif/Exif.h"
#include "exif/TagBlock.h"
#include "media/CuePlayer.h"
#include "media/Launcher.h"
#include "paths/AppPaths.h"
#include "places/PlaceBook.h"
#include "screens/BusyWork.h"
#include "screens/CellPositions.h"
#include "screens/Colours.h"
#include "screens/Controls.h"
#include "screens/Dialogs.h"
#include "screens/FormLayout.h"
#include "screens/Guarded.h"
#include "screens/PreviewBox.h"
#include "screens/StoreMessages.h"
#include "screens/TextBoxes.h"
#include "store/CellStore.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace {
// The folder the import copies photos into: the settings' folder, else the data folder's shoots/.
std::string ShootsFolderOf(const Store& store)
{
    // Uses StoreDir when the settings can be read; otherwise it uses "shoots/" appended to the
    // store's folder.
    const Valued<StoreSettings> settings = store.Settings();
    return settings ? settings.Value.StoreDir : store.Folder() + "shoots/";
}

// A press held this long on the menu button opens the menu. kButton is the logical side of the
// square buttons and of their faces.
constexpr int kLongPressMs = 600;
constexpr int kButton = 40;

// The cell list: the closed box shows its entry shortened at its logical end, so that a
// right-to-left note shows from its start (clipped at the box's right edge, it would lose it).
class CellListBox : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // The frame and arrow are drawn first with the full text. The label is then drawn alone with
    // the text elided to the edit field's width, less 2 pixels of margin.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        const QRect field
            = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
        option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
};

// The entries of the open cell list: where an entry is too long its end is cut off, so the cell
// and the start of its note show (a menu-like list would cut the middle), and each entry is a
// finger's height.
class CellEntryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideRight;
    }
    // Raises each row to the minimum control height for the screen's physical dots per inch.
    // Without a widget or a screen, the style's size stays.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QScreen* screen = option.widget ? option.widget->screen() : nullptr;
        if (screen)
            size.setHeight(std::max(size.height(), int(MinimumControlPixels(screen->physicalDotsPerInch()))));
        return size;
    }
};

// One line for the closed list: a note with line breaks is shown on one line.
QString OneLine(QString text)
{
    // "\r\n" is replaced first, so it becomes one space rather than two. For example, "a\r\nb"
    // gives "a b".
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}
} // namespace

// The cell is the entry up to the first '|'. For example, "222-1-1234-5678| home" gives
// "222-1-1234-5678"; without a '|' the whole entry is taken, after TrimControls.
QString CellOfEntry(const QString& entry)
{
    const qsizetype bar = entry.indexOf(u'|');
    return TrimControls(bar < 0 ? entry : entry.left(bar));
}

// Gives the text after the first '|', after TrimControls, or an empty string when there is no '|'.
QString NoteOfEntry(const QString& entry)
{
    const qsizetype bar = entry.indexOf(u'|');
    return bar < 0 ? QString() : TrimControls(entry.mid(bar + 1));
}

BrowseForm::BrowseForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("BrowseForm"));
    setWindowTitle(tr("Browse shots"));
    // Reloads both image lists at a given scale. ScaleWithWindow gets it for later rescaling, and
    // it is also called once now with the current scale.
    const auto loadFaces = [this](qreal scale) {
        m_lampFaces = LoadImageList(QStringLiteral(":/faces/FORM4_IMAGELIST2.bmp"), 22, 22, scale);
        m_buttonFaces
            = LoadImageList(QStringLiteral(":/faces/FORM4_IMAGELIST1.bmp"), kButton, kButton, scale);
    };
    ScaleWithWindow(this, 240, 212, loadFaces);
    loadFaces(LayoutScale(this));

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("BrowseMenu"));
    connect(m_menu->addAction(tr("Back")), &QAction::triggered, this, [this] { done(1); });
    connect(m_menu->addAction(tr("Edit Photo")), &QAction::triggered, this, &BrowseForm::EditPhoto);
    connect(m_menu->addAction(tr("Delete Photo")), &QAction::triggered, this, &BrowseForm::DeletePhoto);
    connect(m_menu->addAction(tr("Delete Cell")), &QAction::triggered, this, &BrowseForm::DeleteCell);
    connect(
        m_menu->addAction(tr("Import Ormelin Photo")), &QAction::triggered, this, &BrowseForm::ImportPhotos);
    connect(
        m_menu->addAction(tr("Share copy without place")), &QAction::triggered, this, &BrowseForm::ShareCopy);
    connect(
        m_menu->addAction(tr("Add cell to a place")), &QAction::triggered, this, &BrowseForm::AddCellToPlace);
    connect(m_menu->addAction(tr("Remove cell from its place")), &QAction::triggered, this,
        &BrowseForm::RemoveCellFromPlace);
    m_openMap = m_menu->addAction(tr("Open map"));
    connect(m_openMap, &QAction::triggered, this, &BrowseForm::OpenMap);
    std::string noDatabase; // no positions is no error here: the item stays hidden
    // A missing database leaves m_cellPositions empty. SelectedPosition then gives nothing, and
    // the map item stays hidden.
    m_cellPositions = CellDatabase::Open(CellDatabasePath(), noDatabase);
    m_openMap->setVisible(false); // nothing is selected yet

    m_cells = new CellListBox(this);
    Place(m_cells, "CellList", 2, 0, 216, 22);
    m_cells->setInsertPolicy(QComboBox::NoInsert);
    // An entry is "cell| note": where it is too long, what is cut off is the end of the note.
    m_cells->setItemDelegate(new CellEntryDelegate(m_cells));
    m_cells->view()->setTextElideMode(Qt::ElideRight);
    ScrollWithFinger(m_cells->view());
    // No entry is selected at the start, so SelectedCell gives nothing until the user picks one.
    m_cells->setCurrentIndex(-1);
    connect(m_cells, &QComboBox::currentIndexChanged, this, &BrowseForm::OnCellChanged);

    m_preview = new PreviewBox(this);
    Place(m_preview, "PreviewBox", 2, 24, 194, 124);
    // The preview takes 0.7 of a taller window's spare height and the note box the other 0.3.
    GrowWithWindow(m_preview, 0.7); // a tall window's spare height: most to the photo
    // The preview draws from the decoder and from m_currentPhoto through these pointers, so both
    // must stay members of this form.
    m_preview->Bind(&m_decoder, &m_currentPhoto);

    m_photoNote = new QPlainTextEdit(this);
    Place(m_photoNote, "PhotoNoteBox", 2, 149, 194, 59);
    GrowWithWindow(m_photoNote, 0.3);
    // The note wraps: the box has room for several lines, and a phone no room to scroll sideways.
    m_photoNote->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_photoNote->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_photoNote->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Paint(m_photoNote, QColor(213, 255, 213));
    ScrollWithFinger(m_photoNote);
    ExpectText(m_photoNote, TextEntry::Note);
    m_photoNote->setTabChangesFocus(true);
    m_photoNote->setAccessibleName(tr("Photo note"));
    m_cells->setAccessibleName(tr("Cells"));

    const ImageList* faces = &m_buttonFaces;
    m_photoMemo = AddImageButton(this, "PhotoMemoButton", faces, ButtonFace::PhotoMemo,
        ButtonFace::PhotoMemoPressed, 198, 153, kButton);
    m_cellMemo = AddImageButton(
        this, "CellMemoButton", faces, ButtonFace::CellMemo, ButtonFace::CellMemoPressed, 198, 24, kButton);
    m_next = AddImageButton(
        this, "NextPhotoButton", faces, ButtonFace::Next, ButtonFace::NextPressed, 198, 67, kButton);
    m_lamp = new ImageButton(&m_lampFaces, LampFace::Off, this);
    Place(m_lamp, "TagLamp", 218, 0, 22, 22);
    m_lamp->ShowAsLamp({ tr("not tagged"), tr("tagged") });
    m_lamp->setAccessibleDescription(tr("Whether the photo on show carries its cell and notes"));
    m_menuButton = AddImageButton(
        this, "MenuButton", faces, ButtonFace::Menu, ButtonFace::MenuPressed, 198, 110, kButton);

    connect(m_photoMemo, &ImageButton::clicked, this, &BrowseForm::RecordPhotoNote);
    connect(m_cellMemo, &ImageButton::clicked, this, &BrowseForm::NewCellNote);
    connect(m_next, &ImageButton::clicked, this, &BrowseForm::NextPhoto);
    NameButton(
        m_photoMemo, tr("Photo note"), tr("Records the photo note"), QKeySequence(Qt::CTRL | Qt::Key_S));
    NameButton(
        m_cellMemo, tr("Cell note"), tr("Types a new note for the cell"), QKeySequence(Qt::CTRL | Qt::Key_E));
    NameButton(
        m_next, tr("Next photo"), tr("Shows the next photo of the cell"), QKeySequence(Qt::CTRL | Qt::Key_N));
    NameButton(m_menuButton, tr("Menu"), tr("Opens the browse menu"), QKeySequence(Qt::SHIFT | Qt::Key_F10));
    // Focus moves in order: list, cell note, next, menu, photo note, photo note button.
    setTabOrder(m_cells, m_cellMemo);
    setTabOrder(m_cellMemo, m_next);
    setTabOrder(m_next, m_menuButton);
    setTabOrder(m_menuButton, m_photoNote);
    setTabOrder(m_photoNote, m_photoMemo);

    // The menu opens by a plain tap, under the button, by the desktop's context-menu gesture
    // (right click, menu key) and by a long press, the touch screen's tap and hold.
    connect(m_menuButton, &ImageButton::clicked, this, [this] {
        // The click that ends a long press comes after the timer has already opened the menu. This
        // check keeps that click from opening it a second time.
        if (!m_menu->isVisible())
            OpenMenuAt(m_menuButton->mapToGlobal(QPoint(m_menuButton->width() / 2, m_menuButton->height())));
    });
    m_menuButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_menuButton, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& pos) { OpenMenuAt(m_menuButton->mapToGlobal(pos)); });
    m_longPress = new QTimer(this);
    m_longPress->setSingleShot(true);
    m_longPress->setInterval(kLongPressMs);
    connect(m_longPress, &QTimer::timeout, this, [this] {
        // The button's face is set back by hand, because the menu opens while the finger is still
        // down.
        m_menuButton->setImageIndex(ButtonFace::Menu);
        OpenMenuAt(m_pressPos);
    });
    m_menuButton->installEventFilter(this);
    // From the keyboard and screen readers: pressing the button (Space, Enter, its Press action,
    // Shift+F10) or the Menu key opens the menu below it; a tap on it still does nothing.
    connect(m_menuButton, &ImageButton::clickedByKey, this, [this] {
        OpenMenuAt(m_menuButton->mapToGlobal(QPoint(m_menuButton->width() / 2, m_menuButton->height())));
    });
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_Menu), this);
    // The Menu key clicks the button, so it reaches the same clickedByKey handler as Space or
    // Enter.
    connect(menuKey, &QShortcut::activated, m_menuButton, &ImageButton::click);
    // The folder that ImportPhotos copies into, read once when the form is built.
    m_storeDir = ShootsFolderOf(ProgramStore());
}

bool BrowseForm::eventFilter(QObject* watched, QEvent* event)
{
    // A left press on the menu button starts the long-press timer and stores where it happened. A
    // release or hiding stops the timer, so only a press held for kLongPressMs opens the menu.
    // Every event still goes on to the base filter.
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
    // Stopping the timer here keeps a menu opened by tap, key or right click from being opened
    // again when a pending long press ends.
    m_longPress->stop();
    // Centred horizontally on the point where it was called up.
    const int half = m_menu->sizeHint().width() / 2;
    m_menu->popup(QPoint(globalPos.x() - half, globalPos.y()));
}

void BrowseForm::RefillCellList()
{
    // Signals are blocked so that clearing and filling the list do not run OnCellChanged and reset
    // the view.
    const QSignalBlocker quiet(m_cells);
    m_cells->clear();
    std::vector<std::pair<std::string, QString>> cells; // cell, entry; in file order
    const Store store = ProgramStore();
    const Valued<std::vector<CellRecord>> stored = store.Cells(WithPhotos::No, SectionRule::AsWritten);
    // When the store cannot be read, no stored cells are listed, but the places and their cells
    // still are.
    if (StoreDone(store, stored.Status)) {
        for (const CellRecord& record : stored.Value) {
            const QString name = QString::fromStdString(record.Cell);
            const QString entry = record.Note.empty()
                ? name
                : name + QStringLiteral("| ") + QString::fromStdString(record.Note);
            cells.emplace_back(record.Cell, entry);
        }
    }
    std::vector<NamedPlace> places;
    // A place book that cannot be read leaves places empty, and every stored cell is listed as
    // belonging to no place.
    Guarded([&places] { places = ReadPlaceBook(DataDir()); });
    // Each place first, as a heading that cannot be chosen, with its cells under it (also those
    // the store holds nothing for yet); then the cells of no place, in file order.
    auto* model = qobject_cast<QStandardItemModel*>(m_cells->model());
    // Marks the stored cells already shown under a place, so they are not listed again at the end.
    std::vector<bool> listed(cells.size(), false);
    for (const NamedPlace& place : places) {
        const QString name = QString::fromStdString(place.Name);
        const QString heading = place.Note.empty()
            ? tr("Place %1").arg(name)
            : tr("Place %1").arg(name) + QStringLiteral("| ") + QString::fromStdString(place.Note);
        // A heading's item data is an empty string. SelectedCell treats that as no cell, even if
        // the model cast below fails and the heading stays selectable.
        m_cells->addItem(OneLine(heading), QString());
        if (model) {
            QStandardItem* item = model->item(m_cells->count() - 1);
            item->setFlags(Qt::NoItemFlags);
            QFont bold = m_cells->font();
            bold.setBold(true);
            item->setFont(bold);
        }
        // A place's cell with no stored record is listed by its bare name. A cell named by several
        // places is listed under each of them.
        for (const std::string& cell : place.Cells) {
            QString entry = QString::fromStdString(cell);
            for (size_t i = 0; i < cells.size(); ++i) {
                if (cells[i].first == cell) {
                    entry = cells[i].second;
                    listed[i] = true;
                    break;
                }
            }
            // Only the shown text is indented. The item data keeps the plain entry, so CellOfEntry
            // still finds the cell.
            m_cells->addItem(QStringLiteral("    ") + OneLine(entry), entry);
        }
    }
    for (size_t i = 0; i < cells.size(); ++i)
        if (!listed[i])
            m_cells->addItem(OneLine(cells[i].second), cells[i].second);
    // The refill always ends with nothing selected, which hides the map item.
    m_cells->setCurrentIndex(-1);
    UpdateMapItem();
}

std::optional<QString> BrowseForm::SelectedEntry() const
{
    const int index = m_cells->currentIndex();
    if (index < 0)
        return std::nullopt;
    return m_cells->itemData(index).toString();
}

// Gives nothing while the screen is busy, when nothing is selected, or when a place heading is
// selected, because its entry is empty.
std::optional<std::string> BrowseForm::SelectedCell() const
{
    if (m_busy)
        return std::nullopt;
    const std::optional<QString> entry = SelectedEntry();
    if (!entry || entry->isEmpty())
        return std::nullopt;
    return CellOfEntry(*entry).toStdString();
}

void BrowseForm::OnCellChanged()
{
    // Changing the cell clears the photo view and m_browseCell, so the next NextPhoto starts again
    // from the cell's first photo.
    ResetView();
    UpdateMapItem();
}

std::optional<CellPosition> BrowseForm::SelectedPosition() const
{
    const std::optional<QString> entry = SelectedEntry();
    if (!m_cellPositions || !entry)
        return std::nullopt;
    // The position is looked up by the cell part of the entry only.
    return m_cellPositions->Find(CellOfEntry(*entry).toStdString());
}

void BrowseForm::UpdateMapItem()
{
    m_openMap->setVisible(SelectedPosition().has_value());
}

void BrowseForm::OpenMap()
{
    const std::optional<CellPosition> position = SelectedPosition();
    if (!position)
        return;
    if (!LaunchUri(GeoUri(*position).toStdString()))
        ShowMessage(tr("Problem launching map"));
}

void BrowseForm::ResetView()
{
    m_currentPhoto.clear();
    m_browseCell.clear();
    m_preview->update();
    m_photoNote->clear();
    m_lamp->setImageIndex(LampFace::Off);
}

void BrowseForm::ShowPhoto(const std::string& path, const std::string& note)
{
    // The note is set and scrolled to its start before the photo is decoded. m_currentPhoto is set
    // only after loading, just before the repaint.
    m_photoNote->setPlainText(QString::fromStdString(note));
    ShowLinesFromStart(m_photoNote);
    PlayCue("clack.WAV");
    BusyCursor wait;
    m_decoder.LoadFile(QString::fromStdString(path));
    m_currentPhoto = path;
    m_preview->update();
}

void BrowseForm::NextPhoto()
{
    const std::optional<std::string> selected = SelectedCell();
    if (!selected)
        return;
    const std::string& cell = *selected;
    const Store store = ProgramStore();
    // On a newly chosen cell, the store is asked for its first photo, and an empty answer plays
    // the error cue. After that, each press asks for the photo after the one on show; getting the
    // same photo back plays the error cue. If the cell is the one being browsed but no photo is on
    // show, nothing is asked.
    if (cell != m_browseCell) {
        m_browseCell = cell;
        const Valued<CellView> first = store.NextPhoto(cell, {});
        if (StoreDone(store, first.Status)) {
            if (!first.Value.Photo.empty())
                ShowPhoto(first.Value.Photo, first.Value.PhotoNote);
            else
                PlayCue("tastoerrato.WAV");
        }
    } else if (!m_currentPhoto.empty()) {
        const Valued<CellView> next = store.NextPhoto(cell, m_currentPhoto);
        if (StoreDone(store, next.Status)) {
            if (next.Value.Photo == m_currentPhoto)
                PlayCue("tastoerrato.WAV");
            else if (!next.Value.Photo.empty())
                ShowPhoto(next.Value.Photo, next.Value.PhotoNote);
        }
    }
    UpdateTagLamp();
}

void BrowseForm::UpdateTagLamp()
{
    if (m_currentPhoto.empty()) {
        m_lamp->setImageIndex(LampFace::Off);
        return;
    }
    // Reads the Exif data of the photo on show. The lamp is lit only when the data carries the tag
    // block; the result of ReadExif itself is not checked.
    TExif exif;
    exif.ReadExif(m_currentPhoto);
    const bool tagged = HasTagBlock(exif);
    m_lamp->setImageIndex(tagged ? LampFace::On : LampFace::Off);
}
