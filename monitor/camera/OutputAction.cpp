/*
 * Holds an output's name, number, state, driver and two texts as copies, and fires them through
 * the driver's trigger entry, skipped when the driver or that entry is null.
 */
#include "monitor/camera/OutputAction.h"

void COutputAction::Set(const std::string& name, int number, int state, const CDeviceDriver* driver,
                        const std::string& first, const std::string& second) {
    m_name = name;
    m_number = number;
    m_state = state;
    m_driver = driver;
    m_first = first;
    m_second = second;
}

void COutputAction::Fire() const {
    if (m_driver && m_driver->pfnTriggerOutput)
        m_driver->pfnTriggerOutput(m_first.c_str(), m_second.c_str(), m_number, m_state);
}
