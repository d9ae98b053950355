#pragma once

#include "core/TemporaryCountClass.h"
#include "platform/db/DbConnection.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class DBConfigurationClass;

namespace pelm {
class DbCommand;
class DbRecordSet;
} // namespace pelm

// Read-only report queries on the SQL Server database: the flow counts of one device, the merged flows
// of a site or zone, the rows of the report procedures, and an index rebuild. It has its own connection
// and its own site model, so a report never waits on the storage's connection or disturbs its state.
// Used on the GUI thread by one caller at a time; no operation raises.
class PelmDatabaseReaderClass {
public:
    using Rows = std::vector<Brindlecot::TemporaryCountClass>;

    static constexpr int FlowTimeoutSeconds = 120;
    static constexpr int ReportTimeoutSeconds = 300;

    // An empty folder means the program folder. Reads the connection string once; leaves it closed.
    explicit PelmDatabaseReaderClass(const QString& folder = QString());
    ~PelmDatabaseReaderClass();

    PelmDatabaseReaderClass(const PelmDatabaseReaderClass&) = delete;
    PelmDatabaseReaderClass& operator=(const PelmDatabaseReaderClass&) = delete;

    // Loads the site model, then opens the reader's own connection; true when connected.
    bool Connect(bool readAll, const QString& text, int32_t level, QString& errorText);
    bool LoadConfiguration(bool readAll, const QString& text, int32_t level, QString& errorText);
    // A string that differs only in letter case keeps an open connection.
    bool OpenConnection(const QString& connectionString, QString& errorText);

    // The procedure's error code (the error text is the code, a blank and its message), -1 on a failure.
    int32_t ReadFlowByDeviceDate(Rows& rows, int32_t deviceKey, double start, double end, QString& errorText);
    // The devices' rows summed into buckets of equal or wider intervals; answers the rows in the list.
    int32_t ReadFlowForSiteOrZone(
        int32_t siteKey, int32_t zoneKey, double start, double end, Rows& rows, QString& errorText);
    int32_t ReadReportVisitors(int32_t groupKey, const QString& siteKey, const QString& zoneKey,
        const QString& entranceKey, double start, double end, const QString& level, const QString& levelGrouping,
        const QString& granularity, const QString& granularityGrouping, const QString& daysOfWeek, int32_t startHour,
        int32_t endHour, int32_t startIntervalNo, int32_t startYearNo, int32_t endIntervalNo, int32_t endYearNo,
        Rows& rows, QString& errorText);
    int32_t ReadFlowHourlyEntranceFast(int32_t groupKey, const QString& siteKey, const QString& zoneKey,
        const QString& entranceKey, double start, double end, const QString& level, Rows& rows, int16_t resetHour,
        int16_t resetMinute, QString& errorText);
    // The table name must be a plain identifier (optionally schema-qualified); it is bracket-quoted.
    bool RebuildIndexes(const QString& tableName, QString& errorText);

    QString Folder;
    pelm::DbConnection Connection;
    QString Spare;
    std::unique_ptr<DBConfigurationClass> SiteModel;
    QString ConnectionString;

private:
    // A query opens a connection that an earlier report closed.
    void ensureOpen();
    void closeQuietly();
    // The current time where the row's site is, or this machine's time when the row names no zone.
    double referenceTime(const pelm::DbRecordSet& records) const;
};
