// SPDX-License-Identifier: GPL-3.0-or-later
#include "places/CellDatabaseLoad.h"

#include "files/NewFile.h"
#include "files/UserFile.h"
#include "places/CellSchema.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <mutex>
#include <sqlite3.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

constexpr std::string_view kHeader
    = "radio,mcc,net,area,cell,unit,lon,lat,range,samples,changeable,created,updated,averageSignal";
constexpr std::size_t kFields = 14;
constexpr std::size_t kChunk = 1 << 20; // bytes asked from zlib at a time
constexpr std::size_t kLongestLine = 4096; // a longer line is malformed (and skipped)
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

// The fields of one data line that the database keeps, and its place in the file.
struct Row {
    std::uint32_t mcc = 0, mnc = 0, area = 0;
    std::uint64_t cell = 0; // NR cells take 36 bits
    double lon = 0, lat = 0;
    std::int32_t range = 0, samples = 0;
    std::uint32_t line = 0; // the row's place in its batch
    char radio[8] = {}; // the radio type, NUL-padded

    bool SameCell(const Row& o) const
    {
        return mcc == o.mcc && mnc == o.mnc && area == o.area && cell == o.cell;
    }
};

// Key order; of the rows of one cell, the most samples first, then the earlier row.
// Key order, then the most samples first: the order of the runs' rows; ties go to the earlier run.
bool KeyThenSamplesBefore(const Row& a, const Row& b)
{
    if (a.mcc != b.mcc)
        return a.mcc < b.mcc;
    if (a.mnc != b.mnc)
        return a.mnc < b.mnc;
    if (a.area != b.area)
        return a.area < b.area;
    if (a.cell != b.cell)
        return a.cell < b.cell;
    return a.samples > b.samples;
}

bool Before(const Row& a, const Row& b)
{
    if (a.mcc != b.mcc)
        return a.mcc < b.mcc;
    if (a.mnc != b.mnc)
        return a.mnc < b.mnc;
    if (a.area != b.area)
        return a.area < b.area;
    if (a.cell != b.cell)
        return a.cell < b.cell;
    if (a.samples != b.samples)
        return a.samples > b.samples;
    return a.line < b.line;
}

template <typename T> bool Whole(std::string_view field, T& value)
{
    if (field.empty())
        return false;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    return ec == std::errc() && end == field.data() + field.size();
}

bool Degrees(std::string_view field, double limit, double& value)
{
    return Whole(field, value) && std::isfinite(value) && value >= -limit && value <= limit;
}

// An unused numeric field: empty or a whole number.
bool OptionalNumber(std::string_view field)
{
    std::int64_t ignored = 0;
    return field.empty() || Whole(field, ignored);
}

// Splits one line (without its line end) into exactly kFields fields and checks them. A field in
// double quotes (without commas inside) is read without them.
bool ParseRow(const char* begin, const char* end, Row& row)
{
    std::array<std::string_view, kFields> f;
    std::size_t n = 0;
    const char* p = begin;
    for (;;) {
        const char* comma = static_cast<const char*>(std::memchr(p, ',', std::size_t(end - p)));
        const char* stop = comma ? comma : end;
        if (n == kFields)
            return false;
        std::string_view field(p, std::size_t(stop - p));
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
            field = field.substr(1, field.size() - 2);
        f[n++] = field;
        if (!comma)
            break;
        p = comma + 1;
    }
    if (n != kFields)
        return false;
    // The radio type: a short word of letters ("GSM", "UMTS", "LTE", "NR", "CDMA").
    if (f[0].empty() || f[0].size() > 8)
        return false;
    for (const char c : f[0]) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    std::memset(row.radio, 0, sizeof row.radio);
    std::memcpy(row.radio, f[0].data(), f[0].size());
    std::int64_t range = 0, samples = 0;
    constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
    if (!Whole(f[1], row.mcc) || row.mcc > 999 || !Whole(f[2], row.mnc) || !Whole(f[3], row.area)
        || !Whole(f[4], row.cell) || row.cell > std::uint64_t(std::numeric_limits<std::int64_t>::max())
        || !OptionalNumber(f[5]) || !Degrees(f[6], 180, row.lon) || !Degrees(f[7], 90, row.lat)
        || !Whole(f[8], range) || range < 0 || range > kIntMax || !Whole(f[9], samples) || samples < 0
        || samples > kIntMax || !OptionalNumber(f[10]) || !OptionalNumber(f[11]) || !OptionalNumber(f[12])
        || !OptionalNumber(f[13]))
        return false;
    row.range = std::int32_t(range);
    row.samples = std::int32_t(samples);
    return true;
}

