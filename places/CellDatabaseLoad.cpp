// SPDX-License-Identifier: GPL-3.0-or-later
#include "places/CellDatabaseLoad.h"

#include "files/Io.h"
#include "files/NewFile.h"
#include "files/UserFile.h"
#include "places/CellCsv.h"
#include "places/CellSchema.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <sqlite3.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::size_t kChunk = 1 << 20; // bytes asked from zlib at a time
// A compressed input that expands more than this many times is no cell export (a real one
// expands about 5 times, even one row repeated 150; deflate reaches about 1000 on zeros):
// checked once this much text has come out.
constexpr std::uint64_t kMaxExpansion = 200;
constexpr std::uint64_t kExpansionCheckedFrom = std::uint64_t(16) << 20;
// Rows are sorted in batches of this many (about 32 MB). A load that fits in one batch goes
// straight into the keyed table. A larger one writes each sorted batch as a run to a temporary
// file beside the database (by a writer thread while the next batch is read; the file is
// unlinked at once), then merges the runs so that every row goes into the table in strict key
// order and each insert appends: the time per row stays the same however large the export (the
// whole world's takes some ninety runs). Memory stays at about three batches while reading and
// one batch plus kMergeBytes of run buffers while merging.
constexpr std::size_t kBatchRows = std::size_t(1) << 19;
constexpr std::size_t kMergeBytes = std::size_t(32) << 20; // read buffers of all runs together
constexpr std::size_t kMinRunBuffer = 1024; // rows read from a run at a time at the least
constexpr std::size_t kMergeChunk = std::size_t(1) << 16; // merged rows inserted at a time
constexpr std::size_t kBatchesAhead = 1; // batches waiting for the writer at most
constexpr std::size_t kRowsPerInsert = 256; // rows of one INSERT statement
constexpr int kColumns = 9; // bound values per row

// A data line and its place in its batch.
struct Row : CellCsvRow {
    std::uint32_t line = 0;
};

// Key order, then the most samples first: the order of the runs' rows; ties go to the earlier run.
bool KeyThenSamplesBefore(const Row& a, const Row& b)
{
    return std::tie(a.mcc, a.mnc, a.area, a.cell, b.samples)
        < std::tie(b.mcc, b.mnc, b.area, b.cell, a.samples);
}

// Key order; of the rows of one cell, the most samples first, then the earlier row.
bool Before(const Row& a, const Row& b)
{
    return std::tie(a.mcc, a.mnc, a.area, a.cell, b.samples, a.line)
        < std::tie(b.mcc, b.mnc, b.area, b.cell, a.samples, b.line);
}

std::string Errno(int error)
{
    return std::strerror(error);
}

struct Sqlite {
    sqlite3* db = nullptr;
    ~Sqlite() { sqlite3_close_v2(db); }
    bool Exec(const char* sql) const { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    std::string Message() const { return db ? sqlite3_errmsg(db) : "out of memory"; }
};

struct Statement {
    sqlite3_stmt* st = nullptr;
    ~Statement() { sqlite3_finalize(st); }
};

struct GzFile {
    gzFile gz = nullptr;
    ~GzFile()
    {
        if (gz)
            gzclose_r(gz);
    }
};

// The folder part of `path`, with its trailing '/' ("" for none), and the last part.
std::pair<std::string, std::string> SplitTarget(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return { "", path };
    return { path.substr(0, slash + 1), path.substr(slash + 1) };
}

// Why `target` may not be replaced by a load, or empty when it may: it must be missing or a
// cell database (a SQLite file whose header carries our application id); anything else, a
// settings.ini or a symbolic link, is left alone.
std::string RefusedTarget(const std::string& target)
{
    UniqueFd fd(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT)
            return "";
        return errno == ELOOP ? "is a symbolic link, which is not replaced" : Errno(errno);
    }
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0)
        return Errno(errno);
    if (!S_ISREG(st.st_mode))
        return "not a regular file";
    // The SQLite header: 16 bytes "SQLite format 3\0", ..., the application id big-endian at 68.
    unsigned char header[72] {};
    const ssize_t got = ::pread(fd.get(), header, sizeof header, 0);
    const auto id = std::uint32_t(header[68]) << 24 | std::uint32_t(header[69]) << 16
        | std::uint32_t(header[70]) << 8 | header[71];
    if (got != ssize_t(sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0
        || id != std::uint32_t(cellschema::kApplicationId))
        return "is not a cell database, so it is not replaced (name a new file or a cell database)";
    return "";
}

