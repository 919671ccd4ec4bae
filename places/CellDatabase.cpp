// SPDX-License-Identifier: GPL-3.0-or-later
#include "places/CellDatabase.h"

#include "cell/CellId.h"
#include "places/CellSchema.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <sys/stat.h>

std::optional<CellKey> ParseCellKey(std::string_view text)
{
    // Leading spaces and tabs are skipped; at the end, newlines and CRs are skipped as well. A
    // line read with its end, such as "222-1-100-5\r\n", therefore still parses.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty()
        && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    const std::optional<CellIdNumbers> key = ParseCellId(text, CellIdSyntax::LeadingZeros);
    if (!key)
        return std::nullopt;
    return CellKey { key->Mcc, key->Mnc, key->Area, key->Cell };
}

struct CellDatabase::Impl {
    sqlite3* db = nullptr;
    sqlite3_stmt* find = nullptr;
    // The connection is opened with SQLITE_OPEN_NOMUTEX, so this mutex is what serialises the one
    // prepared statement across threads.
    mutable std::mutex lock; // the statement is shared by every Find
    ~Impl()
    {
        // Finalized before the close, because sqlite3_close refuses with SQLITE_BUSY while
        // statements remain. Both calls accept null.
        sqlite3_finalize(find);
        sqlite3_close(db);
    }
};

CellDatabase::CellDatabase(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}
CellDatabase::~CellDatabase() = default;

namespace {
// One integer a PRAGMA returns; nullopt when the statement fails.
std::optional<sqlite3_int64> PragmaValue(sqlite3* db, const char* sql)
{
    sqlite3_stmt* st = nullptr;
    // A failed prepare leaves `st` null, and finalizing null does nothing.
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return std::nullopt;
    }
    std::optional<sqlite3_int64> value;
    // A statement that yields no row also gives nullopt.
    if (sqlite3_step(st) == SQLITE_ROW)
        value = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return value;
}
} // namespace

std::unique_ptr<CellDatabase> CellDatabase::Open(const std::string& path, std::string& error)
{
    error.clear();
    struct stat st { };
    // Checked first so that a missing path or a non-regular file gets its own message, carrying
    // strerror's text.
    if (::stat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    // No create flag, so a missing file is never created. NOMUTEX leaves locking to Impl::lock.
    if (sqlite3_open_v2(path.c_str(), &impl->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        // sqlite3_open_v2 may return a handle even on failure. ~Impl closes it when `impl` goes
        // out of scope here.
        error = path + ": " + (impl->db ? sqlite3_errmsg(impl->db) : "cannot be opened");
        return nullptr;
    }
    // The file is never changed in place (a load renames a new one over it): the shared lock is
    // kept from the first read on instead of being taken and dropped for every lookup.
    sqlite3_exec(impl->db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    // The first real read of the file: a file that is not SQLite shows up here as SQLITE_NOTADB.
    const auto id = PragmaValue(impl->db, "PRAGMA application_id");
    if (!id) {
        const int code = sqlite3_errcode(impl->db);
        error = path + ": "
            + (code == SQLITE_NOTADB ? std::string("not a cell database") : sqlite3_errmsg(impl->db));
        return nullptr;
    }
    // A valid SQLite file from another program fails here.
    if (*id != cellschema::kApplicationId) {
        error = path + ": not a cell database";
        return nullptr;
    }
    const auto version = PragmaValue(impl->db, "PRAGMA user_version");
    // A missing version is treated the same as a wrong one.
    if (!version || *version != cellschema::kVersion) {
        error = path + ": a cell database of another version; load the cell positions again";
        return nullptr;
    }
    // Prepared once and kept for every Find. It fails when the cells table or one of these columns
    // is missing, which is reported as "not a cell database".
    if (sqlite3_prepare_v3(impl->db,
            "SELECT lat, lon, range, samples, radio FROM cells WHERE mcc = ? AND mnc = ? AND area = ? AND "
            "cell = ?",
            -1, SQLITE_PREPARE_PERSISTENT, &impl->find, nullptr)
        != SQLITE_OK) {
        error = path + ": not a cell database (" + sqlite3_errmsg(impl->db) + ")";
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<CellDatabase>(new CellDatabase(std::move(impl)));
}

std::optional<CellPosition> CellDatabase::Find(std::string_view cellId) const
{
    // A malformed key gives nullopt, just as a missing cell does.
    const std::optional<CellKey> key = ParseCellKey(cellId);
    if (!key)
        return std::nullopt;
    return Find(*key);
}

std::optional<CellPosition> CellDatabase::Find(const CellKey& key) const
{
    const std::lock_guard<std::mutex> hold(impl_->lock);
    sqlite3_stmt* st = impl_->find;
    // Reset both before binding and after reading, so the statement is never left mid-row between
    // calls.
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, key.mcc);
    sqlite3_bind_int64(st, 2, key.mnc);
    sqlite3_bind_int64(st, 3, key.area);
    sqlite3_bind_int64(st, 4, key.cell);
    std::optional<CellPosition> found;
    if (sqlite3_step(st) == SQLITE_ROW) {
        CellPosition p;
        p.latitude = sqlite3_column_double(st, 0);
        p.longitude = sqlite3_column_double(st, 1);
        p.rangeMeters = int(sqlite3_column_int64(st, 2));
        p.samples = int(sqlite3_column_int64(st, 3));
        // A NULL radio leaves p.radio empty. The text pointer is valid only until the reset below,
        // so it is copied into the string first.
        if (const auto* radio = sqlite3_column_text(st, 4))
            p.radio = reinterpret_cast<const char*>(radio);
        found = p;
    }
    sqlite3_reset(st);
    return found;
}
