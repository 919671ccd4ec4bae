// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// CameraBridge: the camera library libormelin-camera.so, loaded once at start-up.
#include "ormelin/DynamicLibrary.h"
#include "ormelin/camera.h"

#include <cstdint>
#include <string>

class CameraBridge {
public:
    static CameraBridge& Instance();
    // Loads libormelin-camera.so by its bare name (LD_LIBRARY_PATH, then the executable's
    // RUNPATH) when the kernel's major version is 5 or higher, and looks up fnCameraCapture.
    // Runs once; later calls do nothing. A missing library is not an error. Freed at exit.
    void Load();
    // True when the kernel is 5 or higher and the capture entry was found.
    bool Available() const;
    // Calls fnCameraCapture (ormelin/camera.h) with UTF-8 texts converted to UTF-16 (empty
    // texts as empty strings, never null) and an output buffer of ORMELIN_CAMERA_OUTPUT_UNITS; blocks while
    // the camera's screen is up. Returns the entry's result (0 without a library); when non-zero, `savedPath`
    // holds the saved photo's full path (UTF-8), else it is empty.
    // A camera library never replaces a file, so the caller proposes a free name: the Shot action
    // reserves one with ReservePhotoPath and gives it back (DiscardReservation) just before this
    // call; a writer that takes the name meanwhile costs the photo (the library says so), never a file.
    int32_t Capture(std::string& savedPath, const std::string& folder, const std::string& name,
        const std::string& title, int32_t width, int32_t height);

private:
    CameraBridge() = default;
    ormelin::DynamicLibrary m_library;
    CameraCaptureFn m_capture = nullptr;
    bool m_kernelOk = false;
    bool m_loaded = false;
};