// The lock every load into `target` holds from start to end, on ".<name>.lock" beside it:
// while a load holds it, no other load into that target runs, so every temporary file of ours
// found then was left by a killed load. The lock file is removed when the load ends (a killed
// load leaves it, unlocked, for the next to take).
class TargetLock {
public:
    // Takes the lock; Held() is false when another load holds it (`busy`) or the lock file cannot
    // be made (`error`, an errno value).
    TargetLock(const std::string& target, bool& busy, int& error)
    {
        const auto [folder, name] = SplitTarget(target);
        m_path = folder + "." + name + ".lock";
        busy = false;
        for (int attempt = 0; attempt < 10; ++attempt) {
            UniqueFd fd(::open(
                m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
            struct stat st { };
            if (!fd || ::fstat(fd.get(), &st) != 0) {
                error = errno;
                return;
            }
            if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
                error = EPERM;
                return;
            }
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
                busy = errno == EWOULDBLOCK;
                error = errno;
                return;
            }
            // The name must still be the file locked: the load before may have removed it
            // between our open and our lock.
            struct stat now { };
            if (::stat(m_path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
                m_fd = std::move(fd);
                return;
            }
        }
        error = EAGAIN;
    }
    ~TargetLock()
    {
        if (m_fd)
            ::unlink(m_path.c_str()); // still locked: a load that opened it meanwhile tries again
    }
    TargetLock(const TargetLock&) = delete;
    TargetLock& operator=(const TargetLock&) = delete;

    bool Held() const { return bool(m_fd); }

private:
    std::string m_path;
    UniqueFd m_fd;
};

// Removes the temporary files of loads into `target` (".<name>.<letters>.part", ours by owner)
// that a killed load left behind, whatever their age. Called under the target's lock only.
void SweepStaleTemporaries(const std::string& target)
{
    const auto [folderPart, name] = SplitTarget(target);
    const std::string folder = folderPart.empty() ? "." : folderPart;
    const std::string prefix = "." + name + ".";
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return;
    const auto ours = [&](std::string_view entry) {
        return entry.size() > prefix.size() + 5 && entry.substr(0, prefix.size()) == prefix
            && entry.substr(entry.size() - 5) == ".part";
    };
    SweepTemporaryFiles(dir.get(), ours, 0); // under the lock: whatever their age
}

// The temporary file of this load: removed again unless it was renamed into place.
struct Temporary {
    std::string path;
    UniqueFd fd;
    bool kept = false;
    ~Temporary()
    {
        if (!path.empty() && !kept)
            ::unlink(path.c_str());
    }
};

// One sorted run: in the run file (`count` rows from `offset`) or, for the last batch, in memory.
struct Run {
    off_t offset = 0; // of the next rows not yet in `rows`
    std::size_t left = 0; // rows in the file not yet read
    std::vector<Row> rows; // read and not yet merged, from `next`
    std::size_t next = 0;
};

int SyncFolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return errno;
    return ::fsync(dir.get()) == 0 ? 0 : errno;
}

