// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainForm.h"

#include "import/PhotoImport.h"
#include "paths/AppPaths.h"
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

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// The screen, laid out for a client area 240 pixels wide; the soft-key bar sits below it.
constexpr int kClientWidth = 240;
// The layout's height above the soft-key bar. The bar is placed at this y, so the window is scaled
// for 268 + 26 = 294 pixels of height.
constexpr int kClientHeight = 268;
constexpr int kSoftKeyBarHeight = 26;
// The side in pixels given to LoadImageList for the faces of FORM1_IMAGELIST1, and the side of the
// buttons that show them. kSmallButton does the same for FORM1_IMAGELIST2.
constexpr int kLargeButton = 40;
constexpr int kSmallButton = 32;

// The backgrounds painted on the form and on the cell label.
const QColor kFormColour(156, 255, 156);
const QColor kCellIdColour(191, 255, 255);

} // namespace

MainForm::MainForm(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("MainForm");
    setWindowTitle("Ormelin");
    Paint(this, kFormColour);
    // Resizable: the layout follows the window's width (a desktop window, a phone's full width).
    const auto loadFaces = [this](qreal scale) {
        m_largeButtonImages
            = LoadImageList(":/faces/FORM1_IMAGELIST1.bmp", kLargeButton, kLargeButton, scale);
        m_smallButtonImages
            = LoadImageList(":/faces/FORM1_IMAGELIST2.bmp", kSmallButton, kSmallButton, scale);
    };
    // loadFaces is handed to ScaleWithWindow together with the full height the layout is drawn
    // for: the client area plus the soft-key bar.
    ScaleWithWindow(this, kClientWidth, kClientHeight + kSoftKeyBarHeight, loadFaces);

    BuildMenuBar();
    // The lists are loaded once here at the current scale, and this must come before
    // BuildControls, which hands the lists' addresses to the buttons.
    loadFaces(LayoutScale(this));
    BuildControls();

    LoadSettings();
    m_decoder = std::make_unique<PreviewDecoder>();
    m_currentPhoto.clear();
    // The box keeps the addresses of the decoder and of m_currentPhoto. ShowPhoto and ShowNoPhoto
    // change what it paints just by updating these two and repainting.
    m_previewBox->Bind(m_decoder.get(), &m_currentPhoto);
}

MainForm::~MainForm() = default;

void MainForm::BuildMenuBar()
{
    auto* bar = new QWidget(this);
    m_softKeyBar = bar;
    // The bar spans the whole layout width just under the client area, at y = kClientHeight.
    Place(bar, "SoftKeyBar", 0, kClientHeight, kClientWidth, kSoftKeyBarHeight);
    PinToBottom(bar); // at the bottom of a window taller than the layout
    Paint(bar, palette().color(QPalette::Button));

    m_menuPopup = new QMenu(this);
    m_menuPopup->setObjectName("MenuPopup");
    // Exit runs QWidget::close, so it goes through closeEvent and its question about unrecorded
    // notes, as the Exit button does.
    QAction* exit = m_menuPopup->addAction(tr("Exit"), this, &QWidget::close);
    m_menuPopup->addAction(tr("About"), this, &MainForm::OpenAbout);
    m_menuPopup->addAction(tr("Settings"), this, &MainForm::OpenSettings);
    m_menuPopup->addAction(tr("Edit Photo"), this, &MainForm::EditPhoto);
    m_menuPopup->addAction(tr("Remove photo"), this, &MainForm::RemovePhoto);
    m_menuPopup->addAction(tr("Remove Cell"), this, &MainForm::RemoveCell);
    m_menuPopup->addAction(tr("Learn this place"), this, &MainForm::LearnPlace);

    m_toolsPopup = new QMenu(this);
    m_toolsPopup->setObjectName("ToolsPopup");
    m_toolsPopup->addAction(tr("SlideShow"), this, &MainForm::OpenSlideShow);
    QAction* browse = m_toolsPopup->addAction(tr("Browse shots"), this, &MainForm::OpenBrowse);
    m_toolsPopup->addAction(tr("Load cell positions"), this, [] { LoadCellPositions(); });
    m_toolsPopup->addAction(tr("Export places"), this, &MainForm::ExportPlaces);

    // Soft keys: "Menu" on the left, "Tools" on the right, each popup opening upwards from
    // its key like on a phone.
    const auto addKey = [bar](const char* name, const QString& text, QMenu* popup, int x) {
        QPushButton* key = NewFocusRingButton(text, bar);
        Place(key, name, x, 0, kClientWidth / 2, kSoftKeyBarHeight);
        key->setFlat(true);
        QObject::connect(key, &QPushButton::clicked, popup, [key, popup] {
            const QSize size = popup->sizeHint();
            // The Menu key sits at x 0, and its popup's left edge lines up with the key's. For the
            // other key, left is the key's width minus the popup's, which lines up the right
            // edges: a 120-pixel key and a 150-pixel popup give -30. A y of minus the popup's
            // height puts the popup's bottom on the key's top.
            const int left = key->x() == 0 ? 0 : key->width() - size.width();
            popup->popup(key->mapToGlobal(QPoint(left, -size.height())));
        });
    };
    addKey("MenuSoftKey", tr("Menu"), m_menuPopup, 0);
    addKey("ToolsSoftKey", tr("Tools"), m_toolsPopup, kClientWidth / 2);

    // The menus' shortcuts work while the menus are closed: the window carries their actions too.
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    browse->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    addAction(exit);
    addAction(browse);
}

