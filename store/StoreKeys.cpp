// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/StoreKeys.h"

std::string PhotoNoteKey(std::string_view photoKey)
{
    return "t_" + std::string(photoKey);
}

// Only the first byte decides, compared case-sensitively: "memo" is a cell note, while "Memo"
// counts as a photo key.
KeyKind ClassifyKey(std::string_view key)
{
    if (key.empty())
        return KeyKind::Empty;
    if (key[0] == 't')
        return KeyKind::PhotoNote;
    if (key[0] == 'm')
        return KeyKind::CellNote;
    return KeyKind::Photo;
}
