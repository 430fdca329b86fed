#pragma once
// The daily activity log: one text file per local calendar day, "YYYYMMDD_log.txt" in the log
// folder, one line per entry, opened for appending and closed again for every entry. Lines end
// with CR LF (the file format other tools read). Day files older than the days to keep are
// removed by Purge.
//
// Line layout: "<MM/DD/YY HH:MM:SS>  <kind, 15 wide>  <source, 30 wide>  <text>" CR LF;
// longer fields are not cut.
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

namespace vg {

// Where the log takes "now" from; tests replace it to place entries at chosen moments.
class LogClock {
public:
    virtual ~LogClock() = default;
    virtual time_t Now() const = 0;
};

class CLogFile {
public:
    // Which kind table KindText uses: the recorder's full table, or the administration
    // program's, which knows only kinds 1 and 2.
    enum class KindTable { Recorder, Steward };

    explicit CLogFile(KindTable table = KindTable::Recorder);
    virtual ~CLogFile();

    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    void SetFolder(const std::string& folder, int days);
    // Appends one line to today's file; an entry whose file cannot be opened is dropped.
    void Write(int kind, const std::string& source, const std::string& text);
    // The text of stringId from the current language library, then Write.
    void WriteById(int kind, const std::string& source, unsigned stringId);
    // The kind's text from the language library ("" for a kind outside the table).
    std::string KindText(int kind) const;
    // The string-table id that names a kind, 0 when the table has none.
    unsigned KindTextId(int kind) const;
    // Removes "*_log.txt" files whose day lies more than the days to keep before today.
    void Purge();

    // Replaces the clock (null: the system clock). The log keeps the pointer; the caller keeps
    // the clock alive.
    void SetClock(const LogClock* clock);

    // The day file name of a local time, "%04d%02d%02d_log.txt".
    static std::string DayFileName(const struct tm& local);
    // One line as written, without the CR LF.
    static std::string FormatLine(const struct tm& local, const std::string& kindText,
                                  const std::string& source, const std::string& text);

    std::string GetFolder() const;
    int GetDays() const;

private:
    time_t Now() const;

    mutable std::mutex mu_;
    std::string folder_;
    int days_ = 0;
    KindTable table_;
    const LogClock* clock_ = nullptr;
};

}  // namespace vg
