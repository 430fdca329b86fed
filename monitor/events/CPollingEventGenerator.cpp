/*
 * Polls device inputs through a driver library's DoPoll function and raises an event when an input
 * shows the level its event wants. The generator keeps one CPollThread per device address, created
 * by the first AddEvent for that address. Later events for that address share the thread with its
 * first password and period. Each event adds its pin and wanted level to the thread and its id
 * under the key "address:pin". While polling, each DoWork run masks DoPoll's bits to the
 * registered pins and reports every pin at its wanted level to OnInputState, which notifies that
 * key's event, so a pin held at that level fires on every poll.
 */
#include "monitor/events/CPollingEventGenerator.h"

#include <stdexcept>

#include "platform/DynamicLibrary.h"

CPollThread::CPollThread(CPollingEventGenerator* generator, EventModule library, std::string address,
                         std::string password, uint32_t periodMs)
    : vg::WorkerThread("PvThrdLt"),
      m_address(std::move(address)),
      m_password(std::move(password)),
      m_library(library),
      m_generator(generator) {
    // Created suspended: nothing polls until StartPolling resumes the thread.
    Start(kCreateSuspended, periodMs);
}

CPollThread::~CPollThread() { Stop(); }

uint32_t CPollThread::PeriodFromFrequency(int32_t frequencySeconds) {
    // Widened to 64 bits so large frequencies cannot overflow; 0 seconds gives 0 ms and is raised
    // to kMinPeriodMs.
    const int64_t ms = int64_t(frequencySeconds) * 1000;
    if (ms < kMinPeriodMs) return kMinPeriodMs;
    if (ms > kMaxPeriodMs) return kMaxPeriodMs;
    return uint32_t(ms);
}

bool CPollThread::ResolveDoPoll() {
    // The function is looked up once and cached; a failed lookup leaves m_resolved false, so the
    // next call tries again.
    if (!m_resolved) {
        if (!m_library) return false;
        m_poll = m_library->Function<PollFunction>("DoPoll");
        if (!m_poll) return false;
        m_resolved = true;
    }
    return true;
}

bool CPollThread::StartPolling() {
    if (!ResolveDoPoll()) return false;
    // The flag keeps a repeated Start from resuming an already running thread.
    if (!m_polling) {
        m_polling = true;
        Resume();
    }
    return true;
}

bool CPollThread::StopPolling() {
    Suspend();
    m_polling = false;
    return true;
}

void CPollThread::SetInput(int input, bool wanted) {
    if (input < 1 || input > kInputs) throw std::out_of_range("bitset");
    std::lock_guard<std::mutex> lock(m_inputLock);
    m_inputs.set(size_t(input - 1));
    // emplace keeps the first wanted level when the same input is added twice.
    m_wanted.emplace(input, wanted);
}

void CPollThread::ClearInput(int input) {
    if (input < 1 || input > kInputs) throw std::out_of_range("bitset");
    std::lock_guard<std::mutex> lock(m_inputLock);
    m_inputs.reset(size_t(input - 1));
    m_wanted.erase(input);
}

void CPollThread::DoWork() {
    if (!m_polling || !m_poll) return;
    uint32_t value = 0;
    // A failed poll skips this round without notifying anything.
    if (!m_poll(m_address.c_str(), m_password.c_str(), &value)) return;
    std::map<int, bool> wanted;
    uint32_t state = 0;
    {
        std::lock_guard<std::mutex> lock(m_inputLock);
        // For example, value 0b1011 with inputs 1 and 3 registered (mask 0b101) gives state
        // 0b0001: input 1 high, input 3 low.
        state = value & uint32_t(m_inputs.to_ulong());
        // Copied under the lock so the generator is called without holding m_inputLock.
        wanted = m_wanted;
    }
    const std::time_t now = std::time(nullptr);
    for (int input = 1; input <= kInputs; ++input) {
        auto it = wanted.find(input);
        if (it == wanted.end()) continue;
        const bool high = (state >> (input - 1)) & 1u;
        if (high == it->second) m_generator->OnInputState(m_address, input, now);
    }
}

CPollingEventGenerator::CPollingEventGenerator() { SetType(events::kTypePolling); }

CPollingEventGenerator::~CPollingEventGenerator() {
    for (auto& [address, thread] : m_threads) thread->Stop();
    m_threads.clear();
}

int32_t CPollingEventGenerator::AddEvent(EventListener* listener, std::string description, EventModule module) {
    CPropertyList list;
    if (list.Parse(description, true) != 0) return 0;
    int32_t frequency = 0, id = 0, pin = 0, trigger = 0;
    std::string address, password;
    if (!list.GetInt(events::kFrequency, frequency) || !list.GetString(events::kIpAddress, address) ||
        !list.GetInt(events::kEventId, id) || !list.GetString(events::kPassword, password) ||
        !list.GetInt(events::kInputPin, pin) || !list.GetInt(events::kTrigger, trigger))
        return 0;
    // Pins outside 1..kInputs are refused; trigger 1 wants the input high, 0 wants it low.
    if (pin < 1 || pin > CPollThread::kInputs || (trigger != 0 && trigger != 1)) return 0;
    CPollThread* thread = GetPollThread(address, password, frequency, module);
    if (!thread) {
        SetErrorText("Polling: the driver of " + address + " has no poll function");
        return 0;
    }
    thread->SetInput(pin, trigger == 1);
    AddListener(listener);
    // The key pairs address and pin so OnInputState can find the event.
    AddKey(address + ":" + std::to_string(pin), id);
    return id;
}

CPollThread* CPollingEventGenerator::GetPollThread(const std::string& address, const std::string& password,
                                                   int32_t frequency, EventModule module) {
    auto it = m_threads.find(address);
    if (it != m_threads.end()) return it->second.get();
    auto thread = std::make_unique<CPollThread>(this, module, address, password,
                                                CPollThread::PeriodFromFrequency(frequency));
    // A thread without DoPoll is discarded rather than stored, so a later event for this address
    // tries again.
    if (!thread->ResolveDoPoll()) return nullptr;
    CPollThread* raw = thread.get();
    m_threads.emplace(address, std::move(thread));
    return raw;
}

bool CPollingEventGenerator::Start(std::string) {
    for (auto& [address, thread] : m_threads) thread->StartPolling();
    return true;
}

bool CPollingEventGenerator::Stop() {
    for (auto& [address, thread] : m_threads) thread->StopPolling();
    return true;
}

void CPollingEventGenerator::Dump(std::ostream& out) {
    out << "Polling EventGenerator" << std::endl;
    EventGenerator::Dump(out);
}

void CPollingEventGenerator::OnInputState(const std::string& address, int input, std::time_t time) {
    // Serialises notifications that come from the threads of different addresses.
    std::lock_guard<std::mutex> lock(m_lock);
    const int32_t id = FindEvent(address + ":" + std::to_string(input));
    if (id != 0) Notify(id, time);
}