// Sorted batches on their way from the reader to the writer thread, and the emptied vectors on
// their way back.
class BatchQueue {
public:
    // Waits while kBatchesAhead batches wait; false (the batch dropped) once the writer stopped.
    bool Put(std::vector<Row>&& rows)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_ready.size() < kBatchesAhead || m_stopped; });
        if (m_stopped)
            return false;
        m_ready.push_back(std::move(rows));
        m_changed.notify_all();
        return true;
    }
    // An empty vector with room for a batch.
    std::vector<Row> Spare(std::size_t batchRows)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_spare.empty()) {
            std::vector<Row> rows;
            rows.reserve(batchRows);
            return rows;
        }
        std::vector<Row> rows = std::move(m_spare.back());
        m_spare.pop_back();
        return rows;
    }
    // The writer's side: the next batch, or false once the reader is done (or stopped it).
    bool Take(std::vector<Row>& rows)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return !m_ready.empty() || m_done || m_stopped; });
        if (m_stopped || m_ready.empty())
            return false;
        rows = std::move(m_ready.front());
        m_ready.erase(m_ready.begin());
        m_changed.notify_all();
        return true;
    }
    void GiveBack(std::vector<Row>&& rows)
    {
        rows.clear();
        std::lock_guard<std::mutex> hold(m_lock);
        m_spare.push_back(std::move(rows));
    }
    // No more batches: the writer ends once it wrote the waiting ones.
    void Done()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_done = true;
        m_changed.notify_all();
    }
    // Stops both sides; `error` (when not empty) says why.
    void Stop(std::string error)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_error.empty())
            m_error = std::move(error);
        m_stopped = true;
        m_changed.notify_all();
    }
    std::string Error()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_error;
    }
    bool Stopped()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_stopped;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::vector<Row>> m_ready;
    std::vector<std::vector<Row>> m_spare;
    bool m_done = false;
    bool m_stopped = false;
    std::string m_error;
};

// The thread that writes the batches; stopped and joined at the latest when it goes out of
// scope, before the database it writes is closed.
class Writer {
public:
    using Write = std::function<std::string(std::vector<Row>&)>; // empty, or why it failed
    Writer(BatchQueue& queue, Write write)
        : m_queue(queue)
        , m_thread([this, write = std::move(write)] {
            std::vector<Row> rows;
            while (m_queue.Take(rows)) {
                std::string error = write(rows);
                m_queue.GiveBack(std::move(rows));
                if (!error.empty()) {
                    m_queue.Stop(std::move(error));
                    return;
                }
            }
        })
    {
    }
    ~Writer()
    {
        if (m_thread.joinable()) {
            m_queue.Stop("");
            m_thread.join();
        }
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // Waits until every batch is written; false when the writer failed.
    bool Finish()
    {
        m_queue.Done();
        m_thread.join();
        return !m_queue.Stopped();
    }

private:
    BatchQueue& m_queue;
    std::thread m_thread;
};

// The batch writer's end: the keyed table of the new database, filled with sorted rows.
class CellTable {
public:
    // Opens the new database at `path` and starts its table; empty, or why not (naming `target`,
    // the database it is to replace).
    std::string Open(const std::string& path, const std::string& target)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
            != SQLITE_OK)
            return path + ": " + m_db.Message();
        const std::string setup
            = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;"
              "PRAGMA cache_size=-32768; PRAGMA temp_store=FILE;"
              "PRAGMA application_id="
            + std::to_string(cellschema::kApplicationId) + "; PRAGMA user_version="
            + std::to_string(cellschema::kVersion) + ";" + cellschema::kCreateTable + "; BEGIN";
        if (!m_db.Exec(setup.c_str()) || !Prepare(kRowsPerInsert, m_insertMany) || !Prepare(1, m_insertOne))
            return target + ": " + m_db.Message();
        return "";
    }

    // Puts one row per cell of sorted rows into the table (the first row of each cell), in key
    // order. False when SQLite failed (Message says why).
    bool Insert(const std::vector<Row>& rows)
    {
        std::array<const Row*, kRowsPerInsert> group {};
        std::size_t grouped = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0 && rows[i].SameCell(rows[i - 1]))
                continue; // fewer samples, or later in the file
            group[grouped] = &rows[i];
            if (++grouped == kRowsPerInsert) {
                if (!InsertGroup(m_insertMany.st, group.data(), grouped))
                    return false;
                grouped = 0;
            }
        }
        for (std::size_t k = 0; k < grouped; ++k) { // the rest, one by one
            if (!InsertGroup(m_insertOne.st, &group[k], 1))
                return false;
        }
        return true;
    }

    std::string Message() const { return m_db.Message(); }

    // Commits the table, counts its cells and closes the database; empty, or why not.
    std::string Finish(const std::string& target, std::uint64_t& cells)
    {
        if (!m_db.Exec("COMMIT"))
            return target + ": " + m_db.Message();
        {
            Statement count;
            if (sqlite3_prepare_v2(m_db.db, "SELECT count(*) FROM cells", -1, &count.st, nullptr) == SQLITE_OK
                && sqlite3_step(count.st) == SQLITE_ROW)
                cells = std::uint64_t(sqlite3_column_int64(count.st, 0));
        }
        sqlite3_finalize(m_insertMany.st);
        m_insertMany.st = nullptr;
        sqlite3_finalize(m_insertOne.st);
        m_insertOne.st = nullptr;
        if (sqlite3_close(m_db.db) != SQLITE_OK)
            return target + ": " + m_db.Message();
        m_db.db = nullptr;
        return "";
    }

