#pragma once

#include <QString>
#include <QStringList>

// A list of file names kept in order without regard to letter case, in which a name already present
// (in any letter case) is not added again.
class SortedFileList {
public:
    // True when the name was added, false when it was already there.
    bool Add(const QString& name);
    bool Contains(const QString& name) const;
    void Clear() { m_names.clear(); }
    qsizetype Count() const { return m_names.size(); }
    bool IsEmpty() const { return m_names.isEmpty(); }
    const QString& At(qsizetype index) const { return m_names.at(index); }
    const QStringList& Names() const { return m_names; }

    auto begin() const { return m_names.cbegin(); }
    auto end() const { return m_names.cend(); }

    bool operator==(const SortedFileList&) const = default;

private:
    // The place of the name in the list, and whether it is there.
    qsizetype find(const QString& name, bool& found) const;

    QStringList m_names;
};
