// GPIO pin modes: the exact stores, and the pin state they leave behind.
#include <gtest/gtest.h>

#include "xhal.h"
#include "xhal_reg.h"
#include "support/board_fixture.h"

namespace {

using qtest::BoardTest;

// One register write, as an offset from the port's base and the value stored. The defaulted
// comparison lets whole sequences be checked with a single EXPECT_EQ.
struct Store {
    uint32_t offset;
    uint32_t value;
    bool operator==(const Store &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Store &s)
{
    return os << "0x" << std::hex << s.offset << "<-0x" << s.value;
}

class GpioTest : public BoardTest {
  protected:
    void SetUp() override { map_program_globals(); }

    // The port's stores since recording began, in order. It also fails the test on a read or on an
    // access that is not 4 bytes wide, but goes on collecting, so the sequence is still compared.
    std::vector<Store> port_stores()
    {
        std::vector<Store> out;
        for (const sim::Access &a : board().records().accesses()) {
            EXPECT_TRUE(a.store) << "GPIO routines never read";
            EXPECT_EQ(a.bytes, 4);
            // Unsigned subtraction: an access below the port's base wraps to a huge offset and so
            // matches no expected store.
            out.push_back({a.offset - qtest::gpiob, a.value});
        }
        return out;
    }
};

// input is a flag, not a level: 0 asks for an output and any other value for an input, which is
// why 1, 2 and -1 appear in the table.
struct GpioCase {
    const char *name;
    uint32_t pin;
    int input;
    std::vector<Store> stores;
    sim::GpioPort::Mode mode;
};
void PrintTo(const GpioCase &c, std::ostream *os) { *os << c.name; }

class SetAsGpio : public GpioTest, public testing::WithParamInterface<GpioCase> {};

TEST_P(SetAsGpio, StoresMaskToWriteOneRegistersInOrder)
{
    const GpioCase &c = GetParam();
    // The value stored is 1 << pin in each step: pin 7 gives 0x80, pin 10 0x400 and pin 31
    // 0x80000000. Only the last offset depends on the direction, 0x38 for output and 0x34 for
    // input.
    XHAL_GPIO_SetAsGPIO(xhgpiob, c.pin, c.input);
    EXPECT_EQ(port_stores(), c.stores);
    EXPECT_EQ(board().gpio().mode(c.pin), c.mode);
}

INSTANTIATE_TEST_SUITE_P(
    Pins, SetAsGpio,
    testing::Values(GpioCase{"dc_output",
                             7,
                             0,
                             {{0x18, 0x80}, {0x24, 0x80}, {0x38, 0x80}},
                             sim::GpioPort::Mode::output},
                    GpioCase{"reset_output",
                             10,
                             0,
                             {{0x18, 0x400}, {0x24, 0x400}, {0x38, 0x400}},
                             sim::GpioPort::Mode::output},
                    GpioCase{"input_flag_1",
                             7,
                             1,
                             {{0x18, 0x80}, {0x24, 0x80}, {0x34, 0x80}},
                             sim::GpioPort::Mode::input},
                    GpioCase{"input_flag_2",
                             10,
                             2,
                             {{0x18, 0x400}, {0x24, 0x400}, {0x34, 0x400}},
                             sim::GpioPort::Mode::input},
                    GpioCase{"input_flag_negative",
                             31,
                             -1,
                             {{0x18, 0x80000000}, {0x24, 0x80000000}, {0x34, 0x80000000}},
                             sim::GpioPort::Mode::input}),
    [](const auto &p) { return std::string(p.param.name); });

struct FunctionCase {
    uint32_t function;
    std::vector<Store> stores;
};
void PrintTo(const FunctionCase &c, std::ostream *os) { *os << "function " << c.function; }

class SetAsFunction : public GpioTest, public testing::WithParamInterface<FunctionCase> {};

// Bit 0 of the function picks the third store, 0x44 when set and 0x48 when clear; bit 1 picks the
// fourth, 0x34 or 0x38. Function 2 is binary 10, so 0x48 then 0x34. Function 5 is binary 101 and
// gives the stores of function 1.
TEST_P(SetAsFunction, PatternBitsFollowTheFunctionNumber)
{
    const FunctionCase &c = GetParam();
    XHAL_GPIO_SetAsFunction(xhgpiob, 3, c.function);
    EXPECT_EQ(port_stores(), c.stores);
    // The mode is the same for all function numbers, so only the stores above tell them apart.
    EXPECT_EQ(board().gpio().mode(3), sim::GpioPort::Mode::function);
}

INSTANTIATE_TEST_SUITE_P(
    Functions, SetAsFunction,
    testing::Values(FunctionCase{0, {{0x18, 8}, {0x28, 8}, {0x48, 8}, {0x38, 8}}},
                    FunctionCase{1, {{0x18, 8}, {0x28, 8}, {0x44, 8}, {0x38, 8}}},
                    FunctionCase{2, {{0x18, 8}, {0x28, 8}, {0x48, 8}, {0x34, 8}}},
                    FunctionCase{3, {{0x18, 8}, {0x28, 8}, {0x44, 8}, {0x34, 8}}},
                    // only bits 0 and 1 count
                    FunctionCase{5, {{0x18, 8}, {0x28, 8}, {0x44, 8}, {0x38, 8}}}),
    [](const auto &p) { return "fn" + std::to_string(p.param.function); });

TEST_F(GpioTest, ChangingOnePinLeavesTheOthersAlone)
{
    XHAL_GPIO_SetAsGPIO(xhgpiob, 7, 0);
    // Drives pin 7 high before pin 10 is touched. If setting up pin 10 wrote more than its own
    // bit, 0x400, pin 7 could lose its level or its mode.
    xhal_write(&xhgpiob->pat0_set, 0x80u);
    XHAL_GPIO_SetAsGPIO(xhgpiob, 10, 0);
    EXPECT_TRUE(board().gpio().level(7));
    EXPECT_EQ(board().gpio().mode(7), sim::GpioPort::Mode::output);
    // Pin 9 is never configured here, so it must still be the input it was at the start.
    EXPECT_EQ(board().gpio().mode(9), sim::GpioPort::Mode::input);
}

} // namespace