private:
    // Rows go in kRowsPerInsert to a statement (a statement's cursor appends in key order where a
    // statement per row would search the table from its root each time).
    bool Prepare(std::size_t rows, Statement& into)
    {
        std::string sql = "INSERT INTO cells VALUES(?,?,?,?,?,?,?,?,?)";
        for (std::size_t i = 1; i < rows; ++i)
            sql += ",(?,?,?,?,?,?,?,?,?)";
        return sqlite3_prepare_v3(m_db.db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &into.st, nullptr)
            == SQLITE_OK;
    }

    // Binds `count` rows to `st`, a statement made for that many, and runs it.
    static bool InsertGroup(sqlite3_stmt* st, const Row* const* rows, std::size_t count)
    {
        for (std::size_t k = 0; k < count; ++k) {
            const Row& row = *rows[k];
            const int at = int(k) * kColumns;
            sqlite3_bind_int64(st, at + 1, row.mcc);
            sqlite3_bind_int64(st, at + 2, row.mnc);
            sqlite3_bind_int64(st, at + 3, row.area);
            sqlite3_bind_int64(st, at + 4, sqlite3_int64(row.cell));
            sqlite3_bind_text(
                st, at + 5, row.radio, int(strnlen(row.radio, sizeof row.radio)), SQLITE_STATIC);
            sqlite3_bind_double(st, at + 6, row.lat);
            sqlite3_bind_double(st, at + 7, row.lon);
            sqlite3_bind_int64(st, at + 8, row.range);
            sqlite3_bind_int64(st, at + 9, row.samples);
        }
        const bool done = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
        return done;
    }

    Sqlite m_db; // declared first: closed after the statements are finalized
    Statement m_insertMany, m_insertOne;
};

// The sorted runs of all batches but the last, one row per cell each, in a temporary file beside
// the database that is unlinked at once (so nothing is left behind on any path).
class RunFile {
public:
    // Makes the file beside `target`; 0 or an errno value.
    int Create(const std::string& target)
    {
        int error = 0;
        m_file.fd = CreateTempBeside(target, m_file.path, error);
        if (!m_file.fd)
            return error;
        m_reader.reset(::open(m_file.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!m_reader)
            return errno;
        ::unlink(m_file.path.c_str());
        m_file.path.clear();
        return 0;
    }

    // Sorts a batch and writes it as a run, one row per cell; 0 or an errno value.
    int Append(std::vector<Row>& rows)
    {
        std::sort(rows.begin(), rows.end(), Before);
        m_unique.clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i == 0 || !rows[i].SameCell(rows[i - 1]))
                m_unique.push_back(rows[i]);
        }
        if (const int e = WriteAllAt(m_file.fd.get(), m_unique.data(), m_unique.size() * sizeof(Row), m_end))
            return e;
        Run& run = m_runs.emplace_back();
        run.offset = m_end;
        run.left = m_unique.size();
        m_end += off_t(m_unique.size() * sizeof(Row));
        return 0;
    }

    // The writer is done: its buffer is given back.
    void Written() { std::vector<Row>().swap(m_unique); }

    // Reads the next rows of `run`, at most `rows` (none once it is used up); 0 or an errno value.
    int Refill(Run& run, std::size_t rows) const
    {
        run.next = 0;
        run.rows.resize(std::min(rows, run.left));
        if (run.rows.empty())
            return 0;
        const std::size_t bytes = run.rows.size() * sizeof(Row);
        const ssize_t got = ReadFullAt(m_reader.get(), run.rows.data(), bytes, run.offset);
        if (got < 0)
            return errno;
        if (std::size_t(got) != bytes)
            return EIO;
        run.offset += off_t(bytes);
        run.left -= run.rows.size();
        return 0;
    }

    std::vector<Run>& Runs() { return m_runs; }

