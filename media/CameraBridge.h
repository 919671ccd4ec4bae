#pragma once
// CameraBridge: the camera library libormelin-camera.so, loaded once at start-up.
#include <cstdint>
#include <string>

class CameraBridge {
public:
    static CameraBridge& Instance();
    // Loads the library when the kernel's major version is 5 or higher; at most once.
    void Load();
    // True when the kernel is 5 or higher and the capture entry was found.
    bool Available() const;
    // Calls fnCameraCapture with UTF-8 texts converted to UTF-16. Returns the entry's result;
    // when non-zero, `savedPath` holds the saved photo's full path (UTF-8).
    int32_t Capture(std::string& savedPath, const std::string& folder, const std::string& name,
                    const std::string& title, int32_t width, int32_t height);
    ~CameraBridge();

private:
    CameraBridge() = default;
    void* m_library = nullptr;
    void* m_capture = nullptr;
    bool m_kernelOk = false;
};
