#pragma once

#include <QString>
#include <map>
#include <optional>

namespace pelm {

// A configuration file of sections and "key = value" lines as the SQL Server driver (FreeTDS) and the ODBC driver
// manager read theirs: section names and keys compare without regard to letter case, runs of blanks in a key count
// as one, a line that starts with ";" or "#" is a comment.
class IniFile {
public:
    // The file at path; one that does not exist or cannot be read holds no section (see readable()).
    static IniFile read(const QString& path);

    bool readable() const { return m_readable; }
    bool hasSection(const QString& section) const;
    // The key's value in the section, nothing when the section or the key is missing.
    std::optional<QString> value(const QString& section, const QString& key) const;

private:
    bool m_readable = false;
    std::map<QString, std::map<QString, QString>> m_sections;
};

} // namespace pelm
