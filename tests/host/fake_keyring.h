/*
 * Stands in for a system keyring behind the seal key backend interface. The test and the fake hold
 * the same state object, so a test can change the mode between calls and read the counters
 * afterwards. Reads and writes look at that state when they run, after the optional pause.
 */
#pragma once

#include "device_seal_key_store.h"

#include <QByteArray>
#include <QTimer>

#include <QCoroTimer>

#include <memory>
#include <optional>

// A keyring that the tests switch between answering, absent and refusing.
struct FakeKeyringState
{
    enum class Mode {
        Answers,
        Absent,
        Refuses,
        // Locked, its unlock prompt dismissed: answers "no such entry" for a
        // key it holds, and would take a new one.
        Forgets,
    };
    Mode mode = Mode::Answers;
    std::optional<QByteArray> stored;
    bool failWrites = false;
    bool slow = false; // answers only on a later turn of the event loop
    // Counts every read that gets past the pause, whatever its answer; writes counts just those
    // that stored a key.
    int reads = 0;
    int writes = 0;
};

class FakeKeyring final : public SealKeyBackend
{
public:
    explicit FakeKeyring(std::shared_ptr<FakeKeyringState> state) : m_state(std::move(state)) {}

    QCoro::Task<SealKeyRead> read() override
    {
        // The coroutine frame keeps its own reference, so the state outlives the backend if that
        // is destroyed during the pause.
        auto state = m_state;
        if (state->slow) co_await pause();
        ++state->reads;
        using Status = SealKeyRead::Status;
        switch (state->mode) {
        case FakeKeyringState::Mode::Absent:
            co_return SealKeyRead{Status::NoStore, {}};
        case FakeKeyringState::Mode::Refuses:
            co_return SealKeyRead{Status::Unreadable, {}};
        case FakeKeyringState::Mode::Answers:
            break;
        case FakeKeyringState::Mode::Forgets:
            co_return SealKeyRead{Status::Missing, {}};
        }
        if (!state->stored) co_return SealKeyRead{Status::Missing, {}};
        SealKeyRead found{Status::Found, {}};
        found.key = DeviceSealKey::fromBytes(reinterpret_cast<const unsigned char *>(state->stored->constData()),
                                             std::size_t(state->stored->size()));
        // Stored bytes that do not form a key are reported as unreadable, not as missing.
        if (!found.key) found.status = Status::Unreadable;
        co_return found;
    }

    QCoro::Task<bool> write(const DeviceSealKey &key) override
    {
        auto state = m_state;
        // Copied before the pause, since the caller's key is held by reference and may be gone on
        // resumption.
        QByteArray bytes(reinterpret_cast<const char *>(key.data()), qsizetype(key.size()));
        if (state->slow) co_await pause();
        const bool takesWrites =
            state->mode == FakeKeyringState::Mode::Answers || state->mode == FakeKeyringState::Mode::Forgets;
        if (state->failWrites || !takesWrites) co_return false;
        state->stored = bytes;
        ++state->writes;
        co_return true;
    }

private:
    static QCoro::Task<void> pause()
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(5);
        co_await timer;
    }

    std::shared_ptr<FakeKeyringState> m_state;
};
