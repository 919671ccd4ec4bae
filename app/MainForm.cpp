#include "app/MainForm.h"

#include "app/MainFormShared.h"
#include "paths/AppPaths.h"
#include "screens/Dialogs.h"
#include "screens/PreviewBox.h"
#include "store/IniFile.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

// The screen, laid out for a client area 240 pixels wide; the soft-key bar sits below it.
constexpr int ClientWidth = 240;
constexpr int ClientHeight = 268;
constexpr int SoftKeyBarHeight = 26;

const QColor FormColour(156, 255, 156);
const QColor CellIdColour(191, 255, 255);

struct Place {
    int x, y, w, h;
};
constexpr Place CellNoteCaptionPlace{2, 74, 233, 16};
constexpr Place CellIdLabelPlace{2, 117, 236, 20};
constexpr Place CellNoteBoxPlace{0, 94, 240, 22};
constexpr Place PreviewBoxPlace{135, 0, 105, 72};
constexpr Place PhotoNoteBoxPlace{2, 0, 94, 70};

void PlaceWidget(QWidget* w, const Place& p) { w->setGeometry(p.x, p.y, p.w, p.h); }

void PaintBackground(QWidget* w, const QColor& colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

} // namespace

MainForm::MainForm(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("MainForm");
    setWindowTitle("Ormelin");
    PaintBackground(this, FormColour);
    setFixedSize(ClientWidth, ClientHeight + SoftKeyBarHeight);

    BuildMenuBar();
    m_largeButtonImages = LoadImageList(":/faces/FORM1_IMAGELIST1.bmp", 40, 40);
    m_smallButtonImages = LoadImageList(":/faces/FORM1_IMAGELIST2.bmp", 32, 32);
    BuildControls();

    LoadSettings();
    m_decoder = std::make_unique<PreviewDecoder>();
    m_currentPhoto.clear();
    m_previewBox->Bind(m_decoder.get(), &m_currentPhoto);
}

MainForm::~MainForm() = default;

void MainForm::BuildMenuBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName("SoftKeyBar");
    bar->setGeometry(0, ClientHeight, ClientWidth, SoftKeyBarHeight);
    PaintBackground(bar, palette().color(QPalette::Button));

    m_menuPopup = new QMenu(this);
    m_menuPopup->setObjectName("MenuPopup");
    m_menuPopup->addAction("Exit", this, &QWidget::close);
    m_menuPopup->addAction("About", this, &MainForm::OpenAbout);
    m_menuPopup->addAction("Settings", this, &MainForm::OpenSettings);
    m_menuPopup->addAction("Edit Photo", this, &MainForm::EditPhoto);
    m_menuPopup->addAction("Remove photo", this, &MainForm::RemovePhoto);
    m_menuPopup->addAction("Remove Cell", this, &MainForm::RemoveCell);

    m_toolsPopup = new QMenu(this);
    m_toolsPopup->setObjectName("ToolsPopup");
    m_toolsPopup->addAction("SlideShow", this, &MainForm::OpenSlideShow);
    m_toolsPopup->addAction("Browse shots", this, &MainForm::OpenBrowse);

    // Soft keys: "Menu" on the left, "Tools" on the right, each popup opening upwards from
    // its key like on a phone.
    const auto addKey = [bar](const char* name, const char* text, QMenu* popup, int x) {
        auto* key = new QPushButton(text, bar);
        key->setObjectName(name);
        key->setFlat(true);
        key->setGeometry(x, 0, ClientWidth / 2, SoftKeyBarHeight);
        QObject::connect(key, &QPushButton::clicked, popup, [key, popup] {
            const QSize size = popup->sizeHint();
            const int x = key->x() == 0 ? 0 : key->width() - size.width();
            popup->popup(key->mapToGlobal(QPoint(x, -size.height())));
        });
    };
    addKey("MenuSoftKey", "Menu", m_menuPopup, 0);
    addKey("ToolsSoftKey", "Tools", m_toolsPopup, ClientWidth / 2);
}

