// SPDX-License-Identifier: GPL-3.0-or-later
/* The camera library: the contract between Ormelin and libormelin-camera.so.
 *
 * The program loads the library once at start-up by the bare name "libormelin-camera.so"
 * (LD_LIBRARY_PATH first, then the executable's RUNPATH) and looks up one entry point with C
 * linkage and default visibility. Loading must be cheap: heavy camera set-up happens inside
 * the call, not at load.
 *
 * Threading: the program calls the entry point on its user-interface thread and waits for it;
 * the library may run a modal viewfinder of its own meanwhile and must have finished all its
 * work, on every thread, when the call returns.
 */
#ifndef ORMELIN_CAMERA_H
#define ORMELIN_CAMERA_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ORMELIN_CAMERA_EXPORT __attribute__((visibility("default")))

/* Room for the saved path, in UTF-16 code units, the terminating zero included. */
#define ORMELIN_CAMERA_OUTPUT_UNITS 260

/* Takes one photo into `folder` + `name` (UTF-16, zero-terminated; empty texts are passed as
 * empty strings, never null), preferring `width` x `height` pixels; `title` captions the
 * viewfinder. The photo lands on that name only if the name is free: an existing file is never
 * replaced. The library writes the photo to a temporary file in `folder` and gives it the name
 * only while nothing at all is there (renameat2 with RENAME_NOREPLACE, or link + unlink); when
 * the name is taken it tells the user and returns 0. Returns non-zero when a photo was saved, with
 * its full path, zero-terminated, in `output` (ORMELIN_CAMERA_OUTPUT_UNITS units); 0 when no
 * photo was taken. */
ORMELIN_CAMERA_EXPORT int32_t fnCameraCapture(char16_t* output, const char16_t* folder, const char16_t* name,
    const char16_t* title, int32_t width, int32_t height);

/* The entry point's type, for loaders that look it up by name. */
typedef int32_t (*CameraCaptureFn)(
    char16_t*, const char16_t*, const char16_t*, const char16_t*, int32_t, int32_t);

#ifdef __cplusplus
}
#endif

#endif
