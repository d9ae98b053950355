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
    VarCharMax,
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

// Collations as ENVCHANGE and TYPE_INFO carry them (locale, flags, version, sort order in 5 bytes). The code page of
// a narrow text follows from its collation, as clients read it: UTF-8 when the collation's UTF-8 flag is set,
// Windows-1252 otherwise (the test server knows no other code page).
// SQL_Latin1_General_CP1_CI_AS, SQL Server's usual default: the test server's unless a test picks another, and the
// collation of a TYPE_INFO that names none.
QByteArray latin1Collation();
// Latin1_General_100_CI_AS_SC_UTF8: a varchar holds every character, in up to four bytes.
QByteArray utf8Collation();
bool isUtf8Collation(const QByteArray& collation);
// A text in the code page of the collation: a character the code page lacks becomes "?".
QByteArray narrowBytes(const QString& text, const QByteArray& collation);
QString narrowText(const QByteArray& bytes, const QByteArray& collation);
// What a varchar(maxBytes) of that collation keeps of a text (maxBytes 0: varchar(max)): characters the code page
// lacks become "?", and the bytes past the size are cut, never half a character.
QString narrowStored(const QString& text, const QByteArray& collation, int maxBytes);

TdsTypeInfo readTypeInfo(TdsReader& in);
void writeTypeInfo(TdsWriter& out, const TdsTypeInfo& info);
pelm::DbValue readValue(TdsReader& in, const TdsTypeInfo& info);
void writeValue(TdsWriter& out, const TdsTypeInfo& info, const pelm::DbValue& value);

// Texts get the collation given.
TdsTypeInfo typeInfoOf(TdsColumnType type, const QByteArray& collation = latin1Collation());
// A type that can carry every value of a result column.
TdsColumnType columnTypeFor(const std::vector<pelm::DbValue>& values);

// How the layer's parameter types map to the wire: the type and size a parameter of this TYPE_INFO
// was declared with.
pelm::DbType dbTypeOf(const TdsTypeInfo& info);
int dbSizeOf(const TdsTypeInfo& info);

} // namespace tdstest
