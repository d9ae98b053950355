#pragma once

#include "platform/db/DbValue.h"
#include "support/tds/TdsReader.h"
#include "support/tds/TdsWriter.h"

#include <QByteArray>
#include <cstdint>

namespace tdstest {

// SQL Server column types the test server can send; Auto picks one from the values.
enum class TdsColumnType {
    Auto,
    Int,
    BigInt,
    SmallInt,
    TinyInt,
    Bit,
    Float,
    Money,
    DateTime,
    DateTime2,
    Date,
    Time,
    Guid,
    NVarChar,
    NVarCharMax,
    VarChar,
};

// TYPE_INFO of a column or parameter: the wire type and what follows it.
struct TdsTypeInfo {
    uint8_t type = 0;
    // Fixed or maximum length in bytes as sent (0xFFFF: a "max" type sent in parts).
    int length = 0;
    uint8_t precision = 0;
    uint8_t scale = 0;
    QByteArray collation;

    bool partial() const;
    bool wideText() const;
    bool narrowText() const;
};

// The collation the server announces and gives its texts: Latin1_General, case-insensitive.
QByteArray serverCollation();

TdsTypeInfo readTypeInfo(TdsReader& in);
void writeTypeInfo(TdsWriter& out, const TdsTypeInfo& info);
pelm::DbValue readValue(TdsReader& in, const TdsTypeInfo& info);
void writeValue(TdsWriter& out, const TdsTypeInfo& info, const pelm::DbValue& value);

TdsTypeInfo typeInfoOf(TdsColumnType type);
// A type that can carry every value of a result column.
TdsColumnType columnTypeFor(const std::vector<pelm::DbValue>& values);

// How the layer's parameter types map to the wire: the type and size a parameter of this TYPE_INFO
// was declared with.
pelm::DbType dbTypeOf(const TdsTypeInfo& info);
int dbSizeOf(const TdsTypeInfo& info);

} // namespace tdstest
