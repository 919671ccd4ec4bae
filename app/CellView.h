#pragma once
// What the store says about one cell, as the CellID action shows it.
#include <string>

struct CellView {
    std::string CellNote;  // "memo", empty when none
    std::string PhotoKey;  // the first live photo in file order; empty when none
    std::string Photo;     // its full path; empty when none
    std::string PhotoNote; // its "t_" note
};

// Reads `cell` from the store at `storePath`: the first live photo (NextPhotoKey, which drops
// dead entries from the file on the way), then through a TIniFile of its own the cell note,
// the photo's path and its note. Throws IniError when the store cannot be read or rewritten.
CellView ReadCellView(const std::string& storePath, const std::string& cell);
