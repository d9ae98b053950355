#pragma once

#include <QString>
#include <memory>

// Plays the access-control alarm without holding up the page: Play returns at once and the sound runs
// to its end on its own. A new Play while one sounds starts the sound again from the beginning.
class AlarmPlayer {
public:
    virtual ~AlarmPlayer() = default;
    virtual void Play(const QString& file) = 0;

    // The player the page uses: the one a test set, else a new player on the system's audio output.
    static std::unique_ptr<AlarmPlayer> Create();
    // Tests count plays here; null goes back to the real player. The factory is called once per window.
    using Factory = std::unique_ptr<AlarmPlayer> (*)();
    static void SetFactory(Factory factory);
};

// The real player, on Qt Multimedia.
class MediaAlarmPlayer final : public AlarmPlayer {
public:
    MediaAlarmPlayer();
    ~MediaAlarmPlayer() override;
    void Play(const QString& file) override;
    // True while a sound plays; tests wait on it.
    bool Playing() const;
    // True once a sound has run to its end.
    bool Finished() const;
    // The last failure of the audio back-end, empty when none.
    QString LastError() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
