/*
 * Builds and installs the input-edge events of a video server. InputEventCandidates lists a rising
 * and a falling definition per input, and QueryInputEvents matches already-defined texts against
 * them. BuildTaskList checks every definition value and turns each into one task-list line.
 * SetTaskListEvents uploads that list and two scripts by FTP, skipping files the device already
 * holds. It then fetches the daemon's process list over HTTP, finds its id with FindTaskDaemonPid
 * and requests the reset script with that id.
 */
#include "drivers/framework/TaskListEvents.h"

#include <cstdlib>
#include <cstring>

#include "drivers/framework/DeviceText.h"
#include "drivers/framework/PvInternetConnector.h"
#include "drivers/framework/TaskList.h"

namespace vg::drv {

namespace {

// Only the first "%d" is replaced: "In %d up" with n=3 gives "In 3 up", and text without "%d" is
// returned unchanged.
std::string WithInput(std::string text, int n) {
    const size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(n));
    return text;
}

// Null on allocation failure; otherwise the copy is the caller's to free.
char* Copy(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Allocates at least one slot so items is non-null even for no texts. count counts only the copies
// made, so an allocation failure leaves the list with the prefix copied so far.
void Fill(VgTextList* list, const std::vector<std::string>& texts) {
    list->count = 0;
    list->items = static_cast<char**>(std::calloc(texts.empty() ? 1 : texts.size(), sizeof(char*)));
    if (list->items == nullptr) return;
    for (const std::string& text : texts) {
        char* copy = Copy(text);
        if (copy == nullptr) break;
        list->items[list->count++] = copy;
    }
}

// Joins with CR LF between lines and adds none after the last.
std::string JoinLines(std::initializer_list<const char*> lines) {
    std::string text;
    bool first = true;
    for (const char* line : lines) {
        if (!first) text += "\r\n";
        text += line;
        first = false;
    }
    return text;
}

// Drops every CR, so CR LF line ends become LF.
std::string WithoutCr(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

}  // namespace

// For inputs=2 the order is input 1 rising, input 1 falling, input 2 rising, input 2 falling;
// inputs <= 0 gives an empty list.
std::vector<std::string> InputEventCandidates(int inputs, const std::string& risingText,
                                              const std::string& fallingText) {
    std::vector<std::string> out;
    for (int n = 1; n <= inputs; ++n) {
        const std::string head = "INPUT=" + std::to_string(n);
        out.push_back(head + ";TRIGGER=/;EVENTTYPE=2;DISPLAY=" + WithInput(risingText, n));
        out.push_back(head + ";TRIGGER=\\;EVENTTYPE=2;DISPLAY=" + WithInput(fallingText, n));
    }
    return out;
}

int QueryInputEvents(const std::vector<std::string>& candidates, const VgTextList* defined, VgTextList* available) {
    if (available == nullptr) return -2;
    const int total = static_cast<int>(candidates.size());
    if (defined == nullptr || defined->count <= 0) {
        Fill(available, candidates);
        return total;
    }
    // More defined texts than candidates cannot all be matched, so every candidate is listed and
    // -1 returned.
    if (defined->count > total || defined->items == nullptr) {
        Fill(available, candidates);
        return -1;
    }
    std::vector<std::string> free = candidates;
    for (int i = 0; i < defined->count; ++i) {
        const std::string text = defined->items[i] ? defined->items[i] : "";
        bool matched = false;
        for (const std::string& candidate : free) {
            CTaskList parsed;
            parsed.Parse(candidate);
            // Zero differences means every pair of the defined text appears in the candidate with
            // the same value, so a shorter text such as "INPUT=1;TRIGGER=/" matches the first
            // candidate. A defined text that does not parse yields -1 and matches nothing.
            if (parsed.CountDifferences(text) == 0) {
                matched = true;
                break;
            }
        }
        if (!matched) {
            Fill(available, candidates);
            return -1;
        }
        std::erase(free, text);
    }
    Fill(available, free);
    // Counts defined texts, not removed candidates: four candidates and one defined text give 3.
    return total - defined->count;
}

bool BuildTaskList(const VgTextList* definitions, int inputs, TaskListPlan* plan, std::string* error) {
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (definitions == nullptr || definitions->count <= 0 || definitions->items == nullptr)
        return refuse("no definition names the device");
    // One header line; each definition then appends one line ending in CR LF.
    std::string text = "# Kivo Vazivazevoveze generated task list\r\n";
    for (int i = 0; i < definitions->count; ++i) {
        CTaskList def;
        if (definitions->items[i] == nullptr || def.Parse(definitions->items[i]) != 0)
            return refuse("definition " + std::to_string(i + 1) + " does not parse");
        int input = 0;
        std::string trigger, receiver, ip, port, deviceIp, password;
        if (!def.GetInt("INPUT", &input) || !def.Get("TRIGGER", &trigger) || !def.Get("RECEIVERSTRING", &receiver) ||
            !def.Get("RECEIVERIP", &ip) || !def.Get("RECEIVERPORT", &port) || !def.Get("DEVICEIP", &deviceIp) ||
            !def.Get("DEVICEPASSWORD", &password))
            return refuse("definition " + std::to_string(i + 1) + " lacks a key");
        // Bounds the input before it is turned into the device's 0-based IO number.
        if (input < 1 || input > inputs) return refuse("INPUT out of range");
        if (trigger != "/" && trigger != "\\") return refuse("TRIGGER is not an edge");
        if (!IsHostText(ip)) return refuse("RECEIVERIP is not a host");
        if (!IsPortText(port)) return refuse("RECEIVERPORT is not a port");
        std::string quoted;
        // The receiver text is placed inside double quotes on the shell command line, so a text
        // ShellDoubleQuoteBody refuses stops the whole build.
        if (!ShellDoubleQuoteBody(receiver, &quoted)) return refuse("RECEIVERSTRING holds control characters");
        const DeviceAddress device = ParseDeviceAddress(deviceIp.c_str());
        if (!device.valid()) return refuse("DEVICEIP is not a device address");
        // The device counts its inputs from 0.
        text += "pattern((IO" + std::to_string(input - 1) + ":" + trigger + ")) immune once % /bin/sh : -c alarm -s \"" +
                quoted + "\" " + ip + ":" + port + ";\r\n";
        // For INPUT=2 and TRIGGER=/ the appended line starts "pattern((IO1:/))". The device and
        // password are overwritten on each pass, so the last definition's values remain; the task
        // list is stored only after every definition has passed.
        plan->device = device;
        plan->password = password;
    }
    plan->taskList = std::move(text);
    return true;
}

// Pipes ps through grep for the daemon, so the page's reply is the process-list text that
// FindTaskDaemonPid reads.
std::string TaskQueryScript() {
    return JoinLines({"<?", "", "include \"/usr/php/log.lib\";", "", "log(\"TaskList command executed\");",
                      "$command=\"sh -c ps | grep utask\";", "$comresult = system($command);", "?>"});
}

std::string TaskResetScript() {
    // The page is reachable from the network: the process id is forced to an integer before it
    // reaches the shell, and anything else is refused.
    return JoinLines({"<?", "", "include \"/usr/php/log.lib\";", "", "if ($argc == 2)", "{", "  $process = $argv[1];",
                      "  log(\"TaskReset cmd-line $process\");", "}", "else", "{", "  log(\"TaskReset $process\");",
                      "}", "", "$process = intval($process);", "if ($process <= 0)", "{",
                      "  log(\"TaskReset refused\");", "  exit;", "}", "", "$command=\"kill -10 $process\";",
                      "$comresult = system($command);", "?>"});
}

// Looks for the daemon's entry marker and reads the first run of digits in the up to 10 characters
// before it, on the same line. For "  457 S     --:-- /bin/utask" the marker is at 6, the scan
// skips two blanks and reads 457.
int FindTaskDaemonPid(const std::string& processList) {
    const size_t at = processList.find("S     --:-- /bin/utask");
    if (at == std::string::npos) return 0;
    size_t from = at >= 10 ? at - 10 : 0;
    // Only the daemon's own line: a number at the end of the line before is not its id.
    const size_t lineStart = processList.rfind('\n', at);
    if (lineStart != std::string::npos && lineStart + 1 > from) from = lineStart + 1;
    auto digit = [&](size_t i) { return processList[i] >= '0' && processList[i] <= '9'; };
    size_t p = from;
    while (p < at && !digit(p)) ++p;
    // A number cut by the window is not an id.
    if (p == from && p > 0 && digit(p - 1)) return 0;
    long pid = 0;
    size_t digits = 0;
    while (p < at && digit(p)) {
        // More than nine digits are refused, so the value always fits an int.
        if (++digits > 9) return 0;
        pid = pid * 10 + (processList[p] - '0');
        ++p;
    }
    return pid > 0 ? static_cast<int>(pid) : 0;
}

// Returns 0 at the first step that fails: a refused build, a failed login, any failed upload, the
// process query, a missing id or the reset request.
int SetTaskListEvents(const VgTextList* definitions, int inputs) {
    TaskListPlan plan;
    if (!BuildTaskList(definitions, inputs, &plan)) return 0;
    const DeviceAddress& where = plan.device;
    // The files travel in ASCII mode and the device keeps LF line ends.
    struct File {
        std::string text;
        const char* readPath;
        const char* writePath;
    } files[] = {
        {WithoutCr(plan.taskList), "etc/task.list", "/etc/task.list"},
        {WithoutCr(TaskQueryScript()), "/etc/httpd/html/tasks.php3", "/etc/httpd/html/tasks.php3"},
        {WithoutCr(TaskResetScript()), "/etc/httpd/html/taskreset.php3", "/etc/httpd/html/taskreset.php3"},
    };
    bool failed = false;
    for (const File& file : files) {
        {
            PvInternetConnector check("");
            // A fresh connection is used for the check and another for the upload of each file; a
            // refused login ends everything before later files are touched.
            if (!check.FtpConnect(where.host, "root", plan.password, nullptr, where.ftpPort)) return 0;
            std::string present;
            // The read path of the task list is relative to the login folder while its write path
            // starts from the server's root.
            check.FtpGet(file.readPath, "", &present);
            check.Close();
            if (present == file.text) continue;  // unchanged files are not sent again
        }
        PvInternetConnector upload("");
        if (!upload.FtpConnect(where.host, "root", plan.password, nullptr, where.ftpPort) ||
            !upload.FtpPutData(file.text, file.writePath))
            failed = true;
        upload.Close();
    }
    if (failed) return 0;

    PvInternetConnector request("");
    if (!request.Open()) return 0;
    const std::string base = "http://" + where.host + ":" + std::to_string(where.httpPort) + "/local/";
    std::string processes;
    // HttpGet returns the reply length here, so a failed or empty reply gives 0 and stops before
    // the reset.
    if (request.HttpGet(base + "tasks.php3", "", &processes) <= 0) return 0;
    const int pid = FindTaskDaemonPid(processes);
    if (pid <= 0) return 0;
    // With no result buffer HttpGet returns 1 on a 2xx reply and 0 otherwise, and that decides the
    // outcome.
    const int reset = request.HttpGet(base + "taskreset.php3?process=" + std::to_string(pid), "", nullptr);
    request.Close();
    return reset ? 1 : 0;
}

}  // namespace vg::drv
