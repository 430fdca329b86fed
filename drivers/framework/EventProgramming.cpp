/*
 * Programs a device's alarm upload in two steps. DefineAlarmEvent records the trigger and receiver
 * in the pending definition. ProgramAppwizEvent then either removes the device's alarm scripts (no
 * trigger defined) or builds the Appwiz form. Before posting, it checks over FTP whether a task
 * list exists and compares the device's stored parameters with the definition, skipping all posts
 * when they already match. Otherwise it posts remove, set_variables and gen in that order. The
 * receiver's upload login comes from the program's ini file through CurrentUploadLogin.
 */
#include "drivers/framework/EventProgramming.h"

#include <strings.h>

#include <cstdio>

#include "platform/DynamicLibrary.h"
#include "platform/Profile.h"

#include "drivers/framework/CurlUtil.h"
#include "drivers/framework/DeviceText.h"
#include "drivers/framework/PvCamParam.h"
#include "drivers/framework/PvInternetConnector.h"

namespace vg::drv {

namespace {
const char kScriptGenerator[] = "kivo-cgi/scripts/script_generator.cgi";
const char kServerManager[] = "/this_server/ServerManager.srv";
const char kTaskList[] = "/etc/task.list";
}  // namespace

bool UploadLogin::Usable() const {
    // A login is usable only when the config was readable, the user is non-empty, and neither user
    // nor password contains control bytes.
    return known && !user.empty() && IsPrintableText(user) && IsPrintableText(password);
}

UploadLogin UploadLoginFrom(const config::ReceiverLogin& receiver) {
    UploadLogin login;
    login.user = receiver.user;
    login.password = receiver.password;
    login.known = receiver.Readable();
    return login;
}

UploadLogin CurrentUploadLogin() {
    const config::ReceiverLogin receiver =
        config::ReadReceiverLogin(ProfileFile::Load(ProgramFolder() + "Vigilor2.ini"));
    const std::string problem = config::ReceiverLoginProblem(receiver);
    // The problem is only logged; the login is still returned and Usable decides whether it can be
    // used.
    if (!problem.empty()) std::fprintf(stderr, "Device alarm programming: %s\n", problem.c_str());
    return UploadLoginFrom(receiver);
}

int DefineAlarmEvent(PendingEventDefinition& pending, const char* trigger, const char* receiverHost,
                     const char* receiverPort, int inputs) {
    pending.receiverHost = receiverHost ? receiverHost : "";
    pending.receiverPort = receiverPort ? receiverPort : "";
    // The receiver is stored even when there is no trigger.
    if (trigger == nullptr) return 1;
    const std::string text = trigger;
    // Example: trigger "/I2" with four inputs sets defined 1, rising 1 and input "2"; "\I2" is the
    // falling edge. A trigger that matches no input leaves the pending state untouched and still
    // returns 1.
    for (int n = 1; n <= inputs; ++n) {
        const std::string number = std::to_string(n);
        if (text == "/I" + number || text == "\\I" + number) {
            pending.defined = 1;
            pending.rising = text[0] == '/' ? 1 : 0;
            pending.input = number;
            break;
        }
    }
    return 1;
}

bool AppwizForm(const PendingEventDefinition& p, std::string* form, const UploadLogin& login) {
    // Host, port and login are checked before escaping; on failure nothing is written and the
    // caller sends nothing.
    if (!IsHostText(p.receiverHost) || !IsPortText(p.receiverPort) || !login.Usable()) return false;
    const std::string user = UrlEscape(login.user), pass = UrlEscape(login.password);
    const std::string host = UrlEscape(p.receiverHost);
    const std::string port = UrlEscape(p.receiverPort);
    std::string f;
    f += "conf_Appwiz_cam1=yes&conf_Appwiz_cam2=no&conf_Appwiz_cam3=no&conf_Appwiz_cam4=no";
    f += "&conf_Appwiz_Always=yes&conf_Appwiz_Weekdays=127";
    f += "&conf_Appwiz_NavTrack=no&conf_Appwiz_AlarmCondition=high&conf_Appwiz_Imagesize=fullsize.jpg";
    f += "&conf_Appwiz_UploadPath=/ftp/upload/";
    f += "&conf_Appwiz_BaseFileName=image&conf_Appwiz_Suffix=none&conf_Appwiz_MaxSequence=0";
    // The FTP event receiver's login.
    f += "&conf_Appwiz_UserName=" + user + "&conf_Appwiz_UserName1=" + user;
    f += "&conf_Appwiz_Password=" + pass + "&conf_Appwiz_Password1=" + pass;
    f += "&conf_Appwiz_PortNumber=" + port + "&conf_Appwiz_PortNumber1=" + port;
    f += "&conf_Appwiz_PassiveMode=no&conf_Appwiz_PassiveMode1=no";
    f += "&conf_Appwiz_UseCont=no&conf_Appwiz_UseContB=no&conf_Appwiz_UseAlarm=yes&conf_Appwiz_UseAlarmB=no";
    f += "&conf_Appwiz_UseFTP=yes&conf_Appwiz_RisingAlarmB=no&conf_Appwiz_FallingAlarmB=no";
    f += "&conf_Appwiz_PreBufferUsed=no&conf_Appwiz_PreNoOfImages=0";
    f += "&conf_Appwiz_PreRate=0&conf_Appwiz_PostBufferUsed=ten&conf_Appwiz_PostNoOfImages=1";
    f += "&conf_Appwiz_PostRate=1&conf_Appwiz_TenthofSecond=600&conf_System_UseModem=no";
    f += "&conf_Appwiz_HostName=" + host + "&conf_Appwiz_HostName1=" + host;
    f += "&conf_Appwiz_IO=" + UrlEscape(p.input);
    f += p.rising ? "&conf_Appwiz_RisingAlarm=yes&conf_Appwiz_FallingAlarm=no"
                  : "&conf_Appwiz_RisingAlarm=no&conf_Appwiz_FallingAlarm=yes";
    *form = std::move(f);
    return true;
}

namespace {
// True when the device already holds exactly this definition.
bool DeviceHolds(const PendingEventDefinition& p, const UploadLogin& login, const DeviceAddress& where,
                 const std::string& password) {
    PvCamParam param(where.host, where.httpPort, password);
    std::string value;
    // The host is compared ignoring case against either HostName or HostName1.
    bool hostSame = param.GetParam("Appwiz.HostName", &value, "") && strcasecmp(value.c_str(), p.receiverHost.c_str()) == 0;
    if (!hostSame)
        hostSame = param.GetParam("Appwiz.HostName1", &value, "") &&
                   strcasecmp(value.c_str(), p.receiverHost.c_str()) == 0;
    if (!hostSame) return false;
    // A receiver that moved to another port needs the device programmed again, or its alarm
    // uploads go to the old port.
    if (!param.GetParam("Appwiz.PortNumber", &value, "") || value != p.receiverPort) return false;
    // A device holding another upload login would be refused by the receiver.
    if (!param.GetParam("Appwiz.UserName", &value, "") || value != login.user) return false;
    if (!param.GetParam("Appwiz.Password", &value, "") || value != login.password) return false;
    // The form always sets the Always schedule, so any other stored value counts as a different
    // definition.
    if (!param.GetParam("Appwiz.Always", &value, "") || value != "yes") return false;
    if (!param.GetParam("Appwiz.RisingAlarm", &value, "") || value != (p.rising ? "yes" : "no")) return false;
    return param.GetParam("Appwiz.IO", &value, "") && value == p.input;
}
}  // namespace

int ProgramAppwizEvent(const PendingEventDefinition& p, const char* address, const char* password,
                       const UploadLogin& login) {
    const DeviceAddress where = ParseDeviceAddress(address);
    if (!where.valid()) return 0;
    const std::string pass = password ? password : "";
    PvInternetConnector request("");
    request.SetTimeouts(20000, 20000, 20000, 20000, 20000);

    // With no trigger defined, the device's scripts are removed and the result of that post is
    // returned.
    if (!p.defined) {
        if (!request.Open()) return 0;
        const int removed = request.HttpPost(where.host, kScriptGenerator, "root", pass, "action=remove", where.httpPort);
        request.Close();
        return removed;
    }

    std::string form;
    if (!AppwizForm(p, &form, login)) return 0;  // nothing is sent for a receiver that is not an address

    if (!request.FtpConnect(where.host, "root", pass, nullptr, where.ftpPort)) return 0;
    // Whether the device has alarm scripts: the contents themselves are not needed.
    const bool scripts = request.FtpGet(kTaskList, "", nullptr) == 1;
    request.Close();
    // An unchanged definition returns success without any post.
    if (scripts && DeviceHolds(p, login, where, pass)) return 1;

    // A new HTTP session is opened because the FTP session was closed above.
    if (!request.Open()) return 0;
    // Each post must be accepted: a refused one leaves the device without the alarm.
    if (scripts && !request.HttpPost(where.host, kScriptGenerator, "root", pass, "action=remove", where.httpPort))
        return 0;
    if (!request.HttpPost(where.host, kServerManager, "root", pass, form + "&servermanager_do=set_variables",
                          where.httpPort))
        return 0;
    // gen comes after set_variables, so the scripts are generated from the new values.
    if (!request.HttpPost(where.host, kScriptGenerator, "root", pass, "action=gen", where.httpPort)) return 0;
    request.Close();
    return 1;
}

}  // namespace vg::drv
