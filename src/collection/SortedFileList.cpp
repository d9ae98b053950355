/*
 * Keeps the names in pelm::compareText order, so one binary search in find gives both a name's
 * place and whether it is present; Add inserts only absent names, keeping the list sorted and
 * without repeats.
 */
#include "collection/SortedFileList.h"

#include "platform/TextUtils.h"

qsizetype SortedFileList::find(const QString& name, bool& found) const
{
    qsizetype low = 0;
    qsizetype high = m_names.size();
    found = false;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        const int order = pelm::compareText(m_names.at(middle), name);
        if (order < 0) {
            low = middle + 1;
        } else {
            // A match does not end the search: high moves onto it, so low ends at the first equal
            // name, as at 1 for "b" in [a, b, c].
            if (order == 0)
                found = true;
            high = middle;
        }
    }
    return low;
}

bool SortedFileList::Add(const QString& name)
{
    bool found = false;
    const qsizetype place = find(name, found);
    if (found)
        return false;
    m_names.insert(place, name);
    return true;
}

bool SortedFileList::Contains(const QString& name) const
{
    bool found = false;
    find(name, found);
    return found;
}
