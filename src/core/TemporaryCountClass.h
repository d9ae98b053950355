#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace Brindlecot {

// One count row: the ins and outs of one location over one interval. Rows are copied whole, the
// fields that this program never reads included, because other programs of the family fill them.
class TemporaryCountClass {
public:
    static constexpr int ChannelsPerArray = 32;
    static constexpr int CountArrays = 4;

    TemporaryCountClass() = default;
    TemporaryCountClass(const TemporaryCountClass&) = default;
    TemporaryCountClass& operator=(const TemporaryCountClass&) = default;
    ~TemporaryCountClass() = default;

    bool operator==(const TemporaryCountClass&) const = default;

    double StartDateTime = 0;
    int64_t StartUnixTime = 0;
    double EndDateTime = 0;
    int64_t EndUnixTime = 0;
    double InsertedDateTime = 0;
    double StartDay = 0;
    uint16_t ChannelCount = 0;
    // Array 0 holds the row's values by channel: index 0 the ins, index 1 the outs.
    std::array<std::array<int32_t, ChannelsPerArray>, CountArrays> Counts {};
    std::array<int32_t, 5> ReservedValues {};
    bool HasCounts = false;
    bool ReservedFlag1 = false;
    QString UnitText;
    QString Level;
    int32_t LocationKey = 0;
    bool HasReportData = true;
    bool ReservedFlag2 = false;
    bool ReservedFlag3 = false;
    QString TypeLetter = QStringLiteral("I");
    bool ReservedFlag4 = false;
    QString LocationID;
    QString LocationName;
    QString ReservedText;
    int32_t Colour = 16777215;
    QString DisplayText;
    bool Complete = true;
    double LastCountDateTime = 0;

    int32_t ins() const { return Counts[0][0]; }
    int32_t outs() const { return Counts[0][1]; }
};

} // namespace Brindlecot
