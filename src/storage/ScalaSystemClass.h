/*
 * A plain record of one signage system: its connection details, the outcome of its last
 * connection, its reported name and version, and its players.
 */
#pragma once

#include "storage/ScalaPlayerClass.h"

#include <QString>
#include <vector>

// One digital-signage system, as its database table holds it.
class ScalaSystemClass {
public:
    int ScalaKey = 0;
    QString Name;
    QString URL;
    QString Username;
    QString Password;
    double LastConnectionTime = 0;
    QString LastConnectionStatus;
    // Each player's Parent holds this system's ScalaKey.
    ScalaPlayerList Players;
    QString ScalaName;
    QString ScalaVersion;
    QString ScalaReleaseDate;
};

using ScalaSystemList = std::vector<ScalaSystemClass>;
