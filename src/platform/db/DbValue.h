#pragma once

#include <QString>
#include <QtGlobal>
#include <ostream>

namespace pelm {

// Data types of command parameters. Texts travel as wide characters whichever text type is declared, so
// the server, not the driver, converts them to its code page; in a procedure call the type tells the
// server whether the parameter is a single-byte (varchar) or a wide (nvarchar) text.
enum class DbType { Integer, Text, WideText, DateTime, Float };

enum class DbDirection { Input, Output, InputOutput };

// One value of a row or a parameter. Date-times are day numbers (days since 1899-12-30 with the time of
// day as the fraction), like every stored time of the program.
//
// NULL is a value of its own: the reads as a number, a text or a date-time raise DbError on it, so a
// caller that wants NULL to mean something tests isNull() first.
class DbValue {
public:
    enum class Kind { Null, Integer, Float, Text, DateTime };

    DbValue() = default; // NULL
    DbValue(int value);
    DbValue(qint64 value);
    DbValue(double value);
    DbValue(const QString& text);
    DbValue(const char* text);

    static DbValue null() { return {}; }
    static DbValue dateTime(double dayNumber);

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }

    // `what` names the field or parameter in the error text.
    int toInt(const QString& what = {}) const;
    qint64 toInt64(const QString& what = {}) const;
    double toFloat(const QString& what = {}) const;
    QString toText(const QString& what = {}) const;
    double toDateTime(const QString& what = {}) const;

    // "NULL" or the value as text; for records and messages of tests, never raises.
    QString display() const;

    bool operator==(const DbValue& other) const;

private:
    Kind m_kind = Kind::Null;
    qint64 m_int = 0;
    double m_float = 0.0;
    QString m_text;
};

// One named parameter of a command. After a call the outputs hold what the server returned; a value the
// back-end could not read carries readError, and every read of it raises that text.
struct DbParameter {
    QString name;
    DbType type = DbType::Integer;
    DbDirection direction = DbDirection::Input;
    int size = 0;
    DbValue value;
    QString readError;

    bool isNull() const;
    int asInt() const;
    qint64 asInt64() const;
    double asFloat() const;
    QString asText() const;
    double asDateTime() const;
};

QString dbTypeName(DbType type);
// For test failure messages: "NULL" or the kind and value.
void PrintTo(const DbValue& value, std::ostream* out);
QString dbDirectionName(DbDirection direction);

} // namespace pelm
