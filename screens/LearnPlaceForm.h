// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// LearnPlaceForm: "Learn this place". While the user stays, it asks for the serving cell now and
// then, with the neighbouring cells the modem reports (each query in the background, so the screen keeps
// painting and Cancel answers at once), shows how far it is with a progress bar, and at the end adds the
// cells that stayed long enough (PlaceLearner's rule) to the place in places.ini beside the store, and tells
// what it learned. Cancel ends it and adds nothing. exec() gives 1 when it ran to the end, 2 when it was
// cancelled.
#include <QDialog>
#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class PlaceLearner;
class QLabel;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;

class LearnPlaceForm : public QDialog {
    Q_OBJECT
public:
    // One look at the radio: the serving cell ("MCC-MNC-LAC-CID"; a no-cell answer otherwise)
    // and the neighbouring cells the modem reported with it. A bare cell converts to one.
    struct CellSighting {
        CellSighting(std::string cell = {}, std::vector<std::string> neighbours = {})
            : Cell(std::move(cell))
            , Neighbours(std::move(neighbours))
        {
        }
        std::string Cell;
        std::vector<std::string> Neighbours;
    };
    // A look at the radio, asked off the screen's thread.
    using CellQuery = std::function<CellSighting()>;

    // Learns the place `name` of the store in `storeFolder` (ending in '/') for `seconds`, asking
    // `query` every `intervalMs` milliseconds.
    LearnPlaceForm(const std::string& storeFolder, const std::string& name, CellQuery query,
        int seconds = 300, int intervalMs = 10000, QWidget* parent = nullptr);
    ~LearnPlaceForm() override;

    // The cells added to the place at the end; empty before then, or when none stayed long enough.
    const std::vector<std::string>& Added() const { return m_added; }

    void reject() override;

private:
    void Ask();
    void Answered(const CellSighting& seen);
    void Finish();

    std::string m_storeFolder;
    std::string m_name;
    CellQuery m_query;
    int m_seconds;
    std::unique_ptr<PlaceLearner> m_learner;
    std::vector<std::string> m_added;
    QElapsedTimer m_clock;
    QTimer* m_timer;
    QThread* m_asking = nullptr;
    bool m_done = false;
    QLabel* m_status;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
};
