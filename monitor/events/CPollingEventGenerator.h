#pragma once
// The polling event source: for devices that cannot report alarms themselves, one poll thread per
// device address asks the device's driver library for its input states through its optional
// "DoPoll" function, and the events whose input is in the wanted state are notified every period.
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/base/WorkerThread.h"
#include "common/props/CPropertyList.h"
#include "monitor/events/EventGenerator.h"

class CPollingEventGenerator;

// bool DoPoll(address, password, out input states): bit i of the states is input i+1 (1 high).
using PollFunction = bool (*)(const char* address, const char* password, uint32_t* inputState);

class CPollThread : public vg::WorkerThread {
public:
    static constexpr int kInputs = 32;
    // The shortest period: a frequency of 0 (or less) polls once a second rather than without a
    // pause; the longest keeps the product within the wake time-out's range.
    static constexpr uint32_t kMinPeriodMs = 1000;
    static constexpr uint32_t kMaxPeriodMs = 24u * 3600u * 1000u;

    // Starts the worker suspended; it polls once StartPolling resumes it.
    CPollThread(CPollingEventGenerator* generator, EventModule library, std::string address, std::string password,
                uint32_t periodMs);
    ~CPollThread() override;

    bool ResolveDoPoll();
    bool StartPolling();
    bool StopPolling();
    // input: 1..32 (otherwise std::out_of_range naming "bitset"); the first wanted state stays.
    void SetInput(int input, bool wanted);
    void ClearInput(int input);

    // The period frequency seconds give, within the bounds above.
    static uint32_t PeriodFromFrequency(int32_t frequencySeconds);
    uint32_t PeriodMs() const { return GetTimeout(); }
    bool IsPolling() const { return m_polling; }

protected:
    void DoWork() override;

private:
    PollFunction m_poll = nullptr;
    std::string m_address;
    std::string m_password;
    std::bitset<kInputs> m_inputs;
    std::map<int, bool> m_wanted;
    std::atomic<bool> m_polling{false};
    bool m_resolved = false;
    EventModule m_library;
    CPollingEventGenerator* m_generator;
    std::mutex m_inputLock;  // inputs are set on the user-interface thread, read by the poll thread
};

class CPollingEventGenerator : public EventGenerator {
public:
    CPollingEventGenerator();
    ~CPollingEventGenerator() override;

    int32_t AddEvent(EventListener* listener, std::string description, EventModule module) override;
    bool Start(std::string parameters) override;
    bool Stop() override;
    void Dump(std::ostream& out) override;

    CPollThread* GetPollThread(const std::string& address, const std::string& password, int32_t frequency,
                               EventModule module);
    // From a poll thread: the input of address is in its wanted state.
    void OnInputState(const std::string& address, int input, std::time_t time);

    size_t ThreadCount() const { return m_threads.size(); }

private:
    CPropertyList m_list;  // kept empty
    std::map<std::string, std::unique_ptr<CPollThread>> m_threads;
    std::mutex m_lock;
};
