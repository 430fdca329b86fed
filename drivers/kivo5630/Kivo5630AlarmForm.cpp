#include "drivers/kivo5630/Kivo5630AlarmForm.h"

#include <strings.h>

#include "drivers/framework/CurlUtil.h"
#include "drivers/framework/DeviceText.h"
#include "drivers/framework/PvCamParam.h"
#include "drivers/framework/PvInternetConnector.h"

namespace vg::kivo5630 {

namespace {
const char kScriptGenerator[] = "/admin/script_generator.php3";
const char kServerManager[] = "/this_server/ServerManager.srv";

// True when the camera already uploads to this receiver, with this login, on this edge.
bool CameraHolds(const drv::PendingEventDefinition& p, const drv::UploadLogin& login, const drv::DeviceAddress& where,
                 const std::string& password) {
    drv::PvCamParam param(where.host, where.httpPort, password);
    std::string value;
    bool hostSame = param.GetParam("Appwiz.HostName", &value, "") && strcasecmp(value.c_str(), p.receiverHost.c_str()) == 0;
    if (!hostSame)
        hostSame = param.GetParam("Appwiz.HostName1", &value, "") &&
                   strcasecmp(value.c_str(), p.receiverHost.c_str()) == 0;
    if (!hostSame) return false;
    // A receiver on another port or with another login must be programmed again, or the
    // uploads fail.
    if (!param.GetParam("Appwiz.PortNumber", &value, "") || value != p.receiverPort) return false;
    if (!param.GetParam("Appwiz.UserName", &value, "") || value != login.user) return false;
    if (!param.GetParam("Appwiz.Password", &value, "") || value != login.password) return false;
    if (!param.GetParam("Appwiz.Always", &value, "") || value != "yes") return false;
    return param.GetParam("Appwiz.RisingAlarm", &value, "") && value == (p.rising ? "yes" : "no");
}
}  // namespace

bool AlarmForm(const drv::PendingEventDefinition& p, const drv::UploadLogin& login, std::string* form) {
    if (!drv::IsHostText(p.receiverHost) || !drv::IsPortText(p.receiverPort)) return false;
    if (!login.Usable()) return false;
    const std::string host = drv::UrlEscape(p.receiverHost), port = drv::UrlEscape(p.receiverPort);
    const std::string user = drv::UrlEscape(login.user), pass = drv::UrlEscape(login.password);
    std::string f = "conf_Appwiz_cam1=yes&conf_Appwiz_cam2=no&conf_Appwiz_cam3=no&conf_Appwiz_cam4=no";
    f += "&conf_Delivery_Mode=alarm&conf_Appwiz_Always=yes&conf_Appwiz_AlarmCondition=high";
    f += "&conf_Appwiz_Imagesize=fullsize.jpg&conf_Appwiz_UploadPath=/ftp/upload/&conf_Appwiz_BaseFileName=image";
    f += "&conf_Appwiz_Suffix=none&conf_Appwiz_MaxSequence=0";
    f += "&conf_Appwiz_UserName=" + user + "&conf_Appwiz_UserName1=" + user;
    f += "&conf_Appwiz_Password=" + pass + "&conf_Appwiz_Password1=" + pass;
    f += "&conf_Appwiz_PortNumber=" + port + "&conf_Appwiz_PortNumber1=" + port;
    f += "&conf_Appwiz_PassiveMode=yes&conf_Appwiz_PassiveMode1=yes";
    f += "&conf_Appwiz_UseCont=no&conf_Appwiz_UseContB=no&conf_Appwiz_UseAlarm=yes&conf_Appwiz_UseAlarmB=no";
    f += "&conf_Appwiz_UseFTP=yes&conf_Appwiz_RisingAlarmB=no&conf_Appwiz_FallingAlarmB=no";
    f += "&conf_Appwiz_PreBufferUsed=no&conf_Appwiz_PreNoOfImages=0&conf_Appwiz_PreRate=0";
    f += "&conf_Appwiz_PostBufferUsed=ten&conf_Appwiz_PostNoOfImages=1&conf_Appwiz_PostRate=1";
    f += "&conf_Appwiz_IO=1&conf_Appwiz_Reset=no&conf_Appwiz_MotionAlarm=0&conf_System_UseModem=no";
    f += "&conf_Appwiz_HostName=" + host + "&conf_Appwiz_HostName1=" + host;
    f += p.rising ? "&conf_Appwiz_RisingAlarm=yes&conf_Appwiz_FallingAlarm=no"
                  : "&conf_Appwiz_RisingAlarm=no&conf_Appwiz_FallingAlarm=yes";
    *form = std::move(f);
    return true;
}

int ProgramAlarmUpload(const drv::PendingEventDefinition& p, const drv::UploadLogin& login, const char* address,
                       const char* password) {
    const drv::DeviceAddress where = drv::ParseDeviceAddress(address);
    if (!where.valid()) return 0;
    const std::string pass = password ? password : "";
    drv::PvInternetConnector request("");
    request.SetTimeouts(20000, 20000, 20000, 20000, 20000);
    if (!request.FtpConnect(where.host, "root", pass, nullptr, where.ftpPort)) return 0;
    const bool scripts = request.FtpGet("/etc/task.list", "", nullptr) == 1;
    request.Close();

    if (!p.defined) {
        if (!scripts) return 1;
        if (!request.Open()) return 0;
        request.HttpPost(where.host, kScriptGenerator, "root", pass, "query=remove_app", where.httpPort);
        request.Close();
        return 1;
    }
    std::string form;
    if (!AlarmForm(p, login, &form)) return 0;  // nothing is sent for a receiver that is not an address
    if (scripts && CameraHolds(p, login, where, pass)) return 1;

    if (!request.Open()) return 0;
    if (scripts && !request.HttpPost(where.host, kScriptGenerator, "root", pass, "query=remove_app", where.httpPort))
        return 0;
    if (!request.HttpPost(where.host, kServerManager, "root", pass, form + "&servermanager_do=set_variables",
                          where.httpPort))
        return 0;
    // The script generator takes the form inside one field: its "&" become "#", and the field is
    // decoded once as a form value before the fields inside it are split and decoded again. So a
    // value escaped for the inner form must be escaped once more ("%26" travels as "%2526"), or a
    // login holding "&" or "#" would be cut there in the camera's task list.
    std::string hashed;
    hashed.reserve(form.size() + form.size() / 8);
    for (char c : form) {
        if (c == '&') hashed += '#';
        else if (c == '%') hashed += "%25";
        else hashed += c;
    }
    if (!request.HttpPost(where.host, kScriptGenerator, "root", pass, "query=" + hashed + "#&dummy=dummy",
                          where.httpPort))
        return 0;
    request.Close();
    return 1;
}

}  // namespace vg::kivo5630
