#pragma once
// Reads the commands of the FTP receiver's control connection: collects what arrives until a
// line feed, splits the line into its command word and argument, and reads PORT arguments. No
// sockets here, so every byte sequence a peer can send is easy to test and fuzz.
#include <cstddef>
#include <cstdint>
#include <deque>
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
    // user name or password in any script) and CR LF. A longer line is refused, which keeps what
    // is held of an unfinished line bounded.
    static constexpr size_t kMaxCharBytes = 4;
    static constexpr size_t kMaxLine = 4 + 1 + kMaxWord * kMaxCharBytes + 1;  // a line's bytes without its line feed

    enum class Result {
        NeedMore,  // no complete line yet
        Command,   // out holds the next command
        TooLong,   // a line longer than kMaxLine bytes was dropped (once per line)
        BadWord,   // a command word or argument longer than kMaxWord letters; the line was dropped
    };

    // Adds the bytes of one read, of any size. The read is cut into its lines: a client may send
    // several commands ahead of the replies, and each is answered in order. A line that grows
    // past kMaxLine is dropped up to its line feed, however many reads it spans, and gives one
    // TooLong in its place; the commands after its line feed count again.
    void Feed(const char* data, size_t length);
    // Takes the next complete line or refusal, in the order they arrived.
    Result Next(FtpCommand& out);
    // Bytes held: the complete lines not yet taken and the unfinished line (at most kMaxLine).
    size_t Pending() const;
    // Bytes of a refused line dropped so far while its line feed has not come (0 otherwise): a
    // peer that sends one line without end is never silent, so its owner bounds this.
    size_t Dropping() const { return dropping_; }

private:
    struct Line {
        bool tooLong = false;
        std::string text;  // without its line feed
    };
    // Ends the unfinished line as a refusal and drops the rest of it, up to its line feed.
    void RefuseUnfinished();

    std::deque<Line> lines_;   // complete lines and refusals, oldest first
    std::string partial_;      // the unfinished line
    size_t held_ = 0;          // bytes of the texts in lines_
    bool discarding_ = false;  // inside a line that was too long, up to its line feed
    size_t dropping_ = 0;      // bytes of that line dropped so far
};

// Reads "h1,h2,h3,h4,p1,p2" (six decimal numbers 0..255, blanks allowed around them) into a
// dotted address and a port. False when the text is not of that form.
bool ParsePortArgument(const std::string& argument, std::string& address, uint16_t& port);

// Case-insensitive comparison of a command word.
bool SameCommand(const std::string& word, const char* command);

}  // namespace events
