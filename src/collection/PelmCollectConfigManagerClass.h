#pragma once

#include "collection/BC11ItemClass.h"
#include "collection/FTPServerSettingsClass.h"
#include "collection/WebRelayCountingDeviceClass.h"
#include "core/Configuration.h"

#include <QStringList>
#include <exception>
#include <mutex>
#include <vector>

// Reader and writer of the collection settings file "PelmPull.xml" in the program folder: the FTP
// server's settings and whitelist, the registered Dizuruz counter directions and the web relay counters,
// all under the section element "Brindlecot:PelmCollect".
//
// The GUI thread, the import thread and the FTP server thread all use the file, each through a manager
// of its own. So that no writer saves a stale copy over another writer's change, every operation holds
// one process-wide lock, every change reloads the file first and saves it straight after, and a save
// replaces the file in one step. Readers reload under the same lock.
//
// Results: writers answer the failed flag (true = failure); DeleteBC11Device answers true when it removed
// nothing or could not save; readers answer their own result. The outcome stays in the error state.
class PelmCollectConfigManagerClass : public Configuration {
public:
    static constexpr int ErrorWrite = 20038;
    static constexpr int ErrorUpdate = 20039;
    static constexpr int ErrorUpdateNoMatch = 20040;
    static constexpr int ErrorUpdateNoSection = 20041;
    static constexpr int ErrorDelete = 20042;
    static constexpr int ErrorRead = 20043;
    static constexpr int ErrorReadWebRelays = 20055;

    // Opens "PelmPull.xml" of the program folder and creates it, holding the root element alone, when
    // there is none yet.
    PelmCollectConfigManagerClass();
    ~PelmCollectConfigManagerClass() override;

    // The manager of the GUI thread, made by the first call and kept until the process ends.
    static PelmCollectConfigManagerClass& GetInstance();

    // The lock every manager holds while it uses the file; anything else that touches "PelmPull.xml"
    // (its backup copy) takes it too.
    static std::recursive_mutex& FileMutex();

    bool WriteFTPServerSettings(FTPServerSettingsClass& settings);
    // The record enters with the caller's defaults; each key found overwrites its field. True when the
    // FTPServer section was found and read without error.
    bool ReadFTPServerSettings(FTPServerSettingsClass& settings);
    // The section as it stands, for a window that must show what is stored where ReadFTPServerSettings
    // stopped at an unreadable key: every key is read on its own, and one that cannot be read (empty where
    // a value is needed, say) reads as empty instead of ending the read. The root folder is the stored one
    // (an empty value gives the default folder), also when it can be neither found nor made now. True when
    // the section was found.
    bool ReadStoredFTPServerSettings(FTPServerSettingsClass& settings);
    bool WriteFTPServerWhiteList(const QStringList& list);
    // True when the whitelist element was found and read.
    bool ReadFTPServerWhiteList(QStringList& list);

    // Appends one record per direction that has a FileName to the list; answers the number read
    // completely.
    int ReadBC11Devices(BC11ItemList& list);
    // Appends a direction; sets the record's Stored flag, and its UniqueID when that was empty.
    bool AddBC11Device(BC11ItemClass& item);
    // Appends several directions in list order with one save; each gets what AddBC11Device gives it.
    bool AddBC11Devices(const std::vector<BC11ItemClass*>& items);
    // Rewrites the direction with the same BC11SiteID, BC11DeviceID, BC11InCol and BC11OutCol.
    bool UpdateBC11Device(BC11ItemClass& item);
    // A direction to rewrite and the record it was read as. Its entry is found by the key of StoredAs,
    // so a direction whose columns were just changed still finds the entry it came from.
    struct BC11DeviceChange {
        const BC11ItemClass* StoredAs;
        BC11ItemClass* Item;
    };
    // Rewrites several directions of the file in one save. Every entry is found before any is rewritten,
    // and an entry taken by one direction is not taken again, so directions that swap their columns each
    // keep their own entry. Each rewritten item has its Stored flag set once the file is saved; a
    // direction whose entry is gone is left out and the call then fails with ErrorUpdateNoMatch.
    bool UpdateBC11Devices(const std::vector<BC11DeviceChange>& changes);
    // Removes the first direction with the record's PelmSiteID and PelmDeviceID.
    bool DeleteBC11Device(const BC11ItemClass& item);

    // Appends one record per web relay counter to the list; answers the number read completely.
    int ReadWebRelayCounters(WebRelayCountingDeviceList& list);

private:
    using Lock = std::lock_guard<std::recursive_mutex>;

    // Every operation starts from 20001 with an empty text and a clear failed flag.
    void startOperation();
    void failWith(int code, const QString& message);
    void failWith(int code, const std::exception& e);
    // One operation: under the file lock, from a clean error state. An exception that ends it fails with
    // errorCode and leaves whatever the body had done by then.
    template <typename Body> void operation(int errorCode, Body&& body)
    {
        Lock lock(FileMutex());
        startOperation();
        try {
            body();
        } catch (const std::exception& e) {
            failWith(errorCode, e);
        }
    }
    // The same for a body with an answer; the operation answers onException when an exception ended it.
    template <typename Result, typename Body> Result operation(int errorCode, Result onException, Body&& body)
    {
        Result result = onException;
        operation(errorCode, [&] { result = body(); });
        return result;
    }
    // The root element when it is named exactly "Brindlecot:PelmConfig", else a null node.
    pugi::xml_node checkedRoot() const;
    // "Brindlecot:PelmCollect" under a checked root; created by writers when missing.
    pugi::xml_node collectSection(bool create);
    // Reload before a change, so the change lands on what other managers saved. False when the file
    // could not be read: the change is then not made, and the file is left as it is.
    bool reloadForChange(int errorCode);
    // The collection section after a reload for a change, made when missing; a null node when the change
    // cannot be made (the error then set).
    pugi::xml_node sectionToChange(int errorCode);
    // The collection section after a reload for a read; a null node when there is nothing to read. A file
    // that could not be loaded keeps Load's error, or fails with loadFailure when that is given; one that
    // could not be read fails with errorCode; a file without the section sets the failed flag alone.
    pugi::xml_node sectionToRead(int errorCode, const QString& loadFailure = QString());
    // The counter directions' element after a reload for an update; a null node, the error set, when the
    // file could not be read or holds no section (ErrorUpdateNoSection) or no directions (ErrorUpdateNoMatch).
    pugi::xml_node directionsToUpdate();

    // With eachOnItsOwn, a key that cannot be read reads as empty and the read goes on.
    bool readFTPServerSettings(FTPServerSettingsClass& settings, bool eachOnItsOwn);
    bool readFTPServerKeys(const pugi::xml_node& section, FTPServerSettingsClass& settings, bool eachOnItsOwn);
    void readBC11Device(const pugi::xml_node& device, BC11ItemClass& item);
    void rewriteBC11Device(pugi::xml_node device, BC11ItemClass& item);
    void appendBC11Device(pugi::xml_node devices, BC11ItemClass& item);
    void readWebRelayCounter(const pugi::xml_node& counter, WebRelayCountingDeviceClass& item);
};
