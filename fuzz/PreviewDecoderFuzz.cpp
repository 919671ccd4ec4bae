// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes through the preview decoder: never a crash, never a picture past the size limit,
// and a failed load leaves no picture. One decoder serves every input, as a screen keeps one;
// inputs of odd length are shown in the main screen's box (progressive JPEGs then from their DC
// scans), the others at full size.
#include "media/PreviewDecoder.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static PreviewDecoder decoder;
    decoder.SetBox(size % 2 ? QSize(105, 72) : QSize(), 1);
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    const bool ok = decoder.LoadStream(stream, -1);
    const QImage& picture = decoder.Picture();
    if (ok ? picture.isNull() || picture.width() > PreviewDecoder::kMaxSide
                || picture.height() > PreviewDecoder::kMaxSide
           : !picture.isNull())
        std::abort();
    return 0;
}
