#include "common/base/CLogFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/LanguageLibrary.h"

namespace vg {

namespace {

struct KindEntry {
    int kind;
    unsigned textId;
};

const KindEntry kRecorderKinds[] = {
    {1, 146},    {2, 147},    {3, 163},    {4, 164},    {5, 180},    {6, 169},
    {7, 170},    {8, 177},    {9, 180},    {10, 180},   {12, 201},   {13, 218},
    {256, 150},  {512, 152},  {768, 180},  {1024, 172}, {1280, 180}, {1536, 193},
    {1792, 197}, {2048, 201},
};

const KindEntry kStewardKinds[] = {{1, 196}, {2, 197}};

const char kSuffix[] = "_log.txt";

bool EndsWith(const char* name, const char* suffix) {
    const size_t n = std::strlen(name), s = std::strlen(suffix);
    return n >= s && std::memcmp(name + n - s, suffix, s) == 0;
}

// Local midnight of the day a day-file name begins with, or -1 when it does not begin with a
// valid date (its age then counts from one second before 1970, so the file is removed).
time_t DayOfName(const char* name) {
    int year = 0, month = 0, day = 0;
    std::sscanf(name, "%04d%02d%02d", &year, &month, &day);
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return -1;
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

}  // namespace

CLogFile::CLogFile(KindTable table) : table_(table) {}

CLogFile::~CLogFile() = default;

void CLogFile::SetFolder(const std::string& folder, int days) {
    std::lock_guard<std::mutex> lock(mu_);
    folder_ = folder;
    days_ = days;
}

std::string CLogFile::GetFolder() const {
    std::lock_guard<std::mutex> lock(mu_);
    return folder_;
}

int CLogFile::GetDays() const {
    std::lock_guard<std::mutex> lock(mu_);
    return days_;
}

void CLogFile::SetClock(const LogClock* clock) {
    std::lock_guard<std::mutex> lock(mu_);
    clock_ = clock;
}

time_t CLogFile::Now() const { return clock_ ? clock_->Now() : time(nullptr); }

unsigned CLogFile::KindTextId(int kind) const {
    if (table_ == KindTable::Steward) {
        for (const auto& e : kStewardKinds)
            if (e.kind == kind) return e.textId;
        return 0;
    }
    for (const auto& e : kRecorderKinds)
        if (e.kind == kind) return e.textId;
    return 0;
}

std::string CLogFile::KindText(int kind) const {
    const unsigned id = KindTextId(kind);
    return id ? LoadResString(id) : std::string();
}

std::string CLogFile::DayFileName(const struct tm& local) {
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02d_log.txt", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return name;
}

std::string CLogFile::FormatLine(const struct tm& local, const std::string& kindText,
                                 const std::string& source, const std::string& text) {
    // The entry time in the form the log has always had ("%c" of the C runtime the format
    // comes from): MM/DD/YY HH:MM:SS. glibc's "%c" differs, so it is spelt out.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%m/%d/%y %H:%M:%S", &local);
    const int n = std::snprintf(nullptr, 0, "%s  %-15s  %-30s  %s", stamp, kindText.c_str(),
                                source.c_str(), text.c_str());
    std::string line(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    std::snprintf(line.data(), line.size() + 1, "%s  %-15s  %-30s  %s", stamp, kindText.c_str(),
                  source.c_str(), text.c_str());
    return line;
}

void CLogFile::Write(int kind, const std::string& source, const std::string& text) {
    const std::string kindText = KindText(kind);
    std::lock_guard<std::mutex> lock(mu_);
    // Entries before the folder is set have nowhere to go (the bare name would land in "/").
    if (folder_.empty()) return;
    const time_t now = Now();
    struct tm local {};
    if (!localtime_r(&now, &local)) return;
    const std::string path = folder_ + "/" + DayFileName(local);
    FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return;  // the entry is dropped, as the log has nowhere else to report to
    const std::string line = FormatLine(local, kindText, source, text) + "\r\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
}

void CLogFile::WriteById(int kind, const std::string& source, unsigned stringId) {
    Write(kind, source, LoadResString(stringId));
}

void CLogFile::Purge() {
    std::lock_guard<std::mutex> lock(mu_);
    if (folder_.empty()) return;
    const time_t now = Now();
    DIR* dir = opendir(folder_.c_str());
    if (!dir) return;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (!EndsWith(name, kSuffix)) continue;
        const std::string path = folder_ + "/" + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        const time_t day = DayOfName(name);
        const long long ageDays = static_cast<long long>(now - day) / 86400;  // toward zero
        if (ageDays > days_) ::unlink(path.c_str());
    }
    closedir(dir);
}

}  // namespace vg
