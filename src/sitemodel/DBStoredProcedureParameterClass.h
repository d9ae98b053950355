#pragma once

#include <QString>

// One parameter of a stored procedure as the database's parameter catalogue lists it.
class DBStoredProcedureParameterClass {
public:
    QString PARAMETER_NAME; // with its leading "@"
    int ORDINAL_POSITION = 0;
    int PARAMETER_MODE = 1; // 1 input, 2 input and output, 3 output
    QString DATA_TYPE;
    bool IS_RESULT = false;
};
