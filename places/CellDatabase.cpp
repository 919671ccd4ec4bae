#include "places/CellDatabase.h"

struct CellDatabase::Impl { };

CellDatabase::CellDatabase(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}
CellDatabase::~CellDatabase() = default;

std::unique_ptr<CellDatabase> CellDatabase::Open(const std::string& path, std::string& error)
{
    error = path + ": no cell database";
    return nullptr;
}

std::optional<CellPosition> CellDatabase::Find(std::string_view) const
{
    return std::nullopt;
}
