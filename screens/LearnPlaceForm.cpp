// SPDX-License-Identifier: GPL-3.0-or-later
#include "screens/LearnPlaceForm.h"

#include "places/PlaceBook.h"
#include "screens/Dialogs.h"
#include "screens/FormLayout.h"
#include "screens/Guarded.h"
#include "store/StoreError.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace {
constexpr int kResultDone = 1;
constexpr int kResultCancel = 2;
} // namespace

// The seconds value is raised to at least 1, so the progress range and the end test are never
// zero. The clock starts in the constructor, not when exec() is called.
LearnPlaceForm::LearnPlaceForm(const std::string& storeFolder, const std::string& name, CellQuery query,
    int seconds, int intervalMs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    , m_storeFolder(storeFolder)
    , m_name(name)
    , m_query(std::move(query))
    , m_seconds(std::max(seconds, 1))
    , m_learner(std::make_unique<PlaceLearner>())
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("LearnPlaceForm"));
    setWindowTitle(tr("Learn this place"));
    ScaleWithWindow(this, 232, 102);

    m_status = new QLabel(
        tr("Stay here: learning the cells of \"%1\" ...").arg(QString::fromStdString(name)), this);
    Place(m_status, "LearnLabel", 8, 8, 216, 22);
    m_status->setWordWrap(true);
    m_progress = new QProgressBar(this);
    Place(m_progress, "LearnProgress", 8, 36, 216, 22);
    m_progress->setRange(0, m_seconds);
    m_progress->setValue(0);
    m_progress->setAccessibleName(tr("Time learned"));
    m_cancel = new QPushButton(tr("Cancel"), this);
    Place(m_cancel, "CancelButton", 84, 72, 64, 22);
    m_cancel->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &LearnPlaceForm::reject);

    // The interval is kept at 1 ms or more, because a 0 ms timer would fire on every pass of the
    // event loop.
    m_timer->setInterval(std::max(intervalMs, 1));
    connect(m_timer, &QTimer::timeout, this, &LearnPlaceForm::Ask);
    m_clock.start();
    m_timer->start();
    // The first look is made as soon as the event loop runs. With the default 10000 ms interval,
    // it would otherwise come 10 seconds late.
    QTimer::singleShot(0, this, &LearnPlaceForm::Ask);
}

LearnPlaceForm::~LearnPlaceForm()
{
    // A query under way ends by itself (the radio layers time out); its answer is dropped.
    if (m_asking) {
        // A running QThread must not be deleted. The finished handler is tied to this form, so it
        // is dropped and never touches it.
        m_asking->wait();
        delete m_asking;
    }
}

void LearnPlaceForm::Ask()
{
    if (m_done)
        return;
    const qint64 elapsed = m_clock.elapsed();
    // Progress is shown in whole seconds and capped at the end: 12500 ms shows 12.
    m_progress->setValue(int(std::min<qint64>(elapsed / 1000, m_seconds)));
    if (elapsed >= qint64(m_seconds) * 1000) {
        // If a query is still running when time is up, Answered finishes the form after recording
        // that last answer.
        if (!m_asking)
            Finish();
        return; // else the query under way finishes it
    }
    if (m_asking)
        return; // the previous query is still under way: no second one beside it
    // The thread and the finished handler share the answer through this pointer. The thread runs
    // on its own copy of the query.
    auto answer = std::make_shared<CellSighting>();
    m_asking = QThread::create([query = m_query, answer] { *answer = query(); });
    connect(m_asking, &QThread::finished, this, [this, answer] {
        // The finished signal is received on the form's thread. deleteLater is used because the
        // thread object is still emitting that signal.
        m_asking->deleteLater();
        m_asking = nullptr;
        Answered(*answer);
    });
    m_asking->start();
}

void LearnPlaceForm::Answered(const CellSighting& seen)
{
    // An answer that arrives after Finish or Cancel is dropped.
    if (m_done)
        return;
    // Each sighting is stamped in seconds since the start: 65300 ms gives 65.3.
    m_learner->Observe(seen.Cell, m_clock.elapsed() / 1000.0, seen.Neighbours);
    if (m_clock.elapsed() >= qint64(m_seconds) * 1000)
        Finish();
}

void LearnPlaceForm::Finish()
{
    // Set first, so that a late timer tick or answer does nothing.
    m_done = true;
    m_timer->stop();
    m_progress->setValue(m_seconds);
    const QString name = QString::fromStdString(m_name);
    const std::vector<std::string> learned = m_learner->Learned();
    if (learned.empty()) {
        ShowMessage(tr("No cell stayed long enough to be learned: nothing was added to \"%1\".").arg(name));
        done(kResultDone);
        return;
    }
    // If adding the cells throws, Added() stays empty and the error is shown. The dialog still
    // ends with result 1.
    Guarded([&] {
        AddPlaceCells(m_storeFolder, m_name, learned);
        m_added = learned;
        QStringList cells;
        for (const std::string& cell : learned)
            cells << QString::fromStdString(cell);
        ShowMessage(tr("Cells learned for \"%1\": %2").arg(name, cells.join(", ")));
    });
    done(kResultDone);
}

void LearnPlaceForm::reject()
{
    if (m_done)
        return;
    // A query that is still running is left to end by itself. The destructor waits for it, and its
    // answer is ignored.
    m_done = true;
    m_timer->stop();
    done(kResultCancel);
}
