/*
 * Parses request payloads: RPC messages into calls with typed parameters, SQL batches into text,
 * and one narrow shape of procedure batch into a TdsProcedureCall. Both message kinds start with
 * ALL_HEADERS, which is skipped unread. The procedure batch is matched by patterns anchored at a
 * moving position, so its statements must come in the order DECLARE, SETs, EXEC, SELECT. DECLARE
 * and SELECT are optional, SET may repeat, and only whitespace may follow.
 */
#include "support/tds/TdsRequest.h"

#include <QRegularExpression>

namespace tdstest {

namespace {

    // ALL_HEADERS: a total length that counts itself, then the headers (transaction, notifications).
    void skipHeaders(TdsReader& in)
    {
        const uint32_t total = in.u32();
        // The check subtracts after testing `total < 4`, so it cannot wrap; e.g. a total of 22
        // skips 18 bytes.
        if (total < 4 || total - 4 > uint32_t(in.remaining()))
            throw TdsProtocolError("ALL_HEADERS longer than the message");
        in.skip(int(total - 4));
    }

} // namespace

std::vector<TdsRequest> TdsRequest::parseRpc(const QByteArray& payload)
{
    TdsReader in(payload);
    skipHeaders(in);
    std::vector<TdsRequest> calls;
    while (!in.atEnd()) {
        TdsRequest call;
        const uint16_t nameLength = in.u16();
        // A name length of 0xFFFF means a numeric procedure id follows instead of a name.
        if (nameLength == 0xFFFF)
            call.procId = in.u16();
        else
            call.name = in.text(nameLength);
        in.u16(); // option flags
        while (!in.atEnd()) {
            // A batch of calls separates them with 0xFF (0x80 in older versions).
            const uint8_t next = uint8_t(payload[in.offset()]);
            if (next == 0xFF || next == 0x80) {
                in.u8();
                break;
            }
            TdsParameter p;
            p.name = in.bVarchar();
            // Zero-based position within this call.
            p.ordinal = int(call.parameters.size());
            p.rpcName = p.name;
            const uint8_t status = in.u8();
            if (status & 0x08)
                throw TdsProtocolError("encrypted parameters are not supported");
            // Status bit 0x01 marks a by-reference parameter, the ones answered with RETURNVALUE.
            p.byReference = status & 0x01;
            p.info = readTypeInfo(in);
            p.value = readValue(in, p.info);
            call.parameters.push_back(p);
        }
        calls.push_back(call);
    }
    return calls;
}

QString TdsRequest::parseSqlBatch(const QByteArray& payload)
{
    TdsReader in(payload);
    skipHeaders(in);
    // The batch text is UTF-16, so an odd byte count is refused.
    if (in.remaining() % 2)
        throw TdsProtocolError("SQL batch of an odd number of bytes");
    return in.text(in.remaining() / 2);
}

const TdsProcedureCall::Local* TdsProcedureCall::local(const QString& name) const
{
    for (const Local& l : locals) {
        if (l.name.compare(name, Qt::CaseInsensitive) == 0)
            return &l;
    }
    return nullptr;
}

bool TdsProcedureCall::parse(const QString& text, TdsProcedureCall& result)
{
    using Re = QRegularExpression;
    static const Re declare(QStringLiteral("\\s*DECLARE\\s+([^;]*);"), Re::CaseInsensitiveOption);
    static const Re declaration(
        QStringLiteral("^\\s*(@[A-Za-z0-9_]+)\\s+(int|float|datetime|n?varchar\\s*\\(\\s*(?:[0-9]+|max)\\s*\\))\\s*$"),
        Re::CaseInsensitiveOption);
    static const Re set(
        QStringLiteral("\\s*SET\\s+(@[A-Za-z0-9_]+)\\s*=\\s*(@P[0-9]+)\\s*;"), Re::CaseInsensitiveOption);
    static const Re exec(QStringLiteral("\\s*EXEC(?:UTE)?\\s+((?:\\[[^\\]]+\\]|[A-Za-z_][A-Za-z0-9_]*)"
                                        "(?:\\.(?:\\[[^\\]]+\\]|[A-Za-z_][A-Za-z0-9_]*))*(?:;[0-9]+)?)"
                                        "(?:\\s+([^;]*))?\\s*;?"),
        Re::CaseInsensitiveOption);
    static const Re assignment(QStringLiteral("^\\s*(@[A-Za-z0-9_]+)\\s*=\\s*(@[A-Za-z0-9_]+)\\s*(OUTPUT|OUT)?\\s*$"),
        Re::CaseInsensitiveOption);
    static const Re select(QStringLiteral("\\s*SELECT\\s+([^;]*);?"), Re::CaseInsensitiveOption);
    static const Re column(
        QStringLiteral("^\\s*(@[A-Za-z0-9_]+)\\s+AS\\s+\\[([^\\]]+)\\]\\s*$"), Re::CaseInsensitiveOption);
    static const Re end(QStringLiteral("\\s*$"));

    // Cleared first; when false is returned, `result` may still hold the parts parsed so far.
    result = TdsProcedureCall();
    qsizetype at = 0;
    // The match is anchored at `at`, which only advances on success, so a missing optional
    // statement leaves the position for the next pattern.
    auto next = [&](const Re& re) {
        auto m = re.match(text, at, Re::NormalMatch, Re::AnchorAtOffsetMatchOption);
        if (m.hasMatch())
            at = m.capturedEnd();
        return m;
    };
    if (const auto m = next(declare); m.hasMatch()) {
        // Each comma-separated item must match in full; spaces are removed and the type is
        // lowercased, so "NVarChar (50)" becomes "nvarchar(50)".
        for (const QString& item : m.captured(1).split(u',')) {
            const auto d = declaration.match(item);
            if (!d.hasMatch())
                return false;
            result.locals.push_back({ d.captured(1), d.captured(2).remove(u' ').toLower(), {} });
        }
    }
    // Each SET binds a declared local to an @P marker; naming an undeclared local fails the parse.
    for (auto m = next(set); m.hasMatch(); m = next(set)) {
        bool found = false;
        for (Local& l : result.locals) {
            if (l.name.compare(m.captured(1), Qt::CaseInsensitive) == 0) {
                l.marker = m.captured(2);
                found = true;
            }
        }
        if (!found)
            return false;
    }
    // EXEC is required; the name may be bracketed, dotted and end in ;number.
    const auto call = next(exec);
    if (!call.hasMatch())
        return false;
    result.procedure = call.captured(1);
    if (!call.captured(2).trimmed().isEmpty()) {
        // Each argument is "@param = @local [OUTPUT]", and the local must be declared.
        for (const QString& item : call.captured(2).split(u',')) {
            const auto a = assignment.match(item);
            if (!a.hasMatch() || !result.local(a.captured(2)))
                return false;
            result.assignments.push_back({ a.captured(1), a.captured(2), !a.captured(3).isEmpty() });
        }
    }
    if (const auto m = next(select); m.hasMatch()) {
        // Each selected column is "@local AS [name]" with a declared local.
        for (const QString& item : m.captured(1).split(u',')) {
            const auto c = column.match(item);
            if (!c.hasMatch() || !result.local(c.captured(1)))
                return false;
            result.selected.emplace_back(c.captured(1), c.captured(2));
        }
    }
    // Only trailing whitespace may remain after the last statement.
    return next(end).hasMatch();
}

} // namespace tdstest
