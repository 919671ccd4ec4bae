// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SlideShowForm: watches the serving cell every 5 s once Play is pressed and cycles the
// photos recorded for it, with the cell note and the photo note in the status box. Opened for
// a place (ShowPhotosOf), it cycles the photos of the place's cells instead, without the radio.
#include "files/Result.h"
#include "media/PreviewDecoder.h"
#include "screens/ImageButton.h"

#include <QDialog>
#include <string>
#include <vector>

class PreviewBox;
class QPlainTextEdit;
class QTimer;

class SlideShowForm : public QDialog {
    Q_OBJECT
public:
    // Built hidden, with the timer off, an empty status box and a blank preview.
    explicit SlideShowForm(QWidget* parent = nullptr);

    // Play: starts the timer, forgets the last cell and photo, ticks once, shows the start text.
    void Play();
    // Pause: stops the timer; what is on show stays.
    void Pause();
    // One look at the serving cell (the timer's tick); while a place is on show, its next photo.
    void Tick();
    // Shows the photos of `cells` (a place's, or a single cell's) one per tick under `title`,
    // cell after cell in the order given and each cell's photos in file order, endlessly; the
    // timer runs and the radio is not asked. Play goes back to following the serving cell.
    void ShowPhotosOf(const std::string& title, std::vector<std::string> cells);

    // The place on show, empty while the show follows the serving cell.
    const std::string& PlaceTitle() const { return m_placeTitle; }
    QTimer* SlideTimer() const { return m_timer; }
    const std::string& LastCell() const { return m_lastCell; }
    const std::string& CurrentPhoto() const { return m_currentPhoto; }

private:
    // The Pause button's face on mouse-down: pressed while the show runs.
    void ShowPausePressed();

    void ShowPhoto(const std::string& path, const std::string& cellNote, const std::string& photoNote);
    void StepInCell(const std::string& cell, bool newCell);
    Result StepInPlace();

    ImageList m_faces;
    QTimer* m_timer;
    PreviewBox* m_preview;
    ImageButton* m_play;
    ImageButton* m_pause;
    QPlainTextEdit* m_status;
    std::string m_lastCell;
    std::string m_currentPhoto;
    std::string m_placeTitle;
    std::vector<std::string> m_placeCells;
    size_t m_placeCell = 0; // the index in m_placeCells of the cell of m_currentPhoto
    PreviewDecoder m_decoder;
};
