/*
 * Maps design-time font names to installed families and builds window fonts from them. It finds a
 * bold or regular TrueType file through fontconfig. It also renders the bundled SVG pictures from
 * the :/shell resource into transparent pixmaps, optionally over a white radial halo.
 */
#include "ui/ShellLook.h"

#include <QPainter>
#include <QSvgRenderer>
#include <fontconfig/fontconfig.h>

namespace pelm {

QString mapFontFamily(const QString& designFamily)
{
    struct Mapping {
        const char* design;
        const char* local;
    };
    static const Mapping table[] = {
        { "Verdana", "DejaVu Sans" },
        { "Calibri", "DejaVu Sans" },
        { "Arial", "Liberation Sans" },
    };
    // Matching ignores case, so "verdana" maps like "Verdana"; an unlisted family is returned
    // unchanged.
    for (const auto& m : table) {
        if (designFamily.compare(QLatin1String(m.design), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(m.local);
    }
    return designFamily;
}

QFont windowFont(const QString& designFamily, int pixelHeight, bool bold)
{
    QFont font(mapFontFamily(designFamily));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

QString fontFile(const QString& designFamily, bool bold)
{
    // Without a fontconfig configuration no file can be looked up, so an empty path is returned.
    if (!FcInit())
        return QString();
    FcPattern* pattern = FcPatternCreate();
    const QByteArray family = mapFontFamily(designFamily).toUtf8();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.constData()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    // Only TrueType outlines embed as the documents need them.
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    // Configuration and default substitution fill in the pattern before matching, as FcFontMatch
    // expects.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFontMatch gives the closest face, possibly of another family; both patterns are owned here
    // and each is destroyed below.
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    QString path;
    if (match) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
            path = QString::fromUtf8(reinterpret_cast<const char*>(file));
            // The format request is not binding, so a matched file without a .ttf name, such as
            // .otf or .ttc, yields an empty path.
            if (!path.endsWith(QLatin1String(".ttf"), Qt::CaseInsensitive))
                path.clear();
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
}

namespace {
    QPixmap transparentPixmap(const QSize& size)
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        return pixmap;
    }
}

QPixmap shellPicture(const QString& name, const QSize& size)
{
    QPixmap pixmap = transparentPixmap(size);
    QSvgRenderer renderer(QStringLiteral(":/shell/%1.svg").arg(name));
    if (!renderer.isValid())
        return pixmap;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

QPixmap shellPictureHighlighted(const QString& name, const QSize& size)
{
    QPixmap pixmap = transparentPixmap(size);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The halo is centred with a radius of half the width, fading from partly opaque white in the
    // middle to clear at the edge.
    QRadialGradient halo(QPointF(size.width() / 2.0, size.height() / 2.0), size.width() / 2.0);
    halo.setColorAt(0, QColor(255, 255, 255, 110));
    halo.setColorAt(1, QColor(255, 255, 255, 0));
    painter.setBrush(halo);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(QPointF(0, 0), QSizeF(size)));
    // The picture is drawn over the halo at the same size, so an unknown name leaves only the
    // halo.
    painter.drawPixmap(0, 0, shellPicture(name, size));
    return pixmap;
}

} // namespace pelm
