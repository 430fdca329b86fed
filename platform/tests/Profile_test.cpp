#include "platform/Profile.h"

#include <climits>
#include <filesystem>
#include <functional>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "LineEnds.h"
#include "TempFolder.h"

using vg::ProfileFile;

namespace {

const char* const kSample =
    "; written by the administration program\r\n"
    "[General]\r\n"
    "NumberOfDevices      = 2\r\n"
    "Label1               = \"  Front door  \"\r\n"
    "Quoted               = \"a \"quoted\" word\"\r\n"
    "HalfQuote            = \"open\r\n"
    "Empty                =\r\n"
    "EmptyQuotes          = \"\"\r\n"
    "Tabbed\t=\tvalue with\ttab\t\r\n"
    "Negative             = -17 cameras\r\n"
    "Plus                 = +5\r\n"
    "Text                 = abc\r\n"
    "Huge                 = 99999999999\r\n"
    "Tiny                 = -99999999999\r\n"
    "QuotedNumber         = \"42\"\r\n"
    "Dup                  = first\r\n"
    "DUP                  = second\r\n"
    "Long                 = @LONG@\r\n"
    "\r\n"
    "[ 00408C123456 ]\r\n"
    "Label1=Cam\n"            // LF only
    "NoEquals line\n"
    "=no key\n"
    "Path = C:\\Program Files\\x=y\n"
    "[general]\r\n"
    "NumberOfDevices = 9\r\n"
    "OnlyInSecond = 1\r\n";

ProfileFile Sample() {
    std::string text = kSample;
    // A 300-character value, to see it cut at the buffer size.
    const std::string longValue(300, 'L');
    text.replace(text.find("@LONG@"), 6, longValue);
    return ProfileFile::Parse(text);
}

}  // namespace