ImageButton* MainForm::AddImageButton(const char* name, const ImageList* images, int normal, int pressed, int x,
                                      int y, void (MainForm::*action)())
{
    auto* button = new ImageButton(images, normal, this);
    button->setObjectName(name);
    const int size = images == &m_largeButtonImages ? 40 : 32;
    button->setGeometry(x, y, size, size);
    connect(button, &ImageButton::pressed, button, [button, pressed] { button->setImageIndex(pressed); });
    connect(button, &ImageButton::released, button, [button, normal] { button->setImageIndex(normal); });
    if (action)
        connect(button, &ImageButton::clicked, this, action);
    return button;
}

void MainForm::BuildControls()
{
    m_cellNoteCaption = new QLabel("note linked to current cell", this);
    m_cellNoteCaption->setObjectName("CellNoteCaption");
    PlaceWidget(m_cellNoteCaption, CellNoteCaptionPlace);

    m_cellIdLabel = new QLabel(this);
    m_cellIdLabel->setObjectName("CellIdLabel");
    PlaceWidget(m_cellIdLabel, CellIdLabelPlace);
    PaintBackground(m_cellIdLabel, CellIdColour);

    m_cellNoteBox = new QLineEdit(this);
    m_cellNoteBox->setObjectName("CellNoteBox");
    PlaceWidget(m_cellNoteBox, CellNoteBoxPlace);

    m_cellIdButton = AddImageButton("CellIdButton", &m_largeButtonImages, 0, 4, 6, 141, &MainForm::CellIdAction);
    m_exitButton = AddImageButton("ExitButton", &m_largeButtonImages, 1, 5, 69, 141, nullptr);
    connect(m_exitButton, &ImageButton::clicked, this, &QWidget::close);
    m_shotButton = AddImageButton("ShotButton", &m_largeButtonImages, 2, 6, 132, 141, &MainForm::ShotAction);
    m_pictureButton
        = AddImageButton("PictureButton", &m_largeButtonImages, 3, 7, 195, 141, &MainForm::PictureAction);

    m_previewBox = new PreviewBox(this);
    m_previewBox->setObjectName("PreviewBox");
    PlaceWidget(m_previewBox, PreviewBoxPlace);

    m_photoNoteBox = new QPlainTextEdit(this);
    m_photoNoteBox->setObjectName("PhotoNoteBox");
    PlaceWidget(m_photoNoteBox, PhotoNoteBoxPlace);
    m_photoNoteBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_photoNoteBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_photoNoteBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_nextPhotoButton
        = AddImageButton("NextPhotoButton", &m_smallButtonImages, 0, 2, 99, 1, &MainForm::NextPhoto);
    m_writeNoteButton
        = AddImageButton("WriteNoteButton", &m_smallButtonImages, 1, 3, 99, 38, &MainForm::WriteNotes);
}

void MainForm::LoadSettings()
{
    try {
        m_settings = ReadStoreSettings(StorePath(), DataDir());
    } catch (const IniError& e) {
        m_settings = StoreSettings{};
        m_settings.StoreDir = DataDir() + "shoots/";
        ShowMessage(StoreErrorText(e) + "\nThe default settings are used.");
    }
}

void MainForm::Guarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const IniError& e) {
        ShowMessage(StoreErrorText(e));
    } catch (const std::exception& e) {
        ShowMessage(QString::fromStdString(e.what()));
    }
}

void MainForm::ShowPhoto(const std::string& photo)
{
    WaitCursor wait;
    // A photo that cannot be decoded is still the photo on show; the box then shows none.
    m_decoder->LoadFile(QString::fromStdString(photo));
    m_currentPhoto = photo;
    m_previewBox->repaint();
}

void MainForm::ShowNoPhoto()
{
    m_currentPhoto.clear();
    m_decoder->Clear();
    m_previewBox->repaint();
}

std::string MainForm::Cell() const { return m_cellIdLabel->text().toStdString(); }
std::string MainForm::CellNote() const { return m_cellNoteBox->text().toStdString(); }
std::string MainForm::PhotoNote() const { return m_photoNoteBox->toPlainText().toStdString(); }
void MainForm::SetCellNote(const std::string& note) { m_cellNoteBox->setText(QString::fromStdString(note)); }
void MainForm::SetPhotoNote(const std::string& note)
{
    m_photoNoteBox->setPlainText(QString::fromStdString(note));
}

bool MainForm::MayUpdateCellNote(const std::string& stored)
{
    if (stored.empty() || stored == CellNote())
        return true;
    if (AskYesNo("Update Note about this Cell ?"))
        return true;
    SetCellNote(stored);
    return false;
}
