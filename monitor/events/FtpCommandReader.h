#pragma once
// Reads the commands of the FTP receiver's control connection: collects what arrives until a
// line feed, splits the line into its command word and argument, and reads PORT arguments. No
// sockets here, so every byte sequence a peer can send is easy to test and fuzz.
#include <cstddef>
#include <cstdint>
#include <string>

namespace events {

struct FtpCommand {
    std::string word;      // as sent (matched without regard to case)
    std::string argument;  // the second blank-separated word, or empty
    // Everything after the command word and its one separating blank, without the line's CR: the
    // argument of USER and PASS, whose user names and passwords may hold blanks.
    std::string text;
};

class CFtpCommandReader {
public:
    static constexpr size_t kMaxWord = 255;  // characters of the command word and argument each
    // The byte limits follow from the letter limit: the longest line a client sends is a command
    // of four letters, its blank, an argument of kMaxWord letters of up to four bytes each (a
    // user name or password in any script) and CR LF. Clients send that line in one write, so one
    // read may hold all of it; anything longer is refused, which keeps what is held bounded.
    static constexpr size_t kMaxCharBytes = 4;
    static constexpr size_t kMaxLine = 4 + 1 + kMaxWord * kMaxCharBytes + 1;  // pending text without its line feed
    static constexpr size_t kMaxRead = kMaxLine + 1;  // a larger single read is refused whole

    enum class Result {
        NeedMore,  // no complete line yet
        Command,   // out holds the next command
        TooLong,   // a line longer than kMaxLine bytes was dropped
        BadWord,   // a command word or argument longer than kMaxWord letters; the line was dropped
    };

    // Adds the bytes of one read; false when the read is larger than kMaxRead: nothing of it nor
    // of its line is kept, and the rest of that line, up to its line feed, is dropped when it
    // comes. The caller refuses the line (a "500" reply). A large read that only carries on a
    // line refused already is dropped the same way but returns true: one line, one refusal.
    bool Feed(const char* data, size_t length);
    // Takes the next complete line. Lines after the first stay pending for the next call.
    Result Next(FtpCommand& out);
    size_t Pending() const { return pending_.size(); }

private:
    std::string pending_;
    bool discarding_ = false;  // inside a line that was too long, up to its line feed
};

// Reads "h1,h2,h3,h4,p1,p2" (six decimal numbers 0..255, blanks allowed around them) into a
// dotted address and a port. False when the text is not of that form.
bool ParsePortArgument(const std::string& argument, std::string& address, uint16_t& port);

// Case-insensitive comparison of a command word.
bool SameCommand(const std::string& word, const char* command);

}  // namespace events
