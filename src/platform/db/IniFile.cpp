/*
 * Reads a configuration file once into a map of sections, each a map of keys to values. Section
 * names and keys are stored in normalised form, so later lookups through hasSection() and value()
 * match regardless of letter case and runs of blanks. A file that is missing, unnamed or cannot be
 * opened leaves the object empty and not readable.
 */
#include "platform/db/IniFile.h"

#include <QFile>
#include <QRegularExpression>

namespace pelm {

namespace {

    // Trims, lower-cases and folds each run of whitespace into one space: " Check  Certificate "
    // becomes "check certificate".
    QString normalised(const QString& name)
    {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        return name.trimmed().toLower().replace(blanks, QStringLiteral(" "));
    }

} // namespace

IniFile IniFile::read(const QString& path)
{
    IniFile ini;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return ini;
    ini.m_readable = true;
    // Points at the map of the section opened last; key lines that come before any section header
    // are skipped.
    std::map<QString, QString>* section = nullptr;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype end = line.indexOf(u']');
            // A header without "]" takes the rest of the line as its name. A section name seen
            // again reuses the same map, so its keys merge: "[abc]" gives end 4 and mid(1, 3)
            // "abc".
            section = &ini.m_sections[normalised(line.mid(1, end < 0 ? -1 : end - 1))];
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!section || eq < 0)
            continue;
        // FreeTDS ends a value at ";" or "#" too; a version holds neither, so the stricter reading does for both.
        QString value = line.mid(eq + 1);
        const qsizetype comment = value.indexOf(QRegularExpression(QStringLiteral("[;#]")));
        if (comment >= 0)
            value.truncate(comment);
        // A key seen again in the same section replaces the earlier value, so the last one in the
        // file wins.
        section->insert_or_assign(normalised(line.left(eq)), value.trimmed());
    }
    return ini;
}

bool IniFile::hasSection(const QString& section) const { return m_sections.count(normalised(section)) > 0; }

std::optional<QString> IniFile::value(const QString& section, const QString& key) const
{
    const auto s = m_sections.find(normalised(section));
    if (s == m_sections.end())
        return std::nullopt;
    const auto k = s->second.find(normalised(key));
    if (k == s->second.end())
        return std::nullopt;
    return k->second;
}

} // namespace pelm