bool MainForm::event(QEvent* event)
{
    // The event still goes on to QWidget::event, so the soft keys' state is only added to the
    // default handling.
    if (event->type() == QEvent::WindowBlocked)
        m_softKeyBar->setEnabled(false);
    else if (event->type() == QEvent::WindowUnblocked)
        m_softKeyBar->setEnabled(true);
    return QWidget::event(event);
}

void MainForm::BuildControls()
{
    m_cellNoteCaption = new QLabel(tr("note linked to current cell"), this);
    Place(m_cellNoteCaption, "CellNoteCaption", 2, 74, 233, 16);

    m_cellIdLabel = new QLabel(this);
    Place(m_cellIdLabel, "CellIdLabel", 2, 117, 236, 20);
    Paint(m_cellIdLabel, kCellIdColour);
    ReadLabelAs(m_cellIdLabel, tr("Cell %1"), tr("No cell yet"));

    m_cellNoteBox = new QLineEdit(this);
    Place(m_cellNoteBox, "CellNoteBox", 0, 94, 240, 22);
    ExpectText(m_cellNoteBox, TextEntry::Note);
    m_cellNoteCaption->setBuddy(m_cellNoteBox); // the box is named by its caption

    // This is the address of the member, not a copy: when loadFaces assigns the list anew, every
    // button using it shows the new faces without being rebuilt.
    const ImageList* largeFaces = &m_largeButtonImages;
    m_cellIdButton = AddImageButton(
        this, "CellIdButton", largeFaces, LargeFace::CellId, LargeFace::CellIdPressed, 6, 141, kLargeButton);
    connect(m_cellIdButton, &ImageButton::clicked, this, &MainForm::CellIdAction);
    m_exitButton = AddImageButton(
        this, "ExitButton", largeFaces, LargeFace::Exit, LargeFace::ExitPressed, 69, 141, kLargeButton);
    connect(m_exitButton, &ImageButton::clicked, this, &QWidget::close);
    m_shotButton = AddImageButton(
        this, "ShotButton", largeFaces, LargeFace::Shot, LargeFace::ShotPressed, 132, 141, kLargeButton);
    connect(m_shotButton, &ImageButton::clicked, this, &MainForm::ShotAction);
    m_pictureButton = AddImageButton(this, "PictureButton", largeFaces, LargeFace::Picture,
        LargeFace::PicturePressed, 195, 141, kLargeButton);
    connect(m_pictureButton, &ImageButton::clicked, this, &MainForm::PictureAction);

    m_previewBox = new PreviewBox(this);
    Place(m_previewBox, "PreviewBox", 135, 0, 105, 72);
    GrowWithWindow(m_previewBox); // a tall phone's spare height goes to the photo and its note

    m_photoNoteBox = new QPlainTextEdit(this);
    Place(m_photoNoteBox, "PhotoNoteBox", 2, 0, 94, 70);
    GrowWithWindow(m_photoNoteBox);
    m_photoNoteBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_photoNoteBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_photoNoteBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollWithFinger(m_photoNoteBox);
    ExpectText(m_photoNoteBox, TextEntry::Note);
    m_photoNoteBox->setTabChangesFocus(true);
    m_photoNoteBox->setAccessibleName(tr("Photo note"));

    const ImageList* smallFaces = &m_smallButtonImages;
    m_nextPhotoButton = AddImageButton(this, "NextPhotoButton", smallFaces, SmallFace::NextPhoto,
        SmallFace::NextPhotoPressed, 99, 1, kSmallButton);
    connect(m_nextPhotoButton, &ImageButton::clicked, this, &MainForm::NextPhoto);
    m_writeNoteButton = AddImageButton(this, "WriteNoteButton", smallFaces, SmallFace::WriteNote,
        SmallFace::WriteNotePressed, 99, 38, kSmallButton);
    connect(m_writeNoteButton, &ImageButton::clicked, this, &MainForm::WriteNotes);

    NameButton(m_cellIdButton, tr("Get the cell"), tr("Asks the phone for the cell it is attached to"),
        QKeySequence(Qt::CTRL | Qt::Key_G));
    NameButton(m_exitButton, tr("Quit"), tr("Closes the program"));
    NameButton(m_shotButton, tr("Take a photo"), tr("Takes a photo of this cell with the camera"),
        QKeySequence(Qt::CTRL | Qt::Key_T));
    NameButton(m_pictureButton, tr("Attach a picture"), tr("Attaches a picture file to this cell"),
        QKeySequence(Qt::CTRL | Qt::Key_O));
    NameButton(m_nextPhotoButton, tr("Next photo"), tr("Shows the next photo of this cell"),
        QKeySequence(Qt::CTRL | Qt::Key_N));
    NameButton(m_writeNoteButton, tr("Record the notes"), tr("Records the cell note and the photo note"),
        QKeySequence(Qt::CTRL | Qt::Key_S));
    // Quitting by the keyboard is the menu's Exit (Ctrl+Q): the button's tooltip names it too.
    m_exitButton->setToolTip(
        tr("Quit (%1)").arg(QKeySequence(Qt::CTRL | Qt::Key_Q).toString(QKeySequence::NativeText)));

    // Tab follows the reading order: the top row, the cell note, the buttons, the soft keys.
    const QList<QWidget*> order { m_photoNoteBox, m_nextPhotoButton, m_writeNoteButton, m_cellNoteBox,
        m_cellIdButton, m_exitButton, m_shotButton, m_pictureButton,
        m_softKeyBar->findChild<QWidget*>("MenuSoftKey"), m_softKeyBar->findChild<QWidget*>("ToolsSoftKey") };
    // Each pass links one widget to the next, so ten widgets give nine setTabOrder calls. The soft
    // keys are found by the object names addKey gave them; if a key is renamed, findChild returns
    // null here.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void MainForm::LoadSettings()
{
    // The copies an import that was killed made and did not record go before anything is shown.
    const Store store = ProgramStore();
    RecoverInterruptedImport(store.Path());
    const Valued<StoreSettings> settings = store.Settings();
    if (settings) {
        m_settings = settings.Value;
    } else {
        // On failure the defaults are used, with StoreDir set to the "shoots/" folder inside the
        // store's own folder. StoreFailureText's text is shown with a line saying the defaults are
        // in use.
        m_settings = StoreSettings {};
        m_settings.StoreDir = store.Folder() + "shoots/";
        ShowMessage(StoreFailureText(store, settings.Status) + tr("\nThe default settings are used."));
    }
}

void MainForm::ShowPhoto(const std::string& photo)
{
    BusyCursor wait;
    // A photo that cannot be decoded is still the photo on show; the box then shows none.
    m_decoder->LoadFile(QString::fromStdString(photo));
    m_currentPhoto = photo;
    m_previewBox->repaint();
}

void MainForm::ShowNoPhoto()
{
    // Both are cleared before the repaint, so the box paints empty.
    m_currentPhoto.clear();
    m_decoder->Clear();
    m_previewBox->repaint();
}

// The cell on show is the label's text itself. No other field holds it, so setting the label is
// what changes the current cell.
std::string MainForm::Cell() const
{
    return m_cellIdLabel->text().toStdString();
}
std::string MainForm::CellNote() const
{
    return m_cellNoteBox->text().toStdString();
}
std::string MainForm::PhotoNote() const
{
    return m_photoNoteBox->toPlainText().toStdString();
}
void MainForm::SetCellNote(const std::string& note)
{
    m_cellNoteBox->setText(QString::fromStdString(note));
}
void MainForm::SetPhotoNote(const std::string& note)
{
    m_photoNoteBox->setPlainText(QString::fromStdString(note));
}

// Returns true when the box's note may be stored: nothing is stored, the stored note equals the
// typed one, or the user agrees. If the user declines, the stored note goes back into the box and
// the result is false.
bool MainForm::MayUpdateCellNote(const std::string& stored)
{
    if (stored.empty() || stored == CellNote())
        return true;
    if (AskYesNo(tr("Update Note about this Cell ?")))
        return true;
    SetCellNote(stored);
    return false;
}

// The boolean is not needed, because the box then holds the answer. With "gate" stored and "north
// gate" typed, Yes returns "north gate" and No returns "gate".
std::string MainForm::ChosenCellNote(const std::string& stored)
{
    MayUpdateCellNote(stored);
    return CellNote();
}
