#pragma once
// A named digital output of a device: pulsed by hand from a camera tile's menu or on motion.
// Device loading creates one per output event and the main window's output list owns them;
// cameras keep plain pointers to the ones their settings name.
#include <memory>
#include <string>
#include <vector>

#include "monitor/DeviceDriver.h"

class COutputAction {
public:
    COutputAction() = default;
    virtual ~COutputAction() = default;

    // first/second: the texts handed to the driver first and second (device address, password).
    void Set(const std::string& name, int number, int state, const CDeviceDriver* driver, const std::string& first,
             const std::string& second);
    // TriggerOutput(first, second, number, state) when the driver has it.
    void Fire() const;

    const std::string& GetName() const { return m_name; }
    int GetNumber() const { return m_number; }
    int GetState() const { return m_state; }
    const CDeviceDriver* GetDriver() const { return m_driver; }
    const std::string& GetFirst() const { return m_first; }
    const std::string& GetSecond() const { return m_second; }

private:
    std::string m_name;
    int m_number = 0;
    int m_state = 0;
    const CDeviceDriver* m_driver = nullptr;
    std::string m_first;
    std::string m_second;
};

// The main window's list of every output action (owning).
using COutputList = std::vector<std::unique_ptr<COutputAction>>;