// The header line, compared field by field without regard to case or blanks around the fields.
bool IsHeader(std::string_view line)
{
    if (line.substr(0, 3) == "\xEF\xBB\xBF")
        line.remove_prefix(3);
    std::size_t i = 0;
    std::string_view expected = kHeader;
    while (true) {
        const std::size_t comma = line.find(',');
        std::string_view got = line.substr(0, comma);
        while (!got.empty() && (got.front() == ' ' || got.front() == '"'))
            got.remove_prefix(1);
        while (!got.empty() && (got.back() == ' ' || got.back() == '"'))
            got.remove_suffix(1);
        const std::size_t ec = expected.find(',');
        const std::string_view want = expected.substr(0, ec);
        if (got.size() != want.size())
            return false;
        for (std::size_t k = 0; k < got.size(); ++k) {
            const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
            if (lower(got[k]) != lower(want[k]))
                return false;
        }
        ++i;
        if ((comma == std::string_view::npos) != (ec == std::string_view::npos))
            return false;
        if (comma == std::string_view::npos)
            return i == kFields;
        line.remove_prefix(comma + 1);
        expected.remove_prefix(ec + 1);
    }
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
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int dfd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view entry = e->d_name;
        if (entry.size() <= prefix.size() + 5 || entry.substr(0, prefix.size()) != prefix
            || entry.substr(entry.size() - 5) != ".part")
            continue;
        struct stat st { };
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
            && st.st_uid == ::geteuid())
            ::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(dir);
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

// Writes all of `size` bytes at `offset`; 0 or an errno value.
int WriteAll(int fd, const void* data, std::size_t size, off_t offset)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        p += n;
        size -= std::size_t(n);
        offset += n;
    }
    return 0;
}

