#pragma once

#include <QFont>
#include <QPixmap>
#include <QString>

namespace pelm {

// The one place where the font names the windows were designed with map to fonts this system has:
// Verdana and Calibri to DejaVu Sans, Arial to Liberation Sans. Heights are in pixels.
QString mapFontFamily(const QString& designFamily);
QFont windowFont(const QString& designFamily, int pixelHeight, bool bold = false);
// The TrueType file of the mapped family, as documents that embed their fonts need it; fontconfig picks
// its closest face when the family itself is missing. Empty when no TrueType face is found.
QString fontFile(const QString& designFamily, bool bold);

// The program's own pictures (SVG, shipped with the program), drawn at the given size. An unknown name
// gives a transparent picture of that size.
QPixmap shellPicture(const QString& name, const QSize& size);
// The same picture on a soft light halo: the highlighted state of a tile.
QPixmap shellPictureHighlighted(const QString& name, const QSize& size);

} // namespace pelm
