#pragma once
// Makes the event manager's generators: the FTP, alert-socket, SMTP and polling receivers. The
// recorder's main window hands the factory to its CEventManager.
#include <memory>

#include "monitor/events/CEventManager.h"
#include "monitor/events/ReceiverSettings.h"

namespace events {

// The generator of an event type (1 FTP upload, 2 alert socket, 8 e-mail, 16 polling), or null.
std::unique_ptr<EventGenerator> MakeReceiverGenerator(int type, const ReceiverSettings& settings);
CEventManager::GeneratorFactory MakeReceiverGeneratorFactory(ReceiverSettings settings);

}  // namespace events
