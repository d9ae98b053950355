/*
 * Orders zones for the zone table: a Bias of 300 comes before 0 (answer -1), and equal biases fall
 * back to the name comparison.
 */
#include "core/PelmTimeZoneClass.h"

namespace pelm {

int CompareByBiasThenName(const PelmTimeZoneClass* a, const PelmTimeZoneClass* b)
{
    const int32_t biasA = a->TimeZoneInfo.Bias;
    const int32_t biasB = b->TimeZoneInfo.Bias;
    if (biasA != biasB)
        return biasA > biasB ? -1 : 1;
    return QString::compare(a->DisplayName, b->DisplayName, Qt::CaseInsensitive);
}

} // namespace pelm
