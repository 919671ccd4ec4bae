// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera's photo file: a frame from the viewfinder as a JPEG with the EXIF data a camera
// writes. Kept apart from the viewfinder so that tests can call it.
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>

// What the photo's EXIF data says about how it was taken. Empty texts are left out.
struct PhotoFacts {
    QDateTime Taken; // DateTimeOriginal, DateTimeDigitized and DateTime, in local time
    QString Make; // the camera's maker, where the device names one
    QString Model; // the camera's name
};

// `frame` turned by `clockwiseDegrees` (0, 90, 180 or 270; other values count as 0): what a
// sensor mounted at that angle needs to come out upright.
QImage Upright(const QImage& frame, int clockwiseDegrees);

// `image` as a baseline JPEG (libjpeg-turbo, quality 90) whose first segment is an EXIF APP1
// (libexif) with Make, Model, Orientation 1 (the pixels are upright), the three dates, the
// pixel size (PixelXDimension/PixelYDimension) and the tags the EXIF standard requires. Empty
// when the image is null or the encoder fails (then `error`, when given, says why).
QByteArray EncodePhoto(const QImage& image, const PhotoFacts& facts, QString* error = nullptr);