private:
    Temporary m_file;
    UniqueFd m_reader;
    off_t m_end = 0;
    std::vector<Row> m_unique; // the writer's: one batch without its repeated cells
    std::vector<Run> m_runs;
};

// Merges the runs of `file` and `last` (the last batch, sorted, kept in memory) into the table:
// a heap of the runs by their next row; of rows of one cell, the most samples win, the earlier
// run's on a tie. The merged rows go into the table by a thread of their own while the next are
// merged. Empty when done or `cancelled`, else why not.
std::string MergeRuns(RunFile& file, std::vector<Row>&& last, CellTable& table, const std::string& target,
    const CellLoadProgress& progress, std::uint64_t total, bool& cancelled)
{
    std::vector<Run>& runs = file.Runs();
    runs.emplace_back().rows = std::move(last);
    const std::size_t perRun = std::max(kMinRunBuffer, kMergeBytes / sizeof(Row) / runs.size());
    const auto readFailed
        = [&](int e) { return target + ": cannot read a temporary file beside it: " + Errno(e); };
    for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
        if (const int e = file.Refill(runs[k], perRun))
            return readFailed(e);
    }
    const auto after = [&](std::size_t a, std::size_t b) {
        const Row& x = runs[a].rows[runs[a].next];
        const Row& y = runs[b].rows[runs[b].next];
        if (KeyThenSamplesBefore(x, y))
            return false;
        if (KeyThenSamplesBefore(y, x))
            return true;
        return a > b;
    };
    std::vector<std::size_t> heap;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (!runs[k].rows.empty())
            heap.push_back(k);
    }
    std::make_heap(heap.begin(), heap.end(), after);
    BatchQueue queue;
    Writer inserter(queue, [&](std::vector<Row>& rows) {
        if (table.Insert(rows))
            return std::string();
        return target + ": " + table.Message();
    });
    std::vector<Row> merged = queue.Spare(kMergeChunk);
    std::string failure;
    const auto insertMerged = [&]() -> bool {
        if (!queue.Put(std::move(merged))) {
            failure = queue.Error();
            return false;
        }
        merged = queue.Spare(kMergeChunk);
        if (progress && !progress(total, total)) {
            cancelled = true;
            return false;
        }
        return true;
    };
    Row lastRow; // the last row inserted before `merged`
    bool haveLast = false;
    while (!heap.empty()) {
        std::pop_heap(heap.begin(), heap.end(), after);
        Run& run = runs[heap.back()];
        const Row& row = run.rows[run.next];
        if (merged.empty() ? !(haveLast && row.SameCell(lastRow)) : !row.SameCell(merged.back()))
            merged.push_back(row);
        if (++run.next == run.rows.size()) {
            if (const int e = file.Refill(run, perRun))
                return readFailed(e);
        }
        if (run.rows.empty())
            heap.pop_back();
        else
            std::push_heap(heap.begin(), heap.end(), after);
        if (merged.size() == kMergeChunk) {
            lastRow = merged.back();
            haveLast = true;
            if (!insertMerged())
                return failure;
        }
    }
    if (!merged.empty() && !insertMerged())
        return failure;
    if (!inserter.Finish())
        return queue.Error();
    return "";
}

// Where the rows read go: `batch`, handed on by `flush` once it holds `batchRows`.
struct RowSink {
    std::vector<Row>& batch;
    std::size_t batchRows;
    std::function<std::string()> flush; // empty, or why the rows could not go on
};

