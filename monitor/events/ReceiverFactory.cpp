/*
 * Turns an event type number into a new receiver generator, and wraps that in a factory the event
 * manager calls with each type; every generator that factory makes is built from its one stored
 * copy of the settings.
 */
#include "monitor/events/ReceiverFactory.h"

#include "monitor/events/CAlertSocketEventGenerator.h"
#include "monitor/events/CFtpServer.h"
#include "monitor/events/CPollingEventGenerator.h"
#include "monitor/events/CSmtpServer.h"

namespace events {

std::unique_ptr<EventGenerator> MakeReceiverGenerator(int type, const ReceiverSettings& settings) {
    switch (type) {
    case kTypeFtpUpload: return std::make_unique<CFtpWrapper>(settings);
    case kTypeAlertSocket: return std::make_unique<CAlertSocketEventGenerator>(settings);
    case kTypeEmail: return std::make_unique<CSmtpWrapper>(settings);
    case kTypePolling: return std::make_unique<CPollingEventGenerator>();
    // Any other number, such as a sum of two types like 3, gets no generator.
    default: return nullptr;
    }
}

CEventManager::GeneratorFactory MakeReceiverGeneratorFactory(ReceiverSettings settings) {
    return [settings = std::move(settings)](int type) { return MakeReceiverGenerator(type, settings); };
}

}  // namespace events
