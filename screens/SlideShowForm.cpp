// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/SlideShowForm.h"

#include "cell/CellTowerReader.h"
#include "media/CuePlayer.h"
#include "paths/AppPaths.h"
#include "screens/BusyWork.h"
#include "screens/Colours.h"
#include "screens/Controls.h"
#include "screens/FormLayout.h"
#include "screens/PreviewBox.h"
#include "screens/TextBoxes.h"
#include "store/CellStore.h"

#include <QPlainTextEdit>
#include <QTimer>

namespace {
// Faces of FORM2_IMAGELIST1.
enum class Face { Pause = 0, Play = 1, PausePressed = 2, PlayPressed = 3 };
constexpr int kTickMs = 5000;
const char* const kStartText = QT_TRANSLATE_NOOP(
    "SlideShowForm", "Slide show started - waiting for significant pre-recorded cell ...");

// Client area: controls reach x 236, y 208.
constexpr int kFormWidth = 240;
constexpr int kFormHeight = 212;
constexpr int kButton = 40;
} // namespace

SlideShowForm::SlideShowForm(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("SlideShowForm"));
    setWindowTitle(tr("Slide Show"));
    const auto loadFaces = [this](qreal scale) {
        m_faces = LoadImageList(QStringLiteral(":/faces/FORM2_IMAGELIST1.bmp"), kButton, kButton, scale);
    };
    ScaleWithWindow(this, kFormWidth, kFormHeight, loadFaces);
    loadFaces(LayoutScale(this));

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("SlideTimer"));
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &SlideShowForm::Tick);

    m_preview = new PreviewBox(this);
    Place(m_preview, "PreviewBox", 7, 0, 229, 152);
    GrowWithWindow(m_preview, 0.75); // a tall window's spare height: most to the photo
    m_preview->Bind(&m_decoder, &m_currentPhoto);

    m_play = new ImageButton(&m_faces, Face::Play, this);
    Place(m_play, "PlayButton", 8, 153, kButton, kButton);
    m_pause = new ImageButton(&m_faces, Face::Pause, this);
    Place(m_pause, "PauseButton", 196, 153, kButton, kButton);

    m_status = new QPlainTextEdit(this);
    Place(m_status, "StatusBox", 52, 153, 139, 55);
    GrowWithWindow(m_status, 0.25);
    m_status->setReadOnly(true);
    // The notes wrap: the box has room for several lines, and a phone no room to scroll sideways.
    m_status->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_status->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_status->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Paint(m_status, QColor(213, 255, 213));
    ScrollWithFinger(m_status);
    m_status->setTabChangesFocus(true);
    m_status->setAccessibleName(tr("Status"));
    NameButton(m_play, tr("Play"), tr("Starts the slide show of the cell the phone is in"));
    NameButton(m_pause, tr("Pause"), tr("Pauses the slide show"));
    setTabOrder(m_play, m_status);
    setTabOrder(m_status, m_pause);

    // The faces tell whether the show runs: set on mouse-down, never reset on release.
    connect(m_play, &ImageButton::pressed, this, [this] {
        m_play->setImageIndex(Face::PlayPressed);
        m_pause->setImageIndex(Face::Pause);
    });
    connect(m_pause, &ImageButton::pressed, this, &SlideShowForm::ShowPausePressed);
    connect(m_play, &ImageButton::clicked, this, &SlideShowForm::Play);
    connect(m_pause, &ImageButton::clicked, this, &SlideShowForm::Pause);
}

void SlideShowForm::Play()
{
    if (!m_timer->isActive())
        m_timer->start(); // a running show keeps its rhythm
    m_lastCell.clear();
    m_currentPhoto.clear();
    m_placeTitle.clear();
    m_placeCells.clear();
    Tick();
    m_status->setPlainText(tr(kStartText));
    PlayCue("slideshow.WAV");
}

void SlideShowForm::Pause()
{
    m_timer->stop();
    PlayCue("click.WAV");
}

void SlideShowForm::ShowPausePressed()
{
    if (m_timer->isActive()) {
        m_pause->setImageIndex(Face::PausePressed);
        m_play->setImageIndex(Face::Play);
    }
}

