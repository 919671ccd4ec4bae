// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/Result.h"

#include <cerrno>
#include <cstring>

Result Result::Failed(int error, std::string reason)
{
    Result r;
    // An error of 0 would pass as success through operator bool, so it is turned into EIO.
    r.Error = error != 0 ? error : EIO;
    r.Reason = reason.empty() ? std::string(std::strerror(r.Error)) : std::move(reason);
    return r;
}
