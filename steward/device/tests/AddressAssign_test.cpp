// The identifier check and the neighbour-table command, run against a recording stand-in for
// the "ip" program.
#include <gtest/gtest.h>
#include <memory>

#include "common/config/DeviceRecord.h"
#include "platform/Socket.h"
#include "steward/device/AddressAssigner.h"
#include "steward/device/DeviceIdentifier.h"
#include "steward/device/NeighbourTable.h"
#include "steward/device/tests/DeviceTestSupport.h"

namespace steward {
namespace {

// ReadIdentifier accepts exactly twelve hex digits in either case; a wrong length, a non-hex
// character, a space, a sign, a "0x" prefix or empty text is rejected.
TEST(DeviceIdentifier, Table) {
    const struct {
        const char* text;
        bool valid;
    } rows[] = {
        {"00408C123456", true},  {"00408c12abEF", true},  {"00408C12345", false}, {"00408C1234567", false},
        {"00408C12345G", false}, {"00408C 23456", false}, {"+0408C123456", false}, {"0x408C123456", false},
        {"", false},
    };
    for (const auto& row : rows) EXPECT_EQ(ReadIdentifier(row.text), row.valid) << row.text;
    HardwareAddress mac{};
    ASSERT_TRUE(ReadIdentifier("00408C12abEF", &mac));
    // LinkLayerText writes the six bytes as lower-case pairs joined by colons.
    EXPECT_EQ(LinkLayerText(mac), "00:40:8c:12:ab:ef");
}

// The third argument is the record being edited, which may keep its own identifier; an identifier
// held by another record is taken.
TEST(DeviceIdentifier, AnotherDevicesKeyIsTaken) {
    vg::config::CDeviceMap map;
    auto a = std::make_unique<vg::config::CDeviceRecord>();
    a->identifier = "00408C000001";
    auto b = std::make_unique<vg::config::CDeviceRecord>();
    b->identifier = "00408C000002";
    vg::config::CDeviceRecord* first = map.SetAt(std::move(a));
    map.SetAt(std::move(b));
    EXPECT_TRUE(IsIdentifierFree("00408C000001", map, first));   // its own key
    EXPECT_FALSE(IsIdentifierFree("00408C000002", map, first));  // another device's
    // Matching is case-sensitive, so the lower-case spelling of the second record's key counts as
    // free.
    EXPECT_TRUE(IsIdentifierFree("00408c000002", map, first));   // keys compare exactly
    EXPECT_TRUE(IsIdentifierFree("00408C000003", map, first));
    // Eleven digits is no valid identifier, so it is never free.
    EXPECT_FALSE(IsIdentifierFree("00408C00000", map, first));
}

using test::StandIn;

TEST(NeighbourTable, CommandResults) {
    // StandIn runs the given shell body and records each call's arguments on one line. "b c"
    // reaches the program as one argument but is recorded with a space.
    StandIn ok("exit 0"), refused("echo 'RTNETLINK answers: Operation not permitted' >&2; exit 2"),
        hanging("sleep 30");
    EXPECT_EQ(RunCommand({ok.Program(), "a", "b c"}, 5000), CommandResult::Done);
    EXPECT_EQ(ok.Calls(), "a b c\n");
    EXPECT_EQ(RunCommand({refused.Program()}, 5000), CommandResult::Failed);
    const int64_t start = vg::MonotonicMs();
    // With a 300 ms deadline the 30-second sleep must be killed; the 10000 ms bound shows it was
    // not waited out.
    EXPECT_EQ(RunCommand({hanging.Program()}, 300), CommandResult::TimedOut);
    EXPECT_LT(vg::MonotonicMs() - start, 10000);  // killed, not waited for
    EXPECT_EQ(RunCommand({"/nonexistent/ip"}, 1000), CommandResult::CannotStart);
}

TEST(NeighbourTable, ArgumentsAreBuiltFromCheckedValuesOnly) {
    StandIn ok("exit 0");
    NeighbourTable table({ok.Program(), 5000});
    HardwareAddress mac{};
    ASSERT_TRUE(ReadIdentifier("00408C123456", &mac));
    EXPECT_EQ(table.Replace("10.1.2.3", mac, "eth0"), CommandResult::Done);
    EXPECT_EQ(table.Remove("10.1.2.3", "eth0"), CommandResult::Done);
    EXPECT_EQ(ok.Calls(),
              "neigh replace 10.1.2.3 lladdr 00:40:8c:12:34:56 dev eth0 nud permanent\n"
              "neigh del 10.1.2.3 dev eth0\n");
    // Nothing runs for a text that is no address or interface.
    const std::string before = ok.Calls();
    // The address carrying extra words fails the dotted check and "-f" fails the interface check,
    // so Calls stays unchanged.
    EXPECT_EQ(table.Replace("10.1.2.3 dev lo", mac, "eth0"), CommandResult::CannotStart);
    EXPECT_EQ(table.Replace("10.1.2.3", mac, "-f"), CommandResult::CannotStart);
    EXPECT_EQ(table.Remove("10.1.2", "eth0"), CommandResult::CannotStart);
    // The relative name "ip" fails the full-path check before any start.
    EXPECT_EQ(NeighbourTable({"ip", 5000}).Remove("10.1.2.3", "eth0"), CommandResult::CannotStart);
    EXPECT_EQ(ok.Calls(), before);
}

// Assign adds the entry, pings the address, then removes the entry. Here the ping gives NoAnswer
// and the result is 0. The interface "lo" comes from InterfaceFor.
TEST(AddressAssigner, EntryPingRemovalInThisOrder) {
    StandIn ok("exit 0");
    AddressAssigner assigner({ok.Program(), 5000}, [&](const std::string& address) {
        ok.Note("ping " + address);
        return PingResult::NoAnswer;
    });
    HardwareAddress mac{};
    ASSERT_TRUE(ReadIdentifier("00408C123456", &mac));
    EXPECT_EQ(assigner.Assign("127.0.0.1", mac), 0u);
    EXPECT_EQ(ok.Calls(),
              "neigh replace 127.0.0.1 lladdr 00:40:8c:12:34:56 dev lo nud permanent\n"
              "ping 127.0.0.1\n"
              "neigh del 127.0.0.1 dev lo\n");
}

TEST(AddressAssigner, RefusedOrHangingCommandGives182WithoutPing) {
    HardwareAddress mac{};
    ASSERT_TRUE(ReadIdentifier("00408C123456", &mac));
    // One body exits with status 2 and the other outlives the 300 ms deadline. Both leave only the
    // replace call recorded: no ping and no removal.
    for (const char* body : {"echo 'RTNETLINK answers: Operation not permitted' >&2; exit 2", "sleep 30"}) {
        StandIn standIn(body);
        int pings = 0;
        AddressAssigner assigner({standIn.Program(), 300}, [&](const std::string&) {
            ++pings;
            return PingResult::Answered;
        });
        EXPECT_EQ(assigner.Assign("127.0.0.1", mac), 182u) << body;
        EXPECT_EQ(pings, 0) << body;
        EXPECT_EQ(standIn.Calls(), "neigh replace 127.0.0.1 lladdr 00:40:8c:12:34:56 dev lo nud permanent\n");
    }
    // A program path that cannot be started also gives 182.
    AddressAssigner missing({"/nonexistent/ip", 1000}, [](const std::string&) { return PingResult::NoAnswer; });
    EXPECT_EQ(missing.Assign("127.0.0.1", mac), 182u);
}

// This expects the host's loopback interface to be named "lo".
TEST(AddressAssigner, InterfaceOfLoopback) { EXPECT_EQ(InterfaceFor("127.0.0.1"), "lo"); }

}  // namespace
}  // namespace steward
