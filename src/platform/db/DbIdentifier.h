#pragma once

#include <QString>

namespace pelm {

// Names of tables and procedures that a statement has to carry as text. Such a name is written only when
// it is a regular identifier (a letter, "_", "@" or "#" first, then letters, digits, "_", "@", "$" or "#",
// at most 128 characters), optionally qualified by up to two more such parts with ".", and, for
// procedures, optionally followed by ";" and a group number. Anything else is refused before a statement
// is sent.
namespace DbIdentifier {

    bool isValid(const QString& name, bool allowNumberSuffix = false);

    // The name with every part in brackets, the group number kept: "dbo.Sales;1" gives "[dbo].[Sales];1".
    // Raises DbError when the name is not valid.
    QString quote(const QString& name, bool allowNumberSuffix = false);

    // The name before the first ";".
    QString withoutNumberSuffix(const QString& name);

    // Parameter names: "@" followed by a regular identifier part.
    bool isValidParameterName(const QString& name);

} // namespace DbIdentifier

} // namespace pelm
