// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/camera/CameraPhoto.h"

#include <QTransform>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <libexif/exif-data.h>

namespace {

constexpr int kQuality = 90;

struct ExifDataFree {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};

// The entry `tag` in `ifd`, made when missing; its value is set by the caller.
ExifEntry* Entry(ExifData* data, ExifIfd ifd, ExifTag tag)
{
    if (ExifEntry* found = exif_content_get_entry(data->ifd[ifd], tag))
        return found;
    ExifEntry* entry = exif_entry_new();
    if (!entry)
        return nullptr;
    exif_content_add_entry(data->ifd[ifd], entry);
    exif_entry_initialize(entry, tag);
    exif_entry_unref(entry); // the directory holds it now
    return entry;
}

// Replaces the entry's value with `size` bytes of `format` (`components` of them).
bool SetValue(ExifEntry* entry, ExifFormat format, unsigned long components, const void* bytes, size_t size)
{
    ExifMem* mem = exif_mem_new_default();
    if (!mem)
        return false;
    auto* value = static_cast<unsigned char*>(exif_mem_alloc(mem, ExifLong(size)));
    exif_mem_unref(mem);
    if (!value)
        return false;
    std::memcpy(value, bytes, size);
    // The entry's own allocator frees the old value; the default one allocates with calloc.
    std::free(entry->data);
    entry->data = value;
    entry->size = unsigned(size);
    entry->format = format;
    entry->components = components;
    return true;
}

bool SetText(ExifData* data, ExifIfd ifd, ExifTag tag, const QByteArray& text)
{
    ExifEntry* entry = Entry(data, ifd, tag);
    // ASCII with its terminating zero.
    return entry
        && SetValue(entry, EXIF_FORMAT_ASCII, text.size() + 1, text.constData(), size_t(text.size()) + 1);
}

bool SetLong(ExifData* data, ExifIfd ifd, ExifTag tag, uint32_t number)
{
    ExifEntry* entry = Entry(data, ifd, tag);
    unsigned char bytes[4];
    exif_set_long(bytes, exif_data_get_byte_order(data), number);
    return entry && SetValue(entry, EXIF_FORMAT_LONG, 1, bytes, sizeof bytes);
}

bool SetShort(ExifData* data, ExifIfd ifd, ExifTag tag, uint16_t number)
{
    ExifEntry* entry = Entry(data, ifd, tag);
    unsigned char bytes[2];
    exif_set_short(bytes, exif_data_get_byte_order(data), number);
    return entry && SetValue(entry, EXIF_FORMAT_SHORT, 1, bytes, sizeof bytes);
}

// The EXIF text form of a text: printable ASCII only (EXIF's ASCII type), others as "?".
QByteArray Ascii(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text)
        out += c.unicode() >= 0x20 && c.unicode() < 0x7F ? char(c.unicode()) : '?';
    return out;
}

// The EXIF segment's payload ("Exif" 00 00 and the TIFF data); empty on failure.
QByteArray MakeExif(QSize size, const PhotoFacts& facts)
{
    std::unique_ptr<ExifData, ExifDataFree> data(exif_data_new());
    if (!data)
        return {};
    exif_data_set_byte_order(data.get(), EXIF_BYTE_ORDER_INTEL);
    exif_data_set_data_type(data.get(), EXIF_DATA_TYPE_COMPRESSED);
    exif_data_fix(data.get()); // the tags the standard requires, with their default values
    const QByteArray taken = facts.Taken.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toLatin1();
    bool ok = SetShort(data.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION, 1)
        && SetLong(data.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, uint32_t(size.width()))
        && SetLong(data.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, uint32_t(size.height()));
    if (ok && facts.Taken.isValid())
        ok = SetText(data.get(), EXIF_IFD_0, EXIF_TAG_DATE_TIME, taken)
            && SetText(data.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, taken)
            && SetText(data.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED, taken);
    if (ok && !facts.Make.trimmed().isEmpty())
        ok = SetText(data.get(), EXIF_IFD_0, EXIF_TAG_MAKE, Ascii(facts.Make.trimmed()));
    if (ok && !facts.Model.trimmed().isEmpty())
        ok = SetText(data.get(), EXIF_IFD_0, EXIF_TAG_MODEL, Ascii(facts.Model.trimmed()));
    if (!ok)
        return {};
    unsigned char* bytes = nullptr;
    unsigned int length = 0;
    exif_data_save_data(data.get(), &bytes, &length);
    QByteArray payload(reinterpret_cast<const char*>(bytes), qsizetype(length));
    std::free(bytes); // allocated by the default allocator
    return payload;
}

// libjpeg's errors end the encoding through longjmp, with the message kept.
struct ErrorManager {
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info)
{
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, errors->Message);
    std::longjmp(errors->Jump, 1);
}

// Encodes `rgb` (Format_RGB888) with `exif` as the first segment into `*out` (malloc'ed by
// libjpeg). Nothing here needs destroying on the longjmp path but the compressor itself.
bool Compress(
    const QImage& rgb, const QByteArray& exif, unsigned char** out, unsigned long* outSize, char* message)
{
    jpeg_compress_struct info {};
    ErrorManager errors {};
    info.err = jpeg_std_error(&errors.Base);
    errors.Base.error_exit = OnJpegError;
    if (setjmp(errors.Jump)) {
        std::memcpy(message, errors.Message, sizeof errors.Message);
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, outSize);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kQuality, TRUE);
    info.write_JFIF_header = FALSE; // the EXIF segment comes first, as the EXIF standard asks
    jpeg_start_compress(&info, TRUE);
    jpeg_write_marker(
        &info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.constData()), unsigned(exif.size()));
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

QImage Upright(const QImage& frame, int clockwiseDegrees)
{
    if (clockwiseDegrees != 90 && clockwiseDegrees != 180 && clockwiseDegrees != 270)
        return frame;
    return frame.transformed(QTransform().rotate(clockwiseDegrees));
}

QByteArray EncodePhoto(const QImage& image, const PhotoFacts& facts, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QByteArray();
    };
    if (image.isNull())
        return fail(QStringLiteral("no picture"));
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return fail(QStringLiteral("out of memory"));
    const QByteArray exif = MakeExif(rgb.size(), facts);
    if (exif.isEmpty() || exif.size() > 65533)
        return fail(QStringLiteral("the EXIF data could not be made"));
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    const bool encoded = Compress(rgb, exif, &bytes, &size, message);
    QByteArray jpeg
        = encoded ? QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size)) : QByteArray();
    std::free(bytes);
    if (!encoded)
        return fail(QString::fromLocal8Bit(message));
    return jpeg;
}