// Reads all of `size` bytes at `offset`; 0 or an errno value.
int ReadAll(int fd, void* data, std::size_t size, off_t offset)
{
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        p += n;
        size -= std::size_t(n);
        offset += n;
    }
    return 0;
}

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
    OpenedFile input = OpenRegularFile(csvPath);
    if (!input)
        return finish(csvPath + ": " + input.Reason());
    struct stat inputStat { };
    ::fstat(input.Fd.get(), &inputStat);
    const std::uint64_t total = std::uint64_t(inputStat.st_size);
    GzFile gz;
    gz.gz = gzdopen(input.Fd.get(), "rb");
    if (!gz.gz)
        return finish(csvPath + ": out of memory");
    input.Fd.release(); // gzclose closes it
    gzbuffer(gz.gz, 256 * 1024);

    int error = 0;
    bool busy = false;
    const TargetLock lock(databasePath, busy, error);
    if (!lock.Held())
        return finish(databasePath + ": "
            + (busy ? std::string("another load of cell positions into it is under way") : Errno(error)));
    SweepStaleTemporaries(databasePath);
    Temporary temp;
    temp.fd = CreateTempBeside(databasePath, temp.path, error);
    if (!temp.fd)
        return finish(databasePath + ": " + Errno(error));

    Sqlite db;
    if (sqlite3_open_v2(temp.path.c_str(), &db.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        return finish(temp.path + ": " + db.Message());
    const std::string setup
        = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA locking_mode=EXCLUSIVE;"
          "PRAGMA cache_size=-32768; PRAGMA temp_store=FILE;"
          "PRAGMA application_id="
        + std::to_string(cellschema::kApplicationId) + "; PRAGMA user_version="
        + std::to_string(cellschema::kVersion) + ";" + cellschema::kCreateTable + "; BEGIN";
    if (!db.Exec(setup.c_str()))
        return finish(databasePath + ": " + db.Message());
    // Rows go in kRowsPerInsert to a statement (a statement's cursor appends in key order where a
    // statement per row would search the table from its root each time). They come in strict key
    // order, one per cell, so every insert appends.
    Statement insertMany, insertOne;
    const auto prepareInsert = [&](std::size_t rows, Statement& into) {
        std::string sql = "INSERT INTO cells VALUES(?,?,?,?,?,?,?,?,?)";
        for (std::size_t i = 1; i < rows; ++i)
            sql += ",(?,?,?,?,?,?,?,?,?)";
        return sqlite3_prepare_v3(db.db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &into.st, nullptr)
            == SQLITE_OK;
    };
    if (!prepareInsert(kRowsPerInsert, insertMany) || !prepareInsert(1, insertOne))
        return finish(databasePath + ": " + db.Message());

    // Lines are cut from a buffer that holds the unread rest of the last chunk and the next one.
    std::vector<char> buffer(kChunk + kLongestLine + 1);
    std::size_t held = 0; // bytes of an unfinished line at the buffer's start
    bool firstLineRead = false; // the header, or the first data row
    bool skipping = false; // inside a line too long to hold, skipped up to its end
    bool eof = false;
    std::uint64_t expanded = 0; // text bytes out of the (de)compressor so far
    std::string failure;
    // Puts one row per cell of sorted rows into the table, in key order.
    BatchQueue queue;
    const auto write = [&](const std::vector<Row>& rows) -> bool {
        const auto bind = [](sqlite3_stmt* st, int at, const Row& row) {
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
        };
        const auto run = [](sqlite3_stmt* st) {
            const bool done = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
            return done;
        };
        std::array<const Row*, kRowsPerInsert> group {}; // the rows bound to insertMany
        std::size_t bound = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i > 0 && rows[i].SameCell(rows[i - 1]))
                continue; // fewer samples, or later in the file
            bind(insertMany.st, int(bound * 9), rows[i]);
            group[bound] = &rows[i];
            if (++bound == kRowsPerInsert) {
                if (!run(insertMany.st))
                    return false;
                bound = 0;
            }
        }
        for (std::size_t k = 0; k < bound; ++k) { // the rest, one by one
            bind(insertOne.st, 0, *group[k]);
            if (!run(insertOne.st))
                return false;
        }
        return true;
    };
    // The sorted runs of all batches but the last, one row per cell each, in a temporary file
    // beside the database that is unlinked at once (so nothing is left behind on any path).
    Temporary runFile;
    runFile.fd = CreateTempBeside(databasePath, runFile.path, error);
    if (!runFile.fd)
        return finish(databasePath + ": " + Errno(error));
    UniqueFd runReader(::open(runFile.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!runReader)
        return finish(databasePath + ": " + Errno(errno));
    ::unlink(runFile.path.c_str());
    runFile.path.clear();
    std::vector<Run> runs;
    off_t runEnd = 0;
    std::vector<Row> unique; // the writer's: one batch without its repeated cells
    Writer writer(queue, [&](std::vector<Row>& rows) {
        std::sort(rows.begin(), rows.end(), Before);
        unique.clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (i == 0 || !rows[i].SameCell(rows[i - 1]))
                unique.push_back(rows[i]);
        }
        if (const int e = WriteAll(runFile.fd.get(), unique.data(), unique.size() * sizeof(Row), runEnd))
            return databasePath + ": cannot write a temporary file beside it: " + Errno(e);
        Run& run = runs.emplace_back();
        run.offset = runEnd;
        run.left = unique.size();
        runEnd += off_t(unique.size() * sizeof(Row));
        return std::string();
    });
    std::vector<Row> batch = queue.Spare(batchRows);
    // Hands the batch to the writer, which sorts it; false when the writer failed.
    const auto flush = [&]() -> bool {
        if (!queue.Put(std::move(batch))) {
            failure = queue.Error();
            return false;
        }
        batch = queue.Spare(batchRows);
        return true;
    };
    const auto onLine = [&](const char* begin, const char* end) -> bool {
        if (end > begin && end[-1] == '\r')
            --end;
        if (!firstLineRead) {
            // The header, or a data row in the header's column order (the per-country files
            // come without a header line).
            firstLineRead = true;
            const std::string_view first(begin, std::size_t(end - begin));
            if (IsHeader(first))
                return true;
            if (first.substr(0, 3) == "\xEF\xBB\xBF")
                begin += 3;
            Row probe;
            if (!ParseRow(begin, end, probe)) {
                failure = csvPath + ": not a cell database CSV (its first line should be the header \""
                    + std::string(kHeader) + "\" or a row in that column order)";
                return false;
            }
        }
        if (begin == end)
            return true; // a blank line
        Row& row = batch.emplace_back();
        if (!ParseRow(begin, end, row)) {
            batch.pop_back();
            ++r.badLines;
            return true;
        }
        row.line = std::uint32_t(batch.size());
        ++r.rowsLoaded;
        return batch.size() < batchRows || flush();
    };

    while (!eof) {
        const int got = gzread(gz.gz, buffer.data() + held, unsigned(kChunk));
        if (got < 0) {
            int code = 0;
            const char* why = gzerror(gz.gz, &code);
            return finish(csvPath + ": "
                + (code == Z_ERRNO ? Errno(errno) : "damaged compressed data (" + std::string(why) + ")"));
        }
        eof = got == 0;
        expanded += std::uint64_t(got);
        if (expanded > kExpansionCheckedFrom && expanded / kMaxExpansion > std::uint64_t(gzoffset(gz.gz)))
            return finish(csvPath + ": expands more than " + std::to_string(kMaxExpansion)
                + " times, which no cell database CSV does; nothing loaded");
        std::size_t size = held + std::size_t(got);
        if (eof && size > 0 && buffer[size - 1] != '\n')
            buffer[size++] = '\n'; // the last line without its line end
        const char* p = buffer.data();
        const char* const end = buffer.data() + size;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
            if (!nl)
                break;
            if (skipping)
                skipping = false;
            else if (!onLine(p, nl))
                return finish(failure);
            p = nl + 1;
        }
        held = std::size_t(end - p);
        if (held > kLongestLine || (skipping && held > 0)) {
            // A line this long is no data line (or the file is no text at all).
            if (!firstLineRead)
                return finish(csvPath + ": not a cell database CSV (its first line is not the header \""
                    + std::string(kHeader) + "\" nor a row)");
            if (!skipping)
                ++r.badLines;
            skipping = true;
            held = 0;
        } else if (held > 0) {
            std::memmove(buffer.data(), p, held);
        }
        if (progress && !progress(std::uint64_t(gzoffset(gz.gz)), total)) {
            r.cancelled = true;
            return finish("");
        }
    }
    int code = Z_OK;
    gzerror(gz.gz, &code);
    if (code == Z_BUF_ERROR)
        return finish(csvPath + ": the compressed file ends early (an interrupted download?)");
    if (!firstLineRead)
        return finish(csvPath + ": empty file, not a cell database CSV");
    if (r.rowsLoaded == 0)
        return finish(csvPath + ": no cell rows in the file"
            + (r.badLines ? " (" + std::to_string(r.badLines) + " malformed lines)" : std::string()));

    std::sort(batch.begin(), batch.end(), Before);
    if (!writer.Finish())
        return finish(queue.Error());
    std::vector<Row>().swap(unique);
    if (runs.empty()) {
        if (!write(batch))
            return finish(databasePath + ": " + db.Message());
    } else {
        // The last batch is the last run, kept in memory; then the runs are merged.
        Run& last = runs.emplace_back();
        last.rows = std::move(batch);
        const std::size_t perRun = std::max(kMinRunBuffer, kMergeBytes / sizeof(Row) / runs.size());
        const auto refill = [&](Run& run) -> int {
            run.next = 0;
            run.rows.resize(std::min(perRun, run.left));
            if (run.rows.empty())
                return 0;
            const std::size_t bytes = run.rows.size() * sizeof(Row);
            if (const int e = ReadAll(runReader.get(), run.rows.data(), bytes, run.offset))
                return e;
            run.offset += off_t(bytes);
            run.left -= run.rows.size();
            return 0;
        };
        for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
            if (const int e = refill(runs[k]))
                return finish(databasePath + ": cannot read a temporary file beside it: " + Errno(e));
        }
        // A heap of the runs by their next row; of equal rows, the earlier run's comes first.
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
        // The merged rows go into the table by a thread of their own while the next are merged.
        BatchQueue mergedQueue;
        Writer inserter(mergedQueue, [&](std::vector<Row>& rows) {
            if (write(rows))
                return std::string();
            return databasePath + ": " + db.Message();
        });
        std::vector<Row> merged = mergedQueue.Spare(kMergeChunk);
        const auto insertMerged = [&]() -> bool {
            if (!mergedQueue.Put(std::move(merged))) {
                failure = mergedQueue.Error();
                return false;
            }
            merged = mergedQueue.Spare(kMergeChunk);
            if (progress && !progress(total, total)) {
                r.cancelled = true;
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
                if (const int e = refill(run))
                    return finish(databasePath + ": cannot read a temporary file beside it: " + Errno(e));
            }
            if (run.rows.empty())
                heap.pop_back();
            else
                std::push_heap(heap.begin(), heap.end(), after);
            if (merged.size() == kMergeChunk) {
                lastRow = merged.back();
                haveLast = true;
                if (!insertMerged())
                    return finish(failure);
            }
        }
        if (!merged.empty() && !insertMerged())
            return finish(failure);
        if (!inserter.Finish())
            return finish(mergedQueue.Error());
    }
    if (!db.Exec("COMMIT"))
        return finish(databasePath + ": " + db.Message());
    {
        Statement count;
        if (sqlite3_prepare_v2(db.db, "SELECT count(*) FROM cells", -1, &count.st, nullptr) == SQLITE_OK
            && sqlite3_step(count.st) == SQLITE_ROW)
            r.cells = std::uint64_t(sqlite3_column_int64(count.st, 0));
    }
    sqlite3_finalize(insertMany.st);
    insertMany.st = nullptr;
    sqlite3_finalize(insertOne.st);
    insertOne.st = nullptr;
    if (sqlite3_close(db.db) != SQLITE_OK)
        return finish(databasePath + ": " + db.Message());
    db.db = nullptr;

    if (::fsync(temp.fd.get()) != 0)
        return finish(databasePath + ": " + Errno(errno));
    if (::rename(temp.path.c_str(), databasePath.c_str()) != 0)
        return finish(databasePath + ": " + Errno(errno));
    temp.kept = true;
    SyncFolderOf(databasePath);
    return finish("");
}
