#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace reports {

// Encodes a picture as a baseline JPEG (8-bit RGB) with libjpeg-turbo, the form PDF documents embed
// directly. Transparent parts are laid on white first. False, with the reason, when the picture is empty
// or the encoder fails.
bool encodeJpeg(const QImage& picture, int quality, QByteArray& jpeg, QString& errorText);

} // namespace reports