TEST(Profile, StringReadingRules) {
    const ProfileFile p = Sample();
    struct Case {
        const char *section, *key, *def;
        size_t buffer;
        std::string expected;
        const char* rule;
    } cases[] = {
        {"General", "NumberOfDevices", "", 256, "2", "plain value, padding before = ignored"},
        {"GENERAL", "numberofdevices", "", 256, "2", "section and key names ignore case"},
        {" General ", " Label1 ", "", 256, "  Front door  ", "one pair of quotes removed, blanks inside kept"},
        {"General", "Quoted", "", 256, "a \"quoted\" word", "only the enclosing pair is removed"},
        {"General", "HalfQuote", "", 256, "\"open", "a lone quote stays"},
        {"General", "Empty", "def", 256, "", "an empty value is a value"},
        {"General", "EmptyQuotes", "def", 256, "", "empty quotes give an empty text"},
        {"General", "Tabbed", "", 256, "value with\ttab", "tabs are trimmed too"},
        {"General", "Missing", "the default", 256, "the default", "missing key gives the default"},
        {"Nowhere", "Label1", "d", 256, "d", "missing section gives the default"},
        {"General", "Dup", "", 256, "first", "first duplicate key wins"},
        {"General", "OnlyInSecond", "d", 256, "d", "first duplicate section wins"},
        {"General", "Long", "", 256, std::string(255, 'L'), "cut at buffer size - 1"},
        {"General", "Long", "", 11, std::string(10, 'L'), "cut at a smaller buffer"},
        {"General", "Text", "", 1, "", "a one-byte buffer holds only the terminator"},
        {"General", "Text", "", 0, "", "no buffer, no text"},
        {"General", "Missing", "long default", 5, "long", "the default is cut too"},
        {"00408c123456", "Label1", "", 256, "Cam", "LF line ends, padded section name"},
        {"00408C123456", "Path", "", 256, "C:\\Program Files\\x=y", "the first = splits key and value"},
        {"00408C123456", "NoEquals line", "d", 256, "d", "a line without = is no key"},
        {"00408C123456", "", "d", 256, "d", "a line without a key is ignored"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(p.GetString(c.section, c.key, c.def, c.buffer), c.expected) << c.rule;
}

TEST(Profile, IntegerReadingRules) {
    const ProfileFile p = Sample();
    struct Case {
        const char* key;
        int def, expected;
        const char* rule;
    } cases[] = {
        {"NumberOfDevices", -1, 2, "plain number"},
        {"Negative", 0, -17, "leading minus, trailing text ignored"},
        {"Plus", 7, 7, "a plus sign is not a number"},
        {"Text", 7, 7, "no leading number gives the default"},
        {"Empty", 7, 7, "empty gives the default"},
        {"EmptyQuotes", 7, 7, "empty quotes give the default"},
        {"Missing", 7, 7, "missing gives the default"},
        {"QuotedNumber", 0, 42, "a quoted number is read"},
        {"Huge", 0, INT_MAX, "too large saturates"},
        {"Tiny", 0, INT_MIN, "too small saturates"},
        {"Dup", 3, 3, "text in a duplicate"},
    };
    for (const Case& c : cases) EXPECT_EQ(p.GetInt("general", c.key, c.def), c.expected) << c.rule;

    struct Parse {
        const char* text;
        std::optional<int> value;
    } parses[] = {{"12", 12}, {"  12ab", 12}, {"-0", 0}, {"-", std::nullopt}, {"- 5", std::nullopt},
                  {"", std::nullopt}, {"x1", std::nullopt}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
                  {"2147483648", INT_MAX}, {"0x10", 0}};
    for (const Parse& c : parses) EXPECT_EQ(vg::ParseLeadingInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(Profile, ListsSectionsAndKeysOnceInFileOrder) {
    const ProfileFile p = Sample();
    EXPECT_EQ(p.Sections(), (std::vector<std::string>{"General", "00408C123456"}));
    EXPECT_TRUE(p.HasSection("00408c123456"));
    EXPECT_FALSE(p.HasSection("Events"));
    const std::vector<std::string> keys = p.Keys("00408C123456");
    EXPECT_EQ(keys, (std::vector<std::string>{"Label1", "Path"}));
    const std::vector<std::string> general = p.Keys("General");
    EXPECT_EQ(std::count(general.begin(), general.end(), "Dup"), 1);
    EXPECT_EQ(std::count(general.begin(), general.end(), "DUP"), 0);
    EXPECT_EQ(p.Find("General", "Long")->size(), 300u);  // Find does not cut
    EXPECT_FALSE(p.Find("General", "Missing").has_value());
}

TEST(Profile, EditingWritesTextThatReadsBackTheSame) {
    ProfileFile p;
    p.SetString("Mail", "Server", "smtp.example.com");
    p.SetString("Mail", "Signature", "  padded  ");
    p.SetString("Mail", "Quoted", "\"as typed\"");
    p.SetString("MAIL", "server", "changed");  // replaces, ignoring case
    p.SetString("SMS", "Pin", "1234");
    p.SetString("Mail", "Evil", "x\r\n[General]\r\nAdminPassword=0000");
    EXPECT_EQ(p.GetString("Mail", "Server", ""), "changed");

    const std::string text = p.ToText();
    EXPECT_EQ(text.substr(0, 32), "[Mail]\r\nServer=changed\r\nSignatur");
    const ProfileFile back = ProfileFile::Parse(text);
    EXPECT_EQ(back.GetString("Mail", "Server", ""), "changed");
    EXPECT_EQ(back.GetString("Mail", "Signature", ""), "  padded  ");
    EXPECT_EQ(back.GetString("Mail", "Quoted", ""), "\"as typed\"");
    EXPECT_EQ(back.GetString("SMS", "Pin", ""), "1234");
    // A value with line breaks stays one value and adds no section or key.
    EXPECT_FALSE(back.HasSection("General"));
    EXPECT_EQ(back.Sections().size(), 2u);
    EXPECT_EQ(back.GetString("Mail", "Evil", "").substr(0, 1), "x");
    EXPECT_EQ(back.ToText(), text);

    EXPECT_TRUE(p.DeleteKey("mail", "SIGNATURE"));
    EXPECT_FALSE(p.DeleteKey("mail", "SIGNATURE"));
    EXPECT_FALSE(p.Find("Mail", "Signature").has_value());
    EXPECT_EQ(p.GetString("Mail", "Quoted", ""), "\"as typed\"");  // the keys after it are still found
    EXPECT_TRUE(p.DeleteSection("sms"));
    EXPECT_FALSE(p.DeleteSection("sms"));
    EXPECT_EQ(p.Sections(), std::vector<std::string>{"Mail"});
    EXPECT_EQ(p.GetString("mail", "server", ""), "changed");
    p.SetString("Sms", "Pin", "5678");
    EXPECT_EQ(p.GetString("SMS", "PIN", ""), "5678");
}

TEST(Profile, LoadReadsFilesAndReportsMissingOnes) {
    vg::test::TempFolder dir;
    {
        std::ofstream out(dir / "Vigilor2.ini", std::ios::binary);
        out << "[General]\r\nLogDays = 14\r\n";
    }
    bool ok = false;
    const ProfileFile p = ProfileFile::Load(dir / "Vigilor2.ini", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(p.GetInt("General", "LogDays", 0), 14);

    ok = true;
    const ProfileFile missing = ProfileFile::Load(dir / "none.ini", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(missing.GetInt("General", "LogDays", 30), 30);
    EXPECT_TRUE(missing.Sections().empty());

    EXPECT_EQ(ProfileFile::Parse("\xEF\xBB\xBF[General]\nLogDays=7\n").GetInt("General", "LogDays", 0), 7);

    ok = true;
    ProfileFile::Load(dir.Path(), &ok);  // a folder is not a profile
    EXPECT_FALSE(ok);
}

namespace {
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
size_t EntriesIn(const std::string& folder) {
    size_t n = 0;
    DIR* d = opendir(folder.c_str());
    while (dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    closedir(d);
    return n;
}
}  // namespace

TEST(Profile, AtomicWriterReplacesWholeFilesWithTheGivenMode) {
    vg::test::TempFolder dir;
    const std::string path = dir / "Events.ini";
    const mode_t oldMask = umask(077);  // the mode asked for holds whatever the umask
    std::string error;
    EXPECT_TRUE(vg::WriteFileAtomically(path, "[A]\r\nx=1\r\n", 0644, &error)) << error;
    umask(oldMask);
    EXPECT_EQ(ReadAll(path), "[A]\r\nx=1\r\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    EXPECT_TRUE(vg::WriteFileAtomically(path, "short", 0600, &error)) << error;
    EXPECT_EQ(ReadAll(path), "short");  // no tail of the longer old content
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(vg::WriteFileAtomically(path, "", 0600, &error));
    EXPECT_EQ(ReadAll(path), "");
    EXPECT_EQ(EntriesIn(dir.Path()), 1u);  // no temporary file left behind
}

TEST(Profile, AtomicWriterFailureLeavesTheOldFileAndNoLitter) {
    vg::test::TempFolder dir;
    std::string error;
    EXPECT_FALSE(vg::WriteFileAtomically(dir / "no folder/x.ini", "data", 0644, &error));
    EXPECT_FALSE(error.empty());

    // Something other than a regular file in the target's place (a folder with content, a FIFO, a
    // link to a file, a link to nothing) is refused before anything is written: it stays what it
    // was, a link's target keeps its content, and no temporary is left.
    const std::string target = dir / "Record.sch";
    const std::string linked = dir / "elsewhere.sch";
    {
        std::ofstream(linked) << "shared";
    }
    const struct {
        const char* what;
        std::function<int()> make;
        mode_t type;
    } kinds[] = {
        {"a folder", [&] { return mkdir(target.c_str(), 0700) || !(std::ofstream(target + "/inside") << "keep"); }, S_IFDIR},
        {"a FIFO", [&] { return mkfifo(target.c_str(), 0600); }, S_IFIFO},
        {"a link to a file", [&] { return symlink(linked.c_str(), target.c_str()); }, S_IFLNK},
        {"a link to nothing", [&] { return symlink((dir / "gone").c_str(), target.c_str()); }, S_IFLNK},
    };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(k.make(), 0);
        error.clear();
        EXPECT_FALSE(vg::WriteFileAtomically(target, "data", 0644, &error));
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
        struct stat st {};
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, k.type) << "it was replaced";
        EXPECT_EQ(ReadAll(linked), "shared");
        if (k.type == S_IFDIR) EXPECT_EQ(ReadAll(target + "/inside"), "keep");
        EXPECT_EQ(EntriesIn(dir.Path()), 2u);  // the target and the linked file: no temporary
        std::filesystem::remove_all(target);
    }
}

// A line that is neither a section nor an entry ("# note", a line without "=", "=value") is no key,
// but stays in the file as a comment does, where it stood, through edits of other values; blank
// lines are layout and are not kept.
TEST(Profile, LinesThatAreNoEntryAreKeptAsComments) {
    const std::string odd[] = {"# set by hand", "NoEquals line", "=no key", "; a comment"};
    std::string text = "[Mail]\r\nServer=a\r\n";
    for (const std::string& line : odd) text += line + "\r\n   \t\r\n";
    text += "Port=25\r\n";
    ProfileFile p = ProfileFile::Parse(text);
    ASSERT_EQ(p.EntryCount(0), 2u + std::size(odd));
    EXPECT_EQ(p.Keys("Mail"), (std::vector<std::string>{"Server", "Port"}));
    for (size_t i = 0; i < std::size(odd); ++i) {
        EXPECT_TRUE(p.EntryAt(0, i + 1).IsComment());
        EXPECT_EQ(p.EntryAt(0, i + 1).line, odd[i]);
    }
    p.SetString("Mail", "Server", "b");
    std::string expected = "[Mail]\r\nServer=b\r\n";
    for (const std::string& line : odd) expected += line + "\r\n";
    expected += "Port=25\r\n\r\n";
    EXPECT_EQ(p.ToText(), expected);
    EXPECT_EQ(p.GetInt("Mail", "Port", 0), 25);
}

// CR LF, LF and CR alone end lines alike, mixed in one file too: every section, key, value and
// carried line is the same, and a write gives the same text.
TEST(Profile, EveryKindOfLineEndReadsAlike) {
    const std::string crlf = "; note\r\n[General]\r\nLogDays = 14\r\nLabel=\"  Gate  \"\r\n\r\n# by hand\r\n[Mail]\r\n"
                             "Subject=Alarm\r\nServer = mail.x\r\n";
    const ProfileFile written = ProfileFile::Parse(crlf);
    std::vector<std::vector<const char*>> lineEnds = vg::test::kOtherLineEnds;
    lineEnds.push_back({"\n\r"});  // a blank line after each
    for (const auto& ends : lineEnds) {
        for (const std::string& text : {vg::test::WithLineEnds(crlf, ends), vg::test::WithLineEnds(crlf.substr(0, crlf.size() - 2), ends)}) {
            SCOPED_TRACE(::testing::PrintToString(text));
            const ProfileFile p = ProfileFile::Parse(text);
            EXPECT_EQ(p.Sections(), written.Sections());
            EXPECT_EQ(p.Keys("General"), written.Keys("General"));
            EXPECT_EQ(p.GetString("General", "Label", ""), "  Gate  ");
            EXPECT_EQ(p.GetInt("General", "LogDays", 0), 14);
            EXPECT_EQ(p.GetString("Mail", "Server", ""), "mail.x");
            EXPECT_EQ(p.LeadingComments(), written.LeadingComments());
            EXPECT_EQ(p.ToText(), written.ToText());
        }
    }
}

// What was read survives a write and a second read: sections, keys, values and lines kept as
// comments, however odd the lines around them.
TEST(Profile, AWriteAndASecondReadKeepEverySectionAndKey) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string texts[] = {
        "[Scr\r\n" + bom + "[Cameras]\r\nA=1",     // a broken header, then a header after a mark
        bom + bom + "[Cameras]\r\nA=1\r\n[B]\r\nk=v",  // a second mark after the file's own
        bom + "\r\n" + bom + "\r\n[B]\r\nk=v",         // a line that is a mark alone
        "[A]\rk=1\r\r\n[B]\nk=2\n\r[C]\r\nk=3",       // line ends of every kind
        "#Server=mail.x\r\n[Mail]\r\nk=v",            // a key put out of use before the first section
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(::testing::PrintToString(text));
        const ProfileFile first = ProfileFile::Parse(text);
        const ProfileFile second = ProfileFile::Parse(first.ToText());
        EXPECT_EQ(second.Sections(), first.Sections());
        EXPECT_EQ(second.LeadingComments(), first.LeadingComments());
        for (const std::string& section : first.Sections()) {
            EXPECT_EQ(second.Keys(section), first.Keys(section)) << section;
            for (const std::string& key : first.Keys(section)) EXPECT_EQ(second.Find(section, key), first.Find(section, key));
        }
        EXPECT_EQ(second.ToText(), first.ToText());
    }
}

// A byte order mark in front of a later line (files joined together, some editors) is no part of
// that line, as at the start of the file: a header after it is a header, a key a key, whatever
// the line ends; what is written back holds no mark and reads the same.
TEST(Profile, AByteOrderMarkStartsNoLine) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string plain = "[General]\r\nLogDays=5\r\n\r\n; the layout\r\n[Screen]\r\nWidth=3\r\nHeight=3\r\n";
    const std::string texts[] = {
        bom + "[General]\r\nLogDays=5\r\n\r\n; the layout\r\n" + bom + "[Screen]\r\nWidth=3\r\nHeight=3\r\n",
        "[General]\r\nLogDays=5\r\n\r\n" + bom + "; the layout\r\n[Screen]\r\n" + bom + "Width=3\r\nHeight=3\r\n",
        "[General]\r\nLogDays=5\r\n" + bom + "\r\n; the layout\r\n" + bom + bom + "[Screen]\r\nWidth=3\r\n  " + bom + "Height=3\r\n",
    };
    const ProfileFile expected = ProfileFile::Parse(plain);
    for (const std::string& joined : texts) {
        for (const auto& ends : vg::test::kOtherLineEnds) {
            const std::string text = vg::test::WithLineEnds(joined, ends);
            SCOPED_TRACE(::testing::PrintToString(text));
            const ProfileFile p = ProfileFile::Parse(text);
            EXPECT_EQ(p.Sections(), (std::vector<std::string>{"General", "Screen"}));
            EXPECT_EQ(p.Keys("General"), std::vector<std::string>{"LogDays"});
            EXPECT_EQ(p.GetInt("Screen", "Width", 1), 3);
            EXPECT_EQ(p.ToText(), expected.ToText());
            EXPECT_EQ(p.ToText().find(bom), std::string::npos);
            for (size_t s = 0; s < p.SectionCount(); ++s)  // as a writer carries a line it does not know
                for (size_t i = 0; i < p.EntryCount(s); ++i) EXPECT_EQ(p.EntryAt(s, i).line.find(bom), std::string::npos);
        }
    }
}

// Comments stay where they stood: the top of the file, before a key, at a section's end, before
// a header (set apart from the section before by a blank line), after a header's bracket, at the
// end of the file. A file in this system's layout is written back byte for byte, and an edit
// moves none of them; a deleted section's header comments go with it.
TEST(Profile, CommentsStayWhereTheyStood) {
    const std::string text =
        "; top\r\n[Mail] ; alerts\r\n# before Server\r\nServer=mail.x\r\nPort=25\r\n; end of Mail\r\n\r\n"
        "; about SMS\r\n[SMS]\r\nPin=1\r\n\r\n; about General\r\n[General]\r\nk=v\r\n\r\n; the end\r\n";
    ProfileFile p = ProfileFile::Parse(text);
    EXPECT_EQ(p.ToText(), text);
    EXPECT_EQ(p.HeaderComments(1), std::vector<std::string_view>{"; about SMS"});
    EXPECT_EQ(p.TrailingComments(), std::vector<std::string_view>{"; the end"});
    p.SetString("Mail", "Port", "587");
    p.SetString("Mail", "User", "gate");
    p.SetString("New", "k", "v");
    p.DeleteSection("SMS");
    EXPECT_EQ(p.ToText(),
              "; top\r\n[Mail] ; alerts\r\n# before Server\r\nServer=mail.x\r\nPort=587\r\nUser=gate\r\n; end of Mail\r\n\r\n"
              "; about General\r\n[General]\r\nk=v\r\n\r\n[New]\r\nk=v\r\n\r\n; the end\r\n");

    // Before the first header: the notes directly over it that a blank line sets apart from the
    // top (or the file's start) are that section's; a blank line below them leaves them the top's.
    const struct {
        std::string text;
        std::vector<std::string_view> top, over;
    } firsts[] = {
        {"; top\r\n[A]\r\nk=1\r\n", {"; top"}, {}},
        {"; top\r\n\r\n; about A\r\n[A]\r\nk=1\r\n", {"; top"}, {"; about A"}},
        {"; top\r\n\r\n; more\r\n\r\n; about A\r\n# and\r\n[A]\r\nk=1\r\n", {"; top", "; more"}, {"; about A", "# and"}},
        {"; top\r\n\r\n; about A\r\n\r\n[A]\r\nk=1\r\n", {"; top", "; about A"}, {}},
        {"\r\n; about A\r\n[A]\r\nk=1\r\n", {}, {"; about A"}},
    };
    for (const auto& f : firsts) {
        SCOPED_TRACE(::testing::PrintToString(f.text));
        const ProfileFile first = ProfileFile::Parse(f.text);
        const ProfileFile second = ProfileFile::Parse(first.ToText());
        for (const ProfileFile* read : {&first, &second}) {
            EXPECT_EQ(read->LeadingComments(), f.top);
            EXPECT_EQ(read->HeaderComments(0), f.over);
        }
        EXPECT_EQ(second.ToText(), first.ToText());
    }
    // The section before a note's is deleted: the note is still that section's after a second
    // read, not the top of the file, and goes with it.
    ProfileFile q = ProfileFile::Parse("; top\r\n[A]\r\nk=1\r\n\r\n; about B\r\n[B]\r\nk=2\r\n");
    q.DeleteSection("A");
    EXPECT_EQ(q.ToText(), "; top\r\n\r\n; about B\r\n[B]\r\nk=2\r\n\r\n");
    q = ProfileFile::Parse(q.ToText());
    EXPECT_EQ(q.HeaderComments(0), std::vector<std::string_view>{"; about B"});
    q.SetString("C", "k", "3");
    q.DeleteSection("B");
    EXPECT_EQ(q.ToText(), "; top\r\n[C]\r\nk=3\r\n\r\n");
}

// A file that is there but cannot be taken for what it holds is named with what is wrong, in
// text fit for a message whatever bytes the file holds; a sound file is no damage.
TEST(Profile, DamageIsNamedInPrintableText) {
    const struct {
        const char* what;
        std::string text;
        const char* damage;  // part of the reason; empty: no damage
    } cases[] = {
        {"sound, CR alone", "[Mail]\rSubject=a\r", ""},
        {"comments alone", "; nothing set yet\r\n", ""},
        {"blank", " \r\n\r\n", ""},
        {"empty", "", ""},
        {"a zero byte in a value", std::string("[Mail]\r\nSubject=ab\0cd\r\n", 24), "a zero byte in [Mail] Subject"},
        {"a zero byte in a comment after a header", std::string("[Mail] ;a\0b\r\nk=v\r\n", 18), "a zero byte in [Mail] a comment"},
        {"a zero byte, binary names", std::string("[\x01\xFF" "ab]\r\nk\x1B=\0\r\n", 14),
         "a zero byte in [\\x01\\xFFab] k\\x1B"},
        {"entries outside any section", "k=v\r\n[Mail]\r\n", "1 entries stand outside any section"},
        {"a header without its bracket", "[Mail\r\nk=v\r\n", "a section header without its closing bracket (\"[Mail\")"},
        {"an entry after a header", "[Mail]k=" + std::string(1 << 20, 'x') + "\r\nj=v\r\n",
         "a section header with text after its closing bracket (\"[Mail]k=xxx"},
        {"a header after a header", "[Mail][SMS]\r\nk=v\r\n", "a section header with text after its closing bracket"},
        {"a line of junk", std::string(1 << 20, 'x'), "the file holds no settings section"},
        {"a note before any section", "Settings of the front gate\r\n", "the file holds no settings section"},
        // What administrators and this system's own writers leave, and every reader reads whole.
        {"a comment after a header", "[Mail] ; alerts\r\nk=v\r\n", ""},
        {"a # comment after a header", "[Mail] # k=v\r\nk=v\r\n", ""},
        {"a note after a header", "[Mail]" + std::string(1 << 20, 'x') + "\r\nk=v\r\n", ""},
        {"comments and blank lines before the first section", "; Mail\r\n\r\n# by hand\r\n\r\n[Mail]\r\nk=v\r\n", ""},
        {"a key put out of use before the first section", "#Server = mail.x\r\n[Mail]\r\nk=v\r\n", ""},
        {"# comments alone", "# nothing set yet\r\n", ""},
        {"a byte order mark alone", "\xEF\xBB\xBF", ""},
        {"a byte order mark, then the file", "\xEF\xBB\xBF[Mail]\r\nk=v\r\n", ""},
        {"blanks inside the brackets", "[ Mail ]\r\nk=v\r\n", ""},
        {"=value and notes inside a section", "[Mail]\r\n=v\r\nnote\r\nk=v\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vg::ProfileLoadResult load;
        load.status = vg::ProfileLoad::kRead;
        load.size = c.text.size();
        load.zeroByte = c.text.find('\0') != std::string::npos;
        const std::string damage = vg::ProfileDamage(load, ProfileFile::Parse(c.text));
        if (*c.damage == '\0') {
            EXPECT_EQ(damage, "");
            continue;
        }
        EXPECT_NE(damage.find(c.damage), std::string::npos) << damage;
        EXPECT_LT(damage.size(), 400u);
        for (char ch : damage) EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F) << damage;
    }
}
