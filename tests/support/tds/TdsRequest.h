#pragma once

#include "support/tds/TdsTypes.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace tdstest {

// One parameter of an RPC as the client sent it.
struct TdsParameter {
    QString name;
    // Position and name of the parameter in the RPC: outputs go back under them.
    int ordinal = 0;
    QString rpcName;
    bool byReference = false;
    TdsTypeInfo info;
    pelm::DbValue value;
};

// One remote procedure call: a procedure by name, or one of the server's own by number.
struct TdsRequest {
    enum ProcId : uint16_t {
        None = 0,
        ExecuteSql = 10,
        Prepare = 11,
        Execute = 12,
        PrepExec = 13,
        Unprepare = 15,
    };

    QString name;
    uint16_t procId = None;
    std::vector<TdsParameter> parameters;

    // The calls of an RPC message (several when the client batches them).
    static std::vector<TdsRequest> parseRpc(const QByteArray& payload);
    static QString parseSqlBatch(const QByteArray& payload);
};

// A procedure call as a batch of T-SQL, the form the layer sends SQL Server:
//   DECLARE @pelm1 int, @pelm2 nvarchar(50); SET @pelm1 = @P1;
//   EXEC [dbo].[Name] @a = @pelm1, @b = @pelm2 OUTPUT; SELECT @pelm2 AS [@b];
// (also a bare "EXEC name"). The test server understands no other T-SQL.
struct TdsProcedureCall {
    struct Local {
        QString name;
        QString type; // as declared: int, float, datetime, nvarchar(n|max), varchar(n|max)
        QString marker; // the sp_executesql marker its SET reads, empty when none
    };
    struct Assignment {
        QString parameter;
        QString local;
        bool output = false;
    };
    QString procedure;
    std::vector<Local> locals;
    std::vector<Assignment> assignments;
    // The SELECT that returns the outputs: local and column name.
    std::vector<std::pair<QString, QString>> selected;

    const Local* local(const QString& name) const;
    // False when the text is not such a call.
    static bool parse(const QString& text, TdsProcedureCall& result);
};

} // namespace tdstest
