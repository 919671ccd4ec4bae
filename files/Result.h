// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The outcome of file and store work: what every operation that can fail returns, from writing a
// photo to saving settings.ini. Exceptions are kept for what callers cannot go on after.
#include <string>
#include <utility>

// Error is 0 on success, else an errno value (EIO, EINVAL or EBADMSG where the failure is the
// content's rather than the system's); Reason says why in words ("Permission denied", "not a
// regular file", "settings.ini line 12: ...").
struct Result {
    int Error = 0;
    std::string Reason;

    explicit operator bool() const { return Error == 0; }
    static Result Ok() { return {}; }
    // strerror(error), or `reason` when given; an error of 0 becomes EIO.
    static Result Failed(int error, std::string reason = {});
};

// A value and the outcome of making it: Value is meaningful only when Status succeeded.
template <typename T> struct Valued {
    T Value {};
    Result Status;

    explicit operator bool() const { return bool(Status); }
    static Valued Of(T value) { return { std::move(value), Result::Ok() }; }
    static Valued Failed(Result status) { return { T {}, std::move(status) }; }
};
