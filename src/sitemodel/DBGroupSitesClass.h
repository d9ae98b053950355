#pragma once

// One site in one group.
class DBGroupSitesClass {
public:
    int GroupKey = 0;
    int SiteKey = 0;
};
