/*
 * Reads a device's abilities and events through its driver's exported functions. Every entry point
 * goes through Fn first, so a record without a driver, or a driver lacking the export, gives empty
 * or false results and no call is made. CapsOf gathers the counts and flags, OfferedEvents lists
 * the event texts the driver offers, DisplayOf takes the DISPLAY property from a description, and
 * TriggerOutput hands an output and pulse length to the driver.
 */
#include "steward/events/DriverCaps.h"

#include "common/props/CPropertyList.h"

namespace steward {

namespace {
const vg::config::DriverExports* Fn(const vg::config::CDeviceRecord& d) {
    return d.driver ? d.driver->Exports() : nullptr;
}
}  // namespace

DriverCaps CapsOf(const vg::config::CDeviceRecord& device) {
    DriverCaps caps;
    const auto* fn = Fn(device);
    if (!fn) return caps;
    // A negative count from the driver is clamped, so -1 gives 0 inputs.
    caps.inputs = fn->QueryNoInput ? std::max(0, fn->QueryNoInput()) : 0;
    // Kept apart from outputs so that a driver without the query can be told from one that reports
    // zero outputs.
    caps.hasOutputQuery = fn->QueryNoOutput != nullptr;
    caps.outputs = fn->QueryNoOutput ? std::max(0, fn->QueryNoOutput()) : 0;
    caps.eventPair = fn->QueryEvents && fn->SetEvents;
    caps.canTrigger = fn->TriggerOutput != nullptr;
    return caps;
}

std::vector<std::string> OfferedEvents(const vg::config::CDeviceRecord& device, const std::vector<std::string>& defined) {
    std::vector<std::string> out;
    const auto* fn = Fn(device);
    if (!fn || !fn->QueryEvents) return out;
    std::vector<const char*> items;
    for (const std::string& d : defined) items.push_back(d.c_str());
    // in points into the strings of defined, so it is only valid while defined is unchanged.
    VgTextList in{static_cast<int>(items.size()), const_cast<char**>(items.data())};
    VgTextList available{0, nullptr};
    int n = fn->QueryEvents(items.empty() ? nullptr : &in, &available);
    if (n < 0) {
        // A defined text the driver no longer knows: still offer what it has.
        VgTextListFree(&available);
        // Asked again with no defined list, so the driver gives everything it offers.
        fn->QueryEvents(nullptr, &available);
    }
    // Null items are skipped rather than copied.
    for (int i = 0; i < available.count; ++i)
        if (available.items[i]) out.emplace_back(available.items[i]);
    VgTextListFree(&available);
    return out;
}

std::string DisplayOf(const std::string& description) {
    CPropertyList list;
    list.Parse(description, true);
    std::string display;
    list.GetString("DISPLAY", display);
    return display;
}

bool TriggerOutput(const std::string& address, const std::string& password, const vg::config::CDeviceRecord& device,
                   int output, int pulseMs) {
    const auto* fn = Fn(device);
    if (!fn || !fn->TriggerOutput) return false;
    // The driver's result is not read: true only means that the call was made.
    fn->TriggerOutput(address.c_str(), password.c_str(), output, pulseMs);
    return true;
}

}  // namespace steward
