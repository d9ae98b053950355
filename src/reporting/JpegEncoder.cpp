/*
 * Turns a QImage into JPEG bytes with libjpeg. encodeJpeg flattens the picture onto a white RGB888
 * image and passes its rows to compressRows, which compresses into a memory buffer that libjpeg
 * allocates. encodeJpeg then copies that buffer into the QByteArray and frees it. libjpeg errors
 * come back through a setjmp/longjmp pair as a message text instead of ending the process.
 */
#include "reporting/JpegEncoder.h"

#include <QPainter>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

namespace reports {

namespace {

    // libjpeg ends the process on an error unless the error routine jumps out; the jump lands in
    // compressRows, which holds nothing that needs destroying.
    struct JumpingErrorManager {
        // This must stay the first member, because jumpOut casts the libjpeg error pointer, which
        // points at base, back to the whole struct.
        jpeg_error_mgr base;
        std::jmp_buf jump;
        char message[JMSG_LENGTH_MAX];
    };

    void jumpOut(j_common_ptr info)
    {
        // The pending libjpeg message is formatted into the struct's buffer before the jump,
        // because the compressor is destroyed afterwards.
        auto* manager = reinterpret_cast<JumpingErrorManager*>(info->err);
        (*info->err->format_message)(info, manager->message);
        std::longjmp(manager->jump, 1);
    }

    // Plain C data only between setjmp and the end: the output buffer is malloc'ed by libjpeg.
    bool compressRows(const unsigned char* pixels, int width, int height, int stride, int quality,
        unsigned char** output, unsigned long* outputSize, char* message)
    {
        jpeg_compress_struct info;
        JumpingErrorManager errors;
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = jumpOut;
        errors.message[0] = '\0';
        // setjmp returns 0 on the direct call and 1 when jumpOut jumps back. The second path
        // destroys the compressor and copies the message out.
        if (setjmp(errors.jump)) {
            jpeg_destroy_compress(&info);
            std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
            return false;
        }
        jpeg_create_compress(&info);
        // libjpeg allocates and grows *output itself; the caller frees it with free.
        jpeg_mem_dest(&info, output, outputSize);
        info.image_width = JDIMENSION(width);
        info.image_height = JDIMENSION(height);
        // Three components in JCS_RGB match the RGB888 rows that the caller hands in.
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        jpeg_set_defaults(&info);
        // TRUE forces baseline-compatible quantisation tables, keeping the output baseline JPEG.
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            // Rows are addressed by stride rather than width times 3, because QImage pads each
            // line. For example, width 5 gives 15 bytes of pixels but a bytesPerLine of 16.
            JSAMPROW row = const_cast<JSAMPROW>(pixels + std::size_t(info.next_scanline) * std::size_t(stride));
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        return true;
    }

} // namespace

bool encodeJpeg(const QImage& picture, int quality, QByteArray& jpeg, QString& errorText)
{
    jpeg.clear();
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        errorText = QStringLiteral("The picture is empty.");
        return false;
    }
    // Painting onto a white-filled RGB888 canvas converts the format and lays transparent pixels
    // on white in one step.
    QImage rgb(picture.size(), QImage::Format_RGB888);
    rgb.fill(Qt::white);
    {
        QPainter painter(&rgb);
        painter.drawImage(0, 0, picture);
    }
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    char message[JMSG_LENGTH_MAX] = { 0 };
    const bool ok = compressRows(
        rgb.constBits(), rgb.width(), rgb.height(), int(rgb.bytesPerLine()), quality, &output, &outputSize, message);
    if (ok && output)
        jpeg = QByteArray(reinterpret_cast<const char*>(output), qsizetype(outputSize));
    // free runs on both outcomes; free(nullptr) does nothing.
    std::free(output);
    if (!ok)
        errorText = QStringLiteral("The picture could not be encoded as JPEG: ") + QString::fromLocal8Bit(message);
    return ok;
}

} // namespace reports