void SlideShowForm::Tick()
{
    if (!m_placeCells.empty()) {
        if (const Result stepped = StepInPlace(); !stepped)
            m_status->appendPlainText(QString::fromStdString(stepped.Reason));
        m_preview->update();
        return;
    }
    if (WaitingResponsive())
        return; // the query of an earlier tick is still waiting: this turn is skipped
    // The window repaints while the radio is asked; a press on Pause meanwhile takes effect
    // as soon as the query returns (after this tick), and so does closing the window.
    const std::string cell = WaitResponsive(QueryCellId, { { m_pause, [this] {
                                                                ShowPausePressed();
                                                                Pause();
                                                            } } });
    m_status->setPlainText(QString::fromStdString(cell));
    if (IsNoCell(cell)) {
        m_currentPhoto.clear();
    } else {
        const bool newCell = cell != m_lastCell;
        if (newCell) {
            PlayCue("cellchange.WAV");
            m_lastCell = cell;
        }
        StepInCell(cell, newCell);
    }
    m_preview->update();
}

void SlideShowForm::StepInCell(const std::string& cell, bool newCell)
{
    const Valued<CellView> next = ProgramStore().NextPhoto(cell, newCell ? std::string() : m_currentPhoto);
    if (!next) {
        // A message box every 5 s would pile up: the status box says what went wrong.
        m_status->appendPlainText(QString::fromStdString(next.Status.Reason));
        return;
    }
    const CellView& view = next.Value;
    if (newCell) {
        if (view.Photo.empty())
            m_currentPhoto.clear();
        else
            ShowPhoto(view.Photo, view.CellNote, view.PhotoNote);
    } else if (!view.Photo.empty() && view.Photo != m_currentPhoto) {
        ShowPhoto(view.Photo, view.CellNote, view.PhotoNote);
    }
}

void SlideShowForm::ShowPhoto(
    const std::string& path, const std::string& cellNote, const std::string& photoNote)
{
    m_status->setPlainText(m_status->toPlainText() + QStringLiteral("\r\n") + QString::fromStdString(cellNote)
        + QStringLiteral("\r\n") + QString::fromStdString(photoNote));
    ShowLinesFromStart(m_status);
    BusyCursor wait;
    m_decoder.LoadFile(QString::fromStdString(path));
    m_currentPhoto = path;
}

void SlideShowForm::ShowPhotosOf(const std::string& title, std::vector<std::string> cells)
{
    m_placeTitle = title;
    m_placeCells = std::move(cells);
    m_placeCell = 0;
    m_currentPhoto.clear();
    m_status->setPlainText(QString::fromStdString(title));
    m_play->setImageIndex(Face::PlayPressed); // the show runs
    m_pause->setImageIndex(Face::Pause);
    if (!m_timer->isActive())
        m_timer->start();
    if (m_placeCells.empty())
        m_preview->update();
    else
        Tick();
}

Result SlideShowForm::StepInPlace()
{
    const Store store = ProgramStore();
    const std::string shown = m_currentPhoto;
    // The next photo of the cell on show; past its last one (the next photo wraps to the first),
    // the first photo of the next cell that has one.
    for (size_t tried = 0; tried <= m_placeCells.size(); ++tried) {
        const std::string& cell = m_placeCells[m_placeCell];
        const Valued<CellView> next = store.NextPhoto(cell, m_currentPhoto);
        if (!next)
            return next.Status;
        bool wrapped = false;
        if (!m_currentPhoto.empty()) {
            const Valued<CellView> first = store.NextPhoto(cell, {});
            if (!first)
                return first.Status;
            wrapped = next.Value.PhotoKey.empty() || next.Value.PhotoKey == first.Value.PhotoKey;
        }
        if (!next.Value.PhotoKey.empty() && !wrapped) {
            const CellView& view = next.Value;
            if (view.Photo == shown) {
                m_currentPhoto = shown; // the place has this one photo: it stays
                return Result::Ok();
            }
            const QString where = QString::fromStdString(cell);
            m_status->setPlainText(m_placeTitle == cell
                    ? where
                    : QStringLiteral("%1 (%2)").arg(QString::fromStdString(m_placeTitle), where));
            ShowPhoto(view.Photo, view.CellNote, view.PhotoNote);
            return Result::Ok();
        }
        m_placeCell = (m_placeCell + 1) % m_placeCells.size();
        m_currentPhoto.clear();
    }
    m_status->setPlainText(QString::fromStdString(m_placeTitle)); // no photo in any of its cells
    return Result::Ok();
}
