/*
 * Shared steps of the device configuration entry points. They decide whether a dialog may open,
 * run the login check off the window thread and report its failure, post the device clock from the
 * local time, and store a chosen size flag in a live connection. The gate and the login check rely
 * on the window-thread helpers of DriverUi. PostDeviceClock opens its own short HTTP connection
 * and needs no window.
 */
#include "drivers/framework/ui/ConfigDevice.h"

#include <cstdio>
#include <ctime>

#include "drivers/framework/DeviceAddress.h"
#include "drivers/framework/PvInternetConnector.h"
#include "drivers/framework/ui/DriverUi.h"

namespace vg::drvui {

bool MayOpenDialog(const char* address) {
    if (!OnWindowThread()) {
        std::fprintf(stderr, "ConfigDevice2: called without a QApplication or off its thread; no dialog opens\n");
        return false;
    }
    if (!drv::ParseDeviceAddress(address).valid()) {
        std::fprintf(stderr, "ConfigDevice2: unusable device address\n");
        return false;
    }
    return true;
}

int CheckDeviceLogin(drv::DriverCore& core, const char* address, const char* user, const char* password,
                     unsigned unreachableId, unsigned refusedId) {
    int login = 0;
    // The arguments are copied into strings before the worker starts, so a null pointer becomes ""
    // and the worker reads only the copies. The lambda may capture by reference because
    // RunOffWindowThread returns only after it has finished.
    const std::string a = address ? address : "", u = user ? user : "", p = password ? password : "";
    RunOffWindowThread([&] { login = core.TestDeviceLogin(a.c_str(), u.c_str(), p.c_str()); });
    if (login == 2) return 2;
    // 2 returns without a message. 1 shows refusedId, and any other result, 0 included, shows
    // unreachableId.
    ShowDriverMessage(login == 1 ? refusedId : unreachableId);
    return login;
}

std::string ClockForm(int year, int month, int day, int hour, int minute, int second) {
    char text[128];
    // Fields are zero-padded to four and two digits, and the action parameter is appended last.
    std::snprintf(text, sizeof text, "System_Date=%4.4d-%2.2d-%2.2d&System_Time=%2.2d:%2.2d:%2.2d", year, month, day,
                  hour, minute, second);
    return std::string(text) + "&servermanager_do=set_time";
}

int PostDeviceClock(const std::string& address, const std::string& user, const std::string& password) {
    const drv::DeviceAddress where = drv::ParseDeviceAddress(address.c_str());
    if (!where.valid()) return 0;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's tm, so calls from other threads share no buffer. tm_year
    // counts from 1900 and tm_mon from 0, hence the +1900 and +1 below.
    localtime_r(&now, &local);
    drv::PvInternetConnector request("");
    request.SetTimeouts(10000, 10000, 10000, 10000, 10000);
    // Returns 0 for an unusable address or a connection that fails to open; otherwise the result
    // of HttpPost, with the connection closed afterwards.
    if (!request.Open()) return 0;
    const int posted = request.HttpPost(where.host, "/this_server/ServerManager.srv", user, password,
                                        ClockForm(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                                  local.tm_min, local.tm_sec),
                                        where.httpPort);
    request.Close();
    return posted;
}

void StoreLiveSizeFlag(drv::DriverCore& core, const std::string& key, int sizeFlag) {
    // Does nothing when no live connection is registered under key.
    if (auto connection = core.Registry().Find(key)) connection->SetSizeFlag(sizeFlag);
}

}  // namespace vg::drvui
