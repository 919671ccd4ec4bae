// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/CameraBridge.h"

#include <QString>

#include <sys/utsname.h>

namespace {

constexpr int kOutputUnits = ORMELIN_CAMERA_OUTPUT_UNITS;

// The kernel's major version stands in for the operating system's: "6.1.0-13-amd64" -> 6.
int KernelMajor()
{
    utsname u {};
    if (uname(&u) != 0)
        return 0;
    int major = 0;
    for (const char* p = u.release; *p >= '0' && *p <= '9' && major < 1000; ++p)
        major = major * 10 + (*p - '0');
    return major;
}

} // namespace

CameraBridge& CameraBridge::Instance()
{
    static CameraBridge bridge;
    return bridge;
}

void CameraBridge::Load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_kernelOk = KernelMajor() >= 5;
    if (!m_kernelOk)
        return;
    // Bare name: LD_LIBRARY_PATH first, then the executable's RUNPATH ($ORIGIN), like any plugin.
    m_library = ormelin::DynamicLibrary("libormelin-camera.so");
    m_capture = m_library.Find<CameraCaptureFn>("fnCameraCapture");
}

bool CameraBridge::Available() const
{
    return m_kernelOk && m_capture != nullptr;
}

int32_t CameraBridge::Capture(std::string& savedPath, const std::string& folder, const std::string& name,
    const std::string& title, int32_t width, int32_t height)
{
    savedPath.clear();
    if (!m_capture)
        return 0;
    // std::u16string::c_str() is never null, so empty texts reach the library as empty strings.
    const std::u16string folder16 = QString::fromStdString(folder).toStdU16String();
    const std::u16string name16 = QString::fromStdString(name).toStdU16String();
    const std::u16string title16 = QString::fromStdString(title).toStdU16String();
    char16_t output[kOutputUnits] = {};
    const int32_t result
        = m_capture(output, folder16.c_str(), name16.c_str(), title16.c_str(), width, height);
    if (result != 0) {
        output[kOutputUnits - 1] = 0; // a library that filled the whole buffer still ends here
        savedPath = QString::fromUtf16(output).toStdString();
    }
    return result;
}