// Reads the lines of the open input into `sink`, counting them in `r`. Lines are cut from a
// buffer that holds the unread rest of the last chunk and the next one; a line too long for it is
// skipped up to its end. Empty when every line was read or `r.cancelled`, else why not.
std::string ReadRows(gzFile gz, const std::string& csvPath, std::uint64_t total,
    const CellLoadProgress& progress, RowSink& sink, CellLoadResult& r)
{
    std::vector<char> buffer(kChunk + kCellCsvLongestLine + 1);
    std::size_t held = 0; // bytes of an unfinished line at the buffer's start
    bool skipping = false; // inside a line too long to hold, skipped up to its end
    bool eof = false;
    std::uint64_t expanded = 0; // text bytes out of the (de)compressor so far
    CellCsvLines lines;
    const std::string header = "\"" + std::string(kCellCsvHeader) + "\"";
    while (!eof) {
        const int got = gzread(gz, buffer.data() + held, unsigned(kChunk));
        if (got < 0) {
            int code = 0;
            const char* why = gzerror(gz, &code);
            return csvPath + ": "
                + (code == Z_ERRNO ? Errno(errno) : "damaged compressed data (" + std::string(why) + ")");
        }
        eof = got == 0;
        expanded += std::uint64_t(got);
        if (expanded > kExpansionCheckedFrom && expanded / kMaxExpansion > std::uint64_t(gzoffset(gz)))
            return csvPath + ": expands more than " + std::to_string(kMaxExpansion)
                + " times, which no cell database CSV does; nothing loaded";
        std::size_t size = held + std::size_t(got);
        if (eof && size > 0 && buffer[size - 1] != '\n')
            buffer[size++] = '\n'; // the last line without its line end
        const char* p = buffer.data();
        const char* const end = buffer.data() + size;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!nl)
                break;
            const std::string_view line(p, std::size_t(nl - p));
            p = nl + 1;
            if (skipping) {
                skipping = false;
                continue;
            }
            Row& row = sink.batch.emplace_back();
            switch (lines.Take(line, row)) {
            case CellCsvLines::Kind::Row:
                row.line = std::uint32_t(sink.batch.size());
                ++r.rowsLoaded;
                if (sink.batch.size() == sink.batchRows) {
                    if (std::string failure = sink.flush(); !failure.empty())
                        return failure;
                }
                continue;
            case CellCsvLines::Kind::Bad:
                ++r.badLines;
                break;
            case CellCsvLines::Kind::NotCsv:
                return csvPath + ": not a cell database CSV (its first line should be the header " + header
                    + " or a row in that column order)";
            case CellCsvLines::Kind::Header:
            case CellCsvLines::Kind::Blank:
                break;
            }
            sink.batch.pop_back();
        }
        held = std::size_t(end - p);
        if (held > kCellCsvLongestLine || (skipping && held > 0)) {
            // A line this long is no data line (or the file is no text at all).
            if (!skipping && lines.TooLong() == CellCsvLines::Kind::NotCsv)
                return csvPath + ": not a cell database CSV (its first line is not the header " + header
                    + " nor a row)";
            if (!skipping)
                ++r.badLines;
            skipping = true;
            held = 0;
        } else if (held > 0) {
            std::memmove(buffer.data(), p, held);
        }
        if (progress && !progress(std::uint64_t(gzoffset(gz)), total)) {
            r.cancelled = true;
            return "";
        }
    }
    int code = Z_OK;
    gzerror(gz, &code);
    if (code == Z_BUF_ERROR)
        return csvPath + ": the compressed file ends early (an interrupted download?)";
    if (!lines.Started())
        return csvPath + ": empty file, not a cell database CSV";
    if (r.rowsLoaded == 0)
        return csvPath + ": no cell rows in the file"
            + (r.badLines ? " (" + std::to_string(r.badLines) + " malformed lines)" : std::string());
    return "";
}

// Opens the export at `csvPath`, plain or gzip-compressed, and its size on disk; empty, or why not.
std::string OpenInput(const std::string& csvPath, GzFile& gz, std::uint64_t& total)
{
    OpenedFile input = OpenRegularFile(csvPath);
    if (!input)
        return csvPath + ": " + input.Reason();
    struct stat inputStat { };
    ::fstat(input.Fd.get(), &inputStat);
    total = std::uint64_t(inputStat.st_size);
    gz.gz = gzdopen(input.Fd.get(), "rb");
    if (!gz.gz)
        return csvPath + ": out of memory";
    input.Fd.release(); // gzclose closes it
    gzbuffer(gz.gz, 256 * 1024);
    return "";
}

