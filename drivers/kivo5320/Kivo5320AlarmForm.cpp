/*
 * Builds and sends the alarm-upload settings of the older cameras. AlarmBody picks one of four
 * bodies from two facts: whether the firmware takes the new form and whether the pending event is
 * defined. For the old form with a defined event, the 5300 build adds a second copy of each FTP
 * field. ProgramAlarmUpload first asks the camera's firmware by FTP, then builds the body and
 * posts it to the server manager; with new firmware only, it then asks the camera to remove and
 * regenerate its scripts. A body that fails its checks stops the upload before any HTTP request.
 */
#include "drivers/kivo5320/Kivo5320AlarmForm.h"

#include "drivers/framework/CurlUtil.h"
#include "drivers/framework/DeviceText.h"
#include "drivers/framework/PvInternetConnector.h"
#include "drivers/kivo5320/Kivo5320Model.h"

namespace vg::kivo5320 {

bool AlarmBody(bool is5300, bool newForm, const drv::PendingEventDefinition& p, const drv::UploadLogin& login,
               std::string* body) {
    std::string b;
    // The checks apply only to a defined event. An undefined one posts only switches and carries
    // no host, port or login, so any text in them is accepted.
    if (p.defined) {
        if (!drv::IsHostText(p.receiverHost) || !drv::IsPortText(p.receiverPort)) return false;
        if (!login.Usable()) return false;
    }
    // Every value is URL-escaped before it enters the form, so its characters cannot be read as
    // form separators.
    const std::string host = drv::UrlEscape(p.receiverHost), port = drv::UrlEscape(p.receiverPort);
    const std::string user = drv::UrlEscape(login.user), pass = drv::UrlEscape(login.password);
    // New form, defined event: each receiver field is sent twice, plain and with suffix 1. The
    // alarm edge follows p.rising, and the buffer, image count and file name fields are fixed.
    if (newForm && p.defined) {
        b += "conf_Appwiz_HostName=" + host + "&conf_Appwiz_HostName1=" + host;
        b += "&conf_Appwiz_PortNumber=" + port + "&conf_Appwiz_PortNumber1=" + port;
        b += "&conf_Appwiz_UserName=" + user + "&conf_Appwiz_UserName1=" + user;
        b += "&conf_Appwiz_Password=" + pass + "&conf_Appwiz_Password1=" + pass;
        b += "&conf_Appwiz_UseFTP=yes&conf_Delivery_Mode=alarm&conf_System_UseModem=no";
        b += "&conf_Appwiz_UseCont=no&conf_Appwiz_UseContB=no&conf_Appwiz_UseAlarm=yes&conf_Appwiz_UseAlarmB=no";
        b += "&conf_Appwiz_Always=yes";
        b += p.rising ? "&conf_Appwiz_RisingAlarm=yes&conf_Appwiz_FallingAlarm=no"
                      : "&conf_Appwiz_RisingAlarm=no&conf_Appwiz_FallingAlarm=yes";
        b += "&conf_Appwiz_PreBufferUsed=no&conf_Appwiz_PostBufferUsed=sec&AlarmBuffer_PostRate_Sec=10";
        b += "&conf_Appwiz_PostNoOfImages=1&conf_Appwiz_UploadPath=&conf_Appwiz_BaseFileName=Input";
        b += "&conf_Appwiz_Suffix=none";
    } else if (newForm) {
        b += "conf_Appwiz_UseAlarm=no&conf_Appwiz_RisingAlarm=no&conf_Appwiz_FallingAlarm=no";
    } else if (p.defined) {
        // Old form: the 5300 build sends each FTP field twice, the 5320 build once. The remaining
        // fields differ from the new form in their names and in a date suffix instead of none.
        if (is5300) {
            b += "conf_FTP_HostName=" + host + "&conf_FTP_HostName1=" + host;
            b += "&conf_FTP_PortNumber=" + port + "&conf_FTP_PortNumber1=" + port;
            b += "&conf_FTP_UserName=" + user + "&conf_FTP_UserName1=" + user;
            b += "&conf_FTP_Password=" + pass + "&conf_FTP_Password1=" + pass;
        } else {
            b += "conf_FTP_HostName=" + host + "&conf_FTP_PortNumber=" + port;
            b += "&conf_FTP_UserName=" + user + "&conf_FTP_Password=" + pass;
        }
        b += "&conf_Delivery_UseFTP=ftp&conf_Delivery_Mode=alarm&conf_Delivery_UseCont1=no";
        b += "&conf_Delivery_UseAlarm1=yes&conf_AlarmPictures_Always=yes";
        b += p.rising ? "&conf_AlarmPictures_RisingAlarm1=yes&conf_AlarmPictures_FallingAlarm1=no"
                      : "&conf_AlarmPictures_RisingAlarm1=no&conf_AlarmPictures_FallingAlarm1=yes";
        b += "&conf_AlarmBuffer_PreBufferUsed=no&conf_AlarmBuffer_PostBufferUsed=sec&conf_AlarmBuffer_PostRate=10";
        b += "&conf_AlarmBuffer_PostNoOfImages=1&conf_AlarmBuffer_UploadPath=&conf_AlarmBuffer_BaseFileName=Input";
        b += "&conf_AlarmBuffer_Suffix=date";
    } else {
        // Old form, no event: switches alarm delivery and both edges off.
        b += "conf_Delivery_UseAlarm=no&conf_AlarmPictures_RisingAlarm1=no&conf_AlarmPictures_FallingAlarm1=no";
    }
    // Every body ends with the server-manager command, including the two disabling bodies.
    b += "&servermanager_do=set_variables";
    *body = std::move(b);
    return true;
}

int ProgramAlarmUpload(bool is5300, const drv::PendingEventDefinition& p, const drv::UploadLogin& login,
                       const char* address, const char* user, const char* password) {
    // An address that does not parse gives 0 before any network traffic.
    const drv::DeviceAddress where = drv::ParseDeviceAddress(address);
    if (!where.valid()) return 0;
    // This is asked before the body is built because it chooses the form; it makes an FTP
    // connection of its own.
    const bool newForm = IsNewFirmware(address, password);
    std::string body;
    if (!AlarmBody(is5300, newForm, p, login, &body)) return 0;  // nothing reaches the camera
    const std::string pass = password ? password : "";
    drv::PvInternetConnector request("");
    request.SetTimeouts(2000, 10000, 10000, 2000, 2000);
    if (!request.Open()) return 0;
    // A refused post leaves the camera without the alarm: that is a failure.
    if (!request.HttpPost(where.host, "/this_server/ServerManager.srv", user ? user : "", pass, body, where.httpPort))
        return 0;
    // With new firmware the camera's scripts are removed and generated again after the post, and
    // only the generator's answer decides the result.
    if (newForm) {
        request.SetCredentials("root", pass);
        const std::string base = "http://" + where.host + ":" + std::to_string(where.httpPort);
        // The remover's result is ignored.
        request.HttpGet(base + "/kivo-cgi/scripts/script_remover.cgi?action=remove", "", nullptr);
        // If the remover's request left the connection closed, it is opened again for the
        // generator.
        if (!request.IsOpen()) request.Open();
        if (!request.HttpGet(base + "/kivo-cgi/scripts/script_generator.cgi?action=gen", "", nullptr)) return 0;
    }
    // This line is reached only when every required request succeeded; 1 tells EndDefineEvent that
    // the camera took the settings.
    request.Close();
    return 1;
}

}  // namespace vg::kivo5320
