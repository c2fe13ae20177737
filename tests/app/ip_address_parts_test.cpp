#include <gtest/gtest.h>

#include "app/ip_address_parts.h"

namespace {

struct PartsCase {
    const char* name;
    IpAddressParts parts;
    int refused;          // -1: the address is taken
    const char* problem;  // the box's text
};

class IpAddressPartsTest : public ::testing::TestWithParam<PartsCase> {};

TEST_P(IpAddressPartsTest, EachPartIsANumberFrom0To255)
{
    const PartsCase& c = GetParam();
    EXPECT_EQ(RefusedIpAddressPart(c.parts), c.refused);
    EXPECT_EQ(IpAddressProblem(c.parts), c.problem);
    EXPECT_EQ(ParseIpAddressParts(c.parts).has_value(), c.refused < 0);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, IpAddressPartsTest,
    ::testing::Values(PartsCase{"Loopback", {"127", "0", "35", "1"}, -1, ""},
                      PartsCase{"Bounds", {"0", "255", "000", "09"}, -1, ""},
                      PartsCase{"Over255",
                                {"127", "0", "0", "256"},
                                3,
                                "The IP address 127.0.0.256 is refused: its part 4 is 256, and each part is 0 to 255."},
                      PartsCase{"Empty",
                                {"192", "", "0", "1"},
                                1,
                                "The IP address 192..0.1 is refused: its part 2 is empty, and each part is 0 to 255."},
                      PartsCase{"FourDigits",
                                {"1000", "0", "0", "1"},
                                0,
                                "The IP address 1000.0.0.1 is refused: its part 1 is 1000, and each part is 0 to 255."},
                      PartsCase{"NotANumber",
                                {"12a", "0", "0", "1"},
                                0,
                                "The IP address 12a.0.0.1 is refused: its part 1 is 12a, and each part is 0 to 255."}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(IpAddressParts, TheTakenAddressIsThePartsValues)
{
    const auto address = ParseIpAddressParts({"127", "000", "35", "255"});
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(*address, (std::array<uint8_t, 4>{127, 0, 35, 255}));
}

}  // namespace
