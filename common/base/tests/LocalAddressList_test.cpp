/*
 * Checks that CLocalAddressList picks the local address whose mask puts it on the same subnet as
 * the device, ignores anything after a colon in the device text, leaves the output untouched when
 * nothing matches, and lists no loopback address for the machine.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "common/base/LocalAddressList.h"

using namespace vg;

TEST(LocalAddressList, PicksTheAddressOnTheDevicesSubnet) {
    auto ip = [](const char* t) { return inet_addr(t); };
    CLocalAddressList list({{ip("192.168.0.5"), ip("255.255.255.0")}, {ip("10.1.2.200"), ip("255.255.0.0")}});
    std::string out = "unchanged";
    EXPECT_TRUE(list.FindAddressFor("10.1.2.3:21:80", &out));
    EXPECT_EQ(out, "10.1.2.200");
    out = "unchanged";
    EXPECT_FALSE(list.FindAddressFor("172.16.0.1", &out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_FALSE(list.FindAddressFor("camera.example.org", &out));
    EXPECT_FALSE(CLocalAddressList(std::vector<CLocalAddressList::Entry>{}).FindAddressFor("10.1.2.3", &out));
    CLocalAddressList machine;
    for (const auto& e : machine.Entries()) EXPECT_NE(e.address, ip("127.0.0.1"));
}