// The atomic file step: the new database is made in a temporary file beside the target, under
// the target's lock, and takes the target's name only once it is complete and synced.
class DatabaseReplacement {
public:
    // Takes the lock, removes what killed loads left and makes the temporary file; empty, or why not.
    std::string Begin(const std::string& target)
    {
        m_target = target;
        int error = 0;
        bool busy = false;
        if (!m_lock.emplace(target, busy, error).Held())
            return target + ": "
                + (busy ? std::string("another load of cell positions into it is under way") : Errno(error));
        SweepStaleTemporaries(target);
        m_temp.fd = CreateTempBeside(target, m_temp.path, error);
        if (!m_temp.fd)
            return target + ": " + Errno(error);
        return "";
    }

    const std::string& Path() const { return m_temp.path; }

    // Syncs the finished file (closed by its writer) and renames it over the target; empty, or why not.
    std::string Commit()
    {
        if (::fsync(m_temp.fd.get()) != 0)
            return m_target + ": " + Errno(errno);
        if (::rename(m_temp.path.c_str(), m_target.c_str()) != 0)
            return m_target + ": " + Errno(errno);
        m_temp.kept = true;
        SyncFolderOf(m_target);
        return "";
    }

private:
    std::string m_target;
    std::optional<TargetLock> m_lock;
    Temporary m_temp; // removed before the lock is let go
};

} // namespace

CellLoadResult LoadCellDatabase(const std::string& csvPath, const std::string& databasePath,
    const CellLoadProgress& progress, std::size_t batchRows)
{
    if (batchRows == 0)
        batchRows = kBatchRows;
    const auto started = std::chrono::steady_clock::now();
    CellLoadResult r;
    const auto finish = [&](std::string error) {
        r.error = std::move(error);
        r.ok = r.error.empty() && !r.cancelled;
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return r;
    };

    if (const std::string refused = RefusedTarget(databasePath); !refused.empty())
        return finish(databasePath + ": " + refused);
    GzFile gz;
    std::uint64_t total = 0;
    if (std::string error = OpenInput(csvPath, gz, total); !error.empty())
        return finish(std::move(error));
    DatabaseReplacement replacement;
    if (std::string error = replacement.Begin(databasePath); !error.empty())
        return finish(std::move(error));
    CellTable table;
    if (std::string error = table.Open(replacement.Path(), databasePath); !error.empty())
        return finish(std::move(error));
    RunFile runFile;
    if (const int e = runFile.Create(databasePath))
        return finish(databasePath + ": " + Errno(e));

    // Full batches go to a writer thread, which sorts each and writes it as a run.
    BatchQueue queue;
    Writer writer(queue, [&](std::vector<Row>& rows) {
        if (const int e = runFile.Append(rows))
            return databasePath + ": cannot write a temporary file beside it: " + Errno(e);
        return std::string();
    });
    std::vector<Row> batch = queue.Spare(batchRows);
    RowSink sink { batch, batchRows, [&]() -> std::string {
                      if (!queue.Put(std::move(batch)))
                          return queue.Error();
                      batch = queue.Spare(batchRows);
                      return "";
                  } };
    if (std::string error = ReadRows(gz.gz, csvPath, total, progress, sink, r); !error.empty() || r.cancelled)
        return finish(std::move(error));

    std::sort(batch.begin(), batch.end(), Before);
    if (!writer.Finish())
        return finish(queue.Error());
    runFile.Written();
    if (runFile.Runs().empty()) {
        if (!table.Insert(batch))
            return finish(databasePath + ": " + table.Message());
    } else if (std::string error
               = MergeRuns(runFile, std::move(batch), table, databasePath, progress, total, r.cancelled);
               !error.empty() || r.cancelled) {
        return finish(std::move(error));
    }
    if (std::string error = table.Finish(databasePath, r.cells); !error.empty())
        return finish(std::move(error));
    return finish(replacement.Commit());
}
