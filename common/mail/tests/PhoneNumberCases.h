#pragma once
// Telephone numbers as people type them and what goes to the modem ("" refused). Every sender
// of SMS is tested on this one table, so that a number the administration program's test SMS
// accepts is one the recorder sends to, and the other way round.
namespace vg::test {

struct PhoneNumberCase {
    const char* typed;
    const char* sent;
};

inline constexpr PhoneNumberCase kPhoneNumberCases[] = {
    {"+49 170 1234567", "+491701234567"},
    {"0176-1234567", "01761234567"},
    {"(0176) 1234567", "01761234567"},
    {"0176.123.45.67", "01761234567"},
    {"0176/1234567", "01761234567"},
    {"+491761234567", "+491761234567"},
    {"\t+49 [0] 176 123 45 67 ", "+4901761234567"},
    {"+ 49", "+49"},
    {"0176 12x4567", ""},
    {"", ""},
    {"\"; AT+CFUN=0", ""},
    {"49+", ""},
    {"+49 1701 2345 6789 0123 456", ""},  // 21 digits
};

}  // namespace vg::test
