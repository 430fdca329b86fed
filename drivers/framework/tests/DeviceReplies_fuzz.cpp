// The parsers of device replies and definition texts: the preset list, the process list of the
// task daemon, key=value definitions and the task lines built from them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "drivers/framework/TaskList.h"
#include "drivers/framework/TaskListEvents.h"
#include "drivers/framework/VideoServerPtz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> names;
    vg::drv::ParsePresetList(text, 1, &names);
    vg::drv::FindTaskDaemonPid(text);
    vg::drv::CTaskList list;
    if (list.Parse(text) == 0) {
        list.ToText();
        list.CountDifferences(text);
    }
    std::string copy = text;
    char* items[1] = {copy.data()};
    VgTextList definitions{1, items};
    vg::drv::TaskListPlan plan;
    if (vg::drv::BuildTaskList(&definitions, 4, &plan)) {
        // A task list that was built holds exactly one task line after its header.
        size_t lines = 0;
        for (char c : plan.taskList) lines += c == '\n';
        if (lines != 2) __builtin_trap();
    }
    return 0;
}
