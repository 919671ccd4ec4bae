// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the system tells about a camera beyond Qt Multimedia's description: its maker, its name
// and how its sensor is mounted. Read from GStreamer's device monitor (Qt Multimedia's own
// source of cameras), where PipeWire cameras carry their node's properties and V4L2 cameras
// those of udev.
#include <QString>

struct CameraFacts {
    QString Make; // "device.vendor.name"; empty where unknown
    QString Model; // "device.product.name", else the camera's description
    int Rotation = 0; // "api.libcamera.rotation": clockwise degrees that make a frame upright
};

// The facts of the video source whose display name is `description` (QCameraDevice::description);
// only the description itself as the model when no such source is found.
CameraFacts LookUpCamera(const QString& description);
