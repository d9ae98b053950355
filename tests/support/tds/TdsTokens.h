#pragma once

#include "support/tds/TdsTypes.h"
#include "support/tds/TdsWriter.h"

#include <QStringList>
#include <vector>

// Token streams of the server's replies.
namespace tdstest::TdsTokens {

enum DoneStatus : uint16_t {
    DoneFinal = 0x00,
    DoneMore = 0x01,
    DoneError = 0x02,
    DoneCount = 0x10,
    DoneAttention = 0x20,
};

enum DoneToken : uint8_t {
    Done = 0xFD,
    DoneProc = 0xFE,
    DoneInProc = 0xFF,
};

void loginAck(TdsWriter& out, uint32_t tdsVersion);
// ENVCHANGE with B_VARCHAR values: 1 database, 2 language, 4 packet size.
void envChange(TdsWriter& out, uint8_t type, const QString& newValue, const QString& oldValue);
// ENVCHANGE of the SQL collation: the code page of the narrow texts of the session.
void collationChange(TdsWriter& out, const QByteArray& collation);
void done(TdsWriter& out, uint8_t token, uint16_t status, uint64_t rows = 0);
// INFO (severity 10 or less) or ERROR.
void message(TdsWriter& out, int number, uint8_t severity, const QString& text, const QString& procedure = {});
void returnStatus(TdsWriter& out, int32_t status);
void returnValue(TdsWriter& out, int ordinal, const QString& name, const TdsTypeInfo& info, const pelm::DbValue& value);
void columns(TdsWriter& out, const QStringList& names, const std::vector<TdsTypeInfo>& types);
void row(TdsWriter& out, const std::vector<TdsTypeInfo>& types, const std::vector<pelm::DbValue>& values);

} // namespace tdstest::TdsTokens
